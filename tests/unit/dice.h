// Portable pseudo-random numbers for the generated tests (splitmix64): the
// same seed makes the same cases with every compiler and library.
#pragma once

#include <cstdint>
#include <vector>

namespace kov::test {

class Dice {
public:
    explicit Dice(uint64_t seed) : state_(seed) {}
    uint32_t below(uint32_t n) {
        state_ += 0x9e3779b97f4a7c15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return uint32_t((z ^ (z >> 31)) % n);
    }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <typename T>
    const T& one_of(const std::vector<T>& items) {
        return items[below(uint32_t(items.size()))];
    }

private:
    uint64_t state_;
};

}  // namespace kov::test
