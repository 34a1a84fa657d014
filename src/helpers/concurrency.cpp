#include "helpers/concurrency.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sched.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "env.hpp"
#include "runtime/panic.hpp"

namespace orbatest::helpers {
namespace {

std::optional<std::string> read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The next line of `text` (without its '\n'), taken off the front; false at the end.
bool next_line(std::string_view& text, std::string_view& line) {
    if (text.empty()) return false;
    std::size_t end = text.find('\n');
    line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return true;
}

// The next whitespace-separated word of `text`, taken off the front; empty at the end.
std::string_view next_word(std::string_view& text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    std::size_t begin = text.find_first_not_of(kSpace);
    if (begin == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(begin);
    std::size_t end = std::min(text.find_first_of(kSpace), text.size());
    std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// True when the comma-separated `list` has `item`.
bool list_has(std::string_view list, std::string_view item) {
    for (;;) {
        std::size_t comma = list.find(',');
        if (list.substr(0, comma) == item) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

std::size_t affinity_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

struct Mount {
    std::string root;  // the mount's root within the cgroup hierarchy
    std::string point; // where it is mounted
};

// The cgroup v2 mount, or the v1 mount carrying the cpu controller, from the text of
// /proc/self/mountinfo. Parsed in place: the files are read at every start.
std::optional<Mount> find_cgroup_mount(std::string_view mountinfo, bool v2) {
    std::string_view line;
    while (next_line(mountinfo, line)) {
        // Fields: id parent major:minor root mount-point options [optional...] - fstype source
        // super. The file system type decides first: most lines are not cgroup mounts.
        auto sep = line.find(" - ");
        if (sep == std::string_view::npos) continue;
        std::string_view tail = line.substr(sep + 3);
        std::string_view fstype = next_word(tail);
        if (fstype != (v2 ? "cgroup2" : "cgroup")) continue;
        next_word(tail); // source
        std::string_view super = next_word(tail);
        if (!v2 && (super.empty() || !list_has(super, "cpu"))) continue;
        std::string_view fields = line;
        next_word(fields); // id
        next_word(fields); // parent
        next_word(fields); // major:minor
        std::string_view root = next_word(fields);
        std::string_view point = next_word(fields);
        return Mount{std::string(root), std::string(point)};
    }
    return std::nullopt;
}

// The process's cgroup path from the text of /proc/self/cgroup: the v2 entry ("0::/path"), or
// the v1 entry listing "cpu".
std::optional<std::string> find_cgroup_path(std::string_view cgroup, bool v2) {
    std::string_view line;
    while (next_line(cgroup, line)) {
        auto first = line.find(':');
        if (first == std::string_view::npos) continue;
        auto second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string_view path = line.substr(second + 1);
        if (v2 && line.substr(0, first) == "0" && controllers.empty()) return std::string(path);
        if (!v2 && !controllers.empty() && list_has(controllers, "cpu")) return std::string(path);
    }
    return std::nullopt;
}

// Joins the mount point with the process's cgroup path made relative to the mount's root.
std::optional<std::string> cgroup_dir(const Mount& mount, const std::string& path) {
    std::string rel = path;
    if (mount.root != "/") {
        if (rel.compare(0, mount.root.size(), mount.root) != 0) return std::nullopt;
        rel = rel.substr(mount.root.size());
    }
    std::string dir = mount.point;
    if (!rel.empty() && rel != "/") dir += rel;
    return dir;
}

// The quota of the cgroup2 hierarchy: every ancestor's cpu.max applies, so the smallest up to
// the mount point counts.
std::optional<std::size_t> cgroup_v2_quota(const CgroupFiles& files, const std::string& mountinfo,
                                           const std::string& cgroup) {
    auto mount = find_cgroup_mount(mountinfo, true);
    if (!mount) return std::nullopt;
    auto path = find_cgroup_path(cgroup, true);
    if (!path) return std::nullopt;
    auto dir = cgroup_dir(*mount, *path);
    if (!dir) return std::nullopt;
    std::optional<std::size_t> limit;
    std::string d = *dir;
    for (;;) {
        if (auto text = read_file(files.root + d + "/cpu.max")) {
            auto l = cgroup_v2_limit(trim(*text));
            if (l && (!limit || *l < *limit)) limit = l;
        }
        if (d.size() <= mount->point.size()) break;
        d = d.substr(0, d.rfind('/'));
    }
    return limit;
}

std::optional<std::size_t> cgroup_v1_quota(const CgroupFiles& files, const std::string& mountinfo,
                                           const std::string& cgroup) {
    auto mount = find_cgroup_mount(mountinfo, false);
    if (!mount) return std::nullopt;
    auto path = find_cgroup_path(cgroup, false);
    if (!path) return std::nullopt;
    auto dir = cgroup_dir(*mount, *path);
    if (!dir) return std::nullopt;
    auto quota = read_file(files.root + *dir + "/cpu.cfs_quota_us");
    auto period = read_file(files.root + *dir + "/cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    try {
        return cgroup_v1_limit(std::stoll(*quota), std::stoll(*period));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::size_t> parse_thread_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::size_t>(value);
}

std::optional<std::size_t> cgroup_v2_limit(std::string_view cpu_max) {
    // "max 100000" means no limit; "150000 100000" allows 1.5 processors.
    auto space = cpu_max.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string quota(cpu_max.substr(0, space));
    std::string period(cpu_max.substr(space + 1));
    if (quota == "max") return std::nullopt;
    try {
        return cgroup_v1_limit(std::stoll(quota), std::stoll(period));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::size_t> cgroup_v1_limit(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    long long whole = quota / period;
    return static_cast<std::size_t>(whole < 1 ? 1 : whole);
}

std::optional<std::size_t> cgroup_quota(const CgroupFiles& files) {
    // Hybrid hosts mount a cgroup2 hierarchy next to the v1 controllers; the cpu controller then
    // sits in v1, so a v2 tree without a quota is no answer.
    // Each file is read once for both hierarchies.
    const std::string mountinfo = read_file(files.proc_self + "/mountinfo").value_or("");
    const std::string cgroup = read_file(files.proc_self + "/cgroup").value_or("");
    if (auto limit = cgroup_v2_quota(files, mountinfo, cgroup)) return limit;
    return cgroup_v1_quota(files, mountinfo, cgroup);
}

std::size_t available_parallelism() {
    std::size_t n = affinity_count();
    // A quota only ever lowers the count, and never below one. It is read once per process: the
    // console and the scheduler both ask, and the files cost a dozen system calls.
    if (n > 1) {
        static const std::optional<std::size_t> quota = cgroup_quota();
        if (quota) n = std::min(n, *quota);
    }
    return n < 1 ? 1 : n;
}

std::optional<std::size_t> configured_concurrency() {
    auto value = env_var_utf8("ORBA_TEST_THREADS");
    if (!value) return std::nullopt;
    if (auto n = parse_thread_count(*value)) return *n;
    runtime::fatal_error("ORBA_TEST_THREADS is `" + *value + "`, should be a positive integer.");
}

std::size_t get_concurrency() {
    if (auto n = configured_concurrency()) return *n;
    return available_parallelism();
}

} // namespace orbatest::helpers
