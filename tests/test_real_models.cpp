// Real molecules end to end: every model under tests/data/models is copied to
// a fresh drive root, Orvane and then Telmark run on it as processes, and
// their files are checked against the model's expected.json with independent
// parsing and double-precision maths (tests/support/real_model_check.h).
//
// What is checked for a model that must succeed:
//  - Symmetry.txt names the expected group; its block sizes are those of
//    Cmatrix.txt; InfTable.txt gains Nblk as its eighth value;
//  - Cmatrix.txt: Nsc = N, term indices within 1..N, rows of unit length and
//    mutually orthogonal (1e-5);
//  - random symmetric matrices averaged over every operation of the group
//    (signed permutations of the internal coordinates) have no element
//    between two blocks above 1e-4 of their largest element under C, and a
//    random central element of the group algebra (one scalar per symmetry
//    species) is a multiple of the identity on every block, so no block mixes
//    species;
//  - Ts.txt (Tp.txt for one block) equals C T C^T (T) with
//    T = B diag(1.088/m) B^T formed in double from the model's own files,
//    and C T C^T has no element between two blocks above Telmark's coupling
//    limit 0.005 (0.005 of its largest element when that is below 1).
// Every model runs twice: as given, and turned and moved to another frame.
// A model that must fail ends with exit code 1, its code as a line of
// Errors.txt, no Symmetry.txt or Cmatrix.txt, and InfTable.txt unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/real_model_check.h"

namespace {

namespace fs = std::filesystem;

fs::path modelsDir() { return fs::path(QV_TEST_DATA_DIR) / "models"; }

std::vector<std::string> modelNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(modelsDir()))
        if (entry.is_directory() && fs::exists(entry.path() / "expected.json"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string join(const std::vector<std::string>& findings) {
    std::ostringstream o;
    for (const auto& f : findings) o << "\n  " << f;
    return o.str();
}

bool fileExists(const fs::path& p) { return fs::exists(p); }

// Runs Orvane and Telmark on the model installed in dir and checks their files.
void runAndCheck(qv::test::ProgramRunner& drive, const std::string& name, const fs::path& dir) {
    rmc::Expected e = rmc::readExpected(dir / "expected.json");
    const int wantError = e.errorCode.value_or(0);  // 0: the run must succeed
    const bool mustFail = wantError != 0 || e.outsideCatalogue;
    drive.configure("Models", name);
    const std::string infBefore = rmc::readWholeFile(dir / "InfTable.txt");
    const auto orvane = drive.run(QV_ORVANE_PATH);
    const fs::path errors = dir / "Errors.txt";
    const std::string errText = fileExists(errors) ? rmc::readWholeFile(errors) : std::string();

    if (mustFail) {
        EXPECT_EQ(orvane.exitCode, 1) << "Errors.txt:\n" << errText;
        EXPECT_EQ(orvane.viewerCalls.size(), 1u);
        if (wantError != 0) {
            EXPECT_TRUE(rmc::hasCodeLine(errText, wantError))
                << "no code line " << wantError << " in Errors.txt:\n" << errText;
        } else {
            bool analysisCode = false;
            for (int code = 60; code <= 71; ++code) analysisCode = analysisCode || rmc::hasCodeLine(errText, code);
            EXPECT_TRUE(analysisCode) << "group outside the catalogue must end with an analysis code:\n" << errText;
        }
        EXPECT_FALSE(fileExists(dir / "Symmetry.txt"));
        EXPECT_FALSE(fileExists(dir / "Cmatrix.txt"));
        EXPECT_EQ(rmc::readWholeFile(dir / "InfTable.txt"), infBefore);
        return;
    }

    ASSERT_EQ(orvane.exitCode, 0) << "Orvane failed; Errors.txt:\n" << errText << orvane.err;
    EXPECT_TRUE(orvane.viewerCalls.empty());
    ASSERT_TRUE(fileExists(dir / "Symmetry.txt"));
    ASSERT_TRUE(fileExists(dir / "Cmatrix.txt"));
    const auto group = rmc::groupNameInReport(dir / "Symmetry.txt");
    ASSERT_TRUE(group.has_value()) << "no group line in Symmetry.txt";
    EXPECT_EQ(*group, e.programName) << "independent analyzer: " << e.group;

    const rmc::ModelFiles model = rmc::readModelFiles(dir);
    ASSERT_EQ(model.N, e.N);
    const rmc::CMatrix cm = rmc::readCmatrix(dir / "Cmatrix.txt");
    const auto form = rmc::checkCmatrixForm(cm, model.N);
    ASSERT_TRUE(form.empty()) << join(form);
    EXPECT_EQ(rmc::blockSizesInReport(dir / "Symmetry.txt"), cm.blkSize);
    if (e.oneBlock) {
        EXPECT_EQ(cm.Nblk, 1);
    }

    {
        std::istringstream inf(rmc::readWholeFile(dir / "InfTable.txt"));
        std::vector<long> v;
        for (long x; inf >> x;) v.push_back(x);
        ASSERT_EQ(v.size(), 8u) << "InfTable.txt after Orvane";
        EXPECT_EQ(v[7], cm.Nblk);
    }

    const rmc::Matrix C = rmc::denseC(cm, model.N);
    const auto ortho = rmc::checkOrthonormal(C, 1e-5);
    EXPECT_TRUE(ortho.empty()) << join(ortho);
    // The operations of expected.json belong to the group the independent
    // analyzer found, the one Symmetry.txt must name.
    const auto sym = rmc::checkSymmetryBlocks(C, cm.blkSize, e.ops, 12345u);
    EXPECT_TRUE(sym.empty()) << join(sym);

    const auto telmark = drive.run(QV_TELMARK_PATH);
    ASSERT_EQ(telmark.exitCode, 0) << (fileExists(errors) ? rmc::readWholeFile(errors) : std::string()) << telmark.err;
    EXPECT_TRUE(telmark.viewerCalls.empty()) << rmc::readWholeFile(errors);
    EXPECT_NE(telmark.out.find("Stop - Program terminated."), std::string::npos) << telmark.out;
    const rmc::Kinetic k = rmc::kineticMatrix(model);
    if (cm.Nblk == 1) {
        ASSERT_TRUE(fileExists(dir / "Tp.txt"));
        EXPECT_FALSE(fileExists(dir / "Ts.txt"));
        const auto tp = rmc::checkTp(rmc::readReals(dir / "Tp.txt"), k);
        EXPECT_TRUE(tp.empty()) << join(tp);
    } else {
        ASSERT_TRUE(fileExists(dir / "Ts.txt")) << (fileExists(errors) ? rmc::readWholeFile(errors) : std::string());
        EXPECT_FALSE(fileExists(dir / "Tp.txt"));
        const auto ts = rmc::checkTs(rmc::readReals(dir / "Ts.txt"), C, cm.blkSize, k);
        EXPECT_TRUE(ts.empty()) << join(ts);
    }
}

class RealModel : public ::testing::TestWithParam<std::string> {};

TEST_P(RealModel, AnalyzedAndSymmetrizedCorrectly) {
    const std::string name = GetParam();
    qv::test::ProgramRunner drive;
    const fs::path dir = drive.copyModel("Models/" + name, (modelsDir() / name).string());
    runAndCheck(drive, name, dir);
}

// The same molecule turned by a random rotation and moved away from the
// origin: the group and every check must come out the same. The operations'
// signed permutations of the internal coordinates do not depend on the frame.
TEST_P(RealModel, AnalyzedCorrectlyInAnotherOrientation) {
    const std::string name = GetParam();
    qv::test::ProgramRunner drive;
    drive.makeDirectory("Models/" + name);
    const fs::path dir = drive.path("Models/" + name);
    double R[3][3];
    rmc::randomRotation(static_cast<unsigned>(std::hash<std::string>{}(name) & 0xffffu), R);
    const double t[3] = {1.25, -2.5, 0.75};
    rmc::writeMovedModel(modelsDir() / name, dir, R, t);
    runAndCheck(drive, name, dir);
}

INSTANTIATE_TEST_SUITE_P(Models, RealModel, ::testing::ValuesIn(modelNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// The operations of expected.json, read as signed permutations, are
// symmetries of the kinetic matrix built from the model's own files: this
// holds the checks above to the data they rely on.
TEST_P(RealModel, OperationsCommuteWithTheKineticMatrix) {
    const fs::path src = modelsDir() / GetParam();
    const rmc::Expected e = rmc::readExpected(src / "expected.json");
    const rmc::ModelFiles model = rmc::readModelFiles(src);
    ASSERT_EQ(model.N, e.N);
    ASSERT_EQ(model.NAt, e.NAt);
    EXPECT_LT(rmc::commutationDefect(rmc::kineticMatrix(model).T, e.ops), 1e-6);
}

// The independent checks themselves must be able to fail: a C-matrix that
// mixes two coordinates of different symmetry is caught.
TEST(RealModelChecks, CatchMixedSpeciesAndCoupledBlocks) {
    // Two equivalent stretches swapped by one operation: the symmetric and the
    // antisymmetric combination are the species; a C-matrix that keeps the
    // bare stretches in two blocks is wrong.
    rmc::SignedPerm id{{0, 1}, {1, 1}}, swap{{1, 0}, {1, 1}};
    rmc::Matrix good(2, 2), bad(2, 2);
    const double h = std::sqrt(0.5);
    good(0, 0) = h, good(0, 1) = h, good(1, 0) = h, good(1, 1) = -h;
    bad(0, 0) = 1, bad(1, 1) = 1;
    EXPECT_TRUE(rmc::checkSymmetryBlocks(good, {1, 1}, {id, swap}, 7u).empty());
    EXPECT_FALSE(rmc::checkSymmetryBlocks(bad, {1, 1}, {id, swap}, 7u).empty());
    EXPECT_FALSE(rmc::checkSymmetryBlocks(good, {2}, {id, swap}, 7u).empty());
    EXPECT_TRUE(rmc::checkOrthonormal(good, 1e-5).empty());
    rmc::Matrix skew = good;
    skew(1, 1) = -0.7;
    EXPECT_FALSE(rmc::checkOrthonormal(skew, 1e-5).empty());
}

// The Ts.txt check holds the elements between blocks to the coupling limit
// as well, not only the elements it finds in the file.
TEST(RealModelChecks, CatchCouplingBetweenBlocks) {
    // Two coordinates with T = [[1, c], [c, 1]] and the identity as C-matrix
    // in two blocks: Ts.txt holds the two diagonal elements, whatever c is.
    auto kinetic = [](double c) {
        rmc::Kinetic k{rmc::Matrix(2, 2), rmc::Matrix(2, 2)};
        k.T(0, 0) = k.T(1, 1) = 1.0;
        k.T(0, 1) = k.T(1, 0) = c;
        return k;
    };
    rmc::Matrix C(2, 2);
    C(0, 0) = C(1, 1) = 1.0;
    const std::vector<double> ts = {1.0, 1.0};
    EXPECT_TRUE(rmc::checkTs(ts, C, {1, 1}, kinetic(0.0)).empty());
    EXPECT_TRUE(rmc::checkTs(ts, C, {1, 1}, kinetic(0.004)).empty());
    const auto findings = rmc::checkTs(ts, C, {1, 1}, kinetic(0.006));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("couples coordinate 1 (block 1) with 2 (block 2)"), std::string::npos) << findings[0];
    // One block: the same element is in-block and checked against the file.
    EXPECT_TRUE(rmc::checkTs({1.0, 0.006, 1.0}, C, {2}, kinetic(0.006)).empty());
}

}  // namespace
