#pragma once
// How many tests run at once.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orbatest::helpers {

// ORBA_TEST_THREADS when set (a positive integer; anything else is a fatal error), otherwise the
// number of processors this process may use: its CPU-affinity mask capped by a cgroup CPU quota,
// at least 1.
std::size_t get_concurrency();

// The count ORBA_TEST_THREADS sets, with the same fatal error; nothing when it is unset. For a run
// with nothing to run, which checks the variable but has no use for the processor count.
std::optional<std::size_t> configured_concurrency();

// The processors this process may use, from the affinity mask and the cgroup quota.
std::size_t available_parallelism();

// Parses "+3" / "12" (an optional '+', then digits, at least 1, fitting 64 bits).
std::optional<std::size_t> parse_thread_count(std::string_view text);

// Where the cgroup files are read; tests point these at a prepared tree.
struct CgroupFiles {
    std::string proc_self = "/proc/self"; // holds "mountinfo" and "cgroup"
    std::string root;                     // put before every mount point ("" on a real system)
};

// The whole processors the process's cgroup CPU quota allows: the cgroup2 quota, or, when the
// cgroup2 tree sets none (also when a host mounts both), the cgroup v1 cpu controller's quota;
// nothing without a quota.
std::optional<std::size_t> cgroup_quota(const CgroupFiles& files = {});

// The whole processors a cgroup quota allows ("max 100000" means none; quota/period rounded
// down, at least 1), or nothing when there is no limit.
std::optional<std::size_t> cgroup_v2_limit(std::string_view cpu_max);
std::optional<std::size_t> cgroup_v1_limit(long long quota, long long period);

} // namespace orbatest::helpers
