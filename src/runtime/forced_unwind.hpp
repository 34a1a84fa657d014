#pragma once
// Thread cancellation and pthread_exit unwind the stack with a "forced unwind" that code catches
// as abi::__forced_unwind& and must rethrow. That exception has no C++ object behind it, so the
// undefined-behaviour sanitizer's null-reference check reports the catch itself; functions that
// catch it opt out of that one check.

#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 8)
#define ORBA_CATCHES_FORCED_UNWIND __attribute__((no_sanitize("null")))
#else
#define ORBA_CATCHES_FORCED_UNWIND
#endif
