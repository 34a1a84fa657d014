// The runtime layer: capture routing across threads, the thread-creation hook, panics and their
// payloads, harness threads and the channel.

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <utility>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include "orbatest/detail/check_failure.hpp"
#include "orbatest/orbatest.hpp"
#include "io/stdout.hpp"
#include "runtime/capture.hpp"
#include "runtime/channel.hpp"
#include "runtime/output_tail.hpp"
#include "runtime/panic.hpp"
#include "runtime/test_context.hpp"
#include "runtime/thread.hpp"

namespace runtime {

using namespace orbatest::runtime;

// Runs `body` with a fresh capture buffer installed and returns what it captured.
template <class F> std::string captured(F body) {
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
            for (int i = 0; i < lines; ++i)
                std::printf("%d\n", t);
            set_output_capture(nullptr);
        });
    }
    for (auto& w : workers)
        w.join();
    for (int t = 0; t < threads; ++t) {
        std::string expected;
        for (int i = 0; i < lines; ++i)
            expected += std::to_string(t) + "\n";
        ORBA_ASSERT_EQ(buffers[t]->contents(), expected);
    }
}

ORBA_TEST(a_panic_report_goes_into_the_buffer_and_carries_the_payload) {
    std::optional<Payload> payload;
    std::string out = captured(
        [&] { payload = catch_unwind([] { orbatest::panic("static text"); }, Location{}); });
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
    auto named = spawn_named("a::very::long::test::name",
                             [&] { name_seen = std::string(current_thread_name()); });
    ORBA_ASSERT(!named->join());
    ORBA_ASSERT_EQ(name_seen, "a::very::long::test::name");

    auto panicking = spawn_named("boom", [] {
        set_output_capture(std::make_shared<CaptureBuffer>());
        orbatest::panic("late");
    });
    ORBA_ASSERT(panicking->join());
}

ORBA_TEST(a_thread_started_beside_its_creator_runs_with_the_creators_mask) {
    // The creator narrows its mask for the moment of the creation; the thread must run its body
    // with the full mask again, and the creator must have it back once the call returns. With a
    // single processor allowed there is nothing to narrow, and the masks are equal all the same.
    cpu_set_t before;
    ORBA_ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    for (Placement placement : {Placement::BesideCreator, Placement::Anywhere}) {
        struct Probe {
            cpu_set_t* seen;
            std::string name = "beside::creator";
            void operator()() { (void)sched_getaffinity(0, sizeof *seen, seen); }
        };
        cpu_set_t seen;
        CPU_ZERO(&seen);
        auto handle = spawn_made([&] { return Probe{&seen}; },
                                 [](const Probe& probe) { return std::string_view(probe.name); },
                                 static_cast<std::optional<Probe>*>(nullptr), placement);
        ORBA_ASSERT(handle.has_value());
        cpu_set_t creator_after;
        ORBA_ASSERT_EQ(sched_getaffinity(0, sizeof creator_after, &creator_after), 0);
        ORBA_ASSERT(!handle->join());
        ORBA_ASSERT(CPU_EQUAL(&creator_after, &before));
        ORBA_ASSERT(CPU_EQUAL(&seen, &before));
    }
}

ORBA_TEST(harness_threads_keep_names_of_any_length) {
    // Report name in full; OS name cut to 15 bytes on a character boundary.
    struct Case {
        std::string name;
        std::string os_name;
    };
    const std::string e_acute = "\xc3\xa9";
    std::string eight;
    for (int i = 0; i < 8; ++i)
        eight += e_acute;
    const std::vector<Case> cases = {
        {"short", "short"},
        {std::string(15, 'a'), std::string(15, 'a')},
        {std::string(256, 'b'), std::string(15, 'b')},
        {std::string(257, 'c'), std::string(15, 'c')},
        {std::string(1000, 'd'), std::string(15, 'd')},
        {eight, eight.substr(0, 14)},
    };
    for (const Case& c : cases) {
        std::string seen;
        char os_name[16] = {};
        auto handle = spawn_named(c.name, [&] {
            seen = std::string(current_thread_name());
            ::pthread_getname_np(::pthread_self(), os_name, sizeof os_name);
        });
        ORBA_ASSERT(!handle->join());
        ORBA_ASSERT_EQ(seen, c.name);
        ORBA_ASSERT_EQ(std::string(os_name), c.os_name);
    }
}

// Fills `bytes` of the stack below this frame and checks them, so that a stack handed on to the
// next thread must hold what this one wrote and be as large as promised.
__attribute__((noinline)) bool fill_stack(std::size_t bytes, unsigned char seed) {
    auto* area = static_cast<unsigned char*>(__builtin_alloca(bytes));
    for (std::size_t i = 0; i < bytes; ++i)
        area[i] = static_cast<unsigned char>(seed + i);
    asm volatile("" : : "r"(area) : "memory");
    for (std::size_t i = 0; i < bytes; ++i) {
        if (area[i] != static_cast<unsigned char>(seed + i)) return false;
    }
    return true;
}

ORBA_TEST(harness_threads_get_the_whole_stack_one_after_another_and_side_by_side) {
    // Stacks are reused from thread to thread: each must still offer the default size, and
    // threads running at once must never share one.
    const std::size_t usable = min_stack_size() / 2;
    for (int round = 0; round < 3; ++round) {
        std::size_t reported = 0;
        bool filled = false;
        auto one = spawn_named("deep", [&] {
            pthread_attr_t attr;
            if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
                (void)::pthread_attr_getstacksize(&attr, &reported);
                ::pthread_attr_destroy(&attr);
            }
            filled = fill_stack(usable, static_cast<unsigned char>(round));
        });
        ORBA_ASSERT(!one->join());
        ORBA_ASSERT(reported >= min_stack_size());
        ORBA_ASSERT(filled);
    }
    std::vector<JoinHandle> handles;
    std::vector<char> filled(4, 0);
    std::promise<void> go;
    auto start = go.get_future().share();
    for (std::size_t i = 0; i < filled.size(); ++i) {
        auto handle = spawn_named("side::by::side", [&filled, i, start] {
            start.wait();
            filled[i] = fill_stack(64 * 1024, static_cast<unsigned char>(i)) ? 1 : 0;
        });
        ORBA_ASSERT(handle.has_value());
        handles.push_back(std::move(*handle));
    }
    go.set_value();
    for (auto& handle : handles)
        ORBA_ASSERT(!handle.join());
    ORBA_ASSERT_EQ(filled, std::vector<char>(4, 1));
}

ORBA_TEST(a_dropped_handle_leaves_the_thread_to_release_its_body) {
    // The body's captures go when the thread ends, even when nobody joins it.
    struct Sentinel {
        std::promise<void>* destroyed;
        Sentinel(std::promise<void>* p) : destroyed(p) {}
        Sentinel(Sentinel&& other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
        ~Sentinel() {
            if (destroyed != nullptr) destroyed->set_value();
        }
    };
    std::promise<void> go;
    std::promise<void> destroyed;
    auto done = destroyed.get_future();
    {
        auto handle = spawn_named("detached", [start = go.get_future().share(),
                                               s = Sentinel(&destroyed)] { start.wait(); });
        ORBA_ASSERT(handle.has_value());
    }
    go.set_value();
    done.wait();
}

ORBA_TEST(a_lent_capture_buffer_catches_the_thread_and_the_threads_it_starts) {
    std::thread([] {
        CaptureRef buffer = std::make_shared<CaptureBuffer>();
        lend_output_capture(&buffer);
        ORBA_ASSERT(current_output_capture() == buffer);
        std::printf("lent\n");
        std::thread([] { std::cout << "started\n"; }).join();
        CaptureRef previous = set_output_capture(nullptr);
        ORBA_ASSERT(previous == buffer);
        std::printf("not captured here\n");
        ORBA_ASSERT_EQ(buffer->contents(), "lent\nstarted\n");
        // The buffer that was only lent is still the lender's alone.
        ORBA_ASSERT_EQ(buffer.use_count(), 2); // `buffer` and `previous`
        lend_output_capture(nullptr);
        ORBA_ASSERT(!is_capturing());
    }).join();
}

// Runs `body` as the test `inner` (its failed checks and threads count there, not against the
// test that calls this); returns that context.
template <class F> TestContextRef as_inner_test(F body) {
    auto ctx = make_test_context("inner", false);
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
        std::thread([tx2] {
            tx2.send(1);
            tx2.send(2);
        }).join();
    }
    ORBA_ASSERT_EQ(std::get<int>(rx.recv()), 1);
    ORBA_ASSERT_EQ(std::get<int>(rx.recv()), 2);
    auto timed = rx.recv_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    ORBA_ASSERT(std::holds_alternative<RecvError>(timed));
    ORBA_ASSERT(std::get<RecvError>(timed) == RecvError::Timeout);
}

// The queue reuses its storage: long runs of sends and receives, interleaved so that it never
// runs empty for a while, still come out in order.
ORBA_TEST(channel_keeps_order_across_interleaved_sends_and_receives) {
    auto [tx, rx] = channel<std::string>();
    int sent = 0;
    int received = 0;
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 7; ++i)
            tx.send(std::to_string(sent++));
        for (int i = 0; i < (round % 3 == 2 ? 9 : 5) && received < sent; ++i) {
            ORBA_ASSERT_EQ(std::get<std::string>(rx.recv()), std::to_string(received++));
        }
    }
    while (received < sent) {
        ORBA_ASSERT_EQ(std::get<std::string>(rx.recv()), std::to_string(received++));
    }
    auto timed = rx.recv_deadline(std::chrono::steady_clock::now());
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

// In a serial run the end of a result line waits for the next line and goes out with it. (The
// writer keeps its bytes in a store of its own: the runner's writers take the process's.)
ORBA_TEST(held_output_goes_out_with_the_next_write_in_one_piece) {
    int fds[2];
    ORBA_ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto read_once = [&] {
        char buf[1024];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        return n < 0 ? std::string("<nothing>") : std::string(buf, static_cast<std::size_t>(n));
    };
    HeldOutput held;
    {
        orbatest::io::StdoutWriter out(false, fds[1], held);
        ORBA_ASSERT(out.write_all_locked("ok\n", true).has_value());
        ORBA_ASSERT_EQ(read_once(), "<nothing>");
        // One text is held at a time: the second one is written, after the first.
        ORBA_ASSERT(out.write_all_locked("FAILED\n", true).has_value());
        ORBA_ASSERT_EQ(read_once(), "ok\nFAILED\n");
        ORBA_ASSERT(out.write_all_locked("ignored\n", true).has_value());
        ORBA_ASSERT(out.write_all_locked("test b ... ").has_value());
        ORBA_ASSERT_EQ(read_once(), "ignored\ntest b ... ");
        // Longer than what is held back: written at once.
        const std::string reason = "ignored, " + std::string(HeldOutput::kCapacity, 'r') + "\n";
        ORBA_ASSERT(out.write_all_locked(reason, true).has_value());
        ORBA_ASSERT_EQ(read_once(), reason);
        // The writer's other path sends them first too.
        ORBA_ASSERT(out.write_all_locked("ok\n", true).has_value());
        ORBA_ASSERT(out.write("\ntest result: ok").has_value());
        ORBA_ASSERT_EQ(read_once(), "ok\n\ntest result: ok");
    }
    // What a crash report would send first; taken once.
    ORBA_ASSERT(held.hold("ok\n"));
    ORBA_ASSERT(!held.hold("ok\n"));
    char bytes[HeldOutput::kCapacity];
    ORBA_ASSERT_EQ(std::string_view(bytes, held.take(bytes)), "ok\n");
    ORBA_ASSERT_EQ(held.take(bytes), 0u);
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace runtime

namespace runtime {

ORBA_TEST(wide_text_is_stored_as_utf8) {
    const wchar_t text[] = {L'a', 0xE9, 0x20AC, 0x1F600, 0xD800, 0x110000, 0};
    std::string out;
    append_utf8(out, text, 6);
    ORBA_ASSERT_EQ(out, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd\xef\xbf\xbd");
}

ORBA_TEST(a_buffer_reads_from_an_offset) {
    CaptureBuffer buffer;
    buffer.append("one\n");
    std::size_t mark = buffer.size();
    buffer.append("two\n");
    ORBA_ASSERT_EQ(buffer.contents_from(mark), "two\n");
    ORBA_ASSERT_EQ(buffer.contents_from(100), "");
    ORBA_ASSERT_EQ(buffer.contents(), "one\ntwo\n");
}

// A test's output tail keeps its last bytes across the ring's end, in order, and says how many
// came before them. (Claiming tails as tests start is shown by the supervised golden cases: the
// tails are the process's, shared with the tests running beside this one.)
ORBA_TEST(an_output_tail_keeps_the_latest_bytes_in_order) {
    constexpr std::size_t cap = OutputTail::kCapacity;
    struct Case {
        std::vector<std::size_t> appends; // lengths, each filled with the next letters
        std::uint64_t dropped;
    };
    const Case cases[] = {
        {{}, 0},
        {{5, 7}, 0},
        {{cap}, 0},
        {{cap - 3, 10}, 7},
        {{cap + 5}, 5},
        {{3, cap * 2 + 1}, cap + 4},
        {{cap / 2, cap / 2, cap / 2}, cap / 2},
    };
    auto tail = std::make_unique<OutputTail>();
    for (const Case& c : cases) {
        tail->written = 0;
        std::string all;
        char letter = 'a';
        for (std::size_t n : c.appends) {
            std::string chunk;
            for (std::size_t i = 0; i < n; ++i)
                chunk += static_cast<char>(letter + i % 26);
            ++letter;
            tail->append(chunk);
            all += chunk;
        }
        ORBA_ASSERT_EQ(tail->dropped(), c.dropped);
        ORBA_ASSERT(tail->kept() == all.substr(all.size() - std::min(all.size(), cap)));
    }

    // The supervisor finds a test's tail by the key it was claimed with.
    auto tails = std::make_unique<OutputTail[]>(3);
    tails[1].owner = 8;
    tails[2].owner = 7;
    ORBA_ASSERT(find_output_tail(tails.get(), 3, 7) == &tails[2]);
    ORBA_ASSERT(find_output_tail(tails.get(), 3, 9) == nullptr);
    ORBA_ASSERT(find_output_tail(tails.get(), 3, 0) == nullptr);
    ORBA_ASSERT(find_output_tail(tails.get(), 2, 7) == nullptr);
}

} // namespace runtime
