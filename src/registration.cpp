// The build-time registry and the public failure API.

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "authoring/context.hpp"
#include "authoring/sections.hpp"
#include "orbatest/assert.hpp"
#include "orbatest/fixtures.hpp"
#include "orbatest/panic.hpp"
#include "orbatest/registration.hpp"
#include "registry.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "skip.hpp"
#include "unicode/quote.hpp"

namespace orbatest {
namespace {

std::vector<const TestDescAndFn*>& registry() {
    static auto* entries = new std::vector<const TestDescAndFn*>;
    return *entries;
}

// Declarations that could not become tests (a case label that is no valid name), reported when
// the registry is first read.
std::vector<std::string>& registration_errors() {
    static auto* errors = new std::vector<std::string>;
    return *errors;
}

// The body of an ORBA_TEST or ORBA_TEST_OUTCOME, or the steps of an ORBA_TEST_F.
struct Body {
    TestFnPtr returning;
    detail::PlainFnPtr plain;
    detail::FixtureStepPtr step;
    std::size_t fixture_size;
    std::size_t fixture_align;
};

// Test name -> its body. Filled before main() runs, read-only afterwards.
std::unordered_map<std::string_view, Body>& bodies_by_name() {
    static auto* bodies = new std::unordered_map<std::string_view, Body>;
    return *bodies;
}

Outcome run_one_body(const void* found) {
    const Body& body = *static_cast<const Body*>(found);
    if (body.returning != nullptr) return detail::reported(body.returning());
    if (body.plain != nullptr) {
        body.plain();
        return {};
    }
    return detail::run_fixture(body.fixture_size, body.fixture_align, body.step);
}

// The registered body of every test declared by a macro: runs the body of the test that the
// calling thread runs. The macros leave out a function per test that returns an Outcome.
Outcome run_body() {
    const TestDesc* test = detail::running_test();
    auto found = test ? bodies_by_name().find(test->name.as_slice()) : bodies_by_name().end();
    if (found == bodies_by_name().end()) {
        runtime::fatal_error("a test body ran without its test");
    }
    // Once per leaf section; once for a body without sections.
    return authoring::run_sections(&run_one_body, &found->second);
}

runtime::Location location_of(const std::source_location& loc) {
    return runtime::Location{loc.file_name(), static_cast<std::uint32_t>(loc.line()),
                             static_cast<std::uint32_t>(loc.column())};
}

void erase_all(std::string& text, std::string_view what) {
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) {
        text.erase(pos, what.size());
    }
}

} // namespace

namespace detail {

std::string qualified_test_name(std::string_view probe_pretty_name, std::string_view probe_name,
                                std::string_view ident) {
    std::string pretty(probe_pretty_name);
    erase_all(pretty, "{anonymous}::");
    erase_all(pretty, "(anonymous namespace)::");
    auto at = pretty.find(probe_name);
    // Some clang versions name a lambda by its place: "(lambda at file:line:column)".
    if (at == std::string::npos) at = pretty.find("(lambda at ");
    if (at == std::string::npos) return std::string(ident);
    // The qualifier runs back from the probe's name to the space after the return type.
    auto start = pretty.rfind(' ', at);
    start = start == std::string::npos ? 0 : start + 1;
    // clang writes the return type as "const char *", leaving the '*' before the qualifier.
    while (start < at && (pretty[start] == '*' || pretty[start] == '&')) ++start;
    return pretty.substr(start, at - start) + std::string(ident);
}

const TestDescAndFn& register_named(const StaticEntry& e, std::string name, TestFn body) {
    // Registered entries live for the rest of the process: the registry refers to them.
    struct Owned {
        std::string name;
        TestDescAndFn entry;
    };
    auto* owned = new Owned;
    owned->name = std::move(name);
    TestDesc& d = owned->entry.desc;
    d.name = TestName::static_name(owned->name);
    d.source_path = e.location.file_name();
    d.start_line = e.location.line();
    d.start_col = e.location.column();
    d.end_line = d.start_line;
    d.end_col = d.start_col;
    d.ignore = e.attrs.ignore;
    d.ignore_message = e.attrs.ignore_message;
    d.should_panic = e.attrs.should_panic;
    d.test_type = e.attrs.test_type;
    d.timeout = e.attrs.timeout;
    if (!e.attrs.tags.empty()) d.tags = &e.attrs.tags;
    owned->entry.body = std::move(body);
    register_test(&owned->entry);
    return owned->entry;
}

void add_registration_error(std::string text) {
    registration_errors().push_back(std::move(text));
}

Outcome passed() noexcept { return {}; }

bool register_entry(const StaticEntry* e) noexcept {
    std::string name = qualified_test_name(e->scope, e->marker, e->ident);
    if (e->test != nullptr || e->plain != nullptr || e->step != nullptr) {
        const TestDescAndFn& added =
            register_named(*e, std::move(name), TestFn::StaticTest{&run_body});
        // A second test of the same name is left to the registry's duplicate check.
        bodies_by_name().emplace(
            added.desc.name.as_slice(),
            Body{e->test, e->plain, e->step, e->fixture_size, e->fixture_align});
    } else {
        register_named(*e, std::move(name), TestFn::StaticBench{e->bench});
    }
    return true;
}

void register_test(const TestDescAndFn* entry) {
    registry().push_back(entry);
}

std::span<const TestDescAndFn* const> registered_tests() {
    auto& entries = registry();
    // Sorted by name, ties kept in registration order. The names are taken out once, so a
    // comparison is one of two string views; entries registered in order need no sort at all.
    struct Keyed {
        std::string_view name;
        const TestDescAndFn* entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (const TestDescAndFn* e : entries) keyed.push_back({e->desc.name.as_slice(), e});
    bool sorted = true;
    bool any_duplicate = false;
    for (std::size_t i = 1; i < keyed.size(); ++i) {
        const int order = keyed[i - 1].name.compare(keyed[i].name);
        if (order > 0) {
            sorted = false;
            break;
        }
        if (order == 0) any_duplicate = true;
    }
    if (!sorted) {
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const Keyed& a, const Keyed& b) { return a.name < b.name; });
        for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = keyed[i].entry;
        any_duplicate =
            std::adjacent_find(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
                return a.name == b.name;
            }) != keyed.end();
    }
    std::string duplicates;
    for (std::size_t i = 1; any_duplicate && i < keyed.size(); ++i) {
        if (keyed[i].name == keyed[i - 1].name) {
            const auto& d = entries[i]->desc;
            const auto& p = entries[i - 1]->desc;
            duplicates += "\n  `" + std::string(d.name.as_slice()) + "` at " +
                          std::string(p.source_path) + ":" + std::to_string(p.start_line) +
                          " and " + std::string(d.source_path) + ":" +
                          std::to_string(d.start_line);
        }
    }
    if (!registration_errors().empty()) {
        std::string errors;
        for (const std::string& error : registration_errors()) errors += "\n  " + error;
        if (!duplicates.empty()) {
            errors += "\nduplicate test names (every test needs a unique name):" + duplicates;
        }
        runtime::fatal_error("invalid test names:" + errors);
    }
    if (!duplicates.empty()) {
        runtime::fatal_error("duplicate test names (every test needs a unique name):" +
                             duplicates);
    }
    return entries;
}

void panic_owned(std::string message, const std::source_location& loc) {
    message += context_lines();
    runtime::begin_panic(runtime::Payload(std::move(message)), location_of(loc));
}

void panic_static(const char* message, const std::source_location& loc) {
    std::string context = context_lines();
    if (!context.empty()) {
        runtime::begin_panic(runtime::Payload(message + context), location_of(loc));
    }
    runtime::begin_panic(runtime::Payload(message), location_of(loc));
}

void panic_value(std::any value, const std::type_info& type, const std::source_location& loc) {
    runtime::begin_panic(
        runtime::Payload(runtime::OtherValue{runtime::demangle(type.name()), {}, std::move(value)}),
        location_of(loc));
}

void report_returned_failure(const Outcome& outcome) {
    runtime::print_stderr("Error: " + outcome.failure_text() + "\n");
}

Outcome reported(Outcome outcome) {
    if (!outcome) report_returned_failure(outcome);
    return outcome;
}

void assert_failed(std::string message, const std::source_location& loc) {
    panic_owned(std::move(message), loc);
}

std::string type_name_of(const std::type_info& type) {
    return runtime::demangle(type.name());
}

std::string quote_text(std::string_view text) {
    return unicode::quoted(text);
}

} // namespace detail
} // namespace orbatest
