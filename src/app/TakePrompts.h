#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kivo {

// The modal questions and the failure alert of a take. The standard ones are
// message boxes shown after raising the application; tests answer them.
// Main thread.
class TakePrompts {
public:
    virtual ~TakePrompts() = default;
    // "Your disk is almost full": true for "Record Anyway".
    virtual bool confirmDiskSpace(int64_t freeBytes) = 0;
    // "Discard this recording?": true for "Discard".
    virtual bool confirmDiscard() = 0;
    // "Recording failed" with the error's sentence.
    virtual void showFailure(const std::string& sentence) = 0;

    static std::unique_ptr<TakePrompts> standard();
};

}  // namespace kivo
