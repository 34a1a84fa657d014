/*
 * Turns the value of ORBA_TEST_REPORT into a list of report requests, one per item and in the
 * order written. Parsing is all or nothing: the first bad item returns an error that quotes the
 * whole value, and the requests gathered so far are dropped. One table serves both directions,
 * from name to format while parsing and from format to name in format_name.
 */
#include "reports/request.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "env.hpp"

namespace orbatest::reports {
namespace {

// A new format needs a row here, a larger array size and its name in the error text of
// parse_report_requests. Without the row, format_name would answer "junit" for it.
constexpr std::array<std::pair<std::string_view, ReportFormat>, 5> kFormats{{
    {"junit", ReportFormat::Junit},
    {"json", ReportFormat::Json},
    {"tap", ReportFormat::Tap},
    {"teamcity", ReportFormat::Teamcity},
    {"sonarqube", ReportFormat::Sonarqube},
}};

} // namespace

std::string_view format_name(ReportFormat format) {
    for (const auto& [name, value] : kFormats) {
        if (value == format) return name;
    }
    return "junit";
}

Result<std::vector<ReportRequest>, std::string>
parse_report_requests(const std::optional<std::string>& text) {
    std::vector<ReportRequest> requests;
    if (!text || text->empty()) return requests;
    auto bad = [&](std::string why) -> Result<std::vector<ReportRequest>, std::string> {
        return unexpected("ORBA_TEST_REPORT is `" + *text + "`: " + why +
                          " (expected <format>:<path>[,<format>:<path>...] with the formats "
                          "junit, json, tap, teamcity and sonarqube)");
    };
    std::string_view rest = *text;
    // The loop ends after the item that no comma follows, so a trailing comma leaves an empty last
    // item, which is refused as having no format.
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // The first colon splits the item, so a path may hold more of them: "junit:C:/r.xml" gives
        // the path "C:/r.xml". A comma always ends the path.
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) {
            return bad("`" + std::string(item) + "` has no format");
        }
        const std::string_view name = item.substr(0, colon);
        const std::string_view path = item.substr(colon + 1);
        const auto* found = std::find_if(kFormats.begin(), kFormats.end(),
                                         [&](const auto& entry) { return entry.first == name; });
        if (found == kFormats.end()) return bad("`" + std::string(name) + "` is not a format");
        if (path.empty()) return bad("the " + std::string(name) + " report has no path");
        // Paths are compared as written and across formats, so "json:r,tap:r" is refused.
        for (const ReportRequest& earlier : requests) {
            if (earlier.path == path) return bad("two reports go to `" + std::string(path) + "`");
        }
        requests.push_back(ReportRequest{found->second, std::string(path), false});
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return requests;
}

Result<std::vector<ReportRequest>, std::string> report_requests_from_env() {
    return parse_report_requests(env_var_utf8("ORBA_TEST_REPORT"));
}

} // namespace orbatest::reports
