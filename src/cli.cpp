// Placeholder until option parsing is written: the default configuration.
#include "cli.hpp"

namespace orbatest {

ParseOptsResult parse_opts(const std::vector<std::string>&) {
    return TestOpts{};
}

} // namespace orbatest
