#pragma once
// How assertion reports show values, and the two ways to say how a type of your own is shown.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace orbatest {

namespace detail {
template <class T> void print_builtin(std::ostream& os, const T& value);
} // namespace detail

// Says how assertion reports show a T. Specialise it for a type that has no operator<<, or whose
// operator<< you can't change or don't want in reports (std types, third-party types):
//
//   template <> struct orbatest::printer<geo::Point> {
//       static void print(std::ostream& os, const geo::Point& p) { os << p.x << ',' << p.y; }
//   };
//
// The unspecialised template prints with orbatest's own rules, so a specialisation can show a
// member the usual way with orbatest::printer<Member>::print(os, member).
template <class T> struct printer {
    static void print(std::ostream& os, const T& value) { detail::print_builtin(os, value); }
    using orbatest_builtin = void; // marks the unspecialised template
};

namespace detail {

// The pieces of a rendering, built in the library so that test files stay quick to compile.
enum class CharKind : unsigned char { Narrow, Utf8, Utf16, Utf32, Wide };

void append_signed(std::string& out, long long value);
void append_unsigned(std::string& out, unsigned long long value);
// The shortest text that reads back as the same value.
void append_float(std::string& out, float value);
void append_float(std::string& out, double value);
void append_float(std::string& out, long double value);
// A character in quotes; escaped, with its numeric value, when it is not printable ASCII.
void append_char(std::string& out, CharKind kind, std::uint32_t value);
// A text in double quotes with escapes; `data` holds `count` code units of the kind.
void append_text(std::string& out, CharKind kind, const void* data, std::size_t count);
// An address in hexadecimal, or "nullptr".
void append_pointer(std::string& out, const void* pointer);
void append_type_name(std::string& out, const std::type_info& type);
// "N bytes: 01 00 2a ... M more": bytes_shown bytes of an object of `size` bytes, from byte
// `from` on.
inline constexpr std::size_t bytes_shown = 32;
void append_bytes(std::string& out, const void* data, std::size_t size, std::size_t from = 0);
// "<value of type T, N bytes...>", the rendering of a type without a printer.
template <class T> void append_unprintable(std::string& out, const T& value, std::size_t from) {
    out += "<value of type ";
    append_type_name(out, typeid(T));
    out += ", ";
    append_bytes(out, std::addressof(value), sizeof(T), from);
    out += '>';
}
// Runs `print(stream, value)` on a stream that appends to `out`.
void append_streamed(std::string& out, void (*print)(std::ostream&, const void*),
                     const void* value);
// "[a, b, c]" (or "{a, b, c}"), with "... N more" when `count` exceeds the elements given.
void append_range(std::string& out, const std::vector<std::string>& elements, std::size_t count,
                  bool braces);
void write_text(std::ostream& os, std::string_view text);
std::string type_name_of(const std::type_info& type);
std::string quote_text(std::string_view text);

// Ranges nested in a value show at most this many elements.
inline constexpr std::size_t nested_range_limit = 32;

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) {
    os << v;
};
// Converts to a stream but brings no namespace of its own into the lookup, so only an operator<<
// declared for T itself is found (not std's operator<< for characters, which an enum with a
// character as underlying type would otherwise match).
struct StreamProbe {
    operator std::ostream&() const;
};
template <class T>
concept HasOwnStreamOperator = requires(const StreamProbe& p, const T& v) {
    operator<<(p, v);
};
template <class T>
concept HasUserPrinter = !requires {
    typename printer<T>::orbatest_builtin;
};
template <class T>
concept HasPrintHook = requires(std::ostream& os, const T& v) {
    orba_print(os, v);
};

namespace range_access {
using std::begin;
using std::end;
template <class T> auto begin_of(const T& r) -> decltype(begin(r)) { return begin(r); }
template <class T> auto end_of(const T& r) -> decltype(end(r)) { return end(r); }
} // namespace range_access

template <class T>
concept Range = requires(const T& r) {
    range_access::begin_of(r) != range_access::end_of(r);
    *range_access::begin_of(r);
};

template <class T> struct CharKindOf {};
template <> struct CharKindOf<char> : std::integral_constant<CharKind, CharKind::Narrow> {};
#if defined(__cpp_char8_t)
template <> struct CharKindOf<char8_t> : std::integral_constant<CharKind, CharKind::Utf8> {};
#endif
template <> struct CharKindOf<char16_t> : std::integral_constant<CharKind, CharKind::Utf16> {};
template <> struct CharKindOf<char32_t> : std::integral_constant<CharKind, CharKind::Utf32> {};
template <> struct CharKindOf<wchar_t> : std::integral_constant<CharKind, CharKind::Wide> {};

template <class T>
concept CharType = requires {
    CharKindOf<T>::value;
};

template <class T> struct StringCharOf {};
template <class C, class Traits, class Alloc>
struct StringCharOf<std::basic_string<C, Traits, Alloc>> {
    using type = C;
};
template <class C, class Traits> struct StringCharOf<std::basic_string_view<C, Traits>> {
    using type = C;
};

template <class T>
concept StringType = CharType<typename StringCharOf<T>::type>;

template <class T>
concept CharPointer =
    std::is_pointer_v<T> && CharType<std::remove_const_t<std::remove_pointer_t<T>>>;

template <class T>
concept CharArray = std::is_array_v<T> && std::rank_v<T>
== 1 && CharType<std::remove_cv_t<std::remove_extent_t<T>>>;

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVariant : std::false_type {};
template <class... Ts> struct IsVariant<std::variant<Ts...>> : std::true_type {};
template <class T> struct IsTuple : std::false_type {};
template <class A, class B> struct IsTuple<std::pair<A, B>> : std::true_type {};
template <class... Ts> struct IsTuple<std::tuple<Ts...>> : std::true_type {};

template <class T>
concept SmartPointer = requires(const T& p) {
    typename T::element_type;
    { p.get() } -> std::convertible_to<const volatile void*>;
};

template <class T>
concept MapLike = requires {
    typename T::key_type;
    typename T::mapped_type;
};
template <class T>
concept SetLike = requires {
    typename T::key_type;
}
&&!MapLike<T>;

// Whether format_value shows T with its own rules (user printers and hooks come first).
template <class T>
concept Customised = HasUserPrinter<T> || HasPrintHook<T>;
// T is shown as a quoted text.
template <class T>
concept PrintsAsText = !Customised<T> && (StringType<T> || CharArray<T> || CharPointer<T>);
// T is shown element by element.
template <class T>
concept PrintsAsRange = !Customised<T> && !PrintsAsText<T> && !Streamable<T> && Range<T> &&
                        !SmartPointer<T> && !IsOptional<T>::value;

template <class T> void format_value(std::string& out, const T& value);

// Streams a value through the library's stream: only one small function per type is compiled.
template <class T, class Print> void append_with(std::string& out, const T& value) {
    append_streamed(
        out, [](std::ostream& os, const void* p) { Print::print(os, *static_cast<const T*>(p)); },
        &value);
}

template <class T> struct UserPrinterCall {
    static void print(std::ostream& os, const T& v) { printer<T>::print(os, v); }
};
template <class T> struct HookCall {
    static void print(std::ostream& os, const T& v) { orba_print(os, v); }
};
template <class T> struct StreamCall {
    static void print(std::ostream& os, const T& v) { os << v; }
};

template <class C> void append_string(std::string& out, const C* data, std::size_t count) {
    append_text(out, CharKindOf<C>::value, data, count);
}

template <class T> void append_integer(std::string& out, T value) {
    if constexpr (std::is_signed_v<T>) {
        append_signed(out, static_cast<long long>(value));
    } else {
        append_unsigned(out, static_cast<unsigned long long>(value));
    }
}

// The elements of a range, each rendered on its own (`limit` of them at most); returns how many
// elements the range has.
template <class T>
std::size_t format_elements(std::vector<std::string>& out, const T& range, std::size_t limit) {
    std::size_t count = 0;
    for (auto it = range_access::begin_of(range), end = range_access::end_of(range); it != end;
         ++it, ++count) {
        if (count >= limit) continue;
        std::string& text = out.emplace_back();
        if constexpr (!std::is_reference_v<decltype(*it)>) {
            // Proxies such as std::vector<bool>'s are shown as the value they stand for.
            format_value(text, static_cast<const std::iter_value_t<decltype(it)>&>(*it));
        } else if constexpr (MapLike<T>) {
            format_value(text, (*it).first);
            text += ": ";
            format_value(text, (*it).second);
        } else {
            format_value(text, *it);
        }
    }
    return count;
}

template <class Tuple, std::size_t... I>
void format_tuple(std::string& out, const Tuple& t, std::index_sequence<I...>) {
    out += '(';
    ((out += (I == 0 ? "" : ", "), format_value(out, std::get<I>(t))), ...);
    out += ')';
}

template <class T> const void* address_of(T* pointer) {
    if constexpr (std::is_function_v<T>) {
        return reinterpret_cast<const void*>(pointer);
    } else {
        return const_cast<const void*>(static_cast<const volatile void*>(pointer));
    }
}

// Appends the rendering of `value` to `out`. In order: a specialisation of orbatest::printer,
// an orba_print(std::ostream&, const T&) found by argument-dependent lookup, orbatest's rules for
// standard types, operator<<, ranges, and else the type's name.
template <class T> void format_value(std::string& out, const T& value) {
    if constexpr (HasUserPrinter<T>) {
        append_with<T, UserPrinterCall<T>>(out, value);
    } else if constexpr (HasPrintHook<T>) {
        append_with<T, HookCall<T>>(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        out += "nullptr";
    } else if constexpr (CharType<T>) {
        append_char(out, CharKindOf<T>::value,
                    static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<T>>(value)));
    } else if constexpr (std::is_integral_v<T>) {
        append_integer(out, value);
    } else if constexpr (std::is_floating_point_v<T>) {
        append_float(out, value);
    } else if constexpr (std::is_same_v<T, std::byte>) {
        constexpr char digits[] = "0123456789ABCDEF";
        const auto b = static_cast<unsigned>(value);
        out += "0x";
        out += digits[b >> 4];
        out += digits[b & 15];
    } else if constexpr (std::is_enum_v<T>) {
        if constexpr (HasOwnStreamOperator<T>) {
            append_with<T, StreamCall<T>>(out, value);
        } else {
            append_type_name(out, typeid(T));
            out += '(';
            append_integer(out, static_cast<std::underlying_type_t<T>>(value));
            out += ')';
        }
    } else if constexpr (CharArray<T>) {
        using C = std::remove_cv_t<std::remove_extent_t<T>>;
        std::size_t n = 0;
        while (n < std::extent_v<T> && value[n] != C{})
            ++n;
        append_string<C>(out, value, n);
    } else if constexpr (CharPointer<T>) {
        // Only the address: nothing says how far the text behind a pointer reaches (it may not
        // be terminated), and pointers compare by address. A report that compared the text
        // itself shows it (see printed_operand in assertions.hpp).
        append_pointer(out, address_of(value));
    } else if constexpr (StringType<T>) {
        append_string(out, value.data(), value.size());
    } else if constexpr (std::is_function_v<T>) {
        append_pointer(out, address_of(&value));
    } else if constexpr (std::is_pointer_v<T>) {
        append_pointer(out, address_of(value));
    } else if constexpr (std::is_member_pointer_v<T>) {
        out += value == nullptr ? "nullptr" : "<member pointer>";
    } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
        out += "nullopt";
    } else if constexpr (IsOptional<T>::value) {
        if (value.has_value()) {
            out += "optional(";
            format_value(out, *value);
            out += ')';
        } else {
            out += "nullopt";
        }
    } else if constexpr (std::is_same_v<T, std::monostate>) {
        out += "monostate";
    } else if constexpr (IsVariant<T>::value) {
        if (value.valueless_by_exception()) {
            out += "variant(valueless)";
        } else {
            out += "variant(index ";
            append_unsigned(out, value.index());
            out += ": ";
            std::visit([&out](const auto& alternative) { format_value(out, alternative); }, value);
            out += ')';
        }
    } else if constexpr (IsTuple<T>::value) {
        format_tuple(out, value, std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (SmartPointer<T>) {
        append_pointer(out, address_of(value.get()));
    } else if constexpr (Streamable<T>) {
        append_with<T, StreamCall<T>>(out, value);
    } else if constexpr (Range<T>) {
        std::vector<std::string> elements;
        const std::size_t count = format_elements(elements, value, nested_range_limit);
        append_range(out, elements, count, MapLike<T> || SetLike<T>);
    } else {
        // The bytes tell two values apart where nothing else can.
        append_unprintable(out, value, 0);
    }
}

template <class T> void print_builtin(std::ostream& os, const T& value) {
    // format_value finds no printer<T> specialisation here (this is the unspecialised one).
    std::string text;
    format_value(text, value);
    write_text(os, text);
}

} // namespace detail

// The text an assertion report shows for `value`.
template <class T> std::string to_text(const T& value) {
    std::string text;
    detail::format_value(text, value);
    return text;
}

} // namespace orbatest
