#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kivo {

// An on-device language model that answers one prompt under instructions.
class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    // Nothing when the model can be used now; otherwise why not, for the log.
    virtual std::optional<std::string> unavailableReason() const = 0;

    // Blocking; never on the main thread. Throws std::runtime_error whose
    // what() is the failure's sentence.
    virtual std::string respond(const std::string& instructions, const std::string& prompt, double temperature) = 0;
};

// The model of this platform. No on-device language model ships for Linux,
// so it always reports itself unavailable.
std::unique_ptr<LanguageModel> makeLanguageModel();

}  // namespace kivo
