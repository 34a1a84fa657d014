#pragma once
// The option table: declared options with their names, argument hints, descriptions and kinds.

#include <string>
#include <string_view>
#include <vector>

namespace orbatest::optparse {

// Whether an option takes an argument and how often it may be given.
enum class OptionKind {
    Flag,        // no argument, at most once
    SingleValue, // one argument, at most once
    MultiValue,  // one argument per occurrence, any number of occurrences
};

// One declared option. An entry with a long name is known by it and its short name is an alias;
// an entry with only a short name is known by that character.
struct OptGroup {
    std::string short_name; // empty or exactly one character
    std::string long_name;  // empty or at least two characters
    std::string hint;       // shown after the names in the help; empty for flags
    std::string desc;       // may span several lines
    OptionKind kind = OptionKind::Flag;

    // The long name if there is one, else the short name.
    const std::string& primary_name() const { return long_name.empty() ? short_name : long_name; }
    bool takes_argument() const { return kind != OptionKind::Flag; }
};

// An ordered list of options. Declaring an entry that breaks the naming rules (short name of
// more than one character, one-character long name, no name at all, a name already declared) is
// a programming error that stops the harness at the declaration.
class OptionTable {
public:
    OptionTable& flag(std::string short_name, std::string long_name, std::string desc);
    OptionTable& single_value(std::string short_name, std::string long_name, std::string desc,
                              std::string hint);
    OptionTable& multi_value(std::string short_name, std::string long_name, std::string desc,
                             std::string hint);
    // Appends `entry` after checking the naming rules.
    OptionTable& add(OptGroup entry);

    const std::vector<OptGroup>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    const OptGroup& operator[](std::size_t i) const { return entries_[i]; }
    // Whether some entry already has `name` as its short or long name (never for "").
    bool has_name(std::string_view name) const;

private:
    std::vector<OptGroup> entries_;
};

// True when `text` is exactly one character: one well-formed UTF-8 sequence, or a single byte
// that does not begin one (the unit in which short-option clusters are scanned).
bool is_single_char(std::string_view text);

// A fresh table of the harness's 23 options, in declaration order (also the order of the help
// rows and of the repeated-option check).
OptionTable optgroups();

} // namespace orbatest::optparse
