/*
 * Reads a command line in one pass and answers queries about the result. Parser::run sorts each
 * argument into a free argument, a long option or a cluster of short ones; an option that takes a
 * value goes through resolve, which may consume the next argument by way of the shared index
 * next_. Occurrences are stored by table index. ParsedArguments takes them over with a copy of the
 * entries, so its queries need neither the parser nor the table.
 */
#include "optparse/parser.hpp"

#include "runtime/panic.hpp"
#include "unicode/utf8.hpp"

namespace orbatest::optparse {

namespace {

// Finds the entry called `name`: a one-character name as a short name, else as a long name.
// Returns the table size when there is none.
std::size_t find_entry(const std::vector<OptGroup>& entries, std::string_view name,
                       bool as_short) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& candidate = as_short ? entries[i].short_name : entries[i].long_name;
        // "--=x" yields an empty name, which without the first test would match an entry that has
        // no long name.
        if (!candidate.empty() && candidate == name) return i;
    }
    return entries.size();
}

// Good for one run: the collected results are moved out at the end. The table and the arguments
// are held by reference, so both must outlive the object.
class Parser {
public:
    Parser(const OptionTable& table, const std::vector<std::string>& arguments)
        : entries_(table.entries()), args_(arguments), occurrences_(entries_.size()) {}

    Result<ParsedArguments, ParseFailure> run() {
        for (next_ = 0; next_ < args_.size();) {
            // next_ moves on before the argument is handled, so it already points at a possible
            // value when resolve needs one.
            const std::string& arg = args_[next_++];
            // A lone "-" and an empty argument are free arguments; the length test also keeps
            // arg[1] below in range.
            if (arg.size() < 2 || arg[0] != '-') {
                free_.push_back(arg);
            } else if (arg == "--") {
                free_.insert(free_.end(), args_.begin() + static_cast<std::ptrdiff_t>(next_),
                             args_.end());
                break;
            } else if (arg[1] == '-') {
                ORBA_TRY(long_form(std::string_view(arg).substr(2)));
            } else {
                ORBA_TRY(short_cluster(std::string_view(arg).substr(1)));
            }
        }
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            // Both spellings share one row, so "-q --quiet" gives two occurrences and fails under
            // the name "quiet".
            if (entries_[i].kind != OptionKind::MultiValue && occurrences_[i].size() > 1) {
                return unexpected(
                    ParseFailure{ParseFailureKind::RepeatedOption, entries_[i].primary_name()});
            }
        }
        return ParsedArguments(entries_, std::move(occurrences_), std::move(free_));
    }

private:
    // Splits at the first "=" only: "--format=a=b" gives the value "a=b". "--format=" gives an
    // empty value, which is still a value, so the next argument is not consumed.
    Result<void, ParseFailure> long_form(std::string_view body) {
        const std::size_t eq = body.find('=');
        const std::string_view name = body.substr(0, eq);
        std::optional<std::string> inline_value;
        if (eq != std::string_view::npos) inline_value = std::string(body.substr(eq + 1));
        // A one-byte long name is the short form spelled with two dashes ("--h" means "-h").
        return resolve(name, name.size() == 1, std::move(inline_value));
    }

    // Flags are recorded one character at a time until an option takes an argument; the rest of
    // the cluster is then its value. "-qZfoo" records q and gives Z the value "foo", while "-qZ"
    // takes the value from the next argument. An "=" is not split off: "-Z=x" gives "=x".
    Result<void, ParseFailure> short_cluster(std::string_view chars) {
        std::size_t pos = 0;
        while (pos < chars.size()) {
            const std::size_t len = unicode::decode_utf8(chars.substr(pos)).length;
            const std::string_view name = chars.substr(pos, len);
            pos += len;
            const std::size_t idx = find_entry(entries_, name, true);
            if (idx == entries_.size()) {
                return unexpected(ParseFailure{ParseFailureKind::UnknownOption, std::string(name)});
            }
            if (entries_[idx].takes_argument()) {
                std::optional<std::string> inline_value;
                if (pos < chars.size()) inline_value = std::string(chars.substr(pos));
                return resolve(name, true, std::move(inline_value));
            }
            occurrences_[idx].push_back(Occurrence{});
        }
        return {};
    }

    Result<void, ParseFailure> resolve(std::string_view name, bool as_short,
                                       std::optional<std::string> inline_value) {
        const std::size_t idx = find_entry(entries_, name, as_short);
        if (idx == entries_.size()) {
            return unexpected(ParseFailure{ParseFailureKind::UnknownOption, std::string(name)});
        }
        if (!entries_[idx].takes_argument()) {
            // Even "--list=" fails here, since the empty text after "=" counts as a value.
            if (inline_value) {
                return unexpected(
                    ParseFailure{ParseFailureKind::UnwantedArgument, std::string(name)});
            }
            occurrences_[idx].push_back(Occurrence{});
            return {};
        }
        if (!inline_value) {
            if (next_ >= args_.size()) {
                return unexpected(
                    ParseFailure{ParseFailureKind::MissingArgument, std::string(name)});
            }
            // The value is taken whatever it looks like, even "--" or "--list".
            inline_value = args_[next_++];
        }
        occurrences_[idx].push_back(Occurrence{std::move(inline_value)});
        return {};
    }

    const std::vector<OptGroup>& entries_;
    const std::vector<std::string>& args_;
    std::size_t next_ = 0;
    // One row per table entry, sized in the constructor from entries_, which must therefore stay
    // declared before it.
    std::vector<std::vector<Occurrence>> occurrences_;
    std::vector<std::string> free_;
};

} // namespace

ParsedArguments::ParsedArguments(std::vector<OptGroup> entries,
                                 std::vector<std::vector<Occurrence>> occurrences,
                                 std::vector<std::string> free_arguments)
    : entries_(std::move(entries)), occurrences_(std::move(occurrences)),
      free_(std::move(free_arguments)) {}

const std::vector<Occurrence>& ParsedArguments::occurrences_of(std::string_view name) const {
    const bool as_short = is_single_char(name);
    const std::size_t idx = find_entry(entries_, name, as_short);
    // A default-constructed object has no entries, so every query on it ends here.
    if (idx == entries_.size()) {
        runtime::fatal_error("no option named '" + std::string(name) + "' was declared");
    }
    return occurrences_[idx];
}

bool ParsedArguments::is_present(std::string_view name) const {
    return !occurrences_of(name).empty();
}

// An empty result does not prove the option absent: a flag that was given has no value either, so
// flags need is_present.
std::optional<std::string> ParsedArguments::first_value(std::string_view name) const {
    const auto& occ = occurrences_of(name);
    if (occ.empty()) return std::nullopt;
    return occ.front().value;
}

std::vector<std::string> ParsedArguments::all_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& o : occurrences_of(name)) {
        if (o.value) values.push_back(*o.value);
    }
    return values;
}

std::string ParseFailure::message() const {
    switch (kind) {
    case ParseFailureKind::MissingArgument: return "Argument to option '" + name + "' missing";
    case ParseFailureKind::UnknownOption: return "Unrecognized option: '" + name + "'";
    case ParseFailureKind::RepeatedOption: return "Option '" + name + "' given more than once";
    case ParseFailureKind::UnwantedArgument:
        return "Option '" + name + "' does not take an argument";
    }
    return {};
}

Result<ParsedArguments, ParseFailure> parse_arguments(const OptionTable& table,
                                                      const std::vector<std::string>& arguments) {
    return Parser(table, arguments).run();
}

} // namespace orbatest::optparse
