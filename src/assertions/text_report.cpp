// The comparisons and reports of the C-string macros and ORBA_ASSERT_PRED.

#include "assertions/report_parts.hpp"
#include "assertions/source_text.hpp"
#include "authoring/argument_text.hpp"
#include "orbatest/predicates.hpp"
#include "orbatest/strings.hpp"
#include "unicode/quote.hpp"

namespace orbatest::detail {
namespace {

// Only the ASCII letters A to Z change, whatever the locale. Other bytes, such as those of a UTF-8
// "É", pass through and must match exactly.
char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so texts of different sizes can't match, and the loop may
    // index both by `i`.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (folded(a[i]) != folded(b[i])) return false;
    }
    return true;
}

std::string shown(std::optional<std::string_view> text) {
    return text ? unicode::quoted(*text) : std::string("nullptr");
}

} // namespace

bool texts_hold(TextCompare op, std::optional<std::string_view> left,
                std::optional<std::string_view> right) {
    bool equal = false;
    // A null equals only another null, so null against "" counts as different. The branches below
    // may dereference both sides because of this test.
    if (!left || !right) {
        equal = !left && !right;
    } else if (op == TextCompare::CaseEq || op == TextCompare::CaseNe) {
        equal = equal_ignoring_case(*left, *right);
    } else {
        equal = *left == *right;
    }
    // The two negated comparisons reuse the same result: "Abc" and "abc" under CaseNe give `equal`
    // true, so the assertion doesn't hold.
    return op == TextCompare::Eq || op == TextCompare::CaseEq ? equal : !equal;
}

void texts_failed(TextCompare op, const AssertSite& site, std::optional<std::string_view> left,
                  std::optional<std::string_view> right, const std::string& message) {
    const char* asserted = "left == right";
    const char* op_name = " == ";
    switch (op) {
    case TextCompare::Eq:
        break;
    case TextCompare::Ne:
        asserted = "left != right";
        op_name = " != ";
        break;
    case TextCompare::CaseEq:
        asserted = "left == right (ignoring case)";
        break;
    case TextCompare::CaseNe:
        asserted = "left != right (ignoring case)";
        op_name = " != ";
        break;
    }
    std::string text = assertions::headline(asserted, message);
    text += "\n  left: " + shown(left) + "\n right: " + shown(right);
    // The source line appears only without a message and when an operand mentions a name. For two
    // literals it would just repeat the values above.
    if (message.empty() &&
        (assertions::names_something(site.first) || assertions::names_something(site.second))) {
        text += "\n  expr: " + std::string(site.first) + op_name + site.second;
    }
    assertions::fail(site, std::move(text));
}

void pred_failed(const AssertSite& site, const std::vector<std::string>& values) {
    const std::vector<std::string> arguments = authoring::split_arguments(site.second);
    std::string text = assertions::headline(std::string(site.first) + "(" + site.second + ")", {});
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The split can miscount: `std::pair<int, long>{}` gives two pieces for one value. The
        // names are then dropped for "argument 0" and so on, which pass the test below as they
        // contain an identifier.
        const std::string name =
            arguments.size() == values.size() ? arguments[i] : "argument " + std::to_string(i);
        // A literal shows itself already.
        if (!assertions::names_something(name)) continue;
        text += "\n  " + name + " = " + values[i];
    }
    assertions::fail(site, std::move(text));
}

} // namespace orbatest::detail
