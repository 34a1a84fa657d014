#pragma once
// Context for failure reports: ORBA_SCOPED_TRACE, ORBA_INFO and ORBA_CAPTURE add lines to every
// failure report raised on the same thread while their scope lives; ORBA_ADD_FAILURE records a
// failure without ending the test; orbatest::has_failure() asks whether the test failed so far.

#include <source_location>
#include <string>
#include <vector>

#include "orbatest/panic.hpp"
#include "orbatest/printing.hpp"

namespace orbatest {

// True once the running test has failed: a failed check, an ORBA_ADD_FAILURE, a failed thread it
// started, or an earlier section of its body that failed. Call it on the test's own thread.
bool has_failure();

namespace detail {

// One entry of the calling thread's report context, from construction to destruction. Frames
// end in the reverse order of their start (they are scoped variables), so they form a stack.
class ContextFrame {
public:
    // `text` is the line (or lines, separated by '\n') that reports show.
    explicit ContextFrame(std::string text) noexcept;
    ~ContextFrame();
    ContextFrame(const ContextFrame&) = delete;
    ContextFrame& operator=(const ContextFrame&) = delete;

private:
    friend std::string context_lines();
    std::string text_;
    ContextFrame* outer_;
};

// "trace: <file>:<line>: <message>".
std::string trace_text(const std::source_location& location, std::string message);
// "info: <message>".
std::string info_text(std::string message);
// "capture: <name> := <value>", a line per variable; `names` is the list as written.
std::string capture_text(const char* names, const std::vector<std::string>& values);
template <class... Ts> std::vector<std::string> printed_values(const Ts&... values) {
    return {::orbatest::to_text(values)...};
}
// Writes "failure" (": <message>" when one is given) as a failed check at `location`.
void add_failure(const std::source_location& location, const std::string& message);

} // namespace detail
} // namespace orbatest

#define ORBA_DETAIL_CONTEXT_CAT2(a, b) a##b
#define ORBA_DETAIL_CONTEXT_CAT(a, b) ORBA_DETAIL_CONTEXT_CAT2(a, b)
#define ORBA_DETAIL_CONTEXT(n, text)                                                               \
    const ::orbatest::detail::ContextFrame ORBA_DETAIL_CONTEXT_CAT(orba_context_, n) { text }

// Until the end of the enclosing scope, failure reports on this thread end with
// "  trace: <file>:<line>: <message>"; the message arguments are streamed one after the other.
#define ORBA_SCOPED_TRACE(...)                                                                     \
    ORBA_DETAIL_CONTEXT(__COUNTER__,                                                               \
                        ::orbatest::detail::trace_text(std::source_location::current(),            \
                                                       ::orbatest::detail::concat(__VA_ARGS__)))

// Until the end of the enclosing scope, failure reports on this thread end with
// "  info: <message>".
#define ORBA_INFO(...)                                                                             \
    ORBA_DETAIL_CONTEXT(__COUNTER__,                                                               \
                        ::orbatest::detail::info_text(::orbatest::detail::concat(__VA_ARGS__)))

// Until the end of the enclosing scope, failure reports on this thread end with a line
// "  capture: <name> := <value>" per variable, the value as printed when the macro ran.
#define ORBA_CAPTURE(...)                                                                          \
    ORBA_DETAIL_CONTEXT(__COUNTER__,                                                               \
                        ::orbatest::detail::capture_text(                                          \
                            #__VA_ARGS__, ::orbatest::detail::printed_values(__VA_ARGS__)))

// Records a failure with the streamed message and lets the test go on (like a failed check).
#define ORBA_ADD_FAILURE(...)                                                                      \
    ::orbatest::detail::add_failure(std::source_location::current(),                               \
                                    ::orbatest::detail::concat(__VA_ARGS__))
