#pragma once
// The names of snapshot files: readable, and safe on every common file system.

#include <string>
#include <string_view>
#include <vector>

namespace orbatest::snapshot {

// The file name (without folder) of a test's snapshot, taken inside the given section path
// (outermost first): `<test>[@<section>...]@<snapshot>.snap`, the segments of
// the test's name joined with ".". Letters, digits, "_" and "-" stay as they are; every other
// byte is written as %XX, so that different snapshots never share a name and no name holds a
// character that some file system refuses (":", "<", ">", "\", ...). A Windows device name
// (CON, NUL, COM1, ...) is escaped too, and a name too long for a file system is cut and ends
// with a hash of the whole.
std::string file_name(std::string_view test, const std::vector<std::string>& sections,
                      std::string_view snapshot);

} // namespace orbatest::snapshot
