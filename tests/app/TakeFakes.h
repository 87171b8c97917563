/*
 * Stands in for the user in take tests: answers come from plain fields that a test sets
 * beforehand, and each question or failure is recorded for checking afterwards.
 */
#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/TakePrompts.h"
#include "doubles/FakeDiskSpace.h"

namespace kivo::test {

// Answers the take's questions as the test says and records what was asked.
class FakePrompts : public TakePrompts {
public:
    bool recordAnyway = true;
    bool discard = true;
    std::vector<int64_t> diskQuestions;
    int discardQuestions = 0;
    std::vector<std::string> failures;

    // Awaits nothing, so the answer is ready when the call returns and the caller needs no event
    // loop turn.
    QCoro::Task<bool> confirmDiskSpace(int64_t freeBytes) override {
        diskQuestions.push_back(freeBytes);
        co_return recordAnyway;
    }
    QCoro::Task<bool> confirmDiscard() override {
        ++discardQuestions;
        co_return discard;
    }
    void showFailure(const std::string& sentence) override { failures.push_back(sentence); }
};

}  // namespace kivo::test
