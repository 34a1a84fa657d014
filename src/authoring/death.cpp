// Death tests: the statement runs in a new process that runs only the current test, up to the
// death assertion, and the test's process judges how that process ended.
#include "orbatest/death.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "assertions/check_report.hpp"
#include "orbatest/panic.hpp"
#include "runtime/signals.hpp"
#include "skip.hpp"
#include "unicode/quote.hpp"

extern char** environ;

namespace orbatest::detail {
namespace {

// The variable that tells a new process which death assertion to stop at: the test's name, the
// assertion's place, which pass over it, and the descriptor to report reaching it on.
constexpr const char* kDeathTestVar = "ORBA_DEATH_TEST";
// The status of a new process whose death statement returned.
constexpr int kSurvivedStatus = 117;
// At most this much of the new process's standard error is kept.
constexpr std::size_t kStderrLimit = 1024 * 1024;

// Variables of the test's own run that the new process must not see: it selects its one test by
// name, runs in one process, and writes none of the run's files.
constexpr const char* kDroppedVars[] = {
    "ORBA_TEST_SUPERVISE=",    "TEST_TOTAL_SHARDS=",     "TEST_SHARD_INDEX=",
    "TEST_SHARD_STATUS_FILE=", "XML_OUTPUT_FILE=",       "TEST_PREMATURE_EXIT_FILE=",
    "TESTBRIDGE_TEST_ONLY=",   "ORBA_TEST_TAGS=",        "ORBA_TEST_REPEAT=",
    "ORBA_TEST_RETRIES=",      "ORBA_TEST_SHUFFLE=",     "ORBA_TEST_SHUFFLE_SEED=",
    "ORBA_TEST_TIMEOUT=",      "ORBA_BREAK_ON_FAILURE=", "ORBA_DEATH_TEST=",
    "ORBA_TEST_REPORT=",       "ORBA_TEST_ORDER=",       "ORBA_TEST_FAIL_FAST=",
    "ORBA_TEST_MAX_FAILURES=", "ORBA_TEST_REPORT_TIME=",
};

// How many times each death assertion has been met on this thread (a test's own thread runs one
// test, so the count is the test's).
thread_local std::map<std::tuple<std::string_view, unsigned, unsigned>, unsigned> passes;

std::string place_of(const std::source_location& loc, unsigned pass) {
    return std::string(loc.file_name()) + ":" + std::to_string(loc.line()) + ":" +
           std::to_string(loc.column()) + "#" + std::to_string(pass);
}

// How a process ended, as a report says it.
std::string ending_text(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by " + runtime::describe_signal(WTERMSIG(status));
    return "ended with wait status " + std::to_string(status);
}

std::string expectation_text(const ExitExpectation* expectation) {
    if (expectation == nullptr) return "to die (a signal, or a status other than 0)";
    std::string text;
    for (int i = 0; i < expectation->size(); ++i) {
        const auto& a = (*expectation)[i];
        if (i != 0) text += " or ";
        text += a.kind == ExitExpectation::Kind::ExitedWith
                    ? "to exit with " + std::to_string(a.value)
                    : "to be killed by " + runtime::describe_signal(a.value);
    }
    return text;
}

bool ended_as_expected(const ExitExpectation* expectation, int status) {
    if (expectation == nullptr) {
        return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
    }
    for (int i = 0; i < expectation->size(); ++i) {
        const auto& a = (*expectation)[i];
        if (a.kind == ExitExpectation::Kind::ExitedWith && WIFEXITED(status) &&
            WEXITSTATUS(status) == a.value)
            return true;
        if (a.kind == ExitExpectation::Kind::KilledBy && WIFSIGNALED(status) &&
            WTERMSIG(status) == a.value)
            return true;
    }
    return false;
}

void fail_death(const DeathSite& site, const std::string& message) {
    if (site.fatal) panic_owned(message, site.location);
    assertions::report_check_failure(message, site.location);
}

// Reads both pipes until the process closes them: its standard error (bounded) and whether it
// reached the assertion.
void read_child(int err_fd, int reached_fd, std::string& err, bool& reached) {
    pollfd fds[2] = {{err_fd, POLLIN, 0}, {reached_fd, POLLIN, 0}};
    int open = 2;
    char chunk[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(p.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                p.fd = -1;
                --open;
            } else if (p.fd == reached_fd) {
                reached = true;
            } else if (err.size() < kStderrLimit) {
                err.append(chunk, static_cast<std::size_t>(std::min<std::size_t>(
                                      static_cast<std::size_t>(n), kStderrLimit - err.size())));
            }
        }
    }
}

// Runs the test `name` in a new process that stops at `place`; its status, standard error and
// whether it reached the assertion. Nothing when the process could not be started.
bool run_child(const std::string& name, const std::string& place, int& status, std::string& err,
               bool& reached, std::string& problem) {
    int err_pipe[2], reached_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    if (::pipe2(reached_pipe, O_CLOEXEC) != 0) {
        problem = std::strerror(errno);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        return false;
    }
    std::vector<std::string> env_text;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        bool dropped = false;
        for (const char* var : kDroppedVars)
            dropped |= std::strncmp(*e, var, std::strlen(var)) == 0;
        if (!dropped) env_text.emplace_back(*e);
    }
    // The reporting descriptor is 3 in the new process.
    env_text.push_back(std::string(kDeathTestVar) + "=" + name + "\x1f" + place + "\x1f" + "3");
    env_text.push_back("ORBA_TEST_SUPERVISE=0");
    std::vector<char*> envp;
    for (auto& s : env_text)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string exe = "/proc/self/exe";
    std::vector<std::string> args_text = {exe, "--exact",    name, "--test-threads",
                                          "1", "--nocapture"};
    std::vector<char*> argv;
    for (auto& s : args_text)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_adddup2(&actions, reached_pipe[1], 3);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(err_pipe[1]);
    ::close(reached_pipe[1]);
    if (spawned != 0) {
        problem = std::strerror(spawned);
        ::close(err_pipe[0]);
        ::close(reached_pipe[0]);
        return false;
    }
    read_child(err_pipe[0], reached_pipe[0], err, reached);
    ::close(err_pipe[0]);
    ::close(reached_pipe[0]);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace

bool death_test_begin(const DeathSite& site) {
    const TestDesc* test = running_test();
    if (test == nullptr) {
        fail_death(site, "death tests run on the test's own thread, not on a thread it started");
        return false;
    }
    const auto& loc = site.location;
    unsigned pass = passes[{loc.file_name(), loc.line(), loc.column()}]++;
    std::string place = place_of(loc, pass);
    std::string name(test->name.as_slice());

    if (const char* wanted = std::getenv(kDeathTestVar)) {
        // The new process: run the statement at the wanted assertion only; the others, and
        // every assertion after it, are the test's process's to judge.
        std::string_view w(wanted);
        std::string expected = name + "\x1f" + place + "\x1f";
        if (w.substr(0, expected.size()) != expected) return false;
        int fd = std::atoi(std::string(w.substr(expected.size())).c_str());
        char byte = 1;
        (void)!::write(fd, &byte, 1);
        ::close(fd);
        return true;
    }

    int status = 0;
    std::string err, problem;
    bool reached = false;
    if (!run_child(name, place, status, err, reached, problem)) {
        fail_death(site, std::string("death test `") + site.statement +
                             "` could not start its process: " + problem);
        return false;
    }
    std::string why;
    if (!reached) {
        why = "the new process did not reach the statement (it " + ending_text(status) + ")";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kSurvivedStatus) {
        why = "the statement returned";
    } else if (!ended_as_expected(site.expectation, status)) {
        why = "the process " + ending_text(status);
    } else if (err.find(site.text) == std::string::npos) {
        why = "the process " + ending_text(status) + ", but its standard error does not contain " +
              unicode::quoted(site.text);
    }
    if (!why.empty()) {
        fail_death(site, std::string("death test `") + site.statement + "` failed: expected " +
                             expectation_text(site.expectation) + ": " + why +
                             "\n stderr: " + unicode::quoted(err));
    }
    return false;
}

void death_test_survived() {
    std::fflush(nullptr);
    ::_exit(kSurvivedStatus);
}

} // namespace orbatest::detail
