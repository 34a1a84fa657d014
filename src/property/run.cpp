// A property test from start to report: settings, the store, the search and the failure text.
#include <errno.h> // program_invocation_name

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <variant>

#include "helpers/siphash.hpp"
#include "orbatest/panic.hpp"
#include "orbatest/property.hpp"
#include "orbatest/registration.hpp"
#include "orbatest/types.hpp"
#include "property/engine.hpp"
#include "property/settings.hpp"
#include "property/store.hpp"
#include "runtime/capture.hpp"
#include "runtime/test_context.hpp"
#include "skip.hpp"

namespace orbatest {
namespace property {
namespace {

// Runs one property for a test and turns the result into a normal return or a panic with the
// report text. run_property serves a fuzzer input first if one is set on the thread, then a replay
// file, and otherwise starts a seeded search that also gets the stored case. A failure from the
// file or the search ends in report_failure, which stores the minimal choices, runs them once more
// with output kept and panics. run_fuzz_input reaches run_property through the registered test's
// body and hands it the bytes through tls_fuzz_input.
std::string program_name() {
    const char* name = program_invocation_name;
    return name != nullptr && *name != '\0' ? name : "./tests";
}

std::uint64_t fresh_seed() {
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    // Two calls in one process that read the same clock value still seed the mixer differently,
    // because multiplying by an odd constant maps different counts to different numbers. The
    // process id, shifted into the upper half, does the same for two processes started together.
    Rng mix(now ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^
            (static_cast<std::uint64_t>(::getpid()) << 32));
    return mix.next();
}

// An explicit seed wins, then one derived from the run's shuffle seed, then a fresh one. Hashing
// the name in with the shuffle seed gives each property its own sequence, while the same shuffle
// seed and name lead to the same cases again.
std::uint64_t property_seed(const PropertyEnv& env, std::string_view name) {
    if (env.seed) return *env.seed;
    if (auto shuffle = run_shuffle_seed()) {
        // These are the seed's eight bytes in the machine's own byte order, so the derived seed
        // depends on that order too.
        std::string bytes(reinterpret_cast<const char*>(&*shuffle), sizeof *shuffle);
        bytes += name;
        return helpers::siphash13_zero_key(bytes);
    }
    return fresh_seed();
}

void warn(const std::string& text) {
    runtime::write_fd_ignoring_errors(runtime::harness_fd(2), "warning: " + text + "\n");
}

std::optional<std::string> read_file(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before it delivers anything; that is no failure, so the
        // read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The text is taken before the close, which may overwrite errno.
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Replays `choices` for the report: the case's own failure report and output stay, and its draws
// are listed.
std::string replay_for_report(const Body& body, const std::vector<std::uint64_t>& choices,
                              bool& failed_again) {
    std::string draws;
    // The log is a thread-wide pointer to this local string. It has to be reset on both ways out,
    // including when a skip is thrown through run_case, or later draws would append to a destroyed
    // string.
    log_draws_to(&draws);
    CaseRun run;
    try {
        run = run_case(body, ChoiceSource::replay(choices), false);
    } catch (...) {
        log_draws_to(nullptr);
        throw;
    }
    log_draws_to(nullptr);
    failed_again = run.verdict == Verdict::failed;
    return draws;
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string shrink_text(const ShrinkResult& shrunk, std::chrono::milliseconds budget) {
    std::string text = plural(shrunk.steps, "shrink step", "shrink steps");
    if (shrunk.stopped_early) {
        char seconds[32];
        // The budget is kept in milliseconds and shown in seconds: 10000 prints as 10.0.
        std::snprintf(seconds, sizeof seconds, "%.1f",
                      static_cast<double>(budget.count()) / 1000.0);
        text += " (shrinking stopped early: its budget of " + std::string(seconds) +
                " s ran out, so a simpler failing case may exist)";
    }
    return text;
}

[[noreturn]] void fail_with(std::string text, const std::source_location& where) {
    detail::panic_owned(std::move(text), where);
}

// The minimal case: stored, replayed for its report, and the test failed with the summary.
[[noreturn]] void report_failure(const Body& body, const PropertyEnv& env, std::string_view name,
                                 const std::vector<std::uint64_t>& minimal,
                                 const std::string& how, const std::string& reproduce,
                                 const std::source_location& where) {
    // Storing comes before the replay, so the case is already on disk if the replay brings the
    // process down. A failed save only warns, since the property's own failure is the result that
    // matters.
    if (env.store_writes) {
        if (auto error = save_case(env.store_dir, name, minimal))
            warn("property " + std::string(name) + ": the failing case was not stored: " + *error);
    }
    bool failed_again = false;
    const std::string draws = replay_for_report(body, minimal, failed_again);
    std::string text = "property failed: " + how;
    text += "\nminimal failing case:";
    text += draws.empty() ? "\n  (no draws)" : draws;
    if (!failed_again) text += "\nthis case passed when it was run again: the property is flaky";
    text += "\nreproduce: " + reproduce;
    fail_with(std::move(text), where);
}

} // namespace

} // namespace property

namespace detail {

namespace {
// Null means an ordinary run. Otherwise it borrows the vector owned by run_fuzz_input, and only
// properties run on that same thread see it.
thread_local const std::vector<unsigned char>* tls_fuzz_input = nullptr;
} // namespace

// Returning normally means that the search found no failure, or that the single input given was
// passed or rejected. Failures leave through fail_with, or through abort when the bytes come from
// a fuzzer.
void run_property(void (*body_call)(void*), void* context, std::uint32_t cases,
                  const std::source_location& where) {
    using namespace property;
    const Body body{body_call, context};
    if (tls_fuzz_input != nullptr) {
        // The first run is quiet, so inputs that pass or are rejected print no report. Only a
        // failure is run again, from the choices it recorded, to show its report and draws.
        CaseRun run = run_case(body, ChoiceSource::bytes(*tls_fuzz_input), true);
        if (run.verdict == Verdict::failed) {
            bool again = false;
            const std::string draws = replay_for_report(body, run.made, again);
            runtime::write_fd_ignoring_errors(2, "\nproperty failed on the fuzzer's input:" +
                                                     draws + "\n");
            // A fuzzer recognises a failing input by the process dying, so a panic that the test
            // body's caller could catch would not do here.
            std::abort();
        }
        return;
    }
    const PropertyEnv& env = property_env();
    // An unusable variable fails the property before any case runs. The fuzzer path has already
    // returned by now and does not look at these settings.
    if (env.error) fail_with(*env.error, where);
    const runtime::TestContext* test = runtime::current_test_context();
    // The name picks the store file, enters the seed derived from a shuffle and ends up in the
    // reproduce command, so changing it detaches a property from its stored case.
    const std::string name(test != nullptr ? test->name() : std::string_view("property"));
    const std::string program = program_name();

    if (env.replay_file) {
        std::string error;
        std::optional<std::string> bytes = read_file(*env.replay_file, error);
        if (!bytes)
            fail_with("ORBA_PROPERTY_REPLAY: cannot read " + *env.replay_file + ": " + error,
                      where);
        const std::vector<unsigned char> data(bytes->begin(), bytes->end());
        // The file's bytes feed the case just as a fuzzer's input does, so an input saved by a
        // fuzzer can be replayed here. If it does not fail, the test ends without any search and
        // without trying the stored case.
        CaseRun run = run_case(body, ChoiceSource::bytes(data), true);
        if (run.verdict != Verdict::failed) return;
        // Shrinking works on the choices the case made from the file, not on the bytes themselves.
        const ShrinkResult shrunk = shrink_case(body, std::move(run.made), env.shrink_time);
        report_failure(body, env, name, shrunk.choices,
                       "the input " + *env.replay_file + " fails it; " +
                           shrink_text(shrunk, env.shrink_time),
                       "ORBA_PROPERTY_REPLAY=" + *env.replay_file + " " + program + " --exact " +
                           name,
                       where);
    }

    SearchSettings settings;
    settings.seed = property_seed(env, name);
    // Zero means that the property names no count of its own. Zero with 500 in the environment
    // runs 500 cases, zero without it runs 100, and a property asking for 20 gets 20 whatever the
    // environment says.
    settings.cases = cases != 0 ? cases : env.cases.value_or(100);
    settings.shrink_time = env.shrink_time;
    // The count matters when it came from the environment: a later case's failure needs it.
    const std::string count = cases == 0 && env.cases
                                  ? "ORBA_PROPERTY_CASES=" + std::to_string(*env.cases) + " "
                                  : std::string();
    // With 500 cases from the environment and seed 42 this reads ORBA_PROPERTY_CASES=500
    // ORBA_PROPERTY_SEED=42, then the program, --exact and the name.
    const std::string reproduce = count + "ORBA_PROPERTY_SEED=" + std::to_string(settings.seed) +
                                  " " + program + " --exact " + name;
    settings.case_note = "property " + name + ": seed " + std::to_string(settings.seed) +
                         " (reproduce: " + reproduce + "), case ";
    // A stored case that cannot be read or parsed costs only a warning; `first` then stays empty
    // and the search has just its generated cases.
    StoredCase stored = load_case(env.store_dir, name);
    if (!stored.warning.empty()) warn("property " + name + ": " + stored.warning);
    settings.first = std::move(stored.choices);

    SearchResult result = search(body, settings);
    if (result.gave_up) {
        fail_with("property gave up: " + plural(result.rejected, "case was", "cases were") +
                      " rejected and only " + plural(result.passed, "case", "cases") +
                      " passed (" + result.reject_reason + "); the generators reject too much",
                  where);
    }
    if (!result.failed) {
        // The search got the settings by const reference, so `first` still tells whether a case
        // was stored. Reaching this point means it no longer fails, and its file is removed.
        // Giving up panics earlier and leaves the file in place.
        if (settings.first && env.store_writes) forget_case(env.store_dir, name);
        return;
    }
    std::string how;
    if (result.from_first) {
        how = "the failing case stored in " + store_path(env.store_dir, name) +
              " fails it again; " + shrink_text(result.shrunk, env.shrink_time);
    } else {
        how = "case " + std::to_string(result.failing_case) + " of seed " +
              std::to_string(settings.seed) + " failed after " +
              plural(result.passed, "passed case", "passed cases") + "; " +
              shrink_text(result.shrunk, env.shrink_time);
    }
    report_failure(body, env, name, result.shrunk.choices, how, reproduce, where);
}

int run_fuzz_input(const char* name, const std::uint8_t* data, std::size_t size) {
    // The lookup runs on the first call only and its result serves all later inputs, so one
    // process fuzzes one property: a different name in a later call would not be looked up.
    static const TestDescAndFn* found = [name]() -> const TestDescAndFn* {
        for (const TestDescAndFn* test : registered_tests()) {
            if (test->desc.name.as_slice() == name) return test;
        }
        return nullptr;
    }();
    if (found == nullptr) {
        runtime::write_fd_ignoring_errors(
            2, std::string("error: the fuzz target's property ") + name + " is not registered\n");
        // Ends the process at once, without running exit handlers or static destructors.
        std::_Exit(2);
    }
    // The context is made and installed during the first call, and the static reference keeps hold
    // of it for the inputs that follow.
    static const runtime::TestContextRef context = [name] {
        auto ctx = runtime::make_test_context(name, true);
        runtime::set_current_test_context(ctx);
        return ctx;
    }();
    const std::vector<unsigned char> input(data, data + size);
    tls_fuzz_input = &input;
    const RunningTestScope running(found->desc);
    std::visit(
        [](const auto& fn) {
            using Case = std::decay_t<decltype(fn)>;
            // The outcome can be dropped, because a property that fails on these bytes has already
            // aborted inside run_property.
            if constexpr (std::is_same_v<Case, TestFn::StaticTest>) {
                (void)fn.fn();
            } else if constexpr (std::is_same_v<Case, TestFn::DynamicTest>) {
                // Calling a copy leaves the registered callable in place for the next input.
                std::function<Outcome()> copy = fn.fn;
                (void)copy();
            }
        },
        found->body.value());
    tls_fuzz_input = nullptr;
    return 0;
}

} // namespace detail
} // namespace orbatest
