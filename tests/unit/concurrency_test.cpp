// The cgroup CPU quota read from prepared /proc/self and cgroup trees: pure cgroup2, pure v1 and
// hybrid hosts that mount both.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "helpers/concurrency.hpp"
#include "orbatest/orbatest.hpp"

namespace concurrency {

namespace fs = std::filesystem;
using orbatest::helpers::CgroupFiles;

// Mountinfo fields count by position: the fourth is the root inside the mounted file system, the
// fifth the mount point, and the type follows the lone hyphen. File paths in the cases start with
// this mount point.
const std::string v2_mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 "
                             "rw,nsdelegate\n";
// The v2 tree sits one level lower here, so the line "0::/job" leads to
// /sys/fs/cgroup/unified/job.
const std::string hybrid_v2_mount = "30 23 0:26 / /sys/fs/cgroup/unified rw,nosuid shared:4 - "
                                    "cgroup2 cgroup2 rw,nsdelegate\n";
const std::string v1_cpu_mount = "34 25 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:16 - "
                                 "cgroup cgroup rw,cpu,cpuacct\n";
// Listed ahead of the cpu mount in "v1 only", so a reader that took the first cgroup mount would
// find no quota files there.
const std::string v1_memory_mount = "35 25 0:31 / /sys/fs/cgroup/memory rw,nosuid shared:17 - "
                                    "cgroup cgroup rw,memory\n";

struct Case {
    const char* what;
    std::string mountinfo;
    std::string cgroup;
    // Keys need their leading slash, because Tree appends them straight to "root".
    std::map<std::string, std::string> files; // path under the root -> contents
    // Whole CPUs, quota divided by period and rounded down: 150000 over 100000 gives 1. Empty
    // means no limit was found.
    std::optional<std::size_t> expected;
};

// A fresh directory holding proc/ and the cgroup files of one case.
struct Tree {
    // mkdtemp replaces the XXXXXX in place, hence the mutable buffer. dir has to be set before the
    // first write, which resolves its path against it.
    explicit Tree(const Case& c) {
        std::string pattern = (fs::temp_directory_path() / "orba-cgroup-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        write("proc/mountinfo", c.mountinfo);
        write("proc/cgroup", c.cgroup);
        for (const auto& [path, text] : c.files)
            write("root" + path, text);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    ~Tree() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // The temporary stream closes at the end of its statement, so the text is in the file before
    // cgroup_quota reads it.
    void write(const std::string& rel, const std::string& text) {
        const fs::path path = fs::path(dir) / rel;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    CgroupFiles files() const { return CgroupFiles{dir + "/proc", dir + "/root"}; }

    std::string dir;
};

ORBA_TEST(cgroup_quota_from_v2_v1_and_hybrid_trees) {
    // In the first case the job itself is unlimited and its parent allows 300000/100000, so the
    // answer 3 comes from walking up.
    const std::vector<Case> cases = {
        {"v2: the smallest quota up to the mount point",
         v2_mount,
         "0::/user.slice/job\n",
         {{"/sys/fs/cgroup/user.slice/job/cpu.max", "max 100000\n"},
          {"/sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n"}},
         3},
        {"v2 without a quota",
         v2_mount,
         "0::/job\n",
         {{"/sys/fs/cgroup/job/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v1 only",
         v1_memory_mount + v1_cpu_mount,
         "5:memory:/job\n4:cpu,cpuacct:/job\n",
         {{"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "200000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1 without a quota",
         v1_cpu_mount,
         "4:cpu,cpuacct:/job\n",
         {{"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"hybrid: the cpu controller is in v1",
         hybrid_v2_mount + v1_cpu_mount,
         "4:cpu,cpuacct:/docker/abc\n0::/docker/abc\n",
         {{"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "150000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
         1},
        {"hybrid: a v2 quota wins",
         hybrid_v2_mount + v1_cpu_mount,
         "4:cpu,cpuacct:/job\n0::/job\n",
         {{"/sys/fs/cgroup/unified/job/cpu.max", "400000 100000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         4},
        {"no cgroup files", "", "", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case gets its own tree, removed at the end of the iteration, so no quota file
        // carries over to the next.
        Tree tree(c);
        const std::optional<std::size_t> quota = orbatest::helpers::cgroup_quota(tree.files());
        if (quota != c.expected) {
            orbatest::panic(std::string("case \"") + c.what + "\": got " +
                            (quota ? std::to_string(*quota) : "none") + ", expected " +
                            (c.expected ? std::to_string(*c.expected) : "none"));
        }
    }
}

} // namespace concurrency
