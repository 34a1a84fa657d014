#include "snapshot/snapshot_file.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/writer.hpp"
#include "unicode/quote.hpp"

namespace orbatest::snapshot {
namespace {

constexpr std::string_view magic = "orbatest snapshot ";
constexpr std::string_view header_end = "---";
// A header longer than this is not a header: the file is something else.
constexpr std::size_t max_header_lines = 16;

// Header fields hold one line each.
std::string one_line(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
}

io::IoResult<void> make_folders(const std::string& folder) {
    if (folder.empty()) return {};
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return {};
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto made = make_folders(folder.substr(0, slash)); !made) return made;
    }
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        return unexpected(io::IoError::from_errno(errno));
    }
    return {};
}

} // namespace

std::string render(const SnapshotFile& file) {
    std::string text(magic);
    text += std::to_string(format_version);
    text += "\ntest: " + one_line(file.test);
    text += "\nsnapshot: " + one_line(file.snapshot);
    if (!file.sections.empty()) text += "\nsections: " + one_line(file.sections);
    text += "\nsource: " + one_line(file.source);
    text += "\n";
    text += header_end;
    text += "\n";
    text += file.value;
    if (file.value.empty() || file.value.back() != '\n') text += '\n';
    return text;
}

Result<SnapshotFile, std::string> parse(std::string_view text) {
    SnapshotFile file;
    std::size_t at = 0;
    // The next line without its line feed; nothing at the end of the text.
    const auto next_line = [&]() -> std::optional<std::string_view> {
        if (at >= text.size()) return std::nullopt;
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) {
            std::string_view line = text.substr(at);
            at = text.size();
            return line;
        }
        std::string_view line = text.substr(at, nl - at);
        at = nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        return line;
    };
    const std::optional<std::string_view> first = next_line();
    if (!first || !first->starts_with(magic)) {
        return unexpected(std::string("it does not begin with \"orbatest snapshot\""));
    }
    const std::string_view version = first->substr(magic.size());
    int number = 0;
    for (char c : version) {
        if (c < '0' || c > '9' || number > 1000) {
            return unexpected("its format version " + unicode::quoted(version.substr(0, 20)) +
                              " is not a number");
        }
        number = number * 10 + (c - '0');
    }
    if (version.empty()) return unexpected(std::string("its first line has no format version"));
    if (number > format_version) {
        return unexpected("it has format version " + std::to_string(number) +
                          ", newer than this orbatest reads (" + std::to_string(format_version) +
                          ")");
    }
    for (std::size_t lines = 0;; ++lines) {
        const std::optional<std::string_view> line = next_line();
        // A last line without its line feed is a header cut short too.
        if (!line || lines == max_header_lines || (text.back() != '\n' && at == text.size())) {
            return unexpected(std::string("its header ends before the \"---\" line"));
        }
        if (*line == header_end) break;
        const std::size_t colon = line->find(": ");
        if (colon == std::string_view::npos) {
            return unexpected("its header line " + unicode::quoted(line->substr(0, 60)) +
                              " is not \"<field>: <value>\"");
        }
        const std::string_view key = line->substr(0, colon);
        std::string value(line->substr(colon + 2));
        if (key == "test")
            file.test = std::move(value);
        else if (key == "snapshot")
            file.snapshot = std::move(value);
        else if (key == "sections")
            file.sections = std::move(value);
        else if (key == "source")
            file.source = std::move(value);
        // Fields of later versions are passed over.
    }
    file.value = std::string(text.substr(at));
    return file;
}

std::string comparable(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
        out += value[i];
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

io::IoResult<std::optional<std::string>> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return unexpected(io::IoError::from_errno(errno));
    }
    std::string content;
    char buffer[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return unexpected(io::IoError::from_errno(error));
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(content));
}

io::IoResult<void> write_atomically(const std::string& path, std::string_view content) {
    static std::atomic<unsigned> serial{0};
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (auto made = make_folders(folder); !made) return made;
    // Hidden and unique to this process and write: never taken for a snapshot, never shared.
    const std::string temporary = (folder.empty() ? std::string() : folder + "/") + "." + name +
                                  "." + std::to_string(::getpid()) + "-" +
                                  std::to_string(serial.fetch_add(1)) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return unexpected(io::IoError::from_errno(errno));
    }
    io::FdWriter writer(fd);
    io::IoResult<void> written = writer.write_all(content);
    if (::close(fd) != 0 && written) {
        written = unexpected(io::IoError::from_errno(errno));
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = unexpected(io::IoError::from_errno(errno));
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return unexpected(std::move(written).error());
    }
    return {};
}

io::IoResult<void> remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return unexpected(io::IoError::from_errno(errno));
    }
    return {};
}

} // namespace orbatest::snapshot
