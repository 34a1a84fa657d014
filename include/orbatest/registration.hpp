#pragma once
// Declaring tests and benchmarks: ORBA_TEST, ORBA_TEST_OUTCOME, ORBA_BENCH, ORBA_BENCH_OUTCOME and
// their attributes.

#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orbatest/bencher.hpp"
#include "orbatest/outcome.hpp"
#include "orbatest/types.hpp"

namespace orbatest {

// Attribute: the test is not run unless ignored tests are requested. `orbatest::ignore` or
// `orbatest::ignore("reason")` (the reason must be a string literal).
struct IgnoreAttr {
    std::optional<std::string_view> reason;
    consteval IgnoreAttr operator()(const char* why) const { return IgnoreAttr{why}; }
};
inline constexpr IgnoreAttr ignore{};

// Attribute: the test passes only if its body panics; `orbatest::should_panic("text")` also
// requires the panic message to contain the text (a string literal).
struct ShouldPanicAttr {
    ShouldPanic value = ShouldPanic::yes();
    consteval ShouldPanicAttr operator()(const char* expected) const {
        return ShouldPanicAttr{ShouldPanic::with_message(expected)};
    }
};
inline constexpr ShouldPanicAttr should_panic{};

// Attribute: the kind of the test (unit by default). It selects the time thresholds and the
// JUnit class name.
struct TestTypeAttr {
    TestType type;
};
inline constexpr TestTypeAttr unit_test{TestType::UnitTest};
inline constexpr TestTypeAttr integration_test{TestType::IntegrationTest};
inline constexpr TestTypeAttr doc_test{TestType::DocTest};

namespace detail {

inline void apply_attr(TestDesc& desc, const IgnoreAttr& a) {
    desc.ignore = true;
    desc.ignore_message = a.reason;
}
inline void apply_attr(TestDesc& desc, const ShouldPanicAttr& a) {
    desc.should_panic = a.value;
}
inline void apply_attr(TestDesc& desc, const TestTypeAttr& a) {
    desc.test_type = a.type;
}

// The qualified name of a test from the pretty name of a probe function declared beside it:
// enclosing namespaces joined with "::" (anonymous ones left out), then the identifier.
std::string qualified_test_name(std::string_view probe_pretty_name, std::string_view probe_name,
                                std::string_view ident);

// Adds an entry to the build-time registry.
void register_test(const TestDescAndFn* entry);
// The registry, sorted by name; duplicate names are a fatal error naming them.
std::span<const TestDescAndFn* const> registered_tests();

// Builds and registers one test at static-initialisation time. Lives as long as the process.
class Registrar {
public:
    template <class... Attrs>
    Registrar(std::string_view probe_pretty_name, std::string_view probe_name,
              std::string_view ident, TestFn body, const std::source_location& loc,
              const Attrs&... attrs)
        : name_(qualified_test_name(probe_pretty_name, probe_name, ident)) {
        entry_.desc.name = TestName::static_name(name_);
        entry_.desc.source_path = loc.file_name();
        entry_.desc.start_line = loc.line();
        entry_.desc.start_col = loc.column();
        entry_.desc.end_line = loc.line();
        entry_.desc.end_col = loc.column();
        (apply_attr(entry_.desc, attrs), ...);
        entry_.body = std::move(body);
        register_test(&entry_);
    }
    Registrar(const Registrar&) = delete;
    Registrar& operator=(const Registrar&) = delete;

private:
    std::string name_;
    TestDescAndFn entry_;
};

template <void (*Fn)()>
Outcome void_test_thunk() {
    Fn();
    return {};
}
template <void (*Fn)(Bencher&)>
Outcome void_bench_thunk(Bencher& b) {
    Fn(b);
    return {};
}

} // namespace detail
} // namespace orbatest

#define ORBA_DETAIL_REGISTER(ident, kind, fnptr, ...)                                              \
    static std::string_view orba_probe_##ident() { return __PRETTY_FUNCTION__; }                   \
    static const ::orbatest::detail::Registrar orba_registrar_##ident{                             \
        orba_probe_##ident(), "orba_probe_" #ident, #ident, ::orbatest::TestFn::kind{fnptr},       \
        std::source_location::current() __VA_OPT__(, ) __VA_ARGS__}

// Declares and registers a test; the braces that follow are its body. Its name is the enclosing
// namespaces joined with "::", then `ident`. Attributes: orbatest::ignore, orbatest::should_panic,
// orbatest::integration_test, orbatest::doc_test.
#define ORBA_TEST(ident, ...)                                                                      \
    static void orba_test_##ident();                                                               \
    ORBA_DETAIL_REGISTER(ident, StaticTest, &::orbatest::detail::void_test_thunk<orba_test_##ident>, \
                         __VA_ARGS__);                                                             \
    static void orba_test_##ident()

// Like ORBA_TEST, but the body returns an orbatest::Outcome: `return orbatest::failure("why");`
// fails the test without a panic, `return orbatest::ok();` passes it.
#define ORBA_TEST_OUTCOME(ident, ...)                                                              \
    static ::orbatest::Outcome orba_test_##ident();                                                \
    ORBA_DETAIL_REGISTER(ident, StaticTest, &orba_test_##ident, __VA_ARGS__);                      \
    static ::orbatest::Outcome orba_test_##ident()

// Declares and registers a benchmark; the body receives `orbatest::Bencher& bencher` and calls
// bencher.iter(code) to have `code` measured.
#define ORBA_BENCH(ident, bencher, ...)                                                            \
    static void orba_bench_##ident(::orbatest::Bencher&);                                          \
    ORBA_DETAIL_REGISTER(ident, StaticBench,                                                       \
                         &::orbatest::detail::void_bench_thunk<orba_bench_##ident>, __VA_ARGS__); \
    static void orba_bench_##ident(::orbatest::Bencher& bencher)

// Like ORBA_BENCH, but the body returns an orbatest::Outcome.
#define ORBA_BENCH_OUTCOME(ident, bencher, ...)                                                    \
    static ::orbatest::Outcome orba_bench_##ident(::orbatest::Bencher&);                           \
    ORBA_DETAIL_REGISTER(ident, StaticBench, &orba_bench_##ident, __VA_ARGS__);                    \
    static ::orbatest::Outcome orba_bench_##ident(::orbatest::Bencher& bencher)
