// TestName: its cases, padding, copies, moves and names that borrow a registry entry's text.

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "orbatest/orbatest.hpp"
#include "types.hpp"

namespace {

using orbatest::NamePadding;
using orbatest::TestName;

// What a name shows of itself: case, text, padding, and for an aligned name whether the text is
// owned (the alternative of value()).
struct Seen {
    // Position of the held alternative: the rows below expect 0 for a static name, 1 for an owned
    // one and 2 for an aligned one.
    std::size_t case_index;
    std::string text;
    NamePadding padding;
    // Empty for a name that is not aligned; otherwise true when the text is held as a std::string
    // and false when it is only a view.
    std::optional<bool> aligned_owned;
    friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const TestName& name) {
    std::optional<bool> aligned_owned;
    // Kept in a local because std::get_if needs the address of a variant, and the pointer it
    // returns is read on the next lines.
    auto value = name.value();
    if (auto* aligned = std::get_if<TestName::AlignedName>(&value)) {
        aligned_owned = std::holds_alternative<std::string>(aligned->text);
    }
    // The text is copied into a std::string, so a snapshot stays usable after the name is moved
    // from or destroyed.
    return {name.case_index(), std::string(name.as_slice()), name.padding(), aligned_owned};
}

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{" << s.case_index << ", \"" << s.text << "\", " << static_cast<int>(s.padding)
               << ", " << (s.aligned_owned ? (*s.aligned_owned ? "owned" : "static") : "-") << "}";
}

const char static_text[] = "static::name";

ORBA_TEST(every_case_and_its_padded_forms) {
    struct Case {
        const char* what;
        TestName name;
        Seen expected;
        Seen padded; // with_padding(PadOnRight)
    };
    const Case cases[] = {
        {"static",
         TestName::static_name(static_text),
         {0, static_text, NamePadding::PadNone, std::nullopt},
         {2, static_text, NamePadding::PadOnRight, false}},
        {"owned",
         TestName::owned_name("owned::name"),
         {1, "owned::name", NamePadding::PadNone, std::nullopt},
         {2, "owned::name", NamePadding::PadOnRight, true}},
        {"empty owned",
         TestName::owned_name(""),
         {1, "", NamePadding::PadNone, std::nullopt},
         {2, "", NamePadding::PadOnRight, true}},
        {"aligned static",
         TestName(TestName::AlignedName{std::string_view("a"), NamePadding::PadOnRight}),
         {2, "a", NamePadding::PadOnRight, false},
         {2, "a", NamePadding::PadOnRight, false}},
        {"aligned owned",
         TestName(TestName::AlignedName{std::string("b"), NamePadding::PadNone}),
         {2, "b", NamePadding::PadNone, true},
         {2, "b", NamePadding::PadOnRight, true}},
        {"default",
         TestName(),
         {0, "", NamePadding::PadNone, std::nullopt},
         {2, "", NamePadding::PadOnRight, false}},
    };
    // The steps share state: copy is taken from the untouched row and later moved from, and moved
    // is in turn consumed by the rvalue call of with_padding, so their order matters.
    for (const Case& c : cases) {
        ORBA_ASSERT_EQ(seen(c.name), c.expected, c.what);
        ORBA_ASSERT_EQ(seen(c.name.with_padding(NamePadding::PadOnRight)), c.padded, c.what);
        // The original is left as it was by a copying with_padding.
        ORBA_ASSERT_EQ(seen(c.name), c.expected, c.what);

        TestName copy = c.name;
        ORBA_ASSERT_EQ(seen(copy), c.expected, c.what);
        TestName borrowed = TestName::borrowing(c.name);
        ORBA_ASSERT_EQ(seen(borrowed), c.expected, c.what);
        // Equal text would not prove borrowing, so the addresses are compared: both names must
        // show the same characters in memory.
        ORBA_ASSERT(borrowed.as_slice().data() == c.name.as_slice().data(), c.what);
        // Padding works on a temporary copy of borrowed; a name borrowed from an owned one must
        // still come out with owned text, as c.padded demands.
        ORBA_ASSERT_EQ(seen(TestName(borrowed).with_padding(NamePadding::PadOnRight)), c.padded,
                       c.what);

        TestName moved = std::move(copy);
        ORBA_ASSERT_EQ(seen(moved), c.expected, c.what);
        // A moved-from name must read as empty, for static text as well as owned.
        ORBA_ASSERT_EQ(copy.as_slice(), "", c.what);
        TestName padded = std::move(moved).with_padding(NamePadding::PadOnRight);
        ORBA_ASSERT_EQ(seen(padded), c.padded, c.what);
    }
}

// An owned text belongs to each copy: it outlives the name it was copied from, and assignment
// replaces it.
ORBA_TEST(owned_text_is_each_copys_own) {
    // 300 characters exceed the small-string buffer of the common standard libraries; the optional
    // lets the test destroy the original before the copy is read.
    std::optional<TestName> original(TestName::owned_name(std::string(300, 'x')));
    TestName copy = *original;
    ORBA_ASSERT(copy.as_slice().data() != original->as_slice().data());
    original.reset();
    ORBA_ASSERT_EQ(copy.as_slice(), std::string(300, 'x'));

    TestName other = TestName::owned_name("other");
    other = copy;
    ORBA_ASSERT_EQ(other.as_slice(), std::string(300, 'x'));
    other = TestName::static_name(static_text);
    ORBA_ASSERT_EQ(seen(other), (Seen{0, static_text, NamePadding::PadNone, std::nullopt}));
    // Self-assignment goes through a reference; other holds static text by now, and it must
    // survive.
    TestName& same = other;
    other = same;
    ORBA_ASSERT_EQ(other.as_slice(), static_text);
}

} // namespace
