#include "snapshot/file_name.hpp"

#include <array>

#include "helpers/siphash.hpp"

namespace orbatest::snapshot {
namespace {

// File systems allow 255 bytes per name; the longest suffix added is ".snap.new".
constexpr std::size_t max_stem = 240;
// A stem cut for length keeps this many bytes, then "~" and 16 hexadecimal digits.
constexpr std::size_t cut_stem = 220;

constexpr std::string_view extension = ".snap";

bool kept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

void append_escaped(std::string& out, unsigned char c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
}

void append_part(std::string& out, std::string_view part) {
    for (char c : part) {
        if (kept(c)) {
            out += c;
        } else {
            append_escaped(out, static_cast<unsigned char>(c));
        }
    }
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Windows refuses these names whatever extension follows.
bool device_name(std::string_view word) {
    static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    std::string folded;
    for (char c : word)
        folded += lower(c);
    for (std::string_view name : plain) {
        if (folded == name) return true;
    }
    return folded.size() == 4 && (folded.starts_with("com") || folded.starts_with("lpt")) &&
           folded[3] >= '1' && folded[3] <= '9';
}

} // namespace

std::string file_name(std::string_view test, const std::vector<std::string>& sections,
                      std::string_view snapshot) {
    std::string stem;
    std::size_t start = 0;
    while (true) {
        const std::size_t sep = test.find("::", start);
        std::string_view part =
            test.substr(start, sep == std::string_view::npos ? sep : sep - start);
        if (start == 0 && device_name(part)) {
            append_part(stem, part.substr(0, part.size() - 1));
            append_escaped(stem, static_cast<unsigned char>(part.back()));
        } else {
            append_part(stem, part);
        }
        if (sep == std::string_view::npos) break;
        stem += '.';
        start = sep + 2;
    }
    for (const std::string& section : sections) {
        stem += '@';
        append_part(stem, section);
    }
    stem += '@';
    append_part(stem, snapshot);
    if (stem.size() > max_stem) {
        const std::uint64_t hash = helpers::siphash13_zero_key(stem);
        std::size_t keep = cut_stem;
        // Not inside a %XX escape.
        if (stem[keep - 1] == '%')
            keep -= 1;
        else if (stem[keep - 2] == '%')
            keep -= 2;
        stem.resize(keep);
        stem += '~';
        static constexpr char digits[] = "0123456789abcdef";
        for (int shift = 60; shift >= 0; shift -= 4)
            stem += digits[(hash >> shift) & 15];
    }
    return stem + std::string(extension);
}

} // namespace orbatest::snapshot
