// The runtime layer: capture routing across threads, the thread-creation hook, panics and their
// payloads, harness threads and the channel.

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "orbatest/detail/check_failure.hpp"
#include "orbatest/orbatest.hpp"
#include "runtime/capture.hpp"
#include "runtime/channel.hpp"
#include "runtime/panic.hpp"
#include "runtime/test_context.hpp"
#include "runtime/thread.hpp"

namespace runtime {

using namespace orbatest::runtime;

// Runs `body` with a fresh capture buffer installed and returns what it captured.
template <class F>
std::string captured(F body) {
    auto buffer = std::make_shared<CaptureBuffer>();
    auto previous = set_output_capture(buffer);
    body();
    set_output_capture(previous);
    return buffer->contents();
}

ORBA_TEST(every_print_path_lands_in_the_buffer) {
    std::string out = captured([] {
        std::cout << "cout " << 1 << '\n';
        std::cerr << "cerr\n";
        std::clog << "clog\n";
        std::printf("printf %s\n", "x");
        std::puts("puts");
        std::fputs("fputs-err\n", stderr);
        std::fwrite("fwrite\n", 1, 7, stdout);
        std::putchar('c');
        std::fprintf(stderr, "\n");
    });
    ORBA_ASSERT_EQ(out, "cout 1\ncerr\nclog\nprintf x\nputs\nfputs-err\nfwrite\nc\n");
}

ORBA_TEST(threads_started_while_capturing_inherit_the_buffer) {
    std::string out = captured([] {
        std::thread([] { std::printf("std::thread\n"); }).join();
        std::jthread([] { std::cout << "jthread\n"; }).join();
        std::async(std::launch::async, [] { std::cerr << "async\n"; }).get();
        std::thread([] { std::thread([] { std::printf("grandchild\n"); }).join(); }).join();
    });
    ORBA_ASSERT_EQ(out, "std::thread\njthread\nasync\ngrandchild\n");
}

ORBA_TEST(concurrent_writers_keep_their_own_buffers) {
    constexpr int threads = 8;
    constexpr int lines = 200;
    std::vector<std::shared_ptr<CaptureBuffer>> buffers;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        auto buffer = std::make_shared<CaptureBuffer>();
        buffers.push_back(buffer);
        workers.emplace_back([buffer, t] {
            set_output_capture(buffer);
            for (int i = 0; i < lines; ++i) std::printf("%d\n", t);
            set_output_capture(nullptr);
        });
    }
    for (auto& w : workers) w.join();
    for (int t = 0; t < threads; ++t) {
        std::string expected;
        for (int i = 0; i < lines; ++i) expected += std::to_string(t) + "\n";
        ORBA_ASSERT_EQ(buffers[t]->contents(), expected);
    }
}

ORBA_TEST(a_panic_report_goes_into_the_buffer_and_carries_the_payload) {
    std::optional<Payload> payload;
    std::string out = captured([&] {
        payload = catch_unwind([] { orbatest::panic("static text"); }, Location{});
    });
    ORBA_ASSERT(payload.has_value());
    ORBA_ASSERT(payload->as_static_text() != nullptr);
    ORBA_ASSERT_EQ(std::string(*payload->text()), "static text");
    ORBA_ASSERT(out.starts_with("\nthread '"));
    ORBA_ASSERT(out.find(") panicked at ") != std::string::npos);
    ORBA_ASSERT(out.find(":\nstatic text\n") != std::string::npos);
}

ORBA_TEST(payload_kinds_follow_what_was_raised) {
    auto owned = catch_unwind([] { orbatest::panic(std::string("owned")); }, Location{});
    ORBA_ASSERT(owned && owned->as_owned_text() != nullptr);

    auto value = catch_unwind([] { orbatest::panic_any(42); }, Location{});
    ORBA_ASSERT(value && !value->text().has_value());
    ORBA_ASSERT_EQ(value->type_name(), "int");

    auto std_exception = catch_unwind([] { throw std::out_of_range("index out of range"); },
                                      Location{"f.cpp", 1, 1});
    ORBA_ASSERT(std_exception && std_exception->as_owned_text() != nullptr);
    ORBA_ASSERT_EQ(std::string(*std_exception->text()), "index out of range");

    struct Custom {};
    auto other = catch_unwind([] { throw Custom{}; }, Location{});
    ORBA_ASSERT(other && !other->text().has_value());
    ORBA_ASSERT(other->type_name().find("Custom") != std::string::npos);

    ORBA_ASSERT(!catch_unwind([] {}, Location{}).has_value());
}

ORBA_TEST(harness_threads_report_a_panic_to_join) {
    auto ok = spawn_named("quiet", [] {});
    ORBA_ASSERT(ok.has_value());
    ORBA_ASSERT(!ok->join());

    std::string name_seen;
    auto named = spawn_named("a::very::long::test::name", [&] {
        name_seen = std::string(current_thread_name());
    });
    ORBA_ASSERT(!named->join());
    ORBA_ASSERT_EQ(name_seen, "a::very::long::test::name");

    auto panicking = spawn_named("boom", [] {
        set_output_capture(std::make_shared<CaptureBuffer>());
        orbatest::panic("late");
    });
    ORBA_ASSERT(panicking->join());
}

// Runs `body` as the test `inner` (its failed checks and threads count there, not against the
// test that calls this); returns that context.
template <class F>
TestContextRef as_inner_test(F body) {
    auto ctx = make_test_context("inner");
    auto previous = set_current_test_context(ctx);
    body();
    set_current_test_context(previous);
    return ctx;
}

ORBA_TEST(an_exception_escaping_a_started_thread_is_reported_not_fatal) {
    std::string out;
    auto ctx = as_inner_test([&] {
        out = captured([] { std::thread([] { throw std::runtime_error("escaped"); }).join(); });
    });
    ORBA_ASSERT(out.find("uncaught exception of type `std::runtime_error`: escaped") !=
                std::string::npos);
    ORBA_ASSERT_EQ(ctx->failed_threads(), 1u);
}

ORBA_TEST(failed_checks_and_threads_count_against_the_test_that_started_them) {
    auto ctx = as_inner_test([] {
        orbatest::detail::record_check_failure();
        std::thread([] {
            std::thread([] { orbatest::detail::record_check_failure(); }).join();
            (void)captured([] { std::thread([] { orbatest::panic("nested"); }).join(); });
        }).join();
    });
    ORBA_ASSERT_EQ(ctx->failed_checks(), 2u);
    ORBA_ASSERT_EQ(ctx->failed_threads(), 1u);
    ORBA_ASSERT_EQ(ctx->name(), "inner");
}

ORBA_TEST(a_check_outside_any_test_changes_nothing) {
    std::thread([] {
        auto previous = set_current_test_context(nullptr);
        orbatest::detail::record_check_failure();
        set_current_test_context(previous);
    }).join();
    ORBA_ASSERT(current_test_context() != nullptr);
    ORBA_ASSERT_EQ(current_test_context()->failed_checks(), 0u);
}

ORBA_TEST(channel_delivers_in_order_and_times_out) {
    auto [tx, rx] = channel<int>();
    {
        auto tx2 = tx;
        std::thread([tx2] { tx2.send(1); tx2.send(2); }).join();
    }
    ORBA_ASSERT_EQ(std::get<int>(rx.recv()), 1);
    ORBA_ASSERT_EQ(std::get<int>(rx.recv()), 2);
    auto timed = rx.recv_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    ORBA_ASSERT(std::holds_alternative<RecvError>(timed));
    ORBA_ASSERT(std::get<RecvError>(timed) == RecvError::Timeout);
}

ORBA_TEST(channel_reports_disconnection_and_refuses_sends_after_the_receiver) {
    auto pair = channel<int>();
    {
        auto [tx, rx] = std::move(pair);
        tx.send(7);
        { auto last_sender = std::move(tx); }
        ORBA_ASSERT_EQ(std::get<int>(rx.recv()), 7);
        ORBA_ASSERT(std::get<RecvError>(rx.recv()) == RecvError::Disconnected);
    }
    auto [tx, rx] = channel<int>();
    { auto gone = std::move(rx); }
    ORBA_ASSERT(!tx.send(1));
}

} // namespace runtime
