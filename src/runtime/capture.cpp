// Output capture.
//
// stdout and stderr are replaced by unbuffered fopencookie streams whose write function looks at
// the printing thread's capture buffer, and the six standard C++ streams get streambufs without a
// put area that do the same. Unbuffered streams matter: a buffered stream would mix partial lines
// of different threads. Both streams share one lock, which the C++ and wide paths take as well,
// so what one call writes reaches the buffer in one piece whichever path another thread uses.
//
// The cookie streams report descriptors 1 and 2 as their fileno, so fileno(), isatty() and
// direct writes behave as without the harness, and glibc's freopen() turns them back into plain
// file streams on those descriptors. From then on the stream is no longer ours (its jump table
// changed), and the C++ streams follow C stdio to wherever it now goes, as they do in a plain
// program. The harness keeps private copies of descriptors 1 and 2 for its own report, and after
// such a test it points the descriptors back and installs fresh capture streams (reclaim_stdio).

#include "runtime/capture.hpp"

#include "io/writer.hpp"

#include "orbatest/capture.hpp"
#include "runtime/output_tail.hpp"
#include "runtime/test_context.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <pthread.h>
#include <streambuf>
#include <unistd.h>
#include <utility>
#include <vector>
#include <wchar.h>

namespace orbatest::runtime {
namespace {

// The installed buffer is reached through a plain pointer, so that a thread that only borrows one
// (a test's own thread) registers no thread-exit destructor; tls_owned_capture holds the
// reference for set_output_capture and is only touched by it.
thread_local const CaptureRef* tls_capture = nullptr;
thread_local bool tls_has_capture = false;

CaptureRef& tls_owned_capture() {
    thread_local CaptureRef owned;
    return owned;
}

std::atomic<int> harness_fds[3] = {0, 1, 2};

constinit HeldOutput held_output;

// One of the capture layer's two C streams and the jump table glibc gave it; freopen() installs
// another table in the same FILE object, which is how a reopened stream is recognised.
struct OwnedStream {
    std::atomic<FILE*> file{nullptr};
    std::atomic<const void*> jumps{nullptr};
    // Set when a test fclose()d it: `file` is then freed memory, only compared, never read.
    std::atomic<bool> closed{false};
};
OwnedStream owned_streams[3];

const void* jumps_of(FILE* f) {
    // glibc keeps a FILE's jump table right after the public struct (struct _IO_FILE_plus).
    auto* slot =
        reinterpret_cast<const void* const*>(reinterpret_cast<const char*>(f) + sizeof(FILE));
    return __atomic_load_n(slot, __ATOMIC_RELAXED);
}

// True when `f` is the capture stream of `fd` after a test closed it.
bool is_closed_owned(int fd, FILE* f) {
    const OwnedStream& s = owned_streams[fd];
    return f != nullptr && f == s.file.load(std::memory_order_relaxed) &&
           s.closed.load(std::memory_order_acquire);
}

bool is_owned(int fd, FILE* f) {
    const OwnedStream& s = owned_streams[fd];
    return f != nullptr && f == s.file.load(std::memory_order_relaxed) &&
           !s.closed.load(std::memory_order_acquire) &&
           jumps_of(f) == s.jumps.load(std::memory_order_relaxed);
}

// The C stream of `fd`; none while it is a capture stream that a test closed.
FILE* c_stream(int fd) {
    FILE* f = fd == 1 ? stdout : stderr;
    return is_closed_owned(fd, f) ? nullptr : f;
}

// Routes bytes printed on one of the two standard streams.
void route(int fd, std::string_view bytes) {
    if (in_forked_child()) [[unlikely]] {
        // A process forked by a test writes to its descriptors, as it would after exec: the
        // buffers and locks here are the parent's, and the parent reads none of the child's.
        write_fd_ignoring_errors(fd, bytes);
        return;
    }
    if (tls_has_capture) {
        CaptureBuffer& buffer = **tls_capture;
        buffer.append(bytes);
        if (!buffer.pass_through()) return;
    }
    std::lock_guard lock(fd == 1 ? stdout_lock() : stderr_lock());
    if (fd == 1) {
        release_held_stdout();
    } else if (held_output.any()) {
        // Held bytes go out before what reaches the other stream of the same terminal.
        std::lock_guard out_lock(stdout_lock());
        release_held_stdout();
    }
    write_fd_ignoring_errors(fd, bytes);
}

// Output of the C++ streams: captured while C stdio on the same descriptor is (under the capture
// streams' lock), otherwise it goes wherever the C stream now points.
void route_cxx(int fd, std::string_view bytes) {
    ::pthread_testcancel();
    FILE* f = c_stream(fd);
    if (is_owned(fd, f)) {
        ::flockfile(f);
        route(fd, bytes);
        ::funlockfile(f);
        return;
    }
    if (f == nullptr) {
        route(fd, bytes);
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
}

void route_cxx_wide(int fd, const wchar_t* text, std::size_t n) {
    ::pthread_testcancel();
    FILE* f = c_stream(fd);
    if (is_owned(fd, f) || f == nullptr) {
        std::string bytes;
        append_utf8(bytes, text, n);
        if (f != nullptr) ::flockfile(f);
        route(fd, bytes);
        if (f != nullptr) ::funlockfile(f);
        return;
    }
    (void)write_wide_to_stream(f, text, n);
}

ssize_t cookie_write(void* cookie, const char* buf, size_t size) {
    // A cancellation point, as write(2) is for the C library's own streams (before anything
    // here takes a lock).
    ::pthread_testcancel();
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
    route(fd, std::string_view(buf, size));
    return static_cast<ssize_t>(size);
}

// The areas given to the capture streams for wide output, kept reachable once a stream is closed.
std::vector<void*>& wide_areas() {
    static auto* areas = new std::vector<void*>;
    return *areas;
}

// fclose() of a capture stream: glibc frees the FILE object after this returns.
int cookie_close(void* cookie) {
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
    owned_streams[fd].closed.store(true, std::memory_order_release);
    return 0;
}

// A streambuf without a put area: every character and every block goes through route_cxx().
class RoutingStreambuf : public std::streambuf {
public:
    explicit RoutingStreambuf(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        char c = traits_type::to_char_type(ch);
        route_cxx(fd_, std::string_view(&c, 1));
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        route_cxx(fd_, std::string_view(s, static_cast<std::size_t>(n)));
        return n;
    }

private:
    int fd_;
};

// The wide form: characters are stored as UTF-8 whatever the stream's locale.
class WideRoutingStreambuf : public std::wstreambuf {
public:
    explicit WideRoutingStreambuf(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        wchar_t c = traits_type::to_char_type(ch);
        route_cxx_wide(fd_, &c, 1);
        return ch;
    }
    std::streamsize xsputn(const wchar_t* s, std::streamsize n) override {
        route_cxx_wide(fd_, s, static_cast<std::size_t>(n));
        return n;
    }

private:
    int fd_;
};

// The lock of both capture streams. Every write through them, and every write of the C++ and
// wide paths while they are in place, happens under it, so what one call writes stays together
// even when a stdio call needs several writes (puts writes the text, then the line feed). glibc
// takes a zeroed lock as unlocked.
alignas(64) unsigned char stream_lock[64];

FILE* make_cookie_stream(int fd) {
    cookie_io_functions_t io{};
    io.write = &cookie_write;
    io.close = &cookie_close;
    FILE* f = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "w", io);
    if (f == nullptr) return nullptr;
    make_unbuffered(f);
    f->_lock = stream_lock;
    // fileno() answers the descriptor the stream stands for; freopen() then reuses it.
    f->_fileno = fd;
    // Cookie streams have no wide state; freopen() makes a plain file stream of this object,
    // which may then be used for wide output and needs that state (glibc initialises a zeroed
    // area on first wide use).
    f->_wide_data = static_cast<struct _IO_wide_data*>(std::calloc(1, 1024));
    wide_areas().push_back(f->_wide_data);
    owned_streams[fd].jumps.store(jumps_of(f), std::memory_order_relaxed);
    owned_streams[fd].file.store(f, std::memory_order_relaxed);
    owned_streams[fd].closed.store(false, std::memory_order_release);
    return f;
}

// The routing streambufs, once installed.
std::streambuf* routing_bufs[2] = {nullptr, nullptr};
std::wstreambuf* wide_routing_bufs[2] = {nullptr, nullptr};

// A standard stream still routed here that a test left failed (a thread cancelled inside an
// output operation leaves badbit behind, as in any program) prints again for the next tests.
template <class Stream, class Buf> void clear_failed_stream(Stream& stream, Buf* routing) {
    if (routing != nullptr && stream.rdstate() != std::ios_base::goodbit &&
        stream.rdbuf() == routing) {
        stream.clear();
    }
}

} // namespace

void CaptureBuffer::append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    bytes_.append(bytes);
    if (tail_ != nullptr) tail_->append(bytes);
}

void CaptureBuffer::attach_tail(OutputTail* tail) {
    std::lock_guard lock(mutex_);
    tail_ = tail;
}

OutputTail* CaptureBuffer::detach_tail() {
    std::lock_guard lock(mutex_);
    return std::exchange(tail_, nullptr);
}

std::string CaptureBuffer::contents() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::string CaptureBuffer::take_contents() {
    std::lock_guard lock(mutex_);
    return std::move(bytes_);
}

std::string CaptureBuffer::contents_from(std::size_t offset) const {
    std::lock_guard lock(mutex_);
    if (offset >= bytes_.size()) return {};
    return bytes_.substr(offset);
}

std::size_t CaptureBuffer::size() const {
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

void CaptureBuffer::truncate(std::size_t size) {
    std::lock_guard lock(mutex_);
    if (size < bytes_.size()) bytes_.resize(size);
}

CaptureRef set_output_capture(CaptureRef buffer) {
    CaptureRef previous = current_output_capture();
    CaptureRef& owned = tls_owned_capture();
    owned = std::move(buffer);
    tls_capture = &owned;
    tls_has_capture = static_cast<bool>(owned);
    return previous;
}

void lend_output_capture(const CaptureRef* buffer) {
    tls_capture = buffer;
    tls_has_capture = buffer != nullptr && *buffer;
}

CaptureRef current_output_capture() { return tls_has_capture ? *tls_capture : CaptureRef(); }

bool is_capturing() { return tls_has_capture; }

void keep_harness_streams() {
    static const bool kept = [] {
        // What static initialisers printed goes out before the harness's first line.
        std::fflush(stdout);
        std::fflush(stderr);
        std::cout.flush();
        std::wcout.flush();
        for (int fd : {1, 2}) {
            int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (copy >= 0) harness_fds[fd].store(copy, std::memory_order_relaxed);
        }
        return true;
    }();
    (void)kept;
}

void install_stdio_capture() {
    static const bool installed = [] {
        // Flushes the original streams before they are replaced (nothing but the harness runs
        // between an earlier call and this one).
        keep_harness_streams();
        // Unsynchronised now, so that a test's own sync_with_stdio(false) finds nothing to do
        // and cannot put buffers of its own in place of the routing ones below.
        std::ios_base::sync_with_stdio(false);
        // The stream objects and buffers live for the rest of the process: threads left running
        // by tests may still print while the process exits.
        if (FILE* out = make_cookie_stream(1)) stdout = out;
        if (FILE* err = make_cookie_stream(2)) stderr = err;
        auto* out_buf = new RoutingStreambuf(1);
        auto* err_buf = new RoutingStreambuf(2);
        std::cout.rdbuf(out_buf);
        std::cerr.rdbuf(err_buf);
        std::clog.rdbuf(err_buf);
        auto* wout_buf = new WideRoutingStreambuf(1);
        auto* werr_buf = new WideRoutingStreambuf(2);
        std::wcout.rdbuf(wout_buf);
        std::wcerr.rdbuf(werr_buf);
        std::wclog.rdbuf(werr_buf);
        routing_bufs[0] = out_buf;
        routing_bufs[1] = err_buf;
        wide_routing_bufs[0] = wout_buf;
        wide_routing_bufs[1] = werr_buf;
        return true;
    }();
    (void)installed;
}

void reclaim_stdio() {
    clear_failed_stream(std::cout, routing_bufs[0]);
    clear_failed_stream(std::cerr, routing_bufs[1]);
    clear_failed_stream(std::clog, routing_bufs[1]);
    clear_failed_stream(std::wcout, wide_routing_bufs[0]);
    clear_failed_stream(std::wcerr, wide_routing_bufs[1]);
    clear_failed_stream(std::wclog, wide_routing_bufs[1]);
    for (int fd : {1, 2}) {
        FILE* owned = owned_streams[fd].file.load(std::memory_order_relaxed);
        FILE*& current = fd == 1 ? stdout : stderr;
        if (owned == nullptr || is_owned(fd, current)) continue;
        static std::mutex reclaiming;
        std::lock_guard lock(reclaiming);
        if (is_owned(fd, current)) continue;
        if (is_closed_owned(fd, current)) {
            // A test closed the capture stream itself: nothing is left to flush.
            if (FILE* fresh = make_cookie_stream(fd)) current = fresh;
            continue;
        }
        // A test reopened or replaced the stream. Push out what it buffered, point the descriptor
        // back at the original output (freopen moved it), then print through a fresh capture
        // stream; the test's stream stays open, it may still be referenced.
        if (current != nullptr) std::fflush(current);
        if (harness_fd(fd) != fd) (void)::dup2(harness_fd(fd), fd);
        if (FILE* fresh = make_cookie_stream(fd)) current = fresh;
    }
}

void print_stdout(std::string_view bytes) { route(1, bytes); }

void print_stderr(std::string_view bytes) { route(2, bytes); }

int harness_fd(int std_fd) { return harness_fds[std_fd].load(std::memory_order_relaxed); }

std::recursive_mutex& stdout_lock() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

std::recursive_mutex& stderr_lock() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

void write_fd_ignoring_errors(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (io::retry_write(fd, errno)) continue;
            return;
        }
        if (n == 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool HeldOutput::hold(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kCapacity) return false;
    std::size_t empty = 0;
    if (!size_.compare_exchange_strong(empty, kBusy, std::memory_order_acquire)) return false;
    std::memcpy(bytes_, bytes.data(), bytes.size());
    size_.store(bytes.size(), std::memory_order_release);
    return true;
}

std::size_t HeldOutput::take(char* out) {
    std::size_t size = size_.load(std::memory_order_relaxed);
    // Bytes being kept right now count as none yet: their holder writes them later.
    if (size == 0 || size == kBusy ||
        !size_.compare_exchange_strong(size, kBusy, std::memory_order_acquire)) {
        return 0;
    }
    for (std::size_t i = 0; i < size; ++i)
        out[i] = bytes_[i]; // no library call: this runs in signal handlers too
    size_.store(0, std::memory_order_release);
    return size;
}

HeldOutput& held_stdout() { return held_output; }

void release_held_stdout() {
    char held[HeldOutput::kCapacity];
    if (std::size_t size = held_output.take(held)) {
        write_fd_ignoring_errors(harness_fd(1), std::string_view(held, size));
    }
}

int capture_stream_fd(FILE* stream) {
    if (stream == nullptr) return 0;
    if (is_owned(1, stream)) return 1;
    if (is_owned(2, stream)) return 2;
    return 0;
}

void route_test_output(int fd, std::string_view bytes) { route(fd, bytes); }

void append_utf8(std::string& out, const wchar_t* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        auto c = static_cast<std::uint32_t>(text[i]);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

bool write_wide_to_stream(FILE* stream, const wchar_t* text, std::size_t n) {
    bool ok = true;
    ::flockfile(stream);
    for (std::size_t i = 0; i < n && ok; ++i)
        ok = ::fputwc_unlocked(text[i], stream) != WEOF;
    ::funlockfile(stream);
    return ok;
}

} // namespace orbatest::runtime

namespace orbatest {

std::string captured_output() {
    auto buffer = runtime::current_output_capture();
    return buffer ? buffer->contents() : std::string();
}

std::string captured_output(OutputMark since) {
    auto buffer = runtime::current_output_capture();
    return buffer ? buffer->contents_from(since.offset) : std::string();
}

OutputMark output_mark() {
    auto buffer = runtime::current_output_capture();
    return OutputMark{buffer ? buffer->size() : 0};
}

} // namespace orbatest
