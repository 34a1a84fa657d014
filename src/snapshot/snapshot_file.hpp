#pragma once
// The snapshot file format, and reading and writing the files so that no reader ever sees a torn
// one.
//
//   orbatest snapshot 1
//   test: parser::reads_octal
//   snapshot: 1
//   source: parser_test.cpp:42
//   ---
//   <the value, byte for byte>
//
// A section path, when there is one, is a line "sections: "a" > "b"" before "source:".

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "io/io_error.hpp"
#include "result.hpp"

namespace orbatest::snapshot {

// The format version written in the first line; files of a newer version are refused.
inline constexpr int format_version = 1;

// What a snapshot file says about the snapshot, and its value.
struct SnapshotFile {
    std::string test;
    std::string snapshot;
    std::string sections; // empty outside sections
    std::string source;   // "<file name>:<line>" of the check that wrote it
    std::string value;
};

// The whole text of a snapshot file. The value follows the header byte for byte, with a line
// feed added when it does not end with one (editors and git add it otherwise).
std::string render(const SnapshotFile& file);

// Reads back a file's text. A text that is not a snapshot file, or whose header is cut short,
// gives why in a few words.
Result<SnapshotFile, std::string> parse(std::string_view text);

// A value as it is compared: line endings CR LF read as LF, and line feeds at its end left out,
// so that a checkout that converts line endings or an editor that adds a final line break makes
// no difference.
std::string comparable(std::string_view value);

// The whole content of `path`; nothing when there is no such file.
io::IoResult<std::optional<std::string>> read_file(const std::string& path);

// Replaces `path` with `content` at once: the content goes into a new file in the same folder,
// which is then renamed over `path`. Readers and a crash see the old file or the new one, never
// a part. Creates the folder (and its parents) when missing.
io::IoResult<void> write_atomically(const std::string& path, std::string_view content);

// Removes `path`; a missing file is no error.
io::IoResult<void> remove_file(const std::string& path);

} // namespace orbatest::snapshot
