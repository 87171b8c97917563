#pragma once

#include <cstdint>
#include <string>

#include <qcoro/qcorotask.h>

namespace kivo {

// The questions and the failure alert of a take. The application asks them
// with message boxes (MessageBoxPrompts); a question is awaited, never run in
// a nested event loop, so nothing else resumes inside it. Tests answer them.
// Main thread.
class TakePrompts {
public:
    virtual ~TakePrompts() = default;
    // "Your disk is almost full": true for "Record Anyway".
    virtual QCoro::Task<bool> confirmDiskSpace(int64_t freeBytes) = 0;
    // "Discard this recording?": true for "Discard".
    virtual QCoro::Task<bool> confirmDiscard() = 0;
    // "Recording failed" with the error's sentence; shown and left open.
    virtual void showFailure(const std::string& sentence) = 0;
};

}  // namespace kivo
