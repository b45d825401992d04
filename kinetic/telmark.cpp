/*
 * Runs the kinetic-matrix stage: it reads the model table, masses and B-matrix and forms TU. It
 * then writes Tp.txt for a single block or, with the C-matrix, Ts.txt block by block through Tsus.
 * When Species.txt exists, the B-matrix is kept until Ts.txt is written so the species ranks can
 * be checked. A disagreement ends the run without a report but leaves Ts.txt in place.
 */
#include "kinetic/telmark.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cmatrix.h"
#include "common/diagnostics.h"
#include "common/model.h"
#include "common/runframe.h"
#include "common/platform.h"
#include "kinetic/kinetic_matrix.h"
#include "kinetic/species_check.h"
#include "kinetic/tsus.h"

namespace qv {

namespace {

RunEnd runTelmark(ModelSource source) {
    constexpr std::size_t field = kStageFieldLength;
    if (source == ModelSource::Configuration) startUp();
    const ModelInfo info = readInfTable(true, field);
    std::vector<float> recipMass = readRecipMasses(info.NAt, field);
    SparseBMat bmat = readBMat(info, field);
    // The incidence lives only inside this lambda, so it is released once TU is formed.
    const SparseTU TU = [&] {
        const AtomIncidence incidence = atomIncidence(bmat);
        return formSparseTU(bmat, incidence, recipMass);
    }();
    recipMass = {};
    // B is kept for the check of Species.txt only.
    const std::optional<std::string> species = platform::readFile("Species.txt");
    // Without Species.txt nothing later reads B, so it is released before the C-matrix work.
    if (!species) bmat = {};

    // One block needs no C-matrix and no species check.
    if (info.Nblk == 1) {
        writeTp(TU, field);
        return RunEnd::success();
    }
    const CMatrix c = [&] {
        try {
            return readCmatrix(info.N, info.Nblk, field);
        } catch (const Failure& failure) {
            // Orvane writes Cmatrix.txt: without it, that is the fix.
            if (platform::fileKind("Cmatrix.txt") != platform::FileKind::Missing) throw;
            throw Failure(failure.what(),
                          failure.explanation() +
                              explanationLine("Cmatrix.txt is missing: Orvane writes it. Run Orvane on this model first."),
                          "run Orvane on this model first");
        }
    }();
    OutputFile ts("Ts.txt", field, OpenStatus::Unknown);
    // Each finished block is written to Ts.txt as Tsus produces it.
    const TsusOutcome outcome = Tsus(1, TU, c, [&ts](std::string_view lines) { ts.write(lines); });
    // After a failure Ts.txt keeps the blocks completed before it.
    ts.close();
    // The report replaces Errors.txt (no stale file is deleted first).
    if (!outcome.ok) return RunEnd::loggedFailure(outcome.report, outcome.explanation);
    // Species.txt, when Orvane wrote one, must still describe these files.
    if (species) {
        const SpeciesFileRead read = readSpeciesFile(*species);
        const std::string disagreement = read.file ? checkSpeciesRanks(read.file->rows, bmat, c)
                                                   : std::string("Species.txt cannot be read as a table of species");
        if (!disagreement.empty())
            return RunEnd::withoutReport("Telmark: " + disagreement +
                                         ": the structure files or Cmatrix.txt changed after Orvane ran; run Orvane "
                                         "again (Ts.txt is written)");
    }
    return RunEnd::success();
}

}  // namespace

int TelmarkMain(ModelSource source, Viewer viewer) {
    return runProgram("Telmark", [source] { return runTelmark(source); }, viewer);
}

}  // namespace qv
