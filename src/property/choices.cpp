// The three sources of choices.
#include "property/choices.hpp"

#include <algorithm>

namespace orbatest::property {

// The result depends only on the run's seed and the index, so a case can be regenerated without
// running the ones before it.
std::uint64_t case_seed(std::uint64_t seed, std::uint64_t index) {
    Rng mix(seed ^ (index * 0xD1B54A32D192ED03ULL));
    mix.next();
    return mix.next();
}

ChoiceSource ChoiceSource::random(std::uint64_t seed) {
    ChoiceSource source(Mode::random);
    source.rng_ = Rng(seed);
    source.recorded_.reserve(64);
    return source;
}

// Keeps a view, not a copy, so the prefix must outlive the source.
ChoiceSource ChoiceSource::replay(std::span<const std::uint64_t> prefix) {
    ChoiceSource source(Mode::replay);
    source.prefix_ = prefix;
    source.recorded_.reserve(prefix.size());
    return source;
}

ChoiceSource ChoiceSource::bytes(std::span<const unsigned char> data) {
    ChoiceSource source(Mode::bytes);
    source.data_ = data;
    return source;
}

std::uint64_t ChoiceSource::record(std::uint64_t value) {
    if (recorded_.size() >= kMaxChoices) throw Rejected{"the case made too many choices"};
    recorded_.push_back(value);
    return value;
}

std::uint64_t ChoiceSource::choose(std::uint64_t max) {
    switch (mode_) {
    case Mode::random: {
        const std::uint64_t roll = rng_.next();
        // One case in eight of each kind: the simplest value, the far end, a small one; the
        // rest spread over the whole range.
        switch (roll & 7) {
        case 0: return record(0);
        case 1: return record(max);
        case 2: return record(rng_.below_or_at(std::min<std::uint64_t>(max, 16)));
        default: return record(rng_.below_or_at(max));
        }
    }
    case Mode::replay: {
        const std::uint64_t value = read_ < prefix_.size() ? prefix_[read_++] : 0;
        // The cut value is recorded, so the record holds what the property actually received.
        return record(std::min(value, max));
    }
    case Mode::bytes: {
        // As many bytes as the maximum needs, big-endian, folded into range.
        std::uint64_t value = 0;
        // With max 300 two bytes are read: 0x01 0x90 make 400, and 400 % 301 is 99. With max 0
        // none is read.
        for (std::uint64_t left = max; left != 0; left >>= 8) {
            const unsigned char byte = read_ < data_.size() ? data_[read_++] : 0;
            value = (value << 8) | byte;
        }
        // For the full range max + 1 would wrap to 0 and divide by zero.
        if (max != UINT64_MAX) value %= max + 1;
        return record(value);
    }
    }
    return record(0);
}

bool ChoiceSource::flag(double probability) {
    if (mode_ == Mode::random) {
        // The top 53 bits scaled by 2^-53 give a value in [0, 1), so probability 0 never yields
        // true and 1 always does.
        const double roll = static_cast<double>(rng_.next() >> 11) * 0x1.0p-53;
        return record(roll < probability ? 1 : 0) == 1;
    }
    // The probability plays no part here. Both branches record 0 or 1, so a replay returns the
    // same flag.
    return choose(1) == 1;
}

} // namespace orbatest::property
