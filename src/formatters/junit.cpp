// Placeholder until the junit format is written.
#include "formatters/junit.hpp"

namespace orbatest::formatters {

JunitFormatter::JunitFormatter(OutputLocation out) : out_(std::move(out)) {}
io::IoResult<void> JunitFormatter::write_discovery_start() { return {}; }
io::IoResult<void> JunitFormatter::write_test_discovered(const TestDesc&, std::string_view) { return {}; }
io::IoResult<void> JunitFormatter::write_discovery_finish(const ConsoleTestDiscoveryState&) { return {}; }
io::IoResult<void> JunitFormatter::write_run_start(std::size_t, std::optional<std::uint64_t>) { return {}; }
io::IoResult<void> JunitFormatter::write_test_start(const TestDesc&) { return {}; }
io::IoResult<void> JunitFormatter::write_timeout(const TestDesc&) { return {}; }
io::IoResult<void> JunitFormatter::write_result(const TestDesc&, const TestResult&, const std::optional<TestExecTime>&, std::string_view, const ConsoleTestState&) { return {}; }
io::IoResult<bool> JunitFormatter::write_run_finish(const ConsoleTestState&) { return true; }

} // namespace orbatest::formatters
