#pragma once
// Parameterised and typed tests: ORBA_TEST_CASES and ORBA_TEST_TYPES. Every case is a test of its
// own, named `ident::<label or index>` or `ident::<type>`.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "orbatest/registration.hpp"

namespace orbatest {

// One row of a table of cases: a value and an optional label. The test of a labelled case is
// named `ident::<label>`, that of an unlabelled one `ident::<index>` (counted from 0). A label
// must be valid UTF-8, not empty, without control characters and without a space at either end.
//
//   const orbatest::Cases<int> sizes = {{"empty", 0}, {"one", 1}, 4096};
template <class T> struct Case {
    Case(T case_value) : label(), value(std::move(case_value)) {}
    Case(std::string case_label, T case_value)
        : label(std::move(case_label)), value(std::move(case_value)) {}

    std::string label; // empty: the case is named by its index
    T value;
};

// A table of cases for ORBA_TEST_CASES.
template <class T> using Cases = std::vector<Case<T>>;

namespace detail {

// A row of a table: an orbatest::Case, or a bare value (named by its index).
template <class Row> struct CaseRow {
    using Value = Row;
    static const Row& value(const Row& row) { return row; }
    static std::string_view label(const Row&) { return {}; }
};
template <class T> struct CaseRow<Case<T>> {
    using Value = T;
    static const T& value(const Case<T>& row) { return row.value; }
    static std::string_view label(const Case<T>& row) { return row.label; }
};

template <class Table>
using CaseRowOf = CaseRow<std::remove_cvref_t<decltype(*std::begin(std::declval<Table&>()))>>;
// The type of the values of a table.
template <class Table> using CaseValue = typename CaseRowOf<Table>::Value;

template <class Table> const CaseValue<Table>& case_value(Table& table, std::size_t index) {
    return CaseRowOf<Table>::value(
        *std::next(std::begin(table), static_cast<std::ptrdiff_t>(index)));
}

template <class Table> std::vector<std::string_view> case_labels(Table& table) {
    std::vector<std::string_view> labels;
    for (const auto& row : table)
        labels.push_back(CaseRowOf<Table>::label(row));
    return labels;
}

// Registers one test per label (an empty label stands for the case's index); the test of case i
// calls run(i).
bool register_cases(const StaticEntry* entry, const std::vector<std::string_view>& labels,
                    void (*run)(std::size_t));
// Registers one test per type of `spelled_types`, the parenthesised type list as written;
// the test of type i calls run(i).
bool register_types(const StaticEntry* entry, std::string_view spelled_types, std::size_t count,
                    void (*run)(std::size_t));

} // namespace detail
} // namespace orbatest

#define ORBA_DETAIL_STRINGIZE(x) #x

// Declares a test for every case of `table`: an orbatest::Cases<T>, or any container or array of
// orbatest::Case<T> or of plain values, defined before the macro. The body receives the value of
// its case as `const T& param`. The braces that follow are the body. Attributes apply to every
// case.
#define ORBA_TEST_CASES(ident, table, param, ...)                                                  \
    static const auto& orba_table_##ident = table;                                                 \
    static void orba_test_##ident(                                                                 \
        const ::orbatest::detail::CaseValue<decltype(orba_table_##ident)>&);                       \
    static void orba_case_##ident(std::size_t orba_index) {                                        \
        orba_test_##ident(::orbatest::detail::case_value(orba_table_##ident, orba_index));         \
    }                                                                                              \
    ORBA_DETAIL_ENTRY(ident, (nullptr, nullptr, nullptr, nullptr, 0, 0)                            \
                          __VA_OPT__(, ) __VA_ARGS__);                                             \
    [[maybe_unused]] static const bool orba_registered_##ident =                                   \
        ::orbatest::detail::register_cases(&orba_entry_##ident,                                    \
                                           ::orbatest::detail::case_labels(orba_table_##ident),    \
                                           &orba_case_##ident);                                    \
    static void orba_test_##ident(                                                                 \
        const ::orbatest::detail::CaseValue<decltype(orba_table_##ident)>& param)

// Declares a test for every type of `types`, a parenthesised list such as (int, long, std::string);
// the body is a template over the type named `T`. The tests are named `ident::<type>`, the type
// as written in the list.
#define ORBA_TEST_TYPES(ident, T, types, ...)                                                      \
    template <class T> static void orba_test_##ident();                                            \
    template <class... Ts>                                                                         \
    static constexpr void (*orba_types_##ident[])() = {&orba_test_##ident<Ts>...};                 \
    static void orba_case_##ident(std::size_t orba_index) {                                        \
        orba_types_##ident<ORBA_DETAIL_UNPAREN types>[orba_index]();                               \
    }                                                                                              \
    ORBA_DETAIL_ENTRY(ident, (nullptr, nullptr, nullptr, nullptr, 0, 0)                            \
                          __VA_OPT__(, ) __VA_ARGS__);                                             \
    [[maybe_unused]] static const bool orba_registered_##ident =                                   \
        ::orbatest::detail::register_types(                                                        \
            &orba_entry_##ident, ORBA_DETAIL_STRINGIZE(types),                                     \
            std::size(orba_types_##ident<ORBA_DETAIL_UNPAREN types>), &orba_case_##ident);         \
    template <class T> static void orba_test_##ident()
