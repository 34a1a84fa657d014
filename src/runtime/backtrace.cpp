#include "runtime/backtrace.hpp"

#include "runtime/dwarf_line.hpp"
#include "runtime/panic.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits>
#include <link.h>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// The frame under which a test body runs (src/lib.cpp).
extern "C" void __orba_begin_short_backtrace(void (*call)(void*), void* context);

namespace orbatest::runtime {
namespace detail {
namespace {

constexpr int kMaxFrames = 128;
// A stripped executable has no size for the marker; it is a call and a return, far shorter.
constexpr std::uint64_t kMarkerSizeGuess = 64;

// An open file read with bounds checks against its size at opening.
class File {
public:
    explicit File(const std::string& path) {
        // O_NONBLOCK: the path may name a FIFO; only a regular file is read.
        do {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        } while (fd_ < 0 && errno == EINTR);
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            size_ = static_cast<std::uint64_t>(st.st_size);
        }
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool usable() const { return size_ > 0; }

    // Reads `length` bytes at `offset` into `out`; false when they lie outside the file or the
    // read comes up short.
    bool read(std::uint64_t offset, std::uint64_t length, std::string& out) const {
        if (offset > size_ || length > size_ - offset) return false;
        out.resize(static_cast<std::size_t>(length));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

template <class T> T load(const std::string& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void add_symbols(const File& file, const std::vector<Elf64_Shdr>& sections, const Elf64_Shdr& table,
                 std::vector<ElfSymbol>& out) {
    if (table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= sections.size()) return;
    const Elf64_Shdr& strtab = sections[table.sh_link];
    std::string symbols;
    std::string strings;
    if (!file.read(table.sh_offset, table.sh_size, symbols)) return;
    if (!file.read(strtab.sh_offset, strtab.sh_size, strings)) return;
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.size(); at += sizeof(Elf64_Sym)) {
        const auto sym = load<Elf64_Sym>(symbols, at);
        const unsigned type = ELF64_ST_TYPE(sym.st_info);
        if (type != STT_FUNC && type != STT_GNU_IFUNC) continue;
        if (sym.st_shndx == SHN_UNDEF || sym.st_value == 0 || sym.st_name >= strings.size()) {
            continue;
        }
        const char* name = strings.data() + sym.st_name;
        const std::size_t length = ::strnlen(name, strings.size() - sym.st_name);
        if (length == 0 || length == strings.size() - sym.st_name) continue; // unterminated
        out.push_back(ElfSymbol{sym.st_value, sym.st_size, std::string(name, length)});
    }
}

std::string demangled(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    std::string shown = status == 0 && text ? std::string(text.get()) : name;
    // Parts the optimiser split off or specialised ("f(int) [clone .cold]", and
    // "f.constprop.0" for C names) are shown under the function's own name.
    if (status == 0) {
        while (shown.size() > 1 && shown.back() == ']') {
            std::size_t open = shown.rfind(" [clone ");
            if (open == std::string::npos) break;
            shown.erase(open);
        }
    } else if (std::size_t dot = shown.find('.'); dot != std::string::npos && dot > 0) {
        shown.erase(dot);
    }
    return shown;
}

ElfFile load_elf(const std::string& path, bool with_lines);

// The files read so far; each is read once and kept for the process's life.
const ElfFile& elf_file(const std::string& path) {
    static auto* mutex = new std::mutex;
    static auto* cache = new std::map<std::string, std::unique_ptr<ElfFile>>;
    std::lock_guard lock(*mutex);
    auto& slot = (*cache)[path];
    if (!slot) slot = std::make_unique<ElfFile>(load_elf(path, true));
    return *slot;
}

// The symbol covering link-time address `address`: the closest start at or below it whose size
// covers it, or a symbol without size at that start.
const ElfSymbol* find_symbol(const std::vector<ElfSymbol>& symbols, std::uint64_t address) {
    auto it = std::upper_bound(symbols.begin(), symbols.end(), address,
                               [](std::uint64_t a, const ElfSymbol& s) { return a < s.start; });
    const ElfSymbol* unsized = nullptr;
    // Aliases and nested symbols share or overlap ranges: look back a little for one that covers.
    for (int steps = 0; it != symbols.begin() && steps < 64; ++steps) {
        --it;
        if (address - it->start < it->size) return &*it;
        if (it->size == 0 && unsized == nullptr && steps == 0) unsized = &*it;
    }
    return unsized;
}

struct ObjectQuery {
    std::uintptr_t address = 0;
    bool found = false;
    std::string name;
    std::uintptr_t bias = 0;
};

int find_object(dl_phdr_info* info, std::size_t, void* data) {
    auto* query = static_cast<ObjectQuery*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        if (query->address - begin < ph.p_memsz) {
            query->found = true;
            query->name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            query->bias = info->dlpi_addr;
            return 1;
        }
    }
    return 0;
}

std::string executable_path() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("/proc/self/exe");
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The qualified name of a demangled function: without the return type that a template's name
// starts with ("void ns::f<int>(int)" gives "ns::f<int>(int)").
std::string_view qualified_name(std::string_view function) {
    const std::size_t space = function.find(' ');
    const std::size_t paren = function.find('(');
    const std::size_t angle = function.find('<');
    if (space != std::string_view::npos && space < paren && space < angle) {
        return function.substr(space + 1);
    }
    return function;
}

// A frame of the harness itself (the code that calls a test body and its helpers).
bool is_harness(const std::optional<std::string>& function) {
    return function && starts_with(qualified_name(*function), "orbatest::");
}

// The functions that raise a failure or turn one into a report (panics, assertion helpers, the
// terminate path), which sit between the report's caller and the code that failed.
bool is_machinery(const std::optional<std::string>& function) {
    if (!function) return false;
    for (std::string_view prefix :
         {"orbatest::runtime::", "orbatest::detail::", "orbatest::assertions::", "orbatest::panic",
          "__cxxabiv1::", "__cxa_", "std::terminate"}) {
        if (starts_with(qualified_name(*function), prefix)) return true;
    }
    return false;
}

// Whether `pc` lies in the function that starts at `start`.
bool in_function(std::uintptr_t pc, std::uintptr_t start) {
    const auto where = symbolize(pc);
    return where && where->function && where->function_start == start;
}

std::string hex(std::uint64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

} // namespace

namespace {

// Debug sections above this size are not read (a backtrace is no reason to use gigabytes).
constexpr std::uint64_t kMaxDebugSection = std::uint64_t{512} << 20;

ElfFile load_elf(const std::string& path, bool with_lines) {
    ElfFile out;
    File file(path);
    if (!file.usable()) return out;
    std::string header;
    if (!file.read(0, sizeof(Elf64_Ehdr), header)) return out;
    const auto ehdr = load<Elf64_Ehdr>(header, 0);
    if (std::memcmp(ehdr.e_ident, ELFMAG, SELFMAG) != 0 || ehdr.e_ident[EI_CLASS] != ELFCLASS64 ||
        ehdr.e_ident[EI_DATA] != ELFDATA2LSB || ehdr.e_shentsize != sizeof(Elf64_Shdr) ||
        ehdr.e_shnum == 0) {
        return out;
    }
    std::string table;
    if (!file.read(ehdr.e_shoff, std::uint64_t{ehdr.e_shnum} * sizeof(Elf64_Shdr), table)) {
        return out;
    }
    std::vector<Elf64_Shdr> sections(ehdr.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        sections[i] = load<Elf64_Shdr>(table, i * sizeof(Elf64_Shdr));
    }
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type == SHT_SYMTAB || section.sh_type == SHT_DYNSYM) {
            add_symbols(file, sections, section, out.symbols);
        }
    }
    std::sort(out.symbols.begin(), out.symbols.end(), [](const ElfSymbol& a, const ElfSymbol& b) {
        return a.start != b.start ? a.start < b.start : a.size > b.size;
    });
    if (!with_lines || ehdr.e_shstrndx >= sections.size()) return out;

    std::string names;
    const Elf64_Shdr& names_section = sections[ehdr.e_shstrndx];
    if (!file.read(names_section.sh_offset, names_section.sh_size, names)) return out;
    std::map<std::string, std::string, std::less<>> debug = {
        {".debug_line", {}}, {".debug_line_str", {}}, {".debug_str", {}}};
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= names.size()) continue;
        auto it = debug.find(std::string_view(names.c_str() + section.sh_name));
        // Compressed sections (SHF_COMPRESSED) would need zlib; they are left out.
        if (it == debug.end() || section.sh_type == SHT_NOBITS ||
            (section.sh_flags & SHF_COMPRESSED) != 0 || section.sh_size > kMaxDebugSection) {
            continue;
        }
        if (!file.read(section.sh_offset, section.sh_size, it->second)) it->second.clear();
    }
    if (!debug[".debug_line"].empty()) {
        out.lines = LineTable::from_sections(debug[".debug_line"], debug[".debug_line_str"],
                                             debug[".debug_str"]);
    }
    return out;
}

} // namespace

std::vector<ElfSymbol> read_elf_symbols(const std::string& path) {
    return load_elf(path, false).symbols;
}

LineTable read_elf_lines(const std::string& path) { return load_elf(path, true).lines; }

std::optional<SymbolizedAddress> symbolize(std::uintptr_t address) {
    ObjectQuery query;
    query.address = address;
    ::dl_iterate_phdr(&find_object, &query);
    if (!query.found) return std::nullopt;
    SymbolizedAddress result;
    // The main program has no name in the loader's list.
    const bool main_program = query.name.empty();
    result.object = main_program ? executable_path() : query.name;
    result.offset = address - query.bias;
    const std::string file = main_program ? std::string("/proc/self/exe") : query.name;
    const ElfFile& elf = elf_file(file);
    if (const ElfSymbol* symbol = find_symbol(elf.symbols, result.offset)) {
        result.function = demangled(symbol->name);
        result.function_start = query.bias + symbol->start;
        result.function_size = symbol->size;
    }
    if (auto line = elf.lines.find(result.offset)) {
        result.file = std::move(line->file);
        result.line = line->line;
    }
    return result;
}

} // namespace detail

namespace {

// The lines of `frames[first..n)`, cut at the short-backtrace marker, without the machinery
// frames on top.
std::string format_frames(void* const* frames, int n, int first);

} // namespace

std::string format_short_backtrace() {
    void* frames[detail::kMaxFrames];
    const int n = ::backtrace(frames, detail::kMaxFrames);

    // Everything above this function (a sanitizer's backtrace interceptor) and above the hook
    // dispatch (hooks and their std::function wrappers) is report machinery; both are
    // recognised by address like the marker.
    int first = 0;
    for (const auto start : {reinterpret_cast<std::uintptr_t>(&format_short_backtrace),
                             reinterpret_cast<std::uintptr_t>(&call_panic_hook)}) {
        for (int i = first; i < n; ++i) {
            if (detail::in_function(reinterpret_cast<std::uintptr_t>(frames[i]) - 1, start)) {
                first = i + 1;
                break;
            }
        }
    }
    return "stack backtrace:\n" + format_frames(frames, n, first);
}

std::string format_short_backtrace_of(void* const* frames, int n, const void* recorder) {
    // The recorder's frame and those above it (a sanitizer's backtrace interceptor) are left out.
    const auto start = reinterpret_cast<std::uintptr_t>(recorder);
    for (int i = 0; i < n; ++i) {
        if (detail::in_function(reinterpret_cast<std::uintptr_t>(frames[i]) - 1, start)) {
            return format_frames(frames, n, i + 1);
        }
    }
    return format_frames(frames, n, 0);
}

namespace {

std::string format_frames(void* const* frames, int n, int first) {
    // The marker's range, by address: its symbol's size where the symbol table has it.
    const auto marker = reinterpret_cast<std::uintptr_t>(&__orba_begin_short_backtrace);
    std::uint64_t marker_size = detail::kMarkerSizeGuess;
    if (auto m = detail::symbolize(marker); m && m->function_start == marker && m->function_size) {
        marker_size = m->function_size;
    }

    struct Shown {
        std::string text;
        bool harness;
    };
    std::vector<Shown> shown_frames;
    bool top = true;
    bool reached_marker = false;
    for (int i = first; i < n; ++i) {
        // A return address points after the call; the call itself is one byte earlier.
        const auto pc = reinterpret_cast<std::uintptr_t>(frames[i]) - 1;
        if (pc - marker < marker_size) {
            reached_marker = true;
            break;
        }
        const auto where = detail::symbolize(pc);
        const std::optional<std::string> function = where ? where->function : std::nullopt;
        if (top && detail::is_machinery(function)) continue;
        top = false;
        std::string shown;
        if (function) {
            shown = *function;
        } else if (where) {
            shown = where->object + "+" + detail::hex(where->offset);
        } else {
            shown = detail::hex(pc + 1);
        }
        if (where && where->file) {
            shown += "\n             at " + *where->file + ":" + std::to_string(where->line);
        }
        shown_frames.push_back(Shown{std::move(shown), detail::is_harness(function)});
    }
    // Between the test body and the marker lies only the harness's calling code.
    if (reached_marker) {
        while (!shown_frames.empty() && shown_frames.back().harness)
            shown_frames.pop_back();
    }

    std::string out;
    for (std::size_t i = 0; i < shown_frames.size(); ++i) {
        out += "  " + std::to_string(i) + ": " + shown_frames[i].text + "\n";
    }
    return out;
}

} // namespace

} // namespace orbatest::runtime
