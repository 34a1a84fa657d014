#pragma once
// The help text: the option rows laid out in columns, and the full usage text.

#include <string>
#include <string_view>

#include "io/io_error.hpp"
#include "optparse/options.hpp"

namespace orbatest::optparse {

// `brief`, an empty line, "Options:" and one row per entry (names and hint in the first 24
// columns, the description re-flowed into rows of at most 54 bytes), ending with a line break.
std::string format_option_help(const OptionTable& table, std::string_view brief);

// The full help for `program`: the option help under "Usage: <program> [OPTIONS] [FILTERS...]",
// then how filters, threads, order and capture work and how tests are declared.
std::string usage_text(std::string_view program, const OptionTable& table);

// Writes usage_text to standard output; a failed write (closed pipe, full disk) is returned.
io::IoResult<void> usage(std::string_view program, const OptionTable& table);

} // namespace orbatest::optparse
