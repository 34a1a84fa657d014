/*
 * Splits both texts into lines, sets aside their common start and end, diffs the middle with a
 * longest-common-subsequence table and prints the changed rows with a little context. Lines and
 * rows are views into the caller's texts, so both texts must stay alive until the returned string
 * is built.
 */
#include "assertions/line_diff.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "unicode/quote.hpp"

namespace orbatest::assertions {
namespace {

// Above this many cells the middle part is not diffed line by line but shown as replaced.
constexpr std::size_t max_table_cells = 1 << 20;

// A final line break yields an empty last line: "a\n" becomes "a" and "", so texts that differ
// only in that break still differ here. An empty text is one empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

enum class Kind : unsigned char { Same, Removed, Added };

struct Row {
    Kind kind;
    // For an added row this is the left line it stands before, possibly one past the last, so it
    // serves as a number to print and not as an index.
    std::size_t left_line; // 0-based line of left this row stands at
    std::string_view text;
};

// The rows of a longest-common-subsequence diff of a[0..n) and b[0..m) (both small).
void diff_middle(const std::vector<std::string_view>& a, std::size_t a0, std::size_t a1,
                 const std::vector<std::string_view>& b, std::size_t b0, std::size_t b1,
                 std::vector<Row>& rows) {
    const std::size_t n = a1 - a0;
    const std::size_t m = b1 - b0;
    // Needs no table: all left lines are removed, then all right lines added. If one side is
    // empty, its loop does nothing. 1024 by 1024 lines are exactly at the limit and are still
    // diffed.
    if (n * m > max_table_cells || n == 0 || m == 0) {
        for (std::size_t i = a0; i < a1; ++i)
            rows.push_back({Kind::Removed, i, a[i]});
        for (std::size_t j = b0; j < b1; ++j)
            rows.push_back({Kind::Added, a1, b[j]});
        return;
    }
    // lcs[i][j]: the length of the longest common subsequence of a[i..] and b[j..].
    std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
        return lcs[i * (m + 1) + j];
    };
    // Runs backwards because a cell reads its neighbours at i + 1 and j + 1; the extra last row
    // and column stay 0 as the base case.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = a[a0 + i] == b[b0 + j] ? at(i + 1, j + 1) + 1
                                              : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    // For left x, y and right y, z this gives removed x, same y, added z. On a tie the removal
    // goes first, so a replaced line reads as "-" and then "+".
    while (i < n || j < m) {
        if (i < n && j < m && a[a0 + i] == b[b0 + j]) {
            rows.push_back({Kind::Same, a0 + i, a[a0 + i]});
            ++i;
            ++j;
        } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
            rows.push_back({Kind::Removed, a0 + i, a[a0 + i]});
            ++i;
        } else {
            rows.push_back({Kind::Added, a0 + i, b[b0 + j]});
            ++j;
        }
    }
}

} // namespace

std::string line_diff(std::string_view left, std::string_view right, std::size_t max_lines) {
    const std::vector<std::string_view> a = split_lines(left);
    const std::vector<std::string_view> b = split_lines(right);
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
        ++prefix;
    std::size_t suffix = 0;
    // Leaving out the prefix keeps a line from being counted twice: for "a" against "a\na" the
    // prefix takes the only left line, the suffix stays 0 and the second right line is reported as
    // added.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    std::vector<Row> rows;
    for (std::size_t i = 0; i < prefix; ++i)
        rows.push_back({Kind::Same, i, a[i]});
    diff_middle(a, prefix, a.size() - suffix, b, prefix, b.size() - suffix, rows);
    for (std::size_t i = a.size() - suffix; i < a.size(); ++i)
        rows.push_back({Kind::Same, i, a[i]});

    // Rows shown: every change and one row of context on either side.
    std::vector<bool> shown(rows.size(), false);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].kind == Kind::Same) continue;
        shown[r] = true;
        if (r > 0) shown[r - 1] = true;
        if (r + 1 < rows.size()) shown[r + 1] = true;
    }
    std::string out = "\n lines: - left, + right";
    std::size_t written = 0;
    std::size_t left_out = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!shown[r]) continue;
        // Past the limit, context rows are dropped silently and only changes are counted, as the
        // closing line speaks of changed lines.
        if (written >= max_lines) {
            if (rows[r].kind != Kind::Same) ++left_out;
            continue;
        }
        // A row whose predecessor is hidden opens a new group; its 0-based left line is printed
        // 1-based.
        if (r == 0 || !shown[r - 1]) {
            out += "\n   from line " + std::to_string(rows[r].left_line + 1) + ":";
        }
        const char* mark = rows[r].kind == Kind::Same      ? "     "
                           : rows[r].kind == Kind::Removed ? "   - "
                                                           : "   + ";
        out += "\n";
        out += mark;
        out += unicode::quoted(rows[r].text);
        ++written;
    }
    if (left_out > 0) out += "\n   ... " + std::to_string(left_out) + " more changed lines";
    return out;
}

} // namespace orbatest::assertions
