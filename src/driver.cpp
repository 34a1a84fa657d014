// The harness driver: the entry operation, its exit statuses and the files of a test runner.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_record/recording.hpp"
#include "console.hpp"
#include "env.hpp"
#include "exit_code.hpp"
#include "orbatest/assert.hpp"
#include "orbatest/main.hpp"
#include "orbatest/registration.hpp"
#include "runner_env.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "runtime/signals.hpp"
#include "runtime/test_context.hpp"
#include "runtime/thread.hpp"
#include "reports/request.hpp"
#include "supervise/supervisor.hpp"
#include "switches/switches.hpp"
#include "test_runtime.hpp"

namespace orbatest {
namespace {

[[noreturn]] void exit_with_error() {
    runtime::release_held_stdout();
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(ERROR_EXIT_CODE);
}

void report_error(const std::string& line) {
    std::lock_guard lock(runtime::stderr_lock());
    {
        std::lock_guard out_lock(runtime::stdout_lock());
        runtime::release_held_stdout();
    }
    runtime::write_fd_ignoring_errors(runtime::harness_fd(2), line);
}

// Ends the process with the error status for a verdict of the harness itself (a failing run, an
// option or I/O error), which a test runner must not take for an exit from inside a test.
[[noreturn]] void exit_with_verdict_error() {
    remove_premature_exit_file();
    exit_with_error();
}

// Reports an I/O error of the run or listing and ends the process with the error status.
[[noreturn]] void exit_with_io_error(const io::IoError& error) {
    report_error(IO_ERROR_PREFIX + error.to_string() + "\n");
    exit_with_verdict_error();
}

// The process arguments as text; an argument that is not valid UTF-8 is a fatal error.
std::vector<std::string> utf8_args(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        if (!is_valid_utf8(argv[i])) {
            runtime::fatal_error("argument " + std::to_string(i) +
                                 " is not valid Unicode: " + detail::quote_text(argv[i]));
        }
        args.emplace_back(argv[i]);
    }
    return args;
}

// Runs the selected tests and ends the process with the error status when any failed. A test
// runner's sharding and report file are checked before any test runs.
void run_selected(TestOpts& opts, TestList list) {
    auto shard = shard_from_env();
    if (!shard) {
        report_error("error: " + shard.error() + "\n");
        exit_with_verdict_error();
    }
    opts.shard = *shard;
    opts.xml_output_file = xml_output_file();
    auto env_selection = env_selection_from_env();
    if (!env_selection) {
        report_error("error: " + env_selection.error() + "\n");
        exit_with_verdict_error();
    }
    opts.env_selection = std::move(*env_selection);
    auto repeat = repeat_options_from_env();
    if (!repeat) {
        report_error("error: " + repeat.error() + "\n");
        exit_with_verdict_error();
    }
    opts.repeat = *repeat;
    auto run_switches = switches::run_switches_from_env();
    if (!run_switches) {
        report_error("error: " + run_switches.error() + "\n");
        exit_with_verdict_error();
    }
    switches::apply(*run_switches, opts);
    if (auto limit = switches::time_limit_from_env(); !limit) {
        report_error("error: " + limit.error() + "\n");
        exit_with_verdict_error();
    }
    if (opts.xml_output_file) {
        opts.reports.push_back(
            reports::ReportRequest{reports::ReportFormat::Junit, *opts.xml_output_file, true});
    }
    auto report_requests = reports::report_requests_from_env();
    if (!report_requests) {
        report_error("error: " + report_requests.error() + "\n");
        exit_with_verdict_error();
    }
    opts.reports.insert(opts.reports.end(), report_requests->begin(), report_requests->end());
    if (opts.bench_benchmarks) {
        auto recording = bench_record::recording_from_env();
        if (!recording) {
            report_error("error: " + recording.error() + "\n");
            exit_with_verdict_error();
        }
        opts.bench_recording = std::move(*recording);
    }
    if (auto touched = touch_shard_status_file(); !touched) exit_with_io_error(touched.error());

    runtime::keep_harness_streams();
    io::IoResult<bool> outcome = false;
    if (supervise::supervision_wanted(opts)) {
        // The tests run in worker processes; this process only reports.
        outcome = run_tests_console(opts, std::move(list), nullptr, &supervise::run_supervised);
        supervise::end_run_as_workers_did();
    } else {
        runtime::begin_guarded_run();
        outcome = run_tests_console(opts, std::move(list), &prepare_test_runtime);
        runtime::end_guarded_run();
        (void)runtime::take_panic_hook();
    }
    if (!outcome) exit_with_io_error(outcome.error());
    if (!*outcome || supervise::run_broken()) exit_with_verdict_error();
}

// test_main_static on a thread already named "main".
void run_main_thread(std::span<const TestDescAndFn* const> registry, int argc, char** argv) {
    runtime::install_terminate_handler();
    // A closed pipe on standard output must be an I/O error of the sink, not a signal; a handler
    // rather than SIG_IGN, so that commands the tests run get the default back.
    runtime::install_sigpipe_handler();
    try {
        std::vector<std::string> args = utf8_args(argc, argv);
        TestList list = make_test_list(registry);
        if (auto created = create_premature_exit_file(); !created) {
            report_error(IO_ERROR_PREFIX + created.error().to_string() + "\n");
            exit_with_error();
        }

        ParseOptsResult parsed = parse_opts(args);
        if (auto* help = std::get_if<HelpPrinted>(&parsed)) {
            if (help->write_error) exit_with_io_error(*help->write_error);
        } else if (auto* err = std::get_if<OptError>(&parsed)) {
            report_error("error: " + err->message + "\n");
            exit_with_verdict_error();
        } else {
            TestOpts& opts = std::get<TestOpts>(parsed);
            if (opts.list) {
                auto listed = list_tests_console(opts, std::move(list));
                if (!listed) exit_with_io_error(listed.error());
            } else {
                run_selected(opts, std::move(list));
            }
        }
        remove_premature_exit_file();
    } catch (const runtime::PanicException&) {
        // A fatal error: its report is already on standard error.
        exit_with_error();
    }
}

} // namespace

void test_main_static(std::span<const TestDescAndFn* const> registry, int argc, char** argv) {
    runtime::set_current_thread_name("main");
    run_main_thread(registry, argc, argv);
}

void test_main(int argc, char** argv) {
    std::span<const TestDescAndFn* const> registry;
    try {
        runtime::set_current_thread_name("main");
        registry = detail::registered_tests();
    } catch (const runtime::PanicException&) {
        exit_with_error();
    }
    run_main_thread(registry, argc, argv);
}

} // namespace orbatest
