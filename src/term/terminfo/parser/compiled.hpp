#pragma once
// The compiled terminfo format (term(5)): legacy 16-bit numbers (magic 0432) and the extended
// 32-bit number format (magic 01036).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/io_error.hpp"
#include "result.hpp"
#include "term/terminfo/terminfo.hpp"

namespace orbatest::term::terminfo::parser {

// A source of bytes for the parser.
class Reader {
public:
    virtual ~Reader() = default;
    // Reads up to `len` bytes into `buf`; 0 means end of input.
    virtual io::IoResult<std::size_t> read(char* buf, std::size_t len) = 0;
};

// Reads from a byte string that outlives the reader.
class SliceReader : public Reader {
public:
    explicit SliceReader(std::string_view bytes) : bytes_(bytes) {}
    io::IoResult<std::size_t> read(char* buf, std::size_t len) override;

private:
    std::string_view bytes_;
};

// One byte, retrying interrupted reads; at end of input the error "end of file".
io::IoResult<std::uint8_t> read_byte(Reader& r);
// A little-endian 16-bit value; a short read fails with "failed to fill whole buffer".
io::IoResult<std::uint16_t> read_le_u16(Reader& r);
// A little-endian 32-bit value; a short read fails with "failed to fill whole buffer".
io::IoResult<std::uint32_t> read_le_u32(Reader& r);

// Parses a compiled entry. Capabilities are keyed by their long names when `long_names` is set,
// else by their short names. Returns the error text of the first problem found. Only the
// standard capabilities are read; the extended section after the string table is ignored.
Result<TermInfo, std::string> parse(Reader& r, bool long_names);

} // namespace orbatest::term::terminfo::parser
