#pragma once
// The generators of property tests (orbatest::gen) and orbatest::arbitrary, the customisation
// point behind gen::any<T>(). A generator is any type with a `value_type` and a
// `value_type generate(gen::Source&) const` that makes its value from the source's choices only;
// such a type works with orbatest::draw and with every combinator here, and its values shrink
// without any code of its own.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "orbatest/property.hpp"

namespace orbatest {

// How gen::any<T>() makes values of T. Specialise it for a type of your own with a static
// `generator()` that returns a generator of T, usually built from the combinators of
// orbatest::gen:
//
//   template <> struct orbatest::arbitrary<geo::Point> {
//       static auto generator() {
//           return orbatest::gen::construct<geo::Point>(orbatest::gen::ints(-99, 99),
//                                                      orbatest::gen::ints(-99, 99));
//       }
//   };
template <class T, class Enable = void> struct arbitrary;

namespace gen {

namespace detail {

// The value of choice `c` for a whole number in [lo, hi]: 0 is the number nearest zero, then the
// numbers on either side of it in turn, nearest first.
template <class T> constexpr T int_from_choice(T lo, T hi, std::uint64_t c) {
    using W = std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>;
    const auto lo64 = static_cast<std::uint64_t>(static_cast<W>(lo));
    const std::uint64_t width = static_cast<std::uint64_t>(static_cast<W>(hi)) - lo64;
    std::uint64_t target = 0; // as an offset from lo
    if (lo > T{0}) {
        target = 0;
    } else if (hi < T{0}) {
        target = width;
    } else {
        target = std::uint64_t{0} - lo64;
    }
    const std::uint64_t up = width - target;
    const std::uint64_t down = target;
    const std::uint64_t pairs = std::min(up, down);
    if (c > width) c = width;
    std::uint64_t offset = target;
    if (c == 0) {
        offset = target;
    } else if (c / 2 < pairs || (c / 2 == pairs && c % 2 == 0)) {
        // Within the zigzag: odd choices go up, even ones down.
        offset = c % 2 == 1 ? target + (c + 1) / 2 : target - c / 2;
    } else if (up > down) {
        offset = target + (c - pairs);
    } else {
        offset = target - (c - pairs);
    }
    return static_cast<T>(static_cast<W>(lo64 + offset));
}

// The choice of the widest range of whole numbers.
template <class T> constexpr std::uint64_t int_width(T lo, T hi) {
    using W = std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>;
    return static_cast<std::uint64_t>(static_cast<W>(hi)) -
           static_cast<std::uint64_t>(static_cast<W>(lo));
}

// Draws the elements of a collection of min..max elements: below `min` every element is drawn,
// after it a "one more?" flag comes before each one (its 0, the simplest choice, ends the
// collection). `add` draws one element and says whether it counted (a duplicate in a unique
// collection does not); too many that do not count give up on the case.
template <class Add>
void draw_elements(Source& source, std::size_t min, std::size_t max, Add&& add) {
    const double extra = static_cast<double>(std::min<std::size_t>(max - min, 5));
    const double more = extra / (extra + 1.0);
    std::size_t count = 0;
    std::size_t wasted = 0;
    while (count < max) {
        if (count >= min && !source.flag(more)) break;
        if (add()) {
            ++count;
        } else if (++wasted > 10 + 2 * max && wasted > 100) {
            if (count >= min) break;
            source.reject("too few distinct elements for a unique collection");
        }
    }
}

// The pieces of a UTF-8 text, one per code point (malformed bytes count one each).
inline std::vector<std::string> split_code_points(std::string_view text) {
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (i + len > text.size()) len = 1;
        pieces.emplace_back(text.substr(i, len));
        i += len;
    }
    return pieces;
}

// Appends the UTF-8 form of code point `cp`.
inline void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

template <class G> using value_of = typename std::remove_cvref_t<G>::value_type;

} // namespace detail

// Whole numbers in [lo, hi] of any integer type; they shrink towards zero (or the bound nearest
// to it).
template <class T> struct Ints {
    static_assert(std::is_integral_v<T>, "gen::ints makes whole numbers");
    using value_type = T;
    T lo;
    T hi;
    T generate(Source& source) const {
        return detail::int_from_choice(lo, hi, source.choose(detail::int_width(lo, hi)));
    }
};
// Whole numbers of type T in [lo, hi] (every value of T by default).
template <class T = int>
constexpr Ints<T> ints(T lo = std::numeric_limits<T>::lowest(),
                       T hi = std::numeric_limits<T>::max()) {
    if (hi < lo) std::swap(lo, hi);
    return Ints<T>{lo, hi};
}

// true and false; false is the simpler.
struct Booleans {
    using value_type = bool;
    bool generate(Source& source) const { return source.choose(1) == 1; }
};
constexpr Booleans booleans() { return {}; }

// Whether gen::floats also makes the special values: NaN, the infinities, -0.0, the smallest
// subnormal and the extremes of the type (those outside [lo, hi] too).
enum class Specials { excluded, included };

// Floating-point numbers in [lo, hi]; whole numbers come first, and values shrink towards zero
// (or the bound nearest to it).
template <class T> struct Floats {
    static_assert(std::is_floating_point_v<T>, "gen::floats makes floating-point numbers");
    using value_type = T;
    T lo;
    T hi;
    Specials specials = Specials::excluded;

    T generate(Source& source) const {
        if (specials == Specials::included && source.flag(0.1)) {
            constexpr T table[] = {std::numeric_limits<T>::quiet_NaN(),
                                   std::numeric_limits<T>::infinity(),
                                   -std::numeric_limits<T>::infinity(),
                                   T(-0.0),
                                   std::numeric_limits<T>::denorm_min(),
                                   std::numeric_limits<T>::max(),
                                   std::numeric_limits<T>::lowest(),
                                   std::numeric_limits<T>::min(),
                                   std::numeric_limits<T>::epsilon()};
            return table[source.choose(std::size(table) - 1)];
        }
        const T target = lo > T(0) ? lo : hi < T(0) ? hi : T(0);
        const bool fractional = source.flag(0.75);
        if (!fractional) {
            const long double first = std::ceil(static_cast<long double>(lo));
            const long double last = std::floor(static_cast<long double>(hi));
            constexpr long double limit = 9.0e15L; // whole numbers a double holds exactly
            if (first <= last && first > -limit && last < limit) {
                const auto value = ints(static_cast<std::int64_t>(first),
                                        static_cast<std::int64_t>(last))
                                       .generate(source);
                return static_cast<T>(value);
            }
        }
        // A side (above the target first), then a fraction of the way to that side's bound.
        const bool down = source.choose(1) == 1;
        constexpr std::uint64_t steps = (std::uint64_t{1} << 53) - 1;
        const long double fraction =
            static_cast<long double>(source.choose(steps)) / static_cast<long double>(steps);
        const long double end = down ? lo : hi;
        long double value = target + (end - static_cast<long double>(target)) * fraction;
        value = std::clamp(value, static_cast<long double>(lo), static_cast<long double>(hi));
        return static_cast<T>(value);
    }
};
// Floating-point numbers of type T in [lo, hi] (every finite value by default); with
// Specials::included also NaN, the infinities and the other special values now and then.
template <class T = double>
constexpr Floats<T> floats(T lo = std::numeric_limits<T>::lowest(),
                           T hi = std::numeric_limits<T>::max(),
                           Specials specials = Specials::excluded) {
    if (hi < lo) std::swap(lo, hi);
    return Floats<T>{lo, hi, specials};
}

// The characters a text generator draws from.
enum class Charset {
    ascii,     // every 7-bit character, controls included
    printable, // ' ' to '~'
    utf8,      // every Unicode scalar value, as UTF-8
};

// One character of a charset, as text (one to four bytes): 'a' is the simplest, then the letters
// and the rest of the set in order.
struct Characters {
    using value_type = std::string;
    Charset charset = Charset::printable;
    std::string generate(Source& source) const {
        std::string out;
        switch (charset) {
        case Charset::ascii:
            out += static_cast<char>((source.choose(127) + 'a') % 128);
            break;
        case Charset::printable:
            out += static_cast<char>(32 + (source.choose(94) + 65) % 95);
            break;
        case Charset::utf8: {
            constexpr std::uint64_t scalars = 0x110000 - 0x800;
            auto cp = static_cast<std::uint32_t>((source.choose(scalars - 1) + 'a') % scalars);
            if (cp >= 0xD800) cp += 0x800; // past the surrogates
            detail::append_utf8(out, cp);
            break;
        }
        }
        return out;
    }
};

// One value of a list given up front; the first is the simplest.
template <class T> struct ElementOf {
    using value_type = T;
    std::vector<T> values;
    T generate(Source& source) const {
        if (values.empty()) source.reject("gen::element_of was given no values");
        return values[source.choose(values.size() - 1)];
    }
};
template <class T> ElementOf<T> element_of(std::initializer_list<T> values) {
    return ElementOf<T>{std::vector<T>(values)};
}
template <class T> ElementOf<T> element_of(std::vector<T> values) {
    return ElementOf<T>{std::move(values)};
}

// Single characters (chars for the 7-bit sets).
struct Chars {
    using value_type = char;
    Charset charset = Charset::printable;
    char generate(Source& source) const {
        return Characters{charset == Charset::utf8 ? Charset::ascii : charset}.generate(source)[0];
    }
};
// Characters of a 7-bit charset (Charset::utf8 counts as ascii here; use gen::strings for more).
constexpr Chars chars(Charset charset = Charset::printable) { return Chars{charset}; }

// Texts of min..max characters (code points for UTF-8) from a charset or from an alphabet.
struct Strings {
    using value_type = std::string;
    std::size_t min = 0;
    std::size_t max = 32;
    Charset charset = Charset::printable;
    std::vector<std::string> alphabet; // used when not empty: its code points

    std::string generate(Source& source) const {
        std::string out;
        detail::draw_elements(source, min, max, [&] {
            if (alphabet.empty()) {
                out += Characters{charset}.generate(source);
            } else {
                out += alphabet[source.choose(alphabet.size() - 1)];
            }
            return true;
        });
        return out;
    }
};
// Texts of printable ASCII characters.
inline Strings strings(std::size_t min = 0, std::size_t max = 32) {
    return Strings{min, std::max(min, max), Charset::printable, {}};
}
inline Strings strings(Charset charset, std::size_t min = 0, std::size_t max = 32) {
    return Strings{min, std::max(min, max), charset, {}};
}
// Texts of the code points of `alphabet` (UTF-8), the first the simplest.
inline Strings strings(std::string_view alphabet, std::size_t min = 0, std::size_t max = 32) {
    return Strings{min, std::max(min, max), Charset::printable, detail::split_code_points(alphabet)};
}

// Always `value`.
template <class T> struct Just {
    using value_type = T;
    T value;
    T generate(Source&) const { return value; }
};
template <class T> Just<T> just(T value) { return Just<T>{std::move(value)}; }

// A value of one of the generators (all of one value type); earlier ones are simpler.
template <class... G> struct OneOf {
    using value_type = std::common_type_t<detail::value_of<G>...>;
    std::tuple<G...> gens;
    value_type generate(Source& source) const {
        const std::uint64_t pick = source.choose(sizeof...(G) - 1);
        std::optional<value_type> out;
        std::apply(
            [&](const G&... g) {
                std::uint64_t i = 0;
                ((i++ == pick ? (void)out.emplace(g.generate(source)) : (void)0), ...);
            },
            gens);
        return std::move(*out);
    }
};
template <class... G> OneOf<G...> one_of(G... gens) {
    static_assert(sizeof...(G) > 0, "gen::one_of needs a generator");
    return OneOf<G...>{{std::move(gens)...}};
}

// f applied to values of g.
template <class G, class F> struct Map {
    using value_type = std::decay_t<std::invoke_result_t<const F&, detail::value_of<G>>>;
    G gen;
    F f;
    value_type generate(Source& source) const { return f(gen.generate(source)); }
};
template <class G, class F> Map<G, F> map(G gen, F f) { return Map<G, F>{std::move(gen), std::move(f)}; }

// Values of g that satisfy pred. When 100 draws in a row fail it, the case is dropped; when most
// cases are dropped, the property fails saying so.
template <class G, class P> struct Filter {
    using value_type = detail::value_of<G>;
    G gen;
    P pred;
    value_type generate(Source& source) const {
        for (int attempt = 0; attempt < 100; ++attempt) {
            value_type value = gen.generate(source);
            if (pred(static_cast<const value_type&>(value))) return value;
        }
        source.reject("gen::filter rejected 100 values in a row");
    }
};
template <class G, class P> Filter<G, P> filter(G gen, P pred) {
    return Filter<G, P>{std::move(gen), std::move(pred)};
}

// std::vector of min..max values of g.
template <class G> struct Vectors {
    using value_type = std::vector<detail::value_of<G>>;
    G gen;
    std::size_t min = 0;
    std::size_t max = 100;
    bool unique = false;
    value_type generate(Source& source) const {
        value_type out;
        detail::draw_elements(source, min, max, [&] {
            auto value = gen.generate(source);
            if (unique && std::find(out.begin(), out.end(), value) != out.end()) return false;
            out.push_back(std::move(value));
            return true;
        });
        return out;
    }
};
template <class G> Vectors<G> vectors(G gen, std::size_t min = 0, std::size_t max = 100) {
    return Vectors<G>{std::move(gen), min, std::max(min, max), false};
}
// std::vector of min..max distinct values of g (compared with ==).
template <class G> Vectors<G> unique_vectors(G gen, std::size_t min = 0, std::size_t max = 100) {
    return Vectors<G>{std::move(gen), min, std::max(min, max), true};
}

// std::set of min..max values of g.
template <class G> struct Sets {
    using value_type = std::set<detail::value_of<G>>;
    G gen;
    std::size_t min = 0;
    std::size_t max = 100;
    value_type generate(Source& source) const {
        value_type out;
        detail::draw_elements(source, min, max,
                              [&] { return out.insert(gen.generate(source)).second; });
        return out;
    }
};
template <class G> Sets<G> sets(G gen, std::size_t min = 0, std::size_t max = 100) {
    return Sets<G>{std::move(gen), min, std::max(min, max)};
}

// std::map of min..max entries, keys from kg and values from vg.
template <class K, class V> struct Maps {
    using value_type = std::map<detail::value_of<K>, detail::value_of<V>>;
    K keys;
    V values;
    std::size_t min = 0;
    std::size_t max = 100;
    value_type generate(Source& source) const {
        value_type out;
        detail::draw_elements(source, min, max, [&] {
            auto key = keys.generate(source);
            auto value = values.generate(source);
            return out.emplace(std::move(key), std::move(value)).second;
        });
        return out;
    }
};
template <class K, class V>
Maps<K, V> maps(K keys, V values, std::size_t min = 0, std::size_t max = 100) {
    return Maps<K, V>{std::move(keys), std::move(values), min, std::max(min, max)};
}

// std::optional of g: empty (the simpler) or a value.
template <class G> struct Optionals {
    using value_type = std::optional<detail::value_of<G>>;
    G gen;
    value_type generate(Source& source) const {
        if (!source.flag(0.9)) return std::nullopt;
        return gen.generate(source);
    }
};
template <class G> Optionals<G> optionals(G gen) { return Optionals<G>{std::move(gen)}; }

// std::pair of a value of a and one of b.
template <class A, class B> struct Pairs {
    using value_type = std::pair<detail::value_of<A>, detail::value_of<B>>;
    A first;
    B second;
    value_type generate(Source& source) const {
        auto a = first.generate(source);
        return value_type(std::move(a), second.generate(source));
    }
};
template <class A, class B> Pairs<A, B> pairs(A first, B second) {
    return Pairs<A, B>{std::move(first), std::move(second)};
}

// std::tuple of a value of each generator, drawn in order.
template <class... G> struct Tuples {
    using value_type = std::tuple<detail::value_of<G>...>;
    std::tuple<G...> gens;
    value_type generate(Source& source) const {
        // Braced initialisation draws in order.
        return std::apply([&](const G&... g) { return value_type{g.generate(source)...}; }, gens);
    }
};
template <class... G> Tuples<G...> tuples(G... gens) { return Tuples<G...>{{std::move(gens)...}}; }

// T built from a value of each generator, drawn in order: T{a, b, ...}.
template <class T, class... G> struct Construct {
    using value_type = T;
    std::tuple<G...> gens;
    T generate(Source& source) const {
        return std::apply([&](const G&... g) { return T{g.generate(source)...}; }, gens);
    }
};
template <class T, class... G> Construct<T, G...> construct(G... gens) {
    return Construct<T, G...>{{std::move(gens)...}};
}

// std::variant holding a value of one of the generators; earlier alternatives are simpler.
template <class... G> struct Variants {
    using value_type = std::variant<detail::value_of<G>...>;
    std::tuple<G...> gens;
    value_type generate(Source& source) const {
        const std::uint64_t pick = source.choose(sizeof...(G) - 1);
        return generate_at<0>(source, pick);
    }

private:
    template <std::size_t I> value_type generate_at(Source& source, std::uint64_t pick) const {
        if constexpr (I + 1 < sizeof...(G)) {
            if (pick != I) return generate_at<I + 1>(source, pick);
        }
        return value_type(std::in_place_index<I>, std::get<I>(gens).generate(source));
    }
};
template <class... G> Variants<G...> variants(G... gens) {
    static_assert(sizeof...(G) > 0, "gen::variants needs a generator");
    return Variants<G...>{{std::move(gens)...}};
}

// Values of any type that orbatest::arbitrary knows: the standard arithmetic types, std::string,
// and std::vector, std::set, std::map, std::optional, std::pair, std::tuple, std::variant of such
// types, and every type of your own with a specialisation.
template <class T> auto any() { return arbitrary<T>::generator(); }

} // namespace gen

template <class T>
struct arbitrary<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static auto generator() { return gen::ints<T>(); }
};
template <> struct arbitrary<bool> {
    static auto generator() { return gen::booleans(); }
};
template <class T> struct arbitrary<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static auto generator() { return gen::floats<T>(); }
};
template <> struct arbitrary<std::string> {
    static auto generator() { return gen::strings(gen::Charset::utf8); }
};
template <class T> struct arbitrary<std::vector<T>> {
    static auto generator() { return gen::vectors(gen::any<T>()); }
};
template <class T> struct arbitrary<std::set<T>> {
    static auto generator() { return gen::sets(gen::any<T>()); }
};
template <class K, class V> struct arbitrary<std::map<K, V>> {
    static auto generator() { return gen::maps(gen::any<K>(), gen::any<V>()); }
};
template <class T> struct arbitrary<std::optional<T>> {
    static auto generator() { return gen::optionals(gen::any<T>()); }
};
template <class A, class B> struct arbitrary<std::pair<A, B>> {
    static auto generator() { return gen::pairs(gen::any<A>(), gen::any<B>()); }
};
template <class... T> struct arbitrary<std::tuple<T...>> {
    static auto generator() { return gen::tuples(gen::any<T>()...); }
};
template <class... T> struct arbitrary<std::variant<T...>> {
    static auto generator() { return gen::variants(gen::any<T>()...); }
};

} // namespace orbatest
