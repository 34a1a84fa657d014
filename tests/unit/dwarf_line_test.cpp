// The DWARF line-table reader: line programs written by gcc (DWARF 3 and 5) for a small program
// give the lines objdump shows, and any truncation of them is read safely.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "runtime/dwarf_line.hpp"

namespace dwarf_line {

using orbatest::runtime::detail::LineTable;

// .debug_line and .debug_line_str of `gcc -gdwarf-5 -O0 t.c` built in /tmp/misc_dw, where t.c is
// "int f(int x) {\n  return x + 1;\n}\nint main() {\n  return f(1);\n}\n".
const std::string v5_line(
    "\x54\x00\x00\x00\x05\x00\x08\x00\x2a\x00\x00\x00\x01\x01\x01\xfb\x0e\x0d\x00\x01\x01\x01"
    "\x01\x00\x00\x00\x01\x00\x00\x01\x01\x01\x1f\x01\x00\x00\x00\x00\x02\x01\x1f\x02\x0f\x02"
    "\x0d\x00\x00\x00\x00\x0d\x00\x00\x00\x00\x05\x0e\x00\x09\x02\x29\x11\x00\x00\x00\x00\x00"
    "\x00\x01\x05\x0c\x75\x05\x01\x67\x05\x0c\x2f\x05\x0a\x4b\x05\x01\x9f\x02\x02\x00\x01\x01",
    88);
const std::string v5_line_str("/tmp/misc_dw\0t.c\0", 17);
// .debug_line of the same program with -gdwarf-2 (a version 3 line table).
const std::string v3_line(
    "\x42\x00\x00\x00\x03\x00\x1a\x00\x00\x00\x01\x01\xfb\x0e\x0d\x00\x01\x01\x01\x01\x00\x00"
    "\x00\x01\x00\x00\x01\x00\x74\x2e\x63\x00\x00\x00\x00\x00\x05\x0e\x00\x09\x02\x29\x11\x00"
    "\x00\x00\x00\x00\x00\x01\x05\x0c\x75\x05\x01\x67\x05\x0c\x2f\x05\x0a\x4b\x05\x01\x9f\x02"
    "\x02\x00\x01\x01",
    70);

struct Lookup {
    std::uint64_t address;
    std::optional<std::uint32_t> line; // nothing: no table covers the address
};

// objdump --dwarf=decodedline: lines 1..6 start at 0x1129, 0x1130, 0x1136, 0x1138, 0x113c,
// 0x1146; the sequence ends at 0x1148.
const std::vector<Lookup> lookups = {
    {0x1128, std::nullopt},
    {0x1129, 1},
    {0x112f, 1},
    {0x1130, 2},
    {0x1137, 3},
    {0x113b, 4},
    {0x1145, 5},
    {0x1147, 6},
    {0x1148, std::nullopt},
    {0, std::nullopt},
};

ORBA_TEST(gcc_line_tables_give_objdumps_lines) {
    struct Table {
        LineTable table;
        std::string file;
    };
    const std::vector<Table> tables = {
        {LineTable::from_sections(v5_line, v5_line_str, ""), "/tmp/misc_dw/t.c"},
        {LineTable::from_sections(v3_line, "", ""), "t.c"},
    };
    for (const Table& t : tables) {
        for (const Lookup& l : lookups) {
            auto found = t.table.find(l.address);
            ORBA_ASSERT_EQ(found.has_value(), l.line.has_value());
            if (!found) continue;
            ORBA_ASSERT_EQ(found->line, *l.line);
            ORBA_ASSERT_EQ(found->file, t.file);
        }
    }
}

ORBA_TEST(truncated_and_corrupted_tables_are_read_safely) {
    for (std::size_t cut = 0; cut <= v5_line.size(); ++cut) {
        (void)LineTable::from_sections(v5_line.substr(0, cut), v5_line_str, "").find(0x1130);
    }
    std::uint32_t state = 7;
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = v5_line;
        state = state * 1103515245u + 12345u;
        bytes[(state >> 8) % bytes.size()] = static_cast<char>(state >> 24);
        (void)LineTable::from_sections(bytes, v5_line_str.substr(0, (state >> 4) % 18), "")
            .find(0x1130);
    }
}

} // namespace dwarf_line
