// Fuzz target: the DWARF line-table reader used for backtraces. The input is a 4-byte
// little-endian length, that many bytes of .debug_line, and the rest as the string sections.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/dwarf_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() < 4) return 0;
    std::size_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = length << 8 | static_cast<unsigned char>(bytes[i]);
    const std::string_view rest = bytes.substr(4);
    const std::string_view line = rest.substr(0, length);
    const std::string_view strings = rest.substr(line.size());
    const auto table = orbatest::runtime::detail::LineTable::from_sections(line, strings, strings);
    for (std::uint64_t address : {0ull, 1ull, 0x1000ull, 0x1139ull, 0x401000ull, ~0ull}) {
        (void)table.find(address);
    }
    return 0;
}
