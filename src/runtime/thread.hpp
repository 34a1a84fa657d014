#pragma once
// Named harness threads with a configurable stack size, and the thread-creation hook that makes
// new threads inherit their creator's output capture.

#include <functional>
#include <memory>
#include <string>

#include "result.hpp"

namespace orbatest::runtime {

namespace detail {
struct ThreadState;
}

// Owns a started thread until it is joined.
class JoinHandle {
public:
    JoinHandle(JoinHandle&&) noexcept;
    JoinHandle& operator=(JoinHandle&&) noexcept;
    ~JoinHandle(); // detaches a thread that was not joined
    // Waits until the thread has ended; true when it ended by a panic.
    bool join();

private:
    friend Result<JoinHandle, int> spawn_named(std::string name, std::function<void()> body);
    explicit JoinHandle(std::shared_ptr<detail::ThreadState> s);
    std::shared_ptr<detail::ThreadState> state_;
};

// Starts `body` in a new thread whose report name is `name`, with the default stack size
// (ORBA_MIN_STACK, read once, else 2 MiB). On failure returns the errno of the refusal (EAGAIN
// for a temporary lack of resources). A panic escaping `body` ends the thread and is recorded
// for join().
Result<JoinHandle, int> spawn_named(std::string name, std::function<void()> body);

// The default stack size of harness threads, in bytes.
std::size_t min_stack_size();

// Makes every thread created from now on start with its creator's capture buffer.
void install_thread_hook();

} // namespace orbatest::runtime
