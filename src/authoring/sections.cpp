// Sections: the tree of sections a test body has shown so far, and the runs that visit its leaves.
//
// Each run enters, at every level, the first section not yet finished and skips its later
// siblings (they are only learnt of). A section is finished when it ends normally with every
// section inside it finished, or when the failure that ends the run was raised inside it and not
// inside a deeper section. The body runs again until the outermost level is finished.

#include "authoring/sections.hpp"

#include <algorithm>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <vector>

#include "orbatest/sections.hpp"
#include "runtime/forced_unwind.hpp"
#include "runtime/panic.hpp"
#include "runtime/payload.hpp"
#include "skip.hpp"
#include "unicode/quote.hpp"

namespace orbatest::authoring {
namespace {

struct Node {
    std::string name;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool finished = false;
    unsigned entered_in_run = 0; // the run in which a child of this node was entered
};

struct SectionRun {
    Node root;
    Node* current = &root;
    unsigned run = 0;
    unsigned entered = 0;     // sections entered in this run
    Node* unwound = nullptr;  // the last section left by an exception in this run
    std::string unwound_path; // the path where that exception was raised
    bool failed = false;      // an earlier run failed
};

thread_local SectionRun* tls_run = nullptr;

std::string path_line(const Node* node) {
    std::vector<const Node*> path;
    for (; node != nullptr && node->parent != nullptr; node = node->parent)
        path.push_back(node);
    if (path.empty()) return {};
    std::string line = "in section ";
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (it != path.rbegin()) line += " > ";
        line += unicode::quoted((*it)->name);
    }
    return line;
}

bool all_finished(const Node& node) {
    for (const auto& child : node.children) {
        if (!child->finished) return false;
    }
    return true;
}

// Reports an exception of the code under test that left a section, as the catch boundary
// reports one that leaves the body, naming the path, and returns it as an already reported
// failure.
ORBA_CATCHES_FORCED_UNWIND std::exception_ptr report_escaped(const SectionRun& run) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    std::string message = "uncaught exception of type `" +
                          (type ? runtime::demangle(type->name()) : std::string("unknown")) + "`";
    runtime::Payload payload;
    try {
        throw;
    } catch (const std::exception& e) {
        message += ": ";
        message += e.what();
        payload = runtime::Payload(std::string(e.what()));
    } catch (...) {
        payload = runtime::Payload(
            runtime::OtherValue{type ? runtime::demangle(type->name()) : std::string("unknown"),
                                std::current_exception(),
                                {}});
    }
    if (!run.unwound_path.empty()) message += "\n  " + run.unwound_path;
    runtime::Location location;
    if (const TestDesc* test = detail::running_test()) {
        location =
            runtime::Location{test->source_path, static_cast<std::uint32_t>(test->start_line),
                              static_cast<std::uint32_t>(test->start_col)};
    }
    runtime::call_panic_hook(runtime::PanicInfo{payload, message, location, true});
    runtime::PanicException reported(std::move(payload), location);
    reported.mark_reported();
    return std::make_exception_ptr(std::move(reported));
}

struct RunScope {
    explicit RunScope(SectionRun& run) : previous(tls_run) { tls_run = &run; }
    ~RunScope() { tls_run = previous; }
    SectionRun* previous;
};

} // namespace

// Not instrumented by AddressSanitizer: a cancellation passes through here after unwinding past
// frames without running their code, and the instrumented rethrow would take their stale guards
// for an overflow.
ORBA_CATCHES_FORCED_UNWIND __attribute__((no_sanitize_address)) Outcome
run_sections(Outcome (*body)(const void*), const void* argument) {
    SectionRun run;
    RunScope scope(run);
    std::exception_ptr first_raised;
    std::optional<Outcome> first_returned;
    for (;;) {
        ++run.run;
        run.current = &run.root;
        run.entered = 0;
        run.unwound = nullptr;
        run.unwound_path.clear();
        bool failed_outside = false; // the run failed outside every section
        try {
            Outcome outcome = body(argument);
            if (!outcome) {
                run.failed = true;
                if (!first_returned) first_returned = std::move(outcome);
            }
        } catch (const detail::SkipTest&) {
            throw;
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (const runtime::PanicException&) {
            // A body without sections: the failure goes on exactly as without this loop.
            if (run.root.children.empty()) throw;
            run.failed = true;
            failed_outside = run.unwound == nullptr;
            if (!first_raised) first_raised = std::current_exception();
        } catch (...) {
            if (run.root.children.empty()) throw;
            run.failed = true;
            failed_outside = run.unwound == nullptr;
            std::exception_ptr reported = report_escaped(run);
            if (!first_raised) first_raised = reported;
        }
        // Done when every section is finished, when the failure came from outside them (it
        // would come again), or when a run entered no section (nothing new can be reached).
        if (failed_outside || run.entered == 0 || all_finished(run.root)) break;
    }
    if (first_raised) std::rethrow_exception(first_raised);
    if (first_returned) return std::move(*first_returned);
    return {};
}

std::string section_path_line() { return tls_run != nullptr ? path_line(tls_run->current) : ""; }

bool section_failed() { return tls_run != nullptr && tls_run->failed; }

std::vector<std::string> section_names() {
    std::vector<std::string> names;
    if (tls_run == nullptr) return names;
    for (const Node* node = tls_run->current; node != nullptr && node->parent != nullptr;
         node = node->parent) {
        names.push_back(node->name);
    }
    std::reverse(names.begin(), names.end());
    return names;
}

unsigned section_body_run() { return tls_run != nullptr ? tls_run->run : 0; }

} // namespace orbatest::authoring

namespace orbatest::detail {

using authoring::Node;

Section::Section(std::string_view name) noexcept {
    authoring::SectionRun* run = authoring::tls_run;
    if (run == nullptr) {
        // Not on a thread that runs a test body through the section loop: always entered.
        entered_ = true;
        return;
    }
    Node* parent = run->current;
    Node* node = nullptr;
    for (const auto& child : parent->children) {
        if (child->name == name) node = child.get();
    }
    if (node == nullptr) {
        auto added = std::make_unique<Node>();
        added->name = std::string(name);
        added->parent = parent;
        node = added.get();
        parent->children.push_back(std::move(added));
    }
    if (node->finished || parent->entered_in_run == run->run) return;
    parent->entered_in_run = run->run;
    run->current = node;
    ++run->entered;
    node_ = node;
    uncaught_ = std::uncaught_exceptions();
    entered_ = true;
}

Section::~Section() {
    authoring::SectionRun* run = authoring::tls_run;
    if (node_ == nullptr || run == nullptr) return;
    Node* node = static_cast<Node*>(node_);
    if (std::uncaught_exceptions() > uncaught_) {
        // Left by an exception: the section it was raised in is finished (it would fail the
        // same way again); the ones it passes through are not (later siblings may follow).
        const bool innermost = run->unwound == nullptr || run->unwound->parent != node;
        if (innermost) {
            node->finished = true;
            run->unwound_path = authoring::path_line(node);
        }
        run->unwound = node;
    } else {
        node->finished = authoring::all_finished(*node);
        run->unwound = nullptr;
    }
    run->current = node->parent;
}

} // namespace orbatest::detail
