// Samples files: their text, their names, and saving and loading a baseline's folder.
#include "bench_record/sample_file.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/siphash.hpp"

namespace orbatest::bench_record {
namespace {

// Turns one benchmark's samples into line-based text and back, and keeps a baseline as a folder of
// such files. Saving runs encode_samples_file, then write_file_atomically under the name from
// samples_file_name. Loading runs read_whole and decode_samples_file on the folder's entries, and
// checks that each entry has the name samples_file_name gives for the decoded benchmark. Encoder
// and decoder share the order of the header lines, so a change to one needs the same change in the
// other. Failures travel as error texts: LineReader supplies line numbers and load_baseline adds
// the path.
constexpr std::string_view magic = "orbatest benchmark samples 1";
constexpr std::string_view extension = ".samples";
// Far beyond what a benchmark keeps (a few thousand samples), small enough to read whole.
constexpr std::size_t max_samples = 10'000'000;
// 256 MiB, typed off_t so that it compares directly with st_size; read_whole applies it before and
// during reading.
constexpr off_t max_file_size = 256 * 1024 * 1024;
// Limits the encoded name before any suffix. The longest result is 200 + 1 for '~' + 16 hash
// digits + 8 for the extension = 225 bytes, which leaves room for the ".tmp<pid>" suffix under the
// usual 255-byte limit of a file name.
constexpr std::size_t max_file_name = 200;

// '%' and '~' must stay out of this set: '%' starts an escape and '~' marks a shortened name in
// samples_file_name. The explicit ranges keep the answer independent of the locale.
bool plain_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

// %XX for every byte but the plain ones; a leading '.' too, so no file is hidden or named "..".
std::string percent_encode(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (plain_byte(c) && !(i == 0 && c == '.')) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            // The high half comes first, so '/' (0x2F) becomes "%2F". The unsigned type keeps both
            // indexes within 0 to 15.
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    return text;
}

// Accepts only the upper-case digits that percent_encode writes; -1 marks anything else, including
// lower case.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes percent_encode, but is a little wider: it also takes a leading '.' and escapes of plain
// bytes, so "%41" gives "A". Empty text gives an empty name, not an error.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (!plain_byte(static_cast<unsigned char>(text[i]))) return std::nullopt;
            bytes += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%2F" passes with i = 0 and size 3, while "%2"
        // fails because 0 + 2 >= 2.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own increment steps past the '%'.
        i += 2;
    }
    return bytes;
}

// A fact on one line: line breaks and other control bytes become spaces.
std::string one_line(std::string text) {
    for (char& c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would turn into spaces.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return text;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale, so samples survive a save and load unchanged.
std::string number_text(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "nan";
    return std::string(buffer, end);
}

std::string errno_text(int code) { return std::strerror(code); }

// Splits `text` into lines; reports the first line that is not as expected.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool at_end() const { return text_.empty(); }
    std::size_t line_number() const { return line_; }

    // The next line without its line break; nothing at the end of the text or when the line
    // does not end in a line break.
    std::optional<std::string_view> next() {
        const std::size_t end = text_.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = text_.substr(0, end);
        text_.remove_prefix(end + 1);
        ++line_;
        return line;
    }

    // The value of the next line "<key> <value>".
    Result<std::string_view, std::string> field(std::string_view key) {
        std::optional<std::string_view> line = next();
        // A failed next() does not advance line_, so the missing line is line_ + 1; in the check
        // below the line was consumed and is line_ itself.
        if (!line) return unexpected(at("expected '" + std::string(key) + " ...'", line_ + 1));
        // The size test comes first so that indexing at key.size() stays in range. A line with the
        // key, a space and nothing more is accepted and gives an empty value.
        if (line->size() <= key.size() || line->substr(0, key.size()) != key ||
            (*line)[key.size()] != ' ') {
            return unexpected(at("expected '" + std::string(key) + " ...'", line_));
        }
        return line->substr(key.size() + 1);
    }

    std::string at(const std::string& what, std::size_t line) const {
        return "line " + std::to_string(line) + ": " + what;
    }

private:
    // The part not yet read. It and the lines handed out are views into the caller's text, which
    // must outlive them.
    std::string_view text_;
    // Lines consumed so far, which is also the number of the last line returned, counting from 1.
    std::size_t line_ = 0;
};

// Takes digits only: a sign, a space, trailing text as in "12x", empty text or a value beyond 64
// bits all give nothing.
std::optional<std::uint64_t> parse_count(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// One write may take only part of the bytes, so the loop drops what was taken and goes on. The
// descriptor stays open, also on failure; the caller closes it.
Result<void, std::string> write_whole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(errno_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::string, std::string> read_whole(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return unexpected(errno_text(errno));
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the answer is about the very file that
    // is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return unexpected(std::string("not a regular file"));
    }
    if (st.st_size > max_file_size) {
        ::close(fd);
        return unexpected(std::string("too large for a samples file"));
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close, which may overwrite errno.
            const int code = errno;
            ::close(fd);
            return unexpected(errno_text(code));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked again while reading, because st_size can be too small: the file may grow, and
        // files under /proc such as cpuinfo report a size of 0.
        if (bytes.size() > static_cast<std::size_t>(max_file_size)) {
            ::close(fd);
            return unexpected(std::string("too large for a samples file"));
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace

// Creates each prefix in turn: "a/b/c" gives "a", "a/b" and "a/b/c". The empty prefix before a
// leading '/' or between double slashes is skipped.
Result<void, std::string> make_dirs(const std::string& path) {
    std::string prefix;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        prefix = path.substr(0, next);
        pos = next + 1;
        if (prefix.empty()) continue;
        // EEXIST is no failure, as the folder may be there already or another process may have
        // just made it. It also occurs when a plain file has that name, which the next mkdir or
        // the final stat reports.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return unexpected("cannot create folder " + prefix + ": " + errno_text(errno));
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return unexpected(path + " is not a folder");
    }
    return {};
}

Result<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes) {
    // The process id keeps two processes that save the same path from writing into one temporary
    // file. Being in the same folder keeps the rename within one file system.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    int fd;
    do {
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return unexpected("cannot write " + temporary + ": " + errno_text(errno));
    auto written = write_whole(fd, bytes);
    // close can report a write error that came late, so it counts as a failure too. It runs in
    // every case, but its error is used only if writing succeeded, which keeps the first cause.
    if (::close(fd) != 0 && written) written = unexpected(errno_text(errno));
    if (!written) {
        (void)::unlink(temporary.c_str());
        return unexpected("cannot write " + temporary + ": " + written.error());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        (void)::unlink(temporary.c_str());
        return unexpected("cannot write " + path + ": " + errno_text(code));
    }
    return {};
}

MachineFacts current_machine() {
    MachineFacts facts;
    facts.cpu = "unknown";
    if (auto cpuinfo = read_whole("/proc/cpuinfo")) {
        LineReader lines(*cpuinfo);
        // Takes the first "model name" line with a colon, since the file repeats it for each
        // logical processor. Without such a line, or with an empty value, the cpu stays "unknown".
        while (auto line = lines.next()) {
            if (line->substr(0, 10) != "model name") continue;
            std::size_t colon = line->find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view value = line->substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            if (!value.empty()) facts.cpu = one_line(std::string(value));
            break;
        }
    }
#if defined(__clang__)
    facts.compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
    facts.compiler = "g++ " __VERSION__;
#else
    facts.compiler = "unknown";
#endif
#if defined(ORBATEST_BUILD_TYPE)
    facts.build_type = ORBATEST_BUILD_TYPE;
#endif
    // Covers both a build without ORBATEST_BUILD_TYPE and one that defines it as empty text.
    if (facts.build_type.empty()) {
#if defined(__OPTIMIZE__)
        facts.build_type = "optimised";
#else
        facts.build_type = "debug";
#endif
    }
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    char date[64] = "unknown";
    if (::gmtime_r(&now, &utc) != nullptr)
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    facts.date = date;
    return facts;
}

// The name is percent-encoded because it must come back exactly; the facts are only flattened to
// one line, so their control bytes are lost.
std::string encode_samples_file(const SavedBench& bench) {
    std::string text;
    text += magic;
    text += "\nname " + percent_encode(bench.name);
    text += "\ncpu " + one_line(bench.facts.cpu);
    text += "\ncompiler " + one_line(bench.facts.compiler);
    text += "\nbuild " + one_line(bench.facts.build_type);
    text += "\ndate " + one_line(bench.facts.date);
    text += "\niterations " + std::to_string(bench.iterations_per_sample);
    text += "\nsamples " + std::to_string(bench.samples.size()) + "\n";
    // Every number ends in a line break, the last one too. LineReader refuses a line without one,
    // so a file cut inside its last number is noticed instead of giving a shorter, wrong value.
    for (double x : bench.samples)
        text += number_text(x) + "\n";
    return text;
}

Result<SavedBench, std::string> decode_samples_file(std::string_view text) {
    LineReader lines(text);
    std::optional<std::string_view> first = lines.next();
    if (!first || *first != magic) {
        return unexpected(std::string("not an orbatest samples file (no '") + std::string(magic) +
                          "' line)");
    }
    SavedBench bench;
    auto name = lines.field("name");
    if (!name) return unexpected(name.error());
    std::optional<std::string> decoded = percent_decode(*name);
    if (!decoded) return unexpected(lines.at("the name is not encoded", lines.line_number()));
    bench.name = std::move(*decoded);
    // Runs parallel to keys below: entry i of one belongs to entry i of the other, in the order
    // encode_samples_file writes them.
    std::string* facts[] = {&bench.facts.cpu, &bench.facts.compiler, &bench.facts.build_type,
                            &bench.facts.date};
    const std::string_view keys[] = {"cpu", "compiler", "build", "date"};
    for (std::size_t i = 0; i < 4; ++i) {
        auto value = lines.field(keys[i]);
        if (!value) return unexpected(value.error());
        *facts[i] = one_line(std::string(*value));
    }
    auto iterations = lines.field("iterations");
    if (!iterations) return unexpected(iterations.error());
    std::optional<std::uint64_t> per_sample = parse_count(*iterations);
    if (!per_sample) return unexpected(lines.at("not a count of iterations", lines.line_number()));
    bench.iterations_per_sample = *per_sample;
    auto count_text = lines.field("samples");
    if (!count_text) return unexpected(count_text.error());
    std::optional<std::uint64_t> count = parse_count(*count_text);
    // Checked before the reserve below, so a damaged count cannot ask for more than 10,000,000
    // doubles, about 80 MB.
    if (!count || *count == 0 || *count > max_samples) {
        return unexpected(
            lines.at("the sample count must be from 1 to " + std::to_string(max_samples),
                     lines.line_number()));
    }
    bench.samples.reserve(static_cast<std::size_t>(*count));
    for (std::uint64_t i = 0; i < *count; ++i) {
        std::optional<std::string_view> line = lines.next();
        if (!line) {
            return unexpected(lines.at("the file ends after " + std::to_string(i) + " of " +
                                           std::to_string(*count) + " samples",
                                       lines.line_number() + 1));
        }
        double value = 0.0;
        auto [end, ec] = std::from_chars(line->data(), line->data() + line->size(), value);
        // from_chars also reads "inf" and "nan", hence the isfinite test; the end test refuses
        // text after the number.
        if (line->empty() || ec != std::errc() || end != line->data() + line->size() ||
            !std::isfinite(value) || value < 0.0) {
            return unexpected(
                lines.at("not a sample (a finite, non-negative number)", lines.line_number()));
        }
        bench.samples.push_back(value);
    }
    if (!lines.at_end()) {
        return unexpected(lines.at("text after the last sample", lines.line_number() + 1));
    }
    return bench;
}

std::string samples_file_name(std::string_view bench_name) {
    std::string encoded = percent_encode(bench_name);
    if (encoded.size() > max_file_name) {
        // Cut at a whole escape, then tell long names with a common start apart by a hash.
        std::size_t cut = max_file_name;
        // Steps back while the cut would split an escape. With '%' at index 198, the cut goes from
        // 200 to 199 to 198 and drops the whole escape; with '%' at 197 the escape fits and the
        // cut stays at 200.
        while (cut > 0 && (encoded[cut - 1] == '%' || (cut > 1 && encoded[cut - 2] == '%')))
            --cut;
        char hash[20];
        // Hashes the full original name, not the cut one. load_baseline computes the file name
        // again, so the hash must stay the same from run to run, or saved long names no longer
        // match.
        std::snprintf(hash, sizeof hash, "%016llx",
                      static_cast<unsigned long long>(helpers::siphash13_zero_key(bench_name)));
        encoded = encoded.substr(0, cut) + "~" + hash;
    }
    return encoded + std::string(extension);
}

// Replaces only this benchmark's file; others already in the folder stay part of the baseline. The
// baseline name goes into the path as given, so pass one that valid_baseline_name accepts.
Result<void, std::string> save_bench(const std::string& results_dir, const std::string& baseline,
                                     const SavedBench& bench) {
    const std::string folder = results_dir + "/" + baseline;
    auto made = make_dirs(folder);
    if (!made) return made;
    return write_file_atomically(folder + "/" + samples_file_name(bench.name),
                                 encode_samples_file(bench));
}

Result<Baseline, std::string> load_baseline(const std::string& results_dir,
                                            const std::string& baseline) {
    const std::string folder = results_dir + "/" + baseline;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT) {
            return unexpected("no saved baseline '" + baseline + "' (" + folder +
                              " does not exist; save one with ORBA_BENCH_SAVE=" + baseline + ")");
        }
        return unexpected("cannot read baseline folder " + folder + ": " + errno_text(errno));
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // Nothing but the two folder links is skipped, so one stray file makes the whole load
        // fail.
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting makes the same bad file the first one reported each
    // time.
    std::sort(names.begin(), names.end());
    Baseline benches;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        auto bytes = read_whole(path);
        if (!bytes) return unexpected("baseline file " + path + ": " + bytes.error());
        auto bench = decode_samples_file(*bytes);
        if (!bench) return unexpected("baseline file " + path + ": " + bench.error());
        // Since a benchmark has exactly one valid file name and a folder holds a name once, this
        // check also keeps a benchmark from being loaded twice.
        if (name != samples_file_name(bench->name)) {
            return unexpected("baseline file " + path + ": holds the samples of '" +
                              percent_encode(bench->name) + "', which belong in " +
                              samples_file_name(bench->name));
        }
        // The key is copied before the samples are moved, because a pair initialises its first
        // member before its second.
        benches.emplace(bench->name, std::move(*bench));
    }
    return benches;
}

} // namespace orbatest::bench_record
