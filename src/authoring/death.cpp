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
#include <sys/prctl.h>
#include <sys/syscall.h>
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
// assertion's place, which pass over it, the descriptor to report reaching it on, and the process
// id of the test's process.
constexpr const char* kDeathTestVar = "ORBA_DEATH_TEST";
// The descriptors of the new process that say it reached the statement (followed by orbatest's
// report of its end) and that take its standard error from the statement on.
constexpr int kReachedFd = 3;
constexpr int kStatementErrFd = 4;
// The status of a new process whose death statement returned.
constexpr int kSurvivedStatus = 117;
// At most this much of each of the new process's outputs is kept (of the searched one, the last;
// the search itself sees every byte).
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

// How a process ended, as a report says it after "the process".
std::string ending_text(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by " + runtime::describe_signal(WTERMSIG(status));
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

// What a new process wrote, each part bounded.
struct ChildOutput {
    explicit ChildOutput(std::string_view wanted) : wanted(wanted), found(wanted.empty()) {}
    std::string before; // standard error before it reached the statement
    std::string err;    // the last of its standard error from the statement on
    std::string report; // orbatest's own report of how the process ended, after the statement
    bool reached = false;
    std::string_view wanted; // the text searched for in the statement's standard error
    bool found;              // whether it was there, wherever it was
};

void append_bounded(std::string& to, const char* bytes, std::size_t n) {
    if (to.size() < kStderrLimit) to.append(bytes, std::min(n, kStderrLimit - to.size()));
}

// Adds the statement's next bytes: searched together with the end of what came before (the text
// may straddle two reads), then kept, the oldest bytes dropped past the limit.
void append_statement_err(ChildOutput& out, const char* bytes, std::size_t n) {
    if (!out.found) {
        std::size_t overlap = std::min(out.err.size(), out.wanted.size() - 1);
        std::string window = out.err.substr(out.err.size() - overlap);
        window.append(bytes, n);
        out.found = window.find(out.wanted) != std::string::npos;
    }
    out.err.append(bytes, n);
    if (out.err.size() > 2 * kStderrLimit) out.err.erase(0, out.err.size() - kStderrLimit);
}

// A descriptor that becomes readable when process `pid` ends; -1 where the kernel has none.
int open_pidfd(pid_t pid) {
#if defined(SYS_pidfd_open)
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Reads the three pipes until the process closes them or, when `pid_fd` is a process descriptor,
// until the process has ended and what it left in them is read: a process it started may hold
// them open long after.
void read_child(int before_fd, int err_fd, int reached_fd, int pid_fd, ChildOutput& out) {
    pollfd fds[4] = {{before_fd, POLLIN, 0},
                     {err_fd, POLLIN, 0},
                     {reached_fd, POLLIN, 0},
                     {pid_fd, POLLIN, 0}};
    const nfds_t count = pid_fd >= 0 ? 4 : 3;
    int open = 3;
    bool ended = false;
    char chunk[4096];
    while (open > 0) {
        if (!ended && ::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (count == 4 && (fds[3].revents & POLLIN)) {
            // From now on every pipe is read until it is empty, without waiting.
            ended = true;
            fds[3].fd = -1;
            for (int i = 0; i < 3; ++i) {
                if (fds[i].fd >= 0) ::fcntl(fds[i].fd, F_SETFL, O_NONBLOCK);
            }
        }
        for (int i = 0; i < 3; ++i) {
            pollfd& p = fds[i];
            if (p.fd < 0 || (!ended && !(p.revents & (POLLIN | POLLHUP | POLLERR)))) continue;
            ssize_t n = ::read(p.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                p.fd = -1;
                --open;
                continue;
            }
            auto size = static_cast<std::size_t>(n);
            if (p.fd == reached_fd) {
                // The first byte says the process reached the statement; orbatest's report of
                // its end follows.
                std::size_t from = out.reached ? 0 : 1;
                out.reached = true;
                append_bounded(out.report, chunk + from, size - from);
            } else if (p.fd == err_fd) {
                append_statement_err(out, chunk, size);
            } else {
                append_bounded(out.before, chunk, size);
            }
        }
    }
    if (out.err.size() > kStderrLimit) out.err.erase(0, out.err.size() - kStderrLimit);
}

// Runs the test `name` in a new process that stops at `place`; how it ended and what it wrote.
// False when the process could not be started.
bool run_child(const std::string& name, const std::string& place, int& status, ChildOutput& out,
               std::string& problem) {
    // Standard error before the statement, from the statement on, and the reached signal.
    int pipes[3][2];
    for (int i = 0; i < 3; ++i) {
        if (::pipe2(pipes[i], O_CLOEXEC) != 0) {
            problem = std::strerror(errno);
            for (int j = 0; j < i; ++j) {
                ::close(pipes[j][0]);
                ::close(pipes[j][1]);
            }
            return false;
        }
    }
    std::vector<std::string> env_text;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        bool dropped = false;
        for (const char* var : kDroppedVars)
            dropped |= std::strncmp(*e, var, std::strlen(var)) == 0;
        if (!dropped) env_text.emplace_back(*e);
    }
    env_text.push_back(std::string(kDeathTestVar) + "=" + name + "\x1f" + place + "\x1f" +
                       std::to_string(kReachedFd) + "\x1f" + std::to_string(::getpid()));
    env_text.push_back("ORBA_TEST_SUPERVISE=0");
    std::vector<char*> envp;
    for (auto& s : env_text)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string exe = "/proc/self/exe";
    // The test runs there even when it is ignored (a run of ignored tests reached it).
    std::vector<std::string> args_text = {exe, "--exact",     name,
                                          "--test-threads", "1", "--nocapture",
                                          "--include-ignored"};
    std::vector<char*> argv;
    for (auto& s : args_text)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes[0][1], 2);
    posix_spawn_file_actions_adddup2(&actions, pipes[2][1], kReachedFd);
    posix_spawn_file_actions_adddup2(&actions, pipes[1][1], kStatementErrFd);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    for (auto& p : pipes)
        ::close(p[1]);
    if (spawned != 0) {
        problem = std::strerror(spawned);
        for (auto& p : pipes)
            ::close(p[0]);
        return false;
    }
    const int pid_fd = open_pidfd(pid);
    read_child(pipes[0][0], pipes[1][0], pipes[2][0], pid_fd, out);
    if (pid_fd >= 0) ::close(pid_fd);
    for (auto& p : pipes)
        ::close(p[0]);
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
        // every assertion after it, are the test's process's to judge. It ends with the test's
        // thread that started it, whether that ends the test's process or the test's time limit
        // does (when its process was already gone, it ends now).
        std::string_view w(wanted);
        if (auto last = w.rfind('\x1f'); last != std::string_view::npos) {
            const pid_t parent = static_cast<pid_t>(std::atol(w.substr(last + 1).data()));
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (parent > 0 && ::getppid() != parent) ::_exit(kSurvivedStatus);
        }
        std::string expected = name + "\x1f" + place + "\x1f";
        if (w.substr(0, expected.size()) != expected) return false;
        int fd = std::atoi(std::string(w.substr(expected.size())).c_str());
        // The statement's standard error is searched, so it starts here: what the test wrote
        // before (and orbatest's reports of its earlier checks) went to another pipe.
        std::fflush(stderr);
        ::dup2(kStatementErrFd, 2);
        ::close(kStatementErrFd);
        char byte = 1;
        (void)!::write(fd, &byte, 1);
        // orbatest's report of how this process ends follows on the same descriptor.
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        runtime::send_end_reports_to(fd);
        return true;
    }

    int status = 0;
    ChildOutput out(site.text);
    std::string problem;
    if (!run_child(name, place, status, out, problem)) {
        fail_death(site, std::string("death test `") + site.statement +
                             "` could not start its process: " + problem);
        return false;
    }
    std::string why;
    if (!out.reached) {
        why = "the new process did not reach the statement (it " + ending_text(status) + ")";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kSurvivedStatus) {
        why = "the statement returned";
    } else if (!ended_as_expected(site.expectation, status)) {
        why = "the process " + ending_text(status);
    } else if (!out.found) {
        why = "the process " + ending_text(status) + ", but its standard error does not contain " +
              unicode::quoted(site.text);
    }
    if (!why.empty()) {
        // Shown: why it did not reach the statement, or what it wrote from there on followed
        // by orbatest's report of its end.
        const std::string shown = out.reached ? out.err + out.report : out.before;
        fail_death(site, std::string("death test `") + site.statement + "` failed: expected " +
                             expectation_text(site.expectation) + ": " + why +
                             "\n stderr: " + unicode::quoted(shown));
    }
    return false;
}

void death_test_survived() {
    std::fflush(nullptr);
    ::_exit(kSurvivedStatus);
}

} // namespace orbatest::detail
