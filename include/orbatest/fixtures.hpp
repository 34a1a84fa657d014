#pragma once
// Tests whose body is a member of a fixture: ORBA_TEST_F.

#include "orbatest/registration.hpp"

namespace orbatest::detail {

// Runs one fixture test: `make` constructs the fixture, `body` runs the test on it and `drop`
// destroys it. The fixture is destroyed also when the body fails; a failure of the destructor
// fails the test unless the body already had.
void run_fixture(void* (*make)(), void (*body)(void*), void (*drop)(void*));

} // namespace orbatest::detail

// Declares and registers a test whose body is a member function of a class derived from
// `Fixture`, so the fixture's public and protected members are reachable directly. The fixture
// is value-initialised on the test's thread before the body and destroyed after it, also when the
// body fails. The test is named like ORBA_TEST: the enclosing namespaces, then `ident`.
#define ORBA_TEST_F(Fixture, ident, ...)                                                           \
    namespace {                                                                                    \
    struct orba_fixture_##ident final : Fixture {                                                  \
        void orba_body();                                                                          \
        static void* orba_make() { return new orba_fixture_##ident(); }                            \
        static void orba_run(void* fixture) {                                                      \
            static_cast<orba_fixture_##ident*>(fixture)->orba_body();                              \
        }                                                                                          \
        static void orba_drop(void* fixture) {                                                     \
            delete static_cast<orba_fixture_##ident*>(fixture);                                    \
        }                                                                                          \
    };                                                                                             \
    }                                                                                              \
    static ::orbatest::Outcome orba_run_##ident() {                                                \
        ::orbatest::detail::run_fixture(&orba_fixture_##ident::orba_make,                          \
                                        &orba_fixture_##ident::orba_run,                           \
                                        &orba_fixture_##ident::orba_drop);                         \
        return {};                                                                                 \
    }                                                                                              \
    ORBA_DETAIL_REGISTER(ident, &orba_run_##ident, nullptr __VA_OPT__(, ) __VA_ARGS__);            \
    void orba_fixture_##ident::orba_body()
