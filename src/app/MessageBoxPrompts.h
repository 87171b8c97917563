#pragma once

#include "take/TakePrompts.h"

namespace kivo {

// The take's questions and failure alert as window-modal message boxes, kept
// above everything and shown after raising the application. Main thread.
class MessageBoxPrompts : public TakePrompts {
public:
    QCoro::Task<bool> confirmDiskSpace(int64_t freeBytes) override;
    QCoro::Task<bool> confirmDiscard() override;
    void showFailure(const std::string& sentence) override;
};

}  // namespace kivo
