#pragma once
// Declaring tests and benchmarks: ORBA_TEST, ORBA_TEST_OUTCOME, ORBA_BENCH, ORBA_BENCH_OUTCOME and
// their attributes.

#include <chrono>
#include <cstddef>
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

// Attribute: the test's hard time limit, `orbatest::timeout(std::chrono::seconds(5))`. A test
// still running past it is stopped and fails (in a supervised run; it overrides the default that
// ORBA_TEST_TIMEOUT sets).
struct TimeoutAttr {
    std::chrono::nanoseconds limit;
};
template <class Rep, class Period>
constexpr TimeoutAttr timeout(std::chrono::duration<Rep, Period> limit) {
    return TimeoutAttr{std::chrono::duration_cast<std::chrono::nanoseconds>(limit)};
}
// Attribute: tags that select tests: `orbatest::tags("slow", "db")`, up to four string literals.
// `ORBA_TEST_TAGS=slow,-db` selects by them in a run, `orbatest_discover_tests` makes them CTest
// labels (`ctest -L slow`), and the JSON listing and the XML_OUTPUT_FILE report carry them. A tag
// is a word: letters, digits and "_", "-", ".", ":" (no "," and no ";").
struct TagsAttr {
    TestTags names{};
    consteval TagsAttr operator()(const char* a, const char* b = nullptr, const char* c = nullptr,
                                  const char* d = nullptr) const {
        for (const char* tag : {a, b, c, d}) {
            if (tag == nullptr) continue;
            if (*tag == '\0') throw "orbatest::tags: a tag is not empty";
            for (const char* p = tag; *p != '\0'; ++p) {
                const char ch = *p;
                const bool word = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                                  (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '.' ||
                                  ch == ':';
                if (!word) throw "orbatest::tags: a tag holds letters, digits, _ - . : only";
            }
        }
        return TagsAttr{TestTags{{a, b, c, d}}};
    }
};
inline constexpr TagsAttr tags{};

namespace detail {

// The settings that the attributes of one declaration give.
struct TestAttrs {
    bool ignore = false;
    std::optional<std::string_view> ignore_message{};
    ShouldPanic should_panic{};
    TestType test_type = TestType::UnitTest;
    std::chrono::nanoseconds timeout{0};
    TestTags tags{};
};

constexpr void apply_attr(TestAttrs& t, const IgnoreAttr& a) {
    t.ignore = true;
    t.ignore_message = a.reason;
}
constexpr void apply_attr(TestAttrs& t, const ShouldPanicAttr& a) {
    t.should_panic = a.value;
}
constexpr void apply_attr(TestAttrs& t, const TestTypeAttr& a) {
    t.test_type = a.type;
}
constexpr void apply_attr(TestAttrs& t, const TimeoutAttr& a) {
    t.timeout = a.limit;
}
constexpr void apply_attr(TestAttrs& t, const TagsAttr& a) {
    t.tags = a.names;
}

// Folds the attributes of a declaration, at compile time, into one value.
template <class... Attrs>
constexpr TestAttrs make_attrs(const Attrs&... attrs) {
    TestAttrs t;
    (apply_attr(t, attrs), ...);
    return t;
}

// A body that returns nothing: an ORBA_TEST's.
using PlainFnPtr = void (*)();

// The steps of a fixture test (ORBA_TEST_F): construct the fixture in the storage given, run the
// body on it, destroy it.
enum class FixtureStep { make, run, drop };
using FixtureStepPtr = void (*)(FixtureStep step, void* fixture);

// One declaration, constant-initialised: registering it at start-up is a single call, which keeps
// files with thousands of declarations quick to compile. Nothing in it is a per-declaration
// template and no function is emitted for it: the bodies are plain functions that the macros
// write out, and the enclosing namespaces come from the pretty name of a lambda that is only
// evaluated at compile time. The bodies of tests are registered as they are, and the library
// runs them (it passes an ORBA_TEST when the body returns, and reports the failure an
// ORBA_TEST_OUTCOME body returns): a wrapper per test that returns an Outcome cost GCC at -O2
// about as much as the rest of the test together.
struct StaticEntry {
    const char* scope;  // __PRETTY_FUNCTION__ of a lambda declared beside the test
    const char* marker; // where the enclosing namespaces end in `scope`
    const char* ident;  // the identifier given to the macro
    std::source_location location;
    TestFnPtr test;      // set for tests whose body returns the outcome
    BenchFnPtr bench;    // set for benchmarks
    PlainFnPtr plain;    // set for tests that pass when the body returns
    FixtureStepPtr step; // set for fixture tests, with the fixture's size and alignment
    std::size_t fixture_size;
    std::size_t fixture_align;
    TestAttrs attrs = {}; // last, so that a declaration without attributes leaves it out
};

// What follows the enclosing namespaces in the pretty name of a lambda at namespace scope.
#if defined(__clang__)
inline constexpr const char scope_marker[] = "(anonymous class)::operator()";
#else
inline constexpr const char scope_marker[] = "<lambda()>";
#endif

// The qualified name of a test from the pretty name of a function declared beside it and that
// function's own name (`marker`): enclosing namespaces joined with "::" (anonymous ones left
// out), then the identifier.
std::string qualified_test_name(std::string_view probe_pretty_name, std::string_view probe_name,
                                std::string_view ident);

// The success a test body returns; out of line, so that the thousands of bodies in a file don't
// each build an Outcome.
Outcome passed() noexcept;

// Adds a declaration to the build-time registry; `entry` must live as long as the process.
// noexcept: it runs before main, where an exception ends the process anyway, and it spares every
// file's start-up function an unwinding path per declaration.
bool register_entry(const StaticEntry* entry) noexcept;
// Adds an already built entry to the build-time registry.
void register_test(const TestDescAndFn* entry);
// The registry, sorted by name; duplicate names are a fatal error naming them.
std::span<const TestDescAndFn* const> registered_tests();

// Writes "Error: <text>" to the test's standard error (its captured output): the reason a body
// returned for failing.
void report_returned_failure(const Outcome& outcome);

// What an ORBA_TEST_OUTCOME or ORBA_BENCH_OUTCOME body returned, after reporting a failure.
Outcome reported(Outcome outcome);

} // namespace detail
} // namespace orbatest

#define ORBA_DETAIL_UNPAREN(...) __VA_ARGS__

// The constant-initialised entry of one declaration; `bodies` is the parenthesised list of its
// fields from `test` to `fixture_align`. Attributes are folded only when there are some.
#define ORBA_DETAIL_ENTRY(ident, bodies, ...)                                                      \
    static constexpr ::orbatest::detail::StaticEntry orba_entry_##ident {                          \
        [] { return __PRETTY_FUNCTION__; }(), ::orbatest::detail::scope_marker, #ident,            \
            std::source_location::current(),                                                       \
            ORBA_DETAIL_UNPAREN bodies __VA_OPT__(, ::orbatest::detail::make_attrs(__VA_ARGS__))   \
    }

#define ORBA_DETAIL_REGISTER(ident, bodies, ...)                                                   \
    ORBA_DETAIL_ENTRY(ident, bodies __VA_OPT__(, ) __VA_ARGS__);                                   \
    [[maybe_unused]] static const bool orba_registered_##ident =                                   \
        ::orbatest::detail::register_entry(&orba_entry_##ident)

// Declares and registers a test; the braces that follow are its body. Its name is the enclosing
// namespaces joined with "::", then `ident`. Attributes: orbatest::ignore, orbatest::should_panic,
// orbatest::integration_test, orbatest::doc_test.
#define ORBA_TEST(ident, ...)                                                                      \
    static void orba_test_##ident();                                                               \
    ORBA_DETAIL_REGISTER(ident, (nullptr, nullptr, &orba_test_##ident, nullptr, 0, 0)              \
                             __VA_OPT__(, ) __VA_ARGS__);                                          \
    static void orba_test_##ident()

// Like ORBA_TEST, but the body returns an orbatest::Outcome: `return orbatest::failure("why");`
// fails the test without a panic (the text is printed as "Error: why" into the test's output),
// `return orbatest::ok();` passes it.
#define ORBA_TEST_OUTCOME(ident, ...)                                                              \
    static ::orbatest::Outcome orba_test_##ident();                                                \
    ORBA_DETAIL_REGISTER(                                                                          \
        ident, (&orba_test_##ident, nullptr, nullptr, nullptr, 0, 0)__VA_OPT__(, ) __VA_ARGS__);   \
    static ::orbatest::Outcome orba_test_##ident()

// Declares and registers a benchmark; the body receives `orbatest::Bencher& bencher` and calls
// bencher.iter(code) to have `code` measured.
#define ORBA_BENCH(ident, bencher, ...)                                                            \
    static void orba_bench_##ident(::orbatest::Bencher&);                                          \
    static ::orbatest::Outcome orba_run_##ident(::orbatest::Bencher& orba_bencher) {               \
        orba_bench_##ident(orba_bencher);                                                          \
        return ::orbatest::detail::passed();                                                       \
    }                                                                                              \
    ORBA_DETAIL_REGISTER(ident, (nullptr, &orba_run_##ident, nullptr, nullptr, 0, 0)__VA_OPT__(, ) \
                                    __VA_ARGS__);                                                  \
    static void orba_bench_##ident(::orbatest::Bencher& bencher)

// Like ORBA_BENCH, but the body returns an orbatest::Outcome.
#define ORBA_BENCH_OUTCOME(ident, bencher, ...)                                                    \
    static ::orbatest::Outcome orba_bench_##ident(::orbatest::Bencher&);                           \
    static ::orbatest::Outcome orba_run_##ident(::orbatest::Bencher& orba_bencher) {               \
        return ::orbatest::detail::reported(orba_bench_##ident(orba_bencher));                     \
    }                                                                                              \
    ORBA_DETAIL_REGISTER(ident, (nullptr, &orba_run_##ident, nullptr, nullptr, 0, 0)__VA_OPT__(, ) \
                                    __VA_ARGS__);                                                  \
    static ::orbatest::Outcome orba_bench_##ident(::orbatest::Bencher& bencher)
