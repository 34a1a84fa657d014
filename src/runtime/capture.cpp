// Output capture. Standard output and standard error are replaced by unbuffered fopencookie
// streams, and std::cout/cerr/clog get a streambuf without a put area, so every piece of output
// reaches a routing function that looks at the printing thread's capture buffer. Unbuffered
// streams matter: a buffered stream would mix partial lines of different threads.

#include "runtime/capture.hpp"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <unistd.h>

namespace orbatest::runtime {
namespace {

thread_local CaptureRef tls_capture;
thread_local bool tls_has_capture = false;

// Routes bytes printed on one of the two standard streams.
void route(int fd, std::string_view bytes) {
    if (tls_has_capture && tls_capture) {
        tls_capture->append(bytes);
        return;
    }
    std::lock_guard lock(fd == 1 ? stdout_lock() : stderr_lock());
    write_fd_ignoring_errors(fd, bytes);
}

ssize_t cookie_write(void* cookie, const char* buf, size_t size) {
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
    route(fd, std::string_view(buf, size));
    return static_cast<ssize_t>(size);
}

// A streambuf without a put area: every character and every block goes through route().
class RoutingStreambuf : public std::streambuf {
public:
    explicit RoutingStreambuf(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        char c = traits_type::to_char_type(ch);
        route(fd_, std::string_view(&c, 1));
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        route(fd_, std::string_view(s, static_cast<std::size_t>(n)));
        return n;
    }

private:
    int fd_;
};

FILE* make_cookie_stream(int fd) {
    cookie_io_functions_t io{};
    io.write = &cookie_write;
    FILE* f = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "w", io);
    if (f) setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

} // namespace

void CaptureBuffer::append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    bytes_.append(bytes);
}

std::string CaptureBuffer::contents() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

CaptureRef set_output_capture(CaptureRef buffer) {
    CaptureRef previous = std::move(tls_capture);
    tls_capture = std::move(buffer);
    tls_has_capture = static_cast<bool>(tls_capture);
    return previous;
}

CaptureRef current_output_capture() {
    return tls_capture;
}

bool is_capturing() {
    return tls_has_capture;
}

void install_stdio_capture() {
    static const bool installed = [] {
        // Flush whatever the original streams hold before they are replaced.
        std::fflush(stdout);
        std::fflush(stderr);
        std::cout.flush();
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
        return true;
    }();
    (void)installed;
}

void print_stdout(std::string_view bytes) {
    route(1, bytes);
}

void print_stderr(std::string_view bytes) {
    route(2, bytes);
}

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
            if (errno == EINTR) continue;
            return;
        }
        if (n == 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace orbatest::runtime
