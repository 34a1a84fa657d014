// Expansion of parameterised capability strings.
#include <string>
#include <string_view>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "term/terminfo/parm.hpp"

namespace terminfo_parm {

using orbatest::term::terminfo::expand;
using orbatest::term::terminfo::Flags;
using orbatest::term::terminfo::format;
using orbatest::term::terminfo::FormatOp;
using orbatest::term::terminfo::Param;
using orbatest::term::terminfo::Variables;

// The expansion, or "error: <text>".
std::string run(std::string_view cap, std::vector<Param> params = {}) {
    // Each call starts with its own variables, so a value stored by one capability cannot reach
    // the next case.
    Variables vars;
    auto out = expand(cap, params, vars);
    // A failure yields the error alone: "x%p1%dy%s" has already passed its literal text and a
    // number when %s finds the stack empty, and none of that is shown.
    return out ? *out : "error: " + out.error();
}

struct Case {
    // This only views its text, so a capability has to outlive the table, as string literals do.
    std::string_view cap;
    // A parameter the capability reads but the case leaves out counts as zero: "%p3%d" with the
    // single parameter 1 expects "0".
    std::vector<Param> params;
    std::string expected;
};

// The value cannot be written directly as an int, since 2147483648 does not fit in one before the
// minus sign is applied.
const Param int_min = -2147483647 - 1;

// Operators work on a stack, and the value pushed first is the left operand: 5 then 3 with %-
// gives 2. In the colour conditional, 200 < 8 pushes 0, %t pops it and the part after %e writes
// "38;5;200"; with 3 the first part writes "33".
ORBA_TEST(expand_table) {
    // Some results are easy to misread. %c keeps the low byte, so 321 gives 65, "A", but a zero is
    // written as 0x80. Adding 1 to 2147483647 wraps round. In "%02x" the 0 belongs to the width
    // and does not ask for zero padding, hence " a". The flags "-" and "+" need a colon before
    // them, because %- and %+ alone are arithmetic.
    const std::vector<Case> cases = {
        // Literals and escapes.
        {"plain text", {}, "plain text"},
        {"%%", {}, "%"},
        {"abc%", {}, "abc"},
        {"\x1b[3%p1%dm", {2}, "\x1b[32m"},
        {"%p1%c", {0}, "\x80"},
        {"%{321}%c", {}, "A"},
        {"%'A'%c", {}, "A"},
        {"%p9%d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "9"},
        {"%p3%d", {1}, "0"},
        {"%i%p1%d%p2%d", {0, 0}, "11"},
        {"%i%p3%d", {0, 0, 0}, "0"},
        // Conditionals.
        {"%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;", {200}, "38;5;200"},
        {"%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;", {3}, "33"},
        {"%?%p1%t;1%e;2%;", {1}, ";1"},
        {"%?%p1%t;1%e;2%;", {0}, ";2"},
        {"%?%p1%t%?%p2%tA%eB%;%eC%;", {0, 1}, "C"},
        {"%?%p1%t%?%p2%tA%eB%;%eC%;", {1, 0}, "B"},
        {"%?%p1%t%?%p2%tA%eB%;%eC%;", {1, 1}, "A"},
        {"%?%p1%tX%;Y", {0}, "Y"},
        {"%e%?abc%;%;d", {}, "d"},
        {"%{0}%?%t%%;x%;y", {}, "y"},
        {"%?%;x", {}, "x"},
        {"%?%{0}%tX", {}, ""},
        // Arithmetic, with x pushed before y.
        {"%p1%p2%-%d", {5, 3}, "2"},
        {"%{7}%{2}%/%d", {}, "3"},
        {"%{0}%{7}%-%{2}%m%d", {}, "-1"},
        {"%{6}%{7}%*%d", {}, "42"},
        {"%{2147483647}%{1}%+%d", {}, "-2147483648"},
        {"%{6}%{3}%&%d", {}, "2"},
        {"%{6}%{3}%|%d", {}, "7"},
        {"%{6}%{3}%^%d", {}, "5"},
        {"%{1}%{2}%<%d%{1}%{2}%>%d%{2}%{2}%=%d", {}, "101"},
        {"%{1}%{0}%A%d%{1}%{0}%O%d", {}, "01"},
        {"%{0}%{1}%-%{0}%O%d", {}, "0"},
        {"%{0}%!%d%{5}%!%d%{0}%{3}%-%!%d", {}, "101"},
        {"%{0}%~%d", {}, "-1"},
        // Variables.
        {"%p1%Pa%ga%ga%+%d", {4}, "8"},
        {"%{3}%PZ%gZ%d%gz%d", {}, "30"},
        // Number formats.
        {"%p1%.2x", {10}, "0a"},
        {"%p1%#x", {255}, "0xff"},
        {"%p1%#x", {0}, "0"},
        {"%p1%x", {-1}, "ffffffff"},
        {"%p1%X%p1%#X", {255}, "FF0XFF"},
        {"%p1%o", {8}, "10"},
        {"%p1%#o", {8}, "010"},
        {"%p1%#.4o", {8}, "0010"},
        {"%p1%o", {-1}, "37777777777"},
        {"%p1%5d", {42}, "   42"},
        {"%p1%:-5d|", {42}, "42   |"},
        {"%p1%.3d", {5}, "005"},
        {"%p1%.3d", {-5}, "-005"},
        {"%p1%:+.3d", {5}, "+05"},
        {"%p1%:+d", {-5}, "-5"},
        {"%p1% d", {5}, " 5"},
        {"%p1% d", {-5}, "-5"},
        {"%p1%d", {int_min}, "-2147483648"},
        {"%p1%02x", {10}, " a"},
        {"%p1%5.2d", {3}, "   03"},
        {"%p1%:#-8.3x|", {10}, "0x00a   |"},
        {"ab%p1%:5", {}, "ab"},
        // Failures.
        {"%c", {}, "error: stack is empty"},
        {"%d", {}, "error: stack is empty"},
        {"%p1%+", {}, "error: stack is empty"},
        {"%!", {}, "error: stack is empty"},
        {"%t", {}, "error: stack is empty"},
        {"%:5d", {}, "error: stack is empty"},
        {"%l", {}, "error: stack is empty"},
        {"%p1%l", {}, "error: a non-str was used with %l"},
        {"%s", {}, "error: stack is empty"},
        {"%p1%s", {}, "error: non-number on stack with %s"},
        {"%p1%:-5s", {}, "error: non-number on stack with %s"},
        {"%p0", {}, "error: bad param number"},
        {"%px", {}, "error: bad param number"},
        {"%Pz", {}, "error: stack is empty"},
        {"%P1", {}, "error: bad variable name in %P"},
        {"%g1", {}, "error: bad variable name in %g"},
        {"%'AB", {}, "error: malformed character constant"},
        {"%{2147483647}%d", {}, "2147483647"},
        {"%{2147483648}", {}, "error: int constant too large"},
        {"%{12a}", {}, "error: bad int constant"},
        {"%p1%:q", {1}, "error: invalid format specifier"},
        {"%p1%5#d", {1}, "error: invalid format specifier"},
        {"%p1%.2.d", {1}, "error: invalid format specifier"},
        {"%z", {}, "error: unrecognized format option z"},
        {"%\xe9", {}, "error: unrecognized format option \xc3\xa9"},
        {"%p1%65536d", {1}, "error: format width overflow"},
        {"%p1%99999999999999999999999999d", {1}, "error: format width overflow"},
        {"%p1%.65536d", {1}, "error: format precision overflow"},
        {"%p1%:.99999999999999999999999999d", {1}, "error: format precision overflow"},
        // Division and remainder have no defined result for these operands.
        {"%{7}%{0}%/", {}, "error: division by zero"},
        {"%{7}%{0}%m", {}, "error: division by zero"},
        {"%p1%{0}%{1}%-%/", {int_min}, "error: division overflow"},
        {"%p1%{0}%{1}%-%m", {int_min}, "error: division overflow"},
        {"x%p1%dy%s", {1}, "error: stack is empty"},
    };
    for (const Case& c : cases) {
        // The capability is passed along so that a failure tells which row it came from.
        ORBA_ASSERT_EQ(run(c.cap, c.params), c.expected, "capability ", c.cap);
    }
}

ORBA_TEST(widest_fields_are_accepted) {
    // 65535 is the largest width taken, and the table above refuses 65536. The width includes the
    // digit itself, so 65534 spaces come before it.
    ORBA_ASSERT_EQ(run("%p1%65535d", {7}), std::string(65534, ' ') + "7");
    ORBA_ASSERT_EQ(run("%p1%.65535d", {7}), std::string(65534, '0') + "7");
}

ORBA_TEST(variables_are_written_in_place) {
    Variables vars;
    // Lowercase names index dyn_vars from "a", so index 1 is what %gb reads.
    vars.dyn_vars[1] = 40;
    const std::vector<Param> params = {2};
    // %gb pushes 40 and %p1 pushes 2, and their sum is written as 42. The rest writes no text: it
    // stores 2 under "A" and 9 under "z".
    auto out = expand("%gb%p1%+%d%p1%PA%{9}%Pz", params, vars);
    ORBA_ASSERT(out.has_value());
    ORBA_ASSERT_EQ(*out, "42");
    // The caller's own object has changed, so a later expansion given the same variables would see
    // these values. Uppercase names go to sta_vars, again counted from the first letter.
    ORBA_ASSERT_EQ(vars.sta_vars[0], 2);
    ORBA_ASSERT_EQ(vars.dyn_vars[25], 9);
}

ORBA_TEST(padding_delays_are_removed) {
    using orbatest::term::terminfo::remove_padding;
    // A delay is removed only when it is complete: a number with at most one point, optional "*"
    // or "/" marks, and the closing bracket. Anything else stays as text, as "$<>" without a
    // number does. In "$$<3>$" the first dollar sign is kept and the delay starts at the second.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
        {"a$<5>b$<2.5*/>c$<.5>d$<10/*>", "abcd"},
        {"$<>$<x>$<5$<*>$5$", "$<>$<x>$<5$<*>$5$"},
        {"$<1..2>", "$<1..2>"},
        {"$$<3>$", "$$"},
    };
    for (const auto& [in, out] : cases) ORBA_ASSERT_EQ(remove_padding(in), out);
}

ORBA_TEST(format_alone) {
    Flags flags;
    flags.width = 6;
    flags.left = true;
    flags.precision = 3;
    // Precision comes first and does not count the sign: 7 becomes "007", then "-007". The width
    // of 6 then adds two spaces, on the right because of the left flag.
    auto padded = format(-7, FormatOp::Decimal, flags);
    ORBA_ASSERT(padded.has_value());
    ORBA_ASSERT_EQ(*padded, "-007  ");
    // A number cannot be formatted as text, and the error is the same one that %s gives through
    // expand.
    auto text = format(1, FormatOp::Text, Flags{});
    ORBA_ASSERT(!text.has_value());
    ORBA_ASSERT_EQ(text.error(), "non-number on stack with %s");
    // Zero still gets one digit when neither a width nor a precision is set.
    auto zero = format(0, FormatOp::Octal, Flags{});
    ORBA_ASSERT(zero.has_value());
    ORBA_ASSERT_EQ(*zero, "0");
}

} // namespace terminfo_parm
