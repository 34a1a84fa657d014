#pragma once
// Non-fatal checks: each ORBA_CHECK... tests what its ORBA_ASSERT... twin tests, but a failure
// only writes its report (with the place) to the test's output and lets the test go on. The test
// fails when it ends if any check failed, checks in threads it started included.

#include "orbatest/assertions.hpp"

#define ORBA_CHECK(cond, ...) ORBA_DETAIL_COND(false, cond, #cond, __VA_ARGS__)
#define ORBA_CHECK_EQ(a, b, ...) ORBA_DETAIL_COMPARE(false, Eq, a, b, #a, #b, __VA_ARGS__)
#define ORBA_CHECK_NE(a, b, ...) ORBA_DETAIL_COMPARE(false, Ne, a, b, #a, #b, __VA_ARGS__)
#define ORBA_CHECK_LT(a, b, ...) ORBA_DETAIL_COMPARE(false, Lt, a, b, #a, #b, __VA_ARGS__)
#define ORBA_CHECK_LE(a, b, ...) ORBA_DETAIL_COMPARE(false, Le, a, b, #a, #b, __VA_ARGS__)
#define ORBA_CHECK_GT(a, b, ...) ORBA_DETAIL_COMPARE(false, Gt, a, b, #a, #b, __VA_ARGS__)
#define ORBA_CHECK_GE(a, b, ...) ORBA_DETAIL_COMPARE(false, Ge, a, b, #a, #b, __VA_ARGS__)
#define ORBA_CHECK_NEAR(a, b, tolerance, ...)                                                      \
    ORBA_DETAIL_NEAR(false, a, b, tolerance, #a, #b, #tolerance, __VA_ARGS__)
#define ORBA_CHECK_FLOAT_EQ(a, b, ...) ORBA_DETAIL_FLOAT_EQ(false, a, b, #a, #b, __VA_ARGS__)
#define ORBA_CHECK_THROWS(statement, type, ...)                                                    \
    ORBA_DETAIL_THROWS(__COUNTER__, false, statement, type, #statement, #type, __VA_ARGS__)
#define ORBA_CHECK_NO_THROW(statement) ORBA_DETAIL_NO_THROW(false, statement, #statement)
