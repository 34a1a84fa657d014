/*
 * Decodes a compiled terminfo entry into a TermInfo. parse reads strictly forward through a
 * Reader: magic, five counts, names, booleans, numbers, string offsets, string table. Values carry
 * no names in the data; position i in a section is matched to position i in a name list, so both
 * the list order and the reading order are fixed by the format. The first malformed field ends the
 * parse with an error text and no partial result.
 */
#include "term/terminfo/parser/compiled.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "env.hpp"
#include "term/terminfo/parser/names.hpp"

namespace orbatest::term::terminfo::parser {

namespace {

// Octal, because of the leading 0: 0x011A and 0x021E. The magic decides whether a number takes two
// bytes or four.
constexpr std::uint16_t magic_16bit = 00432;
constexpr std::uint16_t magic_32bit = 01036;

Unexpected<std::string> fail(std::string text) {
    return unexpected(std::move(text));
}

std::string error_text(const io::IoError& e) {
    return e.message.empty() ? e.to_string() : e.message;
}

// A read may deliver fewer bytes than asked, so this loops until the buffer is full. Interrupted
// reads are retried; a read of 0 bytes means the input has ended.
io::IoResult<void> read_exact(Reader& r, char* buf, std::size_t len) {
    while (len > 0) {
        auto n = r.read(buf, len);
        if (!n) {
            if (n.error().kind == io::ErrorKind::Interrupted) continue;
            return unexpected(std::move(n).error());
        }
        if (*n == 0) {
            return unexpected(
                io::IoError::custom(io::ErrorKind::UnexpectedEof, "failed to fill whole buffer"));
        }
        buf += *n;
        len -= *n;
    }
    return {};
}

// Up to `len` bytes, fewer when the input ends first.
io::IoResult<std::string> read_up_to(Reader& r, std::size_t len) {
    std::string out(len, '\0');
    std::size_t got = 0;
    while (got < len) {
        auto n = r.read(out.data() + got, len - got);
        if (!n) {
            if (n.error().kind == io::ErrorKind::Interrupted) continue;
            return unexpected(std::move(n).error());
        }
        if (*n == 0) break;
        got += *n;
    }
    out.resize(got);
    return out;
}

} // namespace

io::IoResult<std::size_t> SliceReader::read(char* buf, std::size_t len) {
    // The view itself is the position: it shrinks with each read, and once empty gives 0, which
    // the loops above take as the end. The test before memcpy matters because an empty view may
    // hold a null pointer.
    const std::size_t n = std::min(len, bytes_.size());
    if (n > 0) std::memcpy(buf, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

io::IoResult<std::uint8_t> read_byte(Reader& r) {
    char c = 0;
    for (;;) {
        auto n = r.read(&c, 1);
        if (!n) {
            if (n.error().kind == io::ErrorKind::Interrupted) continue;
            return unexpected(std::move(n).error());
        }
        if (*n == 0) return unexpected(io::IoError::custom(io::ErrorKind::Other, "end of file"));
        return static_cast<std::uint8_t>(c);
    }
}

io::IoResult<std::uint16_t> read_le_u16(Reader& r) {
    unsigned char b[2];
    ORBA_TRY(read_exact(r, reinterpret_cast<char*>(b), sizeof b));
    // Assembled by shifts, so the host's byte order does not matter: 1A 01 gives 0x011A.
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

io::IoResult<std::uint32_t> read_le_u32(Reader& r) {
    unsigned char b[4];
    ORBA_TRY(read_exact(r, reinterpret_cast<char*>(b), sizeof b));
    // Widened before shifting, as b[3] << 24 in int could run into the sign bit.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

Result<TermInfo, std::string> parse(Reader& r, bool long_names) {
    // long_names changes only the keys of the result; the bytes are read the same way.
    const NameList bnames = long_names ? bool_long_names() : bool_keys();
    const NameList nnames = long_names ? num_long_names() : num_keys();
    const NameList snames = long_names ? string_long_names() : string_keys();

// Declares `var` with the value read, or returns from parse with the error text. It expands to
// several statements, so it needs a braced block around it, and the pasted name keeps reads in one
// scope from clashing.
#define ORBA_TERMINFO_READ(var, expr)                                                              \
    auto var##_read_ = (expr);                                                                     \
    if (!var##_read_) return fail(error_text(var##_read_.error()));                                \
    auto var = *var##_read_

    ORBA_TERMINFO_READ(magic, read_le_u16(r));
    bool wide_numbers = false;
    if (magic == magic_32bit) {
        wide_numbers = true;
    } else if (magic != magic_16bit) {
        char octal[16];
        std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(magic));
        return fail(std::string("invalid magic number, found ") + octal);
    }

    // All five counts are read before any is checked.
    std::array<std::int16_t, 5> raw{};
    for (auto& field : raw) {
        ORBA_TERMINFO_READ(v, read_le_u16(r));
        // Turns the stored 0xFFFF into the -1 tested below.
        field = static_cast<std::int16_t>(v);
    }
    std::array<std::size_t, 5> counts{};
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // -1 marks an absent section.
        if (raw[i] < -1) return fail("incompatible file: length fields must be  >= -1");
        counts[i] = raw[i] == -1 ? 0 : static_cast<std::size_t>(raw[i]);
    }
    const auto [names_bytes, bools_count, numbers_count, offsets_count, table_bytes] = counts;

    if (names_bytes == 0) return fail("incompatible file: names field must be at least 1 byte wide");
    // These three limits keep the indexing into the name lists below in range.
    if (bools_count > bnames.size()) return fail("incompatible file: more booleans than expected");
    if (numbers_count > nnames.size()) return fail("incompatible file: more numbers than expected");
    if (offsets_count > snames.size()) {
        return fail("incompatible file: more string offsets than expected");
    }

    TermInfo info;

    // The declared size includes the closing 0 byte, read separately below. A size of 0 was
    // refused above, as the subtraction would wrap.
    ORBA_TERMINFO_READ(names, read_up_to(r, names_bytes - 1));
    if (!is_valid_utf8(names)) return fail("input not utf-8");
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = names.find('|', start);
        // For the last name bar is npos, and substr cuts the oversized count to what is left.
        // "a|b" gives "a" and "b".
        info.names.push_back(names.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    ORBA_TERMINFO_READ(nul, read_byte(r));
    if (nul != 0) return fail("incompatible file: missing null terminator for names section");

    for (std::size_t i = 0; i < bools_count; ++i) {
        ORBA_TERMINFO_READ(b, read_byte(r));
        // Only a 1 is recorded; a missing key stands for false.
        if (b == 1) info.bools.emplace(std::string(bnames[i]), true);
    }

    // The number section starts on an even offset.
    if ((names_bytes + bools_count) % 2 == 1) {
        // The header is six 16-bit fields, 12 bytes, so only the names and booleans affect parity:
        // 11 + 4 = 15 means one filler byte.
        ORBA_TERMINFO_READ(pad, read_byte(r));
        (void)pad;
    }

    for (std::size_t i = 0; i < numbers_count; ++i) {
        std::uint32_t n = 0;
        if (wide_numbers) {
            ORBA_TERMINFO_READ(v, read_le_u32(r));
            n = v;
        } else {
            ORBA_TERMINFO_READ(v, read_le_u16(r));
            n = v;
        }
        // 0xFFFF is the 16-bit format's absent marker; the 32-bit format's own marker is -1.
        if (n == 0xFFFF || (wide_numbers && n == 0xFFFFFFFF)) continue;
        info.numbers.emplace(std::string(nnames[i]), n);
    }

    if (offsets_count > 0) {
        // The offsets must all be consumed first, since the table they point into follows them.
        std::vector<std::uint16_t> offsets(offsets_count);
        for (auto& offset : offsets) {
            ORBA_TERMINFO_READ(v, read_le_u16(r));
            offset = v;
        }
        ORBA_TERMINFO_READ(table, read_up_to(r, table_bytes));
        // A table shorter than declared means the file was cut off.
        if (table.size() < table_bytes) return fail("failed to fill whole buffer");
        for (std::size_t i = 0; i < offsets_count; ++i) {
            const std::uint16_t offset = offsets[i];
            if (offset == 0xFFFF) continue;
            std::string key(snames[i]);
            if (offset == 0xFFFE) {
                // The key stays present with an empty value, whereas 0xFFFF above adds no key.
                info.strings.insert_or_assign(std::move(key), std::string());
                continue;
            }
            // An offset at or past the end of the table has no terminating 0 byte within it.
            const std::size_t nul_pos = offset < table.size() ? table.find('\0', offset)
                                                              : std::string::npos;
            if (nul_pos == std::string::npos) {
                return fail("invalid file: missing NUL in string_table");
            }
            // Offsets may point into the middle of another string: in "ab\0cd\0", offset 3 gives
            // "cd" and offset 1 gives "b".
            info.strings.insert_or_assign(std::move(key), table.substr(offset, nul_pos - offset));
        }
    }
#undef ORBA_TERMINFO_READ
    return info;
}

} // namespace orbatest::term::terminfo::parser
