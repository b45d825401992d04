// 3x3 single-precision matrix arithmetic of the point-group stages: every
// element or component is summed term by term, each product formed in double
// and the sum rounded to single precision after each term.
#pragma once
#include "analyzer/symgrp.h"

namespace qv {

Mat3 product(const Mat3& A, const Mat3& B);             // A B
Mat3 productTransposed(const Mat3& A, const Mat3& B);   // A B^T
Mat3 transposed(const Mat3& A);
Vec3 apply(const Mat3& M, const Vec3& v);               // M v
Vec3 applyTransposed(const Mat3& M, const Vec3& v);     // M^T v

}  // namespace qv
