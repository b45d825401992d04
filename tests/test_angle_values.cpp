// The analyzer's few angles (a rotation by 2 pi / n, the search's pi / n and
// the angles of the cyclic orbit basis) go through the math library's cos and
// sin. Libraries differ in the last bit of a double for some angles (mingw's
// x87 routines against glibc), so the results are the same on every platform
// only if each float result is the correctly rounded one. This pins that for
// every angle the programs can take, against long double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "analyzer/symgrp.h"

namespace {

// The shortened pi of the cyclic basis.
constexpr float kBasisPi = 3.141592f;

void expectCorrectlyRounded(double angle, const std::string& what) {
    const long double x = static_cast<long double>(angle);
    EXPECT_EQ(static_cast<float>(std::cos(angle)), static_cast<float>(std::cos(x))) << what << " cos";
    EXPECT_EQ(static_cast<float>(std::sin(angle)), static_cast<float>(std::sin(x))) << what << " sin";
}

TEST(AngleValues, CosAndSinRoundToTheSameFloatsOnEveryPlatform) {
    for (int n = 1; n <= 64; ++n) {
        expectCorrectlyRounded(2.0 * static_cast<double>(qv::kPi) / n, "rotation order " + std::to_string(n));
        expectCorrectlyRounded(static_cast<double>(qv::kPi) / n, "search pi / " + std::to_string(n));
        const float theta = static_cast<float>(2.0 * static_cast<double>(kBasisPi) / static_cast<double>(n));
        for (std::int32_t m = 1; 2 * m + 1 <= n; ++m) {
            for (std::int32_t j = 1; j <= n; ++j) {
                const float phi = static_cast<float>(static_cast<double>((j - 1) * m) * static_cast<double>(theta));
                expectCorrectlyRounded(static_cast<double>(phi), "orbit " + std::to_string(n) + " pair " +
                                                                     std::to_string(m) + " member " + std::to_string(j));
            }
        }
    }
}

}  // namespace
