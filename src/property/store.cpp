// The store of failing cases, on disk.
#include "property/store.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/siphash.hpp"
#include "property/choices.hpp"

namespace orbatest::property {
namespace {

// Keeps one failing case per property in a small text file named by a hash of the property's name.
// format_case and parse_case are the two halves of one format and must change together: the
// header, the name, then a count followed by the choices. save_case writes a temporary file and
// renames it into place. load_case turns a damaged file into a warning without choices, so that a
// property can still run.
constexpr std::string_view kHeader = "orbatest property case 1\n";
constexpr std::size_t kMaxFile = 4 * 1024 * 1024;

std::string errno_text(int err) { return std::strerror(err); }

// A write may take only part of the bytes, so the rest is offered again. On false, errno still
// holds the reason for the caller.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::string store_path(std::string_view dir, std::string_view name) {
    // Sixteen hex digits and the terminating null; padding with zeros keeps all the file names the
    // same length.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(helpers::siphash13_zero_key(name)));
    std::string path(dir);
    // An empty directory gets no slash, which would otherwise turn the path into one at the file
    // system's root.
    if (!path.empty() && path.back() != '/') path += '/';
    return path + hex + ".case";
}

// For a property named sum with the choices 3 and 0, the lines after the header are "sum" and "2 3
// 0".
std::string format_case(std::string_view name, const std::vector<std::uint64_t>& choices) {
    std::string text(kHeader);
    text += name;
    text += '\n';
    text += std::to_string(choices.size());
    for (std::uint64_t c : choices) {
        text += ' ';
        text += std::to_string(c);
    }
    text += '\n';
    return text;
}

std::optional<std::vector<std::uint64_t>> parse_case(std::string_view text, std::string_view name,
                                                     std::string& why) {
    if (text.substr(0, kHeader.size()) != kHeader) {
        why = "not a stored property case";
        return std::nullopt;
    }
    text.remove_prefix(kHeader.size());
    const std::size_t eol = text.find('\n');
    if (eol == std::string_view::npos) {
        why = "damaged (no property name)";
        return std::nullopt;
    }
    // Two names can share a hash and files can be copied about, so the name inside decides whether
    // the case belongs to this property.
    if (text.substr(0, eol) != name) {
        why = "stored for another property";
        return std::nullopt;
    }
    text.remove_prefix(eol + 1);
    std::vector<std::uint64_t> numbers;
    std::size_t i = 0;
    while (i < text.size() && text[i] != '\n') {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::uint64_t value = 0;
        std::size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            const auto d = static_cast<std::uint64_t>(text[i] - '0');
            // Overflow is marked by pushing the digit count past the limit of 20 tested below; the
            // loop still runs to the end of the number.
            if (value > (UINT64_MAX - d) / 10) digits = 100;
            value = value * 10 + d;
        }
        if (digits == 0 || digits > 20 || (i < text.size() && text[i] != ' ' && text[i] != '\n')) {
            why = "damaged (not a list of numbers)";
            return std::nullopt;
        }
        numbers.push_back(value);
    }
    // The newline must be the last byte, which exposes a file cut off early, and the first number
    // must match how many follow: "2 3 0" holds three numbers, and 2 is one less.
    if (i + 1 != text.size() || numbers.empty() || numbers[0] != numbers.size() - 1 ||
        numbers[0] > kMaxChoices) {
        why = "damaged (cut short or too long)";
        return std::nullopt;
    }
    numbers.erase(numbers.begin());
    return numbers;
}

StoredCase load_case(std::string_view dir, std::string_view name) {
    const std::string path = store_path(dir, name);
    StoredCase found;
    // A symbolic link in the file's place makes the open fail, which ends in a warning.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file or folder is the usual state of a property with nothing stored, so it
        // brings no warning.
        if (errno != ENOENT && errno != ENOTDIR)
            found.warning = "cannot read " + path + ": " + errno_text(errno);
        return found;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            found.warning = "cannot read " + path + ": " + errno_text(errno);
            ::close(fd);
            return found;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Bounds the memory an oversized file can take to the limit plus at most one buffer.
        if (text.size() > kMaxFile) break;
    }
    ::close(fd);
    std::string why;
    found.choices = parse_case(text, name, why);
    if (!found.choices) found.warning = "skipped " + path + ": " + why;
    return found;
}

std::optional<std::string> save_case(std::string_view dir, std::string_view name,
                                     const std::vector<std::uint64_t>& choices) {
    const std::string folder(dir);
    // Only the last folder of the path is created, so its parents must exist. One that is already
    // there is fine.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return "cannot create " + folder + ": " + errno_text(errno);
    const std::string path = store_path(dir, name);
    // The process id and the address of `choices` keep savers running at the same time apart, and
    // O_EXCL refuses a name already taken. The file sits beside its target because a rename cannot
    // cross file systems.
    const std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." +
                             std::to_string(reinterpret_cast<std::uintptr_t>(&choices));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return "cannot write " + temp + ": " + errno_text(errno);
    const bool written = write_all(fd, format_case(name, choices));
    // Kept now because the close below may change errno.
    const int write_errno = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        return "cannot write " + temp + ": " + errno_text(written ? errno : write_errno);
    }
    // The rename replaces an older case in one step, so a reader finds either the old file or the
    // new one, not a half-written one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return "cannot rename " + temp + " to " + path + ": " + errno_text(err);
    }
    return std::nullopt;
}

// The result is ignored: a file that is already gone is as good as one just removed.
void forget_case(std::string_view dir, std::string_view name) {
    ::unlink(store_path(dir, name).c_str());
}

} // namespace orbatest::property
