#include "overloaded.hpp"
#include "types.hpp"

#include "runtime/panic.hpp"

namespace orbatest {

std::variant<TestName::StaticName, TestName::OwnedName, TestName::AlignedName>
TestName::value() const {
    switch (case_) {
    case 0:
        return StaticName{text_};
    case 1:
        return OwnedName{std::string(text_)};
    default:
        if (owned_text_) return AlignedName{std::string(text_), padding_};
        return AlignedName{text_, padding_};
    }
}

std::string_view TestDesc::test_mode() const {
    if (ignore) return {};
    if (should_panic.kind != ShouldPanic::Kind::No) return "should panic";
    if (compile_fail) return "compile fail";
    if (no_run) return "compile";
    return {};
}

NamePadding TestFn::padding() const {
    return is_benchmark() ? NamePadding::PadOnRight : NamePadding::PadNone;
}

bool TestFn::is_benchmark() const {
    return std::holds_alternative<StaticBench>(v_) || std::holds_alternative<DynamicBench>(v_);
}

namespace {

// A copy of a registry entry's description that reads the entry's name text instead of copying
// it: registry entries live as long as the process.
// Every field is listed below; a field added to TestDesc must be added there too, or the copy
// would silently carry its default (the compiler does not warn for members with initialisers).
static_assert(sizeof(TestDesc) == 168, "TestDesc changed: copy the new field in entry_desc");
TestDesc entry_desc(const TestDesc& d) {
    return TestDesc{TestName::borrowing(d.name),
                    d.ignore,
                    d.ignore_message,
                    d.source_path,
                    d.start_line,
                    d.start_col,
                    d.end_line,
                    d.end_col,
                    d.should_panic,
                    d.compile_fail,
                    d.no_run,
                    d.test_type,
                    d.timeout,
                    d.tags};
}

} // namespace

TestDescAndFn make_owned_test(const TestDescAndFn& entry) {
    const auto& body = entry.body.value();
    if (auto* t = std::get_if<TestFn::StaticTest>(&body)) return {entry_desc(entry.desc), *t};
    if (auto* b = std::get_if<TestFn::StaticBench>(&body)) return {entry_desc(entry.desc), *b};
    runtime::fatal_error("non-static tests passed to test::test_main_static");
}

TestList make_test_list(std::span<const TestDescAndFn* const> registry) {
    TestList list;
    list.tests.reserve(registry.size());
    for (const auto* entry : registry) list.tests.push_back(make_owned_test(*entry));
    list.sorted_by_name = true;
    return list;
}

} // namespace orbatest
