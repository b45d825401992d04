// Species.txt: the character tables of every family, the file of every test
// model against a reduction made here from the operations listed in its
// expected.json (atom and coordinate permutations from an independent
// analyzer), the textbook vibrations of well-known molecules, and the models
// whose coordinates miss a species or hold redundant ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analyzer/character_table.h"
#include "analyzer/group_operations.h"
#include "numeric/eig.h"
#include "tests/support/errors_file.h"
#include "tests/support/geometries.h"
#include "tests/support/program_runner.h"
#include "tests/support/real_model_check.h"

namespace {

namespace fs = std::filesystem;
using qv::test::ProgramRunner;
using qv::testgeo::DMat;

// ---------------------------------------------------------------- Species.txt as read here

struct Row {
    // Species label as printed, such as A1, E' or Sigma_g+.
    std::string label;
    // Cmatrix block numbers, 1-based, parsed from a comma list; empty when the column holds "-".
    std::vector<int> blocks;
    // Counts from the row's columns, in file order.
    int coordinates = 0, independent = 0, vibrations = 0, redundant = 0, missing = 0;
    // True only when the IR or Raman column reads "yes".
    bool ir = false, raman = false;
};

// Header values of Species.txt, its species rows, and the text after "Vibrations by species: ".
struct SpeciesFile {
    std::string group;
    int atoms = 0, vibrations = 0, coordinates = 0, independent = 0;
    std::vector<Row> rows;
    std::string sum;
};

// Checks that the line starts with head and returns the rest. The min keeps substr from throwing
// when the line is shorter than head, giving an empty string after the recorded failure.
std::string after(const std::string& line, const std::string& head) {
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    return line.substr(std::min(line.size(), head.size()));
}

SpeciesFile parseSpecies(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Every line must end in CR LF. The CR is then dropped, so later comparisons see bare
        // text.
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "line without CR LF: " << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    SpeciesFile f;
    // Nine lines is the least a complete file has: four header lines, a blank, the column heading,
    // one row, a blank and the sum line.
    if (lines.size() < 9) {
        ADD_FAILURE() << "short Species.txt:\n" << text;
        return f;
    }
    f.group = after(lines[0], "Point group: ");
    f.atoms = std::stoi(after(lines[1], "Atoms: "));
    f.vibrations = std::stoi(after(lines[2], "Vibrations: "));
    const std::string coords = after(lines[3], "Coordinates: ");
    f.coordinates = std::stoi(coords);
    // Worked: for "6, independent 6", stoi reads the 6 before the comma. The tail from the comma
    // is then matched against ", independent " to give the second 6.
    f.independent = std::stoi(after(coords.substr(coords.find(',')), ", independent "));
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5].substr(0, 7), "species");
    std::size_t i = 6;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        std::istringstream fields(lines[i]);
        Row r;
        std::string blocks, ir, raman;
        // Nine whitespace-separated fields per row. The blocks field stays a string so its comma
        // list can be split next.
        fields >> r.label >> blocks >> r.coordinates >> r.independent >> r.vibrations >> r.redundant >> r.missing >> ir >>
            raman;
        EXPECT_FALSE(fields.fail()) << lines[i];
        if (blocks != "-") {
            std::istringstream list(blocks);
            std::string b;
            while (std::getline(list, b, ',')) r.blocks.push_back(std::stoi(b));
        }
        r.ir = ir == "yes";
        r.raman = raman == "yes";
        f.rows.push_back(r);
    }
    // lines[i] is the blank after the rows, so the sum line is at i + 1. If that line does not
    // exist, sum stays empty.
    if (i + 1 < lines.size()) f.sum = after(lines[i + 1], "Vibrations by species: ");
    return f;
}

// ---------------------------------------------------------------- an independent reduction

struct Operation {
    // Cartesian matrix of the operation.
    double M[3][3];
    std::vector<int> atomPerm;   // 0-based
    std::vector<int> coordTo;    // 0-based
    // +1 or -1 for each coordinate, applied together with coordTo.
    std::vector<int> coordSign;
};

// Reads the "ops" list of expected.json. Each entry gives the 3x3 matrix plus 1-based atom and
// signed coordinate permutations.
std::vector<Operation> readOperations(const fs::path& json) {
    std::ifstream in(json);
    const nlohmann::json j = nlohmann::json::parse(in);
    std::vector<Operation> ops;
    for (const auto& e : j["ops"]) {
        Operation op{};
        const auto m = e["matrix"].get<std::vector<std::vector<double>>>();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) op.M[r][c] = m[r][c];
        for (int p : e["atom_perm"].get<std::vector<int>>()) op.atomPerm.push_back(p - 1);
        for (int p : e["coord_perm"].get<std::vector<int>>()) {
            // Worked: a coord_perm entry of -3 becomes coordTo 2 with sign -1, and an entry of 4
            // becomes coordTo 3 with sign +1.
            op.coordTo.push_back(std::abs(p) - 1);
            op.coordSign.push_back(p > 0 ? 1 : -1);
        }
        ops.push_back(op);
    }
    return ops;
}

double trace(const Operation& op) { return op.M[0][0] + op.M[1][1] + op.M[2][2]; }
// Determinant by cofactor expansion along the first row: +1 for proper rotations, -1 for improper
// ones.
double det(const Operation& op) {
    const auto& m = op.M;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}
// True only when the matrix is minus the identity within 1e-6 per element.
bool isInversion(const Operation& op) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(op.M[r][c] - (r == c ? -1.0 : 0.0)) > 1e-6) return false;
    return true;
}
// A reflection: determinant -1 and trace 1.
bool isReflection(const Operation& op) { return det(op) < 0 && std::fabs(trace(op) - 1.0) < 1e-6; }

// True when a's matrix commutes with every matrix in ops within 1e-6 per element. checkModel uses
// it to single out sigma_h among the reflections.
bool central(const Operation& a, const std::vector<Operation>& ops) {
    for (const Operation& b : ops)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double ab = 0.0, ba = 0.0;
                for (int k = 0; k < 3; ++k) {
                    ab += a.M[i][k] * b.M[k][j];
                    ba += b.M[i][k] * a.M[k][j];
                }
                if (std::fabs(ab - ba) > 1e-6) return false;
            }
    return true;
}

// Mean of the elementwise products over the operations. Dividing by the group order makes a real
// irreducible character's product with itself 1.
double inner(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t g = 0; g < a.size(); ++g) s += a[g] * b[g];
    return s / static_cast<double>(a.size());
}

// Dimension from the label's first letter or prefix: E, Pi and Delta give 2, T gives 3, and every
// other label, Sigma included, gives 1.
int dimensionOf(const std::string& label) {
    if (label[0] == 'E' || label.rfind("Pi", 0) == 0 || label.rfind("Delta", 0) == 0) return 2;
    return label[0] == 'T' ? 3 : 1;
}

// Rank of the rows (all when empty) of M: singular values above 1e-4 of the
// largest singular value of `reference`, from the eigenvalues of Gram matrices.
std::vector<double> gramEigenvalues(const rmc::Matrix& A) {
    // Forms the n-by-n Gram matrix of A's rows, A times A transposed. Its eigenvalues are the
    // squares of A's singular values, and a matrix with no rows gives an empty list.
    const int n = A.rows;
    if (n == 0) return {};
    std::vector<double> g(static_cast<std::size_t>(n) * n), d(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < A.cols; ++k) s += A(i, k) * A(j, k);
            // The Gram matrix is symmetric, so filling it column by column gives the same array as
            // row by row.
            g[static_cast<std::size_t>(j) * n + i] = s;
        }
    std::int32_t ierr = 0;
    qv::Eig(n, n, g.data(), g.data(), d.data(), e.data(), -1, ierr);
    return d;
}
// Counts eigenvalues whose square root, a singular value, exceeds 1e-4 of largestSingular; zero
// and negative round-off values are skipped. Worked: with largestSingular 10, the cut-off is
// 0.001.
int rankAbove(const rmc::Matrix& A, double largestSingular) {
    int r = 0;
    for (double v : gramEigenvalues(A))
        if (v > 0 && std::sqrt(v) > 1e-4 * largestSingular) ++r;
    return r;
}

// The textbook vibrations of the test models, in this package's labels.
const std::map<std::string, std::string>& modelVibrations() {
    // Expected "Vibrations by species" text keyed by model directory name. checkModel fails any
    // model without an entry.
    static const std::map<std::string, std::string> v = {
        {"AlCl3", "A1' + 2 E' + A2\""},
        {"BCl3", "A1' + 2 E' + A2\""},
        {"BeH", "Sigma+"},
        {"C2Cl4", "3 Ag + B2g + 2 B3g + Au + 2 B1u + 2 B2u + B3u"},
        {"C2H4", "3 Ag + B2g + 2 B3g + Au + 2 B1u + 2 B2u + B3u"},
        {"C2H6", "3 A1g + 3 Eg + A1u + 2 A2u + 3 Eu"},
        {"C3H4_D2d", "3 A1 + B1 + 3 B2 + 4 E"},
        {"C5H8", "5 A1 + 3 A2 + 4 B1 + 5 B2 + 8 E"},
        {"C6H6", "2 A1g + A2g + 2 B2g + E1g + 4 E2g + A2u + 2 B1u + 2 B2u + 3 E1u + 2 E2u"},
        {"CCl4", "A1 + E + 2 T2"},
        {"CH2_s1A1d", "2 A1 + B2"},
        {"CH3", "A1' + 2 E' + A2\""},
        {"CH3S", "6 A' + 3 A\""},
        {"CH4", "A1 + E + 2 T2"},
        {"CN", "Sigma+"},
        {"CO2", "Sigma_g+ + Sigma_u+ + Pi_u"},
        {"CS", "Sigma+"},
        {"Cl2", "Sigma_g+"},
        {"ClNO", "3 A'"},
        {"F2O", "2 A1 + B2"},
        {"H2", "Sigma_g+"},
        {"H2O", "2 A1 + B2"},
        {"H2O2", "4 A + 2 B"},
        {"HOCl", "3 A'"},
        {"N2", "Sigma_g+"},
        {"NF3", "2 A1 + 2 E"},
        {"NH2", "2 A1 + B2"},
        {"NH3", "2 A1 + 2 E"},
        {"OCHCHO", "5 Ag + Bg + 2 Au + 4 Bu"},
        {"PF3", "2 A1 + 2 E"},
        {"S8_crown", "2 A1 + B1 + B2 + 2 E1 + 3 E2 + 2 E3"},
        {"SF6", "A1g + Eg + T2g + 2 T1u + T2u"},
        {"SiF4", "A1 + E + 2 T2"},
        {"SiH3", "2 A1 + 2 E"},
        {"XeF4", "A1g + B1g + B2g + A2u + B2u + 2 Eu"},
        {"cyclohexane_chair", "6 A1g + 2 A2g + 8 Eg + 3 A1u + 5 A2u + 8 Eu"},
        {"ferrocene_ecl", "4 A1' + A2' + 6 E1' + 6 E2' + 2 A1\" + 4 A2\" + 5 E1\" + 6 E2\""},
        {"ferrocene_stag", "4 A1g + A2g + 5 E1g + 6 E2g + 2 A1u + 4 A2u + 6 E1u + 6 E2u"},
        {"trans-butane", "11 Ag + 7 Bg + 8 Au + 10 Bu"},
    };
    return v;
}

void checkModel(const fs::path& dir) {
    const std::string name = dir.filename().string();
    SCOPED_TRACE(name);
    std::ifstream jin(dir / "expected.json");
    const nlohmann::json expected = nlohmann::json::parse(jin);

    ProgramRunner drive;
    drive.copyModel("Models/M", dir.string());
    drive.configure("Models", "M");
    // Orvane runs on a copy of the model, so the data directory is not written.
    const auto run = drive.run(QV_ORVANE_PATH);
    // A model marked expect_error must leave no Species.txt; its exit code is not checked.
    if (!expected["expect_error"].is_null()) {
        EXPECT_FALSE(drive.exists("Models/M/Species.txt"));
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto text = drive.readFile("Models/M/Species.txt");
    ASSERT_TRUE(text.has_value());
    const SpeciesFile f = parseSpecies(*text);

    const rmc::ModelFiles model = rmc::readModelFiles(dir);
    const rmc::CMatrix cm = rmc::readCmatrix(drive.path("Models/M/Cmatrix.txt"));
    const rmc::Matrix C = rmc::denseC(cm, model.N);
    // Linear groups are recognised by their names C*v and D*h.
    const bool linear = f.group == "C*v" || f.group == "D*h";

    EXPECT_EQ(f.group, expected["group"].get<std::string>());
    EXPECT_EQ(f.atoms, model.NAt);
    // Worked: CH4 with 5 atoms has 3 x 5 - 6 = 9 vibrations. A linear molecule subtracts 5 instead
    // of 6.
    EXPECT_EQ(f.vibrations, 3 * model.NAt - (linear ? 5 : 6));
    EXPECT_EQ(f.coordinates, model.N);
    const std::vector<double> bEigen = gramEigenvalues(model.B);
    // Largest singular value of B, from its largest Gram eigenvalue clamped at zero against
    // round-off. It sets the rank threshold both for B and for each species below.
    const double sMax = std::sqrt(std::max(0.0, *std::max_element(bEigen.begin(), bEigen.end())));
    EXPECT_EQ(f.independent, rankAbove(model.B, sMax));
    ASSERT_TRUE(modelVibrations().count(name)) << "no textbook vibrations for " << name;
    EXPECT_EQ(f.sum, modelVibrations().at(name));

    // Every block in exactly one row, rows in ascending block order.
    std::vector<int> seen(static_cast<std::size_t>(cm.Nblk), 0);
    // seen, above, counts how many rows list each 1-based block. vibrationCount adds each row's
    // vibrations times its dimension.
    int vibrationCount = 0;
    for (const Row& r : f.rows) {
        EXPECT_TRUE(std::is_sorted(r.blocks.begin(), r.blocks.end())) << r.label;
        for (int b : r.blocks) ++seen[static_cast<std::size_t>(b - 1)];
        // Worked: for CH4, A1 + E + 2 T2 counts 1 + 2 + 2 x 3 = 9.
        vibrationCount += r.vibrations * dimensionOf(r.label);
        // The redundant and missing columns follow from the others. Redundant is coordinates minus
        // independent; missing is vibrations minus independent, but never below 0.
        EXPECT_EQ(r.redundant, r.coordinates - r.independent) << r.label;
        EXPECT_EQ(r.missing, std::max(0, r.vibrations - r.independent)) << r.label;
    }
    for (int s : seen) EXPECT_EQ(s, 1);
    EXPECT_EQ(vibrationCount, f.vibrations);
    if (linear) return;  // the listed operations are a subgroup only

    const std::vector<Operation> ops = readOperations(dir / "expected.json");
    std::vector<double> vib, trans, quad;
    for (const Operation& op : ops) {
        int fixed = 0;
        for (std::size_t a = 0; a < op.atomPerm.size(); ++a)
            if (op.atomPerm[a] == static_cast<int>(a)) ++fixed;
        const double t = trace(op);
        // Vibrational character: fixed atoms times trace gives the Cartesian character.
        // Translation contributes the trace and rotation the trace times the determinant, and both
        // are taken off. Worked: the identity for CH4 gives 5 x 3 - 3 - 3 = 9.
        vib.push_back(fixed * t - t - (det(op) > 0 ? 1 : -1) * t);
        trans.push_back(t);
        double t2 = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) t2 += op.M[i][k] * op.M[k][i];
        // Character of the symmetric square of the vector representation, (chi(g)^2 + chi(g^2)) /
        // 2, with t2 the trace of M squared. A species present in it is Raman active.
        quad.push_back((t * t + t2) / 2.0);
    }
    // The identity is the operation with trace 3. Without one there is no reference column, so the
    // test stops.
    std::size_t identity = ops.size();
    for (std::size_t g = 0; g < ops.size(); ++g)
        if (std::fabs(trace(ops[g]) - 3.0) < 1e-9) identity = g;
    ASSERT_LT(identity, ops.size());
    std::vector<int> blockStart(static_cast<std::size_t>(cm.Nblk) + 1, 0);
    // Prefix sums of the block sizes: block b (1-based) owns rows blockStart[b-1] to
    // blockStart[b]-1. For example, sizes 2 and 1 give starts 0, 2, 3.
    for (int b = 0; b < cm.Nblk; ++b) blockStart[b + 1] = blockStart[b] + cm.blkSize[static_cast<std::size_t>(b)];

    std::vector<std::vector<double>> characters;
    for (const Row& r : f.rows) {
        // A row without blocks has no symmetry coordinates to reduce.
        if (r.blocks.empty()) continue;
        SCOPED_TRACE(r.label);
        const int dim = dimensionOf(r.label);
        // The rows of all its blocks carry (rows / dim) copies of the species.
        std::vector<int> rows;
        for (int b : r.blocks)
            for (int i = blockStart[b - 1]; i < blockStart[b]; ++i) rows.push_back(i);
        std::vector<double> chi;
        for (const Operation& op : ops) {
            double sum = 0.0;
            for (int i : rows) {
                double num = 0.0;
                // Row i of C dotted with its image under the operation, where coordinate j moves
                // to coordTo[j] with its sign. Summed over the rows, this gives the trace of the
                // operation on the species' subspace.
                for (int j = 0; j < model.N; ++j) num += C(i, j) * op.coordSign[j] * C(i, op.coordTo[j]);
                sum += num;
            }
            // That subspace holds rows/dim copies of the species, so the trace is scaled by
            // dim/rows. For example, an E species spread over 4 rows gets half the trace.
            chi.push_back(sum * dim / static_cast<double>(rows.size()));
        }
        EXPECT_NEAR(chi[identity], dim, 1e-6);
        const double norm = inner(chi, chi);
        // A real irreducible character has norm 1. A two-dimensional label may instead carry the
        // sum of a complex-conjugate pair, with norm 2.
        EXPECT_TRUE(std::fabs(norm - 1.0) < 1e-3 || (dim == 2 && std::fabs(norm - 2.0) < 1e-3)) << norm;
        // Multiplicity in the vibrational representation, divided by the norm so that a norm-2
        // pair counts once.
        EXPECT_EQ(r.vibrations, std::lround(inner(vib, chi) / norm));
        // The species is IR active when it occurs in the translations and Raman active when it
        // occurs in the symmetric square. The value 0.5 separates no copy from at least one.
        EXPECT_EQ(r.ir, inner(trans, chi) > 0.5);
        EXPECT_EQ(r.raman, inner(quad, chi) > 0.5);
        EXPECT_EQ(r.coordinates * dim, static_cast<int>(rows.size()));
        // CB maps the species' symmetry coordinates through B. Its rank, taken with the same
        // threshold as for B, must equal independent times dim.
        rmc::Matrix CB(static_cast<int>(rows.size()), model.B.cols);
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (int k = 0; k < model.B.cols; ++k)
                for (int j = 0; j < model.N; ++j) CB(static_cast<int>(i), k) += C(rows[i], j) * model.B(j, k);
        EXPECT_EQ(r.independent * dim, rankAbove(CB, sMax));
        // g from the inversion's character; ' from that of sigma_h, the
        // reflection that commutes with every operation.
        for (std::size_t g = 0; g < ops.size(); ++g)
            if (isInversion(ops[g])) {
                // For the inversion, a g label needs a positive character and any other label a
                // negative one.
                EXPECT_EQ(r.label.back() == 'g' ? 1 : -1, chi[g] > 0 ? 1 : -1);
            }
        // A label ending in ' or " needs a reflection that commutes with all operations, sigma_h.
        // Its character must be positive for ' and negative for ".
        if (r.label.back() == '\'' || r.label.back() == '"') {
            bool found = false;
            for (std::size_t g = 0; g < ops.size() && !found; ++g)
                if (isReflection(ops[g]) && central(ops[g], ops)) {
                    found = true;
                    EXPECT_EQ(r.label.back() == '\'' ? 1 : -1, chi[g] > 0 ? 1 : -1);
                }
            EXPECT_TRUE(found);
        }
        // Each species' character must be orthogonal to those of all species before it.
        for (const auto& other : characters) EXPECT_NEAR(inner(chi, other), 0.0, 1e-3);
        characters.push_back(chi);
    }
}

TEST(SpeciesFile, EveryModelAgreesWithAReductionFromItsOperations) {
    const fs::path models = fs::path(QV_TEST_DATA_DIR) / "models";
    std::vector<fs::path> dirs;
    for (const auto& entry : fs::directory_iterator(models))
        if (fs::exists(entry.path() / "expected.json")) dirs.push_back(entry.path());
    // Sorting gives a fixed order whatever the directory iteration yields.
    std::sort(dirs.begin(), dirs.end());
    // At least 40 models, so a wrong or empty data path cannot pass with nothing checked.
    EXPECT_GE(dirs.size(), 40u);
    for (const fs::path& dir : dirs) checkModel(dir);
}

// ---------------------------------------------------------------- textbook molecules from geometries

struct Textbook {
    const char* file;  // below tests/data
    const char* group;
    const char* vibrations;
};

TEST(SpeciesFile, TextbookVibrationsOfMoleculesMadeFromGeometries) {
    const std::vector<Textbook> cases = {
        {"xyz/H2O.xyz", "C2v", "2 A1 + B2"},
        {"xyz/NH3.xyz", "C3v", "2 A1 + 2 E"},
        {"xyz/CH4.xyz", "Td", "A1 + E + 2 T2"},
        {"xyz/C2H4.xyz", "D2h", "3 Ag + B2g + 2 B3g + Au + 2 B1u + 2 B2u + B3u"},
        {"xyz/allene.xyz", "D2d", "3 A1 + B1 + 3 B2 + 4 E"},
        {"xyz/C6H6.xyz", "D6h", "2 A1g + A2g + 2 B2g + E1g + 4 E2g + A2u + 2 B1u + 2 B2u + 3 E1u + 2 E2u"},
        {"xyz/SF6.xyz", "Oh", "A1g + Eg + T2g + 2 T1u + T2u"},
        {"xyz/XeF4.xyz", "D4h", "A1g + B1g + B2g + A2u + B2u + 2 Eu"},
        {"xyz_species/PCl5.xyz", "D3h", "2 A1' + 3 E' + 2 A2\" + E\""},
        {"xyz/CO2.xyz", "D*h", "Sigma_g+ + Sigma_u+ + Pi_u"},
        {"xyz_species/acetylene.xyz", "D*h", "2 Sigma_g+ + Pi_g + Sigma_u+ + Pi_u"},
        {"xyz_species/HCN.xyz", "C*v", "2 Sigma+ + Pi"},
        {"xyz_species/BF3.xyz", "D3h", "A1' + 2 E' + A2\""},
        {"xyz/C2H6.xyz", "D3d", "3 A1g + 3 Eg + A1u + 2 A2u + 3 Eu"},
        {"xyz_species/cyclopropane.xyz", "D3h", "3 A1' + A2' + 4 E' + A1\" + 2 A2\" + 3 E\""},
        {"xyz/ferrocene_ecl.xyz", "D5h", "4 A1' + A2' + 6 E1' + 6 E2' + 2 A1\" + 4 A2\" + 5 E1\" + 6 E2\""},
        {"xyz/ferrocene_stag.xyz", "D5d", "4 A1g + A2g + 5 E1g + 6 E2g + 2 A1u + 4 A2u + 6 E1u + 6 E2u"},
        {"xyz_species/adamantane.xyz", "Td", "5 A1 + A2 + 6 E + 7 T1 + 11 T2"},
        {"xyz_species/diborane.xyz", "D2h", "4 Ag + 2 B1g + B2g + 2 B3g + Au + 2 B1u + 3 B2u + 3 B3u"},
        {"xyz_species/naphthalene.xyz", "D2h", "9 Ag + 3 B1g + 4 B2g + 8 B3g + 4 Au + 8 B1u + 8 B2u + 4 B3u"},
        {"xyz_species/trans-N2F2.xyz", "C2h", "3 Ag + Au + 2 Bu"},
        {"xyz_species/CH2Cl2.xyz", "C2v", "4 A1 + A2 + 2 B1 + 2 B2"},
        {"xyz/SF4.xyz", "C2v", "4 A1 + A2 + 2 B1 + 2 B2"},
        {"xyz/CCl4.xyz", "Td", "A1 + E + 2 T2"},
        {"xyz/S8_crown.xyz", "D4d", "2 A1 + B1 + B2 + 2 E1 + 3 E2 + 2 E3"},
        {"xyz/cyclohexane_chair.xyz", "D3d", "6 A1g + 2 A2g + 8 Eg + 3 A1u + 5 A2u + 8 Eu"},
        {"xyz/OCHCHO.xyz", "C2h", "5 Ag + Bg + 2 Au + 4 Bu"},
        {"xyz/H2O2.xyz", "C2", "4 A + 2 B"},
        {"xyz/propyne.xyz", "C3v", "5 A1 + 5 E"},
        {"xyz/acetonitrile.xyz", "C3v", "4 A1 + 4 E"},
        {"xyz/fluorobenzene.xyz", "C2v", "11 A1 + 3 A2 + 6 B1 + 10 B2"},
        // Its 0.055 A distortion lies within MakeModel's default tolerance.
        {"xyz/CH3S.xyz", "C3v", "3 A1 + 3 E"},
    };
    for (const Textbook& c : cases) {
        SCOPED_TRACE(c.file);
        ProgramRunner drive;
        // The geometry is copied into the drive, so MakeModel reads it from there.
        drive.writeFile("input.xyz", rmc::readWholeFile(fs::path(QV_TEST_DATA_DIR) / c.file));
        drive.makeDirectory("Models");
        // MakeModel gets the geometry file and the new model's directory as arguments.
        const auto made = drive.run(QV_MAKEMODEL_PATH, {}, {"input.xyz", "Models/m"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        drive.configure("Models", "m");
        const auto run = drive.run(QV_ORVANE_PATH);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const SpeciesFile f = parseSpecies(drive.readFile("Models/m/Species.txt").value_or(""));
        EXPECT_EQ(f.group, c.group);
        EXPECT_EQ(f.sum, c.vibrations);
    }
}

// ---------------------------------------------------------------- missing and redundant coordinates

TEST(SpeciesFile, MissingSpeciesIsShownAndToldOnStderr) {
    struct Case {
        const char* what;
        std::string model;                           // below tests/data/models
        std::map<std::string, std::string> replace;  // files replaced
        std::vector<std::string> remove;
        // The species whose row must report the missing count.
        std::string species;
        int missing;
        // Text of the stderr line between "Orvane: " and " -- see ".
        std::string line;
    };
    const std::vector<Case> cases = {
        {"allene without its torsion", "C3H4_D2d", {}, {}, "B1", 1,
         "the coordinates miss 1 vibration of species B1"},
        {"water without its bend", "H2O", {{"InfTable.txt", "3 2 0 0 0 0 2\n"}}, {"BaStructures.txt"}, "A1", 1,
         "the coordinates miss 1 vibration of species A1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRunner drive;
        drive.copyModel("Models/M", (fs::path(QV_TEST_DATA_DIR) / "models" / c.model).string());
        // Files are replaced, and below removed, in the copy before Orvane runs.
        for (const auto& [file, content] : c.replace) drive.writeFile("Models/M/" + file, content);
        for (const auto& file : c.remove) fs::remove(drive.path("Models/M/" + file));
        drive.configure("Models", "M");
        const auto run = drive.run(QV_ORVANE_PATH);
        // A missing species still lets the run exit 0, with one stderr line pointing to
        // Species.txt.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "Orvane: " + c.line + " -- see " + drive.path("Models/M/Species.txt") + qv::test::kStderrLineEnd);
        const SpeciesFile f = parseSpecies(drive.readFile("Models/M/Species.txt").value_or(""));
        const auto it = std::find_if(f.rows.begin(), f.rows.end(), [&](const Row& r) { return r.label == c.species; });
        ASSERT_NE(it, f.rows.end());
        EXPECT_EQ(it->missing, c.missing);
    }
}

TEST(SpeciesFile, RedundantCoordinatesAreCountedAndACompleteModelIsSilent) {
    ProgramRunner drive;
    drive.copyModel("Models/M", (fs::path(QV_TEST_DATA_DIR) / "models" / "CH4").string());
    drive.configure("Models", "M");
    const auto run = drive.run(QV_ORVANE_PATH);
    EXPECT_EQ(run.exitCode, 0);
    // A model that misses nothing writes nothing to stderr.
    EXPECT_EQ(run.err, "");
    const SpeciesFile f = parseSpecies(drive.readFile("Models/M/Species.txt").value_or(""));
    ASSERT_FALSE(f.rows.empty());
    // Six angles about one centre: their sum is redundant, in A1.
    EXPECT_EQ(f.rows[0].label, "A1");
    EXPECT_EQ(f.rows[0].coordinates, 2);
    EXPECT_EQ(f.rows[0].independent, 1);
    EXPECT_EQ(f.rows[0].redundant, 1);
    // The single redundant A1 combination explains the gap between 10 coordinates and 9
    // independent ones, and 9 matches the 3 x 5 - 6 vibrations of CH4.
    EXPECT_EQ(f.coordinates, 10);
    EXPECT_EQ(f.independent, 9);
}

// ---------------------------------------------------------------- character tables of every family

DMat rotZ(int n) { return qv::testgeo::rotationZ(2.0 * std::numbers::pi / n); }
// Rotation by 360/n degrees about z followed by reflection through the xy plane.
DMat improperZ(int n) { return qv::testgeo::multiply(qv::testgeo::reflectionZ(), rotZ(n)); }
// Reflection through the xz plane: only y changes sign.
DMat sigmaXZ() { return qv::testgeo::diagonal(1, -1, 1); }
// Rotation by 180 degrees about x.
DMat c2x() { return qv::testgeo::diagonal(1, -1, -1); }
DMat inversion() { return qv::testgeo::diagonal(-1, -1, -1); }
// Rotation by 120 degrees about the (1,1,1) body diagonal.
DMat c3diagonal() { return qv::testgeo::rotationAbout(1, 1, 1, 2.0 * std::numbers::pi / 3); }

struct Family {
    const char* group;
    // Matrices from whose products addOrbit builds each orbit.
    std::vector<DMat> generators;
    bool axisAtoms;  // two different atoms on the z axis, off the centre
    // Expected species labels, separated by blanks, in the order characterTable returns them.
    const char* labels;
};

TEST(CharacterTables, EveryFamilyIsATableOfItsGroup) {
    const std::vector<Family> cases = {
        {"C3", {rotZ(3)}, true, "A E"},
        {"C5", {rotZ(5)}, true, "A E1 E2"},
        {"C6", {rotZ(6)}, true, "A B E1 E2"},
        {"C4v", {rotZ(4), sigmaXZ()}, true, "A1 A2 B1 B2 E"},
        {"C5v", {rotZ(5), sigmaXZ()}, true, "A1 A2 E1 E2"},
        {"C6v", {rotZ(6), sigmaXZ()}, true, "A1 A2 B1 B2 E1 E2"},
        {"C3h", {rotZ(3), qv::testgeo::reflectionZ()}, false, "A' E' A\" E\""},
        {"C4h", {rotZ(4), qv::testgeo::reflectionZ()}, false, "Ag Bg Eg Au Bu Eu"},
        {"S4", {improperZ(4)}, false, "A B E"},
        {"S6", {improperZ(6)}, false, "Ag Eg Au Eu"},
        {"S8", {improperZ(8)}, false, "A B E1 E2 E3"},
        {"D3", {rotZ(3), c2x()}, false, "A1 A2 E"},
        {"D4", {rotZ(4), c2x()}, false, "A1 A2 B1 B2 E"},
        {"D5", {rotZ(5), c2x()}, false, "A1 A2 E1 E2"},
        {"D2d", {improperZ(4), c2x()}, false, "A1 A2 B1 B2 E"},
        {"D3d", {improperZ(6), c2x()}, false, "A1g A2g Eg A1u A2u Eu"},
        {"D6d", {improperZ(12), c2x()}, false, "A1 A2 B1 B2 E1 E2 E3 E4 E5"},
        {"D4h", {rotZ(4), c2x(), inversion()}, false, "A1g A2g B1g B2g Eg A1u A2u B1u B2u Eu"},
        {"D5h", {rotZ(5), c2x(), qv::testgeo::reflectionZ()}, false, "A1' A2' E1' E2' A1\" A2\" E1\" E2\""},
        {"C10v", {rotZ(10), sigmaXZ()}, true, "A1 A2 B1 B2 E1 E2 E3 E4"},
        {"D10h", {rotZ(10), c2x(), inversion()}, false,
         "A1g A2g B1g B2g E1g E2g E3g E4g A1u A2u B1u B2u E1u E2u E3u E4u"},
        {"T", {c3diagonal(), rotZ(2)}, false, "A E T"},
        {"Th", {c3diagonal(), rotZ(2), inversion()}, false, "Ag Eg Tg Au Eu Tu"},
        {"O", {c3diagonal(), rotZ(4)}, false, "A1 A2 E T1 T2"},
    };
    for (const Family& c : cases) {
        SCOPED_TRACE(c.group);
        qv::testgeo::Molecule m;
        // Two orbits of different atoms: one orbit alone may have more symmetry
        // (the orbit of S6 is an antiprism of D3d).
        qv::testgeo::addOrbit(m, c.generators, {1.3f, 0.4f, 0.7f}, 12.0f);
        // The second orbit has mass 14 against 12 for the first, so the two orbits cannot be
        // exchanged.
        qv::testgeo::addOrbit(m, c.generators, {0.6f, 1.7f, -0.35f}, 14.0f);
        if (c.axisAtoms) {
            // Two different masses at 1.1 and -0.9 on the z axis.
            m.add(16.0f, {0.0f, 0.0f, 1.1f});
            m.add(14.0f, {0.0f, 0.0f, -0.9f});
        }
        const qv::GroupResult r = qv::moleculeGroup(m.masses, m.coords);
        ASSERT_EQ(r.status, qv::GroupStatus::Found);
        const qv::MoleculeGroup& g = *r.group;
        EXPECT_EQ(g.name, c.group);
        qv::LabellingAtoms atoms;
        for (std::size_t a = 0; a < m.coords.size(); ++a) {
            // Positions relative to the centre of mass that moleculeGroup found.
            atoms.positions.push_back({m.coords[a][0] - g.centreOfMass[0], m.coords[a][1] - g.centreOfMass[1],
                                       m.coords[a][2] - g.centreOfMass[2]});
            atoms.masses.push_back(m.masses[a]);
        }
        const auto table = qv::characterTable(g, atoms);
        std::string labels;
        // Sum of dimension squared over norm, which must equal the group order. Worked: in C3, A
        // gives 1/1, and E, of dimension 2 and norm 2, gives 4/2 = 2, for a total of 3.
        double order = 0.0;
        for (std::size_t i = 0; i < table.size(); ++i) {
            labels += (i ? " " : "") + table[i].label;
            // Each complex species counts once with its dimension squared.
            order += table[i].dimension * table[i].dimension / table[i].norm;
            // chi[0] must be the identity's character, equal to the dimension.
            EXPECT_NEAR(table[i].chi[0], table[i].dimension, 1e-9);
            for (std::size_t j = 0; j < i; ++j) EXPECT_NEAR(inner(table[i].chi, table[j].chi), 0.0, 1e-9);
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_NEAR(order, static_cast<double>(g.operations.size()), 1e-6);
        // The Cartesian displacements reduce to whole numbers of every species.
        const auto chi = qv::cartesianCharacters(g);
        for (const auto& s : table) {
            // A non-integer multiplicity would mean the table is not a set of characters of this
            // group.
            const double n = qv::multiplicity(chi, s);
            EXPECT_NEAR(n, std::round(n), 1e-9) << s.label;
        }
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- Telmark's check

TEST(SpeciesCheck, TelmarkComparesEachBlocksRankWithSpeciesTxt) {
    struct Case {
        const char* what;
        std::string model;
        std::string file;     // replaced after Orvane ran
        std::string content;  // empty: nothing replaced
        std::string err;      // stderr of Telmark
    };
    // Common ending of Telmark's stderr line whenever a block's rank and Species.txt disagree.
    const std::string tail =
        ": the structure files or Cmatrix.txt changed after Orvane ran; run Orvane again (Ts.txt is written)" +
        std::string(qv::test::kStderrLineEnd);
    // Doubled s-vectors change no rank, so that case stays silent. Zeroing the bend's s-vectors
    // drops block 2 to rank 1, and the edited file claims 1 for E where the rank is 2.
    const std::vector<Case> cases = {
        {"unchanged", "H2O", "", "", ""},
        {"s-vectors doubled", "H2O", "BqStructures.txt",
         "1 2  1.57329258 1.00719388 0.71436054 -1.57329258 -1.00719388 -0.71436054\n"
         "3 2  -0.48144676 -1.27922560 1.46006536 0.48144676 1.27922560 -1.46006536\n",
         ""},
        {"the bend's s-vectors zero", "H2O", "BaStructures.txt", "1 2 3  0 0 0 0 0 0 0 0 0\n",
         "Telmark: block 2 (species A1) has rank 1, but Species.txt says 2" + tail},
        {"a claim edited", "NH3", "Species.txt",
         "Point group: C3v\r\nAtoms: 4\r\nVibrations: 6\r\nCoordinates: 6, independent 6\r\n\r\n"
         "species  blocks  coordinates  independent  vibrations  redundant  missing  IR   Raman\r\n"
         "A1       3       2            2            2           0          0        yes  yes\r\n"
         "E        1,2     2            1            2           1          1        yes  yes\r\n\r\n"
         "Vibrations by species: 2 A1 + 2 E\r\n",
         "Telmark: block 1 (species E) has rank 2, but Species.txt says 1" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRunner drive;
        drive.copyModel("Models/M", (fs::path(QV_TEST_DATA_DIR) / "models" / c.model).string());
        drive.configure("Models", "M");
        ASSERT_EQ(drive.run(QV_ORVANE_PATH).exitCode, 0);
        // Empty content leaves the files as Orvane wrote them.
        if (!c.content.empty()) drive.writeFile("Models/M/" + c.file, c.content);
        const auto run = drive.run(QV_TELMARK_PATH);
        EXPECT_EQ(run.err, c.err);
        // A disagreement gives exit code 1 and agreement gives 0. Either way Ts.txt is still
        // written and no viewer starts.
        EXPECT_EQ(run.exitCode, c.err.empty() ? 0 : 1);
        EXPECT_EQ(run.out.rfind("Stop - Program terminated.", 0), 0u) << run.out;
        EXPECT_TRUE(drive.exists("Models/M/Ts.txt"));
        EXPECT_TRUE(run.viewerCalls.empty());
    }
}

// ---------------------------------------------------------------- vibrations from the atoms alone

// Molecules whose models the analyzer cannot take whole (cubane: MakeModel's
// torsions are not closed under the group), reduced from their atoms.
TEST(CharacterTables, TextbookVibrationsFromTheAtomsAlone) {
    // Masses by element symbol; at() throws for an element not in this table.
    const std::map<std::string, float> mass = {{"H", 1.008f}, {"C", 12.011f}, {"B", 10.81f}, {"P", 30.974f},
                                               {"Cl", 35.45f}, {"N", 14.007f}, {"F", 18.998f}};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cubane", "2 A1g + 2 Eg + T1g + 4 T2g + 2 A2u + 2 Eu + 3 T1u + 2 T2u"},
        {"adamantane", "5 A1 + A2 + 6 E + 7 T1 + 11 T2"},
        {"PCl5", "2 A1' + 3 E' + 2 A2\" + E\""},
        {"acetylene", "2 Sigma_g+ + Pi_g + Sigma_u+ + Pi_u"},
    };
    for (const auto& [name, vibrations] : cases) {
        SCOPED_TRACE(name);
        std::istringstream in(rmc::readWholeFile(fs::path(QV_TEST_DATA_DIR) / "xyz_species" / (name + ".xyz")));
        std::string line;
        // The first two xyz lines, the atom count and a title, are skipped.
        std::getline(in, line);
        std::getline(in, line);
        std::vector<float> masses;
        std::vector<qv::Vec3> coords;
        std::string element;
        float x, y, z;
        // Then one atom per line: element symbol followed by x, y and z.
        while (in >> element >> x >> y >> z) {
            masses.push_back(mass.at(element));
            coords.push_back({x, y, z});
        }
        const qv::GroupResult r = qv::moleculeGroup(masses, coords);
        ASSERT_EQ(r.status, qv::GroupStatus::Found);
        qv::LabellingAtoms atoms;
        for (std::size_t a = 0; a < coords.size(); ++a) {
            atoms.positions.push_back({coords[a][0] - r.group->centreOfMass[0], coords[a][1] - r.group->centreOfMass[1],
                                       coords[a][2] - r.group->centreOfMass[2]});
            atoms.masses.push_back(masses[a]);
        }
        auto chi = qv::cartesianCharacters(*r.group);
        const auto t = qv::translationCharacters(*r.group);
        const auto rot = qv::rotationCharacters(*r.group);
        // Vibrational characters: the Cartesian ones less those of translation and rotation.
        for (std::size_t g = 0; g < chi.size(); ++g) chi[g] -= t[g] + rot[g];
        std::string sum;
        for (const auto& s : qv::characterTable(*r.group, atoms)) {
            // Species with a rounded multiplicity of zero are left out, and a count of 1 is
            // written without a number, as in "A1 + E + 2 T2".
            const long n = std::lround(qv::multiplicity(chi, s));
            if (n == 0) continue;
            sum += (sum.empty() ? "" : " + ") + (n > 1 ? std::to_string(n) + " " : std::string()) + s.label;
        }
        EXPECT_EQ(sum, vibrations);
    }
}

}  // namespace
