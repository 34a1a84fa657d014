#pragma once
// The sources of a property's choices: random (a generated case), a recorded sequence (a stored
// or shrunk case) and raw bytes (a fuzzer's input). Each records the choices it hands out, so
// every case, however it was made, can be replayed from its record alone.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "orbatest/property.hpp"

namespace orbatest::property {

// The end of a case that the property neither passed nor failed: a generator gave up on it
// (gen::filter), or it asked for more choices than a case may make. Not a std::exception, so
// that `catch (const std::exception&)` in code under test lets it through.
struct Rejected {
    std::string why;
};

// splitmix64: small, fast, and every seed gives a good stream.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A value in [0, max], without modulo bias worth speaking of (Lemire's multiply-shift).
    std::uint64_t below_or_at(std::uint64_t max) {
        if (max == UINT64_MAX) return next();
        return static_cast<std::uint64_t>(
            (static_cast<unsigned __int128>(next()) * (static_cast<unsigned __int128>(max) + 1)) >>
            64);
    }

private:
    std::uint64_t state_;
};

// The seed of case `index` of a run with `seed`.
std::uint64_t case_seed(std::uint64_t seed, std::uint64_t index);

// The most choices one case may make; a case that asks for more is rejected.
inline constexpr std::size_t kMaxChoices = 64 * 1024;

class ChoiceSource final : public gen::Source {
public:
    enum class Mode { random, replay, bytes };

    // A generated case: random choices from `seed`, with edge values (0, the maximum, small
    // numbers) more often than chance.
    static ChoiceSource random(std::uint64_t seed);
    // A replayed case: the choices of `prefix`, each cut to its maximum, then zeros.
    static ChoiceSource replay(std::span<const std::uint64_t> prefix);
    // A fuzzer's case: each choice read from the next bytes, then zeros.
    static ChoiceSource bytes(std::span<const unsigned char> data);

    std::uint64_t choose(std::uint64_t max) override;
    bool flag(double probability) override;

    // The choices handed out so far.
    const std::vector<std::uint64_t>& recorded() const { return recorded_; }
    std::vector<std::uint64_t> take_recorded() && { return std::move(recorded_); }

private:
    explicit ChoiceSource(Mode mode) : mode_(mode) {}
    std::uint64_t record(std::uint64_t value);

    Mode mode_;
    Rng rng_{0};
    std::span<const std::uint64_t> prefix_;
    std::span<const unsigned char> data_;
    std::size_t read_ = 0; // of prefix_ or data_
    std::vector<std::uint64_t> recorded_;
};

} // namespace orbatest::property
