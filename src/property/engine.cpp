// The search for a failing case and its shrinking, and what orbatest::draw reads.
#include "property/engine.hpp"

#include "orbatest/panic.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "runtime/test_context.hpp"
#include "skip.hpp"

namespace orbatest {
namespace {

// Set while a case runs on this thread. A thread started by the property has its own null pointer,
// so it cannot draw.
thread_local gen::Source* tls_source = nullptr;
thread_local std::string* tls_draw_log = nullptr;
thread_local std::size_t tls_draws = 0;

} // namespace

// Unwinds out of the property body to run_case, which turns it into a rejected verdict.
void gen::Source::reject(std::string_view why) { throw property::Rejected{std::string(why)}; }

namespace detail {

gen::Source& current_source() {
    if (tls_source == nullptr)
        panic("orbatest::draw was called outside a property (ORBA_PROPERTY or "
              "orbatest::check_property), or on another thread than the property's");
    return *tls_source;
}

std::string* draw_log() { return tls_draw_log; }

void log_draw(std::string* log, const std::string& value) {
    *log += "\n  draw " + std::to_string(++tls_draws) + ": " + value;
}

} // namespace detail

namespace property {
namespace {

// Sets the thread's source for a case, and puts the previous one back after it.
class SourceScope {
public:
    // Saving the outer source lets a property run inside another one's case without cutting off
    // the outer draws.
    explicit SourceScope(gen::Source* source) : outer_(tls_source) { tls_source = source; }
    ~SourceScope() { tls_source = outer_; }
    SourceScope(const SourceScope&) = delete;
    SourceScope& operator=(const SourceScope&) = delete;

private:
    gen::Source* outer_;
};

} // namespace

// Restarts the numbering, so the first draw logged afterwards is draw 1. Only the pointer is kept,
// so the string must live until the log is redirected.
void log_draws_to(std::string* log) {
    tls_draw_log = log;
    tls_draws = 0;
}

// Runs the body once and judges it by what changed: an exception reaching catch_unwind, or a
// different number of failed checks or threads in the context. With 2 failed checks before and 3
// after, the case failed. In quiet mode the counts and the captured output are then put back, so
// trial cases do not count against the test.
CaseRun run_case(const Body& body, ChoiceSource source, bool quiet) {
    runtime::TestContext* ctx = runtime::current_test_context();
    const std::uint32_t checks = ctx != nullptr ? ctx->failed_checks() : 0;
    const std::uint32_t threads = ctx != nullptr ? ctx->failed_threads() : 0;
    runtime::CaptureBuffer* capture = nullptr;
    std::size_t mark = 0;
    if (quiet) {
        if (runtime::CaptureRef ref = runtime::current_output_capture();
            ref && !ref->pass_through()) {
            capture = ref.get(); // the thread's own buffer: it outlives the case
            mark = capture->size();
        }
    }
    CaseRun run;
    std::optional<detail::SkipTest> skipped;
    std::optional<runtime::Payload> raised;
    {
        // The block ends before the result is judged, so the previous source is back and the
        // muting is over when a skip is thrown on.
        SourceScope scope(&source);
        std::optional<runtime::ReportsMuted> muted;
        if (quiet) muted.emplace();
        raised = runtime::catch_unwind(
            [&] {
                // Rejection and skipping are caught inside catch_unwind, so they do not show up as
                // a raised failure.
                try {
                    body.call(body.context);
                } catch (Rejected& rejected) {
                    run.verdict = Verdict::rejected;
                    run.reject_reason = std::move(rejected.why);
                } catch (const detail::SkipTest& skip) {
                    skipped = skip;
                }
            },
            runtime::Location{"<property>", 0, 0});
    }
    if (skipped) throw *skipped;
    const bool failed = raised.has_value() ||
                        (ctx != nullptr &&
                         (ctx->failed_checks() != checks || ctx->failed_threads() != threads));
    // Overrides a rejection: a case that failed a check and then gave up still counts as failed.
    if (failed) run.verdict = Verdict::failed;
    if (quiet) {
        if (ctx != nullptr) ctx->rewind_failures(checks, threads);
        if (capture != nullptr) capture->truncate(mark);
    }
    run.made = std::move(source).take_recorded();
    return run;
}

ShrinkResult shrink_case(const Body& body, std::vector<std::uint64_t> failing,
                         std::chrono::milliseconds budget) {
    const Attempt attempt = [&](std::span<const std::uint64_t> choices,
                                std::vector<std::uint64_t>& made) {
        CaseRun run = run_case(body, ChoiceSource::replay(choices), true);
        // The choices really used may differ from those proposed, since values are cut to their
        // maximum and missing ones become zeros.
        made = std::move(run.made);
        return run.verdict == Verdict::failed;
    };
    ShrinkBudget limits;
    limits.deadline = std::chrono::steady_clock::now() + budget;
    return shrink(std::move(failing), attempt, limits);
}

// Tries the stored case first, then random ones until one fails, enough pass or too many are
// rejected. Only a failure leads to shrinking.
SearchResult search(const Body& body, const SearchSettings& settings) {
    SearchResult result;
    std::vector<std::uint64_t> failing;
    if (settings.first) {
        CaseRun run = run_case(body, ChoiceSource::replay(*settings.first), true);
        if (run.verdict == Verdict::failed) {
            result.failed = true;
            result.from_first = true;
            failing = std::move(run.made);
        }
    }
    runtime::CaptureRef capture = runtime::current_output_capture();
    if (capture && capture->pass_through()) capture.reset();
    const std::size_t mark = capture ? capture->size() : 0;
    // With 100 cases, the 600th rejection ends the search.
    const std::uint32_t most_rejected = settings.cases * 5 + 100;
    // Each rejection extends the bound by one, so rejected cases are replaced: 100 cases with 3
    // rejections make 103 runs.
    for (std::uint32_t i = 0; !result.failed && i < settings.cases + result.rejected; ++i) {
        if (capture && !settings.case_note.empty()) {
            // Read by the crash report if the case ends the process; dropped when it passes.
            capture->append(settings.case_note + std::to_string(i + 1) + "\n");
        }
        CaseRun run = run_case(body, ChoiceSource::random(case_seed(settings.seed, i)), true);
        // Drops the note as well, since this mark was taken before it; run_case cuts back only to
        // its own later mark.
        if (capture) capture->truncate(mark);
        switch (run.verdict) {
        case Verdict::passed:
            ++result.passed;
            break;
        case Verdict::rejected:
            ++result.rejected;
            result.reject_reason = std::move(run.reject_reason);
            if (result.rejected >= most_rejected) {
                result.gave_up = true;
                return result;
            }
            break;
        case Verdict::failed:
            result.failed = true;
            // Counted from 1 and including rejected cases, which matches the number in the note.
            result.failing_case = i + 1;
            failing = std::move(run.made);
            break;
        }
    }
    if (result.failed) result.shrunk = shrink_case(body, std::move(failing), settings.shrink_time);
    return result;
}

} // namespace property
} // namespace orbatest
