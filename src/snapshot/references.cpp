#include "snapshot/references.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <tuple>
#include <unistd.h>
#include <unordered_set>

#include "orbatest/registration.hpp"
#include "snapshot/snapshot_file.hpp"

namespace orbatest::snapshot {
namespace {

constexpr std::string_view record_header = "orbatest snapshot references 1";

struct Use {
    std::string file;
    std::string exe;
    std::string test;
    auto operator<=>(const Use&) const = default;
};

const std::string& own_executable() {
    static const std::string path = [] {
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string("?");
    }();
    return path;
}

bool is_registered(std::string_view test) {
    static const auto* names = [] {
        auto* set = new std::unordered_set<std::string_view>;
        for (const TestDescAndFn* entry : detail::registered_tests())
            set->insert(entry->desc.name.as_slice());
        return set;
    }();
    return names->contains(test);
}

// Holds an exclusive lock on `path` (created when missing) while it lives.
class FileLock {
public:
    explicit FileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                break;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

} // namespace

std::string updated_record(std::string_view record, std::string_view file, std::string_view exe,
                           std::string_view test, bool first_of_run,
                           bool (*registered)(std::string_view test)) {
    std::set<Use> uses;
    std::size_t at = 0;
    bool first = true;
    while (at < record.size()) {
        std::size_t nl = record.find('\n', at);
        if (nl == std::string_view::npos) nl = record.size();
        const std::string_view line = record.substr(at, nl - at);
        at = nl + 1;
        if (std::exchange(first, false)) continue; // the header
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) continue;
        Use use{std::string(line.substr(0, tab1)),
                std::string(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                std::string(line.substr(tab2 + 1))};
        if (use.exe == exe && (!registered(use.test) || (first_of_run && use.test == test))) {
            continue;
        }
        uses.insert(std::move(use));
    }
    uses.insert(Use{std::string(file), std::string(exe), std::string(test)});
    std::string text(record_header);
    text += '\n';
    for (const Use& use : uses)
        text += use.file + '\t' + use.exe + '\t' + use.test + '\n';
    return text;
}

io::IoResult<void> record_use(const std::string& folder, std::string_view file,
                              std::string_view test, bool first_of_run) {
    // Threads of this process take turns here; processes through the file lock.
    static std::mutex turns;
    std::lock_guard guard(turns);
    const std::string path = folder + "/.orbatest-used";
    FileLock lock(path + ".lock");
    if (lock.error() != 0) return unexpected(io::IoError::from_errno(lock.error()));
    io::IoResult<std::optional<std::string>> old = read_file(path);
    if (!old) return unexpected(std::move(old).error());
    const std::string before = old->value_or(std::string());
    const std::string after =
        updated_record(before, file, own_executable(), test, first_of_run, &is_registered);
    if (after == before) return {};
    return write_atomically(path, after);
}

} // namespace orbatest::snapshot
