#pragma once
// The process's real standard output as a Writer.

#include "io/writer.hpp"
#include "runtime/capture.hpp"

namespace orbatest::io {

// Writes straight to file descriptor 1 under the process-wide standard-output lock: taken for
// every write, or held from construction to destruction when `hold_lock` is set (listing).
class StdoutWriter : public FdWriter {
public:
    explicit StdoutWriter(bool hold_lock);
    // The same on another descriptor, under the same lock, with bytes held back in `held` (tests
    // write to a pipe).
    StdoutWriter(bool hold_lock, int fd, runtime::HeldOutput& held);
    ~StdoutWriter() override;
    StdoutWriter(const StdoutWriter&) = delete;
    StdoutWriter& operator=(const StdoutWriter&) = delete;
    IoResult<std::size_t> write(std::string_view bytes) override;
    // write_all under one taking of the lock (the same write calls; no other writer's bytes can
    // come between two of them). With `hold`, short bytes wait for the next write instead (see
    // runtime::HeldOutput): only for text that another write follows at once.
    IoResult<void> write_all_locked(std::string_view bytes, bool hold = false);

private:
    // write(2) of all of `bytes`, retrying EINTR and short writes; the caller holds the lock.
    IoResult<void> write_fd_all(std::string_view bytes);
    // The same for `first` then `second`, in one writev(2) when the descriptor takes them whole.
    IoResult<void> write_fd_all(std::string_view first, std::string_view second);

    bool hold_lock_;
    runtime::HeldOutput* held_;
};

} // namespace orbatest::io
