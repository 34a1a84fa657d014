#pragma once
// Assertions that fail the current test with a clear message.

#include <ostream>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "orbatest/panic.hpp"

namespace orbatest::detail {

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) { os << v; };

std::string type_name_of(const std::type_info& type);
std::string quote_text(std::string_view text);

// A readable rendering of a value for assertion messages: texts are quoted, other streamable
// values streamed, ranges shown as [a, b, ...], anything else shown by its type.
template <class T>
std::string show(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return quote_text(std::string_view(value));
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string("'") + value + "'";
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return "nullptr";
    } else if constexpr (Streamable<T>) {
        std::ostringstream out;
        out << value;
        return std::move(out).str();
    } else if constexpr (std::ranges::input_range<const T>) {
        std::string text = "[";
        bool first = true;
        for (const auto& element : value) {
            if (!first) text += ", ";
            first = false;
            text += show(element);
        }
        return text + "]";
    } else {
        return "<value of type " + type_name_of(typeid(T)) + ">";
    }
}

[[noreturn]] void assert_failed(std::string message, const std::source_location& loc);

template <class L, class R, class... Msg>
[[noreturn]] void assert_compare_failed(const char* op, const L& left, const R& right,
                                        const std::source_location& loc, const Msg&... msg) {
    std::string text = std::string("assertion `left ") + op + " right` failed";
    if constexpr (sizeof...(Msg) > 0) text += ": " + concat(msg...);
    text += "\n  left: " + show(left) + "\n right: " + show(right);
    assert_failed(std::move(text), loc);
}

template <class Cmp, class L, class R, class... Msg>
void check_compare(Cmp cmp, const char* op, const L& left, const R& right,
                   const std::source_location& loc, const Msg&... msg) {
    if (!cmp(left, right)) assert_compare_failed(op, left, right, loc, msg...);
}

} // namespace orbatest::detail

// Fails the test with "assertion failed: <expression>" (and ": <message>" when message arguments
// follow) unless `cond` holds.
#define ORBA_ASSERT(cond, ...)                                                                     \
    do {                                                                                           \
        if (!static_cast<bool>(cond)) {                                                            \
            ::orbatest::detail::assert_failed(                                                     \
                std::string("assertion failed: " #cond)                                            \
                    __VA_OPT__(+": " + ::orbatest::detail::concat(__VA_ARGS__)),                   \
                std::source_location::current());                                                  \
        }                                                                                          \
    } while (0)

// Fails the test unless `a == b`, showing both values. Both operands are passed to one call, so
// temporaries they refer to live until the comparison is done.
#define ORBA_ASSERT_EQ(a, b, ...)                                                                  \
    ::orbatest::detail::check_compare(                                                             \
        [](const auto& l, const auto& r) { return static_cast<bool>(l == r); }, "==", (a), (b),    \
        std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)

// Fails the test unless `a != b`, showing both values.
#define ORBA_ASSERT_NE(a, b, ...)                                                                  \
    ::orbatest::detail::check_compare(                                                             \
        [](const auto& l, const auto& r) { return static_cast<bool>(l != r); }, "!=", (a), (b),    \
        std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)
