/*
 * Turns masses, coordinates and internal coordinates into the text of each model file, and writes
 * that set into a directory either wholly or not at all. asWritten and analyzerMass reproduce the
 * values the files and the analyzer give back, so that callers can compute from those same values.
 * writeModelDirectory first stages every file through platform::AtomicFile, then moves each
 * existing regular target aside and commits the new file. The aside copies are deleted only once
 * all commits succeed; otherwise the committed files are removed and the aside copies are renamed
 * back.
 */
#include "makemodel/model_writer.h"

#include <cstdint>
#include <cstdlib>

#include "common/platform.h"
#include "common/textrec.h"

namespace qv::mm {

float asWritten(double v) {
    // The value goes through the same text field the file holds, so any rounding in that field
    // shows up in the result.
    const std::string field = realField(static_cast<float>(v));
    return std::strtof(field.c_str(), nullptr);
}

float analyzerMass(double m) {
    const float written = asWritten(m);
    // The reciprocal is kept in float as the analyzer keeps it, so dividing again reproduces its
    // rounding rather than returning the written mass unchanged.
    const float recip =
        static_cast<float>(static_cast<double>(kMassFactor) / static_cast<double>(written));
    return kMassFactor / recip;
}

ModelFiles modelFiles(const std::vector<double>& masses, const std::vector<Vec3d>& r, const CoordinateSet& set,
                      bool oneBlock) {
    ModelFiles files;
    FreeRecord rec;
    std::string text;
    // InfTable holds the atom count, one count per family and the total, then the block count 1
    // only when oneBlock is set.
    rec.add(static_cast<std::int32_t>(r.size()));
    for (const auto& f : set.family) rec.add(static_cast<std::int32_t>(f.size()));
    rec.add(static_cast<std::int32_t>(set.total()));
    if (oneBlock) rec.add(std::int32_t{1});
    rec.finishInto(text);
    files.emplace_back("InfTable.txt", std::move(text));

    text.clear();
    for (double m : masses) rec.add(static_cast<float>(m)).finishInto(text);
    files.emplace_back("AtomMasses.txt", std::move(text));

    text.clear();
    for (const Vec3d& p : r) {
        for (double x : p) rec.add(static_cast<float>(x));
        rec.finishInto(text);
    }
    files.emplace_back("AtomCoords.txt", std::move(text));

    for (int f = 0; f < kFamilies; ++f) {
        text.clear();
        for (const InternalCoordinate& c : set.family[static_cast<std::size_t>(f)]) {
            // Atom numbers are written 1-based.
            for (int a : c.atoms) rec.add(static_cast<std::int32_t>(a + 1));
            for (const Vec3d& s : sVectors(c, r))
                for (double x : s) rec.add(static_cast<float>(x));
            rec.finishInto(text);
        }
        files.emplace_back(structureFileName(static_cast<Family>(f)), std::move(text));
    }
    return files;
}

namespace {

// Where an old file is kept while the new set is put in place. No leading
// dot: Wine takes such a name as a hidden file, which is not ours to delete.
std::string asideName(const std::string& dir, const std::string& name) { return dir + "/" + name + ".MakeModel-old"; }

}  // namespace

WriteResult writeModelDirectory(const std::string& dir, const ModelFiles& files, bool force,
                                std::optional<InjectedWriteFault> fault) {
    using Phase = InjectedWriteFault::Phase;
    const auto injected = [&](Phase phase, std::size_t i) { return fault && fault->phase == phase && fault->file == i; };
    const platform::FileKind kind = platform::fileKind(dir);
    bool created = false;
    // Without force, any existing path is refused. created lets a failure remove only a directory
    // made by this call.
    if (kind != platform::FileKind::Missing) {
        if (!force) return WriteResult::DirectoryExists;
    } else {
        if (!platform::createDirectory(dir)) return WriteResult::CannotCreate;
        created = true;
    }
    const auto target = [&](std::size_t i) { return dir + "/" + files[i].first; };

    // Staging: every new file written beside its target; nothing replaced yet.
    std::vector<platform::AtomicFile> pending(files.size());
    bool ok = true;
    // Staging stops at the first failure, and the later files are never opened.
    for (std::size_t i = 0; i < files.size() && ok; ++i)
        ok = !injected(Phase::Staging, i) && pending[i].open(target(i)) && pending[i].write(files[i].second);

    // Commit: the old file kept aside, then the new one put in its place.
    std::vector<bool> keptAside(files.size(), false);
    std::size_t committed = 0;
    for (; ok && committed < files.size(); ++committed) {
        const std::size_t i = committed;
        if (platform::fileKind(target(i)) == platform::FileKind::Regular) {
            ok = platform::renameFile(target(i), asideName(dir, files[i].first));
            // keptAside tells the rollback which old files to rename back.
            keptAside[i] = ok;
        }
        // When the move aside fails, the commit is not tried. committed then stays at the failing
        // file, so, for example, a failure at file 2 deletes only targets 0 and 1.
        ok = ok && !injected(Phase::Commit, i) && pending[i].commit();
        if (!ok) break;
    }
    if (ok) {
        for (std::size_t i = 0; i < files.size(); ++i)
            if (keptAside[i]) platform::deleteOrdinaryFile(asideName(dir, files[i].first));
        return WriteResult::Written;
    }

    // Failure: the new files go, the old ones come back.
    for (auto& f : pending) f.abandon();
    for (std::size_t i = 0; i < committed; ++i) platform::deleteOrdinaryFile(target(i));
    for (std::size_t i = 0; i < files.size(); ++i)
        if (keptAside[i]) platform::renameFile(asideName(dir, files[i].first), target(i));
    // This runs only when the directory was made by this call.
    if (created) platform::removeEmptyDirectory(dir);
    return WriteResult::CannotWrite;
}

}  // namespace qv::mm
