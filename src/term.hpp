#pragma once
// A writer on standard output that can also set the foreground colour and reset attributes.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "io/writer.hpp"

namespace orbatest::term {

// A palette colour number: 0-7 basic colours, 8-15 their bright variants.
using Color = std::uint32_t;

inline constexpr Color RED = 1;
inline constexpr Color GREEN = 2;
inline constexpr Color YELLOW = 3;
inline constexpr Color CYAN = 6;

// A colour-capable byte writer.
class Terminal : public io::Writer {
public:
    // Writes the first non-empty buffer with write(); an empty write when all are empty.
    virtual io::IoResult<std::size_t> write_vectored(std::span<const std::string_view> bufs) = 0;
    virtual bool is_write_vectored() const = 0;
    // Writes every buffer whole, in order.
    virtual io::IoResult<void> write_all_vectored(std::span<const std::string_view> bufs) = 0;
    // Writes already formatted text whole (the formatted-write operation).
    virtual io::IoResult<void> write_fmt(std::string_view formatted) = 0;
    // Sets the foreground colour; true when a control sequence was written.
    virtual io::IoResult<bool> fg(Color color) = 0;
    // Resets all attributes; true when a control sequence was written.
    virtual io::IoResult<bool> reset() = 0;
};

} // namespace orbatest::term

namespace orbatest::term {

// A colour terminal writing to `out` when the current terminal's description loads (TERM and the
// terminfo database); nothing otherwise.
std::unique_ptr<Terminal> stdout_terminal(std::unique_ptr<io::Writer> out);

} // namespace orbatest::term
