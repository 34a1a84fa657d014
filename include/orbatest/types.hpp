#pragma once
// The test model that registration builds and the harness runs: names, descriptions and bodies.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orbatest/outcome.hpp"

namespace orbatest {

class Bencher;

// How a name is laid out in reports.
enum class NamePadding {
    PadNone,    // printed as it is
    PadOnRight, // padded with spaces on the right to a common width (benchmarks)
};

// The kind of a test: selects time thresholds and the class name of the JUnit report.
enum class TestType { UnitTest, IntegrationTest, DocTest, Unknown };

// A test's name: static text, owned text, or either of them with a padding rule.
class TestName {
public:
    // Text that lives as long as the process (every registry entry).
    struct StaticName {
        std::string_view text;
    };
    // Text made while the program runs.
    struct OwnedName {
        std::string text;
    };
    // Static or owned text plus a padding rule; the scheduler gives every test of a run one.
    struct AlignedName {
        std::variant<std::string_view, std::string> text;
        NamePadding padding = NamePadding::PadNone;
    };

    TestName() : v_(StaticName{}) {}
    TestName(StaticName n) : v_(std::move(n)) {}
    TestName(OwnedName n) : v_(std::move(n)) {}
    TestName(AlignedName n) : v_(std::move(n)) {}

    // A static name; `text` must outlive the process's use of the name.
    static TestName static_name(std::string_view text) { return TestName(StaticName{text}); }
    // An owned name holding a copy of `text`.
    static TestName owned_name(std::string text) { return TestName(OwnedName{std::move(text)}); }

    // The name's text, whatever the case.
    std::string_view as_slice() const;
    // The padding of an AlignedName; PadNone for the other cases.
    NamePadding padding() const;
    // A new AlignedName with the same text and the given padding; static text stays static.
    TestName with_padding(NamePadding padding) const;

    // 0 for StaticName, 1 for OwnedName, 2 for AlignedName.
    std::size_t case_index() const { return v_.index(); }
    const std::variant<StaticName, OwnedName, AlignedName>& value() const { return v_; }

private:
    std::variant<StaticName, OwnedName, AlignedName> v_;
};

// The expected-panic setting of a test.
struct ShouldPanic {
    enum class Kind { No, Yes, YesWithMessage };
    Kind kind = Kind::No;
    std::string_view message; // expected substring, for YesWithMessage (static text)

    static constexpr ShouldPanic no() { return {Kind::No, {}}; }
    static constexpr ShouldPanic yes() { return {Kind::Yes, {}}; }
    static constexpr ShouldPanic with_message(std::string_view m) {
        return {Kind::YesWithMessage, m};
    }
};

// Describes one test. Owns its name; every other text is static.
struct TestDesc {
    TestName name;
    bool ignore = false;
    std::optional<std::string_view> ignore_message; // the reason for ignoring, if given
    std::string_view source_path;
    std::uint64_t start_line = 0;
    std::uint64_t start_col = 0;
    std::uint64_t end_line = 0;
    std::uint64_t end_col = 0;
    ShouldPanic should_panic;
    bool compile_fail = false;
    bool no_run = false;
    TestType test_type = TestType::UnitTest;

    // The name padded with spaces to `column_count` bytes when `padding` is PadOnRight; never
    // truncated.
    std::string padded_name(std::size_t column_count, NamePadding padding) const;
    // "should panic", "compile fail", "compile" or nothing (empty view), by the test's settings.
    std::string_view test_mode() const;
};

// Plain function bodies of tests and benchmarks.
using TestFnPtr = Outcome (*)();
using BenchFnPtr = Outcome (*)(Bencher&);

// The body of a test or benchmark.
class TestFn {
public:
    struct StaticTest {
        TestFnPtr fn;
    };
    struct StaticBench {
        BenchFnPtr fn;
    };
    struct StaticBenchAsTest {
        BenchFnPtr fn;
    };
    struct DynamicTest {
        std::function<Outcome()> fn; // called at most once
    };
    struct DynamicBench {
        std::function<Outcome(Bencher&)> fn;
    };
    struct DynamicBenchAsTest {
        std::function<Outcome(Bencher&)> fn;
    };
    using Variant = std::variant<StaticTest, StaticBench, StaticBenchAsTest, DynamicTest,
                                 DynamicBench, DynamicBenchAsTest>;

    TestFn() : v_(StaticTest{nullptr}) {}
    template <class Case>
        requires std::is_constructible_v<Variant, Case>
    TestFn(Case c) : v_(std::move(c)) {}

    // PadOnRight for the two benchmark cases, PadNone otherwise.
    NamePadding padding() const;
    // True for StaticBench and DynamicBench.
    bool is_benchmark() const;

    Variant& value() { return v_; }
    const Variant& value() const { return v_; }

private:
    Variant v_;
};

// A test's description and body; moves as a unit.
struct TestDescAndFn {
    TestDesc desc;
    TestFn body;
};

} // namespace orbatest
