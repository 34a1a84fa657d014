// Fuzz target for the command-line parser, the help layout, the unsigned-number rule and the
// option interpretation steps that read nothing but the parsed arguments.
//
// Input: arguments separated by NUL bytes. When the first argument is "\x01table", the arguments
// up to "\x01end" declare a table instead of the harness's, each as
// "<kind><short>|<long>|<hint>|<description>" with kind 'f', 's' or 'm' (entries that break the
// naming rules or repeat a name are skipped); the remaining arguments are the command line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "optparse/help.hpp"
#include "optparse/number.hpp"
#include "optparse/options.hpp"
#include "optparse/parser.hpp"

namespace {

using namespace orbatest::optparse;

// Traps rather than using assert(), so a broken property ends the process in builds with NDEBUG
// too.
void check(bool cond, const char* what) {
    if (!cond) {
        std::fprintf(stderr, "property violated: %s\n", what);
        __builtin_trap();
    }
}

// Cuts the input at every NUL and keeps empty pieces: "a\0b" gives "a" and "b", "a\0" gives "a"
// and "". The piece after the last NUL is pushed too, so even an empty input yields one empty
// argument.
std::vector<std::string> split_at_nul(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // piece.
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(std::move(current));
    return args;
}

// Built on the first call and reused for every later input, since it doesn't depend on the input.
const OptionTable& harness_table() {
    static const OptionTable table = [] {
        OptionTable t = optgroups();
        t.flag("", "nocapture", "Deprecated, use `--no-capture`");
        return t;
    }();
    return table;
}

// Builds a valid table from declarations; returns false when no entry survived.
bool build_table(const std::vector<std::string>& decls, OptionTable& table) {
    for (const std::string& d : decls) {
        if (d.empty()) continue;
        OptionKind kind = OptionKind::Flag;
        if (d[0] == 's') kind = OptionKind::SingleValue;
        else if (d[0] == 'm') kind = OptionKind::MultiValue;
        // Opens a new part at each '|' until there are four, so later bars stay in the
        // description: "so|out|FILE|a|b" gives "o", "out", "FILE" and "a|b".
        std::vector<std::string> parts(1);
        for (char c : std::string_view(d).substr(1)) {
            if (c == '|' && parts.size() < 4) parts.emplace_back();
            else parts.back() += c;
        }
        // Pads a declaration with fewer bars, so that all four indexes used below exist.
        parts.resize(4);
        if (!parts[0].empty() && !is_single_char(parts[0])) continue;
        if (is_single_char(parts[1])) continue;
        if (table.has_name(parts[0]) || table.has_name(parts[1])) continue;
        if (parts[0].empty() && parts[1].empty()) continue;
        table.add(OptGroup{parts[0], parts[1], parts[2], parts[3], kind});
    }
    return table.size() > 0;
}

// Checks both outcomes: an error must quote the name of the option it is about, and a success must
// give answers that agree with each other and with the kind of every entry in the table.
void check_parse(const OptionTable& table, const std::vector<std::string>& args) {
    auto parsed = parse_arguments(table, args);
    if (!parsed) {
        const std::string message = parsed.error().message();
        check(message.find("'" + parsed.error().name + "'") != std::string::npos,
              "the message names the option");
        return;
    }
    check(parsed->free_arguments().size() <= args.size(), "no more free arguments than arguments");
    for (const OptGroup& e : table.entries()) {
        const std::string& name = e.primary_name();
        const std::vector<std::string> values = parsed->all_values(name);
        if (e.kind != OptionKind::MultiValue) check(values.size() <= 1, "repetition was caught");
        if (!e.takes_argument()) check(values.empty(), "flags carry no value");
        check(parsed->first_value(name).has_value() == !values.empty(), "first value matches");
        if (!e.short_name.empty()) {
            check(parsed->is_present(e.short_name) == parsed->is_present(name),
                  "aliases find the same entry");
        }
    }
}

// Checks a round trip for text that parse_u64 accepts. std::to_string writes neither a plus sign
// nor leading zeros, so both are stripped first, keeping the last digit: "+007" is compared as "7"
// and "000" as "0".
void check_number(const std::string& text) {
    const auto n = parse_u64(text);
    if (!n) return;
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    check(std::to_string(*n) == digits, "a parsed number prints back as its digits");
}

void check_help(const OptionTable& table) {
    const std::string help = format_option_help(table, "Usage: fuzz");
    check(help.starts_with("Usage: fuzz\n\nOptions:\n") && help.ends_with("\n"),
          "help framing");
}

// The steps of the run configuration that read only the parsed arguments.
void run_pure_steps(const std::vector<std::string>& args) {
    auto parsed = parse_arguments(harness_table(), args);
    if (!parsed) return;
    for (bool allow_unstable : {false, true}) {
        (void)orbatest::get_format(*parsed, allow_unstable);
    }
    (void)orbatest::get_shuffle(*parsed, false);
    (void)orbatest::get_shuffle_seed(*parsed, false);
    (void)orbatest::get_log_file(*parsed);
    (void)orbatest::get_run_ignored(*parsed);
    (void)orbatest::get_color_config(*parsed);
    const auto threads = orbatest::get_test_threads(*parsed);
    // Both layers must hold a value before the count itself can be read.
    if (threads && *threads) check(**threads > 0, "thread count is positive");
}

} // namespace

// Every argument goes through the number check first, whatever its role. A leading table marker
// then selects the declared table for the help and parse checks; otherwise the harness's table is
// used and the run configuration steps follow.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args = split_at_nul(data, size);
    for (const std::string& a : args) check_number(a);
    if (!args.empty() && args.front() == "\x01table") {
        std::size_t end = 1;
        while (end < args.size() && args[end] != "\x01end") ++end;
        OptionTable table;
        if (!build_table(std::vector<std::string>(args.begin() + 1, args.begin() + end), table)) {
            return 0;
        }
        check_help(table);
        // Steps over the argument that closed the table: with that one at index 3, the entries are
        // 1 and 2 and the command line starts at 4. When none closed it, end is args.size() and
        // the command line is empty.
        const std::size_t first = end < args.size() ? end + 1 : end;
        check_parse(table, std::vector<std::string>(args.begin() + first, args.end()));
        return 0;
    }
    check_parse(harness_table(), args);
    run_pure_steps(args);
    return 0;
}
