#pragma once
// Capability names of the compiled terminfo format, indexed by their position in the file.

#include <array>
#include <string_view>

namespace orbatest::term::terminfo::parser {

// Keys of the boolean capabilities: their short names.
extern const std::array<std::string_view, 44> bool_keys;
// Long names of the boolean capabilities ("auto_left_margin", ...).
extern const std::array<std::string_view, 44> bool_long_names;
// Keys of the numeric capabilities: their short names (position 13 is "colors").
extern const std::array<std::string_view, 39> num_keys;
// Long names of the numeric capabilities ("columns", ...).
extern const std::array<std::string_view, 39> num_long_names;
// Keys of the string capabilities: the short name, or the long name where the key table has no
// short one ("bell", "clr_eol", ...).
extern const std::array<std::string_view, 414> string_keys;
// Long names of the string capabilities ("back_tab", ...).
extern const std::array<std::string_view, 414> string_long_names;

} // namespace orbatest::term::terminfo::parser
