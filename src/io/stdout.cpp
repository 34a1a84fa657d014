#include "io/stdout.hpp"

#include <cerrno>
#include <mutex>

#include "runtime/capture.hpp"

namespace orbatest::io {

StdoutWriter::StdoutWriter(bool hold_lock)
    : FdWriter(runtime::harness_fd(1)), hold_lock_(hold_lock) {
    if (hold_lock_) runtime::stdout_lock().lock();
}

StdoutWriter::~StdoutWriter() {
    if (hold_lock_) runtime::stdout_lock().unlock();
}

IoResult<std::size_t> StdoutWriter::write(std::string_view bytes) {
    if (hold_lock_) return FdWriter::write(bytes);
    std::lock_guard lock(runtime::stdout_lock());
    return FdWriter::write(bytes);
}

IoResult<void> StdoutWriter::write_all_locked(std::string_view bytes) {
    std::unique_lock<std::recursive_mutex> lock;
    if (!hold_lock_) lock = std::unique_lock(runtime::stdout_lock());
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
        } else if (errno != EINTR) {
            return unexpected(IoError::from_errno(errno));
        }
    }
    return {};
}

} // namespace orbatest::io
