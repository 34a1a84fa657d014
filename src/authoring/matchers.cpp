// The matchers' words and the report of ORBA_ASSERT_THAT.

#include <cstring>
#include <cxxabi.h>
#include <exception>

#include "assertions/report_parts.hpp"
#include "assertions/source_text.hpp"
#include "orbatest/detail/check_failure.hpp"
#include "orbatest/matchers.hpp"
#include "runtime/panic.hpp"
#include "runtime/payload.hpp"
#include "unicode/quote.hpp"

namespace orbatest::detail {
namespace {

// Kuhn's augmenting paths: tries to give element `e` a matcher, moving earlier elements to
// other matchers where that frees one.
bool augment(const std::vector<char>& table, std::size_t n, std::size_t e,
             std::vector<char>& visited, std::vector<std::size_t>& owner) {
    // False leaves `owner` untouched, because entries are written only while returning from a
    // search that succeeded. `visited` is shared by the whole recursion, so one search tries each
    // matcher at most once and the depth stays bounded by `n`.
    for (std::size_t m = 0; m < n; ++m) {
        // One row per element: with n = 3, element 1 against matcher 2 is entry 1 * 3 + 2 = 5.
        if (table[e * n + m] == 0 || visited[m] != 0) continue;
        // Marked before the recursion, so that a displaced element cannot ask for this same
        // matcher again and recurse without end.
        visited[m] = 1;
        // If element 0 holds matcher 0 but also fits matcher 1, and element 1 fits only matcher 0,
        // the inner call moves element 0 to matcher 1 and element 1 then takes matcher 0.
        if (owner[m] == n || augment(table, n, owner[m], visited, owner)) {
            owner[m] = e;
            return true;
        }
    }
    return false;
}

} // namespace

std::string describe_compare(CompareOp op, const std::string& expected) {
    switch (op) {
    case CompareOp::Eq:
        return "equal to " + expected;
    case CompareOp::Ne:
        return "not equal to " + expected;
    case CompareOp::Lt:
        return "less than " + expected;
    case CompareOp::Le:
        return "less than or equal to " + expected;
    case CompareOp::Gt:
        return "greater than " + expected;
    case CompareOp::Ge:
        return "greater than or equal to " + expected;
    }
    return expected;
}

std::string describe_text(TextTest test, std::string_view text) {
    switch (test) {
    case TextTest::StartsWith:
        return "a string starting with " + unicode::quoted(text);
    case TextTest::EndsWith:
        return "a string ending with " + unicode::quoted(text);
    case TextTest::Contains:
        return "a string containing " + unicode::quoted(text);
    case TextTest::Regex:
        return "a string matching the regular expression " + unicode::quoted(text);
    }
    return {};
}

std::string describe_text(TextTest test, const char* text) {
    // `text` must not be null, and it ends at its first NUL character.
    return describe_text(test, std::string_view(text));
}

std::string describe_elements(const char* order, const std::vector<std::string>& descriptions) {
    // An empty list still gives a full phrase, "a range of 0 elements", with "[]" at the end.
    std::string text = "a range of " + std::to_string(descriptions.size()) +
                       (descriptions.size() == 1 ? " element " : " elements ") + order + ": [";
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        if (i != 0) text += ", ";
        text += descriptions[i];
    }
    return text + "]";
}

std::string describe_joined(const char* separator, const std::vector<std::string>& descriptions) {
    std::string text;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        if (i != 0) text += separator;
        // A combination inside a combination keeps its own grouping.
        const bool group = descriptions[i].find(" and ") != std::string::npos ||
                           descriptions[i].find(" or ") != std::string::npos;
        // With separator " or ", the parts "less than 3" and "greater than 5 and not equal to 9"
        // give "less than 3 or (greater than 5 and not equal to 9)". The test looks at words only,
        // so a quoted operand containing " or " gets parentheses too.
        text += group ? "(" + descriptions[i] + ")" : descriptions[i];
    }
    return text;
}

std::string describe_negated(const std::string& description) {
    const bool group = description.find(" and ") != std::string::npos ||
                       description.find(" or ") != std::string::npos;
    // Without the parentheses, "not" would seem to cover only the first part of a combination.
    return group ? "not (" + description + ")" : "not " + description;
}

std::string explain_size(std::size_t size) {
    return "has " + std::to_string(size) + (size == 1 ? " element" : " elements");
}

std::string explain_element(std::size_t index, const std::string& value) {
    return "element " + std::to_string(index) + " is " + value;
}

bool text_holds(TextTest test, std::string_view actual, std::string_view text) {
    // An empty `text` satisfies the first three tests for every `actual`.
    switch (test) {
    case TextTest::StartsWith:
        return actual.starts_with(text);
    case TextTest::EndsWith:
        return actual.ends_with(text);
    case TextTest::Contains:
        return actual.find(text) != std::string_view::npos;
    // Patterns are not evaluated here, so the answer is false whatever the strings;
    // `regex_matches` does that work.
    case TextTest::Regex:
        break;
    }
    return false;
}

bool text_holds(TextTest test, std::string_view actual, const char* text) {
    return text_holds(test, actual, std::string_view(text));
}

bool one_to_one(const std::vector<char>& table, std::size_t n) {
    // `n` is one past the last matcher index, so it marks a matcher as free. `table` must hold n *
    // n entries; with n = 0 the result is true.
    std::vector<std::size_t> owner(n, n);
    for (std::size_t e = 0; e < n; ++e) {
        // Each element needs fresh marks: a matcher visited for an earlier element may still be
        // free or movable for this one.
        std::vector<char> visited(n, 0);
        // An element that cannot be placed even by moving the earlier ones rules out a full
        // assignment, so the rest need no look.
        if (!augment(table, n, e, visited, owner)) return false;
    }
    return true;
}

AssertSite ThatSite::site(bool fatal) const {
    // `texts` holds two NUL-terminated strings back to back, and the second starts right after the
    // first one's terminator: for "v\0m" the length is 1 and the second begins at offset 2. Both
    // pointers refer into `texts`, without a copy.
    return AssertSite{texts, texts + std::strlen(texts) + 1, nullptr, location, fatal};
}

void check_matcher_raised(const AssertSite& site) noexcept {
    std::string what;
    try {
        // Rethrows the exception being handled to sort it by type, so this must be called from
        // inside a catch handler; with no current exception, `throw;` terminates the program.
        throw;
    } catch (const runtime::PanicException&) {
        // Reported when it was raised: it only counts as the check's failure.
        record_check_failure();
        return;
    } catch (const std::exception& e) {
        what = runtime::demangle(abi::__cxa_current_exception_type()->name()) + ": " +
               unicode::quoted(e.what());
    } catch (...) {
        // The type can be null for an exception that did not come from C++, hence the fallback
        // words.
        const std::type_info* type = abi::__cxa_current_exception_type();
        what = type != nullptr ? runtime::demangle(type->name()) : "an exception of unknown type";
    }
    assertions::fail(site, assertions::headline("actual matches expected", {}) +
                               "\n  the matcher threw: " + what);
}

void that_failed(const AssertSite& site, const std::string& description, Printed actual,
                 const std::string& explanation, const std::string& message) {
    // A range arrives as separate elements and is joined into one text here, replacing whatever
    // `actual.text` held.
    if (actual.is_range) {
        std::string elements;
        append_range(elements, actual.elements, actual.elements.size(), actual.braces);
        actual.text = std::move(elements);
    }
    std::string text = assertions::headline("actual matches expected", message);
    // The labels are padded so that the colons of all the lines align; keep that when adding one.
    text += "\n  expected: " + description;
    text += "\n    actual: " + actual.text;
    if (!explanation.empty()) text += "\n    detail: " + explanation;
    // The operands as written, unless a message names the case or the value is a literal.
    if (message.empty() && assertions::names_something(site.first)) {
        text += "\n      expr: " + std::string(site.first) + " matches " + site.second;
    }
    assertions::fail(site, std::move(text));
}

} // namespace orbatest::detail
