// Finding and loading a terminal's entry: search directories, the environment and the fallback.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "term/terminfo/searcher.hpp"
#include "term/terminfo/terminfo.hpp"

namespace terminfo_lookup {

namespace fs = std::filesystem;
using namespace orbatest::term::terminfo;

// The returned lookup owns its map, so it stays valid after this call, and the tests do not depend
// on the variables of the real process.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        // A name missing from the map reads as unset, while one mapped to "" reads as set and
        // empty. The search treats the two differently for TERMINFO_DIRS.
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// A fresh directory under the system's temporary directory, removed at the end of the test.
struct TempDir {
    std::string path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "orbatest-terminfo-XXXXXX").string();
        // mkdtemp writes the name it chose over the X characters in the buffer, so the path can be
        // taken from templ only after this call.
        ORBA_ASSERT(::mkdtemp(templ.data()) != nullptr);
        path = templ;
    }
    ~TempDir() {
        // With an error code, a failed removal does not throw; an exception leaving a destructor
        // would end the whole process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Creates `relative` (and its parent directories) with `bytes`; returns its path.
    std::string put(const std::string& relative, const std::string& bytes) const {
        fs::path p = fs::path(path) / relative;
        // Opening an output file does not create missing directories, so they have to exist first.
        fs::create_directories(p.parent_path());
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // out before a test looks the file up.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

// The smallest valid compiled entry: the single name "t" and no capabilities.
const std::string minimal_entry("\x1a\x01\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00t\x00", 14);

ORBA_TEST(default_directories_follow_the_home_directory) {
    const std::vector<std::string> expected = {"/home/u/.terminfo", "/etc/terminfo",
                                               "/lib/terminfo", "/usr/share/terminfo",
                                               "/boot/system/data/terminfo"};
    ORBA_ASSERT(search_dirs(env_of({{"HOME", "/home/u"}})) == expected);
    // TERMINFO is put in front of the five default directories and removes none of them, hence
    // six.
    auto with_terminfo = search_dirs(env_of({{"HOME", "/home/u"}, {"TERMINFO", "/ti"}}));
    ORBA_ASSERT_EQ(with_terminfo.size(), 6u);
    ORBA_ASSERT_EQ(with_terminfo[0], "/ti");
    // A TERMINFO_DIRS that is not UTF-8 counts as unset.
    auto bad_dirs = search_dirs(env_of({{"HOME", "/h"}, {"TERMINFO_DIRS", "/x\xff"}}));
    ORBA_ASSERT_EQ(bad_dirs.size(), 5u);
    ORBA_ASSERT_EQ(bad_dirs[0], "/h/.terminfo");
}

ORBA_TEST(terminfo_dirs_replace_the_defaults) {
    const std::string share = "/usr/share/terminfo";
    struct Case {
        std::string dirs;
        std::vector<std::string> expected;
    };
    // Each empty component stands for the share directory. ":" has one empty component on either
    // side of the colon and gives it twice; "/a::/b:" splits into "/a", "", "/b" and "".
    const std::vector<Case> cases = {
        {":", {share, share}},
        {"", {share}},
        {"/a::/b:", {"/a", share, "/b", share}},
        {"/a", {"/a"}},
    };
    for (const Case& c : cases) {
        // HOME is set here too, yet no expected list holds /h/.terminfo: once TERMINFO_DIRS is
        // set, the home directory drops out along with the other defaults.
        auto dirs = search_dirs(env_of({{"HOME", "/h"}, {"TERMINFO_DIRS", c.dirs}}));
        ORBA_ASSERT(dirs == c.expected, "TERMINFO_DIRS=", c.dirs);
    }
    // TERMINFO keeps its place in front even when TERMINFO_DIRS replaces the defaults.
    auto both = search_dirs(env_of({{"TERMINFO", "/t"}, {"TERMINFO_DIRS", "/d"}}));
    ORBA_ASSERT(both == std::vector<std::string>({"/t", "/d"}));
}

ORBA_TEST(paths_join_component_by_component) {
    ORBA_ASSERT_EQ(join_path("/a", "b"), "/a/b");
    ORBA_ASSERT_EQ(join_path("/a/", "b"), "/a/b");
    // An absolute second part replaces the first instead of being appended to it.
    ORBA_ASSERT_EQ(join_path("/a", "/b"), "/b");
    ORBA_ASSERT_EQ(join_path("", "b"), "b");
}

ORBA_TEST(letter_directory_before_hex_directory) {
    TempDir first;
    TempDir second;
    // The directory name 78 is the hexadecimal code of "x", the first character of the entry's
    // name.
    const std::string hex_only = first.put("78/xterm-hex", minimal_entry);
    const std::string letter = second.put("x/xterm-both", minimal_entry);
    second.put("78/xterm-both", minimal_entry);
    // The same name also lies in a later directory, so the lookup below shows that the earlier
    // directory wins.
    const std::string later_hex = second.put("78/xterm-hex", minimal_entry);
    // The directory that does not exist sits between the two real ones: the search has to pass
    // over it to reach xterm-both.
    auto env = env_of({{"TERMINFO", first.path}, {"TERMINFO_DIRS", "/nonexistent:" + second.path}});
    ORBA_ASSERT_EQ(get_dbpath_for_term("xterm-hex", env).value_or("none"), hex_only);
    ORBA_ASSERT_EQ(get_dbpath_for_term("xterm-both", env).value_or("none"), letter);
    ORBA_ASSERT(!get_dbpath_for_term("xterm-none", env).has_value());
    // An empty name has no first character from which to form a subdirectory.
    ORBA_ASSERT(!get_dbpath_for_term("", env).has_value());
    (void)later_hex;
}

ORBA_TEST(non_ascii_names_use_the_code_point) {
    TempDir dir;
    auto env = env_of({{"TERMINFO_DIRS", dir.path}});
    // The name starts with U+00E9, stored as the bytes C3 A9. The hex directory is named after the
    // code point, e9, and not after the first byte, c3.
    const std::string hex = dir.put("e9/\xc3\xa9term", minimal_entry);
    ORBA_ASSERT_EQ(get_dbpath_for_term("\xc3\xa9term", env).value_or("none"), hex);
    // This is added only after the hex entry has been found on its own; from now on both exist and
    // the letter directory has to win.
    const std::string letter = dir.put("\xc3\xa9/\xc3\xa9term", minimal_entry);
    ORBA_ASSERT_EQ(get_dbpath_for_term("\xc3\xa9term", env).value_or("none"), letter);
}

ORBA_TEST(a_directory_with_the_entry_name_counts_as_found) {
    TempDir dir;
    // The last component is itself a directory, where an entry would be a file.
    fs::create_directories(fs::path(dir.path) / "d" / "dir-entry");
    auto env = env_of({{"TERMINFO_DIRS", dir.path}});
    ORBA_ASSERT_EQ(get_dbpath_for_term("dir-entry", env).value_or("none"),
                   dir.path + "/d/dir-entry");
    auto loaded = TermInfo::from_name("dir-entry", env);
    ORBA_ASSERT(!loaded.has_value());
    // The lookup succeeds and loading fails, but whether reading or parsing reports it is left
    // open.
    ORBA_ASSERT(std::holds_alternative<IoError>(loaded.error()) ||
                std::holds_alternative<MalformedTerminfo>(loaded.error()));
}

ORBA_TEST(from_env_loads_term) {
    TempDir dir;
    dir.put("t/test-term", minimal_entry);
    // The first two bytes equal those of minimal_entry, and the rest is no valid entry. A hex
    // escape takes in every hex digit that follows, so the text after \x01 must not start with
    // one; "g" ends it.
    dir.put("b/broken-term", "\x1a\x01garbage");
    auto loaded = TermInfo::from_env(env_of({{"TERM", "test-term"}, {"TERMINFO", dir.path}}));
    ORBA_ASSERT(loaded.has_value());
    // The names come from the contents of the file, not from the file name test-term.
    ORBA_ASSERT(loaded->names == std::vector<std::string>({"t"}));

    auto broken = TermInfo::from_env(env_of({{"TERM", "broken-term"}, {"TERMINFO", dir.path}}));
    ORBA_ASSERT(!broken.has_value());
    ORBA_ASSERT(std::holds_alternative<MalformedTerminfo>(broken.error()));
}

ORBA_TEST(from_env_without_usable_term) {
    // A TERM that is not UTF-8 counts as unset, and without a TERM the mintty value of MSYSCON
    // does not bring in the fallback.
    for (auto env : {env_of({{"MSYSCON", "mintty.exe"}}),
                     env_of({{"TERM", "x\xff"}, {"MSYSCON", "mintty.exe"}})}) {
        auto loaded = TermInfo::from_env(env);
        ORBA_ASSERT(!loaded.has_value());
        ORBA_ASSERT(std::holds_alternative<TermUnset>(loaded.error()));
    }
}

ORBA_TEST(mintty_fallback_when_no_entry_is_found) {
    // As TERMINFO_DIRS replaces the default directories, pointing it at an empty one keeps entries
    // installed on the machine out of the search.
    TempDir empty;
    auto loaded = TermInfo::from_env(env_of(
        {{"TERM", "no-such-term"}, {"TERMINFO_DIRS", empty.path}, {"MSYSCON", "mintty.exe"}}));
    ORBA_ASSERT(loaded.has_value());
    ORBA_ASSERT(loaded->names == std::vector<std::string>({"cygwin"}));
    ORBA_ASSERT_EQ(loaded->numbers.at("colors"), 8u);
    // Expanding this with colour 2 gives "\x1b[32m"; setab differs only in its leading 4.
    ORBA_ASSERT_EQ(loaded->strings.at("setaf"), "\x1b[3%p1%dm");
    ORBA_ASSERT_EQ(loaded->strings.at("setab"), "\x1b[4%p1%dm");
    ORBA_ASSERT_EQ(loaded->strings.at("sgr0"), "\x1b[0m");
    ORBA_ASSERT_EQ(loaded->strings.at("bold"), "\x1b[1m");

    // The value has to match exactly: a missing extension, other letter case or a trailing space
    // leaves the plain not-found error.
    for (const char* other : {"mintty", "MINTTY.EXE", "mintty.exe "}) {
        auto missing = TermInfo::from_env(env_of(
            {{"TERM", "no-such-term"}, {"TERMINFO_DIRS", empty.path}, {"MSYSCON", other}}));
        ORBA_ASSERT(!missing.has_value());
        auto* io = std::get_if<IoError>(&missing.error());
        // get_if gives null when the variant holds another error, so this check must come before
        // the uses of io.
        ORBA_ASSERT(io != nullptr);
        ORBA_ASSERT(io->error.kind == orbatest::io::ErrorKind::NotFound);
        ORBA_ASSERT_EQ(io->error.message, "terminfo file not found");
    }
}

ORBA_TEST(from_path_of_a_missing_file_is_an_io_error) {
    // No search takes place here, yet the error has the same type and kind as a name that no
    // directory holds.
    auto loaded = TermInfo::from_path("/nonexistent/terminfo/entry");
    ORBA_ASSERT(!loaded.has_value());
    auto* io = std::get_if<IoError>(&loaded.error());
    ORBA_ASSERT(io != nullptr);
    ORBA_ASSERT(io->error.kind == orbatest::io::ErrorKind::NotFound);
}

} // namespace terminfo_lookup
