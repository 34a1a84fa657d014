#pragma once
// Per-thread output capture: while a thread has a capture buffer installed, everything it prints
// through std::cout, std::cerr, std::clog and C stdio on stdout/stderr lands in the buffer.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orbatest::runtime {

// A growable byte list behind a lock, shared by a test thread, the threads it starts and the
// harness, which copies it after the body has finished.
class CaptureBuffer {
public:
    void append(std::string_view bytes);
    // A copy of everything appended so far.
    std::string contents() const;
    // Calls `visit` with the bytes if the lock is free right now (for crash reports, which must
    // never wait); false when it is not.
    template <class F> bool try_visit(F&& visit) const {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        visit(std::string_view(bytes_));
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::string bytes_;
};

using CaptureRef = std::shared_ptr<CaptureBuffer>;

// Installs `buffer` (possibly null) as this thread's capture and returns the previous one.
CaptureRef set_output_capture(CaptureRef buffer);
// This thread's capture buffer, if any.
CaptureRef current_output_capture();
// True when this thread has a capture buffer; cheaper than current_output_capture().
bool is_capturing();

// Routes std::cout, std::cerr, std::clog and C stdout/stderr through the capture layer. Called
// once before a captured run; later calls do nothing. Output of threads without a buffer still
// reaches the real standard output and standard error.
void install_stdio_capture();

// Prints to the current capture buffer, or to the real standard output / standard error.
void print_stdout(std::string_view bytes);
void print_stderr(std::string_view bytes);

// The process-wide locks of the real standard output and standard error. Everything the runtime
// and the harness write to file descriptors 1 and 2 is written under these.
std::recursive_mutex& stdout_lock();
std::recursive_mutex& stderr_lock();

// write(2) of all bytes to `fd`, retrying EINTR and short writes; errors are ignored.
void write_fd_ignoring_errors(int fd, std::string_view bytes);

} // namespace orbatest::runtime
