// NormalModes on real Hessians from xtb and psi4 (tests/data/normalmodes):
// models made by MakeModel and Orvane from the geometry the Hessian was
// computed at; frequencies checked against a plain diagonalisation of the
// mass-weighted Hessian, the PED, the symmetry of every mode, the agreement
// of the Hessian formats and of the force-field route.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/runframe.h"
#include "common/species_file.h"
#include "makemodel/xyz_reader.h"
#include "normalmodes/input_files.h"
#include "normalmodes/model_files.h"
#include "normalmodes/normal_modes.h"
#include "numeric/eig.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::nm;
using qv::test::ProgramRunner;

// Each subdirectory of this one is a fixture, named after its molecule (H2O, CH4, C6H6, ...). It
// holds the Hessian files and the geometries they were computed at.
const fs::path kData = fs::path(QV_TEST_DATA_DIR) / "normalmodes";

std::string readText(const fs::path& p) {
    // The file is read in binary mode, so CR characters stay in the text. The programs under test
    // then see the bytes exactly as stored.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A directory is a fixture only if it holds an xtb file called "hessian"; the psi4 pair is
// optional. The order of directory_iterator is unspecified, so the names are sorted to visit
// fixtures in a fixed order.
std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(kData))
        if (fs::exists(e.path() / "hessian")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The model of a fixture: MakeModel from the geometry of the Hessian, then
// Orvane, which writes Species.txt.
std::string makeModel(ProgramRunner& drive, const std::string& name, const fs::path& xyz) {
    // The geometry is copied onto the test drive first, because MakeModel runs there and is given
    // the file name relative to it. The returned string is the drive path of the model directory,
    // whether or not Orvane succeeded.
    drive.writeFile(name + ".xyz", readText(xyz));
    const auto made = drive.run(QV_MAKEMODEL_PATH, {}, {name + ".xyz", "Models/" + name});
    EXPECT_EQ(made.exitCode, 0) << name << made.err;
    const auto analysed = drive.run(QV_ORVANE_PATH, {}, {"Models/" + name});
    const std::string dir = "Models/" + name;
    // Orvane names no group for a molecule without symmetry: the model stays
    // without Cmatrix.txt, and NormalModes takes it as C1.
    if (analysed.exitCode != 0) {
        // The only Orvane failure accepted is one whose Errors.txt reports an unresolved
        // degeneration. Any other nonzero exit still fails the EXPECT above it.
        EXPECT_NE(drive.readFile(dir + "/Errors.txt")->find("unresolved degeneration"), std::string::npos) << name;
        return drive.path(dir);
    }
    // A successful Orvane run must leave Species.txt. The symmetry checks of the main test read
    // its species rows through the loaded model.
    EXPECT_TRUE(drive.exists(dir + "/Species.txt")) << name;
    return drive.path(dir);
}

// Wavenumbers of the [FREQ] section of a Molden file.
std::vector<double> moldenFrequencies(const std::string& text) {
    // Every line after a "[FREQ]" header is parsed as a wavenumber, until the next line starting
    // with '['. std::stod throws on a line that does not start with a number, so the section must
    // hold only numbers. A trailing CR is dropped first, so files with CRLF endings parse the
    // same.
    std::vector<double> nu;
    std::istringstream in(text);
    std::string line;
    bool inFreq = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("[", 0) == 0) {
            inFreq = line == "[FREQ]";
            continue;
        }
        if (inFreq) nu.push_back(std::stod(line));
    }
    return nu;
}

// The masses come one per atom, whitespace-separated, in atom order. plainFrequencies indexes them
// as mass[i / 3] for Cartesian row i.
std::vector<double> readMasses(const std::string& dir) {
    std::istringstream in(readText(fs::path(dir) / "AtomMasses.txt"));
    std::vector<double> m;
    float v = 0;
    while (in >> v) m.push_back(v);
    return m;
}

// The independent computation: the mass-weighted Hessian as read, with the
// translations and rotations about the geometry it was computed at projected
// out (P H P with P = 1 - sum of the orthonormalized external motions),
// diagonalised; the 6 (linear: 5) eigenvalues nearest zero left out.
// The translations and rotations about the centre of mass, orthonormal in
// mass-weighted coordinates (five for a linear molecule).
std::vector<std::vector<double>> externalMotions(const std::vector<double>& mass,
                                                 const std::vector<std::array<double, 3>>& r) {
    const std::size_t atoms = mass.size(), n = 3 * atoms;
    // total is the molecular mass and c the mass-weighted sum of positions. Dividing c by total
    // below gives the centre of mass, about which the rotations are taken.
    double total = 0, c[3] = {0, 0, 0};
    for (std::size_t i = 0; i < atoms; ++i) {
        total += mass[i];
        for (int k = 0; k < 3; ++k) c[k] += mass[i] * r[i][k];
    }
    std::vector<std::vector<double>> ext;
    // Motions k = 0..2 are translations: sqrt(m) on axis k of every atom. Motions k = 3..5 are
    // rotations about axis a = k - 3: the vector e_a x (r - centre), weighted by sqrt(m). For a =
    // 0 (b = 1, d = 2) an atom at (x, y, z) gets (0, -z, y).
    for (int k = 0; k < 6; ++k) {
        std::vector<double> v(n, 0.0);
        for (std::size_t i = 0; i < atoms; ++i) {
            const double w = std::sqrt(mass[i]);
            const double x[3] = {r[i][0] - c[0] / total, r[i][1] - c[1] / total, r[i][2] - c[2] / total};
            if (k < 3) v[3 * i + k] = w;
            else {
                const int a = k - 3, b = (a + 1) % 3, d = (a + 2) % 3;  // e_a x r
                v[3 * i + d] = x[b] * w;
                v[3 * i + b] = -x[d] * w;
            }
        }
        // Gram-Schmidt against the motions already kept. The rotations are not orthogonal to one
        // another in general, so this step is what makes the set orthonormal.
        for (const auto& u : ext) {
            double p = 0;
            for (std::size_t x = 0; x < n; ++x) p += u[x] * v[x];
            for (std::size_t x = 0; x < n; ++x) v[x] -= p * u[x];
        }
        double s = 0;
        for (double x : v) s += x * x;
        // A motion whose remainder has squared norm below 1e-6 is dropped. For a molecule along z,
        // e_z x r vanishes for every atom, so the rotation about the axis is lost and five motions
        // remain.
        if (s > 1e-6) {
            for (double& x : v) x /= std::sqrt(s);
            ext.push_back(v);
        }
    }
    return ext;
}

// The projector 1 - sum of u u^T over the external motions.
Matrix externalProjector(const std::vector<double>& mass, const std::vector<std::array<double, 3>>& r) {
    // The motions are orthonormal, so P is symmetric and P P = P. P H P has eigenvalue zero along
    // each external motion and leaves the vibrations in the orthogonal complement.
    const std::size_t n = 3 * mass.size();
    Matrix P = Matrix::identity(n);
    for (const auto& u : externalMotions(mass, r))
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) P(i, j) -= u[i] * u[j];
    return P;
}

// The mass-weighted Hessian is converted by toMdynPerA, projected with P and diagonalised by
// qv::Eig, and each value read back from d goes through wavenumber. The 5 or 6 smallest in
// magnitude are the projected-out motions. For water, 9 values become 3 frequencies, returned in
// ascending order.
std::vector<double> plainFrequencies(const Matrix& H, const std::vector<double>& mass,
                                     const std::vector<std::array<double, 3>>& r, bool linear,
                                     double toMdynPerA = kHartreePerBohr2InMdynPerA) {
    const std::size_t n = H.rows;
    const Matrix P = externalProjector(mass, r);
    Matrix Hm(n, n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            Hm(i, j) = H(i, j) * toMdynPerA / std::sqrt(mass[i / 3] * mass[j / 3]);
    // A copy of proj's element array is handed to Eig as raw storage, together with n*n and n-long
    // arrays for its other outputs.
    const Matrix proj = P * Hm * P;
    std::vector<double> a(proj.a), z(n * n), d(n), e(n);
    std::int32_t ierr = 0;
    qv::Eig(static_cast<std::int32_t>(n), static_cast<std::int32_t>(n), a.data(), z.data(), d.data(), e.data(), 1, ierr);
    std::vector<double> nu;
    for (double l : d) nu.push_back(wavenumber(l));
    // Sorting by magnitude puts the near-zero values first whatever their sign, so the erase
    // removes exactly them. The second sort restores ascending order for index-by-index comparison
    // with the program's output.
    std::sort(nu.begin(), nu.end(), [](double x, double y) { return std::fabs(x) < std::fabs(y); });
    nu.erase(nu.begin(), nu.begin() + (linear ? 5 : 6));
    std::sort(nu.begin(), nu.end());
    return nu;
}

// Runs the analysis in-process in the model directory.
Analysis analyseIn(const std::string& dir, const std::function<Analysis(const Model&)>& run, Model* modelOut = nullptr) {
    // loadModel reads from the current directory, so the working directory is moved into the model
    // directory only for the load. It is restored before run is called, and the model is moved
    // into modelOut only after the analysis has used it.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    Model m = loadModel("m");
    fs::current_path(before);
    Analysis a = run(m);
    if (modelOut) *modelOut = std::move(m);
    return a;
}

// Displacement moved by a group operation.
std::vector<double> moved(const Operation& g, const std::vector<double>& d) {
    // Atom i's 3-vector is rotated by g.R and written into the slot of atom g.image[i]. With an
    // operation that swaps atoms 1 and 2, atom 1's rotated displacement lands on atom 2. The +=
    // works because image maps each atom to a distinct one.
    std::vector<double> out(d.size(), 0.0);
    for (std::size_t i = 0; i < d.size() / 3; ++i)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) out[3 * static_cast<std::size_t>(g.image[i]) + a] += g.R[a][b] * d[3 * i + b];
    return out;
}

// Sums over x's length, so y must be at least as long as x.
double dot(const std::vector<double>& x, const std::vector<double>& y) {
    double s = 0;
    for (std::size_t i = 0; i < x.size(); ++i) s += x[i] * y[i];
    return s;
}

// The Hessian turned into the model's frame by the best fit and averaged over
// the model's group operations (hartree/bohr^2): written out here, apart from the
// program's own code.
Matrix symmetrizedInModelFrame(const Matrix& H, const Geometry& geo, const Model& m) {
    // Only the fitted rotation is used: translating the geometry leaves a Cartesian Hessian
    // unchanged. Atom i of geo is taken to be atom i of the model, so both must list the atoms in
    // the same order.
    const Fit fit = bestFit(geo.r, m.r, m.mass);
    const std::size_t n = H.rows, atoms = n / 3;
    Matrix turned(n, n), sym(n, n);
    // Each 3x3 block H_ij becomes R H_ij R^T in the model's frame.
    for (std::size_t i = 0; i < atoms; ++i)
        for (std::size_t j = 0; j < atoms; ++j)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    for (int c = 0; c < 3; ++c)
                        for (int d = 0; d < 3; ++d)
                            turned(3 * i + a, 3 * j + b) += fit.R[a][c] * H(3 * i + c, 3 * j + d) * fit.R[b][d];
    // Each operation moves block (i, j) to (image[i], image[j]), rotated by op.R and divided by
    // the number of operations. The sum is the group average, so every operation maps sym onto
    // itself.
    for (const Operation& op : m.operations)
        for (std::size_t i = 0; i < atoms; ++i)
            for (std::size_t j = 0; j < atoms; ++j)
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        for (int c = 0; c < 3; ++c)
                            for (int d = 0; d < 3; ++d)
                                sym(3 * op.image[i] + a, 3 * op.image[j] + b) +=
                                    op.R[a][c] * turned(3 * i + c, 3 * j + d) * op.R[b][d] /
                                    static_cast<double>(m.operations.size());
    return sym;
}

// Pairs a Hessian file with the geometry it was computed at. Both names are relative to one
// fixture directory.
struct Fixture {
    std::string hessian, geometry;
};

// For each fixture and each Hessian present, the NormalModes program runs on the drive and the
// same analysis runs in-process. Both are compared with independent diagonalisations of the raw
// Hessian and of the group-averaged one. Then degenerate levels, symmetry, PED and the block
// structure of every mode are checked.
TEST(NormalModesReal, FrequenciesPedAndSymmetryOfEveryFixture) {
    ProgramRunner drive;
    drive.makeDirectory("Models");
    int molecules = 0, characterChecks = 0;
    for (const std::string& name : fixtureNames()) {
        for (const Fixture& f : {Fixture{"hessian", "xtbopt.xyz"}, Fixture{"psi4.hess", "psi4.xyz"}}) {
            // The xtb Hessian exists in every fixture by construction of fixtureNames, so only the
            // psi4 pair can be skipped here.
            if (!fs::exists(kData / name / f.hessian)) continue;
            SCOPED_TRACE(name + " " + f.hessian);
            // The "_psi4" suffix gives the psi4 Hessian its own model directory, so the two runs
            // of one molecule on the same drive do not overwrite each other's output.
            const std::string model = name + (f.hessian == "hessian" ? "" : "_psi4");
            const std::string dir = makeModel(drive, model, kData / name / f.geometry);
            // Copied onto the test drive: on Windows a path with a drive letter
            // would name the test drive's root.
            const std::string hessianPath = model + "." + f.hessian, geometryPath = model + "." + f.geometry;
            drive.writeFile(hessianPath, readText(kData / name / f.hessian));
            drive.writeFile(geometryPath, readText(kData / name / f.geometry));
            const auto run = drive.run(QV_NORMALMODES_PATH, {},
                                       {"Models/" + model, "--hessian", hessianPath, "--geometry", geometryPath});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const auto molden = drive.readFile("Models/" + model + "/Modes.molden");
            ASSERT_TRUE(molden.has_value());
            const std::vector<double> own = moldenFrequencies(*molden);

            const HessianFile h = readHessianFile(readText(kData / name / f.hessian), f.hessian);
            Model m;
            const qv::mm::Geometry g = qv::mm::readXyz(readText(kData / name / f.geometry), f.geometry);
            Geometry geo;
            // Only positions are kept; the masses come from the model.
            for (const auto& atom : g.atoms) geo.r.push_back(atom.r);
            const Analysis a = analyseIn(
                dir, [&](const Model& model) { return analyseHessian(model, h, geo, f.geometry); }, &m);
            // A linear molecule has 3N - 5 vibrations. CO2 with 3 atoms has 4, and then only five
            // external motions are removed.
            const bool linear = a.vibrations == static_cast<int>(3 * m.mass.size()) - 5;
            // The baseline uses the Hessian as read, at the geometry as read, with no fit and no
            // averaging. Its levels may be split slightly where the averaged ones are exactly
            // degenerate.
            const std::vector<double> plain = plainFrequencies(h.H, readMasses(dir), geo.r, linear);
            ASSERT_EQ(own.size(), plain.size());
            // The same Hessian averaged over the group, diagonalised plainly.
            const std::vector<double> averaged =
                plainFrequencies(symmetrizedInModelFrame(h.H, geo, m), m.mass, m.r, linear);
            ASSERT_EQ(averaged.size(), own.size());
            for (std::size_t k = 0; k < own.size(); ++k) {
                EXPECT_NEAR(a.modes[k].frequency, averaged[k], 0.01) << "mode " << k + 1;
                EXPECT_NEAR(own[k], averaged[k], 0.01) << "mode " << k + 1;
            }
            ASSERT_EQ(a.modes.size(), plain.size());
            // A degenerate level of the symmetrized Hessian lies at the mean of
            // the slightly split levels of the Hessian as computed.
            for (std::size_t k = 0; k < own.size();) {
                // A mode joins the level while it lies within kDegenerateWithin of the level's
                // first mode, not of its neighbour. So a slow drift of closely spaced modes does
                // not chain into one level.
                std::size_t e = k + 1;
                while (e < own.size() && std::fabs(a.modes[e].frequency - a.modes[k].frequency) < kDegenerateWithin) ++e;
                double meanPlain = 0, meanOwn = 0;
                for (std::size_t j = k; j < e; ++j) meanPlain += plain[j], meanOwn += a.modes[j].frequency;
                meanPlain /= static_cast<double>(e - k), meanOwn /= static_cast<double>(e - k);
                // Averaging over the group moves the levels of a Hessian from a
                // real program (numerical noise) by up to about 1 cm-1; without
                // symmetry nothing moves them.
                EXPECT_NEAR(meanOwn, meanPlain, a.symmetrized == 0 ? 0.01 : 1.0) << "mode " << k + 1;
                // The Molden file and the in-process analysis must give the same frequency to 1e-4
                // cm-1 for each member of the level.
                for (std::size_t j = k; j < e; ++j) EXPECT_NEAR(own[j], a.modes[j].frequency, 1e-4);
                // Symmetry: the span of a level is mapped onto itself by every operation.
                for (const Operation& g : m.operations)
                    for (std::size_t j = k; j < e; ++j) {
                        const auto gd = moved(g, a.modes[j].displacement);
                        double inside = 0;
                        // Project onto the level (the modes are orthogonal in mass-weighted space).
                        std::vector<std::vector<double>> q;
                        // The level's displacements are mass-weighted and normalised, giving an
                        // orthonormal basis q of its span. inside is the squared length of the
                        // projection of the moved, mass-weighted displacement onto that span. It
                        // equals dot(gq, gq), to a relative 1e-6, only if the moved mode stays in
                        // the level.
                        for (std::size_t t = k; t < e; ++t) {
                            std::vector<double> v = a.modes[t].displacement;
                            for (std::size_t x = 0; x < v.size(); ++x) v[x] *= std::sqrt(m.mass[x / 3]);
                            const double s = std::sqrt(dot(v, v));
                            for (double& x : v) x /= s;
                            q.push_back(v);
                        }
                        std::vector<double> gq = gd;
                        for (std::size_t x = 0; x < gq.size(); ++x) gq[x] *= std::sqrt(m.mass[x / 3]);
                        for (const auto& v : q) inside += dot(v, gq) * dot(v, gq);
                        EXPECT_NEAR(inside, dot(gq, gq), 1e-6 * dot(gq, gq)) << "mode " << j + 1;
                    }
                k = e;
            }
            // One row per level of every species of Species.txt, nothing missed.
            EXPECT_TRUE(a.warnings.empty()) << a.warnings.front();
            // The PED of every row sums to 100.
            for (const ModeRow& r : a.rows) {
                // Rows with spanned false are left out of the sum.
                if (!r.spanned) continue;
                double sum = 0;
                for (const auto& t : r.ped) sum += t.second;
                EXPECT_NEAR(sum, 100.0, 1e-6) << r.species << " " << r.frequency;
            }
            // The species of every nondegenerate row is the symmetry of its mode:
            // under each operation the mode's displacement goes to +-itself with
            // the sign the symmetry coordinates of the species' block take.
            for (const ModeRow& r : a.rows) {
                const SpeciesRow* sp = nullptr;
                for (const SpeciesRow& x : m.species.rows)
                    if (x.label == r.species) sp = &x;
                ASSERT_NE(sp, nullptr) << r.species;
                // Only species with one block and one component are checked. Each of their modes
                // goes to plus or minus itself under every operation, so a single number per
                // operation is its character.
                if (sp->blocks.size() != 1 || qv::speciesComponents(sp->label) != 1) continue;
                const Mode* mode = nullptr;
                for (const Mode& md : a.modes)
                    if (std::fabs(md.frequency - r.frequency) < 1e-9) mode = &md;
                ASSERT_NE(mode, nullptr) << r.frequency;
                std::vector<double> q = mode->displacement;
                for (std::size_t x = 0; x < q.size(); ++x) q[x] *= std::sqrt(m.mass[x / 3]);
                // Each row of C B is a symmetry coordinate written as a Cartesian vector. Its
                // overlap with its own image gives the block's character, and the first nonzero
                // row of the species' block is enough, hence the break. chiMode is computed in
                // mass-weighted coordinates; for a character of +-1 the weighting does not change
                // the result.
                const Matrix A = m.C * m.B;
                for (const Operation& op : m.operations) {
                    std::vector<double> gq = moved(op, mode->displacement);
                    for (std::size_t x = 0; x < gq.size(); ++x) gq[x] *= std::sqrt(m.mass[x / 3]);
                    const double chiMode = dot(q, gq) / dot(q, q);
                    // A symmetry coordinate's row of C B moves like a displacement.
                    for (std::size_t k = 0; k < A.rows; ++k) {
                        if (m.blockOf[k] != sp->blocks[0]) continue;
                        std::vector<double> row(A.cols);
                        for (std::size_t x = 0; x < A.cols; ++x) row[x] = A(k, x);
                        // Rows with squared norm below 1e-8 carry no direction to compare and are
                        // skipped.
                        if (dot(row, row) < 1e-8) continue;
                        const double chiBlock = dot(row, moved(op, row)) / dot(row, row);
                        EXPECT_NEAR(chiMode, chiBlock, 1e-3) << r.species << " " << r.frequency << " S" << k + 1;
                        // Counted once per operation and species row; the total is checked at the
                        // end of the test.
                        ++characterChecks;
                        break;
                    }
                }
            }
            // Every nondegenerate mode lies in the blocks of one species.
            const Matrix A = m.C * m.B;
            for (const Mode& mode : a.modes) {
                // s holds the mode's symmetry coordinates. perBlock sums their squares by block,
                // sized by the largest block index. inSpecies is the largest share held by the
                // blocks of one species.
                const auto s = A * mode.displacement;
                std::vector<double> perBlock(*std::max_element(m.blockOf.begin(), m.blockOf.end()) + 1, 0.0);
                double total = 0;
                for (std::size_t j = 0; j < s.size(); ++j) perBlock[m.blockOf[j]] += s[j] * s[j], total += s[j] * s[j];
                double inSpecies = 0;
                for (const SpeciesRow& sp : m.species.rows) {
                    double w = 0;
                    for (int b : sp.blocks) w += perBlock[b];
                    inSpecies = std::max(inSpecies, w);
                }
                bool degenerate = false;
                for (const Mode& other : a.modes)
                    if (&other != &mode && std::fabs(other.frequency - mode.frequency) < kDegenerateWithin) degenerate = true;
                // A mode within kDegenerateWithin of another is skipped, since any mix of such
                // modes is as valid an eigenvector and need not stay in one species. A mode with
                // total zero is also skipped, since the coordinates do not see it.
                if (!degenerate && total > 0) {
                    EXPECT_NEAR(inSpecies, total, 1e-6 * total) << mode.frequency;
                }
            }
            ++molecules;
        }
    }
    // These lower bounds keep an empty or misplaced data directory from passing the test with
    // nothing checked.
    EXPECT_GE(molecules, 25);
    EXPECT_GT(characterChecks, 500);
}

}  // namespace

namespace {

// Writes sixteen significant digits in exponent form; num(0.5) gives "5.000000000000000E-01". That
// is fine enough for the format test to expect identical Modes.txt from the rewritten files.
std::string num(double v) {
    char t[64];
    std::snprintf(t, sizeof t, "%.15E", v);
    return t;
}

// Splits on '\n' only, so a CR stays at the end of each line. That is why the expected lines of
// Modes.txt below end in "\r".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
}

// Water's xtb Hessian in each of the five formats gives the same Modes.txt
// (apart from line 2, which names the file and its format).
TEST(NormalModesProgram, AllFiveFormatsGiveTheSameModes) {
    ProgramRunner drive;
    drive.makeDirectory("Models");
    makeModel(drive, "water", kData / "H2O" / "xtbopt.xyz");
    const HessianFile h = readHessianFile(readText(kData / "H2O" / "hessian"), "hessian");
    const qv::mm::Geometry g = qv::mm::readXyz(readText(kData / "H2O" / "xtbopt.xyz"), "xtbopt.xyz");
    // Angstrom per bohr. The xyz coordinates, in angstrom, are divided by it because the ORCA and
    // fchk layouts carry coordinates in bohr.
    const double bohr = 0.529177210903;
    const std::size_t n = 9;
    // The psi4 layout takes a two-number header and three values per line. The plain layout takes
    // one full row of nine values per line.
    std::string psi4 = "    3    9\n", plain, orca = "$orca_hessian_file\n\n$hessian\n9\n", fchk;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            psi4 += num(h.H(i, j)) + (j % 3 == 2 ? "\n" : " ");
            plain += num(h.H(i, j)) + (j + 1 == n ? "\n" : " ");
        }
    // ORCA columns come in chunks of five, here columns 0-4 and then 5-8. Each chunk starts with
    // its column indices, and each row is prefixed with its index.
    for (std::size_t c0 = 0; c0 < n; c0 += 5) {
        for (std::size_t c = c0; c < std::min(n, c0 + 5); ++c) orca += "  " + std::to_string(c);
        orca += "\n";
        for (std::size_t i = 0; i < n; ++i) {
            orca += std::to_string(i);
            for (std::size_t c = c0; c < std::min(n, c0 + 5); ++c) orca += " " + num(h.H(i, c));
            orca += "\n";
        }
    }
    orca += "\n$atoms\n3\n";
    fchk = "Current cartesian coordinates              R   N=           9\n";
    for (const auto& atom : g.atoms) {
        // Water has only O and H, so any Z other than 1 is written as O. The 1.0 fills the mass
        // field of the ORCA atom line.
        orca += std::string(atom.Z == 1 ? "H" : "O") + " 1.0";
        for (int k = 0; k < 3; ++k) orca += " " + num(atom.r[k] / bohr), fchk += " " + num(atom.r[k] / bohr);
        orca += "\n";
    }
    orca += "\n$end\n";
    // 45 = 9 * 10 / 2 values: the lower triangle of the 9x9 Hessian row by row, j <= i, one value
    // per line.
    fchk += "\nCartesian Force Constants                  R   N=          45\n";
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) fchk += num(h.H(i, j)) + "\n";
    drive.writeFile("water.psi4", psi4);
    drive.writeFile("water.txt", plain);
    drive.writeFile("water.hess", orca);
    drive.writeFile("water.fchk", fchk);
    drive.writeFile("xtbopt.xyz", readText(kData / "H2O" / "xtbopt.xyz"));
    drive.writeFile("hessian", readText(kData / "H2O" / "hessian"));
    // The ORCA and fchk files carry their own coordinates, so those two runs give no --geometry.
    const std::vector<std::vector<std::string>> runs = {{"--hessian", "hessian", "--geometry", "xtbopt.xyz"},
                                                        {"--hessian", "water.psi4", "--geometry", "xtbopt.xyz"},
                                                        {"--hessian", "water.txt", "--geometry", "xtbopt.xyz"},
                                                        {"--hessian", "water.hess"},
                                                        {"--hessian", "water.fchk"}};
    const char* formats[] = {"(xtb)", "(psi4)", "(matrix)", "(ORCA)", "(Gaussian)"};
    std::vector<std::string> first;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        std::vector<std::string> args = {"Models/water"};
        args.insert(args.end(), runs[r].begin(), runs[r].end());
        const auto run = drive.run(QV_NORMALMODES_PATH, {}, args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto lines = linesOf(*drive.readFile("Models/water/Modes.txt"));
        ASSERT_GT(lines.size(), 8u);
        EXPECT_NE(lines[1].find(formats[r]), std::string::npos) << lines[1];
        lines.erase(lines.begin() + 1);
        if (r == 0) first = lines;
        else EXPECT_EQ(lines, first) << formats[r];
    }
    EXPECT_EQ(first[0], "Normal modes: water, point group C2v, 3 atoms\r");
}

// Refusals end with status 1 or 2 and one message, and write nothing.
TEST(NormalModesProgram, RefusalsWriteNothing) {
    // All cases share one drive and none succeeds. So Modes.txt and Modes.molden must stay absent
    // after each, and a leftover file from an earlier case would show.
    ProgramRunner drive;
    drive.makeDirectory("Models");
    makeModel(drive, "water", kData / "H2O" / "xtbopt.xyz");
    drive.writeFile("hessian", readText(kData / "H2O" / "hessian"));
    drive.writeFile("ch4.hess", readText(kData / "CH4" / "hessian"));
    std::string moved = readText(kData / "H2O" / "xtbopt.xyz");
    // Three characters right after the last "H " are overwritten with "5.0".
    moved.replace(moved.rfind("H ") + 2, 3, "5.0");  // the last hydrogen far off
    drive.writeFile("moved.xyz", moved);
    drive.writeFile("xtbopt.xyz", readText(kData / "H2O" / "xtbopt.xyz"));
    // The second entry names coordinate 4, but water's model has three internal coordinates; the
    // third case expects its refusal.
    drive.writeFile("ff.txt", "1 1 8.4\n4 4 0.7\n");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"Models/water", "--hessian", "ch4.hess", "--geometry", "xtbopt.xyz"}, 1,
         "NormalModes: ch4.hess: the Hessian is for 5 atoms, the model has 3"},
        {{"Models/water", "--hessian", "hessian", "--geometry", "moved.xyz"}, 1,
         "NormalModes: moved.xyz: the geometry does not fit the model: after the best fit atom"},
        {{"Models/water", "--force-field", "ff.txt"}, 1,
         "NormalModes: ff.txt, line 2: coordinate 4 does not exist: the model has 3 internal coordinates"},
        {{"Models/water", "--hessian", "hessian"}, 2, "NormalModes: hessian is a Hessian file of xtb, which carries no geometry"},
        {{"Models/water", "--hessian", "hessian", "--force-field", "ff.txt"}, 2, "NormalModes: give either --hessian or --force-field"},
        {{"Models/none", "--force-field", "ff.txt"}, 2, "NormalModes: Models/none: not a directory that can be entered"},
        {{"Models/water", "--hessian", "missing"}, 1, "NormalModes: missing: cannot be read"},
    };
    // rfind with position 0 tests that stderr starts with the message, so the texts above may be
    // prefixes. In this table, status 2 goes with refusals of the arguments and directory, and
    // status 1 with files that fail to read or fit the model.
    for (const auto& c : cases) {
        const auto run = drive.run(QV_NORMALMODES_PATH, {}, c.args);
        EXPECT_EQ(run.exitCode, c.status) << c.message;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_FALSE(drive.exists("Models/water/Modes.txt"));
        EXPECT_FALSE(drive.exists("Models/water/Modes.molden"));
    }
}

// The force field a Hessian implies, pinv(B)^T H pinv(B) with H averaged over
// the group and projected, gives the Hessian's frequencies and PED through the
// force-field route.
TEST(NormalModesProgram, ForceFieldRouteAgreesWithTheHessian) {
    // Each molecule gets a fresh drive, so the model can always be called "m". The list includes
    // CO2, so the linear case is covered.
    for (const char* name : {"H2O", "C2H4", "H2O2", "HOOCl", "NH3", "CH4", "C6H6", "SF6", "CO2"}) {
        SCOPED_TRACE(name);
        ProgramRunner drive;
        drive.makeDirectory("Models");
        const std::string dir = makeModel(drive, "m", kData / name / "xtbopt.xyz");
        const HessianFile h = readHessianFile(readText(kData / name / "hessian"), "hessian");
        const qv::mm::Geometry g = qv::mm::readXyz(readText(kData / name / "xtbopt.xyz"), "xtbopt.xyz");
        Geometry geo;
        for (const auto& atom : g.atoms) geo.r.push_back(atom.r);
        Model m;
        const Analysis byHessian =
            analyseIn(dir, [&](const Model& model) { return analyseHessian(model, h, geo, "xtbopt.xyz"); }, &m);
        const Matrix sym = symmetrizedInModelFrame(h.H, geo, m);
        const std::size_t n = h.H.rows;
        // Translations and rotations projected out in mass-weighted coordinates.
        const Matrix P = externalProjector(m.mass, m.r);
        Matrix root(n, n), inverseRoot(n, n);
        for (std::size_t i = 0; i < n; ++i) root(i, i) = std::sqrt(m.mass[i / 3]), inverseRoot(i, i) = 1 / root(i, i);
        Matrix symMdyn = sym;
        for (double& x : symMdyn.a) x *= kHartreePerBohr2InMdynPerA;
        const Matrix projected = root * P * inverseRoot * symMdyn * inverseRoot * P * root;
        const Matrix pB = pseudoInverse(m.B, kPinvCut);
        // F is expressed in the model's internal coordinates through the pseudo-inverse of B, with
        // singular values cut by kPinvCut.
        const Matrix F = transpose(pB) * projected * pB;
        std::string text;
        // One "i j value" line per upper-triangle entry, indices from 1: the layout ff.txt uses
        // elsewhere in these tests.
        for (std::size_t i = 0; i < F.rows; ++i)
            for (std::size_t j = i; j < F.cols; ++j) text += std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + num(F(i, j)) + "\n";
        ForceField ff;
        ff.F = F;
        const Analysis byForceField = analyseIn(dir, [&](const Model& model) { return analyseForceField(model, ff, "ff"); });
        // The two routes must give the same rows in the same order: same species, frequency to
        // 0.01 cm-1 and each PED term to 0.5.
        ASSERT_EQ(byForceField.rows.size(), byHessian.rows.size());
        for (std::size_t r = 0; r < byHessian.rows.size(); ++r) {
            EXPECT_EQ(byForceField.rows[r].species, byHessian.rows[r].species);
            EXPECT_NEAR(byForceField.rows[r].frequency, byHessian.rows[r].frequency, 0.01);
            for (std::size_t t = 0; t < byHessian.rows[r].ped.size(); ++t)
                EXPECT_NEAR(byForceField.rows[r].ped[t].second, byHessian.rows[r].ped[t].second, 0.5) << "row " << r + 1;
        }
        drive.writeFile("ff.txt", text);
        // The same force field, written out, must also pass through the program, and Modes.txt
        // then names its file in the force-field header.
        const auto run = drive.run(QV_NORMALMODES_PATH, {}, {"Models/m", "--force-field", "ff.txt"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(drive.readFile("Models/m/Modes.txt")->find("Force field: ff.txt, "), std::string::npos);
    }
}

}  // namespace

namespace {

// The worked example of docs/normal-modes.md, run as it stands.
TEST(NormalModesProgram, WorkedExampleOfTheGuide) {
    const std::string page = readText(fs::path(QV_SOURCE_DIR) / "docs" / "normal-modes.md");
    // The expected text is the first fenced block after the marker. The +4 skips the three
    // backticks and their newline, and the block ends at the next fence.
    const auto marker = page.find("<!-- modes: water -->");
    ASSERT_NE(marker, std::string::npos);
    const auto open = page.find("```\n", marker) + 4;
    const std::string expected = page.substr(open, page.find("```", open) - open);

    ProgramRunner drive;
    drive.writeFile("hessian", readText(kData / "H2O" / "hessian"));
    drive.writeFile("xtbopt.xyz", readText(kData / "H2O" / "xtbopt.xyz"));
    ASSERT_EQ(drive.run(QV_MAKEMODEL_PATH, {}, {"xtbopt.xyz", "water"}).exitCode, 0);
    ASSERT_EQ(drive.run(QV_ORVANE_PATH, {}, {"water"}).exitCode, 0);
    const auto run = drive.run(QV_NORMALMODES_PATH, {}, {"water", "--hessian", "hessian", "--geometry", "xtbopt.xyz"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string modes = *drive.readFile("water/Modes.txt");
    // Modes.txt ends lines with CRLF and the guide's block with LF, so the CRs are removed before
    // comparing.
    modes.erase(std::remove(modes.begin(), modes.end(), '\r'), modes.end());
    EXPECT_EQ(modes, expected);
}

}  // namespace

namespace {

// Builds a Species.txt text with zero counts and the given rows, in CRLF. The test below uses only
// the label and blocks columns of the rows; the header lines are skipped by their first word.
std::string speciesFile(const std::string& group, const std::vector<std::string>& rows) {
    std::string s = "Point group: " + group + "\r\nAtoms: 0\r\nVibrations: 0\r\nCoordinates: 0, independent 0\r\n\r\n"
                    "species  blocks  coordinates  independent  vibrations  redundant  missing  IR   Raman\r\n";
    for (const auto& r : rows) s += r + "\r\n";
    return s + "\r\n";
}

// Degenerate species with partners in separate blocks: one row per level, the
// PED that of the mode in the first partner block, summing to 100.
TEST(NormalModesProgram, DegenerateLevelsTakeTheFirstPartnerBlock) {
    // NH3 has 6 vibrations (2 A1 + 2 E of two each) and CH4 has 9 (A1 + E of two + 2 T2 of three).
    // So both have four rows, one per level. firstPartner lists block numbers as Species.txt
    // writes them, 1-based.
    const struct {
        const char* name;
        std::string species;
        std::vector<std::string> rowSpecies;  // expected, in order
        std::vector<int> firstPartner;        // block of the first partner, per row (0: not degenerate)
    } cases[] = {
        {"NH3",
         speciesFile("C3v", {"A1  3    3  2  2  1  0  yes  yes", "E   1,2  3  2  2  1  0  yes  yes"}),
         {"A1", "A1", "E", "E"},
         {0, 0, 1, 1}},
        {"CH4",
         speciesFile("Td", {"A1  2      2  1  1  1  0  no   yes", "E   5,6    1  1  1  0  0  no   yes",
                            "T2  1,3,4  2  2  2  0  0  yes  yes"}),
         {"A1", "E", "T2", "T2"},
         {0, 5, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRunner drive;
        drive.makeDirectory("Models");
        const std::string dir = makeModel(drive, "m", kData / c.name / "xtbopt.xyz");
        // Orvane's Species.txt names the partner blocks this test expects.
        const std::string written = *drive.readFile("Models/m/Species.txt");
        for (const auto& line : linesOf(c.species)) {
            std::istringstream w(line);
            std::string label, blocks;
            // Blank lines fail the two reads and are skipped with the header lines.
            if (!(w >> label >> blocks) || label == "Point" || label == "species" || label == "Atoms:" ||
                label == "Vibrations:" || label == "Coordinates:")
                continue;
            bool found = false;
            for (const auto& l : linesOf(written)) {
                std::istringstream v(l);
                std::string label2, blocks2;
                if (v >> label2 >> blocks2 && label2 == label && blocks2 == blocks) found = true;
            }
            EXPECT_TRUE(found) << label << " " << blocks << " in\n" << written;
        }
        const HessianFile h = readHessianFile(readText(kData / c.name / "hessian"), "hessian");
        const qv::mm::Geometry g = qv::mm::readXyz(readText(kData / c.name / "xtbopt.xyz"), "xtbopt.xyz");
        Geometry geo;
        for (const auto& atom : g.atoms) geo.r.push_back(atom.r);
        Model m;
        const Analysis a =
            analyseIn(dir, [&](const Model& model) { return analyseHessian(model, h, geo, "xtbopt.xyz"); }, &m);
        ASSERT_EQ(a.rows.size(), c.rowSpecies.size());
        EXPECT_TRUE(a.warnings.empty()) << a.warnings.front();
        for (std::size_t r = 0; r < a.rows.size(); ++r) {
            EXPECT_EQ(a.rows[r].species, c.rowSpecies[r]) << r;
            double sum = 0;
            for (const auto& [k, p] : a.rows[r].ped) {
                sum += p;
                // PED keys are coordinate numbers from 1, hence k - 1 into blockOf. In a
                // degenerate row, every term outside the first partner block must be zero.
                if (c.firstPartner[r] > 0 && m.blockOf[static_cast<std::size_t>(k - 1)] != c.firstPartner[r]) {
                    EXPECT_NEAR(p, 0.0, 1e-6) << "row " << r + 1 << " S" << k;
                }
            }
            EXPECT_NEAR(sum, 100.0, 1e-6);
            // Rows of one species must come in descending frequency.
            if (r > 0 && a.rows[r].species == a.rows[r - 1].species) {
                EXPECT_GT(a.rows[r - 1].frequency, a.rows[r].frequency);
            }
        }
        drive.writeFile("hessian", readText(kData / c.name / "hessian"));
        drive.writeFile("xtbopt.xyz", readText(kData / c.name / "xtbopt.xyz"));
        const auto run = drive.run(QV_NORMALMODES_PATH, {}, {"Models/m", "--hessian", "hessian", "--geometry", "xtbopt.xyz"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // A clean run prints nothing on stderr, not even a warning.
        EXPECT_EQ(run.err, "");
        // The Molden file holds every partner: 3N - 6 modes.
        EXPECT_EQ(moldenFrequencies(*drive.readFile("Models/m/Modes.molden")).size(), 3 * m.mass.size() - 6);
    }
}

}  // namespace

namespace {

// A textbook valence force field of water reproduces the textbook's harmonic
// frequencies; one made asymmetric is refused with the pair that breaks it.
TEST(NormalModesProgram, TextbookForceFieldOfWater) {
    const fs::path dir = kData / "water_textbook";
    ProgramRunner drive;
    drive.makeDirectory("Models");
    makeModel(drive, "water", dir / "water.xyz");
    drive.writeFile("ff.txt", readText(dir / "forcefield.txt"));
    const auto run = drive.run(QV_NORMALMODES_PATH, {}, {"Models/water", "--force-field", "ff.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = linesOf(*drive.readFile("Models/water/Modes.txt"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "Force field: ff.txt, 6 terms\r");
    const struct {
        const char* species;
        double nu;
    } expected[] = {{"A1", 3832.2}, {"A1", 1648.5}, {"B2", 3942.5}};
    for (int k = 0; k < 3; ++k) {
        std::istringstream row(lines[5 + k]);
        int nu = 0;
        std::string species;
        double frequency = 0;
        row >> nu >> species >> frequency;
        EXPECT_EQ(species, expected[k].species);
        EXPECT_NEAR(frequency, expected[k].nu, 0.5) << species;
    }
    std::string broken = readText(dir / "forcefield.txt");
    // Only f(2,2) changes, from 8.454 to 8.400. f(1,1) and f(2,2) must then be equal for C2v, so
    // the refusal names that pair; the message writes 8.400 as 8.4.
    broken.replace(broken.find("2 2 8.454"), 9, "2 2 8.400");
    drive.writeFile("broken.txt", broken);
    const auto refused = drive.run(QV_NORMALMODES_PATH, {}, {"Models/water", "--force-field", "broken.txt"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("broken.txt: the force field is not symmetric under the point group C2v: f(1,1) = 8.454 but f(2,2) = 8.4"),
              std::string::npos)
        << refused.err;
}

}  // namespace

namespace {

// Water with its two bonds only: the coordinates miss one A1 vibration
// (Species.txt's `missing`). The bend, which they describe least, shows '-'
// with a warning; the run succeeds.
TEST(NormalModesProgram, ModeTheCoordinatesMissShowsADash) {
    // The model is built at the drive root, and its InfTable.txt and BaStructures.txt are changed
    // before Orvane runs. That gives the coordinate set the comment above describes.
    ProgramRunner drive;
    drive.writeFile("hessian", readText(kData / "H2O" / "hessian"));
    drive.writeFile("xtbopt.xyz", readText(kData / "H2O" / "xtbopt.xyz"));
    ASSERT_EQ(drive.run(QV_MAKEMODEL_PATH, {}, {"xtbopt.xyz", "water"}).exitCode, 0);
    drive.writeFile("water/InfTable.txt", "3 2 0 0 0 0 2\r\n");
    fs::remove(fs::path(drive.path("water/BaStructures.txt")));
    ASSERT_EQ(drive.run(QV_ORVANE_PATH, {}, {"water"}).exitCode, 0);
    const auto run = drive.run(QV_NORMALMODES_PATH, {}, {"water", "--hessian", "hessian", "--geometry", "xtbopt.xyz"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = linesOf(*drive.readFile("water/Modes.txt"));
    ASSERT_EQ(lines.size(), 10u);
    // Modes.txt must have ten lines. Rows 8 to 10 hold the three modes, with the bend's PED shown
    // as a dash.
    EXPECT_EQ(lines[7], " 1  A1       3646.40    yes  yes    S2 100\r");
    EXPECT_EQ(lines[8], " 2  A1       1538.97    yes  yes    -\r");
    EXPECT_EQ(lines[9], " 3  B2       3655.26    yes  yes    S1 100\r");
    std::string err = run.err;
    // CRs are removed so the warning compares as one LF-terminated line.
    err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());
    EXPECT_EQ(err, "NormalModes: warning: the model's coordinates miss the mode at 1538.97 cm-1 (species A1): its "
                   "PED is shown as '-'\n");
}

}  // namespace

namespace {

// A Hessian with a rotation in it (not at a stationary point): a warning with
// the largest residual, and the run goes on.
TEST(NormalModesProgram, RotationInTheHessianIsWarnedAbout) {
    // Adding 1e-3 u u^T to the Cartesian Hessian puts, after mass-weighting, a rank-one term along
    // the mass-weighted rotation about z. So that rotation no longer has eigenvalue zero.
    ProgramRunner drive;
    drive.writeFile("xtbopt.xyz", readText(kData / "H2O" / "xtbopt.xyz"));
    ASSERT_EQ(drive.run(QV_MAKEMODEL_PATH, {}, {"xtbopt.xyz", "water"}).exitCode, 0);
    ASSERT_EQ(drive.run(QV_ORVANE_PATH, {}, {"water"}).exitCode, 0);
    const HessianFile h = readHessianFile(readText(kData / "H2O" / "hessian"), "hessian");
    const qv::mm::Geometry g = qv::mm::readXyz(readText(kData / "H2O" / "xtbopt.xyz"), "xtbopt.xyz");
    // u: the rotation about z through the centre of mass, times the masses.
    double total = 0, cx = 0, cy = 0;
    for (const auto& a : g.atoms) total += a.mass, cx += a.mass * a.r[0], cy += a.mass * a.r[1];
    cx /= total, cy /= total;
    std::vector<double> u;
    // An atom at (x, y) relative to the centre of mass moves along (-y, x, 0) in a rotation about
    // z. Each component is multiplied by the atom's mass.
    for (const auto& a : g.atoms) u.insert(u.end(), {-a.mass * (a.r[1] - cy), a.mass * (a.r[0] - cx), 0.0});
    std::string text;
    for (std::size_t i = 0; i < 9; ++i)
        for (std::size_t j = 0; j < 9; ++j) text += num(h.H(i, j) + 1e-3 * u[i] * u[j]) + (j == 8 ? "\n" : " ");
    drive.writeFile("rotated.txt", text);
    const auto run = drive.run(QV_NORMALMODES_PATH, {}, {"water", "--hessian", "rotated.txt", "--geometry", "xtbopt.xyz"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("NormalModes: warning: the translations and rotations keep frequencies up to "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" cm-1: the Hessian is probably not at a stationary point"), std::string::npos) << run.err;
    const auto lines = linesOf(*drive.readFile("water/Modes.txt"));
    std::istringstream residual(lines[3].substr(lines[3].rfind("residual") + 8));
    double nu = 0;
    residual >> nu;
    EXPECT_GT(nu, kResidualWarning);
}

}  // namespace
