// Registering parameterised and typed tests: one registry entry per case.
//
// A registry entry's body is a plain function without arguments, so every case shares one body,
// run_case, which finds its case by the name of the test that the calling thread runs.

#include <string>
#include <unordered_map>

#include "cases.hpp"

#include "authoring/sections.hpp"
#include "orbatest/cases.hpp"
#include "registry.hpp"
#include "runtime/panic.hpp"
#include "skip.hpp"
#include "unicode/quote.hpp"
#include "unicode/utf8.hpp"

namespace orbatest::detail {
namespace {

struct CaseRef {
    void (*run)(std::size_t);
    std::size_t index;
    std::size_t base_length; // the name's part before "::<label>"
};

// Test name -> its case. Filled before main() runs, read-only afterwards.
std::unordered_map<std::string_view, CaseRef>& cases_by_name() {
    static auto* cases = new std::unordered_map<std::string_view, CaseRef>;
    return *cases;
}

Outcome run_case() {
    const TestDesc* test = running_test();
    auto found = test ? cases_by_name().find(test->name.as_slice()) : cases_by_name().end();
    if (found == cases_by_name().end()) {
        runtime::fatal_error("a parameterised test body ran without its test");
    }
    // Once per leaf section; once for a body without sections.
    return authoring::run_sections(
        [](const void* ref) {
            const CaseRef& found_case = *static_cast<const CaseRef*>(ref);
            found_case.run(found_case.index);
            return Outcome{};
        },
        &found->second);
}

// Why `label` cannot end a test name, or nothing when it can.
const char* label_fault(std::string_view label) {
    if (label.empty()) return "is empty";
    if (!unicode::is_valid_utf8(label)) return "is not valid UTF-8";
    if (label.front() == ' ' || label.back() == ' ') return "begins or ends with a space";
    for (std::size_t i = 0; i < label.size();) {
        unicode::Utf8Step step = unicode::decode_utf8(label.substr(i));
        char32_t c = step.code_point;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return "holds a control character";
        i += step.length;
    }
    return nullptr;
}

void register_one(const StaticEntry& entry, const std::string& base, std::string_view label,
                  void (*run)(std::size_t), std::size_t index) {
    if (const char* fault = label_fault(label)) {
        add_registration_error("`" + base + "`: case " + std::to_string(index) + " label " +
                               unicode::quoted(label) + " " + fault + " (" +
                               entry.location.file_name() + ":" +
                               std::to_string(entry.location.line()) + ")");
        return;
    }
    const TestDescAndFn& added =
        register_named(entry, base + "::" + std::string(label), TestFn::StaticTest{&run_case});
    // A second case of the same name is left to the registry's duplicate check.
    cases_by_name().emplace(added.desc.name.as_slice(), CaseRef{run, index, base.size()});
}

bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "(int, std::pair<int, long>)" -> "int", "std::pair<int,long>": the types split at the commas
// outside brackets, with the spaces that do not separate two words removed.
std::vector<std::string> split_types(std::string_view spelled) {
    if (spelled.size() >= 2 && spelled.front() == '(' && spelled.back() == ')') {
        spelled = spelled.substr(1, spelled.size() - 2);
    }
    std::vector<std::string> types(1);
    int depth = 0;
    for (char c : spelled) {
        if (c == '<' || c == '(' || c == '[' || c == '{') ++depth;
        if (c == '>' || c == ')' || c == ']' || c == '}') --depth;
        if (c == ',' && depth == 0) {
            types.emplace_back();
        } else {
            types.back() += c;
        }
    }
    for (std::string& type : types) {
        std::string tidy;
        for (std::size_t i = 0; i < type.size(); ++i) {
            if (type[i] != ' ') {
                tidy += type[i];
            } else if (!tidy.empty() && is_ident_char(tidy.back()) && i + 1 < type.size() &&
                       is_ident_char(type[i + 1])) {
                tidy += ' ';
            }
        }
        type = std::move(tidy);
    }
    return types;
}

} // namespace

bool register_cases(const StaticEntry* entry, const std::vector<std::string_view>& labels,
                    void (*run)(std::size_t)) {
    const std::string base = qualified_test_name(entry->scope, entry->marker, entry->ident);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        std::string index = std::to_string(i);
        register_one(*entry, base, labels[i].empty() ? std::string_view(index) : labels[i], run, i);
    }
    return true;
}

bool register_types(const StaticEntry* entry, std::string_view spelled_types, std::size_t count,
                    void (*run)(std::size_t)) {
    const std::string base = qualified_test_name(entry->scope, entry->marker, entry->ident);
    std::vector<std::string> names = split_types(spelled_types);
    for (std::size_t i = 0; i < count; ++i) {
        // A list that does not split into one spelling per type is named by index.
        std::string name = names.size() == count ? names[i] : std::to_string(i);
        register_one(*entry, base, name, run, i);
    }
    return true;
}

std::optional<std::size_t> case_base_length(std::string_view test_name) {
    auto found = cases_by_name().find(test_name);
    if (found == cases_by_name().end()) return std::nullopt;
    return found->second.base_length;
}

} // namespace orbatest::detail
