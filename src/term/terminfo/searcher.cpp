/*
 * Turns a terminal name into the path of its compiled entry by probing the file system. The lookup
 * decodes the first character of the name, builds the directory list from the environment, and
 * tries two candidate paths in each directory that exists, returning the first hit. Entries are
 * neither opened nor parsed here, and no result is kept, so each lookup reads the environment
 * again.
 */
#include "term/terminfo/searcher.hpp"

#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "env.hpp"

namespace orbatest::term::terminfo {

namespace {

std::optional<std::string> home_dir(const EnvLookup& env) {
    if (auto home = env("HOME")) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd pw{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked. The
    // strings of pw point into buf, so the directory is copied out before buf goes away.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
        result->pw_dir == nullptr) {
        return std::nullopt;
    }
    return std::string(result->pw_dir);
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// The first UTF-8 sequence of `name` and its code point; nothing when it is malformed.
std::optional<std::pair<std::string_view, char32_t>> first_char(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(name[0]);
    // The lead byte gives the sequence length; a continuation byte (0x80 to 0xBF) cannot start one
    // and gives 0.
    std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || len > name.size() || !is_valid_utf8(name.substr(0, len))) return std::nullopt;
    // The mask drops the length bits of the lead byte. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) |
    // 0x29 is 0xE9.
    char32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (name[i] & 0x3F);
    return std::make_pair(name.substr(0, len), cp);
}

} // namespace

std::string join_path(const std::string& base, std::string_view component) {
    if (!component.empty() && component.front() == '/') return std::string(component);
    if (base.empty()) return std::string(component);
    std::string out = base;
    if (out.back() != '/') out.push_back('/');
    out.append(component);
    return out;
}

std::vector<std::string> search_dirs(const EnvLookup& env) {
    std::vector<std::string> dirs;
    if (auto terminfo = env("TERMINFO")) dirs.push_back(*terminfo);
    if (auto list = utf8_var(env, "TERMINFO_DIRS")) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t colon = list->find(':', start);
            // For the last piece colon is npos, and substr clamps the huge count to the end of the
            // list. "a::b" gives a, /usr/share/terminfo and b.
            std::string piece = list->substr(start, colon - start);
            dirs.push_back(piece.empty() ? "/usr/share/terminfo" : piece);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    } else {
        if (auto home = home_dir(env)) dirs.push_back(join_path(*home, ".terminfo"));
        dirs.push_back("/etc/terminfo");
        dirs.push_back("/lib/terminfo");
        dirs.push_back("/usr/share/terminfo");
        dirs.push_back("/boot/system/data/terminfo");
    }
    return dirs;
}

std::optional<std::string> get_dbpath_for_term(std::string_view name, const EnvLookup& env) {
    auto first = first_char(name);
    if (!first) return std::nullopt;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(first->second));
    for (const std::string& dir : search_dirs(env)) {
        if (!exists(dir)) continue;
        // For "xterm" the candidates are dir/x/xterm and then dir/78/xterm.
        std::string path = join_path(join_path(dir, first->first), name);
        if (exists(path)) return path;
        path = join_path(join_path(dir, hex), name);
        if (exists(path)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> get_dbpath_for_term(std::string_view name) {
    return get_dbpath_for_term(name, &process_env);
}

} // namespace orbatest::term::terminfo
