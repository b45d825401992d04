// Symmetric eigenproblem in double precision: Householder reduction to
// tridiagonal form with accumulated transformations, then the QL algorithm
// with implicit shifts, ascending selection sort of the results.
#include "numeric/eig.h"

#include <cmath>
#include <cstddef>

namespace qv {

namespace {

// |x| with the sign of y; a negative zero y counts as non-negative.
double sign(double x, double y) { return y >= 0.0 ? std::fabs(x) : -std::fabs(x); }

}  // namespace

// All the work happens in z. The reduction leaves its Householder vectors there, accumulation
// turns them into the orthogonal transform, and QL rotates its columns. d ends with the
// eigenvalues, and e needs n entries of scratch for the off-diagonal.
void Eig(std::int32_t n, std::int32_t nm, const double* a, double* z, double* d, double* e, std::int32_t mode,
         std::int32_t& ierr) {
    // ierr is left as it was too.
    if (n <= 0) return;
    const std::ptrdiff_t ld = nm;
    // 1-based element access, matrices by columns.
    auto Z = [&](std::int32_t i, std::int32_t j) -> double& { return z[(j - 1) * ld + (i - 1)]; };
    auto A = [&](std::int32_t i, std::int32_t j) -> double { return a[(j - 1) * ld + (i - 1)]; };
    auto D = [&](std::int32_t i) -> double& { return d[i - 1]; };
    auto E = [&](std::int32_t i) -> double& { return e[i - 1]; };
    // Modes 1 and -1 skip every step on vectors; every other magnitude accumulates and rotates
    // them.
    const int magnitude = mode < 0 ? -mode : mode;
    const bool vectors = magnitude != 1;
    // Relative tolerance: an off-diagonal element counts as zero once it is below this times the
    // magnitudes of its neighbouring diagonal entries (kept as b).
    const double machep = std::pow(16.0, -13.0);

    ierr = 0;
    // Only the lower triangle, j >= i, is copied and read afterwards.
    if (mode >= 0) {
        for (std::int32_t i = 1; i <= n; ++i)
            for (std::int32_t j = i; j <= n; ++j) Z(j, i) = A(j, i);
    }

    // Householder reduction.
    for (std::int32_t i = n; i >= 2; --i) {
        // Step i reduces row i of the lower triangle over columns 1..l. When l is 1 that row
        // already has a single off-diagonal entry, so no reflection is built.
        const std::int32_t l = i - 1;
        double h = 0.0;
        // scale is the sum of the absolute values of the row, and dividing by it keeps h from
        // overflowing or underflowing.
        double scale = 0.0;
        if (l >= 2) {
            for (std::int32_t k = 1; k <= l; ++k) scale += std::fabs(Z(i, k));
        }
        // A zero row is skipped as well. D(i) = h then stays 0, which tells the accumulation to
        // leave step i out.
        if (l < 2 || scale == 0.0) {
            E(i) = Z(i, l);
        } else {
            for (std::int32_t k = 1; k <= l; ++k) {
                Z(i, k) = Z(i, k) / scale;
                h += Z(i, k) * Z(i, k);
            }
            double f = Z(i, l);
            // g takes the sign opposite to f, so f - g adds magnitudes instead of cancelling. h -
            // f*g is then half the squared length of the reflection vector.
            double g = -sign(std::sqrt(h), f);
            E(i) = scale * g;
            h = h - f * g;
            Z(i, l) = f - g;
            f = 0.0;
            // Z(j, i) keeps u/(scale*h) for the accumulation. E(j) receives (A u)_j / h from the
            // lower triangle alone, row j for k <= j and column j beyond it. f sums uᵀp.
            for (std::int32_t j = 1; j <= l; ++j) {
                Z(j, i) = Z(i, j) / (scale * h);
                g = 0.0;
                for (std::int32_t k = 1; k <= j; ++k) g += Z(j, k) * Z(i, k);
                for (std::int32_t k = j + 1; k <= l; ++k) g += Z(k, j) * Z(i, k);
                E(j) = g / h;
                f += E(j) * Z(i, j);
            }
            // q = p - hh*u; the two-sided update A - u qᵀ - q uᵀ is applied to the lower triangle
            // only.
            const double hh = f / (h + h);
            for (std::int32_t j = 1; j <= l; ++j) {
                f = Z(i, j);
                g = E(j) - hh * f;
                E(j) = g;
                for (std::int32_t k = 1; k <= j; ++k) Z(j, k) = Z(j, k) - f * E(k) - g * Z(i, k);
            }
            // Row i goes back to the unscaled u, which the accumulation reads.
            for (std::int32_t k = 1; k <= l; ++k) Z(i, k) = scale * Z(i, k);
        }
        // D(i) holds h until the accumulation uses it and replaces it with the diagonal.
        D(i) = h;
    }
    D(1) = 0.0;
    E(1) = 0.0;

    // Accumulation of the transformations (or the diagonal alone).
    for (std::int32_t i = 1; i <= n; ++i) {
        // Eigenvalues only: the tridiagonal's diagonal is read off, and z keeps the reduction
        // data.
        if (!vectors) {
            D(i) = Z(i, i);
            continue;
        }
        const std::int32_t l = i - 1;
        // A nonzero D(i) marks a reflection at step i. Applying it to columns 1..l builds the
        // product of the transforms one step at a time.
        if (D(i) != 0.0) {
            for (std::int32_t j = 1; j <= l; ++j) {
                double g = 0.0;
                for (std::int32_t k = 1; k <= l; ++k) g += Z(i, k) * Z(k, j);
                for (std::int32_t k = 1; k <= l; ++k) Z(k, j) -= g * Z(k, i);
            }
        }
        // The diagonal is saved before row and column i are reset to the identity.
        D(i) = Z(i, i);
        Z(i, i) = 1.0;
        for (std::int32_t j = 1; j <= l; ++j) {
            Z(i, j) = 0.0;
            Z(j, i) = 0.0;
        }
    }
    // With n == 1, d holds the single value and z is [1] when vectors are wanted.
    if (n == 1) return;

    // QL iteration with implicit shifts.
    for (std::int32_t i = 2; i <= n; ++i) E(i - 1) = E(i);
    // After the shift, E(i) couples D(i) with D(i+1), and E(n) = 0 stops the scan for a split. f
    // collects the shifts and b is the largest tolerance seen so far.
    double f = 0.0;
    double b = 0.0;
    E(n) = 0.0;
    for (std::int32_t l = 1; l <= n; ++l) {
        int j = 0;
        double h = machep * (std::fabs(D(l)) + std::fabs(E(l)));
        if (b < h) b = h;
        // m becomes the first index from l whose off-diagonal is negligible. When m == l, D(l) is
        // already isolated.
        std::int32_t m = l;
        while (m < n && std::fabs(E(m)) > b) ++m;
        if (m != l) {
            do {
                // Each eigenvalue gets 50 iterations. On failure ierr = l, and d and z are
                // returned unsorted, with D(1..l-1) final.
                if (j == 50) {
                    ierr = l;
                    return;
                }
                ++j;
                double g = D(l);
                // The shift comes from the leading 2×2 block. sign(r, p) keeps p + sign(r, p) from
                // cancelling, and h is taken from every later diagonal and added to f.
                double p = (D(l + 1) - g) / (2.0 * E(l));
                double r = std::sqrt(p * p + 1.0);
                D(l) = E(l) / (p + sign(r, p));
                h = g - D(l);
                for (std::int32_t i = l + 1; i <= n; ++i) D(i) -= h;
                f += h;
                p = D(m);
                double c = 1.0;
                double s = 0.0;
                // A QL sweep of Givens rotations runs from m-1 up to l. Each branch divides by
                // whichever of p and E(i) is larger in magnitude, so |c| <= 1 and r cannot
                // overflow.
                for (std::int32_t i = m - 1; i >= l; --i) {
                    g = c * E(i);
                    h = c * p;
                    if (std::fabs(p) >= std::fabs(E(i))) {
                        c = E(i) / p;
                        r = std::sqrt(c * c + 1.0);
                        E(i + 1) = s * p * r;
                        s = c / r;
                        c = 1.0 / r;
                    } else {
                        c = p / E(i);
                        r = std::sqrt(c * c + 1.0);
                        E(i + 1) = s * E(i) * r;
                        s = 1.0 / r;
                        c = c * s;
                    }
                    p = c * D(i) - s * g;
                    D(i + 1) = h + s * (c * g + s * D(i));
                    // The same rotation is applied to columns i and i+1 of z.
                    if (vectors) {
                        for (std::int32_t k = 1; k <= n; ++k) {
                            h = Z(k, i + 1);
                            Z(k, i + 1) = s * Z(k, i) + c * h;
                            Z(k, i) = c * Z(k, i) - s * h;
                        }
                    }
                }
                // The sweep repeats until E(l) falls to b or below.
                E(l) = s * p;
                D(l) = c * p;
            } while (std::fabs(E(l)) > b);
        }
        // Adding f restores the shifts taken from this entry.
        D(l) = D(l) + f;
    }

    // Ascending order; the first of equal values stays first.
    for (std::int32_t i = 1; i <= n - 1; ++i) {
        // Selection sort. The strict < keeps the first of equal values, and each swap carries its
        // column of z with the value.
        std::int32_t k = i;
        double p = D(i);
        for (std::int32_t jj = i + 1; jj <= n; ++jj) {
            if (D(jj) < p) {
                k = jj;
                p = D(jj);
            }
        }
        if (k != i) {
            D(k) = D(i);
            D(i) = p;
            if (vectors) {
                for (std::int32_t jj = 1; jj <= n; ++jj) {
                    const double t = Z(jj, i);
                    Z(jj, i) = Z(jj, k);
                    Z(jj, k) = t;
                }
            }
        }
    }

    // Both 3 and -3 transpose z, so each eigenvector ends up in a row.
    if (magnitude == 3) {
        for (std::int32_t i = 1; i <= n; ++i)
            for (std::int32_t jj = i + 1; jj <= n; ++jj) {
                const double t = Z(i, jj);
                Z(i, jj) = Z(jj, i);
                Z(jj, i) = t;
            }
    }
}

}  // namespace qv
