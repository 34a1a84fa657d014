// Placeholder until the json format is written.
#include "formatters/json.hpp"

namespace orbatest::formatters {

JsonFormatter::JsonFormatter(OutputLocation out) : out_(std::move(out)) {}
io::IoResult<void> JsonFormatter::write_discovery_start() { return {}; }
io::IoResult<void> JsonFormatter::write_test_discovered(const TestDesc&, std::string_view) { return {}; }
io::IoResult<void> JsonFormatter::write_discovery_finish(const ConsoleTestDiscoveryState&) { return {}; }
io::IoResult<void> JsonFormatter::write_run_start(std::size_t, std::optional<std::uint64_t>) { return {}; }
io::IoResult<void> JsonFormatter::write_test_start(const TestDesc&) { return {}; }
io::IoResult<void> JsonFormatter::write_timeout(const TestDesc&) { return {}; }
io::IoResult<void> JsonFormatter::write_result(const TestDesc&, const TestResult&, const std::optional<TestExecTime>&, std::string_view, const ConsoleTestState&) { return {}; }
io::IoResult<bool> JsonFormatter::write_run_finish(const ConsoleTestState&) { return true; }

} // namespace orbatest::formatters
