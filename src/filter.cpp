// Placeholder until selection is written: everything is selected.
#include "filter.hpp"

namespace orbatest {

std::vector<TestDescAndFn> filter_tests(const TestOpts&, TestList tests) {
    return std::move(tests.tests);
}

std::vector<TestDescAndFn> convert_benchmarks_to_tests(std::vector<TestDescAndFn> tests) {
    for (auto& t : tests) {
        if (auto* b = std::get_if<TestFn::StaticBench>(&t.body.value())) {
            t.body = TestFn::StaticBenchAsTest{b->fn};
        } else if (auto* d = std::get_if<TestFn::DynamicBench>(&t.body.value())) {
            t.body = TestFn::DynamicBenchAsTest{std::move(d->fn)};
        }
    }
    return tests;
}

} // namespace orbatest
