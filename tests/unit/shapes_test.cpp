// Test shapes from the inside: the names that tables and type lists register, where a fixture
// lives, and ORBA_SKIP off the test's own thread.

#include <algorithm>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "runtime/panic.hpp"

namespace shapes_unit {

bool registered(std::string_view name) {
    // Read once: reading the registry sorts it, which must not happen in parallel tests.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto* t : orbatest::detail::registered_tests()) {
            all.emplace_back(t->desc.name.as_slice());
        }
        return all;
    }();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Types are named as written, with the spaces that separate no two words dropped.
// clang-format off
ORBA_TEST_TYPES(spelled, T, ( unsigned  int , std::pair< int , long > , const char * )) {
// clang-format on
    ORBA_ASSERT(sizeof(T) > 0);
}

ORBA_TEST(type_names_follow_the_spelling) {
    ORBA_ASSERT(registered("shapes_unit::spelled::unsigned int"));
    ORBA_ASSERT(registered("shapes_unit::spelled::std::pair<int,long>"));
    ORBA_ASSERT(registered("shapes_unit::spelled::const char*"));
}

#define SHAPES_UNIT_TYPES (short, long)

// A list given through a macro is named by the types it expands to.
ORBA_TEST_TYPES(through_a_macro, T, SHAPES_UNIT_TYPES) { ORBA_ASSERT(sizeof(T) >= 2); }

ORBA_TEST(type_list_macro_expands) {
    ORBA_ASSERT(registered("shapes_unit::through_a_macro::short"));
    ORBA_ASSERT(registered("shapes_unit::through_a_macro::long"));
}

std::set<int> make_primes() { return {2, 3, 5, 7}; }

// A table may be the result of a call (made once) and any container with forward iterators.
ORBA_TEST_CASES(from_a_set, make_primes(), prime) { ORBA_ASSERT(prime > 1); }

const std::list<orbatest::Case<std::string>> words = {{"first", "a"}, std::string("b")};

ORBA_TEST_CASES(from_a_list, words, word) { ORBA_ASSERT(word == "a" || word == "b"); }

ORBA_TEST(case_names_use_labels_or_indexes) {
    for (const char* name : {"shapes_unit::from_a_set::0", "shapes_unit::from_a_set::3",
                             "shapes_unit::from_a_list::first", "shapes_unit::from_a_list::1"}) {
        ORBA_ASSERT(registered(name), name);
    }
    ORBA_ASSERT(!registered("shapes_unit::from_a_set::4"));
}

// The fixture is made and destroyed on the test's own thread, once.
struct ThreadProbe {
    ThreadProbe() : made_on(orbatest::runtime::current_thread_name()) { ++alive; }
    ~ThreadProbe() { --alive; }
    std::string made_on;
    static inline thread_local int alive = 0;
};

ORBA_TEST_F(ThreadProbe, fixture_lives_on_the_test_thread) {
    ORBA_ASSERT_EQ(made_on, "shapes_unit::fixture_lives_on_the_test_thread");
    ORBA_ASSERT_EQ(alive, 1);
}

// A thread the test started cannot end the test: the skip fails that thread with a report that
// says why.
ORBA_TEST(skip_in_a_started_thread_is_a_failure) {
    std::optional<std::string> message;
    std::thread worker([&] {
        try {
            ORBA_SKIP("from a worker");
        } catch (const orbatest::runtime::PanicException& p) {
            message = std::string(p.payload().text().value_or(""));
        }
    });
    worker.join();
    ORBA_ASSERT_EQ(message.value_or("<no panic>"),
                   "ORBA_SKIP called outside the thread that runs the test: from a worker");
}

} // namespace shapes_unit
