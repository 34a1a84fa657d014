#pragma once
// The process's real standard output as a Writer.

#include "io/writer.hpp"

namespace orbatest::io {

// Writes straight to file descriptor 1 under the process-wide standard-output lock: taken for
// every write, or held from construction to destruction when `hold_lock` is set (listing).
class StdoutWriter : public FdWriter {
public:
    explicit StdoutWriter(bool hold_lock);
    ~StdoutWriter() override;
    StdoutWriter(const StdoutWriter&) = delete;
    StdoutWriter& operator=(const StdoutWriter&) = delete;
    IoResult<std::size_t> write(std::string_view bytes) override;
    // write_all under one taking of the lock (the same write calls; no other writer's bytes can
    // come between two of them).
    IoResult<void> write_all_locked(std::string_view bytes);

private:
    bool hold_lock_;
};

} // namespace orbatest::io
