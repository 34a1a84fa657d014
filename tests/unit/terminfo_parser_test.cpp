// The compiled terminfo format, from hand-built entries.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "term/terminfo/parser/compiled.hpp"
#include "term/terminfo/parser/names.hpp"

namespace terminfo_parser {

using orbatest::term::terminfo::TermInfo;
using orbatest::term::terminfo::parser::parse;
using orbatest::term::terminfo::parser::SliceReader;

// Checks the compiled terminfo parser against entries assembled in memory, so no terminfo database
// is needed. Entry serialises its sections into bytes, low byte first, with header counts taken
// from the section sizes; parse_bytes hands those bytes to the parser, and error_of turns the
// outcome into text that a table of cases can compare. Damaged input comes from a well-formed
// entry, either by overwriting a header count with with_count or by cutting the byte string short.
// The last test leaves entries aside and checks the name tables that turn a position into a
// capability name.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Writes the low half first, matching put16's byte order: 0x10000 becomes the bytes 00 00 01 00.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A compiled entry built section by section; the header counts follow the sections.
struct Entry {
    // Selects both the magic number and the width of the numbers section; counts and string
    // offsets stay 16 bits wide either way.
    bool wide = false;
    std::string names = "test|a test terminal";
    std::vector<std::uint8_t> bools;
    // Held as 32 bits for both formats. A 16-bit entry keeps just the low half, so absent is
    // 0xFFFF there and 0xFFFFFFFF in a wide one.
    std::vector<std::uint32_t> numbers;
    std::vector<std::uint16_t> offsets;
    // Offsets count from the start of this table. Nothing appends terminators, so a test must put
    // the NUL bytes in itself, or leave them out to provoke an error.
    std::string table;

    std::string bytes() const {
        std::string out;
        // The octal magic tells the parser how wide the numbers are. It and the five counts make a
        // 12-byte header, the base for the cut positions used in the malformed cases.
        put16(out, wide ? 01036 : 0432);
        // The names count includes the terminating NUL, so the default 20-character names give 21.
        put16(out, names.size() + 1);
        put16(out, bools.size());
        put16(out, numbers.size());
        put16(out, offsets.size());
        put16(out, table.size());
        out += names;
        out.push_back('\0');
        for (auto b : bools) out.push_back(static_cast<char>(b));
        // Numbers start at an even offset. The 12-byte header cannot change the parity, so names,
        // NUL and booleans decide it: 21 + 0 needs a padding byte, 21 + 3 does not.
        if ((names.size() + 1 + bools.size()) % 2 == 1) out.push_back('\0');
        for (auto n : numbers) wide ? put32(out, n) : put16(out, n);
        for (auto o : offsets) put16(out, o);
        out += table;
        return out;
    }
};

Entry named(std::string names) {
    Entry e;
    e.names = std::move(names);
    return e;
}

Entry with_strings(std::vector<std::uint16_t> offsets, std::string table = "") {
    Entry e;
    e.offsets = std::move(offsets);
    e.table = std::move(table);
    return e;
}

// Replaces header count `index` (0 = names size ... 4 = string table size).
std::string with_count(std::string bytes, int index, std::uint16_t value) {
    // Skips the two magic bytes, so index 4 lands on bytes 10 and 11. Only the count changes; the
    // sections stay as they were, which is what makes header and content disagree.
    bytes[2 + 2 * index] = static_cast<char>(value & 0xFF);
    bytes[3 + 2 * index] = static_cast<char>(value >> 8);
    return bytes;
}

orbatest::Result<TermInfo, std::string> parse_bytes(const std::string& bytes,
                                                    bool long_names = false) {
    // A new reader for each call, so parsing starts at the first byte however often the same bytes
    // are used.
    SliceReader reader(bytes);
    return parse(reader, long_names);
}

std::string error_of(const std::string& bytes) {
    auto parsed = parse_bytes(bytes);
    // An entry accepted by mistake yields "parsed", which matches none of the expected messages
    // and so fails the comparison.
    return parsed ? "parsed" : parsed.error();
}

// A string-offset list with `value` at `position` and every earlier position absent.
std::vector<std::uint16_t> offsets_with(std::size_t position, std::uint16_t value) {
    // Sized to end at the position asked for, so position 359 gives 360 offsets, the first 359 of
    // them 0xFFFF.
    std::vector<std::uint16_t> offsets(position + 1, 0xFFFF);
    offsets[position] = value;
    return offsets;
}

ORBA_TEST(parses_every_section_of_a_16bit_entry) {
    Entry e;
    // Only the value 1 counts as set: the 2 at xsb is dropped just like the 0 at am, which leaves
    // two booleans.
    e.bools = {1, 0, 2, 1};                      // bw, am, xsb, xhp
    e.numbers = std::vector<std::uint32_t>(14, 0xFFFF);
    e.numbers[0] = 80;                           // cols
    // In a 16-bit entry only 0xFFFF means absent; 0xFFFE is kept as the plain number 65534.
    e.numbers[2] = 0xFFFE;                       // lines
    e.numbers[13] = 8;                           // colors
    e.offsets = std::vector<std::uint16_t>(361, 0xFFFF);
    e.offsets[1] = 0;                            // bell (no short key)
    e.offsets[39] = 2;                           // sgr0
    e.offsets[359] = 9;                          // setaf
    // Unlike a number, a string offset of 0xFFFE is a marker: the capability exists with an empty
    // value and the table is not consulted.
    e.offsets[360] = 0xFFFE;                     // setab, present and empty
    // The explicit length keeps the embedded NULs, where a plain literal would stop at the first.
    // Bell fills bytes 0-1, sgr0 2-8 and setaf 9-18, which gives the offsets above.
    e.table = std::string("\x07\0\x1b(B\x1b[m\0\x1b[3%p1%dm\0", 19);
    auto parsed = parse_bytes(e.bytes());
    ORBA_ASSERT(parsed.has_value(), parsed ? "" : parsed.error());
    const TermInfo& ti = *parsed;
    ORBA_ASSERT_EQ(ti.names.size(), 2u);
    ORBA_ASSERT_EQ(ti.names[0], "test");
    ORBA_ASSERT_EQ(ti.names[1], "a test terminal");
    ORBA_ASSERT_EQ(ti.bools.size(), 2u);
    ORBA_ASSERT(ti.bools.contains("bw") && ti.bools.contains("xhp"));
    ORBA_ASSERT_EQ(ti.numbers.size(), 3u);
    ORBA_ASSERT_EQ(ti.numbers.at("cols"), 80u);
    ORBA_ASSERT_EQ(ti.numbers.at("lines"), 65534u);
    ORBA_ASSERT_EQ(ti.numbers.at("colors"), 8u);
    ORBA_ASSERT_EQ(ti.strings.size(), 4u);
    ORBA_ASSERT_EQ(ti.strings.at("bell"), "\x07");
    ORBA_ASSERT_EQ(ti.strings.at("sgr0"), "\x1b(B\x1b[m");
    ORBA_ASSERT_EQ(ti.strings.at("setaf"), "\x1b[3%p1%dm");
    ORBA_ASSERT_EQ(ti.strings.at("setab"), "");
}

ORBA_TEST(numbers_of_a_32bit_entry) {
    Entry e;
    e.wide = true;
    // Position 0 holds 0xFFFF, which counts as absent even in the wide format, as does 0xFFFFFFFF.
    // 0xFFFFFFFE is an ordinary value, and 0x10000 is the smallest one that 16 bits cannot carry.
    e.numbers = {0xFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0x10000};
    e.numbers.resize(14, 0xFFFFFFFF);
    e.numbers[13] = 256;
    auto parsed = parse_bytes(e.bytes());
    ORBA_ASSERT(parsed.has_value(), parsed ? "" : parsed.error());
    // Lines, lm and colors remain; cols is missing because of its 0xFFFF.
    ORBA_ASSERT_EQ(parsed->numbers.size(), 3u);
    ORBA_ASSERT_EQ(parsed->numbers.at("lines"), 0xFFFFFFFEu);
    ORBA_ASSERT_EQ(parsed->numbers.at("lm"), 0x10000u);
    ORBA_ASSERT_EQ(parsed->numbers.at("colors"), 256u);
}

ORBA_TEST(padding_byte_follows_an_odd_names_and_booleans_length) {
    // Lengths 2 and 3 with 0 to 2 booleans reach odd and even totals through either section, so a
    // parser that looked at only one of them would fail.
    for (std::size_t names_len : {2u, 3u}) {
        for (std::size_t bools : {0u, 1u, 2u}) {
            Entry e;
            e.names = std::string(names_len, 'n');
            e.bools = std::vector<std::uint8_t>(bools, 1);
            // Two different bytes expose a shift by one. With two name characters and no booleans,
            // a parser that forgot the padding would read 00 02 and report 0x0200.
            e.numbers = {0x0102};
            auto parsed = parse_bytes(e.bytes());
            ORBA_ASSERT(parsed.has_value());
            ORBA_ASSERT_EQ(parsed->numbers.at("cols"), 0x0102u, "names ", names_len, " bools ",
                           bools);
        }
    }
}

ORBA_TEST(long_names) {
    Entry e;
    e.bools = {1};
    e.numbers = std::vector<std::uint32_t>(14, 0xFFFF);
    e.numbers[13] = 8;
    e.offsets = offsets_with(359, 0);
    // Shares offset 0 with position 359: two capabilities may point at the same string, and both
    // must come out as "x".
    e.offsets[1] = 0;
    e.table = std::string("x\0", 2);
    auto parsed = parse_bytes(e.bytes(), true);
    ORBA_ASSERT(parsed.has_value());
    ORBA_ASSERT(parsed->bools.contains("auto_left_margin"));
    ORBA_ASSERT_EQ(parsed->numbers.at("max_colors"), 8u);
    ORBA_ASSERT_EQ(parsed->strings.at("set_a_foreground"), "x");
    // Bell has the same name in the short and the long table, so the flag makes no difference to
    // it.
    ORBA_ASSERT_EQ(parsed->strings.at("bell"), "x");
}

ORBA_TEST(names_size_of_one_gives_one_empty_name) {
    Entry e;
    // The section is then just its NUL, the smallest names count the parser accepts.
    e.names = "";
    auto parsed = parse_bytes(e.bytes());
    ORBA_ASSERT(parsed.has_value());
    ORBA_ASSERT_EQ(parsed->names.size(), 1u);
    ORBA_ASSERT_EQ(parsed->names[0], "");
    // The terminator must be the byte right after the header.
    ORBA_ASSERT_EQ(error_of(with_count(named("ab").bytes(), 0, 1)),
                   "incompatible file: missing null terminator for names section");
}

ORBA_TEST(count_of_minus_one_means_absent) {
    Entry e;
    // The names count is left alone because -1 is refused there. The entry has no other sections,
    // so its bytes still fit a header that declares them absent.
    std::string bytes = with_count(with_count(e.bytes(), 1, 0xFFFF), 4, 0xFFFF);
    auto parsed = parse_bytes(with_count(with_count(bytes, 2, 0xFFFF), 3, 0xFFFF));
    ORBA_ASSERT(parsed.has_value());
    ORBA_ASSERT(parsed->bools.empty() && parsed->numbers.empty() && parsed->strings.empty());
}

ORBA_TEST(extended_section_is_ignored) {
    Entry e;
    e.offsets = {0};
    e.table = std::string("ab\0", 3);
    // The table ends after its declared 3 bytes, and the 11 bytes behind it must neither cause an
    // error nor alter the result.
    auto parsed = parse_bytes(e.bytes() + std::string("\x01\x00\x02\x00garbage", 11));
    ORBA_ASSERT(parsed.has_value());
    ORBA_ASSERT_EQ(parsed->strings.at("cbt"), "ab");
}

ORBA_TEST(malformed_entries) {
    Entry good_entry;
    // Three booleans bring names and booleans to 24 bytes, so there is no padding. Numbers start
    // at byte 36 and the entry ends at byte 40, which the cuts below rely on.
    good_entry.bools = {1, 1, 1};
    good_entry.numbers = {1, 2};
    const std::string good = good_entry.bytes();
    struct Case {
        std::string bytes;
        std::string error;
    };
    // The order of the parser's checks shows in the messages. The magic is reported in octal, so
    // bytes 1b 01 give 433. Counts of 45, 40 and 415 are one above the table sizes. A names count
    // of 22 makes the first boolean, a 1, the supposed terminator. A cut inside names or booleans
    // says "end of file", while one inside the header, numbers or offsets says "failed to fill
    // whole buffer".
    const std::vector<Case> cases = {
        {"", "failed to fill whole buffer"},
        {"\x1a", "failed to fill whole buffer"},
        {std::string("\x1b\x01", 2) + good.substr(2), "invalid magic number, found 433"},
        {std::string("\x00\x00", 2) + good.substr(2), "invalid magic number, found 0"},
        {good.substr(0, 11), "failed to fill whole buffer"},
        {with_count(good, 1, 0xFFFE), "incompatible file: length fields must be  >= -1"},
        {with_count(good, 4, 0x8000), "incompatible file: length fields must be  >= -1"},
        // All five counts are read before any is checked.
        {with_count(good, 0, 0xFFFE).substr(0, 8), "failed to fill whole buffer"},
        {with_count(good, 0, 0), "incompatible file: names field must be at least 1 byte wide"},
        {with_count(good, 0, 0xFFFF), "incompatible file: names field must be at least 1 byte wide"},
        {with_count(good, 1, 45), "incompatible file: more booleans than expected"},
        {with_count(good, 2, 40), "incompatible file: more numbers than expected"},
        {with_count(good, 3, 415), "incompatible file: more string offsets than expected"},
        {named("bad\xff").bytes(), "input not utf-8"},
        {with_count(good, 0, 22), "incompatible file: missing null terminator for names section"},
        {good.substr(0, 12 + 10), "end of file"},
        {good.substr(0, 12 + 21 + 1), "end of file"},
        {good.substr(0, 12 + 21 + 3), "failed to fill whole buffer"},
        {good.substr(0, 12 + 21 + 3 + 3), "failed to fill whole buffer"},
        {with_strings({0, 0}).bytes().substr(0, 37), "failed to fill whole buffer"},
        {with_strings({0}, "ab").bytes(), "invalid file: missing NUL in string_table"},
        // The 0 byte must lie inside the declared table, not in what follows it.
        {with_strings({0}, "ab").bytes() + std::string(1, '\0'),
         "invalid file: missing NUL in string_table"},
        {with_strings({3}, std::string("ab\0", 3)).bytes(),
         "invalid file: missing NUL in string_table"},
        {with_strings({0xFFFD}, std::string("ab\0", 3)).bytes(),
         "invalid file: missing NUL in string_table"},
        // A string table shorter than declared is a truncated file.
        {with_count(with_strings({0}, std::string("ab\0", 3)).bytes(), 4, 4),
         "failed to fill whole buffer"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ORBA_ASSERT_EQ(error_of(cases[i].bytes), cases[i].error, "case ", i);
    }
}

ORBA_TEST(every_prefix_of_an_entry_fails_cleanly) {
    Entry e;
    // The wide layout puts the numbers at bytes 36-47, the offsets at 48-53 and the table at
    // 54-59.
    e.wide = true;
    e.bools = {1, 0, 1};
    e.numbers = {80, 24, 8};
    e.offsets = {0, 3, 0xFFFE};
    e.table = std::string("ab\0cd\0", 6);
    const std::string bytes = e.bytes();
    // The whole entry must parse first; otherwise the failures below would prove nothing about the
    // missing bytes.
    ORBA_ASSERT(parse_bytes(bytes).has_value());
    // Stops one short of the full length. Even the prefix lacking just the final NUL must fail,
    // because the header still declares a 6-byte table.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        ORBA_ASSERT(!parse_bytes(bytes.substr(0, n)).has_value(), "prefix ", n);
    }
}

// The name tables are one string per table with offsets: every position must give exactly its
// name, the last one included, and no name may carry a separator.
ORBA_TEST(name_tables_give_each_name_at_its_position) {
    namespace names = orbatest::term::terminfo::parser;
    // One name table with its expected size, a sample position and its name, and the name at the
    // final position.
    struct Row {
        names::NameList list;
        std::size_t size;
        std::size_t position;
        const char* name;
        const char* last;
    };
    const Row rows[] = {
        {names::bool_keys(), 44, 1, "am", "OTxr"},
        {names::bool_long_names(), 44, 0, "auto_left_margin", "return_does_clr_eol"},
        {names::num_keys(), 39, 13, "colors", "OTkn"},
        {names::num_long_names(), 39, 0, "columns", "number_of_function_keys"},
        {names::string_keys(), 414, 1, "bell", "box1"},
        {names::string_long_names(), 414, 0, "back_tab", "box_chars_1"},
    };
    for (const Row& row : rows) {
        // These sizes are also the limits behind the "more ... than expected" errors, and the
        // last-name lookup below depends on them.
        ORBA_ASSERT_EQ(row.list.size(), row.size);
        ORBA_ASSERT_EQ(row.list[row.position], row.name);
        ORBA_ASSERT_EQ(row.list[row.size - 1], row.last);
        for (std::size_t i = 0; i < row.list.size(); ++i) {
            ORBA_ASSERT(!row.list[i].empty() && row.list[i].find('\0') == std::string_view::npos,
                        row.name, " table, position ", i);
        }
    }
}

} // namespace terminfo_parser
