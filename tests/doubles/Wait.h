#pragma once

#include <qcoro/qcorotask.h>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace kivo::test {

// Runs the event loop until the task ends and gives its value or rethrows its
// error. (QCoro::waitFor of this QCoro version never returns from a task that
// throws.)
template <class T>
T wait(QCoro::Task<T>&& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                value = true;
            } else {
                value = co_await std::move(t);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace kivo::test
