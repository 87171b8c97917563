#include "selftest/SelfTest.h"

namespace kivo::SelfTest {

namespace {
// Wraps a synchronous group for the table.
template <class F>
std::function<QCoro::Task<bool>(std::vector<std::string>)> sync(F f) {
    return [f](std::vector<std::string> args) -> QCoro::Task<bool> { co_return f(args); };
}
}  // namespace

const std::vector<Group>& groups() {
    static const std::vector<Group> table{
    };
    return table;
}

}  // namespace kivo::SelfTest
