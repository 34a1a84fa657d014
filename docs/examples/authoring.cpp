// Matchers, sections, report context, C strings and predicates: the samples of
// docs/writing-tests.md and docs/migrating.md. Every test here passes.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"

namespace {

int parse_port(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("port: empty text");
    return std::stoi(text);
}

bool is_port(int n) { return n > 0 && n < 65536; }

} // namespace

namespace authoring {

ORBA_TEST(matchers) {
    const std::string greeting = "hello, world";
    const std::vector<int> ports = {80, 443, 8080};
    ORBA_ASSERT_THAT(greeting, orbatest::starts_with("hello"));
    ORBA_ASSERT_THAT(greeting, orbatest::all_of(orbatest::contains("lo, w"),
                                                orbatest::not_(orbatest::ends_with("!"))));
    ORBA_ASSERT_THAT(ports, orbatest::elements_are(80, orbatest::gt(400), orbatest::ge(8000)));
    ORBA_ASSERT_THAT(ports, orbatest::unordered_elements_are(8080, 80, 443));
    ORBA_ASSERT_THAT(ports, orbatest::each(orbatest::any_of(orbatest::lt(1024), 8080)));
    ORBA_CHECK_THAT(ports, orbatest::size_is(orbatest::le(3)), "after loading ", "ports.conf");
    ORBA_CHECK_THAT(0.1 + 0.2, orbatest::near(0.3, 1e-12));
    // The exact what() text, or any matcher on it; a plain string means "contains".
    ORBA_ASSERT_THROWS(parse_port(""), std::invalid_argument, orbatest::eq("port: empty text"));
    ORBA_ASSERT_THROWS(parse_port(""), std::invalid_argument, "empty");
}

// A matcher of your own: derive from orbatest::Matcher, say what matches and describe it.
struct IsEven : orbatest::Matcher {
    bool matches(int n) const { return n % 2 == 0; }
    std::string describe() const { return "an even number"; }
    // Optional: a detail for the report ("detail: leaves 1 when halved").
    std::string explain(int n) const { return n % 2 != 0 ? "leaves 1 when halved" : ""; }
};

ORBA_TEST(own_matchers) {
    ORBA_ASSERT_THAT(8080, IsEven{});
    // From a predicate: the description and a callable.
    const auto is_port_number = orbatest::matcher("a port number", is_port);
    ORBA_ASSERT_THAT(443, is_port_number);
    ORBA_ASSERT_THAT(std::vector<int>({22, 443}), orbatest::each(is_port_number));
}

ORBA_TEST(sections) {
    // Runs once for each leaf section, from the top: every leaf gets a fresh map.
    std::map<std::string, int> config = {{"port", 80}};
    ORBA_SECTION("override") {
        config["port"] = 8080;
        ORBA_SECTION("kept") { ORBA_ASSERT_EQ(config.at("port"), 8080); }
        ORBA_SECTION("reset") {
            config["port"] = 80;
            ORBA_ASSERT_EQ(config.at("port"), 80);
        }
    }
    ORBA_SECTION("erase") {
        config.erase("port");
        ORBA_ASSERT(config.empty()); // this leaf never saw the override: a fresh start
    }
}

ORBA_TEST(context) {
    const std::vector<std::string> lines = {"80", "443"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Every failure report in this scope ends with these lines.
        ORBA_SCOPED_TRACE("line ", i + 1, " of ports.conf");
        ORBA_INFO("parsing ", lines[i]);
        const int port = parse_port(lines[i]);
        ORBA_CAPTURE(port);
        ORBA_CHECK_PRED(is_port, port);
        if (port == 0) ORBA_ADD_FAILURE("port 0 in line ", i + 1);
    }
    ORBA_ASSERT(!orbatest::has_failure());
}

ORBA_TEST(c_strings) {
    const char* scheme = "HTTP";
    ORBA_ASSERT_STREQ(scheme, "HTTP"); // by the characters, not the addresses
    ORBA_ASSERT_STRNE(scheme, "HTTPS");
    ORBA_ASSERT_STRCASEEQ(scheme, "http");
    ORBA_ASSERT_STRCASENE(scheme, "ftp");
}

} // namespace authoring
