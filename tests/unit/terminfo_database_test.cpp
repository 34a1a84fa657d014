// Every compiled entry installed on this machine (and the tic-compiled entries of the parser's
// fuzz corpus) parses, and the colour and reset sequences written for it equal those of the
// system's own terminfo tools (tput).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "io/writer.hpp"
#include "orbatest/orbatest.hpp"
#include "term/terminfo/terminfo.hpp"
#include "term/terminfo/writer.hpp"

namespace terminfo_database {

namespace fs = std::filesystem;
using orbatest::term::TerminfoTerminal;
using orbatest::term::terminfo::TermInfo;

// Entries whose sequences deliberately differ from tput's, with the reason. A leading "0" after
// "%" is a width here, not zero padding, so an entry using "%02d" in setaf or its reset would
// belong in this list; none of the installed entries does. Padding delays ("$<2>" in the sgr0 of
// vt100 and vt102) are removed by the terminal as tput removes them, so those entries match.
const std::map<std::string, std::string> known_differences = {
    // sgr0 is "\E%!1\E[m$<2>\E%!0": "%!" pops an empty stack. The expander refuses that (the
    // terminal then skips the reset and writes no colour); tput pops a zero.
    {"tek4107", "%! on an empty stack"},
    {"tek4109", "%! on an empty stack"},
    {"tek4207-s", "%! on an empty stack"},
};

// The stored capability without its padding delays ("$<...>").
std::string without_padding(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "$<") == 0) {
            const auto end = s.find('>', i);
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// tput writes a capability that takes no parameters as stored (ncurses 6.4 and later do not
// interpret its "%" codes), whereas the terminal expands every capability it writes. For such a
// capability, tput's stored copy stands for agreement; the expansion itself is checked by the
// expander's own tests.
bool tput_wrote_it_as_stored(const std::optional<std::string>& stored, const std::string& theirs) {
    return stored && stored->find("%p") == std::string::npos && theirs == without_padding(*stored);
}

struct InstalledEntry {
    std::string dir;  // the database directory
    std::string name; // the terminal name (file name)
    std::string path;
};

std::vector<InstalledEntry> installed_entries() {
    std::vector<InstalledEntry> out;
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        for (const auto& sub : fs::directory_iterator(dir, ec)) {
            if (!sub.is_directory(ec)) continue;
            for (const auto& file : fs::directory_iterator(sub.path(), ec)) {
                if (!file.is_regular_file(ec)) continue; // follows symbolic links
                out.push_back({dir, file.path().filename().string(), file.path().string()});
            }
        }
    }
    return out;
}

// A temporary database with the entries compiled by tic for the parser's fuzz corpus (16-bit and
// 32-bit numbers, cancelled capabilities, padding delays, extended capabilities).
struct CorpusDatabase {
    std::string dir;
    std::vector<InstalledEntry> entries;
    CorpusDatabase() {
        std::string templ = (fs::temp_directory_path() / "orbatest-tidb-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) return;
        dir = templ;
        const fs::path corpus =
            fs::path(__FILE__).parent_path() / ".." / ".." / "fuzz" / "corpus" / "terminfo_parse";
        std::error_code ec;
        for (const auto& file : fs::directory_iterator(corpus, ec)) {
            const std::string name = file.path().filename().string();
            if (name.rfind("orba-", 0) != 0) continue;
            const fs::path target = fs::path(dir) / "o" / name;
            fs::create_directories(target.parent_path(), ec);
            fs::copy_file(file.path(), target, ec);
            entries.push_back({dir, name, target.string()});
        }
    }
    ~CorpusDatabase() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// The environment of this process without TERMINFO_DIRS and TERMINFO, plus TERMINFO=`dir`: tput
// then reads the entry from that database only.
std::vector<std::string> environment_for(const std::string& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view var(*e);
        if (var.starts_with("TERMINFO=") || var.starts_with("TERMINFO_DIRS=")) continue;
        env.emplace_back(var);
    }
    env.push_back("TERMINFO=" + dir);
    return env;
}

// Standard output of `argv` (looked up in PATH, standard error discarded) whatever its exit status,
// or nothing when it could not start. Started directly rather than through a shell: the test runs tput
// twice for each of a few thousand entries.
std::optional<std::string> run(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int err = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (err != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return out;
}

// Whether tput can be started at all.
bool tput_found() {
    return run({"tput", "-V"}, environment_for("")).has_value();
}

// What tput writes for `args` with entry `e`, whatever its exit status. For a capability the entry
// lacks or cancels, tput fails and writes nothing; the terminal then writes nothing either (a cancelled string is
// present and empty), so a failure counts as empty output.
std::string tput(const InstalledEntry& e, const std::vector<std::string>& env,
                 const std::string& args) {
    std::vector<std::string> argv{"tput", "-T" + e.name};
    for (std::size_t start = 0; start <= args.size();) {
        const std::size_t space = std::min(args.find(' ', start), args.size());
        argv.push_back(args.substr(start, space - start));
        start = space + 1;
    }
    return run(argv, env).value_or("");
}

std::string visible(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out += "\\E";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

ORBA_TEST(installed_entries_match_tput) {
    auto entries = installed_entries();
    const CorpusDatabase corpus;
    entries.insert(entries.end(), corpus.entries.begin(), corpus.entries.end());
    if (entries.empty()) {
        std::printf("note: no terminfo entries installed; nothing to check\n");
        return;
    }
    const bool have_tput = tput_found();
    if (!have_tput) std::printf("note: tput not found; only parsing is checked\n");

    std::vector<std::string> problems;
    std::size_t compared = 0;
    std::map<std::string, std::vector<std::string>> environments; // by database directory
    for (const InstalledEntry& e : entries) {
        auto ti = TermInfo::from_path(e.path);
        if (!ti) {
            problems.push_back(e.path + ": does not parse");
            continue;
        }
        if (!have_tput || known_differences.contains(e.name)) continue;

        // fg writes setaf only when the entry can set both colours and has more than two.
        const bool has_reset = ti->strings.contains("sgr0") || ti->strings.contains("sgr") ||
                               ti->strings.contains("op");
        std::string reset_args = ti->strings.contains("sgr0") ? "sgr0"
                                 : ti->strings.contains("sgr") ? "sgr 0 0 0 0 0 0 0 0 0"
                                                               : "op";
        std::optional<std::string> stored_reset;
        if (auto it = ti->strings.find(reset_args.substr(0, reset_args.find(' ')));
            it != ti->strings.end()) {
            stored_reset = it->second;
        }
        auto env_it = environments.find(e.dir);
        if (env_it == environments.end()) {
            env_it = environments.emplace(e.dir, environment_for(e.dir)).first;
        }
        const auto& env = env_it->second;
        auto out = std::make_unique<orbatest::io::MemoryWriter>();
        auto* fg_out = out.get();
        TerminfoTerminal term(std::move(out), std::move(ti).value());
        const bool colours = term.num_colors() > 2;
        auto fg = term.fg(2);
        if (!fg) {
            problems.push_back(e.path + ": fg failed: " + fg.error().message);
            continue;
        }
        const std::string ours_fg = fg_out->contents();
        const std::string theirs_fg = colours ? tput(e, env, "setaf 2") : "";
        if (ours_fg != theirs_fg) {
            problems.push_back(e.path + ": setaf 2: ours " + visible(ours_fg) + ", tput " +
                               visible(theirs_fg));
        }
        auto reset = term.reset();
        if (!reset) {
            problems.push_back(e.path + ": reset failed: " + reset.error().message);
            continue;
        }
        const std::string ours_reset = fg_out->contents().substr(ours_fg.size());
        const std::string theirs_reset = has_reset ? tput(e, env, reset_args) : "";
        if (ours_reset != theirs_reset &&
            !tput_wrote_it_as_stored(stored_reset, theirs_reset)) {
            problems.push_back(e.path + ": " + reset_args + ": ours " + visible(ours_reset) +
                               ", tput " + visible(theirs_reset));
        }
        ++compared;
    }
    std::printf("%zu entries parsed, %zu compared with tput\n", entries.size(), compared);
    std::string report;
    for (const auto& p : problems) report += "\n  " + p;
    ORBA_ASSERT(problems.empty(), report);
}

} // namespace terminfo_database
