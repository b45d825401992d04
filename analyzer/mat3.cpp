/*
 * Linear algebra for the analyzer's searches, with every accumulation routed through term, so the
 * matrix and vector routines differ only in which indices they pair. Each result depends on the
 * order in which terms are added, and callers rely on that fixed order.
 */
#include "analyzer/mat3.h"

namespace qv {

namespace {

// A product of two floats fits exactly in a double, so only the running sum is ever rounded.
float term(float a, float b, float sum) { return addTerm(sum, static_cast<double>(a) * b); }

}  // namespace

float dot(const Vec3& a, const Vec3& b) {
    float sum = 0.0f;
    for (int p = 0; p < 3; ++p) sum = term(a[p], b[p], sum);
    return sum;
}

float squaredLength(const Vec3& v) { return dot(v, v); }

// Adds x squared first, then y squared; for (3, 4) the sum goes 9, then 25.
float squaredLength(float x, float y) { return term(y, y, term(x, x, 0.0f)); }

// A product is negated before it is added, so each component is rounded only after its second
// term; parallel vectors give an exact zero.
Vec3 cross(const Vec3& a, const Vec3& b) {
    const double ax = a[0], ay = a[1], az = a[2];
    return {sumOfTerms({ay * b[2], -(az * b[1])}), sumOfTerms({az * b[0], -(ax * b[2])}),
            sumOfTerms({ax * b[1], -(ay * b[0])})};
}

Mat3 product(const Mat3& A, const Mat3& B) {
    Mat3 C{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (int p = 0; p < 3; ++p) sum = term(A[i][p], B[p][j], sum);
            C[i][j] = sum;
        }
    return C;
}

// Reads row j of B as column j, giving A B^T without building a transposed copy.
Mat3 productTransposed(const Mat3& A, const Mat3& B) {
    Mat3 C{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (int p = 0; p < 3; ++p) sum = term(A[i][p], B[j][p], sum);
            C[i][j] = sum;
        }
    return C;
}

Mat3 transposed(const Mat3& A) {
    Mat3 T{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) T[i][j] = A[j][i];
    return T;
}

Vec3 apply(const Mat3& M, const Vec3& v) {
    Vec3 out{};
    for (int r = 0; r < 3; ++r) {
        float sum = 0.0f;
        for (int p = 0; p < 3; ++p) sum = term(M[r][p], v[p], sum);
        out[r] = sum;
    }
    return out;
}

// Pairs column k of M with v, giving M^T v; for a rotation this undoes apply.
Vec3 applyTransposed(const Mat3& M, const Vec3& v) {
    Vec3 out{};
    for (int k = 0; k < 3; ++k) {
        float sum = 0.0f;
        for (int p = 0; p < 3; ++p) sum = term(M[p][k], v[p], sum);
        out[k] = sum;
    }
    return out;
}

}  // namespace qv
