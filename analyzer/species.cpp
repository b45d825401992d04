// The species of every block from the characters of its own symmetry
// coordinates: each operation of the group acts on the internal coordinates
// as a signed permutation, composed from the image table of the generators;
// the projection of a block's coordinates onto a species tells how much of
// the block belongs to it.
#include "analyzer/species.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <utility>

#include "analyzer/character_table.h"
#include "analyzer/group_operations.h"
#include "analyzer/symgrp.h"
#include "common/structfiles.h"

namespace qv {

namespace {

// A signed permutation of the internal coordinates: coordinate j goes to
// sign[j] * coordinate to[j] (0-based).
struct SignedPerm {
    std::vector<int> to;
    std::vector<int> sign;
};

// The image of the generator k, or nullopt where the table has no image.
std::optional<SignedPerm> generatorPerm(const SpeciesInput& in, int k, int N) {
    SignedPerm p;
    for (int j = 0; j < N; ++j) {
        const std::size_t at = static_cast<std::size_t>(k) * static_cast<std::size_t>(N) + static_cast<std::size_t>(j);
        if (at >= in.imageTable.size()) return std::nullopt;
        const std::int32_t v = in.imageTable[at];
        if (v == kNoImage || v == 0 || std::abs(v) > N) return std::nullopt;
        p.to.push_back(std::abs(v) - 1);
        p.sign.push_back(v > 0 ? 1 : -1);
    }
    return p;
}

// The symmetry coordinates as sparse rows over the internal coordinates
// (0-based, ascending).
std::vector<SparseRow> cRows(const CMatrix& c, int N) {
    std::vector<SparseRow> rows;
    std::size_t t = 0;
    for (std::int32_t count : c.TermCnt) {
        std::map<int, double> row;
        for (std::int32_t k = 0; k < count && t < c.TermIdx.size(); ++k, ++t) {
            const int j = c.TermIdx[t] - 1;
            if (j >= 0 && j < N) row[j] += c.TermCoef[t];
        }
        rows.emplace_back(row.begin(), row.end());
    }
    return rows;
}

double valueAt(const SparseRow& row, int j) {
    const auto it = std::lower_bound(row.begin(), row.end(), std::make_pair(j, std::numeric_limits<double>::lowest()));
    return it != row.end() && it->first == j ? it->second : 0.0;
}

// <S, T S> / <S, S> for the signed permutation T.
double selfOverlap(const SparseRow& S, const SignedPerm& T) {
    double num = 0.0, den = 0.0;
    for (const auto& [j, c] : S) {
        const std::size_t u = static_cast<std::size_t>(j);
        num += c * T.sign[u] * valueAt(S, T.to[u]);
        den += c * c;
    }
    return den > 0.0 ? num / den : 0.0;
}

std::string plural(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

void readStructures(const ModelInfo& info, std::size_t fieldLength, SpeciesInput& input) {
    input.B.assign(static_cast<std::size_t>(std::max(0, info.N)), SparseRow{});
    input.bonds.clear();
    StructureCallbacks callbacks;
    callbacks.onRecord = [&](const StructureRecord& r) {
        if (!r.readOk || r.coordinate < 1 || r.coordinate > info.N) return;
        std::map<int, double> row;
        for (int t = 0; t < r.atomCount; ++t) {
            const int a = r.atoms[static_cast<std::size_t>(t)] - 1;
            if (a < 0 || a >= info.NAt) continue;
            for (int k = 0; k < 3; ++k) {
                const double v = r.vectors[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
                // A repeated atom: the halves of a torsion add up; elsewhere
                // the last s-vector stands.
                double& cell = row[3 * a + k];
                cell = r.family == Family::h ? cell + v : v;
            }
        }
        input.B[static_cast<std::size_t>(r.coordinate - 1)].assign(row.begin(), row.end());
        if (r.family == Family::q) input.bonds.push_back({r.atoms[0] - 1, r.atoms[1] - 1});
    };
    callbacks.onReadError = [](const std::string&) {};
    callbacks.onBadAtom = [](const std::string&) {};
    readStructureFiles(info, fieldLength, callbacks);
}

std::optional<SpeciesFile> analyseSpecies(const SpeciesInput& in, std::string& why) {
    const GroupResult result = moleculeGroup(in.masses, in.coords);
    if (result.status != GroupStatus::Found || !result.group) {
        why = "the point group's operations could not be established";
        return std::nullopt;
    }
    const MoleculeGroup& group = *result.group;
    const std::size_t NAt = in.masses.size();
    const int N = static_cast<int>(in.B.size());

    LabellingAtoms atoms;
    for (std::size_t a = 0; a < NAt; ++a) {
        atoms.positions.push_back({in.coords[a][0] - group.centreOfMass[0], in.coords[a][1] - group.centreOfMass[1],
                                   in.coords[a][2] - group.centreOfMass[2]});
        atoms.masses.push_back(in.masses[a]);
    }
    atoms.bonds = in.bonds;
    const std::vector<SpeciesCharacters> table = characterTable(group, atoms);
    const std::size_t G = group.operations.size();

    const CMatrix& c = in.cmatrix;
    const std::vector<SparseRow> rows = cRows(c, N);
    const std::size_t Nblk = c.BlkSize.size();
    std::vector<int> blockSpecies(Nblk, -1);

    if (group.linear) {
        // Bends (coordinates without an image under the first generator) are
        // Pi, the others Sigma+; the inversion, when present, tells g from u.
        std::optional<SignedPerm> inversion;
        if (in.inversionGenerator >= 0) inversion = generatorPerm(in, in.inversionGenerator, N);
        std::size_t first = 0;
        for (std::size_t b = 0; b < Nblk; ++b) {
            const std::size_t size = static_cast<std::size_t>(c.BlkSize[b]);
            bool bend = false;
            double chiInv = 0.0;
            for (std::size_t i = first; i < first + size && i < rows.size(); ++i) {
                for (const auto& [j, coef] : rows[i])
                    if (static_cast<std::size_t>(j) < in.imageTable.size() &&
                        in.imageTable[static_cast<std::size_t>(j)] == kNoImage)
                        bend = true;
                if (inversion) chiInv += selfOverlap(rows[i], *inversion);
            }
            std::string label = bend ? "Pi" : "Sigma";
            if (inversion) label += chiInv > 0 ? "_g" : "_u";
            if (!bend) label += "+";
            for (std::size_t s = 0; s < table.size(); ++s)
                if (table[s].label == label) blockSpecies[b] = static_cast<int>(s);
            if (blockSpecies[b] < 0) {
                why = "block " + std::to_string(b + 1) + " matches no species of " + group.name;
                return std::nullopt;
            }
            first += size;
        }
    } else {
        // The signed permutation of every operation, from its word in the generators.
        std::vector<SignedPerm> generators;
        for (int k = 0; k < in.generatorCount; ++k) {
            auto p = generatorPerm(in, k, N);
            if (!p) {
                why = "the image table is incomplete";
                return std::nullopt;
            }
            generators.push_back(std::move(*p));
        }
        std::vector<SignedPerm> perms;
        for (const GroupOperation& op : group.operations) {
            SignedPerm p;
            for (int j = 0; j < N; ++j) {
                int to = j, sign = 1;
                for (auto w = op.word.rbegin(); w != op.word.rend(); ++w) {
                    if (*w < 0 || static_cast<std::size_t>(*w) >= generators.size()) {
                        why = "an operation is no product of the generators";
                        return std::nullopt;
                    }
                    const SignedPerm& g = generators[static_cast<std::size_t>(*w)];
                    sign *= g.sign[static_cast<std::size_t>(to)];
                    to = g.to[static_cast<std::size_t>(to)];
                }
                p.to.push_back(to);
                p.sign.push_back(sign);
            }
            perms.push_back(std::move(p));
        }
        // Weight of each species in each block: the trace of the projection
        // onto the species over the block's coordinates.
        std::size_t first = 0;
        for (std::size_t b = 0; b < Nblk; ++b) {
            const std::size_t size = static_cast<std::size_t>(c.BlkSize[b]);
            std::vector<double> overlap(G, 0.0);
            for (std::size_t i = first; i < first + size && i < rows.size(); ++i)
                for (std::size_t g = 0; g < G; ++g) overlap[g] += selfOverlap(rows[i], perms[g]);
            double best = -1.0;
            for (std::size_t s = 0; s < table.size(); ++s) {
                double w = 0.0;
                for (std::size_t g = 0; g < G; ++g) w += table[s].chi[g] * overlap[g];
                w *= table[s].dimension / table[s].norm / static_cast<double>(G);
                if (w > best) {
                    best = w;
                    blockSpecies[b] = static_cast<int>(s);
                }
            }
            if (best < static_cast<double>(size) - 0.5) {
                why = "the coordinates of block " + std::to_string(b + 1) + " are of more than one species";
                return std::nullopt;
            }
            first += size;
        }
    }

    // Vibrations: 3N Cartesian less translations and rotations.
    std::vector<double> vib = cartesianCharacters(group);
    const std::vector<double> trans = translationCharacters(group);
    const std::vector<double> rot = rotationCharacters(group);
    const std::vector<double> quad = quadraticCharacters(group);
    for (std::size_t g = 0; g < G; ++g) vib[g] -= trans[g] + rot[g];

    // Ranks of each block's rows of C B. A block's rows lie in the
    // vibrations of its species (s-vectors do not move under translations and
    // rotations): their rank is expected to be at most the species'
    // multiplicity there, per partner (all partners in a block of them all).
    std::vector<int> bounds(Nblk, -1);
    for (std::size_t b = 0; b < Nblk; ++b) {
        const SpeciesCharacters& s = table[static_cast<std::size_t>(blockSpecies[b])];
        const long copies = std::lround(multiplicity(vib, s));
        const long together =
            std::count(blockSpecies.begin(), blockSpecies.end(), blockSpecies[b]) == s.dimension ? 1 : s.dimension;
        bounds[b] = static_cast<int>(copies * together);
    }
    const std::vector<SparseRow> CB = symmetryRows(in.B, c.TermCnt, c.TermIdx, c.TermCoef);
    const std::vector<int> ranks = settledBlockRanks(in.B, 3 * static_cast<int>(NAt), CB, c.BlkSize, bounds);


    SpeciesFile report;
    report.group = group.name;
    report.atoms = static_cast<int>(NAt);
    report.vibrations = 3 * static_cast<int>(NAt) - (group.linear ? 5 : 6);
    report.coordinates = N;
    // Rows of different blocks belong to different species or partners and
    // are orthogonal: the rank of B is the sum of the blocks' ranks.
    for (int r : ranks) report.independent += r;
    for (std::size_t s = 0; s < table.size(); ++s) {
        SpeciesFileRow row;
        row.label = table[s].label;
        int totalSize = 0, totalRank = 0;
        for (std::size_t b = 0; b < Nblk; ++b)
            if (blockSpecies[b] == static_cast<int>(s)) {
                row.blocks.push_back(static_cast<int>(b + 1));
                totalSize += c.BlkSize[b];
                totalRank += ranks[b];
            }
        const int dim = std::max(1, table[s].dimension);
        if (!row.blocks.empty()) {
            const std::size_t b0 = static_cast<std::size_t>(row.blocks.front() - 1);
            const bool partners = static_cast<int>(row.blocks.size()) == dim;
            row.coordinates = partners ? c.BlkSize[b0] : totalSize / dim;
            row.independent = partners ? ranks[b0] : totalRank / dim;
        }
        row.vibrations = static_cast<int>(std::lround(multiplicity(vib, table[s])));
        row.redundant = row.coordinates - row.independent;
        row.missing = std::max(0, row.vibrations - row.independent);
        row.ir = multiplicity(trans, table[s]) > 0.5;
        row.raman = multiplicity(quad, table[s]) > 0.5;
        if (!row.blocks.empty() || row.vibrations > 0) report.rows.push_back(std::move(row));
    }
    report.summary = vibrationsBySpecies(report.rows);
    return report;
}

std::string missingSummary(const SpeciesFile& report) {
    std::string parts;
    for (const SpeciesFileRow& row : report.rows) {
        if (row.missing == 0) continue;
        if (!parts.empty()) parts += " and ";
        parts += plural(row.missing, "vibration") + " of species " + row.label;
    }
    return parts.empty() ? parts : "the coordinates miss " + parts;
}

}  // namespace qv
