// Placeholder until listing is written.
#include "console.hpp"

namespace orbatest {

io::IoResult<void> list_tests_console(const TestOpts&, TestList) {
    return {};
}

} // namespace orbatest
