/*
 * Builds a Model from the model files in the current directory. These are the counts table, the
 * masses, the coordinates, the s-vector records gathered into the B matrix, the C matrix, the
 * species table and the point-group operations. loadModel first uses the presence of Cmatrix.txt
 * to decide whether the model has one symmetry block or several. That decision must come before
 * readInfTable, because it is passed on as a flag. In the one-block case, C becomes the identity
 * and the species table a one-block table, and Cmatrix.txt and Species.txt are not read.
 */
#include "normalmodes/model_files.h"

#include "analyzer/group_operations.h"
#include "common/cmatrix.h"
#include "common/model.h"
#include "common/platform.h"
#include "common/runframe.h"
#include "common/structfiles.h"

namespace qv::nm {

namespace {

std::vector<double> readMasses(std::int32_t NAt) {
    // The masses arrive as float and are widened to double, so they keep only float precision.
    const std::vector<float> masses = qv::readMasses(NAt, kStageFieldLength);
    return {masses.begin(), masses.end()};
}

Matrix readBMatrix(const ModelInfo& info) {
    Matrix B(static_cast<std::size_t>(info.N), 3 * static_cast<std::size_t>(info.NAt));
    StructureCallbacks cb;
    // A read error stops the reading at once by throwing Failure with the reader's own message.
    cb.onReadError = [](const std::string& message) { throw Failure(message); };
    cb.onRecord = [&](const StructureRecord& r) {
        // Coordinate and atom numbers in the records count from 1. Coordinate c fills row c-1, and
        // atom a fills columns 3(a-1) to 3(a-1)+2.
        const auto row = static_cast<std::size_t>(r.coordinate - 1);
        for (int k = 0; k < r.atomCount; ++k) {
            const auto atom = static_cast<std::size_t>(r.atoms[k] - 1);
            for (int a = 0; a < 3; ++a) {
                // Family h adds the vectors of a repeated atom; the others keep the last.
                if (r.family == Family::h) B(row, 3 * atom + a) += r.vectors[k][a];
                else B(row, 3 * atom + a) = r.vectors[k][a];
            }
        }
    };
    readStructureFiles(info, kStageFieldLength, cb);
    return B;
}

// The operations of the model's point group; the identity alone when none is found.
std::vector<Operation> operationsOf(const std::vector<double>& mass, const std::vector<std::array<double, 3>>& r) {
    // moleculeGroup takes floats, so the masses and coordinates are narrowed here.
    std::vector<float> m(mass.begin(), mass.end());
    std::vector<Vec3> c;
    for (const auto& x : r) c.push_back({static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2])});
    const GroupResult g = moleculeGroup(m, c);
    std::vector<Operation> ops;
    if (g.status == GroupStatus::Found)
        for (const GroupOperation& op : g.group->operations) ops.push_back({op.matrix, op.image});
    // The identity fallback maps each atom to itself. averageOverGroup and coordinateImages then
    // see one operation that leaves everything unchanged.
    if (ops.empty()) {
        Operation e;
        e.R = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        for (std::size_t i = 0; i < mass.size(); ++i) e.image.push_back(static_cast<int>(i));
        ops.push_back(e);
    }
    return ops;
}

}  // namespace

Model loadModel(const std::string& name) {
    // A model Orvane could not give a group (C1) keeps seven counts and has no
    // Cmatrix.txt: one block.
    const bool oneBlock = platform::fileKind("Cmatrix.txt") == platform::FileKind::Missing;
    // The flag tells readInfTable whether block counts are present. Nblk is then forced to 1 for a
    // one-block model, whatever the table held.
    ModelInfo info = readInfTable(!oneBlock, kStageFieldLength);
    if (oneBlock) info.Nblk = 1;
    Model m;
    m.name = name;
    m.mass = readMasses(info.NAt);
    for (const Vec3& c : readCoords(info.NAt, kStageFieldLength)) m.r.push_back({c[0], c[1], c[2]});
    m.B = readBMatrix(info);
    const std::size_t N = static_cast<std::size_t>(info.N);
    if (info.Nblk <= 1) {
        // No symmetry to use: S_k is internal coordinate k, all of species A of C1.
        m.C = Matrix::identity(N);
        // Block numbers count from 1, and every coordinate is placed in block 1.
        m.blockOf.assign(N, 1);
        m.species = oneBlockTable(-1);
        m.operations = operationsOf(m.mass, m.r);
        return m;
    }
    const CMatrix c = readCmatrix(info.N, info.Nblk, kStageFieldLength);
    m.C = Matrix(static_cast<std::size_t>(c.Nsc), N);
    std::size_t term = 0;
    // Row k of C takes the next TermCnt[k] entries of TermIdx and TermCoef. The running index term
    // crosses all rows. TermIdx counts from 1. The += adds the coefficients of a repeated index.
    for (std::size_t k = 0; k < static_cast<std::size_t>(c.Nsc); ++k)
        for (std::int32_t t = 0; t < c.TermCnt[k]; ++t, ++term)
            m.C(k, static_cast<std::size_t>(c.TermIdx[term] - 1)) += c.TermCoef[term];
    // blockOf gives each symmetry coordinate its 1-based block, in the order that BlkSize lists
    // the blocks. RowBuilder relies on this matching the order of C's rows.
    for (std::size_t b = 0; b < c.BlkSize.size(); ++b)
        for (std::int32_t s = 0; s < c.BlkSize[b]; ++s) m.blockOf.push_back(static_cast<int>(b) + 1);
    const auto species = platform::readFile("Species.txt");
    if (!species)
        throw InputError("Species.txt: missing; run Orvane on the model first (a version that writes Species.txt)");
    m.species = readSpeciesTable(*species);
    m.operations = operationsOf(m.mass, m.r);
    return m;
}

}  // namespace qv::nm
