// Dense matrices in double precision for the normal-mode analysis: storage,
// products, the symmetric eigenproblem and the pseudo-inverse.
#pragma once
#include <cstddef>
#include <vector>

namespace qv::nm {

// Row-major rows x cols matrix.
struct Matrix {
    std::size_t rows = 0, cols = 0;
    std::vector<double> a;

    Matrix() = default;
    Matrix(std::size_t r, std::size_t c) : rows(r), cols(c), a(r * c, 0.0) {}
    double& operator()(std::size_t i, std::size_t j) { return a[i * cols + j]; }
    double operator()(std::size_t i, std::size_t j) const { return a[i * cols + j]; }
    static Matrix identity(std::size_t n);
};

Matrix transpose(const Matrix& m);
Matrix operator*(const Matrix& x, const Matrix& y);
std::vector<double> operator*(const Matrix& x, const std::vector<double>& v);

// Eigenvalues (ascending) and eigenvectors (columns) of a symmetric matrix;
// only the lower triangle is read.
struct SymmetricEigen {
    std::vector<double> values;
    Matrix vectors;
};
SymmetricEigen symmetricEigen(const Matrix& m);

// Moore-Penrose inverse that treats singular values below `cut` times the
// largest as zero.
Matrix pseudoInverse(const Matrix& m, double cut);

// An orthonormal basis (columns) of the complement of the span of the given
// orthonormal columns in R^n.
Matrix orthogonalComplement(const Matrix& basis);

}  // namespace qv::nm
