#pragma once
// Comparing C strings by their characters: ORBA_ASSERT_STREQ, _STRNE, _STRCASEEQ, _STRCASENE and
// their ORBA_CHECK_... twins. Two null pointers are equal; a null pointer differs from any text.

#include <optional>
#include <string_view>

#include "orbatest/assertions.hpp"

namespace orbatest::detail {

enum class TextCompare : unsigned char { Eq, Ne, CaseEq, CaseNe };

// The text of a C string or string, or nothing for a null pointer.
template <class T> std::optional<std::string_view> c_text(const T& value) {
    static_assert(std::is_convertible_v<const T&, std::string_view>,
                  "the ORBA_..._STR... macros compare narrow strings");
    if constexpr (std::is_pointer_v<T>) {
        if (value == nullptr) return std::nullopt;
    }
    if constexpr (CharArray<T>) return narrow_text(value);
    return std::string_view(value);
}
inline std::optional<std::string_view> c_text(std::nullptr_t) { return std::nullopt; }

// Whether the comparison holds; case is folded for ASCII letters only.
bool texts_hold(TextCompare op, std::optional<std::string_view> left,
                std::optional<std::string_view> right);
void texts_failed(TextCompare op, const AssertSite& site, std::optional<std::string_view> left,
                  std::optional<std::string_view> right, const std::string& message);

template <class L, class R, class... Msg>
void compare_texts(TextCompare op, const L& left, const R& right, const AssertSite& site,
                   const Msg&... msg) {
    const std::optional<std::string_view> l = c_text(left);
    const std::optional<std::string_view> r = c_text(right);
    if (!texts_hold(op, l, r)) [[unlikely]] {
        texts_failed(op, site, l, r, concat(msg...));
    }
}

} // namespace orbatest::detail

#define ORBA_DETAIL_STR(fatal, op, a, b, ...)                                                      \
    ::orbatest::detail::compare_texts(::orbatest::detail::TextCompare::op, (a), (b),               \
                                      ORBA_DETAIL_SITE(fatal, #a, #b, nullptr) __VA_OPT__(, )      \
                                          __VA_ARGS__)

// Fail the test unless the texts are equal (_STREQ), differ (_STRNE), are equal ignoring the case
// of ASCII letters (_STRCASEEQ) or differ even so (_STRCASENE). Message arguments may follow.
#define ORBA_ASSERT_STREQ(a, b, ...) ORBA_DETAIL_STR(true, Eq, a, b, __VA_ARGS__)
#define ORBA_ASSERT_STRNE(a, b, ...) ORBA_DETAIL_STR(true, Ne, a, b, __VA_ARGS__)
#define ORBA_ASSERT_STRCASEEQ(a, b, ...) ORBA_DETAIL_STR(true, CaseEq, a, b, __VA_ARGS__)
#define ORBA_ASSERT_STRCASENE(a, b, ...) ORBA_DETAIL_STR(true, CaseNe, a, b, __VA_ARGS__)
#define ORBA_CHECK_STREQ(a, b, ...) ORBA_DETAIL_STR(false, Eq, a, b, __VA_ARGS__)
#define ORBA_CHECK_STRNE(a, b, ...) ORBA_DETAIL_STR(false, Ne, a, b, __VA_ARGS__)
#define ORBA_CHECK_STRCASEEQ(a, b, ...) ORBA_DETAIL_STR(false, CaseEq, a, b, __VA_ARGS__)
#define ORBA_CHECK_STRCASENE(a, b, ...) ORBA_DETAIL_STR(false, CaseNe, a, b, __VA_ARGS__)
