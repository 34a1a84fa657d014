// The harness on a real terminal: this executable runs itself on a pseudo-terminal (under
// script(1), and inside a tmux pane) with a terminal entry of its own, and its result word must
// arrive coloured with that entry's sequences.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "orbatest/orbatest.hpp"
#include "term/terminfo/terminfo.hpp"

namespace terminfo_tty {

namespace fs = std::filesystem;

const char* const child_marker = "ORBA_TERMINFO_TTY_CHILD";

void put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// A compiled 16-bit entry "orba-tty" with 8 colours, setaf, setab and sgr0.
std::string tty_entry() {
    const std::string names = "orba-tty";
    const std::string table = std::string("\x1b[3%p1%dm\0\x1b[4%p1%dm\0\x1b[0;10m\0", 28);
    std::string out;
    put16(out, 0432);
    put16(out, names.size() + 1);
    put16(out, 0);
    put16(out, 14);
    put16(out, 361);
    put16(out, table.size());
    out += names;
    out.push_back('\0');
    out.push_back('\0'); // padding to an even offset
    for (int i = 0; i < 14; ++i)
        put16(out, i == 13 ? 8 : 0xFFFF);
    for (int i = 0; i < 361; ++i) {
        put16(out, i == 359 ? 0 : i == 360 ? 10 : i == 39 ? 20 : 0xFFFF);
    }
    return out + table;
}

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

std::string run(const std::string& command, int* status = nullptr) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    const int st = ::pclose(pipe);
    if (status != nullptr) *status = st;
    return out;
}

bool have(const char* tool) {
    int status = 0;
    run(std::string("command -v ") + tool + " >/dev/null 2>&1", &status);
    return status == 0;
}

// A temporary database holding the entry, and the command that runs this executable as a child
// with it.
struct Child {
    std::string dir;
    std::string command;
    Child() {
        std::string templ = (fs::temp_directory_path() / "orbatest-tty-XXXXXX").string();
        ORBA_ASSERT(::mkdtemp(templ.data()) != nullptr);
        dir = templ;
        fs::create_directories(fs::path(dir) / "o");
        const fs::path entry = fs::path(dir) / "o" / "orba-tty";
        std::ofstream(entry, std::ios::binary) << tty_entry();
        auto loaded = orbatest::term::terminfo::TermInfo::from_path(entry.string());
        ORBA_ASSERT(loaded.has_value() && loaded->numbers.at("colors") == 8 &&
                    loaded->strings.at("sgr0") == "\x1b[0;10m");
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        command = std::string("env -u TERMINFO_DIRS ") + child_marker +
                  "=1 TERM=orba-tty TERMINFO=" + quote(dir) + " " + quote(self);
    }
    ~Child() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// script(1) that cannot open a pseudo-terminal at all: the one reason these tests skip once the
// tools are installed.
void skip_without_pseudo_terminals() {
    int status = 0;
    const std::string out = run("script -qec true /dev/null 2>&1", &status);
    if (status != 0) ORBA_SKIP("script(1) cannot open a pseudo-terminal here: ", out);
}

ORBA_TEST(result_word_is_coloured_on_a_pty) {
    if (std::getenv(child_marker) != nullptr) return; // the child's own run
    if (!have("script")) ORBA_SKIP("script(1) not found (Debian package bsdutils)");
    skip_without_pseudo_terminals();
    Child child;
    int status = 0;
    const std::string out = run("script -qec " + quote(child.command) + " /dev/null 2>&1", &status);
    ORBA_ASSERT(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child's run under script(1) ",
                "ended with wait status ", status, "; output: ", out);
    ORBA_ASSERT(
        out.find("test terminfo_tty::result_word_is_coloured_on_a_pty ... \x1b[32mok\x1b[0;10m") !=
            std::string::npos,
        "output: ", out);
    ORBA_ASSERT(out.find("test result: \x1b[32mok\x1b[0;10m. ") != std::string::npos,
                "output: ", out);
}

ORBA_TEST(result_word_is_coloured_in_tmux) {
    if (std::getenv(child_marker) != nullptr) return;
    if (!have("tmux")) ORBA_SKIP("tmux not found (Debian package tmux)");
    skip_without_pseudo_terminals();
    Child child;
    const std::string socket = "orba-terminfo-" + std::to_string(::getpid());
    const std::string tmux = "tmux -L " + socket + " -f /dev/null ";
    // The pane stays open after the child so that its status can be read from the screen.
    int status = 0;
    const std::string started =
        run(tmux + "new-session -d -x 160 -y 40 " +
                quote(child.command + "; echo \"child exit status $?\"; sleep 60") + " 2>&1",
            &status);
    ORBA_ASSERT(status == 0, "tmux could not start a session: ", started);
    std::string screen;
    // Up to a minute: a sanitized child on a loaded machine can be slow to start.
    for (int i = 0; i < 600 && screen.find("child exit status") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen = run(tmux + "capture-pane -p -e 2>/dev/null");
    }
    run(tmux + "kill-server 2>/dev/null");
    ORBA_ASSERT(screen.find("child exit status 0") != std::string::npos,
                "the child's run did not end with status 0 in the tmux pane; screen: ", screen);
    ORBA_ASSERT(screen.find("test result") != std::string::npos, "screen: ", screen);
    // tmux redraws attributes in its own form: green is SGR 32 whatever the entry's sequence.
    ORBA_ASSERT(screen.find("\x1b[32mok") != std::string::npos, "screen: ", screen);
}

} // namespace terminfo_tty
