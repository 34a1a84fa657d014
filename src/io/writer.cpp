/*
 * Sends bytes to descriptors, files or memory through one interface. A write may take only a
 * prefix, so write_all repeats it until nothing is left. Descriptor writes go through
 * sys::write_fn, and retry_write decides whether a failed one is repeated.
 */
#include "io/writer.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orbatest::io {

namespace sys {
namespace {
long default_write(int fd, const void* data, std::size_t len) { return ::write(fd, data, len); }
} // namespace
WriteFn write_fn = &default_write;
} // namespace sys

bool retry_write(int fd, int error) {
    if (error == EINTR) return true;
    if (error != EAGAIN && error != EWOULDBLOCK) return false;
    pollfd wanted{fd, POLLOUT, 0};
    int ready;
    do {
        // Waits without a time limit.
        ready = ::poll(&wanted, 1, -1);
    } while (ready < 0 && errno == EINTR);
    // Also true when poll reports an error or hang-up; the repeated write then returns the real
    // errno.
    return ready > 0;
}

IoResult<void> Writer::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = write(bytes);
        if (!n) {
            if (n.error().kind == ErrorKind::Interrupted) continue;
            return unexpected(std::move(n).error());
        }
        // Without this check a sink that takes nothing would loop forever.
        if (*n == 0) {
            return unexpected(
                IoError::custom(ErrorKind::WriteZero, "failed to write whole buffer"));
        }
        // If 4 of 10 bytes were taken, the next write gets the other 6.
        bytes.remove_prefix(*n);
    }
    return {};
}

IoResult<std::size_t> FdWriter::write(std::string_view bytes) {
    for (;;) {
        long n = sys::write_fn(fd_, bytes.data(), bytes.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        // Saved first, since poll inside retry_write can overwrite errno.
        int error = errno;
        if (retry_write(fd_, error)) continue;
        return unexpected(IoError::from_errno(error));
    }
}

IoResult<std::unique_ptr<FileWriter>> FileWriter::create(const std::string& path) {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started by exec.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return unexpected(IoError::from_errno(errno));
    return std::unique_ptr<FileWriter>(new FileWriter(fd));
}

FileWriter::~FileWriter() { ::close(fd()); }

IoResult<std::size_t> GatherWriter::write(std::string_view bytes) {
    if (!gathering_) return inner_->write(bytes);
    pending_.append(bytes);
    return bytes.size();
}

IoResult<void> GatherWriter::flush() {
    // Cleared before writing, so later writes pass through even if this flush fails.
    gathering_ = false;
    if (!pending_.empty()) {
        auto written = inner_->write_all(pending_);
        // Emptied before the error is returned, so a failed flush never sends the same bytes
        // twice.
        pending_.clear();
        ORBA_TRY(written);
    }
    return inner_->flush();
}

IoResult<std::size_t> MemoryWriter::write(std::string_view bytes) {
    // Failed attempts count too. With fail_at_ 2 the first write is stored and later ones fail; 0
    // disables failing.
    ++writes_;
    if (fail_at_ != 0 && writes_ >= fail_at_) return unexpected(failure_);
    data_.append(bytes);
    return bytes.size();
}

IoResult<void> MemoryWriter::flush() {
    ++flushes_;
    return {};
}

} // namespace orbatest::io
