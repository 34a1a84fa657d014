/*
 * Loads a terminal's entry in steps that narrow from the environment to a file: TERM gives a name,
 * the searcher turns the name into a path, and the path is opened, checked and handed to the
 * parser through a buffered reader. Each step passes its failure up as an Error value. Only the
 * outermost step, which starts from TERM, can replace a failure with the built-in entry.
 */
#include "term/terminfo/terminfo.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "term/terminfo/parser/compiled.hpp"
#include "term/terminfo/searcher.hpp"

namespace orbatest::term::terminfo {

namespace {

// An owned file read through an 8 KiB buffer.
class FileReader : public parser::Reader {
public:
    explicit FileReader(int fd) : fd_(fd) {}
    ~FileReader() override { ::close(fd_); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    io::IoResult<std::size_t> read(char* buf, std::size_t len) override {
        // The buffer is refilled only once it is used up, so a call may return fewer bytes than
        // asked for while more remain in the file. Requests of at least the buffer's size go
        // straight to the descriptor.
        if (pos_ == end_) {
            if (len >= sizeof buffer_) return read_fd(buf, len);
            auto n = read_fd(buffer_, sizeof buffer_);
            // On failure pos_ and end_ stay equal, so the next call tries the descriptor again.
            if (!n) return n;
            pos_ = 0;
            end_ = *n;
        }
        const std::size_t n = std::min(len, end_ - pos_);
        std::copy(buffer_ + pos_, buffer_ + pos_ + n, buf);
        pos_ += n;
        return n;
    }

private:
    io::IoResult<std::size_t> read_fd(char* buf, std::size_t len) {
        const ssize_t n = ::read(fd_, buf, len);
        if (n < 0) return unexpected(io::IoError::from_errno(errno));
        return static_cast<std::size_t>(n);
    }

    int fd_;
    char buffer_[8192];
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

} // namespace

TermInfo msys_terminfo() {
    TermInfo info;
    info.names.push_back("cygwin");
    info.numbers.emplace("colors", 8);
    info.strings.emplace("sgr0", "\x1b[0m");
    info.strings.emplace("bold", "\x1b[1m");
    // %p1 pushes the first parameter and %d prints it, so colour 1 expands to ESC [31m.
    info.strings.emplace("setaf", "\x1b[3%p1%dm");
    info.strings.emplace("setab", "\x1b[4%p1%dm");
    return info;
}

Result<TermInfo, Error> TermInfo::from_env(const EnvLookup& env) {
    auto term = utf8_var(env, "TERM");
    if (!term) return unexpected(Error(TermUnset{}));
    auto entry = from_name(*term, env);
    // Any failure of the lookup leads here, a malformed entry as well as a missing one. An unset
    // TERM has already returned above and never gets the built-in entry.
    if (!entry && utf8_var(env, "MSYSCON") == std::optional<std::string>("mintty.exe")) {
        return msys_terminfo();
    }
    return entry;
}

Result<TermInfo, Error> TermInfo::from_env() {
    return from_env(&process_env);
}

Result<TermInfo, Error> TermInfo::from_name(std::string_view name, const EnvLookup& env) {
    auto path = get_dbpath_for_term(name, env);
    if (!path) {
        return unexpected(Error(IoError{
            io::IoError::custom(io::ErrorKind::NotFound, "terminfo file not found")}));
    }
    return from_path(*path);
}

Result<TermInfo, Error> TermInfo::from_name(std::string_view name) {
    return from_name(name, &process_env);
}

Result<TermInfo, Error> TermInfo::from_path(const std::string& path) {
    // O_NONBLOCK: TERM or TERMINFO may name a FIFO or a pipe (TERM=/dev/stdin), whose open or
    // read would wait for a writer forever. Only a regular file can hold an entry.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return unexpected(Error(IoError{io::IoError::from_errno(errno)}));
    // From here the reader owns fd, so every return below closes it.
    FileReader reader(fd);
    struct stat st {};
    // Checks the open descriptor, not the path, so the file tested is the very one that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return unexpected(Error(IoError{io::IoError::from_errno(errno)}));
    if (!S_ISREG(st.st_mode)) {
        return unexpected(Error(IoError{io::IoError::custom(
            io::ErrorKind::InvalidInput, "terminfo file is not a regular file")}));
    }
    auto parsed = parser::parse(reader, false);
    // The parser reports only text, so a read error during parsing also ends up as
    // MalformedTerminfo, not IoError.
    if (!parsed) return unexpected(Error(MalformedTerminfo{std::move(parsed).error()}));
    return std::move(parsed).value();
}

} // namespace orbatest::term::terminfo
