// Symmetric eigenproblem: eigenvalues, eigenvectors, modes and storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "numeric/eig.h"

namespace {

using Matrix = std::vector<double>;  // by columns, leading dimension n

// Orthogonal matrix: a product of plane rotations with pseudo-random angles.
Matrix orthogonal(int n, unsigned seed) {
    // The matrix starts as the identity. A plane rotation through a random angle is then applied
    // to every column pair p < r, n(n-1)/2 in all (3 for n = 3), and the product stays orthogonal.
    Matrix q(n * n, 0.0);
    for (int i = 0; i < n; ++i) q[i * n + i] = 1.0;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    for (int p = 0; p < n; ++p)
        for (int r = p + 1; r < n; ++r) {
            const double t = angle(rng), c = std::cos(t), s = std::sin(t);
            for (int k = 0; k < n; ++k) {  // rows k of columns p and r
                // Both old entries are read before either is written, because each new value needs
                // both old ones.
                const double a = q[p * n + k], b = q[r * n + k];
                q[p * n + k] = c * a - s * b;
                q[r * n + k] = s * a + c * b;
            }
        }
    return q;
}

// Q diag(lambda) Q^T.
Matrix withSpectrum(const std::vector<double>& lambda, unsigned seed) {
    // Element (i, j) is the sum over k of Q(i,k) lambda[k] Q(j,k). Column k of Q is thus an
    // eigenvector for lambda[k], and the result is symmetric by construction.
    const int n = static_cast<int>(lambda.size());
    const Matrix q = orthogonal(n, seed);
    Matrix a(n * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += q[k * n + i] * lambda[k] * q[k * n + j];
            a[j * n + i] = s;
        }
    return a;
}

// The same random value is stored at (i, j) and (j, i), so the matrix is exactly symmetric. Its
// entries lie in [-5, 5).
Matrix randomSymmetric(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    Matrix a(n * n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) a[j * n + i] = a[i * n + j] = value(rng);
    return a;
}

// Eigenpairs in the columns of z: A v = lambda v, V^T V = I, ascending values.
void expectEigenpairs(const Matrix& a, int n, const Matrix& z, const std::vector<double>& d) {
    for (int j = 0; j + 1 < n; ++j) EXPECT_LE(d[j], d[j + 1]);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            double av = 0.0;
            // This computes row i of A times column j of z, which must equal d[j] times that
            // column's entry within an absolute 1e-12.
            for (int k = 0; k < n; ++k) av += a[k * n + i] * z[j * n + k];
            EXPECT_NEAR(av, d[j] * z[j * n + i], 1e-12) << "pair " << j << " row " << i;
        }
        for (int l = 0; l < n; ++l) {
            double dot = 0.0;
            for (int k = 0; k < n; ++k) dot += z[j * n + k] * z[l * n + k];
            EXPECT_NEAR(dot, j == l ? 1.0 : 0.0, 1e-12);
        }
    }
}

// Repeated values in lambda make the eigenvectors non-unique. The test therefore checks eigenpairs
// and orthonormality, never Q's columns themselves.
struct SpectrumCase {
    const char* name;
    std::vector<double> lambda;  // given unsorted
    unsigned seed;
};

class EigSpectrum : public ::testing::TestWithParam<SpectrumCase> {};

TEST_P(EigSpectrum, FindsKnownEigenvaluesAndVectors) {
    const SpectrumCase& c = GetParam();
    const int n = static_cast<int>(c.lambda.size());
    const Matrix a = withSpectrum(c.lambda, c.seed);
    Matrix z(n * n, 0.0);
    std::vector<double> d(n), e(n);
    // ierr starts at -1, so a call that never sets it fails the check for 0.
    std::int32_t ierr = -1;
    qv::Eig(n, n, a.data(), z.data(), d.data(), e.data(), 2, ierr);
    EXPECT_EQ(ierr, 0);
    std::vector<double> sorted = c.lambda;
    std::sort(sorted.begin(), sorted.end());
    // Eig returns the values in ascending order, so they are compared with the sorted input,
    // whatever order lambda was given in.
    for (int j = 0; j < n; ++j) EXPECT_NEAR(d[j], sorted[j], 1e-12) << c.name << " value " << j;
    expectEigenpairs(a, n, z, d);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EigSpectrum,
    ::testing::Values(SpectrumCase{"distinct3", {7.5, -2.0, 1.25}, 1u}, SpectrumCase{"degenerate3", {5.0, 2.0, 2.0}, 2u},
                      SpectrumCase{"triple3", {4.0, 4.0, 4.0}, 3u},
                      SpectrumCase{"inertia", {14.9, 0.2, 14.9}, 4u},
                      SpectrumCase{"degenerate4", {1.0, 3.0, 1.0, 1.0}, 5u},
                      SpectrumCase{"six", {6.0, -1.0, 0.0, 2.5, 9.0, -4.0}, 6u},
                      SpectrumCase{"ten", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 7u},
                      SpectrumCase{"tenClustered", {1, 1, 1, 2, 2, -3, 0.5, 0.5, 8, 1e-3}, 8u}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Eig, RandomSymmetricMatricesReconstruct) {
    for (int n : {2, 3, 6, 10}) {
        for (unsigned seed = 10; seed < 14; ++seed) {
            // Adding 100n to the seed gives each order its own matrices; for n = 6 the seeds are
            // 610 to 613.
            const Matrix a = randomSymmetric(n, seed + 100u * n);
            Matrix z(n * n, 0.0);
            std::vector<double> d(n), e(n);
            std::int32_t ierr = -1;
            qv::Eig(n, n, a.data(), z.data(), d.data(), e.data(), 2, ierr);
            ASSERT_EQ(ierr, 0);
            double trace = 0.0, sum = 0.0;
            // The trace of a symmetric matrix equals the sum of its eigenvalues, which gives a
            // check independent of the vectors.
            for (int i = 0; i < n; ++i) trace += a[i * n + i], sum += d[i];
            EXPECT_NEAR(trace, sum, 1e-12);
            expectEigenpairs(a, n, z, d);
        }
    }
}

TEST(Eig, DiagonalMatrixGivesSortedDiagonalAndIdentityColumns) {
    // Stored by columns, this is diag(3, 1, 2), so sorting the values moves the unit vectors.
    const Matrix a = {3.0, 0, 0, 0, 1.0, 0, 0, 0, 2.0};
    Matrix z(9, 0.0);
    std::vector<double> d(3), e(3);
    std::int32_t ierr = -1;
    qv::Eig(3, 3, a.data(), z.data(), d.data(), e.data(), 2, ierr);
    EXPECT_EQ(d, (std::vector<double>{1.0, 2.0, 3.0}));
    // Columns: e2, e3, e1.
    EXPECT_EQ(z, (Matrix{0, 1, 0, 0, 0, 1, 1, 0, 0}));
}

// With order 0, Eig returns without writing anything, not even ierr, so every preset value must
// survive.
TEST(Eig, OrderZeroTouchesNothing) {
    double a = 5, z = 6, d = 7, e = 8;
    std::int32_t ierr = -7;
    qv::Eig(0, 1, &a, &z, &d, &e, 2, ierr);
    EXPECT_EQ(ierr, -7);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(z, 6);
    EXPECT_EQ(d, 7);
    EXPECT_EQ(e, 8);
}

TEST(Eig, OrderOne) {
    for (int mode : {2, -2, 3, 1}) {
        // For negative modes, z carries the input matrix, so it starts with the same value as a.
        double a = -2.5, z = mode < 0 ? -2.5 : 99.0, d = 0, e = 0;
        std::int32_t ierr = -1;
        qv::Eig(1, 1, &a, &z, &d, &e, mode, ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(d, -2.5) << mode;
        if (mode != 1) {
            EXPECT_EQ(z, 1.0) << mode;
        }
    }
}

TEST(Eig, ModesAgreeOnValuesAndPlaceVectorsAsStated) {
    const int n = 4;
    const Matrix a = randomSymmetric(n, 77u);
    Matrix z2(n * n, 0.0);
    std::vector<double> d2(n), e(n);
    std::int32_t ierr = -1;
    qv::Eig(n, n, a.data(), z2.data(), d2.data(), e.data(), 2, ierr);
    ASSERT_EQ(ierr, 0);

    for (int mode : {1, -1, 3, -3, -2}) {
        // A negative mode reads the matrix from z, so z starts as a copy of A; a positive mode
        // gets a zeroed z.
        Matrix z = mode < 0 ? a : Matrix(n * n, 0.0);
        std::vector<double> d(n);
        ierr = -1;
        qv::Eig(n, n, a.data(), z.data(), d.data(), e.data(), mode, ierr);
        EXPECT_EQ(ierr, 0);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(d[j], d2[j], 1e-12) << "mode " << mode;
        if (mode == 3 || mode == -3) {
            // For modes 3 and -3 the eigenvectors lie in the rows of z: the exact transpose of
            // mode 2's columns.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) EXPECT_EQ(z[j * n + i], z2[i * n + j]) << "mode " << mode;
        } else if (mode == -2) {
            // Mode -2 must give exactly the same vectors as mode 2; only where the input is read
            // from differs.
            EXPECT_EQ(z, z2);
        }
    }
}

// Only the lower triangle may be read. The upper entries are overwritten with large values, and
// the results must match the symmetric matrix exactly.
TEST(Eig, ReadsOnlyTheLowerTriangleAndNeverWritesA) {
    const int n = 3;
    Matrix sym = randomSymmetric(n, 5u);
    Matrix lower = sym;
    lower[1 * n + 0] = 100.0;  // upper-triangle elements (1,2), (1,3), (2,3)
    lower[2 * n + 0] = -50.0;
    lower[2 * n + 1] = 1e6;
    const Matrix before = lower;
    Matrix z1(n * n), z2(n * n);
    std::vector<double> d1(n), d2(n), e(n);
    std::int32_t ierr = -1;
    qv::Eig(n, n, sym.data(), z1.data(), d1.data(), e.data(), 2, ierr);
    qv::Eig(n, n, lower.data(), z2.data(), d2.data(), e.data(), 2, ierr);
    EXPECT_EQ(lower, before);
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(z1, z2);
    // The same when the matrix is already in z (mode -2).
    Matrix z3 = lower;
    // Here z3 is passed as both a and z, so mode -2 works in place on its input.
    qv::Eig(n, n, z3.data(), z3.data(), d2.data(), e.data(), -2, ierr);
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(z1, z3);
}

TEST(Eig, LeadingDimensionLargerThanOrder) {
    const int n = 3, nm = 5;
    const Matrix small = withSpectrum({1.0, 4.0, 9.0}, 21u);
    // z is filled with -8.0 outside the leading n by n block, so any write beyond order n shows up
    // in the final loop.
    Matrix a(nm * nm, 0.0), z(nm * nm, -8.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a[j * nm + i] = small[j * n + i];
    std::vector<double> d(n), e(n);
    std::int32_t ierr = -1;
    qv::Eig(n, nm, a.data(), z.data(), d.data(), e.data(), 2, ierr);
    EXPECT_EQ(ierr, 0);
    Matrix packed(n * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) packed[j * n + i] = z[j * nm + i];
    expectEigenpairs(small, n, packed, d);
    for (int j = 0; j < nm; ++j)
        for (int i = 0; i < nm; ++i)
            if (i >= n || j >= n) {
                EXPECT_EQ(z[j * nm + i], -8.0);
            }
}

}  // namespace
