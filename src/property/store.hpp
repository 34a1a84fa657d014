#pragma once
// The store of failing cases: one file per property in a folder, holding the choices of its last
// minimal failing case, tried first on the next run until it passes. Files are written whole or
// not at all (a temporary file renamed over the old one); a file that is damaged, or that belongs
// to another property, is skipped with a warning.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbatest::property {

// What loading found: the choices, or nothing; `warning` says why a file present was skipped.
struct StoredCase {
    std::optional<std::vector<std::uint64_t>> choices;
    std::string warning;
};

// The file of property `name` in `dir`.
std::string store_path(std::string_view dir, std::string_view name);
// The stored case of property `name`.
StoredCase load_case(std::string_view dir, std::string_view name);
// Stores `choices` for property `name`, creating `dir` when needed; an error text on failure.
std::optional<std::string> save_case(std::string_view dir, std::string_view name,
                                     const std::vector<std::uint64_t>& choices);
// Forgets the stored case of property `name` (it passes now).
void forget_case(std::string_view dir, std::string_view name);

// The text of a stored case, and back (nothing when the text is not one for `name`).
std::string format_case(std::string_view name, const std::vector<std::uint64_t>& choices);
std::optional<std::vector<std::uint64_t>> parse_case(std::string_view text, std::string_view name,
                                                     std::string& why);

} // namespace orbatest::property
