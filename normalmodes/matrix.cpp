/*
 * Implements the dense row-major Matrix operations: identity, transpose, the products, and the
 * symmetric eigenproblem through the numeric library's Eig. The pseudo-inverse and the orthogonal
 * complement are both built on symmetricEigen. pseudoInverse works from the eigenproblem of m^T m,
 * and orthogonalComplement from that of the projector I - Q Q^T. Size mismatches throw
 * std::logic_error, and a failed eigensolve throws std::runtime_error.
 */
#include "normalmodes/matrix.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "numeric/eig.h"

namespace qv::nm {

Matrix Matrix::identity(std::size_t n) {
    Matrix m(n, n);
    for (std::size_t i = 0; i < n; ++i) m(i, i) = 1.0;
    return m;
}

Matrix transpose(const Matrix& m) {
    Matrix t(m.cols, m.rows);
    for (std::size_t i = 0; i < m.rows; ++i)
        for (std::size_t j = 0; j < m.cols; ++j) t(j, i) = m(i, j);
    return t;
}

Matrix operator*(const Matrix& x, const Matrix& y) {
    if (x.cols != y.rows) throw std::logic_error("matrix product of mismatched sizes");
    Matrix p(x.rows, y.cols);
    for (std::size_t i = 0; i < x.rows; ++i)
        for (std::size_t k = 0; k < x.cols; ++k) {
            const double xik = x(i, k);
            // Skipping a zero x(i,k) saves the whole inner row loop. Because p starts at zero, the
            // skipped terms would have added nothing.
            if (xik == 0.0) continue;
            for (std::size_t j = 0; j < y.cols; ++j) p(i, j) += xik * y(k, j);
        }
    return p;
}

std::vector<double> operator*(const Matrix& x, const std::vector<double>& v) {
    if (x.cols != v.size()) throw std::logic_error("matrix-vector product of mismatched sizes");
    std::vector<double> p(x.rows, 0.0);
    for (std::size_t i = 0; i < x.rows; ++i)
        for (std::size_t j = 0; j < x.cols; ++j) p[i] += x(i, j) * v[j];
    return p;
}

SymmetricEigen symmetricEigen(const Matrix& m) {
    if (m.rows != m.cols) throw std::logic_error("eigenproblem of a matrix that is not square");
    const std::size_t n = m.rows;
    SymmetricEigen result;
    result.values.assign(n, 0.0);
    result.vectors = Matrix(n, n);
    // For an empty matrix, this returns empty values and 0x0 vectors without calling Eig.
    if (n == 0) return result;
    // Eig stores by columns; a symmetric matrix reads the same either way.
    std::vector<double> z(n * n), e(n);
    std::int32_t ierr = 0;
    Eig(static_cast<std::int32_t>(n), static_cast<std::int32_t>(n), m.a.data(), z.data(), result.values.data(),
        e.data(), 2, ierr);
    // Any nonzero ierr from Eig ends the call, and no partial result is returned.
    if (ierr != 0) throw std::runtime_error("the eigenvalues did not converge");
    // Eig leaves eigenvector j in z[j*n] through z[j*n+n-1]. This loop copies it into column j of
    // the row-major result.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) result.vectors(i, j) = z[j * n + i];
    return result;
}

Matrix pseudoInverse(const Matrix& m, double cut) {
    // Singular values and right singular vectors from the eigenproblem of
    // m^T m; pinv(m) = sum over kept sigma of v v^T m^T / sigma^2.
    const SymmetricEigen e = symmetricEigen(transpose(m) * m);
    const std::size_t n = m.cols;
    double largest = 0.0;
    for (double v : e.values) largest = std::max(largest, v);
    // The largest eigenvalue of m^T m is sigma_max squared, so the cut is applied to squares. With
    // cut 1e-3 and largest 4 (sigma 2), eigenvalues up to 4e-6 (sigma 2e-3) are dropped.
    const double keep = cut * cut * largest;
    Matrix vvt(n, n);
    for (std::size_t k = 0; k < n; ++k) {
        const double s2 = e.values[k];
        // Writing the test as !(s2 > keep) also drops a NaN. The s2 <= 0 test drops zero or
        // rounding-negative eigenvalues even when largest, and so keep, is zero.
        if (!(s2 > keep) || s2 <= 0.0) continue;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) vvt(i, j) += e.vectors(i, k) * e.vectors(j, k) / s2;
    }
    // An n x n matrix times m^T gives the cols x rows shape of the pseudo-inverse.
    return vvt * transpose(m);
}

Matrix orthogonalComplement(const Matrix& basis) {
    // Eigenvectors of I - Q Q^T with eigenvalue 1.
    const std::size_t n = basis.rows;
    Matrix p = Matrix::identity(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < basis.cols; ++k) p(i, j) -= basis(i, k) * basis(j, k);
    const SymmetricEigen e = symmetricEigen(p);
    // For orthonormal columns, P has eigenvalue 0 basis.cols times and 1 for the rest. The
    // ascending order puts the ones last, so the last keep eigenvectors are taken.
    const std::size_t keep = n - basis.cols;
    Matrix c(n, keep);
    for (std::size_t k = 0; k < keep; ++k)
        for (std::size_t i = 0; i < n; ++i) c(i, k) = e.vectors(i, n - keep + k);
    return c;
}

}  // namespace qv::nm
