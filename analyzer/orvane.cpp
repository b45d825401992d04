#include "analyzer/orvane.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/species.h"
#include "analyzer/symcrd.h"
#include "analyzer/symmol.h"
#include "common/cmatrix.h"
#include "common/model.h"
#include "common/platform.h"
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

// Writes Species.txt after the other outputs. Returns the line for stderr
// (without the program's name): the vibrations the coordinates miss, or why
// the file could not be made; empty when there is nothing to say.
std::string writeSpecies(const ModelInfo& info, SpeciesInput input) {
    readStructures(info, kMainFieldLength, input);
    std::string why;
    const std::optional<SpeciesFile> report = analyseSpecies(input, why);
    if (!report) return "Species.txt not written: " + why;
    OutputFile file("Species.txt", kMainFieldLength, OpenStatus::Unknown);
    file.write(formatSpeciesFile(*report));
    file.close();
    const std::string missing = missingSummary(*report);
    if (missing.empty()) return missing;
    return missing + " -- see " + platform::pathInCurrentDirectory("Species.txt");
}

// The generator (0-based) that is the inversion, by its label; -1 when none is.
int inversionGenerator(const std::array<Label, 4>& GroupLabel, std::int32_t generatorCount) {
    for (int k = 0; k < 3 && k < generatorCount; ++k)
        if (GroupLabel[static_cast<std::size_t>(k + 1)] == makeLabel(" inv")) return k;
    return -1;
}

RunEnd runOrvane(ModelSource source) {
    if (source == ModelSource::Configuration) startUp();
    ModelInfo info = readInfTable(false, kMainFieldLength);
    const Capacities capacities = capacitiesFor(info);
    std::vector<float> RecipMass = readRecipMasses(info.NAt, kMainFieldLength);
    std::vector<Vec3> Coord = readCoords(info.NAt, kMainFieldLength);
    SpeciesInput species;
    species.coords = Coord;
    for (float r : RecipMass) species.masses.push_back(kMassFactor / r);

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
    species.imageTable = std::move(analysis.imageTable);
    species.generatorCount = analysis.generatorCount;
    species.inversionGenerator = inversionGenerator(analysis.GroupLabel, analysis.generatorCount);
    species.cmatrix = std::move(analysis.cmatrix);
    // After unreadable structure records the run already ends with a line of
    // its own, and the coordinates those records held count as missing.
    if (const std::string notice = writeSpecies(info, std::move(species)); !notice.empty() && !analysis.recordFailed)
        platform::writeDiagnosticLine("Orvane: " + notice);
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
