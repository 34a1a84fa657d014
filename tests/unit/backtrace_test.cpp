// Backtraces name functions from the ELF symbol tables (this executable is linked without
// -rdynamic), cut at the short-backtrace marker by address, and survive any file.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "runtime/backtrace.hpp"

// Checks name lookup for single addresses, the text of a whole backtrace, and the symbol reader on
// intact, absent, cut and corrupted files. The trace is produced by running
// outer_frame_for_backtrace under the marker function declared here; it calls the inner function,
// which stores the text in the global `captured`, since the callback returns nothing. The
// assertions read that global only after the marker call has come back.
extern "C" void __orba_begin_short_backtrace(void (*call)(void*), void* context);

namespace backtrace_test {

namespace fs = std::filesystem;
using orbatest::runtime::format_short_backtrace;
using orbatest::runtime::detail::read_elf_symbols;
using orbatest::runtime::detail::symbolize;

// Kept out of line so that it has an address and a symbol of its own to look up.
__attribute__((noinline)) int named_frame(int x) {
    asm volatile("" ::: "memory");
    return x + 1;
}

std::string captured;

__attribute__((noinline)) void inner_frame_for_backtrace() {
    captured = format_short_backtrace();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void outer_frame_for_backtrace(void*) {
    inner_frame_for_backtrace();
    // Work after the call keeps it from becoming a tail call. As a jump it would replace this
    // frame, and the outer function would be missing from the trace.
    asm volatile("" ::: "memory");
}

// The first `size` bytes of a file.
std::string head_of(const char* path, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // Shrinks to what was really read: a file shorter than `size` gives all its bytes, and one
    // that could not be opened gives an empty string.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

struct TempDir {
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "orba-backtrace-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in `pattern` itself, so it needs a
        // writable buffer, and `path` copies the finished name.
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload reports a failed removal without throwing filesystem_error,
        // which would end the program if it left a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // A copy would delete the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string p = path + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller can open the path.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string path;
};

ORBA_TEST(functions_are_named_from_the_symbol_table) {
    const auto address = reinterpret_cast<std::uintptr_t>(&named_frame);
    // One byte past the entry stands for an address inside the function, as return addresses are.
    // The lookup must still report the entry itself as function_start.
    auto where = symbolize(address + 1);
    ORBA_ASSERT(where.has_value());
    ORBA_ASSERT(where->function.has_value());
    ORBA_ASSERT_EQ(*where->function, "backtrace_test::named_frame(int)");
    ORBA_ASSERT_EQ(where->function_start, address);
    ORBA_ASSERT(named_frame(1) == 2);
    // A function of a shared object (the C library) is named too.
    auto libc = symbolize(reinterpret_cast<std::uintptr_t>(&::getpid));
    ORBA_ASSERT(libc.has_value() && libc->function.has_value());
}

ORBA_TEST(addresses_outside_every_object_have_no_name) {
    int on_stack = 0;
    // The stack address is mapped memory, unlike the numeric extremes, yet belongs to no loaded
    // object.
    for (std::uintptr_t address : {std::uintptr_t{0}, std::uintptr_t{1}, ~std::uintptr_t{0},
                                   reinterpret_cast<std::uintptr_t>(&on_stack)}) {
        ORBA_ASSERT(!symbolize(address).has_value());
    }
}

ORBA_TEST(backtrace_stops_at_the_marker) {
    __orba_begin_short_backtrace(&outer_frame_for_backtrace, nullptr);
    ORBA_ASSERT(captured.rfind("stack backtrace:\n", 0) == 0);
    // The inner function must be frame 0, so frames of the backtrace code itself may not show. The
    // outer one is searched without its number and only has to come later.
    const auto inner = captured.find("  0: backtrace_test::inner_frame_for_backtrace()\n");
    const auto outer = captured.find(": backtrace_test::outer_frame_for_backtrace(void*)\n");
    ORBA_ASSERT(inner != std::string::npos);
    ORBA_ASSERT(outer != std::string::npos && outer > inner);
    // Nothing of the marker or of what called it.
    ORBA_ASSERT(captured.find("__orba_begin_short_backtrace") == std::string::npos);
    ORBA_ASSERT(captured.find("backtrace_stops_at_the_marker") == std::string::npos);
}

ORBA_TEST(unreadable_or_malformed_files_give_no_symbols) {
    const std::string self = head_of("/proc/self/exe", 4096);
    // Shows that the reader does find symbols in the intact executable, so the empty results below
    // come from the files and not from a reader that finds nothing anywhere.
    ORBA_ASSERT(!read_elf_symbols("/proc/self/exe").empty());
    TempDir dir;
    std::vector<std::string> paths = {"/nonexistent/file", "/dev/null", dir.path,
                                      dir.write("text", "not an ELF file\n"),
                                      dir.write("empty", "")};
    // The cuts leave the magic bytes alone, a bare 64-bit header, and a header whose tables may
    // lie past the end of the file.
    for (std::size_t cut : {std::size_t{4}, std::size_t{64}, std::size_t{4096}}) {
        paths.push_back(dir.write("cut" + std::to_string(cut), self.substr(0, cut)));
    }
    const std::string fifo = dir.path + "/fifo";
    ORBA_ASSERT(::mkfifo(fifo.c_str(), 0600) == 0);
    paths.push_back(fifo); // must not wait for a writer
    for (const std::string& path : paths)
        ORBA_ASSERT(read_elf_symbols(path).empty());

    // Corrupted header fields and sections of a small executable: anything may come out, but
    // nothing breaks.
    const std::string small = head_of("/bin/true", std::size_t{1} << 20);
    // The loop below overwrites positions 0 to 63, so the buffer must be at least that long.
    ORBA_ASSERT(small.size() >= 64, "/bin/true is missing or shorter than an ELF header");
    // A fixed start value makes the same corruptions come back on each run, so a crash can be
    // repeated.
    std::uint32_t state = 12345;
    for (int round = 0; round < 100; ++round) {
        // Starts again from the intact bytes, so that damage does not pile up over the rounds.
        std::string bytes = small;
        for (int k = 0; k < 8; ++k) {
            state = state * 1103515245u + 12345u;
            const bool in_header = k < 4;
            // Four of the eight writes hit the first 64 bytes, where one changed byte can redirect
            // offsets and counts; the others may land anywhere. The lowest eight bits of the state
            // are dropped because they repeat quickly in this kind of generator.
            std::size_t at = in_header ? (state >> 8) % 64 : (state >> 8) % bytes.size();
            bytes[at] = static_cast<char>(state >> 24);
        }
        (void)read_elf_symbols(dir.write("corrupt", bytes));
    }
}

} // namespace backtrace_test
