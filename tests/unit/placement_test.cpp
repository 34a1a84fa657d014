// Where the thread of a test in a parallel run starts: the decisions of PlacementPolicy.

#include <chrono>
#include <string>
#include <vector>

#include "executor/placement.hpp"
#include "orbatest/orbatest.hpp"

namespace placement {

using namespace orbatest;
using namespace std::chrono_literals;
using runtime::Placement;

struct Case {
    const char* what;
    std::vector<std::chrono::nanoseconds> finished; // the times of the tests finished so far
    bool scheduler_waits_next;
    Placement expected;
};

std::string text(Placement p) { return p == Placement::Anywhere ? "anywhere" : "beside"; }

ORBA_TEST(the_policy_places_short_tests_beside_a_waiting_scheduler) {
    const std::vector<Case> cases = {
        {"nothing seen yet", {}, true, Placement::Anywhere},
        {"one short test", {30us}, true, Placement::BesideCreator},
        {"short tests, a slot still to fill", {30us, 40us}, false, Placement::Anywhere},
        {"one long test", {5ms}, true, Placement::Anywhere},
        {"just under the limit", {999us}, true, Placement::BesideCreator},
        {"at the limit", {1ms}, true, Placement::Anywhere},
        // One long test among many short ones moves the mean by an eighth of its capped time.
        {"a long test after short ones", {30us, 30us, 30us, 2ms}, true, Placement::BesideCreator},
        {"a hang after short ones", {30us, 30us, 1h}, true, Placement::Anywhere},
        // The hang counts as ten limits at most: sixteen short tests bring the mean back.
        {"short tests after a hang",
         {1h,   30us, 30us, 30us, 30us, 30us, 30us, 30us, 30us, 30us, 30us,
          30us, 30us, 30us, 30us, 30us, 30us, 30us, 30us, 30us, 30us},
         true,
         Placement::BesideCreator},
        {"long tests after short ones",
         {30us, 30us, 3ms, 3ms, 3ms, 3ms, 3ms, 3ms, 3ms, 3ms},
         true,
         Placement::Anywhere},
        {"a negative time counts as none", {-5ms}, true, Placement::BesideCreator},
    };
    for (const Case& c : cases) {
        PlacementPolicy policy;
        for (auto elapsed : c.finished)
            policy.finished(elapsed);
        ORBA_ASSERT_EQ(text(policy.next(c.scheduler_waits_next)), text(c.expected), c.what);
    }
}

} // namespace placement
