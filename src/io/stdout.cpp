#include "io/stdout.hpp"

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

} // namespace orbatest::io
