#pragma once
// The plain decimal text of a 64-bit float used in machine-readable reports.

#include <string>

namespace orbatest::formatters {

// The fewest significant digits that read back as `value`, laid out in plain decimal notation:
// never an exponent, no fractional part for whole values ("1500", "0.0012",
// "10000000000000000000000" for 1e22). Infinities and NaN give "inf", "-inf" and "nan".
std::string float_text(double value);

} // namespace orbatest::formatters
