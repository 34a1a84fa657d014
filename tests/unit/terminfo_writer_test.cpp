// The colour terminal over an in-memory writer with hand-made entries.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "io/writer.hpp"
#include "term/terminfo/terminfo.hpp"
#include "term/terminfo/writer.hpp"

namespace terminfo_writer {

using orbatest::io::ErrorKind;
using orbatest::io::IoError;
using orbatest::io::IoResult;
using orbatest::io::MemoryWriter;
using orbatest::term::TerminfoTerminal;
using orbatest::term::terminfo::TermInfo;

// Drives TerminfoTerminal over in-memory writers and compares the exact bytes that reach them. The
// entry function builds a TermInfo from a few capabilities, and Fixture passes it to a terminal
// while keeping a pointer to the writer, so a test can call fg or reset and then look at the
// output. Both report two things: an error if writing failed, and otherwise a flag telling whether
// the terminal had a usable capability. Two small writers at the end produce short, interrupted
// and zero-length writes to test the retry paths.
const std::string setaf8 = "\x1b[3%p1%dm";
// Branches on the parameter: below 8 it prints 3 and the colour, otherwise 9 and the colour minus
// 8. So 1 gives ESC[31m and 9 gives ESC[91m.
const std::string setaf16 = "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";
const std::string sgr0 = "\x1b(B\x1b[m";

TermInfo entry(std::map<std::string, std::string, std::less<>> strings,
               std::optional<std::uint32_t> colors) {
    TermInfo ti;
    ti.names = {"fake"};
    ti.strings = std::move(strings);
    // With nullopt the key stays out of the map, which is a different case from a stored 0.
    if (colors) ti.numbers["colors"] = *colors;
    return ti;
}

// A terminal over a MemoryWriter that the test can still read.
struct Fixture {
    // Not owned: the terminal holds the writer, so this pointer is good only as long as term
    // lives.
    MemoryWriter* out;
    std::unique_ptr<TerminfoTerminal> term;

    explicit Fixture(TermInfo ti, std::unique_ptr<MemoryWriter> writer =
                                      std::make_unique<MemoryWriter>()) {
        // The address must be taken before the move below, which leaves writer null.
        out = writer.get();
        term = std::make_unique<TerminfoTerminal>(std::move(writer), std::move(ti));
    }
    std::string take() {
        std::string s = out->contents();
        return s;
    }
};

// The bytes written by fg(color) and whether fg reported writing.
std::pair<std::string, bool> fg_bytes(const TermInfo& ti, orbatest::term::Color color) {
    // A fresh terminal for each call, so the contents hold the output of this one fg and nothing
    // else.
    Fixture f(ti);
    auto r = f.term->fg(color);
    ORBA_ASSERT(r.has_value());
    return {f.out->contents(), *r};
}

ORBA_TEST(fg_selects_colours_with_setaf) {
    const TermInfo basic = entry({{"setaf", setaf8}, {"setab", "x"}, {"sgr0", sgr0}}, 8);
    // Has no reset capability at all and still gets its colours. Colour is withheld only when
    // reset capabilities exist but none of them expands, as unexpandable_capabilities_are_skipped
    // shows.
    const TermInfo bright = entry({{"setaf", setaf16}, {"setab", "x"}}, 16);
    struct Case {
        const TermInfo* ti;
        orbatest::term::Color color;
        std::string bytes;
    };
    // On an 8-colour terminal the bright colours 8 to 15 fold onto the dark ones: 10 becomes 2 and
    // gives ESC[32m, 8 becomes 0. From 16 on there is no fold and nothing is written. With 16
    // colours, 9 goes to setaf unchanged, and 16 is again out of range.
    const std::vector<Case> cases = {
        {&basic, 2, "\x1b[32m"},  {&basic, 10, "\x1b[32m"}, {&basic, 8, "\x1b[30m"},
        {&basic, 7, "\x1b[37m"},  {&basic, 16, ""},         {&basic, 100, ""},
        {&bright, 9, "\x1b[91m"}, {&bright, 1, "\x1b[31m"}, {&bright, 16, ""},
    };
    for (const Case& c : cases) {
        auto [bytes, wrote] = fg_bytes(*c.ti, c.color);
        ORBA_ASSERT_EQ(bytes, c.bytes, "colour ", c.color);
        // The flag must agree with the output: true exactly when bytes were expected.
        ORBA_ASSERT_EQ(wrote, !c.bytes.empty(), "colour ", c.color);
    }
}

ORBA_TEST(num_colors_needs_setaf_and_setab) {
    struct Case {
        TermInfo ti;
        std::uint32_t expected;
    };
    // The colour count is used only when setaf, setab and colors are all present; lacking one of
    // them gives 0, whatever the others say.
    const std::vector<Case> cases = {
        {entry({{"setaf", setaf8}, {"setab", "x"}}, 8), 8},
        {entry({{"setaf", setaf8}, {"setab", "x"}}, 256), 256},
        {entry({{"setaf", setaf8}}, 8), 0},
        {entry({{"setab", "x"}}, 8), 0},
        {entry({{"setaf", setaf8}, {"setab", "x"}}, std::nullopt), 0},
        {entry({}, 8), 0},
    };
    for (const Case& c : cases) {
        Fixture f(c.ti);
        ORBA_ASSERT_EQ(f.term->num_colors(), c.expected);
        // Zero colours makes fg a successful no-op that returns false, not an error.
        if (c.expected == 0) {
            auto r = f.term->fg(2);
            ORBA_ASSERT(r.has_value() && !*r);
            ORBA_ASSERT_EQ(f.out->contents(), "");
        }
    }
}

ORBA_TEST(reset_prefers_sgr0_then_sgr_then_op) {
    struct Case {
        TermInfo ti;
        std::string bytes;
    };
    // The sgr case expands with its parameters at zero, so the conditional ;7 and ;1 drop out and
    // ESC[0m is left. The $<2> in the last case is a padding delay, which is removed and not sent
    // to the terminal.
    const std::vector<Case> cases = {
        {entry({{"sgr0", sgr0}, {"sgr", "S"}, {"op", "O"}}, 8), sgr0},
        {entry({{"sgr", "\x1b[0%?%p1%t;7%;%?%p9%t;1%;m"}, {"op", "O"}}, 8), "\x1b[0m"},
        {entry({{"op", "\x1b[39;49m"}}, 8), "\x1b[39;49m"},
        {entry({{"sgr0", ""}}, 8), ""},
        {entry({{"sgr0", "\x1b[m\x0f$<2>"}}, 8), "\x1b[m\x0f"},
    };
    for (const Case& c : cases) {
        Fixture f(c.ti);
        auto r = f.term->reset();
        // True even for the empty sgr0: the capability exists, so the reset counts as done
        // although no byte is written.
        ORBA_ASSERT(r.has_value() && *r);
        ORBA_ASSERT_EQ(f.out->contents(), c.bytes);
    }
    // With none of the three capabilities present, reset succeeds, returns false and writes
    // nothing.
    Fixture none(entry({{"setaf", setaf8}}, 8));
    auto r = none.term->reset();
    ORBA_ASSERT(r.has_value() && !*r);
    ORBA_ASSERT_EQ(none.out->contents(), "");
}

// Colour is cosmetic: a capability that does not expand is skipped, never an error.
ORBA_TEST(unexpandable_capabilities_are_skipped) {
    struct Case {
        TermInfo ti;
        std::string fg_then_reset; // bytes written by fg(2) and reset()
        bool fg_written;
        bool reset_written;
    };
    // The %! operator needs a value on the stack, and there is none, so expansion fails midway.
    // The ESC before it must not reach the output either.
    const std::string empty_pop = "\x1b%!0\x1b[m"; // as in tek4107's sgr0
    // The arithmetic failures are a division or a remainder by zero. Each case runs fg and then
    // reset on the same terminal, so the expected bytes are the two outputs joined.
    const std::vector<Case> cases = {
        // Neither setaf nor any reset expands: nothing at all.
        {entry({{"setaf", "%p1%s"}, {"setab", "x"}, {"sgr0", "%p1%{0}%/"}}, 8), "", false, false},
        // setaf fails alone: the reset still goes out.
        {entry({{"setaf", "%p1%{0}%m"}, {"setab", "x"}, {"sgr0", sgr0}}, 8), sgr0, false, true},
        // sgr0 fails: the next reset capability that expands takes its place.
        {entry({{"setaf", setaf8}, {"setab", "x"}, {"sgr0", empty_pop}, {"op", "\x1b[39m"}}, 8),
         "\x1b[32m\x1b[39m", true, true},
        // No reset expands: a colour that could not be undone is not set.
        {entry({{"setaf", setaf8}, {"setab", "x"}, {"sgr0", empty_pop}}, 8), "", false, false},
        {entry({{"sgr0", empty_pop}, {"sgr", "%p1%{0}%/"}, {"op", "%s"}}, 8), "", false, false},
    };
    for (const Case& c : cases) {
        Fixture f(c.ti);
        auto fg = f.term->fg(2);
        ORBA_ASSERT(fg.has_value());
        ORBA_ASSERT_EQ(*fg, c.fg_written);
        // Called even when fg wrote nothing: the second case expects the reset to go out although
        // its colour failed.
        auto reset = f.term->reset();
        ORBA_ASSERT(reset.has_value());
        ORBA_ASSERT_EQ(*reset, c.reset_written);
        ORBA_ASSERT_EQ(f.out->contents(), c.fg_then_reset);
    }
}

ORBA_TEST(write_failures_pass_through) {
    auto failing =
        std::make_unique<MemoryWriter>(1, IoError::custom(ErrorKind::BrokenPipe, "gone"));
    // The entry has setaf, setab and sgr0, so fg and reset both have bytes to send and really
    // reach the failing writer.
    Fixture f(entry({{"setaf", setaf8}, {"setab", "x"}, {"sgr0", sgr0}}, 8), std::move(failing));
    auto fg = f.term->fg(2);
    ORBA_ASSERT(!fg.has_value() && fg.error().kind == ErrorKind::BrokenPipe);
    // The earlier failure is not remembered as "nothing to undo": reset tries to write and reports
    // the error itself.
    auto reset = f.term->reset();
    ORBA_ASSERT(!reset.has_value() && reset.error().kind == ErrorKind::BrokenPipe);
    auto written = f.term->write_fmt("text");
    ORBA_ASSERT(!written.has_value() && written.error().kind == ErrorKind::BrokenPipe);
}

// Takes at most two bytes per write and interrupts every third non-empty write.
class TrickleWriter : public orbatest::io::Writer {
public:
    IoResult<std::size_t> write(std::string_view bytes) override {
        // The emptiness test comes first, so empty writes neither advance the counter nor get
        // interrupted. Calls 3, 6, 9 and so on fail without taking any data.
        if (!bytes.empty() && ++calls % 3 == 0) {
            return orbatest::unexpected(IoError::custom(ErrorKind::Interrupted, "signal"));
        }
        const std::size_t n = bytes.size() < 2 ? bytes.size() : 2;
        data.append(bytes.substr(0, n));
        return n;
    }
    IoResult<void> flush() override {
        ++flushes;
        return {};
    }
    std::string data;
    int calls = 0;
    int flushes = 0;
};

// Accepts nothing.
class ZeroWriter : public orbatest::io::Writer {
public:
    // Reports success with no progress, which would keep a naive write-all loop running forever.
    IoResult<std::size_t> write(std::string_view) override { return std::size_t{0}; }
    IoResult<void> flush() override { return {}; }
};

ORBA_TEST(writer_operations) {
    auto trickle = std::make_unique<TrickleWriter>();
    // Kept so the test can inspect the writer after the terminal has taken ownership; term must
    // outlive its use.
    TrickleWriter* out = trickle.get();
    TerminfoTerminal term(std::move(trickle), entry({{"setaf", setaf8}, {"setab", "x"}}, 8));
    ORBA_ASSERT(!term.is_write_vectored());

    auto n = term.write("hello");
    // A single write passes the short count through and does not loop: only "he" of "hello" is
    // taken.
    ORBA_ASSERT(n.has_value() && *n == 2);
    // The leading empty buffer must be skipped. Writing it would return 0, which a caller could
    // take for a writer that accepts nothing.
    const std::vector<std::string_view> bufs = {"", "ab", "cd"};
    auto v = term.write_vectored(bufs);
    ORBA_ASSERT(v.has_value() && *v == 2);
    const std::vector<std::string_view> empty = {"", ""};
    auto e = term.write_vectored(empty);
    ORBA_ASSERT(e.has_value() && *e == 0);
    ORBA_ASSERT_EQ(out->data, "heab");

    // Clears the data but not the call counter, which stands at 2 after "he" and "ab". The next
    // non-empty write is therefore interrupted, and write_all_vectored has to retry it.
    out->data.clear();
    ORBA_ASSERT(term.write_all_vectored(bufs).has_value());
    ORBA_ASSERT(term.write_fmt("-long text-").has_value());
    auto fg = term.fg(3);
    ORBA_ASSERT(fg.has_value() && *fg);
    // Short writes and interruptions leave no gap or repetition: the text arrives complete and in
    // order, colour sequence included.
    ORBA_ASSERT_EQ(out->data, "abcd-long text-\x1b[33m");
    // Writing and colouring never flush by themselves; only the explicit flush below reaches the
    // writer.
    ORBA_ASSERT_EQ(out->flushes, 0);
    ORBA_ASSERT(term.flush().has_value());
    ORBA_ASSERT_EQ(out->flushes, 1);

    TerminfoTerminal stuck(std::make_unique<ZeroWriter>(), entry({}, std::nullopt));
    auto w = stuck.write_fmt("x");
    ORBA_ASSERT(!w.has_value());
    // Zero progress on a non-empty text has to end in an error and not in an endless retry.
    ORBA_ASSERT(w.error().kind == ErrorKind::WriteZero);
    ORBA_ASSERT_EQ(w.error().message, "failed to write whole buffer");
    // Empty text has nothing to deliver, so even a writer that accepts nothing succeeds.
    ORBA_ASSERT(stuck.write_fmt("").has_value());
}

ORBA_TEST(stdout_terminal_follows_the_process_entry) {
    // Whether an entry loads depends on the environment the tests run in, so the expectation is
    // computed here: stdout_terminal must return null exactly when from_env fails.
    const bool loads = TermInfo::from_env().has_value();
    auto term = orbatest::term::stdout_terminal(std::make_unique<MemoryWriter>());
    ORBA_ASSERT_EQ(term != nullptr, loads);
}

} // namespace terminfo_writer
