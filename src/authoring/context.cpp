// The per-thread stack of report context frames, and the failures that do not end a test.

#include "authoring/context.hpp"

#include <vector>

#include "assertions/check_report.hpp"
#include "authoring/argument_text.hpp"
#include "authoring/sections.hpp"
#include "orbatest/context.hpp"
#include "runtime/test_context.hpp"

namespace orbatest {
namespace detail {
namespace {

// Head of a list linked through `outer_`. Each thread has its own, so a frame shows up only in
// reports raised on the thread that created it.
thread_local ContextFrame* tls_innermost = nullptr;

} // namespace

ContextFrame::ContextFrame(std::string text) noexcept
    : text_(std::move(text)), outer_(tls_innermost) {
    tls_innermost = this;
}

// Frames must end in reverse order of creation, on the thread that made them. Otherwise the head
// would point at a frame already gone.
ContextFrame::~ContextFrame() { tls_innermost = outer_; }

std::string context_lines() {
    std::string lines = authoring::section_path_line();
    if (!lines.empty()) lines.insert(0, "\n  ");
    // The links run from innermost to outermost, so the frames are collected first and then walked
    // backwards.
    std::vector<const ContextFrame*> frames;
    for (const ContextFrame* f = tls_innermost; f != nullptr; f = f->outer_)
        frames.push_back(f);
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        std::string_view text = (*it)->text_;
        // Every line of a frame is indented like the first.
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            lines += "\n  ";
            lines += text.substr(start, end - start);
            start = end + 1;
        }
    }
    return lines;
}

std::string trace_text(const std::source_location& location, std::string message) {
    return "trace: " + std::string(location.file_name()) + ":" + std::to_string(location.line()) +
           ": " + message;
}

std::string info_text(std::string message) { return "info: " + message; }

std::string capture_text(const char* names, const std::vector<std::string>& values) {
    const std::vector<std::string> split = authoring::split_arguments(names);
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) text += '\n';
        text += "capture: ";
        // When the split doesn't match the number of values, each value is labelled with its index
        // instead of a wrong name.
        text += split.size() == values.size() ? split[i] : std::to_string(i);
        text += " := ";
        text += values[i];
    }
    return text;
}

void add_failure(const std::source_location& location, const std::string& message) {
    assertions::report_check_failure(
        message.empty() ? std::string("failure") : "failure: " + message, location);
}

} // namespace detail

bool has_failure() {
    if (authoring::section_failed()) return true;
    const runtime::TestContext* ctx = runtime::current_test_context();
    // A thread without a test context has no counts to consult, so there only a failed section
    // makes this true.
    return ctx != nullptr && (ctx->failed_checks() != 0 || ctx->failed_threads() != 0);
}

} // namespace orbatest
