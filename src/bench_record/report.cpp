// The HTML report: a table of the benchmarks and SVG plots drawn here.
#include "bench_record/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_record/sample_file.hpp"
#include "bench_record/text_escape.hpp"
#include "overloaded.hpp"
#include "stats.hpp"

namespace orbatest::bench_record {
namespace {

// Turns the measured benchmarks into one HTML page with its styles, script and SVG plots inline,
// then writes it as index.html in a folder. A summary table comes first, sorted by change,
// followed by a section per benchmark with a density plot and a plot of the samples in order. Both
// plots map values to pixels through the same scale type and share the axis, label and legend
// helpers, so these constants fix the layout of both. Statistics are computed from the samples
// while the page is built, so each benchmark needs at least one sample.
constexpr double plot_width = 640;
constexpr double plot_height = 220;
// The margins leave a drawing area of 640 - 70 - 16 = 554 by 220 - 26 - 36 = 158 pixels; tick
// labels, titles and the legend are drawn inside them.
constexpr double margin_left = 70;
constexpr double margin_right = 16;
constexpr double margin_top = 26;
constexpr double margin_bottom = 36;
// The plots and the legend both take their colours from these two constants, which keeps them in
// agreement.
constexpr const char* current_colour = "#d95f02";
constexpr const char* baseline_colour = "#1b6ca8";
// The points at which each density curve is evaluated; the cost of a curve is this number times
// its samples.
constexpr std::size_t density_points = 160;

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// A time in nanoseconds with a unit that keeps it short: "812 ns", "12.3 µs", "4.56 ms".
std::string time_text(double ns) {
    char buffer[64];
    // The unit is chosen by magnitude, so a negative time gets the same unit as its positive
    // counterpart. For example 1234 becomes "1.23 µs".
    const double magnitude = std::fabs(ns);
    if (magnitude >= 1e9) {
        std::snprintf(buffer, sizeof buffer, "%.3g s", ns / 1e9);
    } else if (magnitude >= 1e6) {
        std::snprintf(buffer, sizeof buffer, "%.3g ms", ns / 1e6);
    } else if (magnitude >= 1e3) {
        // The two escaped bytes are the micro sign in UTF-8, the charset the page declares.
        std::snprintf(buffer, sizeof buffer, "%.3g \xc2\xb5s", ns / 1e3);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.3g ns", ns);
    }
    return buffer;
}

// Tick positions at 1, 2 or 5 times a power of ten, about `count` of them over [low, high].
std::vector<double> ticks(double low, double high, int count) {
    std::vector<double> result;
    const double range = high - low;
    // An empty, infinite or NaN range has no usable step, so it gets a single tick at its low end.
    // The negated test is what catches NaN.
    if (!(range > 0.0) || !std::isfinite(range)) return {low};
    // For [0, 100] and a count of 6, raw is 16.7 and power is 10, so the first factor that reaches
    // raw is 2 and the ticks stand at 0, 20, 40, 60, 80 and 100.
    const double raw = range / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * power;
        if (step >= raw) break;
    }
    // Starts at the first multiple of the step inside the range. The small allowance at the upper
    // end keeps a last tick that rounding has pushed just past `high`.
    for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step) {
        // Adding steps across zero can leave a tiny remainder, which would be labelled as an odd
        // number instead of 0.
        result.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
        // Also ends the loop when the step is too small against t to change it.
        if (result.size() > 50) break;
    }
    return result;
}

// Maps values of [from_low, from_high] onto [to_low, to_high].
struct Scale {
    // The target may run backwards: the y scales pass the bottom pixel as to_low because SVG's y
    // grows downwards.
    double from_low, from_high, to_low, to_high;
    double operator()(double v) const {
        // A range without width maps everything to the middle rather than dividing by zero.
        if (!(from_high > from_low)) return (to_low + to_high) / 2.0;
        // With [0, 10] mapped onto [70, 624], the value 5 lands at 347. Values outside the range
        // are not clamped.
        return to_low + (v - from_low) / (from_high - from_low) * (to_high - to_low);
    }
};

// Gaussian kernel density with Silverman's rule of thumb for the bandwidth, its spread taken
// robustly (the smallest of the standard deviation, the interquartile range and the median
// absolute deviation, in standard-deviation units), so that batches slowed down by the machine do
// not smear the peak of the rest.
std::vector<double> density(std::span<const double> samples, std::span<const double> at) {
    const double n = static_cast<double>(samples.size());
    // Only robust measures above zero may replace the standard deviation. When at least half of
    // the samples are equal, such a measure can be 0 although the set still has a spread.
    double spread = stats::std_dev(samples);
    for (double robust : {stats::iqr(samples) / 1.34, stats::median_abs_dev(samples)}) {
        if (robust > 0.0) spread = std::min(spread, robust);
    }
    // With 32 samples and a spread of 10, the factor 32^-0.2 is 0.5 and h is 4.5.
    double h = 0.9 * spread * std::pow(n, -0.2);
    // Identical samples have no spread, and a zero bandwidth would be divided by below. They get a
    // narrow peak of a thousandth of the median instead: 0.5 for a median of 500.
    if (!(h > 0.0)) h = std::max(std::fabs(stats::median(samples)) * 0.001, 1e-9);
    std::vector<double> values;
    values.reserve(at.size());
    // Scales the area under the curve to 1, so sets with different numbers of samples can be
    // compared on one y axis.
    const double norm = 1.0 / (n * h * std::sqrt(2.0 * M_PI));
    for (double x : at) {
        double sum = 0.0;
        for (double s : samples) {
            const double u = (x - s) / h;
            sum += std::exp(-0.5 * u * u);
        }
        values.push_back(sum * norm);
    }
    return values;
}

// Opens the element only; the caller appends the closing tag. The label is escaped here, but
// css_class is inserted as it is and must be a plain class list.
std::string svg_open(const std::string& css_class, const std::string& label) {
    return "<svg class=\"" + css_class + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           fixed(plot_width, 0) + "\" height=\"" + fixed(plot_height, 0) + "\" viewBox=\"0 0 " +
           fixed(plot_width, 0) + " " + fixed(plot_height, 0) + "\" role=\"img\" aria-label=\"" +
           html_text(label) + "\">\n";
}

// `style` is a ready-made piece of attribute text, such as a class or stroke settings, and goes
// into the tag unescaped.
std::string line(double x1, double y1, double x2, double y2, const std::string& style) {
    return "<line x1=\"" + fixed(x1, 1) + "\" y1=\"" + fixed(y1, 1) + "\" x2=\"" + fixed(x2, 1) +
           "\" y2=\"" + fixed(y2, 1) + "\" " + style + "/>\n";
}

// `text` is escaped here, so callers pass it raw. `extra` is inserted unescaped right after a
// closing quote and therefore has to begin with a space.
std::string label(double x, double y, const std::string& anchor, const std::string& text,
                  const std::string& extra = "") {
    return "<text x=\"" + fixed(x, 1) + "\" y=\"" + fixed(y, 1) + "\" text-anchor=\"" + anchor +
           "\"" + extra + ">" + html_text(text) + "</text>\n";
}

// The frame, the x axis with time ticks and a title; returns the x scale's ticks drawn.
std::string x_time_axis(const Scale& x, const std::string& title) {
    std::string svg;
    const double bottom = plot_height - margin_bottom;
    svg += line(margin_left, bottom, plot_width - margin_right, bottom, "class=\"axis\"");
    // The tick count is only a target; the positions fall on round values inside the scale's
    // range, so the ends of the axis often carry none.
    for (double t : ticks(x.from_low, x.from_high, 6)) {
        svg += line(x(t), bottom, x(t), bottom + 5, "class=\"axis\"");
        svg += label(x(t), bottom + 18, "middle", time_text(t));
    }
    svg += label(margin_left, 16, "start", title, " class=\"title\"");
    return svg;
}

std::string legend(bool with_baseline, const std::string& baseline_name) {
    std::string svg;
    // The legend starts at 640 - 16 - 200 = 424, on the same line as the title, and the baseline's
    // entry follows 90 pixels further right.
    const double x = plot_width - margin_right - 200;
    svg += "<rect x=\"" + fixed(x, 1) + "\" y=\"7\" width=\"12\" height=\"10\" fill=\"" +
           current_colour + "\"/>\n";
    svg += label(x + 16, 16, "start", "this run");
    if (with_baseline) {
        svg += "<rect x=\"" + fixed(x + 90, 1) + "\" y=\"7\" width=\"12\" height=\"10\" fill=\"" +
               baseline_colour + "\"/>\n";
        svg += label(x + 106, 16, "start", "baseline " + baseline_name);
    }
    return svg;
}

// `at` must not be empty, and `values` must hold a density for each of its positions.
std::string polyline_area(const Scale& x, const Scale& y, std::span<const double> at,
                          std::span<const double> values, const char* colour) {
    std::string points;
    // The outline begins and ends on the zero line, so that the fill reaches down to the axis
    // instead of cutting straight across between the ends of the curve.
    points += fixed(x(at.front()), 1) + "," + fixed(y(0.0), 1) + " ";
    for (std::size_t i = 0; i < at.size(); ++i) {
        points += fixed(x(at[i]), 1) + "," + fixed(y(values[i]), 1) + " ";
    }
    points += fixed(x(at.back()), 1) + "," + fixed(y(0.0), 1);
    return std::string("<polygon points=\"") + points + "\" fill=\"" + colour +
           "\" fill-opacity=\"0.35\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>\n";
}

// The distribution of the samples (and of the baseline's) as filled density curves over time
// per iteration, with each median marked.
std::string density_plot(const Measured& bench, const std::string& baseline_name) {
    const SavedBench* base = bench.baseline;
    // The plot spans the bulk of both sets, up to three interquartile ranges beyond the
    // quartiles: a few batches slowed down by the machine would otherwise squash the peaks into
    // a corner. What lies beyond is counted under the plot.
    auto fence = [](std::span<const double> samples, double& low, double& high) {
        // The quartiles are used as lower, median and upper. For 100, 102 and 104 the reach is 12
        // and the fence 88 to 116; with samples from 98 to 300 the range is then cut to 98 to 116,
        // as nothing lies below 98.
        const auto q = stats::quartiles(samples);
        // One percent of the median is the least reach, so that equal quartiles do not shrink the
        // fence to a single point.
        const double reach = std::max(3.0 * (q[2] - q[0]), q[1] * 0.01);
        low = std::min(low, std::max(stats::min(samples), q[0] - reach));
        high = std::max(high, std::min(stats::max(samples), q[2] + reach));
    };
    // Starts deliberately inside out, low at the maximum and high at the minimum, so that the
    // first fence sets both ends and a second one can only widen them.
    double low = stats::max(bench.samples);
    double high = stats::min(bench.samples);
    fence(bench.samples, low, high);
    if (base != nullptr) fence(base->samples, low, high);
    // Counted before the padding is added, so the number refers to the fenced range itself.
    std::size_t outside = 0;
    for (double x : bench.samples)
        outside += x < low || x > high;
    if (base != nullptr) {
        for (double x : base->samples)
            outside += x < low || x > high;
    }
    // Eight percent of the range on each side: 98 to 116 becomes 96.56 to 117.44. Without any
    // range it is 5 % of the value, but at least 1 ns, so the scale always has a width.
    const double pad = high > low ? (high - low) * 0.08 : std::max(std::fabs(low) * 0.05, 1.0);
    // Padding must not carry the axis below zero, since a time cannot be negative.
    low = std::max(0.0, low - pad);
    high += pad;
    std::vector<double> at;
    for (std::size_t i = 0; i < density_points; ++i) {
        // Dividing by one less than the number of points puts the first point on `low` and the
        // last on `high`.
        at.push_back(low + (high - low) * static_cast<double>(i) /
                               static_cast<double>(density_points - 1));
    }
    std::vector<double> current = density(bench.samples, at);
    std::vector<double> baseline;
    if (base != nullptr) baseline = density(base->samples, at);
    // Both curves share the y axis, so the higher of the two peaks decides its top.
    double top = *std::max_element(current.begin(), current.end());
    if (!baseline.empty()) top = std::max(top, *std::max_element(baseline.begin(), baseline.end()));
    // Keeps the y scale usable if every density comes out as 0.
    if (!(top > 0.0)) top = 1.0;

    const Scale x{low, high, margin_left, plot_width - margin_right};
    // The factor 1.05 leaves some room between the highest peak and the top of the drawing area.
    const Scale y{0.0, top * 1.05, plot_height - margin_bottom, margin_top};
    std::string svg = svg_open("plot density", "distribution of " + bench.name);
    svg += x_time_axis(x, "Distribution (time per iteration)");
    // The rotation is centred on the text's own position, x = 14 and y = (26 + 220 - 36) / 2 =
    // 105, so the label turns in place. Moving the label means changing both.
    svg += label(14, (margin_top + plot_height - margin_bottom) / 2, "middle", "density",
                 " transform=\"rotate(-90 14 " +
                     fixed((margin_top + plot_height - margin_bottom) / 2, 1) + ")\"");
    // SVG paints in document order, so the baseline comes first and this run lies on top of it.
    if (!baseline.empty()) svg += polyline_area(x, y, at, baseline, baseline_colour);
    svg += polyline_area(x, y, at, current, current_colour);
    // A median lies between the quartiles, which the fence includes, so the mark falls inside the
    // drawing area.
    auto median_mark = [&](double median, const char* colour) {
        return line(x(median), margin_top, x(median), plot_height - margin_bottom,
                    std::string("stroke=\"") + colour +
                        "\" stroke-width=\"2\" stroke-dasharray=\"5 3\"");
    };
    if (base != nullptr) svg += median_mark(stats::median(base->samples), baseline_colour);
    svg += median_mark(stats::median(bench.samples), current_colour);
    svg += legend(base != nullptr, baseline_name);
    if (outside > 0) {
        svg += label(plot_width - margin_right, plot_height - 4, "end",
                     std::to_string(outside) + " outlying sample" + (outside == 1 ? "" : "s") +
                         " beyond this range (see below)");
    }
    svg += "</svg>\n";
    return svg;
}

// Every sample against its position in the run, to show warm-up, drift and outliers.
std::string samples_plot(const Measured& bench, const std::string& baseline_name) {
    const SavedBench* base = bench.baseline;
    // Takes the full minimum and maximum, unlike the density plot, so the samples counted there as
    // outlying can be seen here.
    double low = stats::min(bench.samples);
    double high = stats::max(bench.samples);
    std::size_t count = bench.samples.size();
    if (base != nullptr) {
        low = std::min(low, stats::min(base->samples));
        high = std::max(high, stats::max(base->samples));
        // The longer of the two sets decides the width of the x axis; the shorter one simply ends
        // earlier.
        count = std::max(count, base->samples.size());
    }
    const double pad = high > low ? (high - low) * 0.08 : std::max(std::fabs(low) * 0.05, 1.0);
    low = std::max(0.0, low - pad);
    high += pad;
    // Positions count from 0, so 30 samples span 0 to 29. Taking at least 2 keeps the scale from
    // having no width; a lone sample then sits at the left edge.
    const Scale x{0.0, static_cast<double>(std::max<std::size_t>(count, 2) - 1), margin_left,
                  plot_width - margin_right};
    const Scale y{low, high, plot_height - margin_bottom, margin_top};
    std::string svg = svg_open("plot samples", "samples in order of " + bench.name);
    const double bottom = plot_height - margin_bottom;
    svg += line(margin_left, bottom, plot_width - margin_right, bottom, "class=\"axis\"");
    svg += line(margin_left, margin_top, margin_left, bottom, "class=\"axis\"");
    for (double t : ticks(x.from_low, x.from_high, 6)) {
        svg += line(x(t), bottom, x(t), bottom + 5, "class=\"axis\"");
        svg += label(x(t), bottom + 18, "middle", fixed(t, 0));
    }
    svg += label((margin_left + plot_width - margin_right) / 2, plot_height - 4, "middle",
                 "sample number");
    for (double t : ticks(low, high, 4)) {
        // Starts 5 pixels left of the axis, so one line serves as both tick mark and grid line.
        svg += line(margin_left - 5, y(t), plot_width - margin_right, y(t), "class=\"grid\"");
        svg += label(margin_left - 8, y(t) + 4, "end", time_text(t));
    }
    svg += label(margin_left, 16, "start", "Samples in order (time per iteration)",
                 " class=\"title\"");
    auto dots = [&](std::span<const double> samples, const char* colour) {
        std::string path;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The first point moves the pen there and the later ones draw to it, giving one path
            // through the samples in the order taken.
            path += (i == 0 ? "M" : "L") + fixed(x(static_cast<double>(i)), 1) + " " +
                    fixed(y(samples[i]), 1);
        }
        std::string out = std::string("<path d=\"") + path + "\" fill=\"none\" stroke=\"" + colour +
                          "\" stroke-opacity=\"0.5\" stroke-width=\"1\"/>\n";
        // Larger sets are shown by the line alone, which limits the page to 400 circles per set
        // and plot.
        if (samples.size() <= 400) {
            for (std::size_t i = 0; i < samples.size(); ++i) {
                out += "<circle cx=\"" + fixed(x(static_cast<double>(i)), 1) + "\" cy=\"" +
                       fixed(y(samples[i]), 1) + "\" r=\"2.2\" fill=\"" + colour + "\"/>\n";
            }
        }
        return out;
    };
    if (base != nullptr) svg += dots(base->samples, baseline_colour);
    svg += dots(bench.samples, current_colour);
    svg += legend(base != nullptr, baseline_name);
    svg += "</svg>\n";
    return svg;
}

// The change, or a very large number for benchmarks without one, so they sort last.
double sort_key(const Measured& bench) {
    // The report sorts these keys in descending order, so this lowest key puts benchmarks without
    // a change at the end of the table.
    if (!bench.comparison) return -1e308;
    if (const auto* change = std::get_if<Change>(&bench.comparison->outcome)) {
        // A change that is infinite or NaN goes to the top. NaN must not be returned, because it
        // has no place in the ordering the sort relies on.
        return std::isfinite(change->median) ? change->median : 1e308;
    }
    return -1e308;
}

// Returns plain text, so callers have to escape it before putting it into the page.
std::string facts_text(const MachineFacts& facts) {
    return facts.cpu + "; " + facts.compiler + "; build " + facts.build_type + "; " + facts.date;
}

// The class names here must match those written by the plot functions and report_html; `regressed`
// and `improved` colour the verdict cells.
constexpr const char* style = R"(body{font-family:sans-serif;margin:1.5em;color:#222;max-width:60em}
table{border-collapse:collapse;margin:1em 0}th,td{border:1px solid #bbb;padding:.3em .6em;text-align:right}
th:first-child,td:first-child{text-align:left}th{background:#eee}th button{font:inherit;border:0;background:none;cursor:pointer;padding:0}
.regressed{color:#b00020;font-weight:bold}.improved{color:#05762b;font-weight:bold}
section.bench{border-top:1px solid #ccc;margin-top:1.5em}svg{display:block;margin:.5em 0;background:#fff}
svg text{font:12px sans-serif;fill:#222}svg .title{font-weight:bold}svg .axis{stroke:#444}svg .grid{stroke:#ddd}
.facts{color:#555;font-size:90%})";

// Sorting by a column's header: the order is kept in the address ("#sort-4-desc"), so a sorted
// view can be bookmarked and reloaded.
constexpr const char* sort_script = R"(<script>
(function () {
  var table = document.getElementById('summary');
  function sortBy(column, descending) {
    var body = table.tBodies[0];
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = a.cells[column].dataset.value, y = b.cells[column].dataset.value;
      var nx = parseFloat(x), ny = parseFloat(y);
      var r = isNaN(nx) || isNaN(ny) ? (isNaN(nx) - isNaN(ny)) || String(x).localeCompare(String(y))
                                     : nx - ny;
      return descending ? -r : r;
    });
    rows.forEach(function (row) { body.appendChild(row); });
  }
  function fromAddress() {
    var m = /^#sort-([0-9]+)-(asc|desc)$/.exec(location.hash);
    if (m && +m[1] < table.tHead.rows[0].cells.length) sortBy(+m[1], m[2] === 'desc');
  }
  Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, column) {
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = th.textContent;
    button.title = 'sort by this column';
    th.textContent = '';
    th.appendChild(button);
    button.addEventListener('click', function () {
      var current = /^#sort-([0-9]+)-(asc|desc)$/.exec(location.hash);
      var descending = current && +current[1] === column ? current[2] === 'asc' : column === 4;
      location.hash = 'sort-' + column + '-' + (descending ? 'desc' : 'asc');
    });
  });
  window.addEventListener('hashchange', fromAddress);
  fromAddress();
})();
</script>
)";

} // namespace

std::string report_html(const Recording& recording, std::span<const Measured> measured) {
    const Settings& settings = recording.settings;
    const std::string baseline_name = settings.baseline.value_or("");
    // Sorts indices instead of the benchmarks, which are read-only here. The index also names each
    // section, so the links stay right whatever the order.
    std::vector<std::size_t> order(measured.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // A stable sort keeps benchmarks with equal keys, such as all those without a change, in the
    // order they were passed in.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return sort_key(measured[a]) > sort_key(measured[b]);
    });

    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Benchmark report</title>\n<style>";
    html += style;
    html += "</style>\n</head>\n<body>\n<h1>Benchmark report</h1>\n";
    html += "<p class=\"facts\">This run: " + html_text(facts_text(recording.machine)) + "</p>\n";
    if (settings.baseline) {
        html += "<p class=\"facts\">Baseline <b>" + html_text(baseline_name) + "</b>";
        // The facts shown are those of the baseline's first entry, so an empty baseline has none
        // to show.
        if (recording.baseline && !recording.baseline->empty()) {
            html += ": " + html_text(facts_text(recording.baseline->begin()->second.facts));
        }
        html += ". Verdicts: the change of the median with its 95&nbsp;% bootstrap interval; "
                "&ldquo;improved&rdquo; or &ldquo;regressed&rdquo; when the Mann-Whitney U test "
                "is significant (p &lt; 0.05) and the whole interval lies beyond the noise "
                "threshold of " +
                fixed(settings.noise * 100.0, 2) + "&nbsp;%.</p>\n";
    }
    html += "<table id=\"summary\">\n<thead><tr><th>Benchmark</th><th>Median</th>"
            "<th>Min&ndash;max</th><th>Baseline median</th><th>Change</th>"
            "<th>95&nbsp;% interval</th><th>Verdict</th></tr></thead>\n<tbody>\n";
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const std::size_t i = order[rank];
        const Measured& bench = measured[i];
        const double median = stats::median(bench.samples);
        // In each cell data-value holds what the script sorts by, while the cell's text is for
        // reading. Numbers go there without a unit, so "812 ns" and "1.2 µs" compare correctly.
        html += "<tr><td data-value=\"" + html_text(bench.name) + "\"><a href=\"#bench-" +
                std::to_string(i) + "\">" + html_text(bench.name) + "</a></td>";
        html += "<td data-value=\"" + json_number(median) + "\">" + time_text(median) + "</td>";
        // This column sorts by the width of the range, not by the minimum.
        html += "<td data-value=\"" +
                json_number(stats::max(bench.samples) - stats::min(bench.samples)) + "\">" +
                time_text(stats::min(bench.samples)) + " &ndash; " +
                time_text(stats::max(bench.samples)) + "</td>";
        // The dashes stand until a baseline or comparison replaces them. Their empty data-value is
        // not a number to the script, which groups such rows at one end of the column.
        std::string base_cell = "<td data-value=\"\">&ndash;</td>";
        std::string change_cells =
            "<td data-value=\"\">&ndash;</td><td data-value=\"\">&ndash;</td>";
        std::string verdict_cell = "<td data-value=\"\">&ndash;</td>";
        // Filled from the saved samples and not from the comparison, so the two can be present
        // independently of each other.
        if (bench.baseline != nullptr) {
            const double base_median = stats::median(bench.baseline->samples);
            base_cell = "<td data-value=\"" + json_number(base_median) + "\">" +
                        time_text(base_median) + "</td>";
        }
        if (bench.comparison) {
            std::visit(overloaded{
                           [&](const Change& c) {
                               // Fills two columns at once, change and interval; the interval
                               // sorts by its lower end.
                               change_cells = "<td data-value=\"" + json_number(c.median) + "\">" +
                                              percent_text(c.median) + "</td><td data-value=\"" +
                                              json_number(c.low) + "\">" + percent_text(c.low) +
                                              " &ndash; " + percent_text(c.high) + "</td>";
                               // The word comes from a fixed set without special characters, so it
                               // needs no escaping.
                               const std::string word(verdict_word(c.verdict));
                               const std::string css = c.verdict == Verdict::Regressed ? "regressed"
                                                       : c.verdict == Verdict::Improved ? "improved"
                                                                                        : "same";
                               verdict_cell = "<td data-value=\"" + word + "\" class=\"" + css +
                                              "\">" + word + "</td>";
                           },
                           [&](const NotInBaseline&) {
                               verdict_cell = "<td data-value=\"not in baseline\">not in "
                                              "baseline</td>";
                           },
                       },
                       bench.comparison->outcome);
        }
        html += base_cell + change_cells + verdict_cell + "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
    // Walks the same order as the table, so the sections follow the rows as first shown. Sorting
    // in the browser moves only the rows.
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const std::size_t i = order[rank];
        const Measured& bench = measured[i];
        // The id has to match the link written in the table row, hence the original index and not
        // the rank.
        html += "<section class=\"bench\" id=\"bench-" + std::to_string(i) + "\">\n<h2>" +
                html_text(bench.name) + "</h2>\n<p>" + std::to_string(bench.samples.size()) +
                " samples of " + std::to_string(bench.iterations_per_sample) +
                " iterations; median " + time_text(stats::median(bench.samples)) + " per iteration";
        // The comparison's text contains the baseline's name, so it is escaped as a whole.
        if (bench.comparison) html += "; " + html_text(comparison_text(*bench.comparison));
        html += "</p>\n";
        html += density_plot(bench, baseline_name);
        html += samples_plot(bench, baseline_name);
        html += "</section>\n";
    }
    // Has to come after the table, because the script looks up `summary` as soon as it runs.
    html += sort_script;
    html += "</body>\n</html>\n";
    return html;
}

Result<void, std::string> write_report(const std::string& folder, const Recording& recording,
                                       std::span<const Measured> measured) {
    // The folder must exist before the file can be written into it; if it cannot be made, that
    // error is returned and no page is built.
    auto made = make_dirs(folder);
    if (!made) return made;
    return write_file_atomically(folder + "/index.html", report_html(recording, measured));
}

} // namespace orbatest::bench_record
