// Single-precision sums of the point-group stages: each product term in
// double, the sum rounded to single precision after every term.
#include <gtest/gtest.h>

#include <cmath>

#include "analyzer/mat3.h"

namespace qv {
namespace {

// 1 + 3e-8 + 3e-8: rounded once, the sum is the float above 1; rounded after
// each term, both small terms are lost.
constexpr float kSmall = 3e-8f;
const float kAboveOne = std::nextafter(1.0f, 2.0f);

TEST(SingleSums, RoundAfterEveryTermInTheOrderGiven) {
    EXPECT_EQ(static_cast<float>(1.0 + 2.0 * static_cast<double>(kSmall)), kAboveOne);
    EXPECT_EQ(sumOfTerms({1.0, kSmall, kSmall}), 1.0f);
    EXPECT_EQ(sumOfTerms({kSmall, kSmall, 1.0}), kAboveOne);
    EXPECT_EQ(addTerm(1.0f, 2.0 * static_cast<double>(kSmall)), kAboveOne);

    const Vec3 ones{1, 1, 1}, v{1, kSmall, kSmall};
    EXPECT_EQ(dot(ones, v), 1.0f);
    EXPECT_EQ(dot(Vec3{kSmall, kSmall, 1}, ones), kAboveOne);
    // 1 + 0.0002^2 + 0.0002^2: each square alone is below half a unit of 1.
    EXPECT_EQ(squaredLength(Vec3{1, 2e-4f, 2e-4f}), 1.0f);
    EXPECT_EQ(squaredLength(Vec3{2e-4f, 2e-4f, 1}), kAboveOne);
    Mat3 M{};
    M[0] = {1, 1, 1};
    M[1] = {1, 1, 1};
    M[2] = {0, 0, 1};
    EXPECT_EQ(qv::apply(M, v)[0], 1.0f);
    EXPECT_EQ(applyTransposed(M, Vec3{kSmall, kSmall, 1})[2], kAboveOne);
}

TEST(SingleSums, ProductTermsAreRoundedBeforeTheNextTerm) {
    // x component of a cross product: a_y b_z - a_z b_y with a_y b_z =
    // 1 + 2^-22 + 2^-46 exactly. Rounded to single precision first, it
    // cancels against 1 + 2^-22; in one rounding 2^-46 would remain.
    const float onePlus = 1.0f + std::ldexp(1.0f, -22);
    const Vec3 c = cross(Vec3{0, kAboveOne, onePlus}, Vec3{0, 1, kAboveOne});
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(static_cast<float>(static_cast<double>(kAboveOne) * kAboveOne - static_cast<double>(onePlus)),
              std::ldexp(1.0f, -46));
    EXPECT_EQ(cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}), (Vec3{0, 0, 1}));
}

}  // namespace
}  // namespace qv
