#pragma once
// The value a test or benchmark body may return: success, or a failure text.

#include <optional>
#include <string>
#include <utility>

namespace orbatest {

// Success, or a failure with a text saying why. Bodies declared with ORBA_TEST_OUTCOME and
// ORBA_BENCH_OUTCOME return one; `return orbatest::failure("...")` fails the test without a panic.
class Outcome {
public:
    // Success.
    Outcome() = default;
    // A failure carrying `text`.
    static Outcome failure(std::string text) {
        Outcome o;
        o.failure_ = std::move(text);
        return o;
    }

    bool is_ok() const { return !failure_.has_value(); }
    explicit operator bool() const { return is_ok(); }
    // The failure text; only meaningful when !is_ok().
    const std::string& failure_text() const { return *failure_; }
    std::string take_failure_text() && { return std::move(*failure_); }

private:
    std::optional<std::string> failure_{};
};

// The successful outcome: `return orbatest::ok();`
inline Outcome ok() {
    return Outcome{};
}

// A failed outcome with a message: `return orbatest::failure("checksum mismatch");`
inline Outcome failure(std::string text) {
    return Outcome::failure(std::move(text));
}

} // namespace orbatest
