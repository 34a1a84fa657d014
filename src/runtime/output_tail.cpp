// The latest output of each running test, in memory that outlives the process.
#include "runtime/output_tail.hpp"

#include <algorithm>
#include <cstring>

namespace orbatest::runtime {
namespace {

// A claimer that acquires a non-null pointer also sees its count, because use_output_tails stores
// the count first and the pointer last, with release.
std::atomic<OutputTail*> offered{nullptr};
std::atomic<std::size_t> offered_count{0};

} // namespace

void OutputTail::append(std::string_view more) {
    if (more.size() > kCapacity) {
        // The skipped bytes still count as written, which keeps both the ring position and
        // dropped() right.
        written += more.size() - kCapacity;
        more.remove_prefix(more.size() - kCapacity);
    }
    // With written at 1048570 and 10 new bytes, six fill the ring's end and the other four go to
    // its start.
    std::size_t at = static_cast<std::size_t>(written % kCapacity);
    std::size_t first = std::min(more.size(), kCapacity - at);
    std::memcpy(bytes + at, more.data(), first);
    std::memcpy(bytes, more.data() + first, more.size() - first);
    written += more.size();
}

std::string OutputTail::kept() const {
    if (written <= kCapacity) return std::string(bytes, static_cast<std::size_t>(written));
    // Once the ring has wrapped, the next position to overwrite holds the oldest byte.
    std::size_t at = static_cast<std::size_t>(written % kCapacity);
    std::string out(bytes + at, kCapacity - at);
    out.append(bytes, at);
    return out;
}

void use_output_tails(OutputTail* tails, std::size_t count) {
    offered_count.store(tails != nullptr ? count : 0, std::memory_order_relaxed);
    offered.store(tails, std::memory_order_release);
}

OutputTail* claim_output_tail(std::uint64_t key) {
    OutputTail* tails = offered.load(std::memory_order_acquire);
    if (tails == nullptr || key == 0) return nullptr;
    std::size_t count = offered_count.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
        // Reset for each slot, since a failed exchange overwrites it with the holder's key.
        std::uint64_t free = 0;
        if (tails[i].owner.compare_exchange_strong(free, key, std::memory_order_acq_rel)) {
            // The old bytes need no clearing: kept() reads no further than written.
            tails[i].written = 0;
            return &tails[i];
        }
    }
    return nullptr;
}

void release_output_tail(OutputTail* tail) {
    if (tail != nullptr) tail->owner.store(0, std::memory_order_release);
}

const OutputTail* find_output_tail(const OutputTail* tails, std::size_t count, std::uint64_t key) {
    for (std::size_t i = 0; i < count && tails != nullptr; ++i) {
        // Key 0 marks a free tail, so it must never match.
        if (key != 0 && tails[i].owner.load(std::memory_order_acquire) == key) return &tails[i];
    }
    return nullptr;
}

} // namespace orbatest::runtime
