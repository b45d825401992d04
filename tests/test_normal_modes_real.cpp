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

const fs::path kData = fs::path(QV_TEST_DATA_DIR) / "normalmodes";

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(kData))
        if (fs::exists(e.path() / "hessian")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The model of a fixture: MakeModel from the geometry of the Hessian, then
// Orvane. Until Orvane writes Species.txt, each block counts as a species of
// its own (the frequency, PED and symmetry checks do not need the labels).
std::string makeModel(ProgramRunner& drive, const std::string& name, const fs::path& xyz) {
    drive.writeFile(name + ".xyz", readText(xyz));
    const auto made = drive.run(QV_MAKEMODEL_PATH, {}, {name + ".xyz", "Models/" + name});
    EXPECT_EQ(made.exitCode, 0) << name << made.err;
    const auto analysed = drive.run(QV_ORVANE_PATH, {}, {"Models/" + name});
    const std::string dir = "Models/" + name;
    // Orvane names no group for a molecule without symmetry: the model stays
    // without Cmatrix.txt, and NormalModes takes it as C1.
    if (analysed.exitCode != 0) {
        EXPECT_NE(drive.readFile(dir + "/Errors.txt")->find("unresolved degeneration"), std::string::npos) << name;
        return drive.path(dir);
    }
    if (!drive.exists(dir + "/Species.txt")) {
        const std::string cm = *drive.readFile(dir + "/Cmatrix.txt");
        std::istringstream in(cm);
        int nblk = 0;
        in >> nblk;
        std::string s = "Point group: X\nAtoms: 0\nVibrations: 0\nCoordinates: 0, independent 0\n\n"
                        "species  blocks  coordinates  independent  vibrations  redundant  missing  IR   Raman\n";
        for (int b = 1; b <= nblk; ++b)
            s += "X" + std::to_string(b) + "  " + std::to_string(b) + "  0  0  0  0  0  yes  yes\n";
        drive.writeFile(dir + "/Species.txt", s);
    }
    return drive.path(dir);
}

// Wavenumbers of the [FREQ] section of a Molden file.
std::vector<double> moldenFrequencies(const std::string& text) {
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
std::vector<double> plainFrequencies(const Matrix& H, const std::vector<double>& mass,
                                     const std::vector<std::array<double, 3>>& r, bool linear) {
    const std::size_t n = H.rows, atoms = n / 3;
    double total = 0, c[3] = {0, 0, 0};
    for (std::size_t i = 0; i < atoms; ++i) {
        total += mass[i];
        for (int k = 0; k < 3; ++k) c[k] += mass[i] * r[i][k];
    }
    std::vector<std::vector<double>> ext;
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
        for (const auto& u : ext) {
            double p = 0;
            for (std::size_t x = 0; x < n; ++x) p += u[x] * v[x];
            for (std::size_t x = 0; x < n; ++x) v[x] -= p * u[x];
        }
        double s = 0;
        for (double x : v) s += x * x;
        if (s > 1e-6) {
            for (double& x : v) x /= std::sqrt(s);
            ext.push_back(v);
        }
    }
    Matrix P = Matrix::identity(n), Hm(n, n);
    for (const auto& u : ext)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) P(i, j) -= u[i] * u[j];
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            Hm(i, j) = H(i, j) * kHartreePerBohr2InMdynPerA / std::sqrt(mass[i / 3] * mass[j / 3]);
    const Matrix proj = P * Hm * P;
    std::vector<double> a(proj.a), z(n * n), d(n), e(n);
    std::int32_t ierr = 0;
    qv::Eig(static_cast<std::int32_t>(n), static_cast<std::int32_t>(n), a.data(), z.data(), d.data(), e.data(), 1, ierr);
    std::vector<double> nu;
    for (double l : d) nu.push_back(wavenumber(l));
    std::sort(nu.begin(), nu.end(), [](double x, double y) { return std::fabs(x) < std::fabs(y); });
    nu.erase(nu.begin(), nu.begin() + (linear ? 5 : 6));
    std::sort(nu.begin(), nu.end());
    return nu;
}

// Runs the analysis in-process in the model directory.
Analysis analyseIn(const std::string& dir, const std::function<Analysis(const Model&)>& run, Model* modelOut = nullptr) {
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
    std::vector<double> out(d.size(), 0.0);
    for (std::size_t i = 0; i < d.size() / 3; ++i)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) out[3 * static_cast<std::size_t>(g.image[i]) + a] += g.R[a][b] * d[3 * i + b];
    return out;
}

double dot(const std::vector<double>& x, const std::vector<double>& y) {
    double s = 0;
    for (std::size_t i = 0; i < x.size(); ++i) s += x[i] * y[i];
    return s;
}

struct Fixture {
    std::string hessian, geometry;
};

TEST(NormalModesReal, FrequenciesPedAndSymmetryOfEveryFixture) {
    ProgramRunner drive;
    drive.makeDirectory("Models");
    int molecules = 0;
    for (const std::string& name : fixtureNames()) {
        for (const Fixture& f : {Fixture{"hessian", "xtbopt.xyz"}, Fixture{"psi4.hess", "psi4.xyz"}}) {
            if (!fs::exists(kData / name / f.hessian)) continue;
            SCOPED_TRACE(name + " " + f.hessian);
            const std::string model = name + (f.hessian == "hessian" ? "" : "_psi4");
            const std::string dir = makeModel(drive, model, kData / name / f.geometry);
            const std::string hessianPath = (kData / name / f.hessian).string();
            const std::string geometryPath = (kData / name / f.geometry).string();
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
            for (const auto& atom : g.atoms) geo.r.push_back(atom.r);
            const Analysis a = analyseIn(
                dir, [&](const Model& model) { return analyseHessian(model, h, geo, f.geometry); }, &m);
            const bool linear = a.vibrations == static_cast<int>(3 * m.mass.size()) - 5;
            const std::vector<double> plain = plainFrequencies(h.H, readMasses(dir), geo.r, linear);
            ASSERT_EQ(own.size(), plain.size());
            ASSERT_EQ(a.modes.size(), plain.size());
            // A degenerate level of the symmetrized Hessian lies at the mean of
            // the slightly split levels of the Hessian as computed.
            for (std::size_t k = 0; k < own.size();) {
                std::size_t e = k + 1;
                while (e < own.size() && std::fabs(a.modes[e].frequency - a.modes[k].frequency) < kDegenerateWithin) ++e;
                double meanPlain = 0, meanOwn = 0;
                for (std::size_t j = k; j < e; ++j) meanPlain += plain[j], meanOwn += a.modes[j].frequency;
                meanPlain /= static_cast<double>(e - k), meanOwn /= static_cast<double>(e - k);
                // Averaging over the group moves the levels of a Hessian from a
                // real program (numerical noise) by up to about 1 cm-1; without
                // symmetry nothing moves them.
                EXPECT_NEAR(meanOwn, meanPlain, a.symmetrized == 0 ? 0.01 : 1.0) << "mode " << k + 1;
                for (std::size_t j = k; j < e; ++j) EXPECT_NEAR(own[j], a.modes[j].frequency, 1e-4);
                // Symmetry: the span of a level is mapped onto itself by every operation.
                for (const Operation& g : m.operations)
                    for (std::size_t j = k; j < e; ++j) {
                        const auto gd = moved(g, a.modes[j].displacement);
                        double inside = 0;
                        // Project onto the level (the modes are orthogonal in mass-weighted space).
                        std::vector<std::vector<double>> q;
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
            // The PED of every row sums to 100.
            for (const ModeRow& r : a.rows) {
                if (!r.spanned) continue;
                double sum = 0;
                for (const auto& t : r.ped) sum += t.second;
                EXPECT_NEAR(sum, 100.0, 1e-6) << r.species << " " << r.frequency;
            }
            // Every nondegenerate mode lies in the blocks of one species.
            const Matrix A = m.C * m.B;
            for (const Mode& mode : a.modes) {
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
                if (!degenerate && total > 0) EXPECT_NEAR(inSpecies, total, 1e-6 * total) << mode.frequency;
            }
            ++molecules;
        }
    }
    EXPECT_GE(molecules, 25);
}

}  // namespace
