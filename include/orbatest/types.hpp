#pragma once
// The test model that registration builds and the harness runs: names, descriptions and bodies.

#include <chrono>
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

    TestName() = default;
    TestName(StaticName n) : text_(n.text) {}
    TestName(OwnedName n) : case_(1) { own(n.text); }
    TestName(AlignedName n) : case_(2), padding_(n.padding) {
        if (const auto* view = std::get_if<std::string_view>(&n.text)) {
            text_ = *view;
        } else {
            owned_text_ = true;
            own(std::get<std::string>(n.text));
        }
    }
    TestName(const TestName& other)
        : text_(other.text_), case_(other.case_), padding_(other.padding_),
          owned_text_(other.owned_text_) {
        if (other.owned_) own(other.text_);
    }
    // Moves as a few words: the text stays where it is.
    TestName(TestName&& other) noexcept
        : text_(other.text_), owned_(other.owned_), case_(other.case_), padding_(other.padding_),
          owned_text_(other.owned_text_) {
        other.text_ = {};
        other.owned_ = nullptr;
    }
    TestName& operator=(const TestName& other) {
        if (this != &other) *this = TestName(other);
        return *this;
    }
    TestName& operator=(TestName&& other) noexcept {
        if (this != &other) {
            delete[] owned_;
            text_ = other.text_;
            owned_ = other.owned_;
            case_ = other.case_;
            padding_ = other.padding_;
            owned_text_ = other.owned_text_;
            other.text_ = {};
            other.owned_ = nullptr;
        }
        return *this;
    }
    ~TestName() { delete[] owned_; }

    // A static name; `text` must outlive the process's use of the name.
    static TestName static_name(std::string_view text) { return TestName(StaticName{text}); }
    // An owned name holding a copy of `text`.
    static TestName owned_name(std::string text) { return TestName(OwnedName{std::move(text)}); }
    // The same name (case, text and padding rule) reading the text of `other`, which must outlive
    // it and every copy of it: copies of registry entries, which live as long as the process.
    static TestName borrowing(const TestName& other) {
        TestName name;
        name.text_ = other.text_;
        name.case_ = other.case_;
        name.padding_ = other.padding_;
        name.owned_text_ = other.owned_text_;
        return name;
    }

    // The name's text, whatever the case.
    std::string_view as_slice() const { return text_; }
    // The padding of an AlignedName; PadNone for the other cases.
    NamePadding padding() const { return padding_; }
    // A new AlignedName with the same text and the given padding; static text stays static.
    TestName with_padding(NamePadding padding) const& {
        TestName name(*this);
        name.align(padding);
        return name;
    }
    // The same, taking over this name's text instead of copying it.
    TestName with_padding(NamePadding padding) && {
        TestName name(std::move(*this));
        name.align(padding);
        return name;
    }

    // 0 for StaticName, 1 for OwnedName, 2 for AlignedName.
    std::size_t case_index() const { return case_; }
    // The name as one of its three cases (a copy).
    std::variant<StaticName, OwnedName, AlignedName> value() const;

private:
    void own(std::string_view text) {
        owned_ = nullptr;
        text_ = {};
        if (text.empty()) return;
        owned_ = new char[text.size()];
        text.copy(owned_, text.size());
        text_ = std::string_view(owned_, text.size());
    }
    void align(NamePadding padding) {
        if (case_ == 1) owned_text_ = true;
        case_ = 2;
        padding_ = padding;
    }

    std::string_view text_{};
    char* owned_ = nullptr; // the text, when this name holds its own copy of it
    std::uint8_t case_ = 0;
    NamePadding padding_ = NamePadding::PadNone;
    bool owned_text_ = false; // an AlignedName whose text is owned text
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

// The tags of a test (orbatest::tags): up to four static texts, unused places null.
struct TestTags {
    const char* names[4] = {nullptr, nullptr, nullptr, nullptr};

    bool empty() const { return names[0] == nullptr; }
    template <class Fn>
    void for_each(Fn fn) const {
        for (const char* name : names) {
            if (name != nullptr) fn(std::string_view(name));
        }
    }
};

// Describes one test. Its name owns its text or reads text that outlives it (a registry entry's);
// every other text is static.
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
    // The hard time limit that the test's timeout attribute sets; zero when it sets none.
    std::chrono::nanoseconds timeout{0};
    const TestTags* tags = nullptr; // the registry entry's tags; null when it has none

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
