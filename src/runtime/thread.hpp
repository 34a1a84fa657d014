#pragma once
// Named harness threads with a configurable stack size, and the thread-creation hook that makes
// new threads inherit their creator's output capture.

#include <atomic>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "result.hpp"

namespace orbatest::runtime {

// Where a new harness thread starts.
enum class Placement {
    // Wherever the kernel puts it (on an idle processor, as a rule).
    Anywhere,
    // On the creating thread's processor, for a creator that waits for the thread right away:
    // neither thread then waits for a wake-up to cross processors, which on a virtual machine can
    // cost as much as the thread itself. The thread has its creator's affinity mask from its
    // first instruction of user code on, and may move like any other thread.
    BesideCreator,
};

namespace detail {
// A harness thread's state, shared by the thread and its JoinHandle; the last of the two to let go
// deletes it. Subclasses hold the body, so that everything a thread needs comes in one block that
// the creating side allocates and (normally, when it joins last) frees: the new thread itself
// allocates nothing on the way to its body.
struct ThreadState {
    virtual ~ThreadState() = default;
    virtual void run() = 0;
    std::string_view name; // valid until run() is called
    std::string owned_name;
    std::atomic<int> refs{1};
    std::atomic<bool> panicked{false};
    pthread_t handle{};
    bool joined = false;
    // Start on the creating thread's processor (see Placement::BesideCreator).
    bool beside_creator = false;
    // Set when the thread starts confined to its creator's processor: the mask it takes back
    // before anything else.
    bool restores_affinity = false;
    cpu_set_t affinity;
};
void release(ThreadState* state);
// Starts `state` (refs must be 1): 0 with the thread running, else the errno of the refusal, the
// state then still being the caller's.
int start_thread(ThreadState* state);

template <class F> struct ThreadBody final : ThreadState {
    template <class G> explicit ThreadBody(G&& g) : body(std::forward<G>(g)) {}
    template <class Make> ThreadBody(std::in_place_t, Make& make) : body(make()) {}
    void run() override { body(); }
    F body;
};
} // namespace detail

// Owns a started thread until it is joined.
class JoinHandle {
public:
    JoinHandle(JoinHandle&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    JoinHandle& operator=(JoinHandle&&) noexcept;
    ~JoinHandle(); // detaches a thread that was not joined
    // Waits until the thread has ended; true when it ended by a panic.
    bool join();

    explicit JoinHandle(detail::ThreadState* s) : state_(s) {}

private:
    detail::ThreadState* state_;
};

namespace detail {
// Starts the thread of a named `state`; if it is refused, hands the body back in `refused` (when
// given), frees the state and returns the errno.
template <class F>
Result<JoinHandle, int> start_or_hand_back(ThreadBody<F>* state, std::optional<F>* refused) {
    int rc = start_thread(state);
    if (rc != 0) {
        if (refused != nullptr) refused->emplace(std::move(state->body));
        delete state;
        return unexpected(rc);
    }
    return JoinHandle(state);
}
} // namespace detail

// Starts `body` in a new thread whose report name is `name`, with the default stack size
// (ORBA_MIN_STACK, read once, else 2 MiB). On failure returns the errno of the refusal (EAGAIN
// for a temporary lack of resources) and, when `refused` is given, hands `body` back in it. A
// panic escaping `body` ends the thread and is recorded for join(). The body lives until the
// handle is joined or dropped and the thread has ended: whatever it owns is released there,
// normally in the joining thread.
template <class F>
Result<JoinHandle, int> spawn_named(std::string name, F&& body,
                                    std::optional<std::decay_t<F>>* refused = nullptr) {
    auto* state = new detail::ThreadBody<std::decay_t<F>>(std::forward<F>(body));
    state->owned_name = std::move(name);
    state->name = state->owned_name;
    return detail::start_or_hand_back(state, refused);
}

// As above, for a body made in place by `make()` that names its thread itself: `name_of(body)`
// must stay valid while the body lives (a name held by the body).
template <class Make, class NameOf, class F = std::invoke_result_t<Make&>>
Result<JoinHandle, int> spawn_made(Make&& make, NameOf&& name_of,
                                   std::optional<F>* refused = nullptr,
                                   Placement placement = Placement::Anywhere) {
    auto* state = new detail::ThreadBody<F>(std::in_place, make);
    state->name = name_of(state->body);
    state->beside_creator = placement == Placement::BesideCreator;
    return detail::start_or_hand_back(state, refused);
}

// The least stack size ORBA_MIN_STACK can give a harness thread, in bytes: enough for the
// harness's own frames around a test (a failure report with a backtrace, read from the debug
// information). AddressSanitizer's frames, with their red zones, take several times as much.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kFloorStack = 512 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kFloorStack = 512 * 1024;
#else
inline constexpr std::size_t kFloorStack = 128 * 1024;
#endif
#else
inline constexpr std::size_t kFloorStack = 128 * 1024;
#endif
// The default stack size of harness threads, in bytes: ORBA_MIN_STACK (at least kFloorStack),
// else 2 MiB.
std::size_t min_stack_size();

// On a harness thread, whose end follows its body: runs the destructors of the thread's
// thread_local objects now, so that what they print is captured by the test still installed.
// Elsewhere (a thread that goes on, such as the main thread running a test itself) it does
// nothing. The thread must not use its thread_local objects afterwards.
void end_thread_locals();

// Makes every thread created from now on start with its creator's capture buffer.
void install_thread_hook();

} // namespace orbatest::runtime
