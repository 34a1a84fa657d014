#pragma once
// The command-line parser: turns an argument list into per-option occurrences and free
// arguments, or into one syntax failure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "optparse/options.hpp"
#include "result.hpp"

namespace orbatest::optparse {

// One occurrence of an option: no value for a flag, else the value text.
struct Occurrence {
    std::optional<std::string> value;
};

// The outcome of a successful parse. Queries take an option name: one character is looked up
// as a short name, anything else as a long name; a short alias finds its entry. Querying a name
// that no entry has is a programming error that stops the harness.
class ParsedArguments {
public:
    ParsedArguments() = default;
    // `occurrences` and `entries` are parallel: the occurrences of each entry, in command-line
    // order.
    ParsedArguments(std::vector<OptGroup> entries, std::vector<std::vector<Occurrence>> occurrences,
                    std::vector<std::string> free_arguments);

    // The entry has at least one occurrence.
    bool is_present(std::string_view name) const;
    // The value of the entry's first occurrence; nothing if there is none or it has no value.
    std::optional<std::string> first_value(std::string_view name) const;
    // The values of all occurrences, in command-line order.
    std::vector<std::string> all_values(std::string_view name) const;
    // The arguments that are neither options nor option values, in command-line order.
    const std::vector<std::string>& free_arguments() const { return free_; }

private:
    const std::vector<Occurrence>& occurrences_of(std::string_view name) const;

    std::vector<OptGroup> entries_;
    std::vector<std::vector<Occurrence>> occurrences_; // parallel to entries_
    std::vector<std::string> free_;
};

// Why a command line did not parse.
enum class ParseFailureKind {
    MissingArgument,
    UnknownOption,
    RepeatedOption,
    UnwantedArgument,
};

// A syntax failure and the option name its message shows (without dashes).
struct ParseFailure {
    ParseFailureKind kind = ParseFailureKind::UnknownOption;
    std::string name;

    // The message shown to the user, e.g. "Unrecognized option: 'foo'".
    std::string message() const;
    friend bool operator==(const ParseFailure&, const ParseFailure&) = default;
};

// Parses `arguments` (the command line without the program name) against `table`. Pure: prints
// nothing and reads no environment. The first offending argument decides the failure; repeated
// options are checked, in table order, only after every argument parsed.
Result<ParsedArguments, ParseFailure> parse_arguments(const OptionTable& table,
                                                      const std::vector<std::string>& arguments);

} // namespace orbatest::optparse
