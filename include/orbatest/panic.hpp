#pragma once
// Raising a failure ("panic") from a test body or any thread it starts.

#include <any>
#include <cstdint>
#include <source_location>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace orbatest {

namespace detail {
[[noreturn]] void panic_owned(std::string message, const std::source_location& loc);
[[noreturn]] void panic_static(const char* message, const std::source_location& loc);
[[noreturn]] void panic_value(std::any value, const std::type_info& type,
                              const std::source_location& loc);

// Streams every argument into one text.
template <class... Args>
std::string concat(const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return {};
    } else {
        std::ostringstream out;
        (out << ... << args);
        return std::move(out).str();
    }
}
} // namespace detail

// Fails the current test with a static text (a string literal).
[[noreturn]] inline void panic(const char* message,
                               std::source_location loc = std::source_location::current()) {
    detail::panic_static(message, loc);
}

// Fails the current test with an owned text.
[[noreturn]] inline void panic(std::string message,
                               std::source_location loc = std::source_location::current()) {
    detail::panic_owned(std::move(message), loc);
}

// Fails the current test with a payload of any type; a std::string or const char* counts as
// text, anything else as a non-text value (reported by its type name).
template <class T>
[[noreturn]] void panic_any(T value, std::source_location loc = std::source_location::current()) {
    if constexpr (std::is_same_v<std::decay_t<T>, std::string>) {
        detail::panic_owned(std::move(value), loc);
    } else if constexpr (std::is_convertible_v<T, const char*>) {
        detail::panic_static(value, loc);
    } else {
        detail::panic_value(std::any(std::move(value)), typeid(T), loc);
    }
}

} // namespace orbatest

// Fails the current test with a message made by streaming every argument:
// ORBA_PANIC("bad value ", v).
#define ORBA_PANIC(...)                                                                            \
    ::orbatest::detail::panic_owned(::orbatest::detail::concat(__VA_ARGS__),                       \
                                    std::source_location::current())
