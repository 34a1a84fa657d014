// Throw-site stacks.
//
// __cxa_throw is defined here, in the executable, in front of the C++ runtime's: the compiler
// calls it for every throw expression, and the runtime's own throws (std::vector::at and the
// like) reach it too, the executable's definition being the one the dynamic loader binds. It
// records the stack, then hands over to the runtime's __cxa_throw. The definition is weak: a
// static executable keeps the runtime's (pulled in by the reference in keep_runtime_throw) and
// reports the catching stack as before.

#include "runtime/throw_site.hpp"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <string_view>

#include "runtime/backtrace.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"

extern "C" void __cxa_rethrow() __attribute__((noreturn));
#if defined(__clang__)
// g++ knows the function without a declaration; clang needs one before its address is taken.
extern "C" void __cxa_throw(void* object, void* type, void (*destroy)(void*))
    __attribute__((noreturn));
#endif

namespace orbatest::runtime {
namespace {

// As the compiler declares it: the second argument is the std::type_info of the thrown type.
using CxaThrow = void (*)(void*, void*, void (*)(void*));

constexpr int kThrowFrames = 64;

// The last throw of this thread. Trivially destructible: recording registers no thread-exit
// destructor.
struct ThrowRecord {
    void* object;
    int frames_len;
    void* frames[kThrowFrames];
};
thread_local ThrowRecord tls_throw{};

CxaThrow find_runtime_throw() {
    [[maybe_unused]] volatile auto keep_runtime_throw = &__cxa_rethrow;
    if (void* next = ::dlsym(RTLD_NEXT, "__cxa_throw")) return reinterpret_cast<CxaThrow>(next);
    static const char message[] =
        "fatal runtime error: the C++ runtime's __cxa_throw cannot be found, aborting\n";
    write_fd_ignoring_errors(2, std::string_view(message, sizeof(message) - 1));
    std::abort();
}

} // namespace

std::optional<std::string> format_throw_backtrace() {
    // The C++ runtime's exception_ptr is the thrown object's address, which __cxa_throw got.
    const std::exception_ptr handled = std::current_exception();
    static_assert(sizeof handled == sizeof(void*));
    void* current = nullptr;
    std::memcpy(&current, static_cast<const void*>(&handled), sizeof current);
    if (current == nullptr) return std::nullopt;
    const ThrowRecord& record = tls_throw;
    if (record.object != current || record.frames_len <= 0) return std::nullopt;
    return "stack backtrace of the throw:\n" +
           format_short_backtrace_of(record.frames, record.frames_len,
                                     reinterpret_cast<const void*>(&__cxa_throw));
}

} // namespace orbatest::runtime

extern "C" __attribute__((weak, visibility("default"), noreturn)) void
__cxa_throw(void* object, void* type, void (*destroy)(void*)) {
    using namespace orbatest::runtime;
    static const CxaThrow runtime_throw = find_runtime_throw();
    if (backtrace_requested()) {
        ThrowRecord& record = tls_throw;
        record.object = object;
        record.frames_len = ::backtrace(record.frames, kThrowFrames);
    }
    runtime_throw(object, type, destroy);
    __builtin_unreachable();
}
