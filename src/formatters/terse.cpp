// Placeholder until the terse format is written.
#include "formatters/terse.hpp"

namespace orbatest::formatters {

TerseFormatter::TerseFormatter(OutputLocation out, bool use_color, std::size_t max_name_len, bool is_multithreaded)
    : out_(std::move(out)), max_name_len_(max_name_len), use_color_(use_color), is_multithreaded_(is_multithreaded) {}
io::IoResult<void> TerseFormatter::write_discovery_start() { return {}; }
io::IoResult<void> TerseFormatter::write_test_discovered(const TestDesc&, std::string_view) { return {}; }
io::IoResult<void> TerseFormatter::write_discovery_finish(const ConsoleTestDiscoveryState&) { return {}; }
io::IoResult<void> TerseFormatter::write_run_start(std::size_t, std::optional<std::uint64_t>) { return {}; }
io::IoResult<void> TerseFormatter::write_test_start(const TestDesc&) { return {}; }
io::IoResult<void> TerseFormatter::write_timeout(const TestDesc&) { return {}; }
io::IoResult<void> TerseFormatter::write_result(const TestDesc&, const TestResult&, const std::optional<TestExecTime>&, std::string_view, const ConsoleTestState&) { return {}; }
io::IoResult<bool> TerseFormatter::write_run_finish(const ConsoleTestState&) { return true; }

} // namespace orbatest::formatters
