#pragma once
// Per-thread output capture: while a thread has a capture buffer installed, everything it prints
// through std::cout, std::cerr, std::clog, their wide forms and C stdio (narrow and wide) on
// stdout/stderr lands in the buffer.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orbatest::runtime {

struct OutputTail;

// A growable byte list behind a lock, shared by a test thread, the threads it starts and the
// harness, which copies it after the body has finished. A pass-through buffer records the output
// and also lets it reach the descriptors, for runs without capture.
class CaptureBuffer {
public:
    CaptureBuffer() = default;
    explicit CaptureBuffer(bool pass_through) : pass_through_(pass_through) {}

    void append(std::string_view bytes);
    // A copy of everything appended so far.
    std::string contents() const;
    // Everything appended so far, moved out (the buffer is left empty).
    std::string take_contents();
    // Calls `visit` with the bytes if the lock is free right now (for crash reports, which must
    // never wait); false when it is not.
    template <class F> bool try_visit(F&& visit) const {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        visit(std::string_view(bytes_));
        return true;
    }
    // A copy of what was appended after the first `offset` bytes.
    std::string contents_from(std::size_t offset) const;
    std::size_t size() const;
    // Drops what was appended after the first `size` bytes (a property test keeps only the
    // output of the case it reports). An attached tail keeps what it has seen.
    void truncate(std::size_t size);
    bool pass_through() const { return pass_through_; }
    // From now on every appended byte is copied into `tail` as well (null: into none).
    void attach_tail(OutputTail* tail);
    // Stops copying into the attached tail and returns it (null when none).
    OutputTail* detach_tail();

private:
    mutable std::mutex mutex_;
    std::string bytes_;
    OutputTail* tail_ = nullptr;
    const bool pass_through_ = false;
};

using CaptureRef = std::shared_ptr<CaptureBuffer>;

// Installs `buffer` (possibly null) as this thread's capture and returns the previous one.
CaptureRef set_output_capture(CaptureRef buffer);
// Installs `*buffer` (or nothing, for null) as this thread's capture without taking a reference:
// the caller keeps `*buffer` alive until another capture is installed. Unlike
// set_output_capture, it gives the thread nothing to release at its exit.
void lend_output_capture(const CaptureRef* buffer);
// This thread's capture buffer, if any.
CaptureRef current_output_capture();
// True when this thread has a capture buffer; cheaper than current_output_capture().
bool is_capturing();

// Pushes out what stdout, stderr and the C++ streams hold and takes the private copies of
// descriptors 1 and 2 that harness_fd() answers. Called once before the harness writes its first
// line; later calls do nothing. Cheap: a run that runs no test stops here.
void keep_harness_streams();

// Routes std::cout, std::cerr, std::clog (and the wide ones) and C stdout/stderr through the
// capture layer, after keep_harness_streams(). Called once before the first test starts; later
// calls do nothing. Output of threads without a buffer still reaches file descriptors 1 and 2,
// which stdout and stderr keep as their fileno.
void install_stdio_capture();

// After a test: if it reopened stdout or stderr (freopen) or assigned another stream to them,
// descriptors 1 and 2 are pointed back at the original outputs and the streams become capture
// streams again for the tests that follow. Costs two comparisons otherwise.
void reclaim_stdio();

// Prints harness text to the current capture buffer, or to file descriptors 1 / 2.
void print_stdout(std::string_view bytes);
void print_stderr(std::string_view bytes);

// The descriptor the harness writes its own standard output (1) or standard error (2) to. After
// keep_harness_streams these are private copies of the original descriptors, so a test that
// points descriptor 1 or 2 elsewhere (freopen, dup2) does not take the report with it.
int harness_fd(int std_fd);

// The process-wide locks of the real standard output and standard error. Everything the runtime
// and the harness write to file descriptors 1 and 2 is written under these.
std::recursive_mutex& stdout_lock();
std::recursive_mutex& stderr_lock();

// write(2) of all bytes to `fd`, retrying EINTR and short writes; errors are ignored.
void write_fd_ignoring_errors(int fd, std::string_view bytes);

// Harness bytes for standard output whose write waits for the next one: in a serial run the end
// of a result line goes out with the next "test <name> ... " line, in one write. Whoever writes to
// descriptor 1 or 2 next sends them first (the harness, output not captured, a crash report), so
// a reader sees the same bytes in the same order.
class HeldOutput {
public:
    // The most bytes kept back.
    static constexpr std::size_t kCapacity = 256;

    // Keeps `bytes` back; false (nothing kept) when they are too long or bytes are kept already:
    // the caller writes them itself, after those.
    bool hold(std::string_view bytes);
    // Moves the bytes kept back, if any, to `out` (room for kCapacity bytes), for the caller to
    // write before its own; returns how many. Async-signal-safe.
    std::size_t take(char* out);
    // True when bytes may be kept back (a cheap look, for writers that would take a lock first).
    bool any() const { return size_.load(std::memory_order_relaxed) != 0; }

private:
    // kBusy while the bytes are being copied in or out, so that a new hold never overwrites
    // bytes a writer is still copying.
    static constexpr std::size_t kBusy = ~std::size_t{0};
    char bytes_[kCapacity] = {};
    std::atomic<std::size_t> size_{0};
};

// The process's held standard-output bytes (static storage: usable from signal handlers).
HeldOutput& held_stdout();
// Writes the bytes kept back, if any, to the harness's standard output now. Async-signal-safe.
void release_held_stdout();

// Makes `stream` unbuffered (the C library's setvbuf; the capture_buffering.cpp wrappers keep the
// capture streams unbuffered whatever a test asks for).
void make_unbuffered(FILE* stream);

// For the wide C stdio entry points: 1 or 2 when `stream` is the capture layer's stdout or
// stderr (not reopened since), else 0.
int capture_stream_fd(FILE* stream);
// Routes bytes printed by the code under test on descriptor `fd` (1 or 2) of the capture layer.
void route_test_output(int fd, std::string_view bytes);
// Appends the UTF-8 form of `n` wide characters; values that are no Unicode scalar become U+FFFD.
void append_utf8(std::string& out, const wchar_t* text, std::size_t n);
// Writes `n` wide characters to a stream the capture layer does not own, under its lock.
// Returns false on an error of the stream.
bool write_wide_to_stream(FILE* stream, const wchar_t* text, std::size_t n);

} // namespace orbatest::runtime
