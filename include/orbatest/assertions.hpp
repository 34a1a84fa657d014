#pragma once
// Assertions: ORBA_ASSERT... fail the test at once when they do not hold. checks.hpp has their
// non-fatal twins, ORBA_CHECK....

#include <cstdint>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orbatest/panic.hpp"
#include "orbatest/printing.hpp"

namespace orbatest::detail {

// Where an assertion or check stands and the source text of its operands.
struct AssertSite {
    const char* first;  // the operands as written (the statement, for the exception macros)
    const char* second; // (the exception type, for ORBA_ASSERT_THROWS)
    const char* third;  // (the tolerance, for ORBA_ASSERT_NEAR)
    std::source_location location;
    bool fatal; // false for checks
};

enum class CompareOp : unsigned char { Eq, Ne, Lt, Le, Gt, Ge };

// A value rendered for a report: the text, and for ranges and texts what the report needs to
// show where two of them differ.
struct Printed {
    std::string text{};
    bool is_range = false;
    bool braces = false;                  // {..} for sets and maps
    std::vector<std::string> elements{};  // ranges: every element's rendering
    std::optional<std::string> content{}; // narrow texts: the text itself, for the line diff
};

template <class T> std::string_view narrow_text(const T& value) {
    if constexpr (CharArray<T>) {
        std::size_t n = 0;
        while (n < std::extent_v<T> && value[n] != '\0')
            ++n;
        return std::string_view(value, n);
    } else {
        return std::string_view(value);
    }
}

template <class T> Printed printed(const T& value) {
    Printed p;
    if constexpr (PrintsAsRange<T>) {
        p.is_range = true;
        p.braces = MapLike<T> || SetLike<T>;
        format_elements(p.elements, value, static_cast<std::size_t>(-1));
    } else {
        format_value(p.text, value);
        if constexpr (PrintsAsText<T> && !CharPointer<T> &&
                      std::is_convertible_v<const T&, std::string_view>) {
            p.content.emplace(narrow_text(value));
        }
    }
    return p;
}

// A character pointer compared with a string or string view of its kind: the comparison reads
// the pointer's text up to its terminator, so the report may show that text.
template <class T, class Other>
concept TextThroughPointer = CharPointer<T> && !Customised<T> && StringType<Other> &&
                             std::is_same_v<std::remove_const_t<std::remove_pointer_t<T>>,
                                            typename StringCharOf<Other>::type>;

// A character array shown as its text, although a comparison with one compares its address.
template <class T>
concept ShownCharArray = !Customised<T> && CharArray<T>;

// How an operand is shown in a comparison with an operand of type Other.
template <class T, class Other> Printed printed_operand(const T& value) {
    if constexpr (TextThroughPointer<T, Other>) {
        Printed p;
        if (value == nullptr) {
            p.text = "nullptr";
            return p;
        }
        using C = std::remove_const_t<std::remove_pointer_t<T>>;
        const std::size_t n = std::char_traits<C>::length(value);
        append_string<C>(p.text, value, n);
        if constexpr (std::is_same_v<C, char>) p.content.emplace(value, n);
        return p;
    } else {
        return printed(value);
    }
}

// Renders both operands of a comparison. Two arrays compare by address: when they hold the same
// characters, where they are tells them apart.
template <class L, class R> std::pair<Printed, Printed> printed_pair(const L& l, const R& r) {
    std::pair<Printed, Printed> both{printed_operand<L, R>(l), printed_operand<R, L>(r)};
    if constexpr (ShownCharArray<L> && ShownCharArray<R>) {
        if (both.first.text == both.second.text) {
            both.first.text += " at ";
            append_pointer(both.first.text, address_of(&l[0]));
            both.second.text += " at ";
            append_pointer(both.second.text, address_of(&r[0]));
            both.first.content.reset();
            both.second.content.reset();
        }
    } else if constexpr (std::is_same_v<L, R> && sizeof(L) > bytes_shown) {
        // Two values of a type without a printer that differ past the bytes shown: both are
        // shown from a little before their first difference.
        if (both.first.text == both.second.text && both.first.text.starts_with("<value of type ")) {
            const auto* a = reinterpret_cast<const unsigned char*>(std::addressof(l));
            const auto* b = reinterpret_cast<const unsigned char*>(std::addressof(r));
            std::size_t first = 0;
            while (first < sizeof(L) && a[first] == b[first])
                ++first;
            if (first < sizeof(L)) {
                const std::size_t from = first < 8 ? 0 : (first - 8) / 8 * 8;
                both.first.text.clear();
                both.second.text.clear();
                append_unprintable(both.first.text, l, from);
                append_unprintable(both.second.text, r, from);
            }
        }
    }
    return both;
}

// The failure paths, in the library. Each writes the report and, for an assertion, ends the test;
// for a check, it returns after counting the failure.
[[noreturn]] void assertion_failed(const char* text, const std::source_location& location);
[[noreturn]] void assertion_failed(const char* text, const std::source_location& location,
                                   const std::string& message);
void check_failed(const char* text, const std::source_location& location);
void check_failed(const char* text, const std::source_location& location,
                  const std::string& message);
void compare_failed(CompareOp op, const AssertSite& site, Printed left, Printed right,
                    const std::string& message);
void near_failed(const AssertSite& site, Printed left, Printed right, std::string tolerance,
                 std::string difference, const std::string& message);
void float_eq_failed(const AssertSite& site, Printed left, Printed right,
                     std::optional<std::uint64_t> ulps, const std::string& message);
// The distance in units in the last place; nothing when a value is NaN.
std::optional<std::uint64_t> ulp_distance(float a, float b);
std::optional<std::uint64_t> ulp_distance(double a, double b);
// Called from the catch clauses of the exception macros; a failure of orbatest's own raised in
// the statement is passed on.
void threw_nothing(const AssertSite& site);
void threw_other(const AssertSite& site);
void threw_expected_what(const AssertSite& site, const std::type_info& type, const char* what);

template <class T>
concept PlainInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// `l op r`, comparing integers of mixed signedness by value (-1 < 0u) instead of after the
// usual conversions.
template <class L, class R>
constexpr bool mixed_sign_integers = [] {
    if constexpr (PlainInteger<L> && PlainInteger<R>) {
        return std::is_signed_v<decltype(+std::declval<L>())> !=
               std::is_signed_v<decltype(+std::declval<R>())>;
    } else {
        return false;
    }
}();

// `l op r`, comparing integers of mixed signedness by value (-1 < 0u) instead of after the
// usual conversions.
template <CompareOp Op, class L, class R> constexpr bool holds(const L& l, const R& r) {
    if constexpr (mixed_sign_integers<L, R>) {
        if constexpr (Op == CompareOp::Eq) return std::cmp_equal(+l, +r);
        if constexpr (Op == CompareOp::Ne) return std::cmp_not_equal(+l, +r);
        if constexpr (Op == CompareOp::Lt) return std::cmp_less(+l, +r);
        if constexpr (Op == CompareOp::Le) return std::cmp_less_equal(+l, +r);
        if constexpr (Op == CompareOp::Gt) return std::cmp_greater(+l, +r);
        if constexpr (Op == CompareOp::Ge) return std::cmp_greater_equal(+l, +r);
    } else if constexpr (std::is_arithmetic_v<L> && std::is_arithmetic_v<R> &&
                         !std::is_same_v<L, R>) {
        // The usual arithmetic conversions, written out, so that a float compared with an int
        // compiles without a conversion warning in the user's build.
        using C = std::common_type_t<L, R>;
        return holds<Op>(static_cast<C>(l), static_cast<C>(r));
    } else {
        if constexpr (Op == CompareOp::Eq) return static_cast<bool>(l == r);
        if constexpr (Op == CompareOp::Ne) return static_cast<bool>(l != r);
        if constexpr (Op == CompareOp::Lt) return static_cast<bool>(l < r);
        if constexpr (Op == CompareOp::Le) return static_cast<bool>(l <= r);
        if constexpr (Op == CompareOp::Gt) return static_cast<bool>(l > r);
        if constexpr (Op == CompareOp::Ge) return static_cast<bool>(l >= r);
    }
}

template <class L, class R, class... Msg>
[[gnu::cold, gnu::noinline]] void report_compare(CompareOp op, const L& l, const R& r,
                                                 const AssertSite& site, const Msg&... msg) {
    auto [left, right] = printed_pair(l, r);
    compare_failed(op, site, std::move(left), std::move(right), concat(msg...));
}

// Both operands are passed to one call, so temporaries they refer to live until the comparison
// is done.
template <CompareOp Op, class L, class R, class... Msg>
void compare(const L& l, const R& r, const AssertSite& site, const Msg&... msg) {
    if (!holds<Op>(l, r)) [[unlikely]] {
        report_compare(Op, l, r, site, msg...);
    }
}

template <class L, class R, class Tol, class... Msg>
[[gnu::cold, gnu::noinline]] void report_near(const L& l, const R& r, const Tol& tolerance,
                                              const AssertSite& site, const Msg&... msg) {
    using D = std::common_type_t<L, R, Tol, double>;
    const D x = static_cast<D>(l);
    const D y = static_cast<D>(r);
    near_failed(site, printed(l), printed(r), to_text(tolerance), to_text(x > y ? x - y : y - x),
                concat(msg...));
}

template <class L, class R, class Tol, class... Msg>
void near(const L& l, const R& r, const Tol& tolerance, const AssertSite& site, const Msg&... msg) {
    static_assert(std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<Tol>,
                  "ORBA_ASSERT_NEAR compares numbers");
    using D = std::common_type_t<L, R, Tol, double>;
    const D x = static_cast<D>(l);
    const D y = static_cast<D>(r);
    // Equal infinities are near; NaN is near nothing.
    const bool ok = x == y || (x > y ? x - y : y - x) <= static_cast<D>(tolerance);
    if (!ok) [[unlikely]] {
        report_near(l, r, tolerance, site, msg...);
    }
}

template <class L, class R, class... Msg>
[[gnu::cold, gnu::noinline]] void report_float_eq(const L& l, const R& r, const AssertSite& site,
                                                  const Msg&... msg) {
    using F = std::common_type_t<L, R>;
    float_eq_failed(site, printed(l), printed(r),
                    ulp_distance(static_cast<F>(l), static_cast<F>(r)), concat(msg...));
}

// Equal within 4 units in the last place of the wider of the two types.
template <class L, class R, class... Msg>
void float_eq(const L& l, const R& r, const AssertSite& site, const Msg&... msg) {
    using F = std::common_type_t<L, R>;
    static_assert(std::is_same_v<F, float> || std::is_same_v<F, double>,
                  "ORBA_ASSERT_FLOAT_EQ compares float or double values");
    const std::optional<std::uint64_t> ulps = ulp_distance(static_cast<F>(l), static_cast<F>(r));
    if (!ulps || *ulps > 4) [[unlikely]] {
        report_float_eq(l, r, site, msg...);
    }
}

template <class E> void threw_expected(const E&, const AssertSite&) {}

template <class E>
void threw_expected(const E& exception, const AssertSite& site, const char* contained) {
    static_assert(
        requires { exception.what(); },
        "the what() text can be checked only for exception types with what()");
    AssertSite with_text = site;
    with_text.third = contained;
    threw_expected_what(with_text, typeid(exception), exception.what());
}

// The failures of the exception macros, with the what() text that was asked for, if any (the
// matcher form is in matchers.hpp).
inline void threw_other_for(const AssertSite& site) { threw_other(site); }
inline void threw_other_for(AssertSite site, const char* contained) {
    site.third = contained;
    threw_other(site);
}
inline void threw_nothing_for(const AssertSite& site) { threw_nothing(site); }
inline void threw_nothing_for(AssertSite site, const char* contained) {
    site.third = contained;
    threw_nothing(site);
}

} // namespace orbatest::detail

// The public macros stringise their operands themselves: an operand passed on to another macro
// would be macro-expanded first, and the report would show INT_MAX as a number.
#define ORBA_DETAIL_SITE(fatal, first, second, third)                                              \
    ::orbatest::detail::AssertSite { first, second, third, std::source_location::current(), fatal }

#define ORBA_DETAIL_COND(fatal, cond, text, ...)                                                   \
    do {                                                                                           \
        if (!static_cast<bool>(cond)) [[unlikely]] {                                               \
            ORBA_DETAIL_COND_FAILED_##fatal("assertion failed: " text,                             \
                                            std::source_location::current() __VA_OPT__(            \
                                                , ::orbatest::detail::concat(__VA_ARGS__)));       \
        }                                                                                          \
    } while (0)
#define ORBA_DETAIL_COND_FAILED_true ::orbatest::detail::assertion_failed
#define ORBA_DETAIL_COND_FAILED_false ::orbatest::detail::check_failed

#define ORBA_DETAIL_COMPARE(fatal, op, a, b, a_text, b_text, ...)                                  \
    ::orbatest::detail::compare<::orbatest::detail::CompareOp::op>(                                \
        (a), (b), ORBA_DETAIL_SITE(fatal, a_text, b_text, nullptr) __VA_OPT__(, ) __VA_ARGS__)

#define ORBA_DETAIL_NEAR(fatal, a, b, tolerance, a_text, b_text, tolerance_text, ...)              \
    ::orbatest::detail::near((a), (b), (tolerance),                                                \
                             ORBA_DETAIL_SITE(fatal, a_text, b_text, tolerance_text)               \
                                 __VA_OPT__(, ) __VA_ARGS__)

#define ORBA_DETAIL_FLOAT_EQ(fatal, a, b, a_text, b_text, ...)                                     \
    ::orbatest::detail::float_eq(                                                                  \
        (a), (b), ORBA_DETAIL_SITE(fatal, a_text, b_text, nullptr) __VA_OPT__(, ) __VA_ARGS__)

#define ORBA_DETAIL_CAT2(a, b) a##b
#define ORBA_DETAIL_CAT(a, b) ORBA_DETAIL_CAT2(a, b)

// `n` makes the names of the macro's variables unique, so that nested uses don't shadow them.
#define ORBA_DETAIL_THROWS(n, fatal, statement, type, statement_text, type_text, ...)              \
    do {                                                                                           \
        bool ORBA_DETAIL_CAT(orba_threw_, n) = false;                                              \
        try {                                                                                      \
            statement;                                                                             \
        } catch (const type& ORBA_DETAIL_CAT(orba_exception_, n)) {                                \
            ORBA_DETAIL_CAT(orba_threw_, n) = true;                                                \
            ::orbatest::detail::threw_expected(                                                    \
                ORBA_DETAIL_CAT(orba_exception_, n),                                               \
                ORBA_DETAIL_SITE(fatal, statement_text, type_text, nullptr) __VA_OPT__(, )         \
                    __VA_ARGS__);                                                                  \
        } catch (...) {                                                                            \
            ORBA_DETAIL_CAT(orba_threw_, n) = true;                                                \
            ::orbatest::detail::threw_other_for(ORBA_DETAIL_SITE(                                  \
                fatal, statement_text, type_text, nullptr) __VA_OPT__(, ) __VA_ARGS__);            \
        }                                                                                          \
        if (!ORBA_DETAIL_CAT(orba_threw_, n)) {                                                    \
            ::orbatest::detail::threw_nothing_for(ORBA_DETAIL_SITE(                                \
                fatal, statement_text, type_text, nullptr) __VA_OPT__(, ) __VA_ARGS__);            \
        }                                                                                          \
    } while (0)

#define ORBA_DETAIL_NO_THROW(fatal, statement, statement_text)                                     \
    do {                                                                                           \
        try {                                                                                      \
            statement;                                                                             \
        } catch (...) {                                                                            \
            ::orbatest::detail::threw_other(                                                       \
                ORBA_DETAIL_SITE(fatal, statement_text, nullptr, nullptr));                        \
        }                                                                                          \
    } while (0)

// Fails the test with "assertion failed: <expression>" (and ": <message>" when message arguments
// follow, streamed one after the other) unless `cond` holds.
#define ORBA_ASSERT(cond, ...) ORBA_DETAIL_COND(true, cond, #cond, __VA_ARGS__)

// Fail the test unless `a == b` (`!=`, `<`, `<=`, `>`, `>=`), showing both values; message
// arguments may follow. Each operand is evaluated once; integers of mixed signedness compare by
// value.
#define ORBA_ASSERT_EQ(a, b, ...) ORBA_DETAIL_COMPARE(true, Eq, a, b, #a, #b, __VA_ARGS__)
#define ORBA_ASSERT_NE(a, b, ...) ORBA_DETAIL_COMPARE(true, Ne, a, b, #a, #b, __VA_ARGS__)
#define ORBA_ASSERT_LT(a, b, ...) ORBA_DETAIL_COMPARE(true, Lt, a, b, #a, #b, __VA_ARGS__)
#define ORBA_ASSERT_LE(a, b, ...) ORBA_DETAIL_COMPARE(true, Le, a, b, #a, #b, __VA_ARGS__)
#define ORBA_ASSERT_GT(a, b, ...) ORBA_DETAIL_COMPARE(true, Gt, a, b, #a, #b, __VA_ARGS__)
#define ORBA_ASSERT_GE(a, b, ...) ORBA_DETAIL_COMPARE(true, Ge, a, b, #a, #b, __VA_ARGS__)

// Fails the test unless |a - b| <= tolerance (numbers of any arithmetic type).
#define ORBA_ASSERT_NEAR(a, b, tolerance, ...)                                                     \
    ORBA_DETAIL_NEAR(true, a, b, tolerance, #a, #b, #tolerance, __VA_ARGS__)

// Fails the test unless the floating-point values a and b are within 4 units in the last place
// of each other (of the wider of their two types).
#define ORBA_ASSERT_FLOAT_EQ(a, b, ...) ORBA_DETAIL_FLOAT_EQ(true, a, b, #a, #b, __VA_ARGS__)

// Fails the test unless `statement` throws an exception of `type` (or derived from it) and, when
// a text follows, unless that exception's what() contains the text; when a matcher follows
// (matchers.hpp), unless it matches what(): orbatest::eq("exact text").
#define ORBA_ASSERT_THROWS(statement, type, ...)                                                   \
    ORBA_DETAIL_THROWS(__COUNTER__, true, statement, type, #statement, #type, __VA_ARGS__)

// Fails the test if `statement` throws.
#define ORBA_ASSERT_NO_THROW(statement) ORBA_DETAIL_NO_THROW(true, statement, #statement)
