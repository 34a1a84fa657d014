#pragma once
// Tests whose body is a member of a fixture: ORBA_TEST_F.

#include <cstddef>
#include <new>

#include "orbatest/registration.hpp"

namespace orbatest::detail {

// Runs one fixture test in storage of the fixture's size and alignment: `step` constructs the
// fixture there, runs the body on it and destroys it. The fixture is destroyed also when the body
// fails; a failure of the destructor fails the test unless the body's failure came first.
Outcome run_fixture(std::size_t size, std::size_t align,
                    void (*step)(FixtureStep step, void* fixture));

// The base of every test class of one fixture: the fixture's constructor and destructor are
// compiled here once, not inlined into each of the file's tests. A test's own class stays
// without a user-provided constructor, so value-initialising it zeroes the storage first, as
// value-initialising a class derived straight from the fixture does.
template <class Fixture> struct FixtureShell : Fixture {
    [[gnu::noinline]] FixtureShell() : Fixture() {}
    [[gnu::noinline]] ~FixtureShell() {}
};

} // namespace orbatest::detail

// Declares and registers a test whose body is a member function of a class derived from
// `Fixture`, so the fixture's public and protected members are reachable directly. The fixture
// is value-initialised on the test's thread before the body and destroyed after it, also when the
// body fails. The test is named like ORBA_TEST: the enclosing namespaces, then `ident`.
// Everything per test is a plain class and plain functions (one step function for the three
// steps), which keeps files with thousands of such tests quick to compile.
#define ORBA_TEST_F(Fixture, ident, ...)                                                           \
    namespace {                                                                                    \
    struct orba_fixture_##ident final : ::orbatest::detail::FixtureShell<Fixture> {                \
        void orba_body();                                                                          \
        static void orba_step(::orbatest::detail::FixtureStep orba_step, void* orba_at) {          \
            switch (orba_step) {                                                                   \
            case ::orbatest::detail::FixtureStep::make:                                            \
                ::new (orba_at) orba_fixture_##ident();                                            \
                break;                                                                             \
            case ::orbatest::detail::FixtureStep::run:                                             \
                static_cast<orba_fixture_##ident*>(orba_at)->orba_body();                          \
                break;                                                                             \
            case ::orbatest::detail::FixtureStep::drop:                                            \
                static_cast<orba_fixture_##ident*>(orba_at)->~orba_fixture_##ident();              \
                break;                                                                             \
            }                                                                                      \
        }                                                                                          \
    };                                                                                             \
    }                                                                                              \
    ORBA_DETAIL_REGISTER(ident, (nullptr, nullptr, nullptr, &orba_fixture_##ident::orba_step,      \
                                 sizeof(orba_fixture_##ident),                                     \
                                 alignof(orba_fixture_##ident))                                    \
                             __VA_OPT__(, ) __VA_ARGS__);                                          \
    void orba_fixture_##ident::orba_body()
