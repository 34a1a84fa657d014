// Decisions of the supervised run's short waits, and the frames the supervisor refuses.
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

#include "orbatest/orbatest.hpp"
#include "supervise/protocol.hpp"
#include "supervise/spin.hpp"

namespace supervise {

using orbatest::supervise::SpinGate;

// Runs `answers` through a gate: for each wait, whether the gate lets it watch ("+" a watch that
// saw its answer, "-" one that gave up) or it sleeps at once ("."); the answer of a wait that
// sleeps is not used.
std::string trace(SpinGate& gate, const std::string& answers) {
    std::string seen;
    for (char answer : answers) {
        if (!gate.should_spin()) {
            seen += '.';
            continue;
        }
        gate.spun(answer == '+');
        seen += answer == '+' ? '+' : '-';
    }
    return seen;
}

ORBA_TEST(a_spin_gate_watches_while_watches_pay_and_probes_after_one_gives_up) {
    constexpr std::uint32_t probe = SpinGate::kProbeEvery;
    SpinGate gate;
    // Watching from the start, on and on while answers come.
    ORBA_ASSERT_EQ(trace(gate, "++++"), "++++");
    // One watch that gives up: the next probe - 1 waits sleep, then one probes.
    ORBA_ASSERT_EQ(trace(gate, "-" + std::string(probe, '+')),
                   "-" + std::string(probe - 1, '.') + "+");
    // Watching comes back after kTrust probes in a row that saw their answer.
    static_assert(SpinGate::kTrust == 2);
    ORBA_ASSERT_EQ(trace(gate, std::string(probe, '+') + "+++"),
                   std::string(probe - 1, '.') + "++++");
    // A probe that gives up starts the count again.
    SpinGate fresh;
    ORBA_ASSERT_EQ(
        trace(fresh, "-" + std::string(probe - 1, '+') + "-" + std::string(probe - 1, '+') + "+"),
        "-" + std::string(probe - 1, '.') + "-" + std::string(probe - 1, '.') + "+");
}

using orbatest::CompletedTest;
using orbatest::TestId;
using orbatest::supervise::Frame;
using orbatest::supervise::FrameDecoder;
using orbatest::supervise::FrameEncoder;

// Three frames as a worker of a run of four tests sends them: a start, a result, the end.
std::string good_frames() {
    FrameEncoder encoder;
    std::string out;
    encoder.wait(out, TestId{2});
    CompletedTest done{TestId{2}, orbatest::TestResult::FailedMsg{"boom"}, std::nullopt, "printed",
                       std::nullopt};
    encoder.result(out, done);
    encoder.done(out);
    return out;
}

// What a decoder of a run of four tests makes of `bytes`: one letter a frame (W, R, T, D), then
// "+" when it waits for more, or "!" when it refuses the rest.
std::string decode_all(const std::string& bytes) {
    FrameDecoder decoder(4);
    std::string seen;
    std::size_t pos = 0;
    for (;;) {
        auto decoded = decoder.next(bytes, pos);
        if (std::holds_alternative<FrameDecoder::NeedMore>(decoded)) return seen + "+";
        if (std::holds_alternative<FrameDecoder::Malformed>(decoded)) return seen + "!";
        seen += "WRTD"[std::get<Frame>(decoded).value.index()];
    }
}

ORBA_TEST(whole_frames_decode_and_a_partial_one_waits) {
    const std::string frames = good_frames();
    ORBA_ASSERT_EQ(decode_all(frames), "WRD+");
    ORBA_ASSERT_EQ(decode_all(frames.substr(0, frames.size() - 1)), "WR+");
    ORBA_ASSERT_EQ(decode_all(frames.substr(0, 5)), "+");

    FrameDecoder decoder(4);
    std::size_t pos = 0;
    decoder.next(frames, pos);
    auto result = decoder.next(frames, pos);
    auto& r = std::get<Frame::Result>(std::get<Frame>(result).value);
    ORBA_ASSERT_EQ(r.completed.id.value, 2u);
    ORBA_ASSERT_EQ(r.completed.stdout_bytes, "printed");
}

// A damaged stream: what is done to the bytes of good_frames(), and what the decoder says.
struct Damage {
    std::string (*apply)(std::string);
    const char* seen;
};

// The header of the first frame is 26 bytes: marker, kind, sequence (4), test (8), length (8),
// check (4); the result's body starts at 26 + 26.
std::string set_byte(std::string s, std::size_t at, char value) {
    s[at] = value;
    return s;
}

const orbatest::Cases<Damage> damages = {
    {"junk", {[](std::string) { return std::string(64, '\xff'); }, "!"}},
    {"zeros", {[](std::string) { return std::string(64, '\0'); }, "!"}},
    {"a_wrong_marker", {[](std::string s) { return set_byte(s, 0, 'x'); }, "!"}},
    {"an_unknown_kind", {[](std::string s) { return set_byte(s, 1, 9); }, "!"}},
    {"a_changed_test", {[](std::string s) { return set_byte(s, 6, 3); }, "!"}},
    {"a_huge_length", {[](std::string s) { return set_byte(s, 21, 0x40); }, "!"}},
    {"a_frame_dropped", {[](std::string s) { return s.substr(26); }, "!"}},
    {"a_frame_repeated", {[](std::string s) { return s.substr(0, 26) + s; }, "W!"}},
    {"a_bad_result_case", {[](std::string s) { return set_byte(s, 52, 99); }, "W!"}},
    {"a_bad_flag", {[](std::string s) { return set_byte(s, 52 + 1 + 8 + 4, 7); }, "W!"}},
    {"junk_after_a_frame", {[](std::string s) { return s.substr(0, 26) + std::string(40, 'z'); },
     "W!"}},
};

ORBA_TEST_CASES(a_damaged_stream_is_refused, damages, d) {
    ORBA_ASSERT_EQ(decode_all(d.apply(good_frames())), d.seen);
}

ORBA_TEST(a_test_outside_the_run_is_refused) {
    FrameEncoder encoder;
    std::string out;
    encoder.wait(out, TestId{4});
    ORBA_ASSERT_EQ(decode_all(out), "!");
}

} // namespace supervise
