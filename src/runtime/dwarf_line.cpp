#include "runtime/dwarf_line.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace orbatest::runtime::detail {

namespace {

// Line numbers from corrupt input may run past the type's range: they wrap instead of overflowing.
std::int64_t add_wrapping(std::int64_t line, std::int64_t delta) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(line) +
                                     static_cast<std::uint64_t>(delta));
}

// DWARF 5, section 7.22 (line number information) and 7.5.6 (attribute forms).
enum : std::uint8_t {
    DW_LNS_copy = 1,
    DW_LNS_advance_pc = 2,
    DW_LNS_advance_line = 3,
    DW_LNS_set_file = 4,
    DW_LNS_const_add_pc = 8,
    DW_LNS_fixed_advance_pc = 9,
    DW_LNE_end_sequence = 1,
    DW_LNE_set_address = 2,
};
enum : std::uint64_t {
    DW_LNCT_path = 1,
    DW_LNCT_directory_index = 2,
    DW_FORM_block = 0x09,
    DW_FORM_data1 = 0x0b,
    DW_FORM_data2 = 0x05,
    DW_FORM_data4 = 0x06,
    DW_FORM_data8 = 0x07,
    DW_FORM_data16 = 0x1e,
    DW_FORM_string = 0x08,
    DW_FORM_strp = 0x0e,
    DW_FORM_udata = 0x0f,
    DW_FORM_line_strp = 0x1f,
};

// Reads little-endian values from a byte range; any read past its end sets `failed` and yields
// zeros, so a parser checks once per entry instead of at every read.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

    bool failed() const { return failed_; }
    bool at_end() const { return failed_ || pos_ >= bytes_.size(); }
    std::size_t pos() const { return pos_; }

    std::uint64_t fixed(std::size_t size) {
        if (!take(size)) return 0;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size && i < 8; ++i) {
            value |= std::uint64_t{static_cast<unsigned char>(bytes_[pos_ - size + i])} << (8 * i);
        }
        return value;
    }
    std::uint64_t uleb() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            if (!take(1)) return 0;
            const auto byte = static_cast<unsigned char>(bytes_[pos_ - 1]);
            if (shift < 64) value |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) return value;
        }
    }
    std::int64_t sleb() {
        std::uint64_t value = 0;
        unsigned shift = 0;
        unsigned char byte = 0;
        do {
            if (!take(1)) return 0;
            byte = static_cast<unsigned char>(bytes_[pos_ - 1]);
            if (shift < 64) value |= std::uint64_t{byte & 0x7Fu} << shift;
            shift += 7;
        } while (byte & 0x80);
        if (shift < 64 && (byte & 0x40)) value |= ~std::uint64_t{0} << shift;
        return static_cast<std::int64_t>(value);
    }
    std::string_view cstring() {
        const std::size_t end = bytes_.find('\0', pos_);
        if (failed_ || end == std::string_view::npos) {
            failed_ = true;
            return {};
        }
        std::string_view s = bytes_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return s;
    }
    void skip(std::uint64_t size) { take(size); }
    // A cursor over the next `size` bytes, which this one moves past.
    Cursor split(std::uint64_t size) {
        const std::size_t start = pos_;
        if (!take(size)) return Cursor(std::string_view());
        return Cursor(bytes_.substr(start, static_cast<std::size_t>(size)));
    }

private:
    bool take(std::uint64_t size) {
        if (failed_ || size > bytes_.size() - pos_) {
            failed_ = true;
            return false;
        }
        pos_ += static_cast<std::size_t>(size);
        return true;
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// The NUL-terminated string at `offset` of a string section; empty when it lies outside.
std::string_view string_at(std::string_view section, std::uint64_t offset) {
    if (offset >= section.size()) return {};
    Cursor c(section.substr(static_cast<std::size_t>(offset)));
    return c.cstring();
}

std::string join(std::string_view dir, std::string_view file) {
    if (dir.empty() || (!file.empty() && file.front() == '/')) return std::string(file);
    std::string out(dir);
    if (out.back() != '/') out += '/';
    out += file;
    return out;
}

} // namespace

// A directory or file entry of a unit's header. Outside the anonymous namespace: LineProgram,
// which has external linkage, keeps them, and a unity build compiles this file as an include.
struct LineFileEntry {
    std::string_view path;
    std::uint64_t dir = 0;
};

// One unit of .debug_line: its header, then its line program run as the state machine that
// produces rows (address, file, line); consecutive rows become ranges.
class LineProgram {
public:
    LineProgram(LineTable& table, std::string_view line_str, std::string_view str)
        : table_(table), line_str_(line_str), str_(str) {}

    // Reads the unit at the start of `c`; false when it is malformed (reading stops there).
    bool read_unit(Cursor& c) {
        std::uint64_t length = c.fixed(4);
        bool dwarf64 = false;
        if (length == 0xffffffff) {
            length = c.fixed(8);
            dwarf64 = true;
        }
        Cursor unit = c.split(length);
        if (c.failed()) return false;

        version_ = static_cast<std::uint16_t>(unit.fixed(2));
        if (version_ < 2 || version_ > 5) return true; // unknown layout: skip the unit
        if (version_ >= 5) {
            unit.fixed(1); // address size
            unit.fixed(1); // segment selector size
        }
        const std::uint64_t header_length = unit.fixed(dwarf64 ? 8 : 4);
        Cursor header = unit.split(header_length);
        if (unit.failed()) return false;
        min_inst_length_ = static_cast<std::uint8_t>(header.fixed(1));
        if (version_ >= 4) header.fixed(1); // maximum operations per instruction (VLIW only)
        header.fixed(1);                    // default_is_stmt
        line_base_ = static_cast<std::int8_t>(header.fixed(1));
        line_range_ = static_cast<std::uint8_t>(header.fixed(1));
        opcode_base_ = static_cast<std::uint8_t>(header.fixed(1));
        if (header.failed() || line_range_ == 0 || opcode_base_ == 0) return false;
        opcode_lengths_.assign(opcode_base_, 0);
        for (std::uint8_t i = 1; i < opcode_base_; ++i) {
            opcode_lengths_[i] = static_cast<std::uint8_t>(header.fixed(1));
        }
        if (!(version_ >= 5 ? read_entries_v5(header, dwarf64) : read_entries_v4(header))) {
            return false;
        }
        return run(unit);
    }

private:
    bool read_entries_v4(Cursor& h) {
        dirs_.assign(1, std::string_view()); // 0: the compilation directory, not recorded here
        for (;;) {
            std::string_view dir = h.cstring();
            if (h.failed()) return false;
            if (dir.empty()) break;
            dirs_.push_back(dir);
        }
        files_.assign(1, LineFileEntry{}); // file numbers start at 1
        for (;;) {
            std::string_view name = h.cstring();
            if (h.failed()) return false;
            if (name.empty()) break;
            LineFileEntry e{name, h.uleb()};
            h.uleb(); // modification time
            h.uleb(); // length
            files_.push_back(e);
        }
        return !h.failed();
    }

    // A v5 entry list: a format (content type and form pairs), a count, then the entries.
    bool read_format_list(Cursor& h, bool dwarf64, std::vector<LineFileEntry>& out) {
        const std::uint64_t format_count = h.fixed(1);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> format;
        for (std::uint64_t i = 0; i < format_count && !h.failed(); ++i) {
            const std::uint64_t type = h.uleb();
            format.emplace_back(type, h.uleb());
        }
        const std::uint64_t count = h.uleb();
        out.clear();
        for (std::uint64_t i = 0; i < count && !h.failed(); ++i) {
            // Every entry takes at least one byte of the header; a count that the bytes left
            // cannot hold (or entries of no bytes at all) is corrupt, not a reason to grow forever.
            const std::size_t entry_start = h.pos();
            LineFileEntry e;
            for (const auto& [type, form] : format) {
                std::uint64_t number = 0;
                std::string_view text;
                switch (form) {
                case DW_FORM_string:
                    text = h.cstring();
                    break;
                case DW_FORM_line_strp:
                    text = string_at(line_str_, h.fixed(dwarf64 ? 8 : 4));
                    break;
                case DW_FORM_strp:
                    text = string_at(str_, h.fixed(dwarf64 ? 8 : 4));
                    break;
                case DW_FORM_udata:
                    number = h.uleb();
                    break;
                case DW_FORM_data1:
                    number = h.fixed(1);
                    break;
                case DW_FORM_data2:
                    number = h.fixed(2);
                    break;
                case DW_FORM_data4:
                    number = h.fixed(4);
                    break;
                case DW_FORM_data8:
                    number = h.fixed(8);
                    break;
                case DW_FORM_data16:
                    h.skip(16);
                    break;
                case DW_FORM_block:
                    h.skip(h.uleb());
                    break;
                default:
                    return false; // a form whose size is unknown here
                }
                if (type == DW_LNCT_path) e.path = text;
                if (type == DW_LNCT_directory_index) e.dir = number;
            }
            if (h.pos() == entry_start) return false;
            out.push_back(e);
        }
        return !h.failed();
    }

    bool read_entries_v5(Cursor& h, bool dwarf64) {
        std::vector<LineFileEntry> dirs;
        if (!read_format_list(h, dwarf64, dirs)) return false;
        dirs_.clear();
        for (const LineFileEntry& d : dirs)
            dirs_.push_back(d.path);
        return read_format_list(h, dwarf64, files_);
    }

    // The table's index for file number `file` of this unit, added on first use.
    std::uint32_t file_index(std::uint64_t file) {
        if (file >= files_.size()) return unknown_file();
        auto [it, added] = file_indices_.try_emplace(file, 0);
        if (added) {
            const LineFileEntry& e = files_[file];
            const std::string_view dir = e.dir < dirs_.size() ? dirs_[e.dir] : std::string_view();
            table_.files_.push_back(join(dir, e.path));
            it->second = static_cast<std::uint32_t>(table_.files_.size() - 1);
        }
        return it->second;
    }
    std::uint32_t unknown_file() {
        if (!unknown_) {
            table_.files_.emplace_back("<unknown>");
            unknown_ = static_cast<std::uint32_t>(table_.files_.size() - 1);
        }
        return *unknown_;
    }

    bool run(Cursor& p) {
        file_indices_.clear();
        std::uint64_t address = 0;
        std::uint64_t file = 1;
        std::int64_t line = 1;
        std::optional<LineTable::Range> open; // the last row, waiting for its end address
        auto emit = [&](bool end_sequence) {
            if (open && address > open->start) {
                open->end = address;
                // Code discarded by the linker keeps its rows at address 0; they would shadow
                // real code, so they are left out.
                if (open->start != 0) table_.ranges_.push_back(*open);
            }
            open.reset();
            if (!end_sequence) {
                open = LineTable::Range{address, address, file_index(file),
                                        static_cast<std::uint32_t>(line)};
            }
        };
        while (!p.at_end()) {
            const auto op = static_cast<std::uint8_t>(p.fixed(1));
            if (op >= opcode_base_) {
                const unsigned adjusted = op - opcode_base_;
                address += std::uint64_t{adjusted / line_range_} * min_inst_length_;
                line = add_wrapping(line, line_base_ + static_cast<int>(adjusted % line_range_));
                emit(false);
            } else if (op == 0) {
                const std::uint64_t length = p.uleb();
                Cursor ext = p.split(length);
                const auto sub_op = static_cast<std::uint8_t>(ext.fixed(1));
                if (sub_op == DW_LNE_end_sequence) {
                    emit(true);
                    address = 0;
                    file = 1;
                    line = 1;
                } else if (sub_op == DW_LNE_set_address) {
                    address = ext.fixed(std::min<std::uint64_t>(length - 1, 8));
                }
            } else if (op == DW_LNS_copy) {
                emit(false);
            } else if (op == DW_LNS_advance_pc) {
                address += p.uleb() * min_inst_length_;
            } else if (op == DW_LNS_advance_line) {
                line = add_wrapping(line, p.sleb());
            } else if (op == DW_LNS_set_file) {
                file = p.uleb();
            } else if (op == DW_LNS_const_add_pc) {
                address += std::uint64_t{(255u - opcode_base_) / line_range_} * min_inst_length_;
            } else if (op == DW_LNS_fixed_advance_pc) {
                address += p.fixed(2);
            } else {
                for (std::uint8_t i = 0; i < opcode_lengths_[op]; ++i)
                    p.uleb();
            }
        }
        return !p.failed();
    }

    LineTable& table_;
    std::string_view line_str_;
    std::string_view str_;
    std::uint16_t version_ = 0;
    std::uint8_t min_inst_length_ = 1;
    std::int8_t line_base_ = 0;
    std::uint8_t line_range_ = 1;
    std::uint8_t opcode_base_ = 1;
    std::vector<std::uint8_t> opcode_lengths_;
    std::vector<std::string_view> dirs_;
    std::vector<LineFileEntry> files_;
    std::map<std::uint64_t, std::uint32_t> file_indices_;
    std::optional<std::uint32_t> unknown_;
};

LineTable LineTable::from_sections(std::string_view debug_line, std::string_view line_str,
                                   std::string_view str) {
    LineTable table;
    LineProgram program(table, line_str, str);
    Cursor c(debug_line);
    while (!c.at_end()) {
        if (!program.read_unit(c)) break;
    }
    std::sort(table.ranges_.begin(), table.ranges_.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    return table;
}

std::optional<LineTable::Location> LineTable::find(std::uint64_t address) const {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                               [](std::uint64_t a, const Range& r) { return a < r.start; });
    if (it == ranges_.begin()) return std::nullopt;
    --it;
    if (address >= it->end) return std::nullopt;
    return Location{files_[it->file], it->line};
}

} // namespace orbatest::runtime::detail
