#pragma once
// Property tests: ORBA_PROPERTY, orbatest::draw and orbatest::cases. A property is a test whose
// body draws its inputs from generators (orbatest/generators.hpp); orbatest runs it on many
// generated cases and, when one fails, reports the smallest failing case it can find.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <source_location>
#include <string>
#include <string_view>

#include "orbatest/printing.hpp"
#include "orbatest/registration.hpp"

namespace orbatest {

namespace gen {

// Where generators take their randomness from: a sequence of bounded whole-number choices. The
// run records the choices of every case, so a failing case is replayed, stored and made smaller
// by working on its choices alone; a generator needs no code of its own for any of that. A choice
// of 0 is the simplest: generators map smaller choices to simpler values.
class Source {
public:
    // A choice in [0, max].
    virtual std::uint64_t choose(std::uint64_t max) = 0;
    // A choice in {0, 1}, 1 with `probability` when the case is generated (for "one more
    // element?" questions, whose 0 ends a collection).
    virtual bool flag(double probability) = 0;
    // Gives up on the current case without failing it (a filter that found no value).
    [[noreturn]] void reject(std::string_view why);

protected:
    ~Source() = default;
};

} // namespace gen

// Attribute of ORBA_PROPERTY: the number of generated cases, `orbatest::cases(1000)`. Without
// it, ORBA_PROPERTY_CASES, else 100.
struct CasesAttr {
    std::uint32_t count = 0;
};
consteval CasesAttr cases(std::uint32_t count) {
    if (count == 0) throw "orbatest::cases: at least one case";
    return CasesAttr{count};
}

namespace detail {

// Cases is an attribute of properties only; the test's own settings ignore it.
constexpr void apply_attr(TestAttrs&, const CasesAttr&) {}

template <class A> constexpr std::uint32_t cases_attr(const A&) { return 0; }
constexpr std::uint32_t cases_attr(const CasesAttr& a) { return a.count; }
// The count of the cases attribute among a declaration's attributes, 0 when there is none.
template <class... Attrs> constexpr std::uint32_t property_cases(const Attrs&... attrs) {
    std::uint32_t count = 0;
    ((count = cases_attr(attrs) != 0 ? cases_attr(attrs) : count), ...);
    return count;
}

// The source of the case running on this thread; a failure when no property runs here.
gen::Source& current_source();
// Non-null while the drawn values are written down for a report.
std::string* draw_log();
// Adds "draw <n>: <value>" to the log.
void log_draw(std::string* log, const std::string& value);

// Runs `body` as the property of the test running on this thread: `cases` generated cases (0:
// the configured count), then the search for a minimal failing case and its report. `where` is
// the declaration, for the report.
void run_property(void (*body)(void*), void* context, std::uint32_t cases,
                  const std::source_location& where);

// Runs the test `name` once with a fuzzer's input feeding its draws; a failing case aborts the
// process after its report. Called by the entry that orbatest_add_fuzz_target generates.
int run_fuzz_input(const char* name, const std::uint8_t* data, std::size_t size);

} // namespace detail

// Draws a value from `generator` for the running case of a property: `auto n =
// orbatest::draw(gen::ints(1, 100));`. Draws may depend on earlier ones; the report of a failing
// case lists every draw as "draw <n>: <value>".
template <class G> typename G::value_type draw(const G& generator) {
    gen::Source& source = detail::current_source();
    typename G::value_type value = generator.generate(source);
    if (std::string* log = detail::draw_log()) detail::log_draw(log, to_text(value));
    return value;
}

// Runs `body` (callable without arguments) as a property inside any test: a fixture test, a case
// of a table, a typed test. Everything ORBA_PROPERTY does, with `cases` cases (0: the configured
// count).
template <class F>
void check_property(F&& body, std::uint32_t cases = 0,
                    const std::source_location& where = std::source_location::current()) {
    using Body = std::remove_reference_t<F>;
    detail::run_property([](void* ctx) { (*static_cast<Body*>(ctx))(); },
                         const_cast<void*>(static_cast<const void*>(std::addressof(body))), cases,
                         where);
}

} // namespace orbatest

// Declares and registers a property test; the braces that follow are its body, which draws its
// inputs with orbatest::draw and checks them with the usual assertions. Attributes: those of
// ORBA_TEST, and orbatest::cases(n).
#define ORBA_PROPERTY(ident, ...)                                                                  \
    static void orba_property_##ident();                                                           \
    static void orba_test_##ident() {                                                              \
        ::orbatest::detail::run_property([](void*) { orba_property_##ident(); }, nullptr,          \
                                         ::orbatest::detail::property_cases(__VA_ARGS__),          \
                                         std::source_location::current());                         \
    }                                                                                              \
    ORBA_DETAIL_REGISTER(ident, (nullptr, nullptr, &orba_test_##ident, nullptr, 0, 0)              \
                             __VA_OPT__(, ) __VA_ARGS__);                                          \
    static void orba_property_##ident()
