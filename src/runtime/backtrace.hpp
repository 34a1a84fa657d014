#pragma once
// Backtraces for failure reports: the frames of the current stack with function names taken from
// the ELF symbol tables of the executable and its shared objects, so nothing depends on how the
// program was linked (no -rdynamic needed), and source lines from their DWARF line tables where
// the files carry them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/dwarf_line.hpp"

namespace orbatest::runtime {

// "stack backtrace:\n" and one line per frame of the calling thread, innermost first:
// "  <n>: <function>\n", or "  <n>: <object>+0x<offset>\n" where no symbol covers the address,
// followed by "             at <file>:<line>\n" where debug information gives the source line.
// The frames of the harness's failure machinery on top are left out, and so are the frame of
// the short-backtrace marker (recognised by its address) and everything that called it.
std::string format_short_backtrace();
// The frame lines alone (no heading) for frames recorded earlier (return addresses, innermost
// first) by the function at `recorder`, such as those of a throw (throw_site.hpp): the
// recorder's frame, those above it and machinery frames on top are left out.
std::string format_short_backtrace_of(void* const* frames, int n, const void* recorder);

namespace detail {

// A function symbol of an ELF file: its link-time address range and its (mangled) name.
struct ElfSymbol {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::string name;
};

// The function symbols of .symtab and .dynsym of the ELF file at `path`, sorted by start. Empty
// for a file that is missing, not a regular file, not a 64-bit ELF file or malformed; never
// reads outside the file.
std::vector<ElfSymbol> read_elf_symbols(const std::string& path);

// What a backtrace needs of one ELF file.
struct ElfFile {
    std::vector<ElfSymbol> symbols;
    LineTable lines;
};

// The line table of the ELF file at `path` (.debug_line); empty where there is none.
LineTable read_elf_lines(const std::string& path);

// Where a code address lies: the object that maps it and, when a symbol covers it, the
// function.
struct SymbolizedAddress {
    std::string object;                  // the file of the executable or shared object
    std::uint64_t offset = 0;            // the address relative to the object's load address
    std::optional<std::string> function; // demangled
    std::uintptr_t function_start = 0;   // run-time address of the function's first byte
    std::uint64_t function_size = 0;
    std::optional<std::string> file; // the source line, where debug information has it
    std::uint32_t line = 0;
};

// The object and function at run-time address `address`; nothing when no loaded object maps it.
std::optional<SymbolizedAddress> symbolize(std::uintptr_t address);

} // namespace detail

} // namespace orbatest::runtime
