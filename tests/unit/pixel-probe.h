// Pixel probes of the drawing tests: a 32-bit pixel as the bitmaps hold it
// (red in the low byte) near another, every channel within a tolerance; two
// fully transparent pixels are near whatever their colour.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace kov::test {

inline bool pixel_near(uint32_t got, uint32_t want, int tolerance) {
    if ((got >> 24) == 0 && (want >> 24) == 0) return true;
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((got >> s) & 255) - int((want >> s) & 255)) > tolerance) return false;
    return true;
}

}  // namespace kov::test
