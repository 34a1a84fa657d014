#include "io/stdout.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/uio.h>
#include <mutex>

#include "runtime/capture.hpp"

namespace orbatest::io {

StdoutWriter::StdoutWriter(bool hold_lock)
    : StdoutWriter(hold_lock, runtime::harness_fd(1), runtime::held_stdout()) {}

StdoutWriter::StdoutWriter(bool hold_lock, int fd, runtime::HeldOutput& held)
    : FdWriter(fd), hold_lock_(hold_lock), held_(&held) {
    if (hold_lock_) runtime::stdout_lock().lock();
}

StdoutWriter::~StdoutWriter() {
    if (hold_lock_) runtime::stdout_lock().unlock();
}

IoResult<std::size_t> StdoutWriter::write(std::string_view bytes) {
    std::unique_lock<std::recursive_mutex> lock;
    if (!hold_lock_) lock = std::unique_lock(runtime::stdout_lock());
    char held[runtime::HeldOutput::kCapacity];
    if (std::size_t size = held_->take(held)) ORBA_TRY(write_fd_all(std::string_view(held, size)));
    return FdWriter::write(bytes);
}

IoResult<void> StdoutWriter::write_all_locked(std::string_view bytes, bool hold) {
    // Holding takes no lock: a writer on another thread either sends the bytes before its own
    // or finds none yet and writes before them, as it would have written before a write made
    // now.
    if (hold && held_->hold(bytes)) return {};
    std::unique_lock<std::recursive_mutex> lock;
    if (!hold_lock_) lock = std::unique_lock(runtime::stdout_lock());
    char held[runtime::HeldOutput::kCapacity];
    if (std::size_t size = held_->take(held)) {
        return write_fd_all(std::string_view(held, size), bytes);
    }
    return write_fd_all(bytes);
}

IoResult<void> StdoutWriter::write_fd_all(std::string_view first, std::string_view second) {
    iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                      {const_cast<char*>(second.data()), second.size()}};
    long n;
    do {
        n = ::writev(fd(), parts, 2);
    } while (n < 0 && retry_write(fd(), errno));
    if (n < 0) return unexpected(IoError::from_errno(errno));
    // A short write: the rest goes out piece by piece.
    std::size_t done = static_cast<std::size_t>(n);
    if (done < first.size()) {
        ORBA_TRY(write_fd_all(first.substr(done)));
        return write_fd_all(second);
    }
    return write_fd_all(second.substr(std::min(done - first.size(), second.size())));
}

IoResult<void> StdoutWriter::write_fd_all(std::string_view bytes) {
    // write_all over FdWriter::write, without building a result per call.
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left != 0) {
        long n = sys::write_fn(fd(), data, left);
        if (n > 0) {
            data += n;
            left -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            return unexpected(
                IoError::custom(ErrorKind::WriteZero, "failed to write whole buffer"));
        } else if (int error = errno; !retry_write(fd(), error)) {
            return unexpected(IoError::from_errno(error));
        }
    }
    return {};
}

} // namespace orbatest::io
