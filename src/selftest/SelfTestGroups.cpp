#include "selftest/SelfTest.h"

#include "selftest/EventsCheck.h"
#include "selftest/ShapesCheck.h"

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
        {"events", {}, sync([](const std::vector<std::string>&) { return events(); })},
        {"shapes", {{"output PNG"}}, sync([](const std::vector<std::string>& a) { return shapes(a[0]); })},
    };
    return table;
}

}  // namespace kivo::SelfTest
