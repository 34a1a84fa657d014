#pragma once
// ORBA_ASSERT_PRED(pred, args...) and ORBA_CHECK_PRED: the predicate called with the arguments
// must return true; the report shows every argument's value.

#include <string>
#include <vector>

#include "orbatest/assertions.hpp"

namespace orbatest::detail {

// `site.first` is the predicate as written, `site.second` the arguments as written.
void pred_failed(const AssertSite& site, const std::vector<std::string>& values);

template <class... Args>
[[gnu::cold, gnu::noinline]] void report_pred(const AssertSite& site, const Args&... args) {
    pred_failed(site, {::orbatest::to_text(args)...});
}

template <class Pred, class... Args>
void assert_pred(const AssertSite& site, const Pred& pred, const Args&... args) {
    if (!static_cast<bool>(pred(args...))) [[unlikely]] {
        report_pred(site, args...);
    }
}

} // namespace orbatest::detail

// Fails the test unless pred(args...) is true (pred: a function, function object or lambda; an
// overloaded function needs a cast or a lambda). Each argument is evaluated once.
#define ORBA_ASSERT_PRED(pred, ...)                                                                \
    ::orbatest::detail::assert_pred(ORBA_DETAIL_SITE(true, #pred, #__VA_ARGS__, nullptr), pred,    \
                                    __VA_ARGS__)
#define ORBA_CHECK_PRED(pred, ...)                                                                 \
    ::orbatest::detail::assert_pred(ORBA_DETAIL_SITE(false, #pred, #__VA_ARGS__, nullptr), pred,   \
                                    __VA_ARGS__)
