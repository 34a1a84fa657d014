// Baseline comparison statistics, samples files, their names and the texts of a comparison.
// p-values were computed independently with SciPy (mannwhitneyu, two-sided, asymptotic, with
// continuity correction).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_record/change.hpp"
#include "bench_record/compare.hpp"
#include "bench_record/sample_file.hpp"
#include "bench_record/settings.hpp"
#include "bench_record/text_escape.hpp"
#include "orbatest/orbatest.hpp"
#include "stats.hpp"

namespace bench_record_test {

namespace br = orbatest::bench_record;

// Covers the path from two sample sets to a verdict and its text, the samples file written and
// read back, and the escaping of names for files, JSON and HTML. The statistics tests draw
// repeatable input from samples(), while the parsers and name rules run over tables of cases.
// Doubles are often compared through exact(), whose 17 significant digits tell any two different
// finite values apart, so equal text means an equal value and a failure shows the digits.
std::string exact(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

struct UTest {
    std::vector<double> a, b;
    double p;
};

// For "separated" U is 0 with mean 12.5 and deviation sqrt(25 * 11 / 12) = 4.787. The continuity
// correction gives z = 12 / 4.787 = 2.507, hence p = 0.0122. When all values are tied the rank
// variance is zero, so p must come out as 1 and not from a division by zero.
const orbatest::Cases<UTest> u_tests = {
    {"separated", {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 0.012185780355344813}},
    {"ties", {{1, 1, 2, 2, 3}, {2, 3, 3, 4, 4}, 0.05241162867102868}},
    {"all_tied", {{5, 5, 5}, {5, 5, 5}, 1.0}},
    {"unequal_sizes", {{3.5, 1.25, 9, 4}, {2, 8, 6.5, 7, 10, 11}, 0.24095466870157012}},
};

ORBA_TEST_CASES(mann_whitney_matches_scipy, u_tests, c) {
    ORBA_ASSERT_NEAR(br::mann_whitney_p(c.a, c.b), c.p, 1e-12);
    ORBA_ASSERT_NEAR(br::mann_whitney_p(c.b, c.a), c.p, 1e-12); // two-sided: symmetric
}

// A fixed pseudo-random set around `centre` with a few slow outliers, like a busy machine's.
std::vector<double> samples(double centre, std::size_t n, std::uint64_t seed) {
    std::vector<double> out;
    std::uint64_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^64, so a seed gives the same sequence on every
        // platform with IEEE doubles.
        x = x * 6364136223846793005u + 1442695040888963407u;
        // Keeps the top 53 bits and divides by 2^53, which a double holds exactly, so u lies in
        // [0, 1).
        const double u = static_cast<double>(x >> 11) / 9007199254740992.0;
        // The spread is 1 percent either way, and indexes 3, 20, 37 and so on are tripled. Around
        // 1000 the ordinary values lie between 990 and 1010 and the outliers near 3000.
        out.push_back(centre * (1.0 + 0.02 * (u - 0.5)) * (i % 17 == 3 ? 3.0 : 1.0));
    }
    return out;
}

ORBA_TEST(median_in_place_is_bit_exact_with_the_median) {
    // Covers a single value and both odd and even sizes, where the even ones need the mean of the
    // two middle values.
    for (std::size_t n : {1u, 2u, 3u, 10u, 11u, 100u, 101u}) {
        std::vector<double> values = samples(1234.5, n, n);
        // Taken before the in-place call gets the vector, so reordering there cannot affect the
        // expected value.
        const double expected = orbatest::stats::median(values);
        ORBA_ASSERT_EQ(exact(br::median_in_place(values)), exact(expected), "n = ", n);
    }
}

// `factor` scales the current samples, and `noise` is the relative change below which a difference
// is not reported: 0.02 means 2 percent.
struct Verdicts {
    double factor;
    double noise;
    br::Verdict verdict;
};

// Samples are times, so a factor above 1 is a regression. The same 1.3 that regresses at a
// threshold of 0.02 counts as no change at 0.5.
const orbatest::Cases<Verdicts> verdicts = {
    {"thirty_percent_slower", {1.3, 0.02, br::Verdict::Regressed}},
    {"thirty_percent_faster", {0.7, 0.02, br::Verdict::Improved}},
    {"same", {1.0, 0.02, br::Verdict::NoChange}},
    // Significant, but inside the noise threshold.
    {"one_percent_slower", {1.01, 0.02, br::Verdict::NoChange}},
    {"beyond_a_lower_threshold", {1.05, 0.01, br::Verdict::Regressed}},
    {"within_a_higher_threshold", {1.3, 0.5, br::Verdict::NoChange}},
};

ORBA_TEST_CASES(verdict, verdicts, c) {
    const std::vector<double> base = samples(1000.0, 200, 1);
    // Another seed and another size than the baseline, so even the factor 1.0 case compares two
    // different sets.
    std::vector<double> current = samples(1000.0, 150, 2);
    for (double& x : current)
        x *= c.factor;
    const br::Change change = br::compare(base, current, c.noise);
    ORBA_ASSERT_EQ(br::verdict_word(change.verdict), br::verdict_word(c.verdict));
    // The change is the ratio of the medians minus 1, so a factor of 1.3 gives roughly 0.3. It
    // must match to the last digit.
    ORBA_ASSERT_EQ(exact(change.median),
                   exact(orbatest::stats::median(current) / orbatest::stats::median(base) - 1.0));
    // The interval has to enclose the reported change, whichever way the verdict goes.
    ORBA_ASSERT(change.low <= change.median && change.median <= change.high);
}

ORBA_TEST(the_interval_is_the_same_every_time) {
    const std::vector<double> base = samples(50.0, 80, 3);
    const std::vector<double> current = samples(51.0, 90, 4);
    const br::Change first = br::compare(base, current, 0.02);
    const br::Change second = br::compare(base, current, 0.02);
    ORBA_ASSERT_EQ(exact(first.low), exact(second.low));
    ORBA_ASSERT_EQ(exact(first.high), exact(second.high));
    // Without this, an interval of zero width would pass the two equality checks above.
    ORBA_ASSERT(first.high - first.low > 0.0);
}

ORBA_TEST(comparison_texts) {
    // The values are median, low, high, p and verdict. Fractions become percentages with two
    // decimals, so -0.12314 reads -12.31%, and p is not printed. A plus sign is written for zero
    // as well, as the third text shows.
    ORBA_ASSERT_EQ(br::comparison_text({"main", br::Change{-0.12314, -0.13024, -0.11596, 0.001,
                                                           br::Verdict::Improved}}),
                   "change: -12.31% [-13.02% -11.60%] improved");
    ORBA_ASSERT_EQ(
        br::comparison_text({"main", br::Change{0.3, 0.25, 0.35, 0.0, br::Verdict::Regressed}}),
        "change: +30.00% [+25.00% +35.00%] regressed");
    ORBA_ASSERT_EQ(
        br::comparison_text({"main", br::Change{0.0, -0.01, 0.01, 0.9, br::Verdict::NoChange}}),
        "change: +0.00% [-1.00% +1.00%] no change");
    ORBA_ASSERT_EQ(br::comparison_text({"v1.2", br::NotInBaseline{}}),
                   "change: not in baseline v1.2");
}

ORBA_TEST(samples_files_read_back_exactly) {
    // The name holds quotes, a line break and a byte that is not UTF-8, and all must survive a
    // line-based format. The samples include 0.1, which has no exact binary form, a tiny value,
    // zero and the largest finite double.
    br::SavedBench bench{"a::\"b\"\n\xff/c",
                         {"Some CPU\n@ 3 GHz", "g++ 12", "Release", "2026-01-02T03:04:05Z"},
                         77,
                         {0.1, 1e-300, 12345.678, 0.0, 1.7976931348623157e308}};
    auto read = br::decode_samples_file(br::encode_samples_file(bench));
    ORBA_ASSERT(read.has_value(), read.error());
    ORBA_ASSERT_EQ(read->name, bench.name);
    ORBA_ASSERT_EQ(read->facts.cpu, "Some CPU @ 3 GHz"); // one line
    ORBA_ASSERT_EQ(read->facts.build_type, "Release");
    ORBA_ASSERT_EQ(read->iterations_per_sample, 77u);
    // Equal sizes must be certain before the loop indexes both vectors.
    ORBA_ASSERT_EQ(read->samples.size(), bench.samples.size());
    for (std::size_t i = 0; i < bench.samples.size(); ++i) {
        ORBA_ASSERT_EQ(exact(read->samples[i]), exact(bench.samples[i]));
    }
}

struct BadFile {
    std::string text;
    // Only the start of the message; the test accepts any text after it.
    std::string error;
};

const std::string header = "orbatest benchmark samples 1\nname x\ncpu c\ncompiler g\nbuild b\n"
                           "date d\niterations 4\n";

const orbatest::Cases<BadFile> bad_files = {
    {"empty", {"", "not an orbatest samples file"}},
    {"foreign", {"{\"benchmarks\": []}\n", "not an orbatest samples file"}},
    {"other_version", {"orbatest benchmark samples 2\n", "not an orbatest samples file"}},
    {"no_line_break", {"orbatest benchmark samples 1", "not an orbatest samples file"}},
    {"missing_field",
     {"orbatest benchmark samples 1\nname x\ncompiler g\n", "line 3: expected 'cpu ...'"}},
    {"bad_escape", {"orbatest benchmark samples 1\nname a%4\n", "line 2: the name is not encoded"}},
    {"raw_space_in_name",
     {"orbatest benchmark samples 1\nname a b\n", "line 2: the name is not encoded"}},
    {"bad_iterations",
     {"orbatest benchmark samples 1\nname x\ncpu c\ncompiler g\nbuild b\n"
      "date d\niterations -4\n",
      "line 7: not a count of iterations"}},
    {"no_samples", {header + "samples 0\n", "line 8: the sample count must be from 1"}},
    {"huge_count", {header + "samples 18446744073709551616\n", "line 8: the sample count"}},
    {"short", {header + "samples 3\n1.5\n2\n", "line 11: the file ends after 2 of 3 samples"}},
    {"nan", {header + "samples 2\n1.5\nnan\n", "line 10: not a sample"}},
    {"negative", {header + "samples 1\n-1\n", "line 9: not a sample"}},
    {"infinite", {header + "samples 1\n1e999\n", "line 9: not a sample"}},
    {"text_sample", {header + "samples 1\n12ns\n", "line 9: not a sample"}},
    {"trailing", {header + "samples 1\n12\nmore\n", "line 10: text after the last sample"}},
    {"no_final_break", {header + "samples 1\n12", "line 9: the file ends after 0 of 1"}},
    {"nul_bytes",
     {std::string("orbatest benchmark samples 1\0\n", 30), "not an orbatest samples file"}},
};

ORBA_TEST_CASES(damaged_files_are_errors, bad_files, c) {
    auto read = br::decode_samples_file(c.text);
    // Must hold before error() is read on the next line.
    ORBA_ASSERT(!read.has_value());
    ORBA_ASSERT_THAT(read.error(), orbatest::starts_with(c.error));
}

struct FileName {
    std::string bench;
    std::string file;
};

// Only a dot in front is encoded, so no result is hidden or names a parent folder: ".." becomes
// "%2E." plus the suffix. The percent sign is encoded too, so a literal "%2F" in a name cannot
// collide with an encoded slash.
const orbatest::Cases<FileName> file_names = {
    {"plain", {"parse::numbers_2", "parse::numbers_2.samples"}},
    {"slash_and_space", {"a/b c", "a%2Fb%20c.samples"}},
    {"leading_dot", {"..", "%2E..samples"}},
    {"dot_inside", {"v1.2", "v1.2.samples"}},
    {"bytes", {"\xc3\xa9\x01%", "%C3%A9%01%25.samples"}},
};

ORBA_TEST_CASES(file_names_stay_in_their_folder, file_names, c) {
    ORBA_ASSERT_EQ(br::samples_file_name(c.bench), c.file);
}

ORBA_TEST(long_names_are_cut_and_told_apart) {
    // Each slash takes three characters once encoded, so 300 of them make 900 and force a cut. The
    // names differ only in their last character, which lies beyond it, so the difference must come
    // from what follows the '~'.
    const std::string long_a = std::string(300, '/') + "a";
    const std::string long_b = std::string(300, '/') + "b";
    const std::string a = br::samples_file_name(long_a);
    const std::string b = br::samples_file_name(long_b);
    ORBA_ASSERT_LE(a.size(), 255u);
    ORBA_ASSERT_NE(a, b);
    // Both searches agree only if "%2F" stands complete in front of the first '~'; a cut inside an
    // escape would break this.
    ORBA_ASSERT_EQ(a.find("%2F~"), a.find('~') - 3); // cut after a whole escape
}

struct BaselineName {
    std::string name;
    bool valid;
};

// Dots are fine inside a name but not in front, which rules out ".." and hidden folders together.
// A name of 101 characters is refused.
const orbatest::Cases<BaselineName> baseline_names = {
    {"word", {"main", true}},
    {"version", {"v1.2-rc_3", true}},
    {"empty", {"", false}},
    {"parent", {"..", false}},
    {"hidden", {".x", false}},
    {"slash", {"a/b", false}},
    {"space", {"a b", false}},
    {"non_ascii", {"caf\xc3\xa9", false}},
    {"too_long", {std::string(101, 'a'), false}},
};

ORBA_TEST_CASES(baseline_names_are_one_plain_component, baseline_names, c) {
    ORBA_ASSERT_EQ(br::valid_baseline_name(c.name), c.valid);
}

ORBA_TEST(escaping_for_json_and_html) {
    ORBA_ASSERT_EQ(br::json_string_text("a\"b\\c\n\x7f\xc3\xa9"),
                   "a\\\"b\\\\c\\u000a\\u007f\xc3\xa9");
    ORBA_ASSERT_EQ(br::json_string_text("bad\xff"), "bad\\u00ff"); // not UTF-8: still valid JSON
    // Both kinds of quotes are escaped, so the text also fits inside an attribute value.
    ORBA_ASSERT_EQ(br::html_text("<a href='x'>&\"</a>"),
                   "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
    ORBA_ASSERT_EQ(br::html_text("bad\xff"), "bad&#xFF;");
    ORBA_ASSERT_EQ(br::json_number(1500.0), "1500");
    // JSON has no notation for NaN.
    ORBA_ASSERT_EQ(br::json_number(std::nan("")), "null");
}

} // namespace bench_record_test
