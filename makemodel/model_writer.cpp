#include "makemodel/model_writer.h"

#include <cstdint>
#include <cstdlib>

#include "common/platform.h"
#include "common/textrec.h"

namespace qv::mm {

float asWritten(double v) {
    const std::string field = realField(static_cast<float>(v));
    return std::strtof(field.c_str(), nullptr);
}

float analyzerMass(double m) {
    const float written = asWritten(m);
    const float recip =
        static_cast<float>(static_cast<double>(kMassFactor) / static_cast<double>(written));
    return kMassFactor / recip;
}

ModelFiles modelFiles(const std::vector<double>& masses, const std::vector<Vec3d>& r, const CoordinateSet& set,
                      bool oneBlock) {
    ModelFiles files;
    FreeRecord rec;
    std::string text;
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
            for (int a : c.atoms) rec.add(static_cast<std::int32_t>(a + 1));
            for (const Vec3d& s : sVectors(c, r))
                for (double x : s) rec.add(static_cast<float>(x));
            rec.finishInto(text);
        }
        files.emplace_back(structureFileName(static_cast<Family>(f)), std::move(text));
    }
    return files;
}

WriteResult writeModelDirectory(const std::string& dir, const ModelFiles& files, bool force) {
    const platform::FileKind kind = platform::fileKind(dir);
    bool created = false;
    if (kind != platform::FileKind::Missing) {
        if (!force) return WriteResult::DirectoryExists;
    } else {
        if (!platform::createDirectory(dir)) return WriteResult::CannotCreate;
        created = true;
    }
    std::vector<platform::AtomicFile> pending(files.size());
    bool ok = true;
    for (std::size_t i = 0; i < files.size() && ok; ++i) {
        const std::string path = dir + "/" + files[i].first;
        ok = pending[i].open(path) && pending[i].write(files[i].second);
    }
    std::size_t committed = 0;
    for (; ok && committed < files.size(); ++committed) ok = pending[committed].commit();
    if (ok) return WriteResult::Written;
    for (auto& f : pending) f.abandon();
    if (created) {
        for (std::size_t i = 0; i < committed; ++i) platform::deleteOrdinaryFile(dir + "/" + files[i].first);
        platform::removeEmptyDirectory(dir);
    }
    return WriteResult::CannotWrite;
}

}  // namespace qv::mm
