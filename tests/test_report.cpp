// ModelReport: the element of a mass, the parsers of the files no program
// reader covers, the data island's text, and the program on real and broken
// model directories (exit status, page or no page, nothing else written).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "report/element_from_mass.h"
#include "report/model_contents.h"
#include "report/page_data.h"
#include "support/program_runner.h"

namespace {

using qv::report::elementFromMass;

// Each case must resolve to an element; a massNumber of 0 means the element itself, and any other
// value means that isotope. So 12.011 and 12.0 both give C with 0, while 13.00335 gives C 13, and
// 2.014 gives H 2 whereas 1.008 and 1.00783 give plain H.
TEST(ElementFromMass, AtomicWeightsIsotopesAndMassesThatFitNothing) {
    struct Case { double mass; const char* symbol; int massNumber; };
    const Case cases[] = {
        {1.008, "H", 0},      {1.00783, "H", 0},    {2.014, "H", 2},     {2.0141, "H", 2},  {17.99916, "O", 18},
        {12.011, "C", 0},     {12.0, "C", 0},       {13.00335, "C", 13}, {15.999, "O", 0},  {18.9984, "F", 0},
        {35.45, "Cl", 0},     {36.9659, "Cl", 37},  {55.845, "Fe", 0},   {131.293, "Xe", 0}, {32.06, "S", 0},
        {26.98154, "Al", 0},  {79.904, "Br", 0},    {39.948, "Ar", 0},
    };
    // Every expectation streams c.mass, so a failure names the mass that went wrong rather than
    // only the field.
    for (const Case& c : cases) {
        const auto g = elementFromMass(c.mass);
        EXPECT_TRUE(g.found) << c.mass;
        EXPECT_EQ(g.symbol, c.symbol) << c.mass;
        EXPECT_EQ(g.massNumber, c.massNumber) << c.mass;
    }
    // Each of these masses must come back with found false; 50.0 is used again in the PageData
    // test as an atom whose mass has no element.
    for (double mass : {0.5, 7.5, 250.0, 1000.0, 50.0}) EXPECT_FALSE(elementFromMass(mass).found) << mass;
}

// The text has CRLF endings and several numbers, so the test pins which ones count. The 63 on its
// own line is the code. The coordinate is the 1 after "Coordinate" in the explanation, not the
// bare 2 that follows the code or the 2 in the message. A line with no code gives 0 for both
// fields.
TEST(ReportParsers, ErrorsTxtOfCode63NamesTheCoordinate) {
    const std::string text =
        "\r\n   ** Error in symmetry determination\r\n   ** Error: coordinates number is greater than     2\r\n"
        "          63\r\n           2\r\n -- Explanation --\r\n Coordinate 1, family q (stretch), record 1 of "
        "BqStructures.txt, atoms 1 2: no image under generator 2 ('sigx') of group 'C2v'.\r\n";
    const auto e = qv::report::parseErrorReport(text);
    EXPECT_EQ(e.code, 63);
    EXPECT_EQ(e.coordinate, 1);
    const auto plain = qv::report::parseErrorReport(" Error reading file BaStructures.txt\r\n");
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(plain.coordinate, 0);
}

// The header lines before the first blank line are split into name and value, so header[0] is
// {"Point group", "C2v"}. There are 9 columns, from the titles row, and rows[1][1] is the blocks
// field of B2. The last line becomes the summary. A table whose row has fewer fields than its
// titles must throw.
TEST(ReportParsers, SpeciesTable) {
    const std::string text =
        "Point group: C2v\nAtoms: 3\nVibrations: 3\nCoordinates: 3, independent 3\n\n"
        "species  blocks  coordinates  independent  vibrations  redundant  missing  IR   Raman\n"
        "A1       2       2            2            2           0          0        yes  yes\n"
        "B2       1       1            1            1           0          0        yes  yes\n\n"
        "Vibrations by species: 2 A1 + B2\n";
    const auto s = qv::report::parseSpeciesTable(text);
    ASSERT_EQ(s.header.size(), 4u);
    EXPECT_EQ(s.header[0][1], "C2v");
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.columns.size(), 9u);
    EXPECT_EQ(s.rows[1][1], "1");
    EXPECT_EQ(s.summary, "Vibrations by species: 2 A1 + B2");
    EXPECT_THROW(qv::report::parseSpeciesTable("Point group: C2v\n\nspecies blocks\nA1\n"), std::runtime_error);
}

// Type labels go to a block by the text column they sit in under the "Block number" values, not by
// their order on the line. Here types[0] holds "sim asim" under block 1 and types[1] the two
// labels under block 2. fullBlock comes from the number on the line after "Full symmetry block:".
TEST(ReportParsers, SymmetryTxtTypeLabelsByColumn) {
    const std::string text =
        "\r\n     ==> Symmetry group  C2v\r\n\r\n     ==> Group generators sigy sigx     \r\n\r\n     ==> Symmetry types\r\n"
        "\r\n     ==> Block number  :           1                2\r\n"
        "     ==> Symmetry type :      sim asim         sim  sim     \r\n"
        "     ==> Block size    :           1                2\r\n\r\n     ==> Full symmetry block: \r\n              2\r\n";
    const auto s = qv::report::parseSymmetryReport(text);
    EXPECT_EQ(s.group, "C2v");
    ASSERT_EQ(s.types.size(), 2u);
    EXPECT_EQ(s.types[0][0], "sim");
    EXPECT_EQ(s.types[0][1], "asim");
    EXPECT_EQ(s.types[1][1], "sim");
    EXPECT_EQ(s.fullBlock, 2);
}

// 1.1f widened to double prints as 1.100000023841858, so the expected "1.1" shows jsonReal keeps
// the shortest float text. The island text must contain no "</", so it cannot close its script
// element, yet it must parse back to the original string.
TEST(PageData, ShortestRealsAndNoEndOfScriptInTheIsland) {
    EXPECT_EQ(nlohmann::json(qv::report::jsonReal(1.1f)).dump(), "1.1");
    EXPECT_EQ(nlohmann::json(qv::report::jsonReal(-0.7071068f)).dump(), "-0.7071068");
    const std::string text = qv::report::pageDataText({{"model", "a</script><b"}});
    EXPECT_EQ(text.find("</"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(text)["model"], "a</script><b");
}

// There are three blocks of one coordinate each. The species table gives E the blocks "2,3" and A2
// none ("-"), so both partner blocks must be labelled E. The 50.0 mass has no element, so its
// element is empty, its mass is kept, and it appears as X in the formula "CX".
TEST(PageData, SpeciesOfPartnerBlocksAndMassesWithoutElement) {
    qv::report::ModelContents m;
    m.name = "x";
    m.info.NAt = 2;
    m.info.N = 1;
    m.info.Nq = 1;
    m.masses = {12.0f, 50.0f};
    m.coords = {qv::Vec3{0, 0, 0}, qv::Vec3{0, 0, 1.5f}};
    qv::CMatrix c;
    c.Nblk = 3;
    c.Nsc = 3;
    c.BlkSize = {1, 1, 1};
    c.TermCnt = {1, 1, 1};
    c.TermIdx = {1, 1, 1};
    c.TermCoef = {1.0f, 1.0f, 1.0f};
    m.cmatrix = c;
    m.species = qv::report::parseSpeciesTable(
        "Point group: C3v\n\n"
        "species  blocks  coordinates  independent  vibrations  redundant  missing  IR   Raman\n"
        "A1       1       1            1            1           0          0        yes  yes\n"
        "A2       -       0            0            0           0          0        no   no\n"
        "E        2,3     1            1            1           0          0        yes  yes\n\n"
        "Vibrations by species: A1 + E\n");
    // pageData returns JSON, so the checks index it by key and compare against plain strings and
    // numbers.
    const auto d = qv::report::pageData(m);
    EXPECT_EQ(d["symmetry"]["blocks"][0]["species"], "A1");
    EXPECT_EQ(d["symmetry"]["blocks"][1]["species"], "E");
    EXPECT_EQ(d["symmetry"]["blocks"][2]["species"], "E");
    EXPECT_EQ(d["atoms"]["element"][1], "");
    EXPECT_EQ(d["atoms"]["mass"][1], 50.0);
    EXPECT_EQ(d["formula"], "CX");
}

// Modes.txt and Modes.molden as NormalModes writes them: an imaginary mode,
// a degenerate level (two Molden modes, one row) and the PED with its commas.
TEST(ReportParsers, ModesOfMoldenAndModesTxtTiedByFrequency) {
    // There are three frequencies for two atoms. The first is negative, an imaginary mode, and the
    // next two differ only in the last digit, forming the degenerate pair. Section lines and
    // coordinates use CRLF and mixed spacing.
    const std::string molden =
        "[Molden Format]\r\n[Atoms] Angs\r\nO      1   8      0.00000000      0.00000000      0.11700000\r\n"
        "H      2   1      0.00000000      0.75700000     -0.46800000\r\n[FREQ]\r\n   -12.6900\r\n  1538.9712\r\n"
        "  1538.9713\r\n[FR-COORD]\r\nO       0.0 0.0 0.2\r\nH 0.0 1.4 -0.9\r\n[FR-NORM-COORD]\r\n"
        "vibration 1\r\n    0.000000    0.000000    0.100000\r\n    0.000000    0.000000   -0.700000\r\n"
        "vibration 2\r\n    0.000000    0.070000    0.000000\r\n    0.000000   -0.500000    0.400000\r\n"
        "vibration 3\r\n    0.070000    0.000000    0.000000\r\n   -0.500000    0.000000    0.400000\r\n";
    // Displacements are indexed [mode][atom][axis]: [1][1][1] is vibration 2, atom 2, y (-0.5),
    // and [2][0][0] is vibration 3, atom 1, x (0.07). Frequencies stay as their text, so
    // "-12.6900" keeps its padding digits.
    auto modes = qv::report::parseModesMolden(molden, 2);
    ASSERT_EQ(modes.frequencies.size(), 3u);
    EXPECT_EQ(modes.frequencies[0], "-12.6900");
    ASSERT_EQ(modes.displacements.size(), 3u);
    EXPECT_FLOAT_EQ(modes.displacements[1][1][1], -0.5f);
    EXPECT_FLOAT_EQ(modes.displacements[2][0][0], 0.07f);

    const std::string table =
        "Normal modes: water, point group C2v, 2 atoms\r\nVibrations: 2\r\n\r\n"
        "nu  species  frequency  IR   Raman  PED\r\n"
        " 1  E        1538.97    yes  no     S2 99, S1 -1\r\n"
        " 2  A1       12.69i     no   yes    -\r\n";
    // The PED field keeps its commas and spaces as one value. The imaginary frequency is written
    // with a trailing i, and an empty PED is the dash.
    const auto rows = qv::report::parseModesTable(table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ped, "S2 99, S1 -1");
    EXPECT_EQ(rows[1].frequency, "12.69i");
    EXPECT_EQ(rows[1].ped, "-");
    // Rows are tied to Molden modes by frequency. Row 0 (1538.97, E) goes to mode 1, the first of
    // 1538.9712 and 1538.9713, and row 1 (12.69i) goes to mode 0 at -12.69, so the sign of the
    // Molden value matches the i.
    qv::report::tieModeRows(modes, rows);
    EXPECT_EQ(modes.modeOfRow, (std::vector<std::int32_t>{1, 0}));  // the level's first partner; the imaginary one

    // Without Modes.txt: one row per Molden mode.
    qv::report::tieModeRows(modes, {});
    // The rows are rebuilt from the Molden frequencies alone. So row 2 carries the third mode's
    // own text, 1538.9713, and is tied to mode 2.
    ASSERT_EQ(modes.rows.size(), 3u);
    EXPECT_EQ(modes.rows[2].frequency, "1538.9713");
    EXPECT_EQ(modes.modeOfRow[2], 2);

    // Damaged files: the message names the file and the line.
    struct Bad { std::string text; std::int32_t NAt; const char* says; };
    const Bad bad[] = {
        {"[FREQ]\n100.0\n", 1, "no [FR-NORM-COORD] section"},
        {"[FREQ]\n100.0\n[FR-NORM-COORD]\nvibration 1\n0 0 0\n", 2, "line 6: expected the 3 displacements of atom 2"},
        {"[FREQ]\n100.0\n[FR-NORM-COORD]\nvibration 1\n0 0 x\n", 1, "line 5: not a number: 'x'"},
        {"[FREQ]\nabc\n", 1, "line 2: not a frequency"},
        {"[FREQ]\n100.0\n200.0\n[FR-NORM-COORD]\nvibration 1\n0 0 0\n", 1, "expected 'vibration 2'"},
        {"[FREQ]\n100.0\n[FR-NORM-COORD]\nvibration 1\n0 0 0\n0 0 0\n", 1, "line 6: more than the 1 modes"},
    };
    for (const Bad& b : bad) {
        try {
            qv::report::parseModesMolden(b.text, b.NAt);
            // Reached only if parsing did not throw. ADD_FAILURE records that case and goes on to
            // the next one instead of ending the test.
            ADD_FAILURE() << b.says;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
            // Besides the line-specific phrase, each message must name Modes.molden, so a reader
            // can tell which file is damaged.
            EXPECT_NE(std::string(e.what()).find("Modes.molden"), std::string::npos) << e.what();
        }
    }
    // Every file cut short is read or refused with a message, never worse.
    for (std::size_t n = 0; n <= molden.size(); ++n) {
        // Every prefix is tried, from the empty string to the whole text. Only std::runtime_error
        // is caught, so any other exception escapes and fails the test.
        try {
            qv::report::parseModesMolden(molden.substr(0, n), 2);
        } catch (const std::runtime_error&) {
        }
    }
    // Same prefix sweep for Modes.txt, again letting only std::runtime_error through.
    for (std::size_t n = 0; n <= table.size(); ++n) {
        try {
            qv::report::parseModesTable(table.substr(0, n));
        } catch (const std::runtime_error&) {
        }
    }
    // Text without the titles row is refused, as is a row whose frequency "fast" is not a number.
    EXPECT_THROW(qv::report::parseModesTable("Vibrations: 2\n"), std::runtime_error);
    EXPECT_THROW(qv::report::parseModesTable("nu species frequency IR Raman PED\n 1 A1 fast yes yes S1 100\n"),
                 std::runtime_error);
}

#ifndef _WIN32
// Everything that runs ModelReport as a process is left out of Windows builds by the surrounding
// #ifndef.
const std::string kModelReport = QV_MODELREPORT_PATH;

// A missing page reads as an empty string, so the later find calls report npos instead of
// throwing.
std::string pageOf(qv::test::ProgramRunner& r, const std::string& dir) { return r.readFile(dir + "/Report.html").value_or(""); }


// Every model of the test data, before and after Orvane and Telmark: a page
// whose data parses, nothing unreadable, every mass an element.
TEST(ModelReportProgram, EveryTestModelAtEveryStage) {
    qv::test::ProgramRunner r;
    // Unlike modelNames, this takes every directory, whether or not it has expected.json,
    // including models that must fail.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QV_TEST_DATA_DIR) + "/models")) {
        if (!entry.is_directory()) continue;
        const std::string name = entry.path().filename().string();
        const std::string dir = r.copyModel("Models/" + name, entry.path().string());
        // Stage 0 reports the model as copied. Stage 1 reruns ModelReport after Orvane and
        // Telmark, whose exit codes are not checked here, so a model meant to fail is reported
        // with its Errors.txt.
        for (int stage = 0; stage < 2; ++stage) {
            if (stage == 1) {
                r.run(QV_ORVANE_PATH, {}, {dir});
                r.run(QV_TELMARK_PATH, {}, {dir});
            }
            const auto run = r.run(kModelReport, {}, {dir});
            ASSERT_EQ(run.exitCode, 0) << name << run.err;
            const std::string page = pageOf(r, "Models/" + name);
            // The data island is found by its exact opening tag. Its end is the first "</script>"
            // after it, which works only because the island never contains "</".
            const std::string open = "<script type=\"application/json\" id=\"model-data\">";
            const auto at = page.find(open);
            ASSERT_NE(at, std::string::npos) << name;
            const auto end = page.find("</script>", at);
            const auto data = nlohmann::json::parse(page.substr(at + open.size(), end - at - open.size()));
            EXPECT_TRUE(data["unreadable"].empty()) << name << " stage " << stage << ": " << data["unreadable"].dump();
            for (const auto& e : data["atoms"]["element"]) EXPECT_NE(e, "") << name;
            // The length of the coordinates array must equal the count the page states for
            // coordinates.
            EXPECT_EQ(data["coordinates"].size(), data["counts"]["coordinates"].get<std::size_t>()) << name;
            // Symmetry and kinetic data are required only when the page holds no errors, so models
            // whose run failed are exempt.
            if (stage == 1 && data["errors"].is_null()) {
                EXPECT_FALSE(data["symmetry"].is_null()) << name;
                EXPECT_FALSE(data["kinetic"].is_null()) << name;
            }
        }
    }
}

TEST(ModelReportProgram, PageForEveryStageAndNoAbsolutePath) {
    qv::test::ProgramRunner r;
    const std::string dir = r.copyModel("Models/H2O", std::string(QV_TEST_DATA_DIR) + "/models/H2O");
    auto run = r.run(kModelReport, {}, {dir});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The program prints the model path it was given plus "/Report.html", ended by CRLF.
    EXPECT_EQ(run.out, dir + "/Report.html\r\n");
    std::string page = pageOf(r, "Models/H2O");
    EXPECT_NE(page.find("id=\"model-data\""), std::string::npos);
    EXPECT_NE(page.find("H2O: 3 atoms"), std::string::npos);
    // The runner's root must not appear in the page, so the page names files only relative to the
    // model.
    EXPECT_EQ(page.find(r.root()), std::string::npos);
    ASSERT_EQ(r.run(QV_ORVANE_PATH, {}, {dir}).exitCode, 0);
    ASSERT_EQ(r.run(QV_TELMARK_PATH, {}, {dir}).exitCode, 0);
    // This listing is taken after the first page exists, so an equal listing afterwards means the
    // second run only rewrote Report.html.
    const auto before = r.listDirectory("Models/H2O");
    run = r.run(kModelReport, {}, {dir});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    page = pageOf(r, "Models/H2O");
    EXPECT_NE(page.find("point group C2v; 2 blocks"), std::string::npos);
    EXPECT_NE(page.find("\"file\":\"Ts.txt\""), std::string::npos);
    EXPECT_EQ(page.find(r.root()), std::string::npos);
    EXPECT_EQ(r.listDirectory("Models/H2O"), before);  // Report.html replaced, nothing else
}

// Argument errors give 2: no argument, an unknown option, or two model paths. A model directory
// that cannot be entered, or any of the three files removed one by one, gives 1 with a message on
// stderr, and no page is written.
TEST(ModelReportProgram, BadArgumentsAndMissingModelFilesWriteNoPage) {
    qv::test::ProgramRunner r;
    EXPECT_EQ(r.run(kModelReport, {}, {}).exitCode, 2);
    EXPECT_EQ(r.run(kModelReport, {}, {"--bogus", "x"}).exitCode, 2);
    EXPECT_EQ(r.run(kModelReport, {}, {"a", "b"}).exitCode, 2);
    const auto missing = r.run(kModelReport, {}, {r.path("Models/none")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot enter the model directory"), std::string::npos);
    for (const char* file : {"InfTable.txt", "AtomMasses.txt", "AtomCoords.txt"}) {
        const std::string rel = std::string("Models/no_") + file;
        const std::string dir = r.copyModel(rel, std::string(QV_TEST_DATA_DIR) + "/models/H2O");
        std::filesystem::remove(dir + "/" + file);
        const auto run = r.run(kModelReport, {}, {dir});
        EXPECT_EQ(run.exitCode, 1) << file;
        EXPECT_NE(run.err.find(std::string("Error opening file ") + file), std::string::npos) << run.err;
        EXPECT_FALSE(r.exists(rel + "/Report.html")) << file;
    }
}

TEST(ModelReportProgram, UnreadableLaterFilesAreNamedInThePage) {
    qv::test::ProgramRunner r;
    const std::string dir = r.copyModel("Models/H2O", std::string(QV_TEST_DATA_DIR) + "/models/H2O");
    std::filesystem::remove(dir + "/BaStructures.txt");
    // This Cmatrix.txt holds two numbers and nothing more, so it must be named on stderr and in
    // the page while the run still succeeds.
    r.writeFile("Models/H2O/Cmatrix.txt", "2 3\n");
    const auto run = r.run(kModelReport, {}, {dir, "--out", "page.html"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Error opening file BaStructures.txt"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Cmatrix.txt"), std::string::npos) << run.err;
    // With --out the page is read at the runner's root as "page.html", and the model's Report.html
    // must not be created.
    const std::string page = r.readFile("page.html").value_or("");
    EXPECT_NE(page.find("\"unreadable\":[{\"file\":\"BaStructures.txt\""), std::string::npos);
    EXPECT_NE(page.find("{\"file\":\"Cmatrix.txt\""), std::string::npos);
    EXPECT_FALSE(r.exists("Models/H2O/Report.html"));

    // A structure file one record short: the record is marked, the rest drawn.
    const std::string shortDir = r.copyModel("Models/short", std::string(QV_TEST_DATA_DIR) + "/models/H2O");
    const std::string bq = r.readFile("Models/short/BqStructures.txt").value_or("");
    // Only the first line of BqStructures.txt is kept. The record for coordinate 2 is then
    // missing, and the page must mark that coordinate with ok false.
    r.writeFile("Models/short/BqStructures.txt", bq.substr(0, bq.find('\n') + 1));
    const auto shortRun = r.run(kModelReport, {}, {shortDir});
    ASSERT_EQ(shortRun.exitCode, 0) << shortRun.err;
    EXPECT_NE(shortRun.err.find("Error reading file BqStructures.txt (coordinate 2)"), std::string::npos) << shortRun.err;
    const std::string shortPage = pageOf(r, "Models/short");
    EXPECT_NE(shortPage.find("\"n\":2,\"ok\":false"), std::string::npos);
    EXPECT_NE(shortPage.find("\"file\":\"BqStructures.txt\""), std::string::npos);

    // A Modes.molden cut short: named in the page and on stderr, the page written.
    const std::string modesDir = r.copyModel("Models/modes", std::string(QV_TEST_DATA_DIR) + "/models/H2O");
    // This file gives one frequency and one displacement line for a model of more atoms, so it
    // cannot be read. The page must still be written, with modes null and the file listed as
    // unreadable.
    r.writeFile("Models/modes/Modes.molden", "[FREQ]\n1538.97\n[FR-NORM-COORD]\nvibration 1\n0 0 0\n");
    const auto modesRun = r.run(kModelReport, {}, {modesDir});
    ASSERT_EQ(modesRun.exitCode, 0) << modesRun.err;
    EXPECT_NE(modesRun.err.find("Modes.molden"), std::string::npos) << modesRun.err;
    const std::string modesPage = pageOf(r, "Models/modes");
    EXPECT_NE(modesPage.find("{\"file\":\"Modes.molden\""), std::string::npos);
    EXPECT_NE(modesPage.find("\"modes\":null"), std::string::npos);
}

// The worked example of docs/normal-modes.md ends with the page: water from its
// xtb Hessian; the page's modes are the rows of Modes.txt, each with the
// displacement of its Molden mode.
TEST(ModelReportProgram, NormalModesOfWaterFromXtb) {
    qv::test::ProgramRunner r;
    const std::string source = std::string(QV_TEST_DATA_DIR) + "/normalmodes/H2O/";
    for (const char* f : {"hessian", "xtbopt.xyz"}) {
        std::ifstream in(source + f, std::ios::binary);
        // Both inputs are copied byte for byte in binary mode, so line endings reach MakeModel and
        // NormalModes unchanged.
        r.writeFile(f, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    ASSERT_EQ(r.run(QV_MAKEMODEL_PATH, {}, {"xtbopt.xyz", "water"}).exitCode, 0);
    ASSERT_EQ(r.run(QV_ORVANE_PATH, {}, {"water"}).exitCode, 0);
    // The steps run in order: MakeModel builds the model directory "water" from the geometry,
    // Orvane runs on it, then NormalModes with the Hessian. Each must exit 0 before the report is
    // made.
    ASSERT_EQ(r.run(QV_NORMALMODES_PATH, {}, {"water", "--hessian", "hessian", "--geometry", "xtbopt.xyz"}).exitCode, 0);
    const auto run = r.run(kModelReport, {}, {"water"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Every file must read cleanly, so nothing at all may be written to stderr.
    EXPECT_EQ(run.err, "");
    const std::string page = pageOf(r, "water");
    const std::string open = "id=\"model-data\">";
    const auto at = page.find(open) + open.size();
    const auto data = nlohmann::json::parse(page.substr(at, page.find("</script>", at) - at));
    const auto& modes = data["modes"];
    ASSERT_TRUE(modes.is_object());
    const auto rows = qv::report::parseModesTable(r.readFile("water/Modes.txt").value_or(""));
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(modes["rows"].size(), 3u);
    ASSERT_EQ(modes["vectors"].size(), 3u);
    // Each page row must match Modes.txt field for field. Each vector holds 9 numbers, three
    // components for each of water's three atoms.
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(modes["rows"][k]["species"], rows[k].species);
        EXPECT_EQ(modes["rows"][k]["frequency"], rows[k].frequency);
        EXPECT_EQ(modes["rows"][k]["ped"], rows[k].ped);
        EXPECT_EQ(modes["vectors"][k].size(), 9u);
    }
    // Modes.molden is by ascending frequency: the bend (row 2) is its first mode.
    EXPECT_EQ(modes["rows"][1]["mode"], 1);
    // With every file read cleanly, the page's unreadable list must be empty.
    EXPECT_EQ(data["unreadable"].size(), 0u);
}
#endif

}  // namespace
