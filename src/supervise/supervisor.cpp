// The supervisor: runs the selected tests in worker processes and reports what they send.
#include "supervise/supervisor.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "env.hpp"
#include "overloaded.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "runtime/signals.hpp"
#include "skip.hpp"
#include "supervise/protocol.hpp"
#include "supervise/spin.hpp"
#include "supervise/worker.hpp"
#include "switches/switches.hpp"
#include "test_runtime.hpp"

namespace orbatest::supervise {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The most output tails a worker gets (each reserves a MiB of address space; pages are used only
// as tests print).
constexpr std::size_t kMaxTails = 256;

std::atomic<pid_t> worker_pid{0};
std::atomic<int> stop_signal{0};
bool broken = false;

// Passes a stop signal on to the worker, which reports and ends; the supervisor then ends the
// same way.
void forward_stop_signal(int sig) {
    int saved = errno;
    stop_signal.store(sig);
    if (pid_t pid = worker_pid.load(); pid > 0) ::kill(pid, sig);
    errno = saved;
}

void install_forwarding() {
    for (int sig : kStopSignals) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        // A signal inherited as ignored (SIGINT of a background job) stays ignored.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = &forward_stop_signal;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(sig, &action, nullptr);
    }
}

// In a new worker: the stop signals get their default action back before the crash handlers
// look at them.
void reset_forwarding() {
    for (int sig : kStopSignals) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != &forward_stop_signal)
            continue;
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
    }
}

// True when a debugger or tracer is attached to this process.
bool traced() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            return line.find_first_not_of(" \t0", 10) != std::string::npos;
        }
    }
    return false;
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

// A thread of a test that calls ptrace(PTRACE_TRACEME) makes the supervisor, its process's parent,
// its tracer. Such a thread stops at each signal until its tracer lets it go, and once ended stays
// a zombie, keeping the whole worker from being reaped, until its tracer waits for it. Each thread
// of worker `pid` that is this process's tracee is let go with the signal it stopped for, or
// reaped; for any other thread the wait fails at once.
void release_tracees(pid_t pid) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    DIR* dir = ::opendir(path);
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long tid = std::strtol(entry->d_name, &end, 10);
        // The main thread runs no test; waiting for it would reap the worker itself.
        if (end == entry->d_name || *end != '\0' || tid <= 0 || tid == pid) continue;
        int status = 0;
        if (::waitpid(static_cast<pid_t>(tid), &status, WNOHANG | __WALL) == tid &&
            WIFSTOPPED(status)) {
            ::ptrace(PTRACE_DETACH, static_cast<pid_t>(tid), nullptr,
                     reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
        }
    }
    ::closedir(dir);
}

// How often a worker that sends nothing is checked for threads stopped by tracing.
constexpr int kTraceeCheckMs = 250;

// One worker process as the supervisor sees it.
struct Worker {
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;     // its wait status, once reaped
    bool killed = false; // the supervisor sent it SIGKILL
    int frames_fd = -1; // reading end, non-blocking
    int go_fd = -1;     // writing end of the go-ahead pipe, without capture
    int pid_fd = -1;
    MappedRecord mapped;
    EndRecord* record = nullptr;
    std::vector<std::size_t> task; // what it was given, in start order: tests, then benchmarks
    std::uint64_t shown = 0;       // test starts shown, for the go-ahead
    std::size_t concurrency = 1;
    bool in_step = false; // it starts a test only once its start is shown
    std::optional<FrameDecoder> decoder;
    // Why its frames were refused; the worker is then ended as a broken one.
    std::optional<std::string> malformed;
};

// How long a worker may take to end after its last frame, or after a stop signal was passed on.
constexpr auto kEndGrace = std::chrono::seconds(3);

// After this many worker ends in a row that no test can be blamed for, the run stops.
constexpr int kMaxEndsOutsideTests = 3;

// How long the supervisor of a serial run watches for the worker's next frame before it sleeps.
constexpr auto kFrameSpin = std::chrono::microseconds(50);

// True when the worker ended by a stop signal: one passed on from this process, or a stop request
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that it got itself and reported as a stopped run.
bool ended_by_stop_signal(const Worker& worker, int status) {
    if (!WIFSIGNALED(status)) return stop_signal.load() != 0;
    int sig = WTERMSIG(status);
    if (stop_signal.load() != 0) return true;
    bool stop_request = sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT;
    return stop_request && !worker.record->intact();
}

// ORBA_TEST_TIMEOUT: the hard time limit of tests without their own; zero when unset. The entry
// operation has already turned a bad value into an error.
std::chrono::nanoseconds default_time_limit() {
    auto limit = switches::time_limit_from_env();
    if (!limit) runtime::fatal_error(limit.error());
    return *limit;
}

// Seconds as the shortest decimal text, to the millisecond: "5", "0.25".
std::string seconds_text(std::chrono::nanoseconds limit) {
    std::int64_t ms = (limit.count() + 500'000) / 1'000'000;
    std::string text = std::to_string(ms / 1000);
    if (std::int64_t frac = ms % 1000) {
        std::string f = std::to_string(frac);
        f.insert(0, 3 - f.size(), '0');
        while (f.back() == '0')
            f.pop_back();
        text += "." + f;
    }
    return text;
}

// How a worker's part of the run went.
enum class WorkerEnd { Finished, Died, Stopped };

class Supervisor {
public:
    Supervisor(const TestOpts& opts, SelectedTests& selected, std::size_t concurrency,
               const EventCallback& notify, std::chrono::nanoseconds warn_timeout)
        : opts_(opts), selected_(selected), concurrency_(concurrency), notify_(notify),
          warn_timeout_(warn_timeout), announced_(selected.all.size(), false),
          queue_(selected.tests.begin(), selected.tests.end()),
          default_limit_(default_time_limit()), started_(selected.all.size()),
          finished_(selected.all.size(), false) {
        if (opts.bench_benchmarks) {
            benches_.assign(selected.benches.begin(), selected.benches.end());
        }
    }

    io::IoResult<void> run();

private:
    // Starts a worker for `tests` and `benches`, in that order.
    Worker start_worker(std::vector<std::size_t> tests, std::vector<std::size_t> benches,
                        std::size_t concurrency);
    // Relays the worker's frames until it ends.
    io::IoResult<WorkerEnd> follow(Worker& worker);
    // A test of the worker has started: it leaves the queue and is announced.
    io::IoResult<void> note_started(std::size_t pos);
    // Reports one frame; true when the run stops at it. A frame that contradicts the run marks
    // the worker as malformed instead.
    io::IoResult<bool> relay(Frame&& frame, Worker& worker, bool& done);
    // Reports a finished test (a result from the worker, or the failure its end is).
    io::IoResult<bool> finish(CompletedTest& completed);
    // After a worker ended early: the test that ended it fails, the others go back to the queue.
    io::IoResult<bool> settle_death(Worker& worker);
    // The run cannot go on (workers keep ending outside any test): the tests not run yet fail
    // with `why`.
    io::IoResult<bool> give_up(const std::string& why);
    // Runs the tests not run yet in this process, unsupervised: no worker could be started.
    io::IoResult<void> run_here();
    // Ends and reaps the worker; its wait status.
    int reap(Worker& worker, bool kill_first);
    // Closes what the supervisor holds of a worker that has sent its last frame, without waiting
    // for its end; a wait status of 0.
    int let_go(Worker& worker);
    // The hard time limit of the test at `pos`; zero when it has none.
    std::chrono::nanoseconds limit_of(std::size_t pos) const;
    // How long to wait for the worker before a running test's limit passes; -1: no limit.
    int poll_timeout_ms() const;
    // Ends the worker of a test that went past its limit, after asking it for the stack of the
    // test's thread.
    void stop_overdue(Worker& worker);

    const TestOpts& opts_;
    SelectedTests& selected_;
    std::size_t concurrency_;
    const EventCallback& notify_;
    std::chrono::nanoseconds warn_timeout_;
    std::vector<bool> announced_;      // by position: its Wait was reported
    std::deque<std::size_t> queue_;    // tests not started yet, in run order
    std::deque<std::size_t> benches_;  // benchmarks not started yet
    std::deque<std::size_t> suspects_; // tests to run alone: one of them ended a worker
    std::vector<std::size_t> running_; // started and not finished, in start order
    // Hard time limits: the default, when each running test with a limit started, and the test
    // that went past its limit and had its worker ended.
    std::chrono::nanoseconds default_limit_{0};
    std::vector<std::chrono::steady_clock::time_point> started_;
    std::optional<std::size_t> timed_out_;
    std::vector<bool> finished_; // by position: its result was reported
    int ends_outside_tests_ = 0; // worker ends in a row that no test was blamed for
};

io::IoResult<void> Supervisor::run() {
    install_forwarding();
    while (stop_signal.load() == 0) {
        Worker worker;
        if (!suspects_.empty()) {
            worker = start_worker({suspects_.front()}, {}, 1);
            if (worker.record != nullptr) suspects_.pop_front();
        } else if (!queue_.empty() || !benches_.empty()) {
            worker = start_worker({queue_.begin(), queue_.end()},
                                  {benches_.begin(), benches_.end()}, concurrency_);
        } else {
            break;
        }
        if (worker.record == nullptr) {
            runtime::write_fd_ignoring_errors(
                runtime::harness_fd(2),
                "warning: no test process could be started (a process limit?); the remaining "
                "tests run in this process\n");
            return run_here();
        }
        auto end = follow(worker);
        if (!end) {
            reap(worker, true);
            return unexpected(std::move(end).error());
        }
        if (*end == WorkerEnd::Stopped) {
            reap(worker, true);
            release_record(worker.mapped);
            return {};
        }
        // A worker that sent its last frame only exits: it is left to end on its own.
        int status = *end == WorkerEnd::Finished ? let_go(worker) : reap(worker, false);
        if (ended_by_stop_signal(worker, status)) {
            // The worker has written the report of a stopped run; this process ends the same
            // way, with the report on standard output cut where it was.
            release_record(worker.mapped);
            if (stop_signal.load() == 0) stop_signal.store(WTERMSIG(status));
            runtime::release_held_stdout();
            end_run_as_workers_did();
            return {};
        }
        if (*end == WorkerEnd::Died || !running_.empty()) {
            auto stop = settle_death(worker);
            release_record(worker.mapped);
            if (!stop) return unexpected(std::move(stop).error());
            if (*stop) return {};
        } else {
            release_record(worker.mapped);
        }
    }
    return {};
}

Worker Supervisor::start_worker(std::vector<std::size_t> tests, std::vector<std::size_t> benches,
                                std::size_t concurrency) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        runtime::fatal_error(std::string("failed to start the test process: ") +
                             std::strerror(errno));
    }
    Worker worker;
    int go[2] = {-1, -1};
    // The worker waits for each test's start to be shown when what the test writes straight to
    // the terminal (without capture, or to descriptor 1 itself) must come after it: always in a
    // run without capture, and in a serial run, whose output is in a fixed order.
    bool in_step = opts_.nocapture || concurrency == 1;
    if (in_step && ::pipe2(go, O_CLOEXEC) != 0) {
        runtime::fatal_error(std::string("failed to start the test process: ") +
                             std::strerror(errno));
    }
    // One output tail per test that can run at once, and one for a test whose thread is still
    // handing its result over as the next one starts.
    worker.mapped = map_record(std::min<std::size_t>(concurrency, kMaxTails - 1) + 1);
    worker.record = worker.mapped.record;
    worker.task = tests;
    worker.task.insert(worker.task.end(), benches.begin(), benches.end());
    worker.decoder.emplace(selected_.all.size());
    // Nothing buffered in this process may be written twice.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t supervisor = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0 && errno == EAGAIN) {
        // No process to spare (a process limit): the caller runs the tests here instead.
        for (int fd : {fds[0], fds[1], go[0], go[1]}) {
            if (fd >= 0) ::close(fd);
        }
        release_record(worker.mapped);
        worker.record = nullptr;
        return worker;
    }
    if (pid < 0) {
        runtime::fatal_error(std::string("failed to start the test process: ") +
                             std::strerror(errno));
    }
    if (pid == 0) {
        // Nobody would read what it reports once this process is gone (killed with SIGKILL,
        // say): it ends at once rather than go on starting tests.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != supervisor) ::_exit(kChannelLostStatus);
        ::close(fds[0]);
        reset_forwarding();
        // Out of the way of the descriptors tests open and close most.
        int fd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 100);
        if (fd >= 0)
            ::close(fds[1]);
        else
            fd = fds[1];
        if (go[1] >= 0) ::close(go[1]);
        int go_fd = go[0];
        if (go[0] >= 0) {
            go_fd = ::fcntl(go[0], F_DUPFD_CLOEXEC, 100);
            if (go_fd >= 0)
                ::close(go[0]);
            else
                go_fd = go[0];
        }
        WorkerTask task{std::move(tests), std::move(benches), concurrency, fd,
                        go_fd,            worker.record,     default_limit_};
        worker_main(opts_, selected_, std::move(task), warn_timeout_, &prepare_worker_runtime);
    }
    ::close(fds[1]);
    if (go[0] >= 0) ::close(go[0]);
    worker.go_fd = go[1];
    worker.in_step = in_step;
    worker.concurrency = concurrency;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    worker.pid = pid;
    worker.frames_fd = fds[0];
    worker.pid_fd = open_pidfd(pid);
    worker_pid.store(pid);
    // A stop signal that came while the worker was being started reaches it too.
    if (int sig = stop_signal.load()) ::kill(pid, sig);
    return worker;
}

io::IoResult<WorkerEnd> Supervisor::follow(Worker& worker) {
    const bool spin = worker.go_fd >= 0 && worker.concurrency == 1 && spinning_pays();
    SpinGate gate;
    std::string buffer;
    std::size_t pos = 0;
    bool done = false;
    bool exited = false;
    std::optional<std::chrono::steady_clock::time_point> grace_end;
    char chunk[64 * 1024];
    for (;;) {
        // Whole frames first, in the order they came.
        for (;;) {
            auto decoded = worker.decoder->next(buffer, pos);
            if (std::holds_alternative<FrameDecoder::NeedMore>(decoded)) break;
            if (auto* bad = std::get_if<FrameDecoder::Malformed>(&decoded)) {
                worker.malformed = bad->why;
                break;
            }
            auto stop = relay(std::move(std::get<Frame>(decoded)), worker, done);
            if (!stop) return unexpected(std::move(stop).error());
            if (*stop) return WorkerEnd::Stopped;
            if (worker.malformed) break;
        }
        if (worker.malformed) {
            // Nothing more it says can be believed: it ends as a broken worker.
            if (worker.pid > 0 && !worker.reaped) ::kill(worker.pid, SIGKILL);
            worker.killed = true;
            done = false;
            break;
        }
        buffer.erase(0, pos);
        pos = 0;

        std::uint64_t writes = worker.record->frame_writes.load(std::memory_order_acquire);
        ssize_t n = ::read(worker.frames_fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) break; // every writer has gone
        if (errno == EINTR) continue;
        if (errno != EAGAIN) break;
        if (exited) break; // drained after the worker ended (a process it forked may hold the pipe)
        // A serial run's next frame usually comes within microseconds: watching the count of
        // writes for that long spares this process a sleep and a wake-up per test.
        auto written_since = [&] {
            return worker.record->frame_writes.load(std::memory_order_acquire) != writes;
        };
        if (spin && watch(gate, written_since, kFrameSpin)) continue;

        pollfd fds[2] = {{worker.frames_fd, POLLIN, 0}, {worker.pid_fd, POLLIN, 0}};
        int count = worker.pid_fd >= 0 ? 2 : 1;
        // Without a process descriptor the worker's end is checked now and then.
        int timeout_ms = poll_timeout_ms();
        if (worker.pid_fd < 0 && (timeout_ms < 0 || timeout_ms > 100)) timeout_ms = 100;
        // A worker that has sent its last frame, or has been asked to stop, gets a grace to end
        // (a thread of a test may hold a stdio lock its exit needs, or the test may ignore the
        // stop signal); after it, it is killed.
        auto now = std::chrono::steady_clock::now();
        if ((done || stop_signal.load() != 0) && !grace_end) grace_end = now + kEndGrace;
        if (grace_end) {
            if (now >= *grace_end) {
                if (!worker.reaped) ::kill(worker.pid, SIGKILL);
                worker.killed = true;
                break;
            }
            auto left = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(*grace_end - now).count());
            if (timeout_ms < 0 || timeout_ms > left) timeout_ms = left;
        }
        if (timeout_ms < 0 || timeout_ms > kTraceeCheckMs) timeout_ms = kTraceeCheckMs;
        int ready = ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
        if (ready == 0) release_tracees(worker.pid);
        if (ready == 0 && !timed_out_ && poll_timeout_ms() == 0) {
            stop_overdue(worker);
            continue;
        }
        if (ready < 0 && errno != EINTR) break;
        if (count == 2 && (fds[1].revents & POLLIN)) exited = true;
        if (count == 1 && ready == 0 && !worker.reaped) {
            int status = 0;
            if (::waitpid(worker.pid, &status, WNOHANG | __WALL) == worker.pid) {
                // Reaped here: reap() must not wait again.
                worker.reaped = true;
                worker.status = status;
                exited = true;
            }
        }
    }
    ::close(worker.frames_fd);
    worker.frames_fd = -1;
    return done ? WorkerEnd::Finished : WorkerEnd::Died;
}

io::IoResult<void> Supervisor::note_started(std::size_t pos) {
    auto queued = std::find(queue_.begin(), queue_.end(), pos);
    if (queued != queue_.end()) queue_.erase(queued);
    auto bench = std::find(benches_.begin(), benches_.end(), pos);
    if (bench != benches_.end()) benches_.erase(bench);
    running_.push_back(pos);
    if (limit_of(pos).count() > 0) started_[pos] = std::chrono::steady_clock::now();
    // A test run again after a worker ended is announced once.
    if (announced_[pos]) return {};
    announced_[pos] = true;
    return notify_(TestEvent::Wait{TestId{pos}, selected_.desc(TestId{pos})});
}

io::IoResult<bool> Supervisor::relay(Frame&& frame, Worker& worker, bool& done) {
    auto is_running = [&](std::size_t pos) {
        return std::find(running_.begin(), running_.end(), pos) != running_.end();
    };
    return std::visit(
        overloaded{
            [&](Frame::Wait& w) -> io::IoResult<bool> {
                std::size_t pos = w.id.value;
                // The worker is being ended for a test past its limit: what it starts now runs
                // again in the next worker.
                if (timed_out_) return false;
                if (std::find(worker.task.begin(), worker.task.end(), pos) == worker.task.end() ||
                    finished_[pos] || is_running(pos)) {
                    worker.malformed = "a frame starts test " + std::to_string(pos) +
                                       ", which is not one the process may start";
                    return false;
                }
                ORBA_TRY(note_started(pos));
                if (worker.go_fd >= 0) {
                    // The worker watches the count for a moment, then sleeps on
                    // the pipe; it is woken only when found asleep.
                    worker.record->shown.store(++worker.shown, std::memory_order_seq_cst);
                    if (worker.record->worker_sleeps.load(std::memory_order_seq_cst)) {
                        char go = 1;
                        while (::write(worker.go_fd, &go, 1) < 0 && errno == EINTR) {
                        }
                    }
                }
                return false;
            },
            [&](Frame::Result& r) -> io::IoResult<bool> {
                CompletedTest& completed = r.completed;
                std::size_t pos = completed.id.value;
                if (!is_running(pos)) {
                    // A test whose start was let go while its worker is ended for another.
                    if (timed_out_) return false;
                    worker.malformed = "a frame reports test " + std::to_string(pos) +
                                       ", which is not running";
                    return false;
                }
                // Settled by the worker's end, with its stack.
                if (timed_out_ == pos) return false;
                if (completed.skip_reason)
                    completed.skip_reason = detail::keep_skip_reason(std::move(r.skip_text));
                // A limit is final: a test that reports after its limit passed (a blocking call
                // that the request for its stack cut short, say) failed all the same.
                auto limit = limit_of(pos);
                if (limit.count() > 0 && std::chrono::steady_clock::now() >= started_[pos] + limit) {
                    completed.result =
                        TestResult::FailedMsg{"test exceeded its time limit of " +
                                              seconds_text(limit) + " s"};
                    completed.skip_reason.reset();
                }
                return finish(completed);
            },
            [&](Frame::Timeout& t) -> io::IoResult<bool> {
                if (!is_running(t.id.value)) {
                    if (timed_out_) return false;
                    worker.malformed = "a frame reports test " + std::to_string(t.id.value) +
                                       " running long, which is not running";
                    return false;
                }
                ORBA_TRY(notify_(TestEvent::Timeout{t.id, selected_.desc(t.id)}));
                return false;
            },
            [&](Frame::Done&) -> io::IoResult<bool> {
                done = true;
                return false;
            },
        },
        frame.value);
}

io::IoResult<bool> Supervisor::finish(CompletedTest& completed) {
    std::size_t pos = completed.id.value;
    std::erase(running_, pos);
    finished_[pos] = true;
    TestDesc& desc = selected_.desc(completed.id);
    if (completed.skip_reason) {
        desc.ignore_message = completed.skip_reason->empty()
                                  ? std::nullopt
                                  : std::optional<std::string_view>(*completed.skip_reason);
    }
    bool stop = completed.result.is_failing() && opts_.fail_fast;
    ORBA_TRY(notify_(TestEvent::Result{desc, completed}));
    return stop;
}

// The failure text for a test that ended its worker.
std::string cause_of_end(const Worker& worker, bool recorded) {
    using How = runtime::ProcessEnd::How;
    const EndRecord& record = *worker.record;
    const int status = worker.status;
    if (worker.malformed) return "the test's process sent a malformed report: " + *worker.malformed;
    if (recorded) {
        switch (record.how) {
        case How::Signal:
            return std::string("the test's process received signal ") +
                   runtime::describe_signal(record.signal);
        case How::StackOverflow:
            return "the test's thread overflowed its stack";
        case How::Exit:
            return "the test ended the process with exit(" + std::to_string(record.status) + ")";
        case How::QuickExit:
            return "the test ended the process with quick_exit()";
        }
    }
    if (WIFSIGNALED(status)) {
        return std::string("the test's process received signal ") +
               runtime::describe_signal(WTERMSIG(status));
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kChannelLostStatus) {
        return "the test closed or replaced a descriptor that the harness reports through";
    }
    return "the test ended the process with exit(" + std::to_string(code) + ")";
}

// The names of the tests at `positions`, for a run-level message: "`a`, `b`".
std::string names_of(const SelectedTests& selected, const std::vector<std::size_t>& positions) {
    std::string out;
    for (std::size_t pos : positions) {
        if (!out.empty()) out += ", ";
        out += "`" + std::string(selected.all[pos].desc.name.as_slice()) + "`";
    }
    return out;
}

io::IoResult<bool> Supervisor::settle_death(Worker& worker) {
    const EndRecord& record = *worker.record;
    const bool recorded = !worker.malformed && record.intact();
    const std::size_t count = selected_.all.size();
    // Every test the worker started and did not report was running when it ended: its start may
    // have been held back in the worker (frames go out in batches) or lost with its channel. A
    // worker in step runs nothing of a test before its start is shown.
    std::uint64_t started = worker.in_step ? 0
                                              : std::min<std::uint64_t>(record.started.load(),
                                                                        worker.task.size());
    for (std::size_t i = 0; i < started; ++i) {
        std::size_t pos = worker.task[i];
        if (!finished_[pos] &&
            std::find(running_.begin(), running_.end(), pos) == running_.end()) {
            ORBA_TRY(note_started(pos));
        }
    }
    auto is_running = [&](std::size_t pos) {
        return std::find(running_.begin(), running_.end(), pos) != running_.end();
    };
    std::optional<std::size_t> culprit = timed_out_;
    // A finished test whose thread, left running, ended the worker later.
    std::optional<std::size_t> left_behind;
    if (!culprit && recorded && record.culprit_key >= 1 && record.culprit_key <= count) {
        std::size_t pos = static_cast<std::size_t>(record.culprit_key - 1);
        if (is_running(pos))
            culprit = pos;
        else if (finished_[pos])
            left_behind = pos;
    }
    // Without a word from the worker, the only running test is the culprit when nothing else
    // can have run: a worker of one test at a time. In a parallel worker a test can end it and
    // leave no trace (close its channel, _exit() after its result was held back).
    const bool killed_from_outside = !worker.killed && !recorded && WIFSIGNALED(worker.status) &&
                                     WTERMSIG(worker.status) == SIGKILL;
    if (!culprit && !left_behind && running_.size() == 1) {
        const bool lost_channel =
            WIFEXITED(worker.status) && WEXITSTATUS(worker.status) == kChannelLostStatus;
        if (worker.concurrency == 1 || (recorded && !killed_from_outside && !lost_channel))
            culprit = running_.front();
    }

    if (!culprit) {
        std::string cause = cause_of_end(worker, recorded);
        if (left_behind) {
            // Its result stands; the run fails, and the tests beside it run again.
            broken = true;
            std::string line = "error: a thread that test `" +
                               std::string(selected_.all[*left_behind].desc.name.as_slice()) +
                               "` left running ended the test process: " + cause + "\n";
            runtime::write_fd_ignoring_errors(runtime::harness_fd(2), line);
            queue_.insert(queue_.begin(), running_.begin(), running_.end());
            running_.clear();
            return false;
        }
        if (killed_from_outside) {
            // The OOM killer or a user: not a test's doing as far as anyone can tell, but the run
            // cannot pass. The tests that were running run again, each alone.
            broken = true;
            std::string line = "error: the test process was killed by SIGKILL from outside the "
                               "tests";
            if (!running_.empty()) line += " while running " + names_of(selected_, running_);
            runtime::write_fd_ignoring_errors(runtime::harness_fd(2), line + "\n");
        }
        if (running_.empty()) {
            // Nothing was running: a thread left behind by a finished test, or the harness.
            broken = true;
            std::string line = "error: the test process ended outside any test: " + cause + "\n";
            runtime::write_fd_ignoring_errors(runtime::harness_fd(2), line);
            if (++ends_outside_tests_ >= kMaxEndsOutsideTests) {
                return give_up("not run: the test process ended outside any test " +
                               std::to_string(kMaxEndsOutsideTests) + " times in a row");
            }
            return queue_.empty() && benches_.empty() && suspects_.empty();
        }
        // Several tests were running and none is known to have ended the worker: each runs
        // again alone, and the one that ends its worker again is the culprit.
        suspects_.insert(suspects_.begin(), running_.begin(), running_.end());
        running_.clear();
        return false;
    }
    ends_outside_tests_ = 0;

    // What it printed up to its end, and the stack its thread was recorded with.
    std::string output;
    if (const runtime::OutputTail* tail =
            runtime::find_output_tail(record.tails(), worker.mapped.tail_count, *culprit + 1)) {
        if (std::uint64_t dropped = tail->dropped()) {
            output = "[" + std::to_string(dropped) + " earlier bytes left out]\n";
        }
        output += tail->kept();
    }
    if (recorded && record.culprit_key == *culprit + 1) {
        std::string stack = record.format_stack();
        if (!stack.empty() && !output.empty() && output.back() != '\n') output += '\n';
        output += stack;
    }
    std::string cause =
        timed_out_ ? "test exceeded its time limit of " + seconds_text(limit_of(*culprit)) + " s"
                   : cause_of_end(worker, recorded);
    timed_out_.reset();
    CompletedTest completed{TestId{*culprit}, TestResult::FailedMsg{std::move(cause)}, std::nullopt,
                            std::move(output), std::nullopt};
    std::erase(running_, *culprit);
    // The tests that ran beside it run again, first.
    queue_.insert(queue_.begin(), running_.begin(), running_.end());
    running_.clear();
    // finish() decides whether the run stops, from fail_fast as it was before the result was
    // reported: the console sets it during the report for ORBA_TEST_MAX_FAILURES.
    return finish(completed);
}

io::IoResult<bool> Supervisor::give_up(const std::string& why) {
    std::vector<std::size_t> left(suspects_.begin(), suspects_.end());
    left.insert(left.end(), queue_.begin(), queue_.end());
    left.insert(left.end(), benches_.begin(), benches_.end());
    suspects_.clear();
    queue_.clear();
    benches_.clear();
    for (std::size_t pos : left) {
        if (finished_[pos]) continue;
        ORBA_TRY(note_started(pos));
        CompletedTest completed{TestId{pos}, TestResult::FailedMsg{why}, std::nullopt, {},
                                std::nullopt};
        ORBA_TRY(finish(completed));
    }
    return true;
}

io::IoResult<void> Supervisor::run_here() {
    selected_.tests.assign(suspects_.begin(), suspects_.end());
    selected_.tests.insert(selected_.tests.end(), queue_.begin(), queue_.end());
    selected_.benches.assign(benches_.begin(), benches_.end());
    prepare_test_runtime(opts_);
    runtime::begin_guarded_run();
    auto ran = run_selected_in_process(
        opts_, selected_, concurrency_,
        [&](TestEvent&& event) -> io::IoResult<void> {
            // A test run again after a worker ended is announced once.
            if (auto* wait = std::get_if<TestEvent::Wait>(&event.value)) {
                if (announced_[wait->id.value]) return {};
                announced_[wait->id.value] = true;
            }
            return notify_(std::move(event));
        },
        warn_timeout_);
    runtime::end_guarded_run();
    return ran;
}

std::chrono::nanoseconds Supervisor::limit_of(std::size_t pos) const {
    std::chrono::nanoseconds own = selected_.all[pos].desc.timeout;
    return own.count() > 0 ? own : default_limit_;
}

int Supervisor::poll_timeout_ms() const {
    std::optional<std::chrono::steady_clock::time_point> first;
    for (std::size_t pos : running_) {
        auto limit = limit_of(pos);
        if (limit.count() <= 0) continue;
        auto deadline = started_[pos] + limit;
        if (!first || deadline < *first) first = deadline;
    }
    if (!first) return -1;
    auto left = *first - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return 0;
    // Rounded up, so that the wait never ends before the deadline.
    return static_cast<int>(std::min<std::int64_t>(
        std::chrono::ceil<std::chrono::milliseconds>(left).count(), 24 * 3600 * 1000));
}

void Supervisor::stop_overdue(Worker& worker) {
    auto now = std::chrono::steady_clock::now();
    for (std::size_t pos : running_) {
        auto limit = limit_of(pos);
        if (limit.count() > 0 && started_[pos] + limit <= now) {
            timed_out_ = pos;
            break;
        }
    }
    if (!timed_out_ || worker.pid <= 0 || worker.reaped) return;
    EndRecord& record = *worker.record;
    record.wanted_key = *timed_out_ + 1;
    // The stack is recorded at once (within a second, for a slow sanitized worker), unless the
    // test's thread blocks the signal; then it is left out. The request is repeated, for a test
    // whose thread had not yet begun when the limit passed (a limit of a millisecond).
    for (int i = 0; i < 500 && record.written.load() == 0; ++i) {
        if (i % 10 == 0) ::kill(worker.pid, snapshot_signal());
        ::usleep(2000);
    }
    ::kill(worker.pid, SIGKILL);
    worker.killed = true;
}

int Supervisor::let_go(Worker& worker) {
    // Its status is not waited for: a worker that sent its last frame exited 0.
    worker.reaped = true;
    worker.status = 0;
    return reap(worker, false);
}

int Supervisor::reap(Worker& worker, bool kill_first) {
    if (kill_first && worker.pid > 0 && !worker.reaped) {
        ::kill(worker.pid, SIGKILL);
        worker.killed = true;
    }
    if (worker.pid > 0 && !worker.reaped) {
        // Waited for in steps: a thread traced by this process can keep it from ending.
        int status = 0;
        for (int round = 0;; ++round) {
            pid_t got = ::waitpid(worker.pid, &status, WNOHANG | __WALL);
            if (got == worker.pid || (got < 0 && errno != EINTR)) break;
            if (got < 0) continue;
            if (round > 0) release_tracees(worker.pid);
            if (worker.pid_fd >= 0) {
                pollfd fd{worker.pid_fd, POLLIN, 0};
                ::poll(&fd, 1, kTraceeCheckMs);
            } else {
                ::usleep(round < 10 ? 1000 : 50'000);
            }
        }
        worker.reaped = true;
        worker.status = status;
    }
    for (int* fd : {&worker.frames_fd, &worker.pid_fd, &worker.go_fd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    worker_pid.store(0);
    return worker.status;
}

} // namespace

bool supervision_wanted(const TestOpts& opts) {
    (void)default_time_limit(); // a bad value is reported before any test runs
    if (opts.force_run_in_process) return false;
    if (auto value = env_var_utf8("ORBA_TEST_SUPERVISE"); value && *value == "0") return false;
    return !traced();
}

io::IoResult<void> run_supervised(const TestOpts& opts, SelectedTests& selected,
                                  std::size_t concurrency, const EventCallback& notify,
                                  std::chrono::nanoseconds warn_timeout) {
    if (selected.total_len() == 0) return {};
    Supervisor supervisor(opts, selected, concurrency, notify, warn_timeout);
    return supervisor.run();
}

bool run_broken() { return broken; }

void end_run_as_workers_did() {
    int sig = stop_signal.load();
    if (sig == 0) return;
    std::cout.flush();
    std::fflush(nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

} // namespace orbatest::supervise
