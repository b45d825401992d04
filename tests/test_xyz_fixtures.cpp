// The geometry files of the end-to-end tests read cleanly, and every model of
// the real-model set has its geometry.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "makemodel/xyz_reader.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so CR LF line ends and any byte order mark reach readXyz
// unchanged; a file that cannot be opened yields an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(XyzFixtures, EveryGeometryReads) {
    const fs::path data(QV_TEST_DATA_DIR);
    int read = 0;
    // Only entries ending in .xyz are read; any other file in the folder is skipped and not
    // counted.
    for (const auto& entry : fs::directory_iterator(data / "xyz")) {
        if (entry.path().extension() != ".xyz") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        try {
            const qv::mm::Geometry g = qv::mm::readXyz(readFile(entry.path()), name);
            // A model's geometry has the model's atoms.
            const fs::path masses = data / "models" / entry.path().stem() / "AtomMasses.txt";
            // The atom count is checked only when a model directory named after the file's stem
            // exists; each whitespace-separated number in its AtomMasses.txt counts as one atom.
            if (fs::exists(masses)) {
                std::ifstream in(masses);
                std::size_t count = 0;
                for (double m; in >> m;) ++count;
                EXPECT_EQ(g.atoms.size(), count);
            }
        } catch (const qv::mm::InputError& e) {
            ADD_FAILURE() << e.what();
        }
        ++read;
    }
    // The reverse direction: every model directory must have a geometry file of the same name.
    for (const auto& entry : fs::directory_iterator(data / "models")) {
        if (!entry.is_directory()) continue;
        EXPECT_TRUE(fs::exists(data / "xyz" / (entry.path().filename().string() + ".xyz"))) << entry.path().filename();
    }
    // Guards against an empty or misplaced folder, where the loop above would check nothing and
    // pass.
    EXPECT_GE(read, 44);
}

}  // namespace
