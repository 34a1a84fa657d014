#include "skip.hpp"

#include <mutex>
#include <string>
#include <unordered_set>

#include "orbatest/skip.hpp"
#include "runtime/panic.hpp"

namespace orbatest::detail {
namespace {

thread_local const TestDesc* tls_running_test = nullptr;

} // namespace

std::string_view keep_skip_reason(std::string text) {
    static std::mutex lock;
    static auto* kept = new std::unordered_set<std::string>;
    std::lock_guard guard(lock);
    return *kept->insert(std::move(text)).first;
}

RunningTestScope::RunningTestScope(const TestDesc& desc) : previous_(tls_running_test) {
    tls_running_test = &desc;
}

RunningTestScope::~RunningTestScope() { tls_running_test = previous_; }

const TestDesc* running_test() { return tls_running_test; }

void skip_test(std::string reason, const std::source_location& loc) {
    if (tls_running_test == nullptr) {
        // Only the test's own thread can end the test; elsewhere the request must not vanish.
        panic_owned("ORBA_SKIP called outside the thread that runs the test: " + reason, loc);
    }
    throw SkipTest{reason.empty() ? std::string_view() : keep_skip_reason(std::move(reason))};
}

} // namespace orbatest::detail
