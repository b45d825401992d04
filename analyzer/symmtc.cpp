/*
 * Turns the image table of a point group's generators into symmetry coordinates: combinations of
 * internal coordinates, grouped into blocks by symmetry type. Each round starts from the lowest
 * coordinate not yet used and grows its orbit under the first generators. The orbit gets a
 * starting basis: cyclic cosine/sine rows, or the cubic tables for high groups. Each remaining
 * generator then splits every row into symmetric and antisymmetric parts that extend the row's
 * labels. Rows are collected into blocks keyed by their three-label type; at the end, capacities
 * and the coordinate count are checked, and the terms are normalised into the CMatrix block by
 * block.
 */
#include "analyzer/symmtc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "analyzer/tolerances.h"

namespace qv {

namespace {

const Label kBlank = makeLabel("    ");
const Label kA = makeLabel("   a");
const Label kB = makeLabel("   b");
const Label kE = makeLabel("   e");
const Label kF = makeLabel("   f");
const Label kOkok = makeLabel("okok");
const Label kSim = makeLabel(" sim");
const Label kAsim = makeLabel("asim");
const Label kFz = makeLabel("  fz");
const Label kFx = makeLabel("  fx");
const Label kFy = makeLabel("  fy");

// The cyclic basis uses this shortened pi.
constexpr float kBasisPi = 3.141592f;

// Cubic coefficient tables for orbits of 4, 6 and 12 members, row by row.
constexpr float kCubic4[16] = {1, 1, 1, 1, 1, 1, -1, -1, 1, -1, 1, -1, 1, -1, -1, 1};
constexpr float kCubic6[36] = {
    1, 1,  1, 1,  1,  1,   //
    1, 0,  -1, 0, -1, 1,   //
    1, -2, 1, -2, 1,  1,   //
    1, 0,  0, 0,  0,  -1,  //
    0, 0,  -1, 0, 1,  0,   //
    0, -1, 0, 1,  0,  0};
constexpr float kCubic12[144] = {
    1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,   //
    1, 0,  1,  -1, 0,  0,  -1, -1, -1, 0,  1,  1,   //
    1, -2, 1,  1,  -2, -2, 1,  1,  1,  -2, 1,  1,   //
    1, -1, 1,  0,  -1, 1,  0,  0,  0,  1,  -1, -1,  //
    1, 0,  -1, -1, 0,  0,  1,  1,  -1, 0,  -1, 1,   //
    0, -1, 0,  1,  1,  -1, -1, 1,  -1, 1,  0,  0,   //
    1, 0,  -1, 0,  0,  0,  0,  0,  0,  0,  1,  -1,  //
    0, 0,  0,  -1, 0,  0,  -1, 1,  1,  0,  0,  0,   //
    0, 1,  0,  0,  -1, -1, 0,  0,  0,  1,  0,  0,   //
    1, 1,  1,  0,  1,  -1, 0,  0,  0,  -1, -1, -1,  //
    1, 0,  -1, 1,  0,  0,  -1, -1, 1,  0,  -1, 1,   //
    0, -1, 0,  -1, 1,  -1, 1,  -1, 1,  1,  0,  0};

// Label of the m-th cosine/sine pair of a cyclic orbit of n members:
// "   e" for n = 3 and 4, "  e1" .. "  e9", " e10" .. " e99", "e100" .. otherwise.
bool pairLabel(std::int32_t n, std::int32_t m, Label& label) {
    // Orbits of up to four members have at most one cosine/sine pair, labelled plainly. Larger
    // orbits number their pairs: m = 7 gives '  e7'. From m = 1000 on, the label does not fit four
    // characters and the basis fails.
    if (n <= 4) {
        label = kE;
        return true;
    }
    std::string text = "e" + std::to_string(m);
    if (text.size() > 4) return false;
    label = makeLabel(std::string(4 - text.size(), ' ') + text);
    return true;
}

float absSum(const std::vector<float>& w, std::size_t count) {
    float sum = 0.0f;
    // The sum is rounded to float at every step, matching a single-precision running sum.
    for (std::size_t j = 0; j < count; ++j) sum = static_cast<float>(std::fabs(static_cast<double>(w[j])) + sum);
    return sum;
}

// Pending marks rows not yet split in the current pass. firstFree skips them, so a new part can
// never overwrite a row that is still to be processed.
enum class SlotState { Free, Pending, Live };

struct Slot {
    std::vector<float> coef;
    SymmetryType type{kBlank, kBlank, kBlank};
    SlotState state = SlotState::Free;
};

// The row store of one orbit. Parts take the lowest free slot; the store
// grows when every slot is taken, which never changes which slot a part gets.
struct RowStore {
    std::vector<Slot> slots;

    std::size_t firstFree() {
        for (std::size_t s = 0; s < slots.size(); ++s)
            if (slots[s].state == SlotState::Free) return s;
        slots.emplace_back();
        return slots.size() - 1;
    }
    std::size_t liveCount() const {
        std::size_t count = 0;
        for (const Slot& slot : slots) count += slot.state == SlotState::Live ? 1 : 0;
        return count;
    }
    // Moves the live slots to the front, keeping their order.
    void compact() {
        // Each non-live slot is swapped with the next live one after it. The state updates make
        // the moved row Live and the vacated slot Free, so any slot that was left Pending also
        // ends up Free.
        for (std::size_t i = 0; i + 1 < slots.size(); ++i) {
            if (slots[i].state == SlotState::Live) continue;
            std::size_t r = i + 1;
            while (r < slots.size() && slots[r].state != SlotState::Live) ++r;
            if (r == slots.size()) break;
            std::swap(slots[i], slots[r]);
            slots[i].state = SlotState::Live;
            slots[r].state = SlotState::Free;
        }
    }
};

// Image of coordinate k (1-based) under generator g (1-based); 0 when the
// table does not hold a usable image (none found, or outside 1..K).
std::int32_t imageOf(const std::vector<std::int32_t>& table, std::int32_t K, std::int32_t g, std::int32_t k) {
    std::size_t at = static_cast<std::size_t>(g - 1) * static_cast<std::size_t>(K) + static_cast<std::size_t>(k - 1);
    if (k < 1 || k > K || at >= table.size()) return 0;
    std::int32_t img = table[at];
    // kNoImage, zero and out-of-range entries all read as 0, which every caller treats as a build
    // failure.
    if (img == kNoImage || img == 0 || std::abs(img) > K) return 0;
    return img;
}

// Member j owns column j of every row's coefficients. Between steps the R rows in use sit in slots
// 0..R-1.
struct OrbitWork {
    std::vector<std::int32_t> members;  // signed while growing and in a splitting pass
    RowStore store;
    std::size_t R = 0;
    bool basisSkipped = false;
};

// Orbit growth and orbit basis. Leaves rows 1..R in slots 0..R-1.
int growOrbit(const GroupRecord& group, const std::vector<std::int32_t>& table, std::int32_t seed, OrbitWork& w) {
    const std::int32_t K = group.coordCount;
    w.members.assign(1, seed);
    w.store.slots.assign(1, Slot{});
    w.store.slots[0].coef.assign(1, 1.0f);
    w.R = 1;
    // Low groups keep every coordinate in an orbit of its own, with one row of coefficient 1.
    if (group.groupClass == 1) {
        w.basisSkipped = true;
        return kSymOk;
    }
    // Middle groups grow orbits under generator 1 only, and high groups under generators 1 and 2
    // (fewer if the group has fewer).
    const std::int32_t orbitGenerators = std::min(group.groupClass - 1, group.generatorCount);
    // This is a breadth-first closure: members appended inside the loop are visited too. An image
    // inherits the sign of the member it came from, so signs compose along the path.
    for (std::size_t p = 0; p < w.members.size(); ++p) {
        const std::int32_t member = w.members[p];
        const std::int32_t s = member < 0 ? -1 : 1;
        for (std::int32_t j = 1; j <= orbitGenerators; ++j) {
            std::size_t at = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(K) +
                             static_cast<std::size_t>(std::abs(member) - 1);
            if (at < table.size() && table[at] == kNoImage) {
                // No image: the seed forms a row of its own. Beyond the seed the
                // rows of the members met so far would be undefined.
                if (p != 0) return kSymNotBuilt;
                w.members.resize(1);
                w.store.slots[0].type[0] = kE;
                w.R = 1;
                w.basisSkipped = true;
                return kSymOk;
            }
            std::int32_t img = imageOf(table, K, j, std::abs(member));
            if (img == 0) return kSymNotBuilt;
            img *= s;
            // The comparison is signed, so m and -m can both become members; mergeRepeated joins
            // them later.
            if (std::find(w.members.begin(), w.members.end(), img) == w.members.end()) w.members.push_back(img);
        }
    }
    const std::size_t nc = w.members.size();
    std::vector<std::vector<float>> rows;
    std::vector<SymmetryType> types;
    // The basis depends only on the member count and group class. A count the basis cannot serve,
    // such as 5 members in a high group, stops the build.
    if (!OrbitBasis(static_cast<std::int32_t>(nc), group.groupClass, rows, types)) return kSymNotBuilt;
    w.store.slots.assign(nc, Slot{});
    for (std::size_t i = 0; i < nc; ++i) {
        w.store.slots[i].coef = rows[i];
        w.store.slots[i].type = types[i];
    }
    w.R = nc;
    // A member reached with a negative sign is made positive by negating its column in every row.
    // Example: members 5, -7 with rows (1, 1) and (1, -1) become 5, 7 with rows (1, -1) and (1,
    // 1).
    for (std::size_t j = 0; j < nc; ++j) {
        if (w.members[j] >= 0) continue;
        for (std::size_t i = 0; i < w.R; ++i) w.store.slots[i].coef[j] = -w.store.slots[i].coef[j];
        w.members[j] = -w.members[j];
    }
    return kSymOk;
}

// A coordinate met as m and as -m stands twice: its coefficients add up.
void mergeRepeated(OrbitWork& w) {
    // Column j is added into the first column i with the same coordinate, then erased from every
    // row and from members, so j is not advanced after an erase. Example: members 5, 7, 5, 7 with
    // row (1, -1, -1, 1) become 5, 7 with row (0, 0).
    for (std::size_t i = 0; i + 1 < w.members.size(); ++i) {
        for (std::size_t j = i + 1; j < w.members.size();) {
            if (w.members[j] != w.members[i]) {
                ++j;
                continue;
            }
            for (std::size_t r = 0; r < w.R; ++r) {
                std::vector<float>& c = w.store.slots[r].coef;
                c[i] = static_cast<float>(static_cast<double>(c[i]) + static_cast<double>(c[j]));
                c.erase(c.begin() + static_cast<std::ptrdiff_t>(j));
            }
            w.members.erase(w.members.begin() + static_cast<std::ptrdiff_t>(j));
        }
    }
}

// Rows whose coefficients cancelled get 'okok' as their first label; splitting frees them and
// emission skips them.
void markCancelled(OrbitWork& w) {
    for (std::size_t i = 0; i < w.R; ++i)
        if (absSum(w.store.slots[i].coef, w.members.size()) < kCancelledRow) w.store.slots[i].type[0] = kOkok;
}

// One splitting pass with generator g; P is the label position (1-based).
int splittingPass(const GroupRecord& group, const std::vector<std::int32_t>& table, std::int32_t g, int& P,
                  OrbitWork& w) {
    const std::int32_t K = group.coordCount;
    const bool high = group.groupClass == 3;
    const std::size_t nc = w.members.size();
    // Marking every current row Pending keeps the parts made in this pass out of the slots of rows
    // still waiting.
    for (std::size_t i = 0; i < w.R; ++i) w.store.slots[i].state = SlotState::Pending;

    // The signed images of the nc members are appended after them, at positions nc..2nc-1.
    for (std::size_t j = 0; j < nc; ++j) {
        std::int32_t img = imageOf(table, K, g, w.members[j]);
        if (img == 0) return kSymNotBuilt;
        w.members.push_back(img);
    }
    // The first image decides the pass. If it lands among the members, the parts fold back onto
    // the nc members (W = nc). Otherwise the orbit is doubled, with the images as new members (W =
    // 2nc).
    const bool closed =
        std::find(w.members.begin(), w.members.begin() + static_cast<std::ptrdiff_t>(nc), std::abs(w.members[nc])) !=
        w.members.begin() + static_cast<std::ptrdiff_t>(nc);
    const std::size_t W = closed ? nc : 2 * nc;

    // Position (0-based, in nc..2nc-1) of the image that lands on member j.
    std::vector<std::size_t> imagePos(nc);
    // For each member, this records the position of the image that lands on it; a member that no
    // image reaches stops the build.
    if (closed) {
        for (std::size_t j = 0; j < nc; ++j) {
            std::size_t r = nc;
            while (r < 2 * nc && std::abs(w.members[r]) != w.members[j]) ++r;
            if (r == 2 * nc) return kSymNotBuilt;
            imagePos[j] = r;
        }
    }

    std::vector<float> part(2 * nc);
    const std::size_t R = w.R;
    for (std::size_t i = 0; i < R; ++i) {
        Slot& slot = w.store.slots[i];
        if (slot.type[0] == kOkok) {
            slot.state = SlotState::Free;
            continue;
        }
        slot.state = SlotState::Live;
        if (high && g <= 3 && slot.type[0] == kA) {
            // Kept as it is; in a pass that widens the orbit its coefficients
            // on the new positions would be undefined.
            if (!closed) return kSymNotBuilt;
            continue;
        }
        const std::vector<float> row = slot.coef;
        const SymmetryType rowType = slot.type;
        // Each row yields the part row + sigma * g(row): its coefficients on the members, and the
        // same coefficients times the image signs on the image positions.
        for (int sigma : {1, -1}) {
            bool dropped = false;
            for (std::size_t j = 0; j < nc; ++j) part[j] = row[j];
            for (std::size_t j = 0; j < nc; ++j) {
                const float sign = w.members[nc + j] < 0 ? -1.0f : 1.0f;
                part[nc + j] = static_cast<float>(static_cast<double>(part[j]) * sign * sigma);
            }
            // In a closed pass the image coefficients are added back onto the members they land
            // on. Example: members 3, 4 swapped by g with positive signs and row (1, 0); sigma =
            // +1 gives (1, 1) and sigma = -1 gives (1, -1).
            if (closed) {
                for (std::size_t j = 0; j < nc; ++j)
                    part[j] = static_cast<float>(static_cast<double>(part[j]) + static_cast<double>(part[imagePos[j]]));
                dropped = absSum(part, nc) <= kCancelledRow;
                // Except for generator 2 of a high group, a surviving part is orthogonalised
                // against every other live row: parts made earlier in this pass and kept rows, but
                // not Pending rows. Each projection with |dot| above kOrthogonalRows is
                // subtracted, and the part is dropped once it cancels.
                if (!dropped && !(high && g == 2)) {
                    for (std::size_t r = 0; r < w.store.slots.size() && !dropped; ++r) {
                        const Slot& other = w.store.slots[r];
                        if (r == i || other.state != SlotState::Live) continue;
                        float dot = 0.0f;
                        float len2 = 0.0f;
                        for (std::size_t j = 0; j < nc; ++j) {
                            dot = static_cast<float>(static_cast<double>(other.coef[j]) * part[j] + dot);
                            len2 = static_cast<float>(static_cast<double>(other.coef[j]) * other.coef[j] + len2);
                        }
                        // The negated comparison makes a NaN dot product count as orthogonal.
                        if (!(std::fabs(dot) > kOrthogonalRows)) continue;
                        const double ratio = static_cast<double>(dot) / static_cast<double>(len2);
                        for (std::size_t j = 0; j < nc; ++j)
                            part[j] = static_cast<float>(static_cast<double>(part[j]) -
                                                         static_cast<double>(other.coef[j]) * ratio);
                        dropped = absSum(part, nc) <= kCancelledRow;
                    }
                }
            }
            if (!dropped) {
                int labelPos = P;
                Label newLabel = sigma > 0 ? kSim : kAsim;
                // For an '   f' row, the pass with generator 3 relabels position 1 instead: the
                // symmetric part becomes '   e' and the antisymmetric part '  fz'.
                if (rowType[0] == kF && g == 3) {
                    newLabel = sigma > 0 ? kE : kFz;
                    labelPos = 1;
                }
                // Label positions from labelPos on are blanked before the new label is set, so a
                // row carries only the labels of the passes it went through. A fourth position
                // stops the build.
                if (labelPos > 3) return kSymNotBuilt;
                const std::size_t s = w.store.firstFree();
                Slot& target = w.store.slots[s];
                target.state = SlotState::Live;
                target.coef.assign(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(W));
                target.type = rowType;
                for (int l = labelPos; l <= 3; ++l) target.type[l - 1] = kBlank;
                target.type[labelPos - 1] = newLabel;
            }
            // The source slot is released only after the symmetric part is placed, so that part
            // takes another slot and the antisymmetric part may reuse this one; `row` already
            // holds a copy of its coefficients.
            if (sigma > 0) w.store.slots[i].state = SlotState::Free;
            // For high groups, generator 2 keeps only the symmetric part.
            if (high && g == 2) break;
        }
    }

    // A closed pass drops the appended images; a widening pass keeps them as members.
    w.members.resize(W);
    // The label position advances by one per pass; after generator 3 in a high group it restarts
    // at 2.
    if (high && g == 3) P = 1;
    P += 1;
    w.store.compact();
    w.R = w.store.liveCount();
    // Image signs were needed only while building the parts; they now live in the coefficients.
    for (std::int32_t& m : w.members) m = std::abs(m);
    // Every live row must have exactly one coefficient per member.
    for (std::size_t i = 0; i < w.R; ++i)
        if (w.store.slots[i].coef.size() != w.members.size()) return kSymNotBuilt;
    return kSymOk;
}

int orbitRows(const GroupRecord& group, const std::vector<std::int32_t>& table, std::int32_t seed, OrbitWork& w) {
    int status = growOrbit(group, table, seed, w);
    if (status != kSymOk) return status;
    mergeRepeated(w);
    markCancelled(w);
    // Position 1 holds the basis label, so splitting labels start at position 2, except in low
    // groups, which have no basis step. Low groups split by every generator, the others from
    // generator 2 on.
    int P = group.groupClass == 1 ? 1 : 2;
    const std::int32_t first = group.groupClass == 1 ? 1 : 2;
    for (std::int32_t g = first; g <= group.generatorCount; ++g) {
        status = splittingPass(group, table, g, P, w);
        if (status != kSymOk) return status;
    }
    return kSymOk;
}

struct Emitted {
    std::size_t block;
    std::vector<SymTerm> terms;
};

// Block 0 is created blank up front and takes the type of the first emitted row.
struct Bookkeeping {
    std::vector<SymmetryType> types;       // one per block
    std::vector<std::int32_t> sizes;       // one per block
    std::vector<Emitted> coords;           // emission order
    std::int64_t termTotal = 0;
    std::int64_t termLimit = 0;            // working storage: 100 N terms
};

// Finds the block of the row's full three-label type by linear search, opening a new block for a
// new type, so blocks appear in the order their types are first emitted. The running term total is
// checked against termLimit after each row.
int emitRow(const std::vector<std::int32_t>& members, const Slot& slot, Bookkeeping& book) {
    Emitted e;
    e.terms = RowTerms(members, slot.coef);
    // A row with no coefficient reaching kKeptCoefficient stops the build.
    if (e.terms.empty()) return kSymNotBuilt;
    if (book.coords.empty()) book.types[0] = slot.type;
    std::size_t b = 0;
    while (b < book.types.size() && book.types[b] != slot.type) ++b;
    if (b == book.types.size()) {
        book.types.push_back(slot.type);
        book.sizes.push_back(0);
    }
    book.termTotal += static_cast<std::int64_t>(e.terms.size());
    if (book.termTotal > book.termLimit) return kSymNotBuilt;
    e.block = b;
    book.sizes[b] += 1;
    book.coords.push_back(std::move(e));
    return kSymOk;
}

// Emits the rows of one orbit and, for "  fz" rows, their "  fx" and "  fy"
// partners carried by generator 1.
int emitOrbit(const GroupRecord& group, const std::vector<std::int32_t>& table, OrbitWork& w,
              std::vector<bool>& used, Bookkeeping& book) {
    // Sweep 1 emits the orbit's rows. Any '  fz' rows then move to the front as '  fx' rows, the
    // members are mapped through generator 1, and sweep 2 emits them. The same mapping again
    // yields '  fy' rows, which sweep 3 emits; their label ends the loop.
    std::size_t fzCount = 0;
    for (int sweep = 1; sweep <= 3; ++sweep) {
        for (std::size_t i = 0; i < w.R; ++i) {
            const Slot& slot = w.store.slots[i];
            if (slot.type[0] == kOkok) continue;
            int status = emitRow(w.members, slot, book);
            if (status != kSymOk) return status;
        }
        // Members are marked used in every sweep, so coordinates reached only through generator 1
        // are not seeded again.
        for (std::int32_t m : w.members) used[static_cast<std::size_t>(m - 1)] = true;

        std::vector<std::size_t> fzSlots;
        for (std::size_t i = 0; i < w.R; ++i) {
            if (w.store.slots[i].type[0] == kFy) return kSymOk;
            if (w.store.slots[i].type[0] == kFz) fzSlots.push_back(i);
        }
        fzCount += fzSlots.size();
        if (fzCount == 0 || sweep == 3) return kSymOk;
        if (sweep == 1) {
            // fzSlots is increasing with fzSlots[k] >= k, so copying into slot k never overwrites
            // an fz row that has yet to be moved.
            for (std::size_t k = 0; k < fzSlots.size(); ++k) {
                if (k != fzSlots[k]) {
                    w.store.slots[k].coef = w.store.slots[fzSlots[k]].coef;
                    w.store.slots[k].type[1] = w.store.slots[fzSlots[k]].type[1];
                    w.store.slots[k].type[2] = w.store.slots[fzSlots[k]].type[2];
                }
                w.store.slots[k].type[0] = kFx;
            }
        } else {
            for (std::size_t k = 0; k < fzCount; ++k) w.store.slots[k].type[0] = kFy;
        }
        w.R = fzCount;
        // A negative image is absorbed by negating that column in each kept row, as in growOrbit.
        for (std::size_t j = 0; j < w.members.size(); ++j) {
            std::int32_t img = imageOf(table, group.coordCount, 1, w.members[j]);
            if (img == 0) return kSymNotBuilt;
            if (img < 0) {
                for (std::size_t i = 0; i < w.R; ++i) w.store.slots[i].coef[j] = -w.store.slots[i].coef[j];
                img = -img;
            }
            w.members[j] = img;
        }
    }
    return kSymOk;
}

}  // namespace

// Keeps the coefficients of magnitude at least kKeptCoefficient, paired with members by position
// up to the shorter list, and orders the terms by coordinate number. The stable sort keeps equal
// numbers in row order.
std::vector<SymTerm> RowTerms(const std::vector<std::int32_t>& members, const std::vector<float>& coef) {
    std::vector<SymTerm> terms;
    for (std::size_t j = 0; j < members.size() && j < coef.size(); ++j)
        if (std::fabs(coef[j]) >= kKeptCoefficient) terms.push_back({members[j], coef[j]});
    std::stable_sort(terms.begin(), terms.end(), [](const SymTerm& a, const SymTerm& b) { return a.idx < b.idx; });
    return terms;
}

// The scaling by the smallest magnitude first fixes the rounding of the last digit.
void NormaliseTerms(std::vector<SymTerm>& terms) {
    // The smallest magnitude starts at 1000, so an empty list is left unchanged. Two scalings give
    // coef / sqrt(sum of squares). Example: 0.5, 0.5 gives m = 0.5, f = 2, sum = 0.5, scaled
    // values 1, 1, then g = 1.4142 / 2 = 0.7071, so 0.7071 each.
    float m = 1000.0f;
    for (const SymTerm& t : terms)
        if (std::fabs(t.coef) < m) m = std::fabs(t.coef);
    const float f = static_cast<float>(1.0 / static_cast<double>(m));
    float sum = 0.0f;
    for (SymTerm& t : terms) {
        sum = static_cast<float>(static_cast<double>(t.coef) * t.coef + sum);
        t.coef = static_cast<float>(static_cast<double>(f) * t.coef);
    }
    const float g = static_cast<float>((1.0 / std::sqrt(static_cast<double>(sum))) / static_cast<double>(f));
    for (SymTerm& t : terms) t.coef = static_cast<float>(static_cast<double>(t.coef) * g);
}

bool OrbitBasis(std::int32_t n, std::int32_t groupClass, std::vector<std::vector<float>>& rows,
                std::vector<SymmetryType>& types) {
    // Rows are indexed by basis function and columns by orbit member.
    if (n < 1) return false;
    const std::size_t size = static_cast<std::size_t>(n);
    rows.assign(size, std::vector<float>(size, 0.0f));
    types.assign(size, SymmetryType{kBlank, kBlank, kBlank});
    if (groupClass == 3) {
        const float* table = nullptr;
        // High groups: orbits of 1, 4, 6 or 12 members take the first n x n entries of the
        // matching table, with the first row labelled '   a' and the rest '   f'. A 1-member orbit
        // reads only the leading 1. Any other size fails.
        if (n == 1 || n == 4) table = kCubic4;
        else if (n == 6) table = kCubic6;
        else if (n == 12) table = kCubic12;
        else return false;
        for (std::size_t i = 0; i < size; ++i) {
            for (std::size_t j = 0; j < size; ++j) rows[i][j] = table[i * size + j];
            types[i][0] = i == 0 ? kA : kF;
        }
        return true;
    }
    // Cyclic basis: row 1 is all ones ('   a') and row 2 alternates +1, -1 ('   b'). Then come
    // cosine/sine pairs of frequency m = 1, 2, ... at angle 2 pi (j-1) m / n. Even n keeps 'b' and
    // starts the pairs at row 3; odd n starts them at row 2, replacing 'b'. Example: n = 4 gives
    // a, b, e, e; n = 5 gives a, e1, e1, e2, e2.
    for (std::size_t j = 0; j < size; ++j) {
        rows[0][j] = 1.0f;
        if (size > 1) rows[1][j] = (j + 1) % 2 == 0 ? -1.0f : 1.0f;
    }
    types[0][0] = kA;
    if (size > 1) types[1][0] = kB;  // overwritten below for odd n
    const float theta = static_cast<float>(2.0 * static_cast<double>(kBasisPi) / static_cast<double>(n));
    const std::int32_t first = n % 2 == 0 ? 3 : 2;
    for (std::int32_t m = 1, i = first; i <= n - 1; ++m, i += 2) {
        Label pair;
        if (!pairLabel(n, m, pair)) return false;
        for (std::int32_t j = 1; j <= n; ++j) {
            const float phi = static_cast<float>(static_cast<double>((j - 1) * m) * static_cast<double>(theta));
            rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] =
                static_cast<float>(std::cos(static_cast<double>(phi)));
            rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j - 1)] =
                static_cast<float>(std::sin(static_cast<double>(phi)));
        }
        types[static_cast<std::size_t>(i - 1)][0] = pair;
        types[static_cast<std::size_t>(i)][0] = pair;
    }
    return true;
}

// Runs the same orbit steps as the full build for one seed. It copies the members and the first R
// rows out whatever the status, so a failing orbit can still be inspected.
int BuildOrbitRows(const GroupRecord& group, const std::vector<std::int32_t>& imageTable, std::int32_t seed,
                   OrbitRows& orbit) {
    OrbitWork w;
    const int status = orbitRows(group, imageTable, seed, w);
    orbit.members = w.members;
    orbit.rows.clear();
    orbit.types.clear();
    for (std::size_t i = 0; i < w.R; ++i) {
        orbit.rows.push_back(w.store.slots[i].coef);
        orbit.types.push_back(w.store.slots[i].type);
    }
    return status;
}

int BuildSymmetryCoordinates(const GroupRecord& group, const std::vector<std::int32_t>& imageTable, std::int32_t N,
                             const Capacities& capacities, CMatrix& out, std::vector<SymmetryType>& SpeciesLabel) {
    // A group without generators is reported before the table is checked.
    if (group.generatorCount == 0) return kSymNoGenerators;
    const std::int32_t K = group.coordCount;
    // The image table must hold one entry per coordinate for each generator.
    if (K < 1 || group.groupClass < 1 || group.groupClass > 3 || group.generatorCount < 0 ||
        imageTable.size() < static_cast<std::size_t>(group.generatorCount) * static_cast<std::size_t>(K))
        return kSymNotBuilt;

    Bookkeeping book;
    book.types.assign(1, SymmetryType{kBlank, kBlank, kBlank});
    book.sizes.assign(1, 0);
    // While rows are emitted, term storage is limited to 100 terms per coordinate of N, separately
    // from the MaxTerms check at the end.
    book.termLimit = 100 * static_cast<std::int64_t>(N);
    std::vector<bool> used(static_cast<std::size_t>(K), false);

    // Each round seeds an orbit with the lowest unused coordinate; the loop ends when every
    // coordinate is used.
    for (;;) {
        std::int32_t seed = 0;
        for (std::int32_t k = 1; k <= K && seed == 0; ++k)
            if (!used[static_cast<std::size_t>(k - 1)]) seed = k;
        if (seed == 0) break;
        OrbitWork w;
        int status = orbitRows(group, imageTable, seed, w);
        if (status == kSymOk) status = emitOrbit(group, imageTable, w, used, book);
        if (status != kSymOk) return status;
        // An orbit that marks nothing new (its seed never reached) would loop.
        if (!used[static_cast<std::size_t>(seed - 1)]) return kSymNotBuilt;
    }

    out = CMatrix{};
    // The block count, the coordinate count and the labels are stored before the capacity checks,
    // so they are set even when a check fails.
    out.Nblk = static_cast<std::int32_t>(book.types.size());
    out.Nsc = static_cast<std::int32_t>(book.coords.size());
    SpeciesLabel = book.types;

    // The checks run in this order, and the first that fails is reported: block size, block count,
    // term count, then the coordinate count against N.
    for (std::int32_t size : book.sizes)
        if (size > capacities.MaxBlockSize) return kSymBlockSize;
    if (out.Nblk > capacities.MaxBlocks) return kSymBlockCount;
    if (book.termTotal > capacities.MaxTerms) return kSymTermCount;
    if (out.Nsc != N) return kSymCountMismatch;

    out.BlkSize = book.sizes;
    // Coordinates are written block by block, in emission order within a block. Each is normalised
    // as it is written; TermCnt gives its term count, and TermIdx/TermCoef give its terms.
    for (std::size_t b = 0; b < book.types.size(); ++b) {
        for (Emitted& e : book.coords) {
            if (e.block != b) continue;
            NormaliseTerms(e.terms);
            out.TermCnt.push_back(static_cast<std::int32_t>(e.terms.size()));
            for (const SymTerm& t : e.terms) {
                out.TermIdx.push_back(t.idx);
                out.TermCoef.push_back(t.coef);
            }
        }
    }
    out.Nterm = static_cast<std::int32_t>(out.TermIdx.size());
    return kSymOk;
}

}  // namespace qv
