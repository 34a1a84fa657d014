// The snapshot check: finding the snapshot's file, comparing, writing as the update mode says,
// and the failure report.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assertions/line_diff.hpp"
#include "assertions/report_parts.hpp"
#include "authoring/sections.hpp"
#include "orbatest/snapshots.hpp"
#include "runtime/test_context.hpp"
#include "skip.hpp"
#include "snapshot/file_name.hpp"
#include "snapshot/references.hpp"
#include "snapshot/settings.hpp"
#include "snapshot/source_folder.hpp"
#include "snapshot/snapshot_file.hpp"
#include "unicode/quote.hpp"

namespace orbatest::snapshot {
namespace {

constexpr std::string_view review_hint =
    "\n  hint: review with `scripts/orbatest-snapshots review`";
// Lines of a value shown when there is no file to compare it with.
constexpr std::size_t value_lines_shown = 24;

// What the calling thread knows of the snapshots its test has taken: reset when another test
// (or another run of the same test) starts on the thread, and the numbering when the test's body
// runs again for its next leaf section.
struct TakenSnapshots {
    // Holds the test's context, so that a later test's context cannot take its place in memory.
    std::weak_ptr<runtime::TestContext> test_run;
    unsigned body_run = 0;
    std::map<std::string, unsigned> taken; // per section path: numbers and names taken
    std::set<std::string> recorded_folders;
};

thread_local TakenSnapshots tls_taken;

// Starts the thread's count afresh when the test or the run of its body changed; returns whether
// the test's run changed.
bool follow_run(const runtime::TestContextRef& context) {
    const bool same_run =
        !tls_taken.test_run.owner_before(context) && !context.owner_before(tls_taken.test_run);
    if (!same_run || context == nullptr) {
        tls_taken.test_run = context;
        tls_taken.body_run = authoring::section_body_run();
        tls_taken.taken.clear();
        tls_taken.recorded_folders.clear();
        return true;
    }
    if (tls_taken.body_run != authoring::section_body_run()) {
        tls_taken.body_run = authoring::section_body_run();
        tls_taken.taken.clear();
    }
    return false;
}

bool only_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string folder_of(std::string_view source) {
    if (const auto& set = settings(); set && set->folder) return *set->folder;
    return snapshot_folder(source);
}

std::string base_name(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string section_path(const std::vector<std::string>& sections) {
    std::string path;
    for (const std::string& name : sections) {
        if (!path.empty()) path += " > ";
        path += unicode::quoted(name);
    }
    return path;
}

// The first lines of a value, each quoted, for a snapshot without a file to compare with.
std::string value_lines(std::string_view value) {
    std::string out = "\n value:";
    std::size_t shown = 0;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t nl = value.find('\n', start);
        if (nl == std::string_view::npos) nl = value.size();
        if (shown == value_lines_shown) {
            std::size_t rest = 1;
            for (std::size_t i = nl; i < value.size(); ++i)
                rest += value[i] == '\n' ? 1 : 0;
            out += "\n   ... " + std::to_string(rest) + " more lines";
            break;
        }
        out += "\n   " + unicode::quoted(value.substr(start, nl - start));
        ++shown;
        start = nl + 1;
    }
    return out;
}

void fail(const detail::SnapshotSite& site, const std::string& asserted, std::string details) {
    const detail::AssertSite assert_site{site.expression, nullptr, nullptr, site.location,
                                         site.fatal};
    assertions::fail(assert_site, assertions::headline(asserted, {}) + details);
}

} // namespace
} // namespace orbatest::snapshot

namespace orbatest::detail {

void check_snapshot(std::string_view text, std::optional<std::string_view> name,
                    const SnapshotSite& site) {
    using namespace snapshot;
    const std::string expression = site.expression;
    const TestDesc* desc = running_test();
    runtime::TestContext* context = runtime::current_test_context();
    const std::string shown_name = name ? unicode::quoted(*name) : std::string("(unnamed)");
    const std::string generic = expression + " matches snapshot " + shown_name;
    if (desc == nullptr && context == nullptr) {
        fail(site, generic, "\n  note: a snapshot belongs to a test; this code runs outside any");
        return;
    }
    if (const auto& set = settings(); !set) {
        fail(site, generic, "\n  note: " + set.error());
        return;
    }
    if (name && (name->empty() || only_digits(*name))) {
        fail(site, generic,
             "\n  note: a snapshot's name must not be empty nor only digits (unnamed snapshots "
             "are numbered)");
        return;
    }
    if (desc == nullptr && !name) {
        fail(site, generic,
             "\n  note: unnamed snapshots are numbered in the order the test's own thread takes "
             "them; a snapshot taken in a thread the test started needs a name");
        return;
    }
    const std::string_view test = desc != nullptr ? desc->name.as_slice() : context->name();

    const bool new_run = follow_run(runtime::current_test_context_ref());
    std::vector<std::string> sections;
    std::string snapshot_name;
    if (desc != nullptr) {
        sections = authoring::section_names();
        std::string key;
        for (const std::string& section : sections)
            key += section + '\x1f';
        if (name) {
            if (++tls_taken.taken[key + '=' + std::string(*name)] > 1) {
                fail(site, generic,
                     "\n  note: this run of the test takes a snapshot of this name twice; give "
                     "each its own name");
                return;
            }
            snapshot_name = std::string(*name);
        } else {
            snapshot_name = std::to_string(++tls_taken.taken[key + '#']);
        }
    } else {
        snapshot_name = std::string(*name);
    }
    std::string where = name ? unicode::quoted(snapshot_name) : snapshot_name;
    if (!sections.empty()) where += " in section " + section_path(sections);
    const std::string asserted = expression + " matches snapshot " + where;

    const std::string_view source = desc != nullptr && !desc->source_path.empty()
                                        ? desc->source_path
                                        : std::string_view(site.location.file_name());
    const std::string folder = folder_of(source);
    const std::string file = file_name(test, sections, snapshot_name);
    const std::string path = folder + "/" + file;
    const std::string new_path = path + ".new";
    const UpdateMode mode = settings()->mode;

    // The use is recorded whatever the outcome: the file is this snapshot's even while missing.
    const auto record = [&] {
        const bool first = new_run || !tls_taken.recorded_folders.contains(folder);
        if (first) tls_taken.recorded_folders.insert(folder);
        // A folder that cannot take the record (read-only checkout) only loses the
        // detection of unused files.
        static_cast<void>(record_use(folder, file, test, first));
    };

    io::IoResult<std::optional<std::string>> read = read_file(path);
    if (!read) {
        record();
        fail(site, asserted,
             "\n  file: " + path + "\n  note: cannot read it: " + read.error().to_string());
        return;
    }
    std::string problem; // why the file does not hold the value
    std::string diff;
    const std::string value = comparable(text);
    if (!read->has_value()) {
        problem = " (no such file)";
        diff = value_lines(value);
    } else {
        Result<SnapshotFile, std::string> parsed = parse(**read);
        if (!parsed) {
            problem = " (damaged: " + parsed.error() + ")";
            diff = value_lines(value);
        } else if (desc != nullptr && !parsed->test.empty() && parsed->test != test) {
            // Two names that a case-insensitive file system takes for one.
            record();
            fail(site, asserted,
                 "\n  file: " + path + "\n  note: the file belongs to test " +
                     unicode::quoted(parsed->test) + ", whose file name differs only in case");
            return;
        } else {
            const std::string kept = comparable(parsed->value);
            if (kept == value) {
                if (mode != UpdateMode::No) static_cast<void>(remove_file(new_path));
                record();
                return;
            }
            diff = assertions::line_diff(kept, value);
            const std::size_t first_line_end = diff.find('\n', 1);
            diff =
                "\n lines: - snapshot, + value" +
                (first_line_end == std::string::npos ? std::string() : diff.substr(first_line_end));
        }
    }

    SnapshotFile written{std::string(test), snapshot_name, section_path(sections),
                         base_name(site.location.file_name()) + ":" +
                             std::to_string(site.location.line()),
                         std::string(text)};
    std::string details = "\n  file: " + path + problem;
    switch (mode) {
    case UpdateMode::Always: {
        io::IoResult<void> done = write_atomically(path, render(written));
        record();
        if (done) {
            static_cast<void>(remove_file(new_path));
            return;
        }
        fail(site, asserted, details + "\n  note: cannot write it: " + done.error().to_string());
        return;
    }
    case UpdateMode::New: {
        io::IoResult<void> done = write_atomically(new_path, render(written));
        record();
        if (done) {
            details += "\n   new: " + new_path + diff + std::string(review_hint);
        } else {
            details +=
                "\n  note: cannot write " + new_path + ": " + done.error().to_string() + diff;
        }
        fail(site, asserted, std::move(details));
        return;
    }
    case UpdateMode::No:
        record();
        details += diff;
        details += "\n  note: nothing written (ORBA_SNAPSHOT_UPDATE=no, the default when CI is "
                   "set); run the test outside CI to write the value for review";
        fail(site, asserted, std::move(details));
        return;
    }
}

} // namespace orbatest::detail
