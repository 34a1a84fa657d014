// The failure reports of the assertions and checks.

#include <bit>
#include <cmath>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

#include "assertions/check_report.hpp"
#include "assertions/line_diff.hpp"
#include "assertions/report_parts.hpp"
#include "assertions/source_text.hpp"
#include "orbatest/assertions.hpp"
#include "runtime/panic.hpp"
#include "runtime/payload.hpp"
#include "unicode/quote.hpp"

namespace orbatest::detail {
namespace {

using assertions::fail;
using assertions::headline;

// Longer ranges are shown as a window of this many elements.
constexpr std::size_t range_limit = 32;
// With the lead below, a difference far enough into the range is shown with five elements before
// it and ten after it.
constexpr std::size_t window_size = 16;
// Elements shown before the first difference.
constexpr std::size_t window_lead = 5;

// Gives the operator as it appears in both the headline and the expression line of compare_failed.
const char* op_text(CompareOp op) {
    switch (op) {
    case CompareOp::Eq:
        return "==";
    case CompareOp::Ne:
        return "!=";
    case CompareOp::Lt:
        return "<";
    case CompareOp::Le:
        return "<=";
    case CompareOp::Gt:
        return ">";
    case CompareOp::Ge:
        return ">=";
    }
    return "?";
}

// The index of the first element that prints differently, or the length of the shorter range
// when one is a prefix of the other; nothing when both print alike.
std::optional<std::size_t> first_difference(const Printed& left, const Printed& right) {
    const std::size_t common = std::min(left.elements.size(), right.elements.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Compares printed forms, so two unequal elements that print the same are passed over.
        if (left.elements[i] != right.elements[i]) return i;
    }
    if (left.elements.size() != right.elements.size()) return common;
    return std::nullopt;
}

// The elements [start, end) of a range; "..." stands for the elements left out.
std::string window_text(const Printed& value, std::size_t start, std::size_t end) {
    const std::size_t size = value.elements.size();
    // `end` is clamped first and `start` then to the clamped end, so a window beyond a short range
    // is harmless: a range of 3 elements asked for [35, 51) gives "[...] (3 elements)".
    end = std::min(end, size);
    start = std::min(start, end);
    std::vector<std::string_view> parts;
    if (start > 0) parts.emplace_back("...");
    for (std::size_t i = start; i < end; ++i)
        parts.emplace_back(value.elements[i]);
    if (end < size) parts.emplace_back("...");
    std::string text(1, value.braces ? '{' : '[');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) text += ", ";
        text += parts[i];
    }
    text += value.braces ? '}' : ']';
    if (start > 0 || end < size) text += " (" + std::to_string(size) + " elements)";
    return text;
}

// Renders two ranges; when either is long, both are cut to the same window around their first
// difference and a line says where it is.
void render_ranges(Printed& left, Printed& right, std::string& notes) {
    if (left.elements.size() <= range_limit && right.elements.size() <= range_limit) {
        left.text = window_text(left, 0, left.elements.size());
        right.text = window_text(right, 0, right.elements.size());
        return;
    }
    const std::optional<std::size_t> diff = first_difference(left, right);
    // Ranges that print alike, as when != fails, have no difference; the window then starts at 0
    // and no diff line is added.
    const std::size_t at = diff.value_or(0);
    // A first difference at index 40 gives the window [35, 51) on both sides, so the columns stay
    // comparable. The test prevents unsigned wrap-around for a difference among the first
    // elements.
    const std::size_t start = at > window_lead ? at - window_lead : 0;
    const std::size_t end = start + window_size;
    left.text = window_text(left, start, end);
    right.text = window_text(right, start, end);
    if (diff) {
        notes += "\n  diff: first difference at index " + std::to_string(*diff);
    }
}

// Used when the two operands are not both ranges. A value that is no range keeps the text it came
// with; a range of over 32 elements is cut to its first 16. Passing range_limit as the end is fine
// for shorter ones, since window_text clamps it.
void render_single(Printed& value) {
    if (value.is_range) {
        value.text =
            window_text(value, 0, value.elements.size() <= range_limit ? range_limit : window_size);
    }
}

// The operands as written, unless a message was given (it names the case) or they are only
// literals (their values say as much).
std::string expression_line(std::string_view expression, const AssertSite& site,
                            const std::string& message) {
    if (!message.empty()) return {};
    // Operands that the assertion does not have are null and are passed on as empty text.
    const bool named = assertions::names_something(site.first ? site.first : "") ||
                       assertions::names_something(site.second ? site.second : "") ||
                       assertions::names_something(site.third ? site.third : "");
    if (!named) return {};
    return "\n  expr: " + std::string(expression);
}

// Overwrites the `text` of range operands, which is why the callers take their Printed values by
// copy. Notes are gathered apart so that they follow both value lines.
std::string values_block(Printed& left, Printed& right) {
    std::string notes;
    if (left.is_range && right.is_range) {
        render_ranges(left, right, notes);
    } else {
        render_single(left);
        render_single(right);
    }
    std::string text = "\n  left: " + left.text + "\n right: " + right.text;
    // The line diff needs the content of both sides, a difference between them and a line break in
    // at least one; single-line texts can be compared from the two lines above.
    if (left.content && right.content && *left.content != *right.content &&
        (left.content->find('\n') != std::string::npos ||
         right.content->find('\n') != std::string::npos)) {
        notes += assertions::line_diff(*left.content, *right.content);
    }
    return text + notes;
}

// Must run while an exception is being handled: the bare throw rethrows that exception to sort it
// by type, and without one it would end the program.
std::string exception_description() {
    try {
        throw;
    } catch (const runtime::PanicException&) {
        // A panic is the framework's own signal, so it travels on to the callers instead of being
        // described as an exception of the tested code.
        throw;
    } catch (const std::exception& e) {
        return runtime::demangle(typeid(e).name()) + ": " + unicode::quoted(e.what());
    } catch (...) {
        // Something like a thrown int has no what(), so the C++ ABI is asked for its type and only
        // the name is given.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type != nullptr ? runtime::demangle(type->name()) : "an exception of unknown type";
    }
}

// `what_clause` describes what was asked of what() when a matcher was given.
std::string throws_headline(const AssertSite& site, const std::string& what_clause = {}) {
    // site.first is the expression, site.second the expected type or null for "throws nothing",
    // and site.third the text wanted in what(). For f(), E and bad the headline asserts: f()
    // throws E with what() containing "bad". A non-null site.third takes precedence over
    // `what_clause`.
    std::string asserted = site.first;
    if (site.second == nullptr) {
        asserted += " throws nothing";
    } else {
        asserted += " throws ";
        asserted += site.second;
        if (site.third != nullptr) {
            asserted += " with what() containing " + unicode::quoted(site.third);
        } else if (!what_clause.empty()) {
            asserted += " " + what_clause;
        }
    }
    return headline(asserted, {});
}

template <class F, class U> std::optional<std::uint64_t> ulps_between(F a, F b) {
    // NaN has no place on the scale, so there is no distance to give.
    if (std::isnan(a) || std::isnan(b)) return std::nullopt;
    // Sign and magnitude to a biased scale on which neighbouring values are neighbouring integers.
    constexpr U sign = U{1} << (sizeof(U) * 8 - 1);
    // For float, both +0.0 and -0.0 map to 0x80000000 and so are 0 apart. The smallest positive
    // value maps to 0x80000001 and the smallest negative one to 0x7FFFFFFF, a distance of 2 across
    // zero.
    const auto biased = [](U bits) -> U { return (bits & sign) != 0 ? ~bits + 1 : sign | bits; };
    const U x = biased(std::bit_cast<U>(a));
    const U y = biased(std::bit_cast<U>(b));
    // Subtracts the smaller from the larger, as the unsigned difference would otherwise wrap.
    return x >= y ? x - y : y - x;
}

} // namespace

void assertion_failed(const char* text, const std::source_location& location) {
    panic_owned(text, location);
}

void assertion_failed(const char* text, const std::source_location& location,
                      const std::string& message) {
    panic_owned(std::string(text) + ": " + message, location);
}

void check_failed(const char* text, const std::source_location& location) {
    // Unlike assertion_failed, this goes through the non-fatal report, so control comes back and
    // the test continues.
    assertions::report_check_failure(text, location);
}

void check_failed(const char* text, const std::source_location& location,
                  const std::string& message) {
    assertions::report_check_failure(std::string(text) + ": " + message, location);
}

// When n is 1, a failed n == 2 yields the headline with `left == right`, then "left: 1", "right:
// 2" and "expr: n == 2". With a message, the message ends the headline and the expr line is
// dropped.
void compare_failed(CompareOp op, const AssertSite& site, Printed left, Printed right,
                    const std::string& message) {
    const std::string op_name = op_text(op);
    std::string text = headline("left " + op_name + " right", message);
    text += values_block(left, right);
    text +=
        expression_line(std::string(site.first) + " " + op_name + " " + site.second, site, message);
    fail(site, std::move(text));
}

void near_failed(const AssertSite& site, Printed left, Printed right, std::string tolerance,
                 std::string difference, const std::string& message) {
    std::string text = headline("|left - right| <= tol", message);
    text += values_block(left, right);
    text += "\n   tol: " + tolerance + "\n  diff: " + difference;
    text += expression_line(
        std::string("|") + site.first + " - " + site.second + "| <= " + site.third, site, message);
    fail(site, std::move(text));
}

void float_eq_failed(const AssertSite& site, Printed left, Printed right,
                     std::optional<std::uint64_t> ulps, const std::string& message) {
    std::string text = headline("left == right (within 4 ULPs)", message);
    text += values_block(left, right);
    // ulp_distance gives nothing when an operand is NaN; the line is then left out.
    if (ulps) text += "\n  ulps: " + std::to_string(*ulps);
    text += expression_line(std::string(site.first) + " == " + site.second, site, message);
    fail(site, std::move(text));
}

std::optional<std::uint64_t> ulp_distance(float a, float b) {
    return ulps_between<float, std::uint32_t>(a, b);
}

std::optional<std::uint64_t> ulp_distance(double a, double b) {
    return ulps_between<double, std::uint64_t>(a, b);
}

void threw_nothing(const AssertSite& site) {
    fail(site, throws_headline(site) + "\n threw: nothing");
}

void threw_other(const AssertSite& site) {
    // Has to be called from a catch handler. The description comes before fail, so a panic in
    // flight leaves here through the rethrow without being reported as a wrong exception.
    std::string threw = exception_description();
    fail(site, throws_headline(site) + "\n threw: " + threw);
}

void threw_other(const AssertSite& site, const std::string& what_clause) {
    std::string threw = exception_description();
    fail(site, throws_headline(site, what_clause) + "\n threw: " + threw);
}

void threw_nothing(const AssertSite& site, const std::string& what_clause) {
    fail(site, throws_headline(site, what_clause) + "\n threw: nothing");
}

// The handler passes the type and what() of the exception it caught, so nothing is rethrown here;
// a null what() is shown as empty text.
void threw_unmatched(const AssertSite& site, const std::string& what_clause,
                     const std::type_info& type, const char* what) {
    fail(site, throws_headline(site, what_clause) + "\n threw: " + runtime::demangle(type.name()) +
                   ": " + unicode::quoted(what != nullptr ? what : ""));
}

void threw_expected_what(const AssertSite& site, const std::type_info& type, const char* what) {
    // The expected type was caught, so this returns quietly if what() contains site.third as a
    // substring. A null on either side counts as no match and is reported.
    if (what != nullptr && site.third != nullptr &&
        std::string_view(what).find(site.third) != std::string_view::npos) {
        return;
    }
    fail(site, throws_headline(site) + "\n threw: " + runtime::demangle(type.name()) + ": " +
                   unicode::quoted(what != nullptr ? what : ""));
}

} // namespace orbatest::detail

namespace orbatest::assertions {

void fail(const detail::AssertSite& site, std::string message) {
    // Relies on panic_owned not returning: `message` is moved from here, and the line below is
    // meant for non-fatal checks only.
    if (site.fatal) detail::panic_owned(std::move(message), site.location);
    report_check_failure(message, site.location);
}

// `asserted` stands between backticks, and a non-empty message follows after a colon.
std::string headline(std::string_view asserted, const std::string& message) {
    std::string text = "assertion `";
    text += asserted;
    text += "` failed";
    if (!message.empty()) text += ": " + message;
    return text;
}

} // namespace orbatest::assertions
