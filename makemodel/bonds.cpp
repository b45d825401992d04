/*
 * Builds and edits a model's bond list as pairs of 0-based atom indices. Bonds come from covalent
 * radii or a hand-written file, and the list can be extended by joining separate fragments at
 * their closest atoms or by closing it under symmetry permutations. Each function that adds bonds
 * leaves the list normalised (smaller index first, sorted, no duplicates), which closeBonds relies
 * on when it counts additions.
 */
#include "makemodel/bonds.h"

#include <algorithm>
#include <array>
#include <map>
#include <charconv>
#include <cstddef>
#include <limits>
#include <set>
#include <string>

namespace qv::mm {

namespace {

void normalise(BondList& bonds) {
    for (auto& b : bonds)
        if (b.first > b.second) std::swap(b.first, b.second);
    std::sort(bonds.begin(), bonds.end());
    // unique only removes adjacent repeats, so the sort must come first; reversed pairs were
    // already swapped to match.
    bonds.erase(std::unique(bonds.begin(), bonds.end()), bonds.end());
}

// Fragment index of every atom.
std::vector<int> fragments(const BondList& bonds, std::size_t atomCount) {
    std::vector<int> parent(atomCount);
    for (std::size_t i = 0; i < atomCount; ++i) parent[i] = static_cast<int>(i);
    auto find = [&](int x) {
        while (parent[static_cast<std::size_t>(x)] != x)
            x = parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
        return x;
    };
    for (const auto& [a, b] : bonds) parent[static_cast<std::size_t>(find(a))] = find(b);
    std::vector<int> frag(atomCount);
    // A fragment is identified by its root atom index, not by a compact number.
    for (std::size_t i = 0; i < atomCount; ++i) frag[i] = find(static_cast<int>(i));
    return frag;
}

}  // namespace

BondList bondsByRadii(const std::vector<Vec3d>& r, const std::vector<double>& covalentRadii, double factor) {
    BondList bonds;
    if (r.empty()) return bonds;
    // Atoms sorted into cubic cells as wide as the longest possible bond, so
    // that each atom is compared with the atoms of its own and the 26
    // neighbouring cells only.
    const double cell = std::max(2.0 * factor * *std::max_element(covalentRadii.begin(), covalentRadii.end()), 1e-3);
    Vec3d low = r[0];
    for (const Vec3d& p : r)
        for (std::size_t k = 0; k < 3; ++k) low[k] = std::min(low[k], p[k]);
    using CellKey = std::array<long long, 3>;
    std::map<CellKey, std::vector<int>> cells;
    auto keyOf = [&](const Vec3d& p) {
        // Offsets from the lowest corner are non-negative, so truncation toward zero gives a
        // consistent floor.
        return CellKey{static_cast<long long>((p[0] - low[0]) / cell), static_cast<long long>((p[1] - low[1]) / cell),
                       static_cast<long long>((p[2] - low[2]) / cell)};
    };
    for (std::size_t i = 0; i < r.size(); ++i) cells[keyOf(r[i])].push_back(static_cast<int>(i));
    for (std::size_t i = 0; i < r.size(); ++i) {
        const CellKey k = keyOf(r[i]);
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                for (long long dz = -1; dz <= 1; ++dz) {
                    const auto it = cells.find({k[0] + dx, k[1] + dy, k[2] + dz});
                    if (it == cells.end()) continue;
                    for (int j : it->second) {
                        const std::size_t u = static_cast<std::size_t>(j);
                        // u > i tests each pair once; the strict < leaves atoms exactly at the
                        // limit unbonded.
                        if (u > i && distance(r[i], r[u]) < factor * (covalentRadii[i] + covalentRadii[u]))
                            bonds.emplace_back(static_cast<int>(i), j);
                    }
                }
    }
    normalise(bonds);
    return bonds;
}

int joinFragments(BondList& bonds, const std::vector<Vec3d>& r) {
    int added = 0;
    for (;;) {
        const std::vector<int> frag = fragments(bonds, r.size());
        // One fragment left ends the loop; empty input also lands here and returns 0.
        if (std::all_of(frag.begin(), frag.end(), [&](int f) { return f == frag[0]; })) return added;
        double shortest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < r.size(); ++i)
            for (std::size_t j = i + 1; j < r.size(); ++j)
                if (frag[i] != frag[j]) shortest = std::min(shortest, distance(r[i], r[j]));
        if (shortest == std::numeric_limits<double>::infinity()) return added;
        for (std::size_t i = 0; i < r.size(); ++i)
            for (std::size_t j = i + 1; j < r.size(); ++j)
                if (frag[i] != frag[j] && distance(r[i], r[j]) <= shortest + 0.01) {
                    bonds.emplace_back(static_cast<int>(i), static_cast<int>(j));
                    ++added;
                }
        normalise(bonds);
    }
}

int closeBonds(BondList& bonds, const Symmetry& symmetry) {
    normalise(bonds);
    const std::size_t before = bonds.size();
    BondList images = bonds;
    for (const SymOp& op : symmetry.ops)
        for (const auto& [a, b] : bonds)
            images.emplace_back(op.perm[static_cast<std::size_t>(a)], op.perm[static_cast<std::size_t>(b)]);
    normalise(images);
    bonds = std::move(images);
    // Counts only bonds that are new after deduplication; images already present add nothing.
    return static_cast<int>(bonds.size() - before);
}

BondList readBondFile(std::string_view text, std::string_view fileName, int atomCount) {
    BondList bonds;
    std::vector<int> pending;  // atom numbers of an unfinished pair
    int pendingLine = 0;
    int line = 0;
    std::size_t pos = 0;
    auto fail = [&](int at, const std::string& what) {
        throw BondFileError(std::string(fileName) + ", line " + std::to_string(at) + ": " + what);
    };
    // Numbers are read as a stream across lines, two per bond: '1 2, 3' followed by '4' on the
    // next line gives (0,1) and (2,3).
    while (pos < text.size()) {
        ++line;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view l = text.substr(pos, end - pos);
        // On a last line without a newline this steps past the end and stops the loop.
        pos = end + 1;
        if (const std::size_t hash = l.find('#'); hash != std::string_view::npos) l = l.substr(0, hash);
        std::size_t i = 0;
        while (i < l.size()) {
            const char c = l[i];
            if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < l.size() && l[j] != ' ' && l[j] != '\t' && l[j] != ',' && l[j] != '\r') ++j;
            const std::string_view word = l.substr(i, j - i);
            int value = 0;
            const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
            // from_chars must consume the whole word, so '1.5' or '3x' is rejected.
            if (ec != std::errc() || ptr != word.data() + word.size())
                fail(line, "'" + std::string(word) + "' is not an atom number");
            if (value < 1 || value > atomCount)
                fail(line, "atom " + std::to_string(value) + " does not exist (the geometry has " +
                               std::to_string(atomCount) + " atoms)");
            // Remembers where an unfinished pair began, so its error names that line.
            if (pending.empty()) pendingLine = line;
            pending.push_back(value - 1);
            if (pending.size() == 2) {
                if (pending[0] == pending[1]) fail(line, "an atom cannot be bonded to itself");
                bonds.emplace_back(pending[0], pending[1]);
                pending.clear();
            }
            i = j;
        }
    }
    if (!pending.empty()) fail(pendingLine, "atom number without a partner");
    if (bonds.empty()) fail(line, "no bonds listed");
    normalise(bonds);
    return bonds;
}

}  // namespace qv::mm
