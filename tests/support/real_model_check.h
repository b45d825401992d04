// Independent checks of the files the two programs write for a real molecule.
//
// Everything here parses the model and the output files with its own simple
// readers and does its maths in double precision, so that a fault in the
// programs' readers, writers or stages cannot hide itself.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rmc {

// Dense row-major matrix of doubles.
struct Matrix {
    int rows = 0, cols = 0;
    std::vector<double> v;
    Matrix() = default;
    Matrix(int r, int c) : rows(r), cols(c), v(static_cast<std::size_t>(r) * c, 0.0) {}
    double& operator()(int i, int j) { return v[static_cast<std::size_t>(i) * cols + j]; }
    double operator()(int i, int j) const { return v[static_cast<std::size_t>(i) * cols + j]; }
};

// The model as its input files describe it.
struct ModelFiles {
    int NAt = 0, Nq = 0, Na = 0, Ng = 0, Nr = 0, Nh = 0, N = 0;
    std::vector<double> mass;  // NAt
    Matrix B;                  // N x 3*NAt: s-vector of atom a in columns 3a..3a+2
};

// A signed permutation of the internal coordinates: coordinate i goes to
// sign[i] * coordinate to[i] (0-based).
struct SignedPerm {
    std::vector<int> to;
    std::vector<int> sign;
};

struct Expected {
    std::string group;         // Schoenflies name of the independent analyzer
    std::string programName;   // 4-character catalogue name
    bool outsideCatalogue = false;
    std::optional<int> errorCode;
    bool oneBlock = false;
    int NAt = 0, N = 0;
    std::vector<SignedPerm> ops;  // every operation of the group, identity included
};

// The C-matrix file in its sparse form (indices 0-based here).
struct CMatrix {
    int Nblk = 0, Nsc = 0, Nterm = 0;
    std::vector<int> blkSize;
    std::vector<int> termCnt;
    std::vector<int> termIdx;
    std::vector<double> termCoef;
};

// Writes the model of src into dst (which must exist) turned by the rotation
// R and moved by t: coordinates become R x + t, every s-vector R s. The other
// files are copied as they are. Records are written one per line.
void writeMovedModel(const std::filesystem::path& src, const std::filesystem::path& dst, const double (&R)[3][3],
                     const double (&t)[3]);
// A rotation matrix drawn from the seed (uniform over rotations).
void randomRotation(unsigned seed, double (&R)[3][3]);

// Readers; each throws std::runtime_error with a readable reason.
ModelFiles readModelFiles(const std::filesystem::path& dir);
Expected readExpected(const std::filesystem::path& jsonFile);
CMatrix readCmatrix(const std::filesystem::path& file);
std::vector<double> readReals(const std::filesystem::path& file);
std::vector<std::string> readLines(const std::filesystem::path& file);
std::string readWholeFile(const std::filesystem::path& file);

// The group label after "     ==> Symmetry group " in Symmetry.txt; nullopt
// when no such line exists.
std::optional<std::string> groupNameInReport(const std::filesystem::path& file);
// The block sizes listed under "==> Block size    :" in Symmetry.txt.
std::vector<int> blockSizesInReport(const std::filesystem::path& file);

// True when some line of the text is exactly one integer equal to code
// (free-form code line of the analysis failure).
bool hasCodeLine(const std::string& text, int code);

// Dense C (Nsc x N) from the sparse form.
Matrix denseC(const CMatrix& c, int N);

// T = B diag(1.088/m) B^T in double; elements of magnitude at most 0.0005
// are set to zero, as the kinetic builder stores them. err bounds what single
// precision may change in each element.
struct Kinetic {
    Matrix T;
    Matrix err;
};
Kinetic kineticMatrix(const ModelFiles& m);

// Largest |P_g M P_g^T - M| over the operations, relative to the largest |M|.
double commutationDefect(const Matrix& M, const std::vector<SignedPerm>& ops);

// Each check returns a list of findings; empty means the check passed.
std::vector<std::string> checkCmatrixForm(const CMatrix& c, int N);
std::vector<std::string> checkOrthonormal(const Matrix& C, double tol);
// Random symmetric matrices averaged over ops must become block diagonal under
// C; a random central element of the group algebra (which is a scalar on each
// symmetry species) must be a scalar on every block and vanish between blocks,
// so no block mixes species.
std::vector<std::string> checkSymmetryBlocks(const Matrix& C, const std::vector<int>& blkSize,
                                             const std::vector<SignedPerm>& ops, unsigned seed);
// Ts.txt values (upper triangles of the diagonal blocks, by rows) against C T C^T,
// and every element of C T C^T between two blocks at most 0.005, or 0.005 of
// the largest element when that is below 1.
std::vector<std::string> checkTs(const std::vector<double>& ts, const Matrix& C,
                                 const std::vector<int>& blkSize, const Kinetic& k);
// Tp.txt values (upper triangle by rows) against T.
std::vector<std::string> checkTp(const std::vector<double>& tp, const Kinetic& k);

}  // namespace rmc
