#pragma once
// Sections: ORBA_SECTION("name") { ... } inside a test body, nestable. The body runs once per
// leaf section, each time from the top, so the set-up before a section is fresh for every leaf.

#include <string_view>

namespace orbatest::detail {

// One section of the body's current run: entered when the run takes it, else skipped.
class Section {
public:
    explicit Section(std::string_view name) noexcept;
    ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    explicit operator bool() const { return entered_; }

private:
    void* node_ = nullptr;
    int uncaught_ = 0;
    bool entered_ = false;
};

} // namespace orbatest::detail

#define ORBA_DETAIL_SECTION_CAT2(a, b) a##b
#define ORBA_DETAIL_SECTION_CAT(a, b) ORBA_DETAIL_SECTION_CAT2(a, b)
#define ORBA_DETAIL_SECTION(n, name)                                                               \
    if (const ::orbatest::detail::Section ORBA_DETAIL_SECTION_CAT(orba_section_, n){name};         \
        ORBA_DETAIL_SECTION_CAT(orba_section_, n))

// A section of the test body; the braces that follow are its body. Each run of the test's body
// enters one path of sections down to a leaf (a section without sections inside) and skips the
// others; the body is run again until every leaf has run. A failure ends the leaf that raised it,
// not the test's other leaves; reports raised inside name the path: `in section "parse" >
// "octal"`. Names must differ among the sections of one parent. A section outside a test's own
// thread (in a thread the test started) always runs.
#define ORBA_SECTION(name) ORBA_DETAIL_SECTION(__COUNTER__, name)
