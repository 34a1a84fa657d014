// The supervisor: runs the selected tests in worker processes and reports what they send.
#include "supervise/supervisor.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "env.hpp"
#include "overloaded.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "runtime/signals.hpp"
#include "supervise/protocol.hpp"
#include "supervise/worker.hpp"
#include "test_runtime.hpp"

namespace orbatest::supervise {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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

// One worker process as the supervisor sees it.
struct Worker {
    pid_t pid = -1;
    int frames_fd = -1; // reading end, non-blocking
    int go_fd = -1;     // writing end of the go-ahead pipe, without capture
    int pid_fd = -1;
    EndRecord* record = nullptr;
};

// True when the worker ended by a stop signal: one passed on from this process, or SIGINT or
// SIGTERM that it got itself (and reported as a stopped run).
bool ended_by_stop_signal(const Worker& worker, int status) {
    if (!WIFSIGNALED(status)) return stop_signal.load() != 0;
    int sig = WTERMSIG(status);
    if (stop_signal.load() != 0) return true;
    return (sig == SIGINT || sig == SIGTERM) && worker.record->written.load() == 0;
}

// Keeps `text` for the rest of the process (skip reasons are read until the report's end).
std::string_view keep_text(std::string text) {
    static auto* kept = new std::deque<std::string>;
    kept->push_back(std::move(text));
    return kept->back();
}

// How a worker's part of the run went.
enum class WorkerEnd { Finished, Died, Stopped };

class Supervisor {
public:
    Supervisor(const TestOpts& opts, SelectedTests& selected, std::size_t concurrency,
               const EventCallback& notify, std::chrono::nanoseconds warn_timeout)
        : opts_(opts), selected_(selected), concurrency_(concurrency), notify_(notify),
          warn_timeout_(warn_timeout), announced_(selected.all.size(), false),
          queue_(selected.tests.begin(), selected.tests.end()) {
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
    // Reports one frame; true when the run stops at it.
    io::IoResult<bool> relay(Frame&& frame, Worker& worker, bool& done);
    // After a worker ended early: the test that ended it fails, the others go back to the queue.
    io::IoResult<bool> settle_death(const Worker& worker, int status);
    // Ends and reaps the worker; its wait status.
    int reap(Worker& worker, bool kill_first);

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
};

io::IoResult<void> Supervisor::run() {
    install_forwarding();
    while (stop_signal.load() == 0) {
        Worker worker;
        if (!suspects_.empty()) {
            worker = start_worker({suspects_.front()}, {}, 1);
            suspects_.pop_front();
        } else if (!queue_.empty() || !benches_.empty()) {
            worker = start_worker({queue_.begin(), queue_.end()},
                                  {benches_.begin(), benches_.end()}, concurrency_);
        } else {
            break;
        }
        auto end = follow(worker);
        if (!end) {
            reap(worker, true);
            return unexpected(std::move(end).error());
        }
        if (*end == WorkerEnd::Stopped) {
            reap(worker, true);
            return {};
        }
        int status = reap(worker, false);
        if (ended_by_stop_signal(worker, status)) {
            // The worker has written the report of a stopped run; this process ends the same
            // way, with the report on standard output cut where it was.
            release_record(worker.record);
            if (stop_signal.load() == 0) stop_signal.store(WTERMSIG(status));
            runtime::release_held_stdout();
            end_run_as_workers_did();
            return {};
        }
        if (*end == WorkerEnd::Died || !running_.empty()) {
            auto stop = settle_death(worker, status);
            release_record(worker.record);
            if (!stop) return unexpected(std::move(stop).error());
            if (*stop) return {};
        } else {
            release_record(worker.record);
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
    worker.record = map_record();
    // Nothing buffered in this process may be written twice.
    std::cout.flush();
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        runtime::fatal_error(std::string("failed to start the test process: ") +
                             std::strerror(errno));
    }
    if (pid == 0) {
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
        WorkerTask task{std::move(tests), std::move(benches), concurrency, fd, go_fd,
                        worker.record};
        worker_main(opts_, selected_, std::move(task), warn_timeout_, &prepare_worker_runtime);
    }
    ::close(fds[1]);
    if (go[0] >= 0) ::close(go[0]);
    worker.go_fd = go[1];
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
    std::string buffer;
    std::size_t pos = 0;
    bool done = false;
    bool exited = false;
    char chunk[64 * 1024];
    for (;;) {
        // Whole frames first, in the order they came.
        while (auto frame = decode_frame(buffer, pos)) {
            auto stop = relay(std::move(*frame), worker, done);
            if (!stop) return unexpected(std::move(stop).error());
            if (*stop) return WorkerEnd::Stopped;
        }
        buffer.erase(0, pos);
        pos = 0;

        ssize_t n = ::read(worker.frames_fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) break; // every writer has gone
        if (errno == EINTR) continue;
        if (errno != EAGAIN) break;
        if (exited) break; // drained after the worker ended (a process it forked may hold the pipe)

        pollfd fds[2] = {{worker.frames_fd, POLLIN, 0}, {worker.pid_fd, POLLIN, 0}};
        int count = worker.pid_fd >= 0 ? 2 : 1;
        // Without a process descriptor the worker's end is checked now and then.
        int timeout_ms = worker.pid_fd >= 0 ? -1 : 100;
        int ready = ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
        if (ready < 0 && errno != EINTR) break;
        if (count == 2 && (fds[1].revents & POLLIN)) exited = true;
        if (count == 1 && ready == 0) {
            int status = 0;
            if (::waitpid(worker.pid, &status, WNOHANG | __WALL) == worker.pid) {
                // Reaped here: reap() must not wait again.
                worker.pid = -status - 1;
                exited = true;
            }
        }
    }
    ::close(worker.frames_fd);
    worker.frames_fd = -1;
    return done ? WorkerEnd::Finished : WorkerEnd::Died;
}

io::IoResult<bool> Supervisor::relay(Frame&& frame, Worker& worker, bool& done) {
    return std::visit(overloaded{
                          [&](Frame::Wait& w) -> io::IoResult<bool> {
                              std::size_t pos = w.id.value;
                              auto queued = std::find(queue_.begin(), queue_.end(), pos);
                              if (queued != queue_.end()) queue_.erase(queued);
                              auto bench = std::find(benches_.begin(), benches_.end(), pos);
                              if (bench != benches_.end()) benches_.erase(bench);
                              running_.push_back(pos);
                              // A test run again after a worker ended is announced once.
                              if (!announced_[pos]) {
                                  announced_[pos] = true;
                                  ORBA_TRY(notify_(TestEvent::Wait{w.id, selected_.desc(w.id)}));
                              }
                              if (worker.go_fd >= 0) {
                                  char go = 1;
                                  while (::write(worker.go_fd, &go, 1) < 0 && errno == EINTR) {
                                  }
                              }
                              return false;
                          },
                          [&](Frame::Result& r) -> io::IoResult<bool> {
                              CompletedTest& completed = r.completed;
                              std::erase(running_, completed.id.value);
                              if (completed.skip_reason)
                                  completed.skip_reason = keep_text(std::move(r.skip_text));
                              TestDesc& desc = selected_.desc(completed.id);
                              if (completed.skip_reason) {
                                  desc.ignore_message =
                                      completed.skip_reason->empty()
                                          ? std::nullopt
                                          : std::optional<std::string_view>(*completed.skip_reason);
                              }
                              bool stop = completed.result.is_failing() && opts_.fail_fast;
                              ORBA_TRY(notify_(TestEvent::Result{desc, completed}));
                              return stop;
                          },
                          [&](Frame::Timeout& t) -> io::IoResult<bool> {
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

// The failure text for a test that ended its worker.
std::string cause_of_end(const EndRecord& record, bool recorded, int status) {
    using How = runtime::ProcessEnd::How;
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

io::IoResult<bool> Supervisor::settle_death(const Worker& worker, int status) {
    const EndRecord& record = *worker.record;
    bool recorded = record.written.load() != 0;
    std::optional<std::size_t> culprit;
    if (recorded && record.has_culprit) {
        std::string_view name(record.name, record.name_len);
        for (std::size_t pos : running_) {
            if (selected_.all[pos].desc.name.as_slice() == name) {
                culprit = pos;
                break;
            }
        }
    }
    if (!culprit && running_.size() == 1) culprit = running_.front();

    if (!culprit) {
        if (running_.empty()) {
            // Nothing was running: a thread left behind by a finished test, or the harness.
            broken = true;
            std::string line = "error: the test process ended outside any test: " +
                               cause_of_end(record, recorded, status) + "\n";
            runtime::write_fd_ignoring_errors(runtime::harness_fd(2), line);
            // The tests not yet run are still run; each worker that ends this way has started
            // at least one test (or the queue is empty), so the run comes to an end.
            return queue_.empty() && benches_.empty() && suspects_.empty();
        }
        // Several tests were running and none is known to have ended the worker: each runs
        // again alone, and the one that ends its worker again is the culprit.
        suspects_.insert(suspects_.begin(), running_.begin(), running_.end());
        running_.clear();
        return false;
    }

    std::string output;
    if (recorded && record.has_culprit) {
        if (record.output_dropped != 0) {
            output = "[" + std::to_string(record.output_dropped) + " earlier bytes left out]\n";
        }
        output.append(record.output, record.output_len);
    }
    CompletedTest completed{TestId{*culprit},
                            TestResult::FailedMsg{cause_of_end(record, recorded, status)},
                            std::nullopt, std::move(output), std::nullopt};
    std::erase(running_, *culprit);
    // The tests that ran beside it run again, first.
    queue_.insert(queue_.begin(), running_.begin(), running_.end());
    running_.clear();
    bool stop = opts_.fail_fast;
    ORBA_TRY(notify_(TestEvent::Result{selected_.desc(completed.id), completed}));
    return stop;
}

int Supervisor::reap(Worker& worker, bool kill_first) {
    if (kill_first && worker.pid > 0) ::kill(worker.pid, SIGKILL);
    int status = 0;
    if (worker.pid > 0) {
        while (::waitpid(worker.pid, &status, __WALL) < 0 && errno == EINTR) {
        }
    } else {
        status = -(worker.pid + 1);
    }
    for (int* fd : {&worker.frames_fd, &worker.pid_fd, &worker.go_fd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    worker_pid.store(0);
    return status;
}

} // namespace

bool supervision_wanted(const TestOpts& opts) {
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
