#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace kivo::SelfTest {

// Runs blocking work (files, decoding, drawing) on a pool thread and resumes
// on the caller's thread with its value, or rethrows its exception there.
template <class F>
auto onWorker(F work) -> QCoro::Task<decltype(work())> {
    using T = decltype(work());
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run([work]() mutable {
        Outcome outcome;
        try {
            outcome.value = work();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

}  // namespace kivo::SelfTest
