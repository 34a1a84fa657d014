// Running the tests declared with ORBA_TEST_F.

#include <cxxabi.h>
#include <exception>
#include <new>

#include "orbatest/fixtures.hpp"
#include "runtime/forced_unwind.hpp"

namespace orbatest::detail {
namespace {

// The fixture's storage, released when the test ends whichever way.
class Storage {
public:
    Storage(std::size_t size, std::size_t align)
        : align_(align), at_(::operator new(size, std::align_val_t(align))) {}
    ~Storage() { ::operator delete(at_, std::align_val_t(align_)); }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    void* at() const { return at_; }

private:
    std::size_t align_;
    void* at_;
};

} // namespace

ORBA_CATCHES_FORCED_UNWIND Outcome run_fixture(std::size_t size, std::size_t align,
                                               void (*step)(FixtureStep, void*)) {
    Storage storage(size, align);
    // A failing constructor fails (or skips) the test; there is no fixture to destroy then.
    step(FixtureStep::make, storage.at());
    std::exception_ptr failure;
    try {
        step(FixtureStep::run, storage.at());
    } catch (abi::__forced_unwind&) {
        // Thread cancellation and pthread_exit: tear down, then let the unwinding go on.
        step(FixtureStep::drop, storage.at());
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Destroyed outside the handler, so that a destructor declared noexcept(false) may fail
    // without a second exception in flight (that would end the process).
    try {
        step(FixtureStep::drop, storage.at());
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // After a failed body the body's failure decides; the destructor's was reported when it
        // was raised.
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    return {};
}

} // namespace orbatest::detail
