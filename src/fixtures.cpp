// Running the tests declared with ORBA_TEST_F.

#include <cxxabi.h>
#include <exception>

#include "orbatest/fixtures.hpp"

namespace orbatest::detail {

void run_fixture(void* (*make)(), void (*body)(void*), void (*drop)(void*)) {
    // A failing constructor fails (or skips) the test; there is no fixture to destroy then.
    void* fixture = make();
    std::exception_ptr failure;
    try {
        body(fixture);
    } catch (abi::__forced_unwind&) {
        // Thread cancellation and pthread_exit: tear down, then let the unwinding go on.
        drop(fixture);
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Destroyed outside the handler, so that a destructor declared noexcept(false) may fail
    // without a second exception in flight (that would end the process).
    try {
        drop(fixture);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // After a failed body the first failure decides; the destructor's was reported when raised.
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace orbatest::detail
