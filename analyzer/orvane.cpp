#include "analyzer/orvane.h"

#include <string>
#include <vector>

#include "analyzer/symcrd.h"
#include "analyzer/symmol.h"
#include "common/cmatrix.h"
#include "common/model.h"
#include "common/platform.h"
#include "common/runframe.h"
#include "common/textrec.h"

namespace qv {

namespace {

// Writes Cmatrix.txt and the rewritten InfTable.txt so that the two never
// disagree: both are opened first, the C-matrix is committed before the
// table, and a failure before the table's commit leaves InfTable.txt as it was.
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

int runOrvane(ModelSource source) {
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
        writeErrorReport(failure.what(), errors.text());
        return stopProgram(1);
    }
    errors.close();
    if (AnalysisStatus != 0) {
        platform::runViewer("Errors.txt");
        return stopProgram(1);
    }
    RecipMass.clear();
    directions.clear();
    analysis.SpeciesLabel.clear();

    writeOutputs(info, analysis.cmatrix);
    // A structure record that could not be read is only logged; the exit
    // status still tells the caller that the run was not clean.
    return analysis.recordFailed ? 1 : 0;
}

}  // namespace

int OrvaneMain(ModelSource source) {
    return runProgram([source] { return runOrvane(source); });
}

}  // namespace qv
