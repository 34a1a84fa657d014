#include "helpers/concurrency.hpp"

#include <fstream>
#include <limits>
#include <sched.h>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "env.hpp"
#include "runtime/panic.hpp"

namespace orbatest::helpers {
namespace {

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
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

// The cgroup v2 mount, or the v1 mount carrying the cpu controller, from /proc/self/mountinfo.
std::optional<Mount> find_cgroup_mount(const CgroupFiles& files, bool v2) {
    std::ifstream in(files.proc_self + "/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // Fields: id parent major:minor root mount-point options [optional...] - fstype source super
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        fields >> id >> parent >> dev >> root >> point;
        auto sep = line.find(" - ");
        if (sep == std::string::npos) continue;
        std::istringstream tail(line.substr(sep + 3));
        std::string fstype, source, super;
        tail >> fstype >> source >> super;
        if (v2 && fstype == "cgroup2") return Mount{root, point};
        if (!v2 && fstype == "cgroup") {
            std::stringstream opts(super);
            std::string opt;
            while (std::getline(opts, opt, ',')) {
                if (opt == "cpu") return Mount{root, point};
            }
        }
    }
    return std::nullopt;
}

// The process's cgroup path: the v2 entry ("0::/path"), or the v1 entry listing "cpu".
std::optional<std::string> find_cgroup_path(const CgroupFiles& files, bool v2) {
    std::ifstream in(files.proc_self + "/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        auto first = line.find(':');
        auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (v2 && line.compare(0, first, "0") == 0 && controllers.empty()) return path;
        if (!v2) {
            std::stringstream list(controllers);
            std::string c;
            while (std::getline(list, c, ',')) {
                if (c == "cpu") return path;
            }
        }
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
std::optional<std::size_t> cgroup_v2_quota(const CgroupFiles& files) {
    auto mount = find_cgroup_mount(files, true);
    if (!mount) return std::nullopt;
    auto path = find_cgroup_path(files, true);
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

std::optional<std::size_t> cgroup_v1_quota(const CgroupFiles& files) {
    auto mount = find_cgroup_mount(files, false);
    if (!mount) return std::nullopt;
    auto path = find_cgroup_path(files, false);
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
    if (auto limit = cgroup_v2_quota(files)) return limit;
    return cgroup_v1_quota(files);
}

std::size_t available_parallelism() {
    std::size_t n = affinity_count();
    if (auto quota = cgroup_quota()) n = std::min(n, *quota);
    return n < 1 ? 1 : n;
}

std::size_t get_concurrency() {
    if (auto value = env_var_utf8("ORBA_TEST_THREADS")) {
        if (auto n = parse_thread_count(*value)) return *n;
        runtime::fatal_error("ORBA_TEST_THREADS is `" + *value +
                             "`, should be a positive integer.");
    }
    return available_parallelism();
}

} // namespace orbatest::helpers
