#pragma once
// A small error-or-value type with the member names of std::expected, so that moving to
// <expected> later is mechanical.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace orbatest {

// Wraps an error value so that Result can be built from it unambiguously.
template <class E>
struct Unexpected {
    E error;
};

// Builds an Unexpected from an error value: `return unexpected(IoError{...});`
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

// Either a value of type T or an error of type E.
template <class T, class E>
class [[nodiscard]] Result {
public:
    Result()
        requires std::is_default_constructible_v<T>
        : v_(std::in_place_index<0>) {}
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Result(Unexpected<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// Success without a value, or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class G>
    Result(Unexpected<G> e) : err_(true), e_(std::move(e.error)) {}

    bool has_value() const { return !err_; }
    explicit operator bool() const { return has_value(); }
    void value() const {}

    E& error() & { return e_; }
    const E& error() const& { return e_; }
    E&& error() && { return std::move(e_); }

private:
    bool err_ = false;
    E e_{};
};

} // namespace orbatest

// Propagates the error of an expression whose type is a Result: evaluates to nothing on success.
#define ORBA_TRY(expr)                                                                             \
    do {                                                                                           \
        auto orba_try_result_ = (expr);                                                            \
        if (!orba_try_result_) return ::orbatest::unexpected(std::move(orba_try_result_).error()); \
    } while (0)
