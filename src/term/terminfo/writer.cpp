// Placeholder until the terminfo terminal is written: no terminal ever loads.
#include "term.hpp"

namespace orbatest::term {

std::unique_ptr<Terminal> stdout_terminal(std::unique_ptr<io::Writer>) {
    return nullptr;
}

} // namespace orbatest::term
