/*
 * Turns a source file's name into the path of its snapshots folder. A relative name not met before
 * is tried under each search base with a stat, and the answer is kept in a map that threads share
 * under a lock; an absolute name skips both. The bases are gathered at that first lookup, so a
 * later change of working folder does not alter a stored answer.
 */
#include "snapshot/source_folder.hpp"

#include <climits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace orbatest::snapshot {
namespace {

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `folder` and each of its parents, nearest first.
void add_with_parents(std::vector<std::string>& bases, std::string folder) {
    while (!folder.empty()) {
        bases.push_back(folder);
        if (folder == "/") break;
        const std::size_t slash = folder.find_last_of('/');
        // A slash at index 0 leaves the root, which ends the loop: "/a/b" adds "/a/b", "/a" and
        // "/".
        folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
    }
}

std::vector<std::string> search_bases() {
    std::vector<std::string> bases;
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) != nullptr) add_with_parents(bases, buffer);
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n > 0) {
        // readlink() writes no terminating zero, so the length has to come from its result.
        std::string exe(buffer, static_cast<std::size_t>(n));
        const std::size_t slash = exe.find_last_of('/');
        if (slash != std::string::npos && slash > 0) add_with_parents(bases, exe.substr(0, slash));
    }
    return bases;
}

} // namespace

std::string resolve_source(std::string_view source, const std::vector<std::string>& bases,
                           bool (*exists)(const std::string& path)) {
    std::string_view rest = source;
    // Strips mixed runs too: "../.././src/a.cpp" becomes "src/a.cpp".
    while (true) {
        if (rest.starts_with("./")) {
            rest.remove_prefix(2);
        } else if (rest.starts_with("../")) {
            rest.remove_prefix(3);
        } else {
            break;
        }
    }
    for (const std::string& base : bases) {
        std::string candidate =
            base == "/" ? "/" + std::string(rest) : base + "/" + std::string(rest);
        if (exists(candidate)) return candidate;
    }
    return std::string(source);
}

std::string snapshot_folder(std::string_view source) {
    std::string path(source);
    if (!path.empty() && path.front() != '/') {
        static std::mutex lock;
        // Never deleted, so a call late in process exit still finds the map alive.
        static auto* resolved = new std::map<std::string, std::string, std::less<>>;
        std::lock_guard guard(lock);
        auto found = resolved->find(source);
        if (found == resolved->end()) {
            found = resolved->emplace(path, resolve_source(source, search_bases(), &is_file)).first;
        }
        path = found->second;
    }
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "snapshots";
    return path.substr(0, slash + 1) + "snapshots";
}

} // namespace orbatest::snapshot
