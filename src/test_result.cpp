// Placeholder until result calculation is written.
#include "test_result.hpp"

namespace orbatest {

TestResult calc_result(const TestDesc& desc, const runtime::Payload* failure,
                       const std::optional<TestTimeOptions>&, const std::optional<TestExecTime>&) {
    bool should = desc.should_panic.kind != ShouldPanic::Kind::No;
    if (should == (failure != nullptr)) return TestResult::Ok{};
    if (failure) return TestResult::Failed{};
    return TestResult::FailedMsg{"test did not panic as expected"};
}

} // namespace orbatest
