#pragma once
// Byte sinks: the abstract Writer and its file-descriptor, file and in-memory forms.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "io/io_error.hpp"

namespace orbatest::io {

// After a write to `fd` failed with `error`: true when it should be tried again. An interrupted
// write is; so is one refused because the descriptor was made non-blocking (by code that shares
// its open file, such as a test), after waiting until the descriptor takes bytes again.
bool retry_write(int fd, int error);

// A byte sink. Formatters, terminals and the log file write through this interface only, so
// tests can substitute an in-memory sink or one that fails on demand.
class Writer {
public:
    virtual ~Writer() = default;
    // Writes a prefix of `bytes` and returns how many bytes were taken (0: nothing was taken).
    virtual IoResult<std::size_t> write(std::string_view bytes) = 0;
    // Pushes buffered bytes, if any, to the destination.
    virtual IoResult<void> flush() = 0;
    // Calls write until every byte is taken, retrying Interrupted errors; a write that takes no
    // byte fails with WriteZero "failed to write whole buffer".
    IoResult<void> write_all(std::string_view bytes);
};

// write(2) on a borrowed file descriptor, retrying EINTR. Unbuffered: flush does nothing.
class FdWriter : public Writer {
public:
    explicit FdWriter(int fd) : fd_(fd) {}
    IoResult<std::size_t> write(std::string_view bytes) override;
    IoResult<void> flush() override { return {}; }
    int fd() const { return fd_; }

private:
    int fd_;
};

// A file the harness created and owns; closed when destroyed.
class FileWriter : public FdWriter {
public:
    // Creates `path` for writing, truncating an existing file; new files get mode 0666 before
    // the process's umask.
    static IoResult<std::unique_ptr<FileWriter>> create(const std::string& path);
    ~FileWriter() override;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

private:
    explicit FileWriter(int fd) : FdWriter(fd) {}
};

// Passes writes through to `inner`, except between gather() and the next flush(): those writes are
// kept and reach `inner` as one write at the flush, so a line assembled from several pieces costs
// one system call and reaches a reader whole.
class GatherWriter : public Writer {
public:
    explicit GatherWriter(std::unique_ptr<Writer> inner) : inner_(std::move(inner)) {}
    void gather() { gathering_ = true; }
    IoResult<std::size_t> write(std::string_view bytes) override;
    IoResult<void> flush() override;

private:
    std::unique_ptr<Writer> inner_;
    std::string pending_;
    bool gathering_ = false;
};

// Collects everything written into a string. `fail_at_write` (1-based) makes that write and all
// later ones fail with `failure`, for fault-injection tests.
class MemoryWriter : public Writer {
public:
    MemoryWriter() = default;
    MemoryWriter(std::size_t fail_at_write, IoError failure)
        : fail_at_(fail_at_write), failure_(std::move(failure)) {}
    IoResult<std::size_t> write(std::string_view bytes) override;
    IoResult<void> flush() override;
    const std::string& contents() const { return data_; }
    std::size_t writes() const { return writes_; }
    std::size_t flushes() const { return flushes_; }

private:
    std::string data_;
    std::size_t writes_ = 0;
    std::size_t flushes_ = 0;
    std::size_t fail_at_ = 0;
    IoError failure_;
};

namespace sys {
// The write(2) used by FdWriter; tests may replace it to inject failures.
using WriteFn = long (*)(int fd, const void* data, std::size_t len);
extern WriteFn write_fn;
} // namespace sys

} // namespace orbatest::io
