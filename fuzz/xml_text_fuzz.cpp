// Fuzz target: the text pieces of the JUnit report. Whatever the bytes, the CDATA wrapping must be
// one line of well-formed CDATA sections and line-feed references, and an escaped attribute value
// must stay inside its quotation marks; both must read back as the input with the characters XML
// cannot carry replaced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formatters/xml.hpp"

namespace {

using orbatest::formatters::replace_chars_forbidden_in_xml;

bool forbidden(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

void check_xml_chars(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (forbidden(static_cast<unsigned char>(text[i]))) std::abort();
        if (text.substr(i, 3) == "\xEF\xBF\xBE" || text.substr(i, 3) == "\xEF\xBF\xBF") std::abort();
    }
}

// Reads CDATA sections and "&#xA;" references back into text; aborts on anything else.
std::string read_cdata(std::string_view xml) {
    constexpr std::string_view open = "<![CDATA[";
    constexpr std::string_view close = "]]>";
    constexpr std::string_view line_feed = "&#xA;";
    std::string out;
    while (!xml.empty()) {
        if (xml.substr(0, open.size()) == open) {
            const std::size_t end = xml.find(close, open.size());
            if (end == std::string_view::npos) std::abort();
            out.append(xml.substr(open.size(), end - open.size()));
            xml.remove_prefix(end + close.size());
        } else if (xml.substr(0, line_feed.size()) == line_feed) {
            out.push_back('\n');
            xml.remove_prefix(line_feed.size());
        } else {
            std::abort();
        }
    }
    return out;
}

// Reads an attribute value back; aborts on a character that would end or break it.
std::string read_attribute(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"' || c == '<' || c == '\n') std::abort();
        if (c != '&') {
            out.push_back(c);
            continue;
        }
        bool matched = false;
        for (auto [entity, text] : {std::pair<std::string_view, char>{"&amp;", '&'},
                                    {"&lt;", '<'}, {"&quot;", '"'}, {"&#xA;", '\n'}}) {
            if (value.substr(i, entity.size()) == entity) {
                out.push_back(text);
                i += entity.size() - 1;
                matched = true;
                break;
            }
        }
        if (!matched) std::abort();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string expected = replace_chars_forbidden_in_xml(input);

    const std::string cdata = orbatest::formatters::str_to_cdata(input);
    if (cdata.find('\n') != std::string::npos) std::abort();
    check_xml_chars(cdata);
    if (read_cdata(cdata) != expected) std::abort();

    const std::string attribute = orbatest::formatters::escape_attribute(input);
    check_xml_chars(attribute);
    if (read_attribute(attribute) != expected) std::abort();
    return 0;
}
