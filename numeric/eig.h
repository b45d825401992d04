// Symmetric eigenproblem in double precision: Householder tridiagonalisation
// with accumulation, then the implicit-shift QL iteration; ascending
// eigenvalues with their eigenvectors.
#pragma once
#include <cstdint>

namespace qv {

// Matrices are stored by columns with leading dimension nm: element (i, j)
// (1-based) at a[(j-1)*nm + (i-1)]. mode >= 0 copies the lower triangle of a
// into z first; mode < 0 uses the matrix already in z (a may alias z).
// |mode| = 1: eigenvalues only; 3: eigenvectors in the rows of z; otherwise
// in the columns. ierr = l > 0 when eigenvalue l did not converge in 50
// iterations. n = 0 returns at once without touching anything.
void Eig(std::int32_t n, std::int32_t nm, const double* a, double* z, double* d, double* e,
         std::int32_t mode, std::int32_t& ierr);

}  // namespace qv
