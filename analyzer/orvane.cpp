#include "analyzer/orvane.h"

#include <string>
#include <vector>

#include "analyzer/symcrd.h"
#include "analyzer/symmol.h"
#include "common/cmatrix.h"
#include "common/model.h"
#include "common/runframe.h"
#include "common/textrec.h"

namespace qv {

namespace {

// Writes Cmatrix.txt and then the rewritten InfTable.txt. Both are opened
// first, and the C-matrix is committed before the table: a failure up to the
// C-matrix's commit leaves both files as they were. A failure of the table's
// own write or commit after that leaves the new Cmatrix.txt beside the old
// InfTable.txt; the run then ends with that write error, so the user is told
// that the two do not belong together.
void writeOutputs(const ModelInfo& info, const CMatrix& cmatrix) {
    OutputFile infTable("InfTable.txt", kMainFieldLength, OpenStatus::Old);
    OutputFile cmatrixFile("Cmatrix.txt", kMainFieldLength, OpenStatus::Unknown);

    cmatrixFile.write(formatCmatrix(cmatrix));
    cmatrixFile.close();

    FreeRecord record;
    record.add(info.NAt).add(info.Nq).add(info.Na).add(info.Ng).add(info.Nr).add(info.Nh).add(info.N).add(info.Nblk);
    infTable.write(record.finish());
    infTable.close();
}

RunEnd runOrvane(ModelSource source) {
    if (source == ModelSource::Configuration) startUp();
    ModelInfo info = readInfTable(false, kMainFieldLength);
    const Capacities capacities = capacitiesFor(info);
    std::vector<float> RecipMass = readRecipMasses(info.NAt, kMainFieldLength);
    std::vector<Vec3> Coord = readCoords(info.NAt, kMainFieldLength);

    ErrorChannel errors;
    DirectionTable directions;
    AnalysisOutput analysis;
    int AnalysisStatus = 0;
    try {
        AnalysisStatus = AnalyseModel(info, capacities, Coord, RecipMass, directions, analysis, errors);
    } catch (const Failure& failure) {
        // The lines logged so far stay in front of the message.
        return RunEnd::errorReport(failure.what(), errors.text(), errors.explanation() + failure.explanation());
    }
    if (AnalysisStatus != 0) return RunEnd::loggedFailure(errors.text(), errors.explanation(), analysis.failureLines);
    RecipMass.clear();
    directions.clear();
    analysis.SpeciesLabel.clear();

    writeOutputs(info, analysis.cmatrix);
    // A successful run ends silently; the logged lines (if any) replace
    // Errors.txt. A structure record that could not be read is only logged,
    // but the exit status tells the caller that the run was not clean.
    RunEnd end = RunEnd::silent(errors, analysis.recordFailed ? 1 : 0);
    if (analysis.recordFailed)
        end.summary = "outputs written, but structure records could not be read";
    return end;
}

}  // namespace

int OrvaneMain(ModelSource source, Viewer viewer) {
    return runProgram("Orvane", [source] { return runOrvane(source); }, viewer);
}

}  // namespace qv
