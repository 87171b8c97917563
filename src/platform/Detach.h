#pragma once

#include <string>

#include <qcoro/qcorotask.h>

namespace kivo {

// Lets a task run to its end with nobody awaiting it. An exception it ends
// with is logged, naming `what`, instead of vanishing with the task.
void detach(QCoro::Task<void> task, std::string what = "background task");

}  // namespace kivo
