/*
 * Checks the kinetic-energy matrix T = B diag(recip) Bt built from sparse B rows. It covers how
 * structure records merge repeated atoms into a row-offset layout, and that the packed and sparse
 * forms of T match a dense reference bit for bit. It also checks that small magnitudes become
 * exactly zero, that overflow fails with a message, that writing in pieces equals one write, and
 * that real models agree with a double-precision recomputation. Each test fills a SparseBMat
 * through addStructureRecord or readBMat, then passes its atom incidence and the reciprocal masses
 * to packedTU or formSparseTU.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/model.h"
#include "common/runframe.h"
#include "common/structfiles.h"
#include "common/textrec.h"
#include "kinetic/kinetic_matrix.h"
#include "kinetic_reference.h"
#include "kinetic_test_util.h"
#include "packed_kinetic.h"

namespace {

using kt::expectFailure;
using kt::ScratchDir;

// Atom count is the length of atoms; vecs must be at least as long, each vector paired with the
// atom at the same position.
qv::StructureRecord record(qv::Family f, std::vector<std::int32_t> atoms, std::vector<qv::Vec3> vecs) {
    qv::StructureRecord r;
    r.family = f;
    r.atomCount = static_cast<int>(atoms.size());
    for (std::size_t t = 0; t < atoms.size(); ++t) {
        r.atoms[t] = atoms[t];
        r.vectors[t] = vecs[t];
    }
    return r;
}

// Each coordinate keeps its distinct atoms in ascending order and a repeated atom takes its last
// vector, so q {3,3} keeps only v2 and r {4,1,4,1} gives atom 1 v4 and atom 4 v3. Family h instead
// adds: atom 1 gets v2+v4 and atom 2 gets v3+v5.
TEST(SparseB, RepeatedAtomKeepsLastVectorExceptInHWhereVectorsAdd) {
    qv::SparseBMat b;
    b.NAt = 4;
    const qv::Vec3 v1{1, 2, 3}, v2{0.5f, 0.25f, -1}, v3{-2, 0, 4}, v4{0.1f, 0.2f, 0.3f}, v5{7, 8, 9}, v6{1, 1, 1};
    qv::addStructureRecord(b, record(qv::Family::q, {3, 3}, {v1, v2}));
    qv::addStructureRecord(b, record(qv::Family::a, {4, 2, 4}, {v1, v2, v3}));
    qv::addStructureRecord(b, record(qv::Family::g, {2, 1, 2}, {v1, v2, v3}));
    qv::addStructureRecord(b, record(qv::Family::r, {4, 1, 4, 1}, {v1, v2, v3, v4}));
    qv::addStructureRecord(b, record(qv::Family::h, {3, 1, 2, 1, 2, 4}, {v1, v2, v3, v4, v5, v6}));
    ASSERT_EQ(b.coordinates(), 5);
    // Row i occupies the atom and vec entries from start[i] up to start[i+1]; the gaps 1, 2, 2, 2,
    // 4 are the distinct atom counts of the five records.
    EXPECT_EQ(b.start, (std::vector<std::int64_t>{0, 1, 3, 5, 7, 11}));
    EXPECT_EQ(b.atom, (std::vector<std::int32_t>{3, 2, 4, 1, 2, 1, 4, 1, 2, 3, 4}));
    const qv::Vec3 sum24{v2[0] + v4[0], v2[1] + v4[1], v2[2] + v4[2]};
    const qv::Vec3 sum35{v3[0] + v5[0], v3[1] + v5[1], v3[2] + v5[2]};
    const std::vector<qv::Vec3> expected = {v2, v2, v3, v2, v3, v4, v3, sum24, sum35, v1, v6};
    EXPECT_EQ(b.vec, expected);
}

// Twenty seeded models (NAt 3 to 14, N 1 to 60 coordinates of random families) compare packedTU
// with kt::denseTU as bit patterns, so any change in summation order or rounding fails.
TEST(FormSparseTU, SameBitsAsTheDenseProcedureOnRandomModels) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 20; ++trial) {
        const int NAt = 3 + static_cast<int>(rng() % 12);
        const int N = 1 + static_cast<int>(rng() % 60);
        std::uniform_real_distribution<float> val(-1.5f, 1.5f);
        std::uniform_real_distribution<float> mass(0.5f, 200.0f);
        std::vector<float> recip;
        for (int a = 0; a < NAt; ++a)
            recip.push_back(static_cast<float>(1.088 / static_cast<double>(mass(rng))));
        std::vector<qv::StructureRecord> recs;
        qv::SparseBMat b;
        b.NAt = NAt;
        // Atoms drawn from a small window so that coordinates share atoms and repeat them.
        for (int i = 0; i < N; ++i) {
            // rng() % 5 covers the five families, and kFamilyAtoms supplies each one's atom count.
            const auto f = static_cast<qv::Family>(rng() % 5);
            qv::StructureRecord r;
            r.family = f;
            r.atomCount = qv::kFamilyAtoms[static_cast<int>(f)];
            const int base = static_cast<int>(rng() % NAt);
            for (int t = 0; t < r.atomCount; ++t) {
                // Atoms are 1-based and lie in a window of four consecutive numbers from base,
                // wrapping past NAt.
                r.atoms[t] = 1 + (base + static_cast<int>(rng() % 4)) % NAt;
                for (int x = 0; x < 3; ++x) {
                    float v = val(rng);
                    if (rng() % 7 == 0) v *= 0.01f;  // near the threshold
                    if (rng() % 9 == 0) v = 0.0f;
                    r.vectors[t][x] = v;
                }
            }
            recs.push_back(r);
            qv::addStructureRecord(b, r);
        }
        const std::vector<float> got = kt::packedTU(b, qv::atomIncidence(b), recip);
        const std::vector<float> want = kt::denseTU(N, NAt, recs, recip);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(want[k]))
                << "trial " << trial << " element " << k;
        // Held sparse: row i lists every non-zero T(i, j) on both sides of the
        // diagonal, in ascending j, with the same bits.
        const qv::SparseTU sparse = qv::formSparseTU(b, qv::atomIncidence(b), recip);
        ASSERT_EQ(sparse.N, N);
        ASSERT_EQ(sparse.start.size(), static_cast<std::size_t>(N) + 1);
        for (int i = 0; i < N; ++i) {
            std::vector<std::int32_t> cols;
            std::vector<std::uint32_t> bits;
            for (int j = 0; j < N; ++j) {
                // Packed storage holds only i <= j, so the expected T(i, j) below the diagonal is
                // read from its mirror.
                const float t = want[static_cast<std::size_t>(qv::packedIndex(N, std::min(i, j), std::max(i, j)))];
                if (t == 0.0f) continue;
                cols.push_back(j);
                bits.push_back(std::bit_cast<std::uint32_t>(t));
            }
            const auto from = static_cast<std::ptrdiff_t>(sparse.start[i]);
            const auto to = static_cast<std::ptrdiff_t>(sparse.start[i + 1]);
            ASSERT_EQ(std::vector<std::int32_t>(sparse.col.begin() + from, sparse.col.begin() + to), cols)
                << "trial " << trial << " row " << i;
            std::vector<std::uint32_t> gotBits;
            for (auto e = from; e < to; ++e) gotBits.push_back(std::bit_cast<std::uint32_t>(sparse.val[e]));
            ASSERT_EQ(gotBits, bits) << "trial " << trial << " row " << i;
        }
        // The last offset closes the final row, so it equals the total number of stored entries.
        EXPECT_EQ(sparse.start.back(), static_cast<std::int64_t>(sparse.col.size()));
        EXPECT_EQ(sparse.val.size(), sparse.col.size());
    }
}

// Unit reciprocal masses make each T(i, j) the product of x components. T(1,2) = limit is zeroed
// even though it equals the limit, while T(1,3) = -above is kept. Products of two small values,
// such as limit times above, fall to zero.
TEST(FormSparseTU, MagnitudesUpToTheThresholdAreExactlyZero) {
    qv::SparseBMat b;
    b.NAt = 2;
    const float limit = qv::kStoredElementMinimum;
    const float above = std::nextafter(limit, 1.0f);
    qv::addStructureRecord(b, record(qv::Family::q, {1, 2}, {{1, 0, 0}, {0, 0, 0}}));
    qv::addStructureRecord(b, record(qv::Family::q, {1, 2}, {{limit, 0, 0}, {0, 0, 0}}));
    qv::addStructureRecord(b, record(qv::Family::q, {1, 2}, {{-above, 0, 0}, {0, 0, 0}}));
    qv::addStructureRecord(b, record(qv::Family::q, {2, 1}, {{0.02f, 0, 0}, {0, 0, 0}}));  // 0.0004 on the diagonal
    const std::vector<float> recip = {1.0f, 1.0f};
    const std::vector<float> TU = kt::packedTU(b, qv::atomIncidence(b), recip);
    const std::vector<float> expected = {1.0f, 0.0f, -above, 0.0f,  // row 1
                                         0.0f, 0.0f, 0.0f,           // row 2
                                         0.0f, 0.0f,                 // row 3: above^2 is tiny
                                         0.0f};                      // 0.02^2
    EXPECT_EQ(TU, expected);
    // The packed index runs row by row over the upper triangle: for N = 4, row 0 takes 0 to 3,
    // (1,1) starts row 1 at 4, and (3,3) is the last of 10.
    EXPECT_EQ(qv::packedIndex(4, 0, 3), 3);
    EXPECT_EQ(qv::packedIndex(4, 1, 1), 4);
    EXPECT_EQ(qv::packedIndex(4, 3, 3), 9);
}

// Squaring 1e30 exceeds the float range, so packedTU must report the kinetic-matrix error. In the
// second case both vectors land on atom 1 of a family h record and add to 6e38, so
// addStructureRecord rejects it before any matrix is formed.
TEST(FormSparseTU, ValuesBeyondSinglePrecisionFailCleanly) {
    qv::SparseBMat b;
    b.NAt = 1;
    qv::addStructureRecord(b, record(qv::Family::q, {1, 1}, {{0, 0, 0}, {1e30f, 0, 0}}));
    expectFailure([&] { kt::packedTU(b, qv::atomIncidence(b), std::vector<float>{1.0f}); },
                  "Error in kinetic matrix: value out of range");
    expectFailure([&] { qv::addStructureRecord(b, record(qv::Family::h, {1, 1, 1, 1, 1, 1},
                                                         {{3e38f, 0, 0}, {3e38f, 0, 0}, {}, {}, {}, {}})); },
                  "Error in file BhStructures.txt: s-vector out of range");
}

// The sizes 1, 4096 and 2*4096+3 end the values both on and just past a multiple of 4096. The
// concatenated pieces passed to the callback must equal a single FreeRecord holding all values.
TEST(WriteFreeValues, PiecesGiveTheLinesOfOneWrite) {
    for (std::size_t n : {std::size_t{1}, std::size_t{4096}, std::size_t{2 * 4096 + 3}}) {
        std::vector<float> v(n);
        for (std::size_t k = 0; k < n; ++k) v[k] = static_cast<float>(k) * 0.37f - 100.0f;
        std::string got;
        qv::writeFreeValues(v, [&got](std::string_view s) { got += s; });
        qv::FreeRecord one;
        one.addAll(std::span<const float>(v));
        EXPECT_EQ(got, one.finish()) << n;
    }
}

// ------------------------------------------------------------ real molecules

std::filesystem::path dataDir(const std::string& model) {
    return std::filesystem::path(QV_TEST_DATA_DIR) / "models" / model;
}

// T = B diag(1.088/m) Bt in double from the model files, parsed here on their own.
struct DoubleT {
    int N = 0;
    std::vector<double> T, bound;  // N x N; bound: sum of |terms|
};

// InfTable.txt gives NAt, the five family counts and N. The family files are read in the order q,
// a, g, r, h with 2, 3, 3, 4, 6 atoms per line, and coordinates are numbered consecutively across
// the files. The dense B built this way then gives T and bound in double.
DoubleT doubleKinetic(const std::filesystem::path& dir) {
    std::ifstream inf(dir / "InfTable.txt");
    int NAt, n[5], N;
    inf >> NAt >> n[0] >> n[1] >> n[2] >> n[3] >> n[4] >> N;
    std::vector<double> mass(NAt);
    std::ifstream ms(dir / "AtomMasses.txt");
    for (double& m : mass) ms >> m;
    std::vector<double> B(static_cast<std::size_t>(N) * NAt * 3, 0.0);
    const char* files[5] = {"BqStructures.txt", "BaStructures.txt", "BgStructures.txt", "BrStructures.txt",
                            "BhStructures.txt"};
    const int k[5] = {2, 3, 3, 4, 6};
    int i = 0;
    for (int f = 0; f < 5; ++f) {
        // An empty family is skipped without opening its file.
        if (n[f] == 0) continue;
        std::ifstream in(dir / files[f]);
        for (int r = 0; r < n[f]; ++r, ++i) {
            std::vector<int> atoms(k[f]);
            for (int& a : atoms) in >> a;
            for (int t = 0; t < k[f]; ++t)
                for (int x = 0; x < 3; ++x) {
                    double v;
                    in >> v;
                    double& e = B[(static_cast<std::size_t>(i) * NAt + atoms[t] - 1) * 3 + x];
                    // Family h adds the vectors of a repeated atom while the others overwrite, the
                    // same rule the SparseB test expects from addStructureRecord.
                    e = f == 4 ? e + v : v;
                }
        }
    }
    DoubleT d;
    d.N = N;
    d.T.assign(static_cast<std::size_t>(N) * N, 0.0);
    d.bound = d.T;
    // bound sums |term|, so the tolerance below grows where terms cancel.
    for (int p = 0; p < N; ++p)
        for (int q = 0; q < N; ++q)
            for (int a = 0; a < NAt; ++a)
                for (int x = 0; x < 3; ++x) {
                    const double term = B[(static_cast<std::size_t>(p) * NAt + a) * 3 + x] *
                                        B[(static_cast<std::size_t>(q) * NAt + a) * 3 + x] * 1.088 / mass[a];
                    d.T[p * N + q] += term;
                    d.bound[p * N + q] += std::fabs(term);
                }
    return d;
}

TEST(FormSparseTU, MatchesDoublePrecisionKineticMatrixOfRealMolecules) {
    for (const char* model : {"H2O2", "C3H4_D2d", "F2O"}) {
        SCOPED_TRACE(model);
        ScratchDir dir;
        // Every model file is copied into a fresh scratch directory before the library readers
        // run.
        for (const auto& e : std::filesystem::directory_iterator(dataDir(model)))
            std::filesystem::copy_file(e.path(), dir.path() / e.path().filename());
        const qv::ModelInfo info = qv::readInfTable(false, 40);
        const std::vector<float> recip = qv::readRecipMasses(info.NAt, 40);
        const qv::SparseBMat b = qv::readBMat(info, 40);
        const std::vector<float> TU = kt::packedTU(b, qv::atomIncidence(b), recip);
        const DoubleT d = doubleKinetic(dataDir(model));
        ASSERT_EQ(d.N, info.N);
        int nonzero = 0;
        for (int i = 0; i < d.N; ++i)
            for (int j = i; j < d.N; ++j) {
                const float got = TU[static_cast<std::size_t>(qv::packedIndex(d.N, i, j))];
                const double want = d.T[i * d.N + j];
                // Inputs rounded to single precision and a rounding per term: a few
                // units of 2^-24 relative to the sum of the magnitudes.
                const double tol = 3e-7 * d.bound[i * d.N + j] + 1e-9;
                // A stored zero is accepted while the true value stays within 0.0005 plus the
                // tolerance, allowing for threshold zeroing of small elements.
                if (got == 0.0f) {
                    EXPECT_LE(std::fabs(want), 0.0005 + tol) << i << "," << j;
                } else {
                    ++nonzero;
                    EXPECT_NEAR(got, want, tol) << i << "," << j;
                }
            }
        // The upper triangle has only N diagonal positions, so more than N non-zero elements
        // proves at least one off-diagonal element survived.
        EXPECT_GT(nonzero, d.N);
    }
}

}  // namespace
