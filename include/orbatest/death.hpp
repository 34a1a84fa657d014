#pragma once
// Death tests: ORBA_ASSERT_DEATH, ORBA_ASSERT_EXIT and their ORBA_CHECK_ twins.

#include <source_location>

namespace orbatest {

// How a death test's process must end: one or more of exited_with(code) and killed_by(signal),
// joined with `|`. Up to four alternatives.
class ExitExpectation {
public:
    enum class Kind : unsigned char { ExitedWith, KilledBy };
    struct Alternative {
        Kind kind;
        int value;
    };

    constexpr ExitExpectation() = default;
    constexpr explicit ExitExpectation(Alternative a) : items_{a}, count_(1) {}

    // The alternatives of both.
    friend constexpr ExitExpectation operator|(ExitExpectation a, const ExitExpectation& b) {
        for (int i = 0; i < b.count_ && a.count_ < kMax; ++i)
            a.items_[a.count_++] = b.items_[i];
        return a;
    }

    int size() const { return count_; }
    const Alternative& operator[](int i) const { return items_[i]; }

private:
    static constexpr int kMax = 4;
    Alternative items_[kMax] = {};
    int count_ = 0;
};

// The process exits with status `code` (exit(), _exit(), returning from main).
constexpr ExitExpectation exited_with(int code) {
    return ExitExpectation({ExitExpectation::Kind::ExitedWith, code});
}
// The process is ended by signal `signal` (abort() is SIGABRT).
constexpr ExitExpectation killed_by(int signal) {
    return ExitExpectation({ExitExpectation::Kind::KilledBy, signal});
}

namespace detail {

// One death assertion as written.
struct DeathSite {
    const char* statement;
    const char* text; // what the process's standard error must contain
    std::source_location location;
    bool fatal;
    const ExitExpectation* expectation; // null: any death (a signal or a status other than 0)
};

// In the test's process: runs the test again in a new process up to this assertion, judges how it
// ended, and returns false. In that new process, at this assertion: returns true, and the caller
// runs the statement and then death_test_survived().
bool death_test_begin(const DeathSite& site);
// The statement of the death test returned: ends the new process with the status that says so.
[[noreturn]] void death_test_survived();

} // namespace detail
} // namespace orbatest

#define ORBA_DETAIL_DEATH(fatal, statement, expectation, text)                                     \
    do {                                                                                           \
        const ::orbatest::ExitExpectation* orba_death_expectation = (expectation);                 \
        if (::orbatest::detail::death_test_begin(                                                  \
                ::orbatest::detail::DeathSite{#statement, text, std::source_location::current(),   \
                                              fatal, orba_death_expectation})) {                   \
            statement;                                                                             \
            ::orbatest::detail::death_test_survived();                                             \
        }                                                                                          \
    } while (0)

// Fails the test unless `statement`, run in a new process that runs only this test up to here,
// ends that process (a signal, or a status other than 0) and the process's standard error
// contains `text` (a string; "" for any).
#define ORBA_ASSERT_DEATH(statement, text) ORBA_DETAIL_DEATH(true, statement, nullptr, text)
#define ORBA_CHECK_DEATH(statement, text) ORBA_DETAIL_DEATH(false, statement, nullptr, text)

// The same, with how the process must end: orbatest::exited_with(code),
// orbatest::killed_by(signal), or several joined with `|`.
#define ORBA_ASSERT_EXIT(statement, expectation, text)                                             \
    do {                                                                                           \
        const ::orbatest::ExitExpectation orba_exit_expectation = (expectation);                   \
        ORBA_DETAIL_DEATH(true, statement, &orba_exit_expectation, text);                          \
    } while (0)
#define ORBA_CHECK_EXIT(statement, expectation, text)                                              \
    do {                                                                                           \
        const ::orbatest::ExitExpectation orba_exit_expectation = (expectation);                   \
        ORBA_DETAIL_DEATH(false, statement, &orba_exit_expectation, text);                         \
    } while (0)
