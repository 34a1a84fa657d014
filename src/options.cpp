/*
 * Chooses coloured output; Auto needs capture on and a terminal on descriptor 1.
 */
#include <unistd.h>

#include "cli.hpp"

namespace orbatest {

bool TestOpts::use_color() const {
    switch (color) {
    case ColorConfig::Auto: return !nocapture && ::isatty(1) == 1;
    case ColorConfig::Always: return true;
    case ColorConfig::Never: return false;
    }
    return false;
}

} // namespace orbatest
