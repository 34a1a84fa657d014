// Decisions of the supervised run's short waits.
#include <cstdint>
#include <string>

#include "orbatest/orbatest.hpp"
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

} // namespace supervise
