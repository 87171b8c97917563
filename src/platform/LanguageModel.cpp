/*
 * Supplies a model that is never available: the sentence it gives as the reason is also the error
 * it throws, so a caller that prompts without asking first gets the same explanation.
 */
#include "platform/LanguageModel.h"

#include <stdexcept>

#include "platform/UserText.h"

namespace kivo {

namespace {
class NoLanguageModel : public LanguageModel {
public:
    std::optional<std::string> unavailableReason() const override {
        return std::string(UserText::languageModelMissing);
    }
    std::string respond(const std::string&, const std::string&, double) override {
        throw std::runtime_error(std::string(UserText::languageModelMissing));
    }
};
}  // namespace

std::unique_ptr<LanguageModel> makeLanguageModel() {
    return std::make_unique<NoLanguageModel>();
}

}  // namespace kivo
