#pragma once
// The colour terminal: a writer that sets colours with the sequences of a terminfo entry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "term.hpp"
#include "term/terminfo/parm.hpp"
#include "term/terminfo/terminfo.hpp"

namespace orbatest::term {

// A Terminal that writes to `out` and takes its control sequences from a terminfo entry.
class TerminfoTerminal final : public Terminal {
public:
    // The terminal for the current terminal's entry (TermInfo::from_env) over `out`; nothing
    // when no entry loads. Whether `out` is a terminal plays no role.
    static std::unique_ptr<TerminfoTerminal> create(std::unique_ptr<io::Writer> out);

    // A terminal over `out` with the entry `ti`. Colours are usable only when the entry has both
    // setaf and setab; then `num_colors` is its "colors" number.
    TerminfoTerminal(std::unique_ptr<io::Writer> out, terminfo::TermInfo ti);

    io::IoResult<std::size_t> write(std::string_view bytes) override;
    io::IoResult<void> flush() override;
    io::IoResult<std::size_t> write_vectored(std::span<const std::string_view> bufs) override;
    bool is_write_vectored() const override { return false; }
    io::IoResult<void> write_all_vectored(std::span<const std::string_view> bufs) override;
    io::IoResult<void> write_fmt(std::string_view formatted) override;
    // Writes setaf for `color` (bright colours fall back to basic ones when the terminal has too
    // few); false and nothing written when the colour is not available, when setaf does not
    // expand, or when the entry has reset capabilities of which none expands. Does not flush.
    // Here and in reset, padding delays ("$<2>") are removed from the expanded sequence. Only
    // write errors are errors.
    io::IoResult<bool> fg(Color color) override;
    // Writes the first of sgr0, sgr (all parameters 0) and op that the entry has and that
    // expands; false when there is none. Does not flush.
    io::IoResult<bool> reset() override;

    // The number of colours fg may select; 0 when colours are unusable.
    std::uint32_t num_colors() const { return num_colors_; }
    // The capability entry.
    const terminfo::TermInfo& terminfo() const { return ti_; }
    // The underlying writer.
    io::Writer& get_ref() { return *out_; }

private:
    Color dim_if_necessary(Color color) const;
    io::IoResult<bool> apply_cap(std::string_view name, std::span<const terminfo::Param> params);

    std::unique_ptr<io::Writer> out_;
    terminfo::TermInfo ti_;
    std::uint32_t num_colors_ = 0;
    bool has_reset_cap_ = false;             // the entry has sgr0, sgr or op
    std::optional<std::string> reset_bytes_; // the first of them that expands
};

} // namespace orbatest::term
