// Fuzz target: expansion of parameterised capability strings, with several parameter sets.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "term/terminfo/parm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orbatest::term::terminfo;
    const std::string_view cap(reinterpret_cast<const char*>(data), size);
    constexpr Param min = std::numeric_limits<Param>::min();
    constexpr Param max = std::numeric_limits<Param>::max();
    // Ranges from no parameters to ten, the last set holding both limits of Param, so that
    // arithmetic in the input meets extreme operands.
    const std::vector<std::vector<Param>> param_sets = {
        {},
        {2},
        {200, 3, 0, 1},
        {min, -1, max, 0, 7, 8, 9, 10, 11, 12},
    };
    for (const auto& params : param_sets) {
        // Fresh for each set, so nothing stored during one expansion can affect the next.
        Variables vars;
        auto out = expand(cap, params, vars);
        if (out) (void)remove_padding(*out);
    }
    return 0;
}
