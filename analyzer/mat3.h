// Single-precision arithmetic of the point-group and coordinate stages: every
// product term is formed in double, and every sum (a dot product, a matrix or
// vector component, a sum of squares) is rounded to single precision after
// each term, in the order written.
#pragma once
#include <initializer_list>

#include "analyzer/symgrp.h"

namespace qv {

// v rounded to single precision. The rounded value passes through memory so
// that no optimisation can use the unrounded double in its place when it is
// widened again (GCC 12's vectoriser does so with a plain conversion).
inline float toSingle(double v) {
    volatile float rounded = static_cast<float>(v);
    return rounded;
}

// sum + term, rounded to single precision.
inline float addTerm(float sum, double term) { return toSingle(static_cast<double>(sum) + term); }

// t1 + t2 + ... from 0, rounded after each term.
inline float sumOfTerms(std::initializer_list<double> terms) {
    float sum = 0.0f;
    for (double t : terms) sum = addTerm(sum, t);
    return sum;
}

// a1 b1 + a2 b2 + a3 b3.
float dot(const Vec3& a, const Vec3& b);
// x^2 + y^2 + z^2, and the in-plane x^2 + y^2.
float squaredLength(const Vec3& v);
float squaredLength(float x, float y);
// Each component a two-term sum.
Vec3 cross(const Vec3& a, const Vec3& b);

Mat3 product(const Mat3& A, const Mat3& B);             // A B
Mat3 productTransposed(const Mat3& A, const Mat3& B);   // A B^T
Mat3 transposed(const Mat3& A);
Vec3 apply(const Mat3& M, const Vec3& v);               // M v
Vec3 applyTransposed(const Mat3& M, const Vec3& v);     // M^T v

}  // namespace qv
