#pragma once
// Capability names of the compiled terminfo format, indexed by their position in the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orbatest::term::terminfo::parser {

// A table of names read from one string of NUL-terminated names and the offset where each starts
// (plus one past the last). The tables hold no pointer per name, so a program linking them has
// nothing to relocate in them when it is loaded.
class NameList {
public:
    template <std::size_t TextSize, std::size_t Count>
    constexpr NameList(const char (&text)[TextSize], const std::uint16_t (&starts)[Count])
        : text_(text), starts_(starts) {}

    constexpr std::size_t size() const { return starts_.size() - 1; }
    constexpr std::string_view operator[](std::size_t i) const {
        return std::string_view(text_ + starts_[i], starts_[i + 1] - starts_[i] - 1u);
    }

private:
    const char* text_;
    std::span<const std::uint16_t> starts_;
};

// Keys of the boolean capabilities: their short names (44).
NameList bool_keys();
// Long names of the boolean capabilities ("auto_left_margin", ...).
NameList bool_long_names();
// Keys of the numeric capabilities: their short names (39; position 13 is "colors").
NameList num_keys();
// Long names of the numeric capabilities ("columns", ...).
NameList num_long_names();
// Keys of the string capabilities (414): the short name, or the long name where the key table
// has no short one ("bell", "clr_eol", ...).
NameList string_keys();
// Long names of the string capabilities ("back_tab", ...).
NameList string_long_names();

} // namespace orbatest::term::terminfo::parser
