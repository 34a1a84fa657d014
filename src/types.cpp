#include "overloaded.hpp"
#include "types.hpp"

#include "runtime/panic.hpp"

namespace orbatest {
namespace {
} // namespace

std::string_view TestName::as_slice() const {
    return std::visit(overloaded{
                          [](const StaticName& n) { return n.text; },
                          [](const OwnedName& n) { return std::string_view(n.text); },
                          [](const AlignedName& n) {
                              return std::visit(
                                  [](const auto& t) { return std::string_view(t); }, n.text);
                          },
                      },
                      v_);
}

NamePadding TestName::padding() const {
    if (auto* a = std::get_if<AlignedName>(&v_)) return a->padding;
    return NamePadding::PadNone;
}

TestName TestName::with_padding(NamePadding padding) const {
    return std::visit(overloaded{
                          [&](const StaticName& n) {
                              return TestName(AlignedName{n.text, padding});
                          },
                          [&](const OwnedName& n) {
                              return TestName(AlignedName{std::string(n.text), padding});
                          },
                          [&](const AlignedName& n) { return TestName(AlignedName{n.text, padding}); },
                      },
                      v_);
}

std::string TestDesc::padded_name(std::size_t column_count, NamePadding padding) const {
    std::string name(this->name.as_slice());
    std::size_t fill = column_count > name.size() ? column_count - name.size() : 0;
    if (padding == NamePadding::PadOnRight) name.append(fill, ' ');
    return name;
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

TestDescAndFn make_owned_test(const TestDescAndFn& entry) {
    const auto& body = entry.body.value();
    if (auto* t = std::get_if<TestFn::StaticTest>(&body)) return {entry.desc, *t};
    if (auto* b = std::get_if<TestFn::StaticBench>(&body)) return {entry.desc, *b};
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
