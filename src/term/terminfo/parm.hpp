#pragma once
// Expansion of parameterised terminfo capability strings ("%p1%d" and friends) into the bytes
// to send to the terminal.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

namespace orbatest::term::terminfo {

// A parameter or operand-stack value; the language has numbers only.
using Param = std::int32_t;

// The 26 static (A-Z) and 26 dynamic (a-z) variables of the capability language.
struct Variables {
    std::array<Param, 26> sta_vars{};
    std::array<Param, 26> dyn_vars{};

    // A set with every variable 0.
    static Variables make() { return Variables{}; }
};

// How a value popped by a format directive is printed.
enum class FormatOp {
    Decimal,  // "d"
    Octal,    // "o"
    LowerHex, // "x"
    UpperHex, // "X"
    Text,     // "s"
};

// The printf-style flags of a "%:...d" directive.
struct Flags {
    std::size_t width = 0;
    std::size_t precision = 0;
    bool alternate = false;
    bool left = false;
    bool sign = false;
    bool space = false;
};

// Widths and precisions above this fail the expansion, so that no capability can make the
// expander allocate without bound.
inline constexpr std::size_t max_format_field = 65535;

// Runs the capability `cap` with up to nine parameters (missing ones are 0, extra ones ignored)
// and the variables `vars` (read and written in place). Returns the bytes to send, or the error
// text of the first failure; no partial output is returned.
Result<std::string, std::string> expand(std::string_view cap, std::span<const Param> params,
                                        Variables& vars);

// Prints `value` as `op` with `flags`, padded with spaces to the width.
Result<std::string, std::string> format(Param value, FormatOp op, const Flags& flags);

// Removes the padding delays ("$<5>", "$<2.5*/>") from an expanded capability, as tputs does
// when no pad characters are sent; anything else, including a malformed "$<", is kept.
std::string remove_padding(std::string_view bytes);

} // namespace orbatest::term::terminfo
