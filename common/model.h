// Model data files: InfTable.txt, AtomMasses.txt, AtomCoords.txt, the model
// information record and the capacities derived from it.
//
// Limits on the values read: a mass must be positive and at most 1e6, and every
// coordinate at most 1e6 in magnitude. No molecule comes near either, and
// together they keep the single-precision sums built from them (total mass,
// centre of mass, the inertia tensor, distances) far inside the float range.
// A value beyond its limit ends the reading with "Error in file
// AtomMasses.txt: bad mass of atom I" or "Error in file AtomCoords.txt:
// coordinate out of range for atom I" (I = atom number, from 1).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace qv {

// The single-precision constant 1.088 (bits 3F8B4396); masses are kept as 1.088 / m.
inline constexpr float kMassFactor = 1.088f;

struct ModelInfo {
    std::int32_t NAt = 0;
    std::int32_t Nblk = 0;
    std::int32_t Nq = 0, Na = 0, Ng = 0, Nr = 0, Nh = 0;
    std::int32_t N = 0;
    std::int32_t Nsc = 0;
    std::int32_t FullBlock = 0;
};

struct Capacities {
    std::int32_t MaxAtoms = 0;
    std::int32_t MaxCoords = 0;
    std::int32_t MaxBlocks = 0;
    std::int32_t MaxBlockSize = 0;
    std::int64_t MaxTerms = 0;  // N * N, may exceed 32 bits
};

Capacities capacitiesFor(const ModelInfo& info);

// x, y, z of one atom.
using Vec3 = std::array<float, 3>;

// Reads InfTable.txt: seven values (Orvane) or eight, the eighth being Nblk
// (Telmark). Throws Failure("Error reading file InfTable.txt"); the open goes
// through the file opener with the given field length. Counts that cannot
// describe a model (negative, no atoms, no coordinates, family counts not
// adding up to N, no symmetry blocks) are rejected with a Failure as well.
// Their size is not limited here: nothing is sized by them before the file
// that must hold that many records is read, so a count beyond what a file
// holds ends with the read error of that file (an InfTable.txt of two
// billion atoms with "Error reading file AtomMasses.txt").
ModelInfo readInfTable(bool withBlockCount, std::size_t fieldLength);

// Reads AtomMasses.txt (one free-form read per atom) and returns RecipMass,
// 1.088 / m rounded to single precision. A mass that is not positive and
// finite, is above 1e6, or is so small that 1.088 / m overflows is rejected.
std::vector<float> readRecipMasses(std::int32_t NAt, std::size_t fieldLength);
// The masses themselves, with the same reads, checks and messages.
std::vector<float> readMasses(std::int32_t NAt, std::size_t fieldLength);

// Reads AtomCoords.txt: one free-form read of three reals per atom. A
// coordinate beyond 1e6 in magnitude is rejected.
std::vector<Vec3> readCoords(std::int32_t NAt, std::size_t fieldLength);

}  // namespace qv
