// Fuzz target: the compiled terminfo parser, and the colour terminal over whatever it accepts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "io/writer.hpp"
#include "term/terminfo/parser/compiled.hpp"
#include "term/terminfo/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace orbatest::term;
    {
        // This pass only exercises the parser with its flag set; the result is dropped. The second
        // pass gets a new reader, so it starts from the first byte again.
        terminfo::parser::SliceReader reader(bytes);
        (void)terminfo::parser::parse(reader, true);
    }
    terminfo::parser::SliceReader reader(bytes);
    auto parsed = terminfo::parser::parse(reader, false);
    if (!parsed) return 0;
    // Writes into memory, so the colour sequences of a fuzzed entry never reach the real terminal.
    TerminfoTerminal term(std::make_unique<orbatest::io::MemoryWriter>(), std::move(parsed).value());
    for (Color c : {0u, 1u, 2u, 9u, 15u, 16u, 255u}) (void)term.fg(c);
    (void)term.reset();
    return 0;
}
