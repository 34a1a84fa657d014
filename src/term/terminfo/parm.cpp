/*
 * Interprets terminfo capability strings one byte at a time, as a state machine over a stack of
 * 32-bit numbers. expand copies literal bytes; after a '%' it pushes parameters, variables or
 * constants, computes on the stack, or pops a value and prints it through format. Conditionals
 * build no tree: the branch not taken is skipped byte by byte. A failure returns at once and drops
 * the output, but variables already set in the caller's Variables keep their new values.
 * remove_padding is a separate pass, meant for the bytes that expand returns.
 */
#include "term/terminfo/parm.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace orbatest::term::terminfo {

namespace {

// What the next byte means to expand. The two Percent states remember that the previous skipped
// byte was a '%', so the current one can end or nest a conditional.
enum class State {
    Literal,
    Escape,
    SetVariable,
    GetVariable,
    ParamIndex,
    CharConstant,
    CharConstantClose,
    IntConstant,
    FormatSpec,
    SkipToElse,
    SkipToElsePercent,
    SkipToEnd,
    SkipToEndPercent,
};

// The part of a directive such as "%:-10.5d" being read. Within one directive it only moves
// forward, so a flag after a width digit is refused, and a '0' met in Flags starts the width
// instead of asking for zero fill.
enum class Phase { Flags, Width, Precision };

Unexpected<std::string> fail(std::string text) {
    return unexpected(std::move(text));
}

// Arithmetic of the language is two's-complement and wraps, as on the terminals' own
// implementations; unsigned arithmetic gives that without undefined behaviour.
Param wrap(std::uint32_t v) {
    return static_cast<Param>(v);
}

// Testing after the first pass makes zero come out as "0" and not as an empty string. Digits are
// found lowest first, hence the insertion at the front: 10 in base 8 gives "2", then "12".
std::string digits(std::uint32_t v, unsigned base, bool upper) {
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), alphabet[v % base]);
        v /= base;
    } while (v != 0);
    return out;
}

// The length is a minimum, not a limit: "123" with min_len 2 comes back whole.
std::string zero_pad(std::string text, std::size_t min_len) {
    if (text.size() < min_len) text.insert(0, min_len - text.size(), '0');
    return text;
}

// A byte shown as the character with that code point (Latin-1), encoded in UTF-8.
std::string byte_as_char(unsigned char c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else {
        // Two bytes are enough for 0x80-0xFF: 0xE9 becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

// An empty result tells the FormatSpec state that the byte does not end the directive and must be
// a flag, a digit or '.'.
std::optional<FormatOp> format_op(unsigned char c) {
    switch (c) {
    case 'd': return FormatOp::Decimal;
    case 'o': return FormatOp::Octal;
    case 'x': return FormatOp::LowerHex;
    case 'X': return FormatOp::UpperHex;
    case 's': return FormatOp::Text;
    default: return std::nullopt;
    }
}

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Builds the text from the inside out: digits, zero fill up to the precision, sign or prefix, and
// last the spaces up to the width. With precision 3 and width 6, 5 gives "   005" and -5 gives "
// -005".
Result<std::string, std::string> format(Param value, FormatOp op, const Flags& flags) {
    const auto bits = static_cast<std::uint32_t>(value);
    std::string s;
    switch (op) {
    case FormatOp::Decimal: {
        // Negating in unsigned arithmetic also covers the lowest value: -2147483648 has magnitude
        // 2147483648, which a Param cannot hold.
        const std::uint32_t magnitude = value < 0 ? 0u - bits : bits;
        const std::string d = digits(magnitude, 10, false);
        if (flags.sign) {
            // The sign counts towards the precision here, as with printf's "%+0*d".
            std::string body = zero_pad(d, flags.precision > 0 ? flags.precision - 1 : 0);
            s = (value < 0 ? "-" : "+") + body;
        } else if (value < 0) {
            s = "-" + zero_pad(d, flags.precision);
        } else if (flags.space) {
            s = " " + zero_pad(d, flags.precision);
        } else {
            s = zero_pad(d, flags.precision);
        }
        break;
    }
    // Octal and hex print the two's-complement bits, so -1 in lower hex is "ffffffff". The sign
    // and space flags have no effect on them.
    case FormatOp::Octal:
        if (flags.alternate) {
            // The leading zero counts against the precision.
            s = "0" + zero_pad(digits(bits, 8, false), flags.precision > 0 ? flags.precision - 1 : 0);
        } else {
            s = zero_pad(digits(bits, 8, false), flags.precision);
        }
        break;
    case FormatOp::LowerHex:
    case FormatOp::UpperHex: {
        const bool upper = op == FormatOp::UpperHex;
        s = zero_pad(digits(bits, 16, upper), flags.precision);
        // The prefix goes on after the zero fill and does not count towards the precision: 10 with
        // precision 4 gives "0x000a". Zero gets no prefix.
        if (flags.alternate && value != 0) s.insert(0, upper ? "0X" : "0x");
        break;
    }
    case FormatOp::Text:
        return fail("non-number on stack with %s");
    }
    if (flags.width > s.size()) {
        const std::size_t n = flags.width - s.size();
        if (flags.left) {
            s.append(n, ' ');
        } else {
            s.insert(0, n, ' ');
        }
    }
    return s;
}

Result<std::string, std::string> expand(std::string_view cap, std::span<const Param> params,
                                        Variables& vars) {
    // A private copy, because "%i" changes its first two elements and the caller's parameters are
    // read-only.
    std::array<Param, 9> mparams{};
    for (std::size_t i = 0; i < params.size() && i < mparams.size(); ++i) mparams[i] = params[i];

    std::string output;
    output.reserve(cap.size());
    // Starts empty for each expansion; values still on it at the end are dropped without an error.
    std::vector<Param> stack;
    auto pop = [&stack]() -> std::optional<Param> {
        if (stack.empty()) return std::nullopt;
        Param v = stack.back();
        stack.pop_back();
        return v;
    };

    State state = State::Literal;
    Param int_value = 0;
    Flags flags;
    Phase phase = Phase::Flags;
    // Number of nested "%?" opened inside the branch being skipped. It has meaning only in the
    // skip states and is reset on entering them.
    std::size_t level = 0;

    for (const char ch : cap) {
        const auto c = static_cast<unsigned char>(ch);
        // A byte that completes its construct ends the escape; the states that span several
        // bytes set `next` explicitly.
        State next = State::Literal;
        switch (state) {
        case State::Literal:
            if (c == '%') {
                next = State::Escape;
            } else {
                output.push_back(ch);
            }
            break;

        case State::Escape:
            switch (c) {
            case '%': output.push_back('%'); break;
            case 'c': {
                auto v = pop();
                if (!v) return fail("stack is empty");
                // Zero goes out as 0x80 instead of a NUL byte. Other values send their low eight
                // bits: 321 (0x141) sends 0x41, 'A'.
                output.push_back(*v == 0 ? static_cast<char>(0x80) : static_cast<char>(*v & 0xFF));
                break;
            }
            case 'p': next = State::ParamIndex; break;
            case 'P': next = State::SetVariable; break;
            case 'g': next = State::GetVariable; break;
            case '\'': next = State::CharConstant; break;
            case '{':
                int_value = 0;
                next = State::IntConstant;
                break;
            case 'l':
                if (stack.empty()) return fail("stack is empty");
                return fail("a non-str was used with %l");
            case '+': case '-': case '*': case '/': case 'm': case '&': case '|': case '^':
            case '=': case '<': case '>': case 'A': case 'O': {
                // The right operand was pushed last, so it is popped first: "%{7}%{2}%-" leaves 5.
                // Swapping these two lines would reverse '-', '/', 'm', '<' and '>'.
                auto y = pop();
                auto x = pop();
                if (!x || !y) return fail("stack is empty");
                const auto ux = static_cast<std::uint32_t>(*x);
                const auto uy = static_cast<std::uint32_t>(*y);
                Param r = 0;
                switch (c) {
                case '+': r = wrap(ux + uy); break;
                case '-': r = wrap(ux - uy); break;
                case '*': r = wrap(ux * uy); break;
                case '/':
                case 'm':
                    // Both are undefined for these operands; fail instead of trapping.
                    if (*y == 0) return fail("division by zero");
                    if (*x == std::numeric_limits<Param>::min() && *y == -1) {
                        return fail("division overflow");
                    }
                    // Division truncates towards zero and the remainder takes the sign of x: -7
                    // and 2 give -3 and -1.
                    r = c == '/' ? *x / *y : *x % *y;
                    break;
                case '&': r = wrap(ux & uy); break;
                case '|': r = wrap(ux | uy); break;
                case '^': r = wrap(ux ^ uy); break;
                case '=': r = *x == *y; break;
                case '<': r = *x < *y; break;
                case '>': r = *x > *y; break;
                // Here, in 'O' and in '!', only values above 0 count as true, so -1 is false. "%t"
                // differs: it takes any nonzero value as true.
                case 'A': r = *x > 0 && *y > 0; break;
                case 'O': r = *x > 0 || *y > 0; break;
                }
                stack.push_back(r);
                break;
            }
            case '!':
            case '~': {
                auto x = pop();
                if (!x) return fail("stack is empty");
                stack.push_back(c == '!' ? Param(*x <= 0) : wrap(~static_cast<std::uint32_t>(*x)));
                break;
            }
            case 'i':
                // Affects only later "%p1" and "%p2"; values already pushed keep the old number.
                // Repeating "%i" adds 1 again.
                mparams[0] = wrap(static_cast<std::uint32_t>(mparams[0]) + 1);
                mparams[1] = wrap(static_cast<std::uint32_t>(mparams[1]) + 1);
                break;
            case 'd': case 'o': case 'x': case 'X': case 's': {
                auto v = pop();
                if (!v) return fail("stack is empty");
                // format_op cannot be empty here, since the case labels are the same five letters
                // it accepts.
                auto text = format(*v, *format_op(c), Flags{});
                if (!text) return fail(std::move(text).error());
                output += *text;
                break;
            }
            case ':': case '#': case ' ': case '.':
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                // Starts from fresh flags so that nothing carries over from an earlier directive.
                // The opening byte may itself be a flag, the '.' or the first width digit; ':'
                // only opens the directive. It is needed before '-' and '+', which directly after
                // '%' are arithmetic: "%:-5d" aligns left, "%-" subtracts.
                flags = Flags{};
                phase = Phase::Flags;
                if (c == '#') flags.alternate = true;
                if (c == ' ') flags.space = true;
                if (c == '.') phase = Phase::Precision;
                if (is_digit(c)) {
                    flags.width = c - '0';
                    phase = Phase::Width;
                }
                next = State::FormatSpec;
                break;
            // Markers with no action of their own: the decision is made at "%t", and a "%;" seen
            // here closes a conditional whose last part has just run.
            case '?':
            case ';':
                break;
            case 't': {
                auto v = pop();
                if (!v) return fail("stack is empty");
                // A nonzero condition simply runs on into the then part. For "%?%p1%t1%e2%;", a
                // first parameter of 0 skips the "1" and outputs "2"; with 5 it outputs "1" and
                // the "%e" then skips the "2".
                if (*v == 0) {
                    level = 0;
                    next = State::SkipToElse;
                }
                break;
            }
            case 'e':
                // A "%e" met while executing means that a then part has just finished, so
                // everything up to the matching "%;" is passed over, including further "%t" and
                // "%e" of an else-if chain.
                level = 0;
                next = State::SkipToEnd;
                break;
            default:
                return fail("unrecognized format option " + byte_as_char(c));
            }
            break;

        case State::ParamIndex:
            // Parameters are numbered from 1; "%p0" would lie before the array.
            if (c < '1' || c > '9') return fail("bad param number");
            stack.push_back(mparams[c - '1']);
            break;

        case State::SetVariable: {
            Param* slot = nullptr;
            if (c >= 'A' && c <= 'Z') slot = &vars.sta_vars[c - 'A'];
            else if (c >= 'a' && c <= 'z') slot = &vars.dyn_vars[c - 'a'];
            else return fail("bad variable name in %P");
            // Popped only once the name is accepted, and stored only if a value was there, so a
            // failing "%P" leaves the variable as it was.
            auto v = pop();
            if (!v) return fail("stack is empty");
            *slot = *v;
            break;
        }

        case State::GetVariable:
            if (c >= 'A' && c <= 'Z') stack.push_back(vars.sta_vars[c - 'A']);
            else if (c >= 'a' && c <= 'z') stack.push_back(vars.dyn_vars[c - 'a']);
            else return fail("bad variable name in %g");
            break;

        case State::CharConstant:
            // Any byte is taken, even a quote: "%'''" pushes 39. Since c is unsigned, bytes from
            // 0x80 up give 128-255, not negative numbers.
            stack.push_back(static_cast<Param>(c));
            next = State::CharConstantClose;
            break;

        case State::CharConstantClose:
            if (c != '\'') return fail("malformed character constant");
            break;

        case State::IntConstant:
            if (c == '}') {
                stack.push_back(int_value);
            } else if (is_digit(c)) {
                // Computed in 64 bits so that the range check sees the true value before it is
                // narrowed. "%{}" pushes 0, and a '-' is refused, so negative constants have to be
                // computed.
                const std::int64_t v = std::int64_t{int_value} * 10 + (c - '0');
                if (v > std::numeric_limits<Param>::max()) return fail("int constant too large");
                int_value = static_cast<Param>(v);
                next = State::IntConstant;
            } else {
                return fail("bad int constant");
            }
            break;

        case State::FormatSpec:
            // Unlike the other states, this one stays put by default; only a conversion letter
            // leads back to Literal.
            next = State::FormatSpec;
            if (auto op = format_op(c)) {
                auto v = pop();
                if (!v) return fail("stack is empty");
                auto text = format(*v, *op, flags);
                if (!text) return fail(std::move(text).error());
                output += *text;
                next = State::Literal;
            } else if (phase == Phase::Flags && c == '#') {
                flags.alternate = true;
            } else if (phase == Phase::Flags && c == '-') {
                flags.left = true;
            } else if (phase == Phase::Flags && c == '+') {
                flags.sign = true;
            } else if (phase == Phase::Flags && c == ' ') {
                flags.space = true;
            } else if (phase == Phase::Flags && is_digit(c)) {
                flags.width = c - '0';
                phase = Phase::Width;
            } else if (phase == Phase::Width && is_digit(c)) {
                flags.width = flags.width * 10 + (c - '0');
                // Checked after each digit, which keeps the multiplication far from overflow: for
                // 70000, 7000 passes and the next digit fails.
                if (flags.width > max_format_field) return fail("format width overflow");
            } else if (phase == Phase::Precision && is_digit(c)) {
                flags.precision = flags.precision * 10 + (c - '0');
                if (flags.precision > max_format_field) return fail("format precision overflow");
            } else if (phase != Phase::Precision && c == '.') {
                phase = Phase::Precision;
            } else {
                return fail("invalid format specifier");
            }
            break;

        case State::SkipToElse:
            next = c == '%' ? State::SkipToElsePercent : State::SkipToElse;
            break;

        case State::SkipToElsePercent:
            // Whatever follows a '%' is consumed as a pair, so the 'e' in "%%e" is not mistaken
            // for an else.
            next = State::SkipToElse;
            if (c == ';') {
                if (level == 0) next = State::Literal;
                else --level;
            } else if (c == 'e' && level == 0) {
                // Only an else of this conditional ends the skip; with level above 0 it belongs to
                // a nested one and is skipped too.
                next = State::Literal;
            } else if (c == '?') {
                ++level;
            }
            break;

        case State::SkipToEnd:
            next = c == '%' ? State::SkipToEndPercent : State::SkipToEnd;
            break;

        case State::SkipToEndPercent:
            // No case for 'e' here: once a then part has run, an else at any depth is still
            // skipped text.
            next = State::SkipToEnd;
            if (c == ';') {
                if (level == 0) next = State::Literal;
                else --level;
            } else if (c == '?') {
                ++level;
            }
            break;
        }
        state = next;
    }
    return output;
}

// Tries to match a whole delay at each position and moves past it only on success, so a partial
// match loses nothing.
std::string remove_padding(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // A delay is "$<", a number with at most one ".", any of "*" and "/", and ">".
        if (bytes.compare(i, 2, "$<") == 0) {
            std::size_t j = i + 2;
            // Counts digits on both sides of the '.', so "$<.5>" is a delay while "$<>" and "$<.>"
            // stay as text.
            std::size_t digits_seen = 0;
            while (j < bytes.size() && is_digit(bytes[j])) ++j, ++digits_seen;
            if (j < bytes.size() && bytes[j] == '.') {
                ++j;
                while (j < bytes.size() && is_digit(bytes[j])) ++j, ++digits_seen;
            }
            while (j < bytes.size() && (bytes[j] == '*' || bytes[j] == '/')) ++j;
            if (digits_seen > 0 && j < bytes.size() && bytes[j] == '>') {
                i = j + 1;
                continue;
            }
        }
        // After a failed match only one byte is copied and the scan resumes at the next, so
        // "$<$<5>" keeps its first "$<" and still loses the "$<5>".
        out.push_back(bytes[i]);
        ++i;
    }
    return out;
}

} // namespace orbatest::term::terminfo
