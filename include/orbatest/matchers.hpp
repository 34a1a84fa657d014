#pragma once
// Matchers: ORBA_ASSERT_THAT(value, matcher) and ORBA_CHECK_THAT, with matchers that compose
// (orbatest::eq, starts_with, elements_are, all_of, not_, ...) and describe themselves in reports.
//
// A matcher of your own derives from orbatest::Matcher and has
//   template <class T> bool matches(const T& value) const;   // or for one type only
//   std::string describe() const;                           // "an even number"
// and optionally `std::string explain(const T& value) const`, a detail the report adds after
// the value ("has 3 elements"). For a predicate, orbatest::matcher("an even number",
// [](int n) { return n % 2 == 0; }) makes one.

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "orbatest/assertions.hpp"
#include "orbatest/checks.hpp"

namespace orbatest {

// The base of every matcher; it marks the type as one.
struct Matcher {};

template <class M>
concept IsMatcher = std::is_base_of_v<Matcher, std::remove_cvref_t<M>>;

namespace detail {

// Narrow texts: std::string, std::string_view, char arrays and char pointers.
template <class T>
concept NarrowText = std::is_convertible_v<const T&, std::string_view>;

// The text of a value, or nothing for a null char pointer.
template <class T> std::optional<std::string_view> text_or_null(const T& value) {
    if constexpr (std::is_pointer_v<T>) {
        if (value == nullptr) return std::nullopt;
    }
    if constexpr (CharArray<T>) return narrow_text(value);
    return std::string_view(value);
}

// How a matcher keeps an expected value: texts as std::string, the rest as themselves.
template <class T>
using Kept = std::conditional_t<NarrowText<std::decay_t<T>> && !StringType<std::decay_t<T>>,
                                std::string, std::decay_t<T>>;

std::string describe_compare(CompareOp op, const std::string& expected);
enum class TextTest : unsigned char { StartsWith, EndsWith, Contains, Regex };
std::string describe_text(TextTest test, std::string_view text);
std::string describe_text(TextTest test, const char* text);
// Whether `actual` starts with, ends with or contains `text`.
bool text_holds(TextTest test, std::string_view actual, std::string_view text);
bool text_holds(TextTest test, std::string_view actual, const char* text);
// Whether `text` matches the ECMAScript regular expression `pattern` as a whole; an invalid
// pattern fails the test at `location`, where the matcher was made.
bool regex_matches(std::string_view text, std::string_view pattern,
                   const std::source_location& location);
// "a range of 2 elements in this order: [equal to 1, less than 5]".
std::string describe_elements(const char* order, const std::vector<std::string>& descriptions);
// The descriptions joined by `separator`.
std::string describe_joined(const char* separator, const std::vector<std::string>& descriptions);
std::string describe_negated(const std::string& description);
std::string explain_size(std::size_t size);
// "element 2 is 7".
std::string explain_element(std::size_t index, const std::string& value);
// Whether every element can be paired with its own matcher: `table[e * n + m]` tells whether
// element e matches matcher m, for n elements and n matchers.
bool one_to_one(const std::vector<char>& table, std::size_t n);
void that_failed(const AssertSite& site, const std::string& description, Printed actual,
                 const std::string& explanation, const std::string& message);
void threw_other(const AssertSite& site, const std::string& what_clause);
void threw_nothing(const AssertSite& site, const std::string& what_clause);
void threw_unmatched(const AssertSite& site, const std::string& what_clause,
                     const std::type_info& type, const char* what);

template <class M, class T> std::string explanation(const M& matcher, const T& value) {
    if constexpr (requires { matcher.explain(value); }) {
        return matcher.explain(value);
    } else {
        return {};
    }
}

template <class T> std::size_t size_of(const T& value) {
    if constexpr (NarrowText<T>) {
        const auto text = text_or_null(value);
        return text ? text->size() : 0;
    } else if constexpr (requires { value.size(); }) {
        return static_cast<std::size_t>(value.size());
    } else {
        std::size_t n = 0;
        for (auto it = range_access::begin_of(value), end = range_access::end_of(value); it != end;
             ++it)
            ++n;
        return n;
    }
}

} // namespace detail

// Compares the value with `expected` (texts by their characters, integers of mixed signedness
// by value).
template <detail::CompareOp Op, class E> struct CompareMatcher : Matcher {
    E expected;
    template <class T> bool matches(const T& value) const {
        if constexpr (detail::NarrowText<T> && detail::NarrowText<E>) {
            const auto text = detail::text_or_null(value);
            if (!text) return Op == detail::CompareOp::Ne;
            return detail::holds<Op>(*text, std::string_view(expected));
        } else {
            return detail::holds<Op>(value, expected);
        }
    }
    std::string describe() const { return detail::describe_compare(Op, to_text(expected)); }
};

// "equal to 3", "not equal to 3", "less than 3", ...
template <class E> CompareMatcher<detail::CompareOp::Eq, detail::Kept<E>> eq(const E& expected) {
    return {{}, expected};
}
template <class E> CompareMatcher<detail::CompareOp::Ne, detail::Kept<E>> ne(const E& expected) {
    return {{}, expected};
}
template <class E> CompareMatcher<detail::CompareOp::Lt, detail::Kept<E>> lt(const E& expected) {
    return {{}, expected};
}
template <class E> CompareMatcher<detail::CompareOp::Le, detail::Kept<E>> le(const E& expected) {
    return {{}, expected};
}
template <class E> CompareMatcher<detail::CompareOp::Gt, detail::Kept<E>> gt(const E& expected) {
    return {{}, expected};
}
template <class E> CompareMatcher<detail::CompareOp::Ge, detail::Kept<E>> ge(const E& expected) {
    return {{}, expected};
}

namespace detail {
// A matcher as given, or eq(value) for a plain value.
template <class T> auto as_matcher(const T& value) {
    if constexpr (IsMatcher<T>) {
        return value;
    } else {
        return eq(value);
    }
}
template <class T> using MatcherOf = decltype(as_matcher(std::declval<const T&>()));
} // namespace detail

// |value - expected| <= tolerance; equal infinities match, NaN matches nothing.
template <class E, class Tol> struct NearMatcher : Matcher {
    E expected;
    Tol tolerance;
    template <class T> bool matches(const T& value) const {
        using D = std::common_type_t<T, E, Tol, double>;
        const D x = static_cast<D>(value);
        const D y = static_cast<D>(expected);
        return x == y || (x > y ? x - y : y - x) <= static_cast<D>(tolerance);
    }
    std::string describe() const {
        return "within " + to_text(tolerance) + " of " + to_text(expected);
    }
};
template <class E, class Tol> NearMatcher<E, Tol> near(E expected, Tol tolerance) {
    static_assert(std::is_arithmetic_v<E> && std::is_arithmetic_v<Tol>,
                  "orbatest::near compares numbers");
    return {{}, expected, tolerance};
}

// The texts of strings: a prefix, a suffix, a part. A string literal is kept as a pointer (it
// lives as long as the program; its length is taken only when it is used), any other text as a
// copy.
template <detail::TextTest Test, class Text = std::string> struct TextMatcher : Matcher {
    Text text;
    template <class T> bool matches(const T& value) const {
        static_assert(detail::NarrowText<T>, "this matcher applies to strings");
        const auto actual = detail::text_or_null(value);
        return actual && detail::text_holds(Test, *actual, text);
    }
    std::string describe() const { return detail::describe_text(Test, text); }
};
template <std::size_t N>
TextMatcher<detail::TextTest::StartsWith, const char*> starts_with(const char (&prefix)[N]) {
    return {{}, prefix};
}
inline TextMatcher<detail::TextTest::StartsWith> starts_with(std::string_view prefix) {
    return {{}, std::string(prefix)};
}
template <std::size_t N>
TextMatcher<detail::TextTest::EndsWith, const char*> ends_with(const char (&suffix)[N]) {
    return {{}, suffix};
}
inline TextMatcher<detail::TextTest::EndsWith> ends_with(std::string_view suffix) {
    return {{}, std::string(suffix)};
}

// A string that the ECMAScript regular expression matches as a whole.
struct RegexMatcher : Matcher {
    std::string pattern;
    std::source_location location; // where the matcher was made, for an invalid pattern
    template <class T> bool matches(const T& value) const {
        static_assert(detail::NarrowText<T>, "this matcher applies to strings");
        const auto actual = detail::text_or_null(value);
        return actual && detail::regex_matches(*actual, pattern, location);
    }
    std::string describe() const { return detail::describe_text(detail::TextTest::Regex, pattern); }
};
inline RegexMatcher matches_regex(std::string_view pattern,
                                  std::source_location location = std::source_location::current()) {
    return {{}, std::string(pattern), location};
}

// A range with an element that the matcher matches.
template <class M> struct ContainsMatcher : Matcher {
    M element;
    template <class T> bool matches(const T& range) const {
        for (const auto& e : range) {
            if (element.matches(e)) return true;
        }
        return false;
    }
    std::string describe() const { return "a range containing an element " + element.describe(); }
};
// For a text, a string containing `part`; else a range with an element equal to (or, for a
// matcher, matched by) `part`. For a range of strings, write contains(orbatest::eq("text")).
template <class T> auto contains(const T& part) {
    if constexpr (detail::CharArray<T> && detail::NarrowText<T>) {
        return TextMatcher<detail::TextTest::Contains, const char*>{{}, part};
    } else if constexpr (detail::NarrowText<T>) {
        return TextMatcher<detail::TextTest::Contains>{{}, std::string(std::string_view(part))};
    } else {
        return ContainsMatcher<detail::MatcherOf<T>>{{}, detail::as_matcher(part)};
    }
}

// An empty string or range.
struct EmptyMatcher : Matcher {
    template <class T> bool matches(const T& value) const { return detail::size_of(value) == 0; }
    std::string describe() const { return "empty"; }
    template <class T> std::string explain(const T& value) const {
        return detail::explain_size(detail::size_of(value));
    }
};
inline constexpr EmptyMatcher is_empty{};

// A string or range whose size the matcher (or the value) matches.
template <class M> struct SizeMatcher : Matcher {
    M size;
    template <class T> bool matches(const T& value) const {
        return size.matches(detail::size_of(value));
    }
    std::string describe() const { return "a range whose size is " + size.describe(); }
    template <class T> std::string explain(const T& value) const {
        return detail::explain_size(detail::size_of(value));
    }
};
template <class T> SizeMatcher<detail::MatcherOf<T>> size_is(const T& size) {
    return {{}, detail::as_matcher(size)};
}

// A range whose every element the matcher matches.
template <class M> struct EachMatcher : Matcher {
    M element;
    template <class T> bool matches(const T& range) const {
        for (const auto& e : range) {
            if (!element.matches(e)) return false;
        }
        return true;
    }
    std::string describe() const { return "a range whose every element is " + element.describe(); }
    template <class T> std::string explain(const T& range) const {
        std::size_t i = 0;
        for (const auto& e : range) {
            if (!element.matches(e)) return detail::explain_element(i, to_text(e));
            ++i;
        }
        return {};
    }
};
template <class T> EachMatcher<detail::MatcherOf<T>> each(const T& element) {
    return {{}, detail::as_matcher(element)};
}

// A range of exactly these elements, in this order (values or matchers).
template <class... Ms> struct ElementsMatcher : Matcher {
    std::tuple<Ms...> elements;
    // The index of the first element the matchers do not match, or the size when all match.
    template <class T> std::size_t first_mismatch(const T& range) const {
        std::size_t index = 0;
        bool mismatched = false;
        auto it = detail::range_access::begin_of(range);
        const auto step = [&](const auto& m) {
            if (mismatched) return;
            if (m.matches(*it)) {
                ++it;
                ++index;
            } else {
                mismatched = true;
            }
        };
        std::apply([&](const auto&... m) { (step(m), ...); }, elements);
        return index;
    }
    template <class T> bool matches(const T& range) const {
        return detail::size_of(range) == sizeof...(Ms) && first_mismatch(range) == sizeof...(Ms);
    }
    std::string describe() const {
        return detail::describe_elements(
            "in this order",
            std::apply([](const auto&... m) { return std::vector<std::string>{m.describe()...}; },
                       elements));
    }
    template <class T> std::string explain(const T& range) const {
        const std::size_t size = detail::size_of(range);
        if (size != sizeof...(Ms)) return detail::explain_size(size);
        const std::size_t index = first_mismatch(range);
        auto it = detail::range_access::begin_of(range);
        for (std::size_t i = 0; i < index; ++i)
            ++it;
        return detail::explain_element(index, to_text(*it));
    }
};
template <class... Ts>
ElementsMatcher<detail::MatcherOf<Ts>...> elements_are(const Ts&... elements) {
    return {{}, {detail::as_matcher(elements)...}};
}

// A range of exactly these elements in any order, each matched by its own matcher.
template <class... Ms> struct UnorderedElementsMatcher : Matcher {
    std::tuple<Ms...> elements;
    template <class T> bool matches(const T& range) const {
        constexpr std::size_t n = sizeof...(Ms);
        if (detail::size_of(range) != n) return false;
        std::vector<char> table;
        table.reserve(n * n);
        for (const auto& e : range) {
            std::apply([&](const auto&... m) { (table.push_back(m.matches(e) ? 1 : 0), ...); },
                       elements);
        }
        return detail::one_to_one(table, n);
    }
    std::string describe() const {
        return detail::describe_elements(
            "in any order",
            std::apply([](const auto&... m) { return std::vector<std::string>{m.describe()...}; },
                       elements));
    }
    template <class T> std::string explain(const T& range) const {
        const std::size_t size = detail::size_of(range);
        if (size != sizeof...(Ms)) return detail::explain_size(size);
        return {};
    }
};
template <class... Ts>
UnorderedElementsMatcher<detail::MatcherOf<Ts>...> unordered_elements_are(const Ts&... elements) {
    return {{}, {detail::as_matcher(elements)...}};
}

// Every matcher matches (all_of), at least one does (any_of).
template <bool All, class... Ms> struct CombinedMatcher : Matcher {
    std::tuple<Ms...> parts;
    template <class T> bool matches(const T& value) const {
        return std::apply(
            [&](const auto&... m) {
                if constexpr (All) {
                    return (m.matches(value) && ...);
                } else {
                    return (m.matches(value) || ...);
                }
            },
            parts);
    }
    std::string describe() const {
        return detail::describe_joined(
            All ? " and " : " or ",
            std::apply([](const auto&... m) { return std::vector<std::string>{m.describe()...}; },
                       parts));
    }
};
template <class... Ts> CombinedMatcher<true, detail::MatcherOf<Ts>...> all_of(const Ts&... parts) {
    return {{}, {detail::as_matcher(parts)...}};
}
template <class... Ts> CombinedMatcher<false, detail::MatcherOf<Ts>...> any_of(const Ts&... parts) {
    return {{}, {detail::as_matcher(parts)...}};
}

// The matcher does not match.
template <class M> struct NotMatcher : Matcher {
    M inner;
    template <class T> bool matches(const T& value) const { return !inner.matches(value); }
    std::string describe() const { return detail::describe_negated(inner.describe()); }
};
template <class T> NotMatcher<detail::MatcherOf<T>> not_(const T& inner) {
    return {{}, detail::as_matcher(inner)};
}

// A matcher from a description and a predicate: matcher("an even number", is_even).
template <class F> struct PredicateMatcher : Matcher {
    std::string description;
    F predicate;
    template <class T> bool matches(const T& value) const {
        return static_cast<bool>(predicate(value));
    }
    std::string describe() const { return description; }
};
template <class F> PredicateMatcher<F> matcher(std::string description, F predicate) {
    return {{}, std::move(description), std::move(predicate)};
}

namespace detail {

// Where an ORBA_ASSERT_THAT or ORBA_CHECK_THAT stands: the value's and the matcher's source texts
// as one literal, "value\0matcher", and the place. Two words, passed in registers.
struct ThatSite {
    const char* texts;
    std::source_location location;
    AssertSite site(bool fatal) const;
};

// Small matchers (a value, a pointer to a literal) are passed by value, in registers: that keeps
// the code at each assertion small, and files with thousands of them quick to compile.
template <class M>
concept SmallMatcher = std::is_trivially_copyable_v<M> && sizeof(M) <= 2 * sizeof(void*);
template <class M> using MatcherArg = std::conditional_t<SmallMatcher<M>, M, const M&>;

template <class T, class M, class... Msg>
[[gnu::cold, gnu::noinline]] void report_that(const T& value, const M& matcher, ThatSite site,
                                              bool fatal, const Msg&... msg) {
    that_failed(site.site(fatal), matcher.describe(), printed(value), explanation(matcher, value),
                concat(msg...));
}

template <class T, class M, class... Msg>
void assert_that_impl(const T& value, MatcherArg<M> matcher, ThatSite site, const Msg&... msg) {
    if (!matcher.matches(value)) [[unlikely]] {
        report_that(value, matcher, site, true, msg...);
    }
}

// Reports a failure raised by a check's matcher (an exception, or an orbatest failure such as an
// invalid regular expression) as that check's failure.
void check_matcher_raised(const AssertSite& site) noexcept;

// A check never ends the test, so nothing leaves this function, and the test body needs no
// unwinding path for the call; not inlined, so a file's checks of one kind share one copy of the
// matching code.
template <class T, class M, class... Msg>
[[gnu::noinline]] void check_that_impl(const T& value, MatcherArg<M> matcher, ThatSite site,
                                       const Msg&... msg) noexcept {
    try {
        if (!matcher.matches(value)) [[unlikely]] {
            report_that(value, matcher, site, false, msg...);
        }
    } catch (...) {
        check_matcher_raised(site.site(false));
    }
}

template <class T, class M, class... Msg>
void assert_that(const T& value, const M& matcher, ThatSite site, const Msg&... msg) {
    static_assert(IsMatcher<M>, "ORBA_ASSERT_THAT takes a matcher, such as orbatest::eq(3)");
    assert_that_impl<T, M, Msg...>(value, matcher, site, msg...);
}

template <class T, class M, class... Msg>
inline void check_that(const T& value, const M& matcher, ThatSite site,
                       const Msg&... msg) noexcept {
    static_assert(IsMatcher<M>, "ORBA_CHECK_THAT takes a matcher, such as orbatest::eq(3)");
    check_that_impl<T, M, Msg...>(value, matcher, site, msg...);
}

// The exception macros with a matcher for what().
template <class E, IsMatcher M>
void threw_expected(const E& exception, const AssertSite& site, const M& matcher) {
    static_assert(
        requires { exception.what(); },
        "the what() text can be checked only for exception types with what()");
    const char* what = exception.what();
    if (!matcher.matches(std::string_view(what != nullptr ? what : ""))) {
        threw_unmatched(site, "with what() " + matcher.describe(), typeid(exception), what);
    }
}
template <IsMatcher M> void threw_other_for(const AssertSite& site, const M& matcher) {
    threw_other(site, "with what() " + matcher.describe());
}
template <IsMatcher M> void threw_nothing_for(const AssertSite& site, const M& matcher) {
    threw_nothing(site, "with what() " + matcher.describe());
}

} // namespace detail
} // namespace orbatest

// Fails the test unless `matcher` matches `value`: the report shows what the matcher expects and
// the value. Message arguments may follow.
//   ORBA_ASSERT_THAT(name, orbatest::starts_with("ab"));
#define ORBA_ASSERT_THAT(value, matcher, ...)                                                      \
    ::orbatest::detail::assert_that(                                                               \
        (value), (matcher),                                                                        \
        ::orbatest::detail::ThatSite{#value "\0" #matcher,                                         \
                                     std::source_location::current()} __VA_OPT__(, ) __VA_ARGS__)
// The non-fatal twin of ORBA_ASSERT_THAT.
#define ORBA_CHECK_THAT(value, matcher, ...)                                                       \
    ::orbatest::detail::check_that(                                                                \
        (value), (matcher),                                                                        \
        ::orbatest::detail::ThatSite{#value "\0" #matcher,                                         \
                                     std::source_location::current()} __VA_OPT__(, ) __VA_ARGS__)
