#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/TakePrompts.h"
#include "platform/DiskSpace.h"

namespace kivo::test {

// Answers the take's questions as the test says and records what was asked.
class FakePrompts : public TakePrompts {
public:
    bool recordAnyway = true;
    bool discard = true;
    std::vector<int64_t> diskQuestions;
    int discardQuestions = 0;
    std::vector<std::string> failures;

    bool confirmDiskSpace(int64_t freeBytes) override {
        diskQuestions.push_back(freeBytes);
        return recordAnyway;
    }
    bool confirmDiscard() override {
        ++discardQuestions;
        return discard;
    }
    void showFailure(const std::string& sentence) override { failures.push_back(sentence); }
};

// Free space as the test sets it; nothing means unreadable.
class FakeDiskSpace : public DiskSpace {
public:
    explicit FakeDiskSpace(std::optional<int64_t>* value) : value_(value) {}
    std::optional<int64_t> freeBytes(const std::filesystem::path&) override { return *value_; }

private:
    std::optional<int64_t>* value_;
};

}  // namespace kivo::test
