#pragma once
// Source lines for code addresses from the DWARF line tables (.debug_line, versions 2 to 5) of an
// ELF file, for backtraces. Files without debug information simply have no lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbatest::runtime::detail {

// The address ranges of one ELF file's line tables, each with its source file and line.
class LineTable {
public:
    // Reads the line programs of the section .debug_line, whose file names may refer to the
    // string sections .debug_line_str and .debug_str (empty when absent). Every offset is
    // checked: a malformed unit ends the reading with the ranges found so far, never with a read
    // outside the given bytes.
    static LineTable from_sections(std::string_view debug_line, std::string_view line_str,
                                   std::string_view str);

    // The file and line of the instruction at link-time address `address`, if a table covers it.
    struct Location {
        std::string file;
        std::uint32_t line = 0;
    };
    std::optional<Location> find(std::uint64_t address) const;

    bool empty() const { return ranges_.empty(); }

    struct Range {
        std::uint64_t start = 0;
        std::uint64_t end = 0;  // exclusive
        std::uint32_t file = 0; // index into files_
        std::uint32_t line = 0;
    };

private:
    friend class LineProgram;
    std::vector<std::string> files_;
    std::vector<Range> ranges_;
};

} // namespace orbatest::runtime::detail
