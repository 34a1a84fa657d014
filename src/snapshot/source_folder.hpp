#pragma once
// Where the snapshots of a source file live: a `snapshots` folder beside it.

#include <string>
#include <string_view>
#include <vector>

namespace orbatest::snapshot {

// The `snapshots` folder beside the source file `source`, named as the compiler named it. A
// relative name is relative to the folder the compiler ran in, which the executable does not
// know: the file is looked for, without the name's leading "./" and "../" parts, below the
// current folder, the executable's folder and their parents, nearest first; when it is nowhere,
// the name is taken as relative to the current folder. Remembered per source file.
std::string snapshot_folder(std::string_view source);

// The path of a relative source name: the first of `bases` under which `exists` finds the name
// (without its leading "./" and "../" parts); the name itself when none has it.
std::string resolve_source(std::string_view source, const std::vector<std::string>& bases,
                           bool (*exists)(const std::string& path));

} // namespace orbatest::snapshot
