#pragma once
// Snapshot tests: ORBA_ASSERT_SNAPSHOT(value) and ORBA_CHECK_SNAPSHOT(value) compare a value with
// the file that keeps its reviewed text, `snapshots/<test>@<name>.snap` beside the test's source
// file (or in ORBA_SNAPSHOT_DIR). A missing or different value is written beside it as
// `<file>.new` for review with `scripts/orbatest-snapshots review` (ORBA_SNAPSHOT_UPDATE=new, the
// default outside CI), overwrites the file (`always`) or only fails (`no`, the default when CI is
// set).

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

#include "orbatest/assertions.hpp"
#include "orbatest/printing.hpp"

namespace orbatest::detail {

// Where a snapshot is taken and the source text of its value.
struct SnapshotSite {
    const char* expression;
    std::source_location location;
    bool fatal; // false for ORBA_CHECK_SNAPSHOT
};

// Compares `text` with the file of the snapshot `name` (nothing: the next number) of the running
// test, and writes or reports as the update mode says. Reports and ends the test like an
// assertion (or a check) when it does not match.
void check_snapshot(std::string_view text, std::optional<std::string_view> name,
                    const SnapshotSite& site);

// The text a value is kept as: a narrow string as it is, anything else as reports show it.
template <class T> std::string snapshot_text(const T& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        return std::string(value);
    } else if constexpr (CharArray<T> &&
                         std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
        return std::string(narrow_text(value));
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        return value != nullptr ? std::string(value) : std::string("nullptr");
    } else {
        std::string out;
        format_value(out, value);
        return out;
    }
}

inline std::optional<std::string_view> snapshot_name() { return std::nullopt; }
inline std::optional<std::string_view> snapshot_name(std::string_view name) { return name; }

} // namespace orbatest::detail

#define ORBA_DETAIL_SNAPSHOT(fatal, value, text, ...)                                              \
    ::orbatest::detail::check_snapshot(                                                            \
        ::orbatest::detail::snapshot_text(value), ::orbatest::detail::snapshot_name(__VA_ARGS__),  \
        ::orbatest::detail::SnapshotSite{text, std::source_location::current(), fatal})

// Fails the test unless `value` matches its snapshot file. Unnamed snapshots of a test are
// numbered in the order they are taken (inside each section path); a name given as second
// argument names the file instead: ORBA_ASSERT_SNAPSHOT(tree, "after_parse").
#define ORBA_ASSERT_SNAPSHOT(value, ...) ORBA_DETAIL_SNAPSHOT(true, value, #value, __VA_ARGS__)

// The non-fatal twin of ORBA_ASSERT_SNAPSHOT: a mismatch is reported and the test goes on.
#define ORBA_CHECK_SNAPSHOT(value, ...) ORBA_DETAIL_SNAPSHOT(false, value, #value, __VA_ARGS__)
