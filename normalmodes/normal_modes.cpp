/*
 * Runs the normal-mode analysis from either a Cartesian Hessian or a force field in internal
 * coordinates. analyseHessian fits the Hessian's geometry onto the model's atoms, turns the
 * Hessian into the model's frame, averages it over the point group, converts units, and projects
 * out translations and rotations before diagonalising. analyseForceField first checks the force
 * field against the group's action on the coordinates, then forms the Cartesian Hessian B^T F B.
 * Both paths then pass the vibrations and the force constants in symmetry coordinates to
 * finishAnalysis. There, RowBuilder groups near-equal wavenumbers into levels, assigns species and
 * PED, and writes the rows and warnings.
 */
#include "normalmodes/normal_modes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

namespace qv::nm {

namespace {

using Vec = std::vector<double>;
using Mat3 = std::array<std::array<double, 3>, 3>;

double norm2(const Vec& v) {
    double s = 0;
    for (double x : v) s += x * x;
    return s;
}

std::string fixed(double v, int decimals) {
    char text[64];
    // snprintf is used here only for numbers in warning and error messages.
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// The Cartesian Hessian h (3 atoms square) with every atom block turned by R: R h_ij R^T.
Matrix rotateBlocks(const Matrix& h, const Mat3& R) {
    // The matrix is taken as 3*atoms square, with atom i occupying rows and columns 3i to 3i+2.
    const std::size_t atoms = h.rows / 3;
    Matrix out(h.rows, h.cols);
    for (std::size_t i = 0; i < atoms; ++i)
        for (std::size_t j = 0; j < atoms; ++j)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    double s = 0;
                    for (int c = 0; c < 3; ++c)
                        for (int d = 0; d < 3; ++d) s += R[a][c] * h(3 * i + c, 3 * j + d) * R[b][d];
                    out(3 * i + a, 3 * j + b) = s;
                }
    return out;
}

// The average of P_g h P_g^T over the operations.
Matrix averageOverGroup(const Matrix& h, const std::vector<Operation>& ops) {
    const std::size_t atoms = h.rows / 3;
    Matrix sum(h.rows, h.cols);
    for (const Operation& g : ops) {
        for (std::size_t i = 0; i < atoms; ++i)
            for (std::size_t j = 0; j < atoms; ++j) {
                // The block of atoms (i,j), turned by g.R, is added at the atoms that g sends them
                // to. Dividing by the number of operations then gives a matrix that is unchanged
                // by every operation of a complete group. With the identity alone, h comes back
                // unchanged.
                const std::size_t gi = static_cast<std::size_t>(g.image[i]), gj = static_cast<std::size_t>(g.image[j]);
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) {
                        double s = 0;
                        for (int c = 0; c < 3; ++c)
                            for (int d = 0; d < 3; ++d) s += g.R[a][c] * h(3 * i + c, 3 * j + d) * g.R[b][d];
                        sum(3 * gi + a, 3 * gj + b) += s;
                    }
            }
    }
    for (double& x : sum.a) x /= static_cast<double>(ops.size());
    return sum;
}

// Orthonormal translations and rotations in mass-weighted coordinates
// (columns; five for a linear molecule).
Matrix externalMotions(const Model& m) {
    const std::size_t atoms = m.mass.size(), n = 3 * atoms;
    double total = 0;
    std::array<double, 3> centre{};
    for (std::size_t i = 0; i < atoms; ++i) {
        total += m.mass[i];
        for (int a = 0; a < 3; ++a) centre[a] += m.mass[i] * m.r[i][a];
    }
    // This is the centre of mass, used for the rotation columns.
    for (double& c : centre) c /= total;
    Matrix raw(n, 6);
    for (std::size_t i = 0; i < atoms; ++i) {
        const double w = std::sqrt(m.mass[i]);
        const std::array<double, 3> x = {m.r[i][0] - centre[0], m.r[i][1] - centre[1], m.r[i][2] - centre[2]};
        // Columns 0 to 2 hold translations along x, y and z, weighted by sqrt(mass). Columns 3 to
        // 5 hold small rotations about x, y and z.
        for (int a = 0; a < 3; ++a) raw(3 * i + a, a) = w;
        // e_a x r
        raw(3 * i + 1, 3) = -x[2] * w, raw(3 * i + 2, 3) = x[1] * w;
        raw(3 * i + 0, 4) = x[2] * w, raw(3 * i + 2, 4) = -x[0] * w;
        raw(3 * i + 0, 5) = -x[1] * w, raw(3 * i + 1, 5) = x[0] * w;
    }
    // The 6x6 overlap matrix has its eigenvalues in ascending order, so back() is the largest.
    // Directions below 1e-8 of it are dropped. For a linear molecule, the rotation about the axis
    // vanishes, leaving five columns.
    const SymmetricEigen g = symmetricEigen(transpose(raw) * raw);
    const double largest = g.values.back();
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < 6; ++k)
        if (g.values[k] > 1e-8 * largest) kept.push_back(k);
    Matrix t(n, kept.size());
    for (std::size_t c = 0; c < kept.size(); ++c) {
        // raw times eigenvector k has squared length g.values[k]. Dividing by its square root
        // therefore makes the kept columns orthonormal.
        const double s = 1.0 / std::sqrt(g.values[kept[c]]);
        for (std::size_t r = 0; r < n; ++r) {
            double v = 0;
            for (std::size_t k = 0; k < 6; ++k) v += raw(r, k) * g.vectors(k, kept[c]);
            t(r, c) = v * s;
        }
    }
    return t;
}

// The vibrations of a Cartesian Hessian in mdyn/A (symmetrized): mass-weighted,
// translations and rotations projected out.
struct Vibrations {
    std::vector<double> lambda;  // mdyn/(A u), ascending
    Matrix q;                    // mass-weighted modes, columns
    Matrix projected;            // Cartesian Hessian after the projection, mdyn/A
    double residual = 0;         // cm-1
};

Vibrations vibrationsOf(const Model& m, const Matrix& hc) {
    const std::size_t atoms = m.mass.size(), n = 3 * atoms;
    Matrix hm(n, n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) hm(i, j) = hc(i, j) / std::sqrt(m.mass[i / 3] * m.mass[j / 3]);
    const Matrix t = externalMotions(m);
    Vibrations v;
    // These are the Hessian's eigenvalues within the translations and rotations, which are zero at
    // an exact stationary point. Their largest magnitude in cm-1 becomes the residual.
    for (double l : symmetricEigen(transpose(t) * hm * t).values) v.residual = std::max(v.residual, std::fabs(wavenumber(l)));
    const Matrix basis = orthogonalComplement(t);
    // Diagonalising within the complement yields only vibrations, with 3N-6 or 3N-5 eigenvalues.
    // basis * e.vectors returns the modes to full mass-weighted space.
    const SymmetricEigen e = symmetricEigen(transpose(basis) * hm * basis);
    v.lambda = e.values;
    v.q = basis * e.vectors;
    // Projected Hessian: M^1/2 (sum of lambda q q^T) M^1/2.
    v.projected = Matrix(n, n);
    // This rebuilds the Hessian from the vibrations alone. The sqrt(mass) factors undo the mass
    // weighting, so B-based force constants carry no external motion.
    for (std::size_t k = 0; k < v.lambda.size(); ++k)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                v.projected(i, j) += v.lambda[k] * v.q(i, k) * v.q(j, k) * std::sqrt(m.mass[i / 3] * m.mass[j / 3]);
    return v;
}

Vec column(const Matrix& m, std::size_t k) {
    Vec c(m.rows);
    for (std::size_t i = 0; i < m.rows; ++i) c[i] = m(i, k);
    return c;
}

// Cartesian displacement of a mass-weighted mode, unit length.
Vec displacement(const Model& m, const Vec& q) {
    Vec d(q.size());
    // d = M^-1/2 q, scaled to unit Cartesian length, so it is not normalised by mass.
    for (std::size_t i = 0; i < q.size(); ++i) d[i] = q[i] / std::sqrt(m.mass[i / 3]);
    const double s = std::sqrt(norm2(d));
    for (double& x : d) x /= s;
    return d;
}

struct Level {
    std::vector<Vec> q;   // mass-weighted modes of the level
    double frequency = 0;
};

// Groups modes whose wavenumbers lie within kDegenerateWithin of the previous one.
std::vector<Level> levelsOf(const std::vector<double>& nu, const std::vector<Vec>& q) {
    std::vector<Level> levels;
    for (std::size_t k = 0; k < nu.size(); ++k) {
        // Each wavenumber is compared with the previous mode, not with the first mode of the
        // level. A chain of close modes can therefore form one level wider than kDegenerateWithin.
        // At k = 0 the empty() test short-circuits before nu[k - 1] is read.
        if (levels.empty() || std::fabs(nu[k] - nu[k - 1]) > kDegenerateWithin) levels.push_back({});
        levels.back().q.push_back(q[k]);
        levels.back().frequency += nu[k];
    }
    // A level's frequency is the mean of its members.
    for (Level& l : levels) l.frequency /= static_cast<double>(l.q.size());
    return levels;
}

struct SpeciesOfBlock {
    // The value -1 means no species row lists this block.
    int species = -1;  // row of the species table
    int partner = 0;   // position in the row's block list
};

// Builds the rows of Modes.txt from the vibrations.
class RowBuilder {
public:
    // A_ = C B maps Cartesian displacements to symmetry coordinates. blockSpecies_ is indexed by
    // 1-based block number, so slot 0 stays unused. Table blocks beyond the model's largest block
    // are ignored.
    RowBuilder(const Model& m, const Matrix& fs, Analysis& out) : m_(m), fs_(fs), out_(out), A_(m.C * m.B) {
        std::size_t largestBlock = 0;
        for (int b : m.blockOf) largestBlock = std::max<std::size_t>(largestBlock, static_cast<std::size_t>(b));
        blockSpecies_.resize(largestBlock + 1);
        for (std::size_t s = 0; s < m.species.rows.size(); ++s)
            for (std::size_t p = 0; p < m.species.rows[s].blocks.size(); ++p) {
                const auto b = static_cast<std::size_t>(m.species.rows[s].blocks[p]);
                if (b < blockSpecies_.size()) blockSpecies_[b] = {static_cast<int>(s), static_cast<int>(p)};
            }
        double largest = 0;
        // The top eigenvalue of A A^T is the square of A's largest singular value. That singular
        // value sets the scale of the spanned test in add.
        for (const SymmetricEigen e = symmetricEigen(A_ * transpose(A_)); double v : e.values) largest = std::max(largest, v);
        sigmaMax_ = std::sqrt(largest);
        // Projector onto the motions the coordinates describe, in mass-weighted
        // coordinates: pinv(A M^-1/2) A M^-1/2.
        Matrix weighted = A_;
        for (std::size_t i = 0; i < weighted.rows; ++i)
            for (std::size_t j = 0; j < weighted.cols; ++j) weighted(i, j) /= std::sqrt(m.mass[j / 3]);
        // For a unit mass-weighted mode q, q^T P q is the fraction of q lying in motions that
        // change some coordinate.
        described_ = pseudoInverse(weighted, kPinvCut) * weighted;
    }

    void add(const Level& level) {
        std::vector<Vec> d, s;
        for (const Vec& q : level.q) {
            d.push_back(displacement(m_, q));
            // s holds the change of the symmetry coordinates for a unit Cartesian displacement of
            // each component.
            s.push_back(A_ * d.back());
        }
        // Weight of each species in the level.
        std::vector<double> weight(m_.species.rows.size(), 0.0);
        double spanned = 0;
        for (const Vec& sk : s)
            for (std::size_t j = 0; j < sk.size(); ++j) {
                const SpeciesOfBlock& sb = blockSpecies_[static_cast<std::size_t>(m_.blockOf[j])];
                // Each symmetry coordinate's squared change counts toward the species of its block
                // and toward the total.
                if (sb.species >= 0) weight[static_cast<std::size_t>(sb.species)] += sk[j] * sk[j];
                spanned += sk[j] * sk[j];
            }
        // The RMS change over the level's components is compared with 1e-4 of sigmaMax_. For
        // example, with sigmaMax_ 2 a level needs an RMS above 2e-4.
        const bool isSpanned = std::sqrt(spanned / static_cast<double>(s.size())) > 1e-4 * sigmaMax_;
        int species = -1;
        if (isSpanned) {
            // The species with the largest weight wins. On a tie, max_element gives the first such
            // row.
            species = static_cast<int>(std::max_element(weight.begin(), weight.end()) - weight.begin());
        } else {
            // An unspanned level takes the first species that has missing vibrations and whose
            // component count equals the level's size. Otherwise it stays unassigned.
            for (std::size_t r = 0; r < m_.species.rows.size(); ++r)
                if (m_.species.rows[r].missing > 0 && speciesComponents(m_.species.rows[r].label) == static_cast<int>(level.q.size())) {
                    species = static_cast<int>(r);
                    break;
                }
        }
        const int g = species >= 0 ? speciesComponents(m_.species.rows[static_cast<std::size_t>(species)].label) : 1;
        // When the level's size differs from its species' degeneracy, each mode is re-added as a
        // one-mode level and classified on its own. A single mode of a degenerate species is kept
        // as it is.
        if (isSpanned && static_cast<int>(level.q.size()) != g) {
            // An accidental coincidence of modes of different species: one row each.
            if (level.q.size() > 1) {
                for (const Vec& q : level.q) add(Level{{q}, level.frequency});
                return;
            }
        }
        ModeRow row;
        row.frequency = level.frequency;
        row.spanned = isSpanned;
        if (species >= 0) {
            const SpeciesRow& sr = m_.species.rows[static_cast<std::size_t>(species)];
            row.species = sr.label, row.IR = sr.IR, row.Raman = sr.Raman;
        } else {
            row.species = "?", row.IR = "?", row.Raman = "?";
        }
        if (isSpanned) row.ped = ped(level, s, species);
        // A level without potential energy in the coordinates (a free motion) has no PED.
        if (isSpanned && row.ped.empty()) row.spanned = false;
        // The share of the level the coordinates describe.
        double share = 0;
        for (const Vec& q : level.q) {
            const Vec pq = described_ * q;
            // The shares of the components are summed and then averaged below, giving a value from
            // 0 to 1.
            for (std::size_t i = 0; i < q.size(); ++i) share += q[i] * pq[i];
        }
        rowsBySpecies_.push_back({species, row, share / static_cast<double>(level.q.size())});
    }

    void finish() {
        // A species whose coordinates miss vibrations (Species.txt's `missing`):
        // its levels the coordinates describe least are the ones missed.
        for (std::size_t sp = 0; sp < m_.species.rows.size(); ++sp) {
            std::vector<Entry*> these;
            int missed = 0;
            for (Entry& e : rowsBySpecies_)
                if (e.species == static_cast<int>(sp)) {
                    if (e.row.spanned) these.push_back(&e);
                    else ++missed;
                }
            // Spanned rows are marked missed in order of least share, until the species' missed
            // count reaches missing. For example, with missing 1, no unspanned rows and shares 0.9
            // and 0.2, the 0.2 row loses its PED.
            std::stable_sort(these.begin(), these.end(), [](const Entry* a, const Entry* b) { return a->share < b->share; });
            for (Entry* e : these) {
                if (missed >= m_.species.rows[sp].missing) break;
                e->row.spanned = false;
                e->row.ped.clear();
                ++missed;
            }
        }
        std::vector<ModeRow> rows;
        // The extra pass at sp == size collects the unassigned rows (species -1) after all
        // species. Within each group, rows run from high to low frequency.
        for (std::size_t sp = 0; sp <= m_.species.rows.size(); ++sp) {
            const int want = sp == m_.species.rows.size() ? -1 : static_cast<int>(sp);
            std::vector<ModeRow> these;
            for (const Entry& e : rowsBySpecies_)
                if (e.species == want) these.push_back(e.row);
            std::stable_sort(these.begin(), these.end(),
                             [](const ModeRow& a, const ModeRow& b) { return a.frequency > b.frequency; });
            int count = 0;
            for (const ModeRow& r : these) rows.push_back(r), ++count;
            // A negative vibrations count in the table turns this check off.
            if (want >= 0 && m_.species.rows[sp].vibrations >= 0 && count != m_.species.rows[sp].vibrations)
                out_.warnings.push_back("species " + m_.species.rows[sp].label + " has " + std::to_string(count) +
                                        " distinct frequencies where Species.txt counts " +
                                        std::to_string(m_.species.rows[sp].vibrations) + " vibrations");
        }
        for (const ModeRow& r : rows)
            if (!r.spanned)
                out_.warnings.push_back("the model's coordinates miss the mode at " + fixed(r.frequency, 2) + " cm-1" +
                                        (r.species != "?" ? " (species " + r.species + ")" : std::string()) +
                                        ": its PED is shown as '-'");
        out_.rows = std::move(rows);
    }

private:
    // PED of the level: for partners in separate blocks the mode of the first
    // partner block; for partners in one block the sum over the level.
    std::vector<std::pair<int, double>> ped(const Level& level, const std::vector<Vec>& s, int species) {
        std::vector<Vec> use = s;
        // A degenerate level of a species spread over several blocks is handled specially. The top
        // eigenvector of w, which is column g-1 in ascending order, gives the combination of
        // components carrying most change in the first partner block. Only that combination enters
        // the PED.
        if (level.q.size() > 1 && species >= 0 && m_.species.rows[static_cast<std::size_t>(species)].blocks.size() > 1) {
            const int first = m_.species.rows[static_cast<std::size_t>(species)].blocks[0];
            const std::size_t g = s.size();
            Matrix w(g, g);
            for (std::size_t a = 0; a < g; ++a)
                for (std::size_t b = 0; b < g; ++b)
                    for (std::size_t j = 0; j < s[a].size(); ++j)
                        if (m_.blockOf[j] == first) w(a, b) += s[a][j] * s[b][j];
            const SymmetricEigen e = symmetricEigen(w);
            Vec combined(s[0].size(), 0.0);
            for (std::size_t a = 0; a < g; ++a)
                for (std::size_t j = 0; j < combined.size(); ++j) combined[j] += e.vectors(a, g - 1) * s[a][j];
            use = {combined};
        }
        const std::size_t n = s[0].size();
        Vec numerator(n, 0.0);
        double denominator = 0;
        for (const Vec& sk : use) {
            // The term for coordinate j is s_j (F s)_j over s^T F s. The terms sum to 100, but a
            // single term may be negative or exceed 100.
            const Vec f = fs_ * sk;
            for (std::size_t j = 0; j < n; ++j) {
                numerator[j] += sk[j] * f[j];
                denominator += sk[j] * f[j];
            }
        }
        std::vector<std::pair<int, double>> terms;
        // A zero potential energy returns no terms, which add then marks as unspanned.
        if (denominator == 0.0) return terms;
        for (std::size_t j = 0; j < n; ++j) terms.push_back({static_cast<int>(j) + 1, 100.0 * numerator[j] / denominator});
        return terms;
    }

    const Model& m_;
    const Matrix& fs_;
    Analysis& out_;
    Matrix A_;
    double sigmaMax_ = 0;
    std::vector<SpeciesOfBlock> blockSpecies_;
    Matrix described_;
    struct Entry {
        int species;
        ModeRow row;
        double share;  // of the level in the motions the coordinates describe, 0..1
    };
    std::vector<Entry> rowsBySpecies_;
};

// Rows and Molden modes from the vibrations kept (indices into v).
void finishAnalysis(const Model& m, const Vibrations& v, const std::vector<std::size_t>& kept, const Matrix& fs,
                    Analysis& out) {
    std::vector<double> nu;
    std::vector<Vec> q;
    for (std::size_t k : kept) {
        // The Molden modes follow the order of kept, which is ascending eigenvalue.
        nu.push_back(wavenumber(v.lambda[k]));
        q.push_back(column(v.q, k));
        out.modes.push_back({nu.back(), displacement(m, q.back())});
    }
    out.vibrations = static_cast<int>(kept.size());
    RowBuilder rows(m, fs, out);
    // Every level is added before finish runs once. finish assigns the missing vibrations, orders
    // the rows and moves them into out.
    for (const Level& l : levelsOf(nu, q)) rows.add(l);
    rows.finish();
}

void checkResidual(Analysis& a) {
    if (a.residual > kResidualWarning)
        a.warnings.push_back("the translations and rotations keep frequencies up to " + fixed(a.residual, 2) +
                             " cm-1: the Hessian is probably not at a stationary point");
}

}  // namespace

double wavenumber(double eigenvalue) {
    // One mdyn/A is 100 N/m. Dividing by the mass unit in kg and taking the square root gives
    // rad/s, and dividing by 2 pi c in cm/s gives cm-1. A negative eigenvalue yields a negative
    // wavenumber, which marks an imaginary mode.
    const double factor = std::sqrt(100.0 / kAtomicMassKg) / (2.0 * std::numbers::pi * kLightCmPerS);
    return eigenvalue < 0 ? -factor * std::sqrt(-eigenvalue) : factor * std::sqrt(eigenvalue);
}

Fit bestFit(const std::vector<std::array<double, 3>>& from, const std::vector<std::array<double, 3>>& to,
            const std::vector<double>& mass) {
    const std::size_t n = from.size();
    double total = 0;
    std::array<double, 3> cf{}, ct{};
    // The centres of both geometries are weighted by the model's masses. from, to and mass are
    // indexed by the same atom order.
    for (std::size_t i = 0; i < n; ++i) {
        total += mass[i];
        for (int a = 0; a < 3; ++a) cf[a] += mass[i] * from[i][a], ct[a] += mass[i] * to[i][a];
    }
    for (int a = 0; a < 3; ++a) cf[a] /= total, ct[a] /= total;
    // S is the mass-weighted cross-covariance of the centred geometries.
    Mat3 S{};
    for (std::size_t i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) S[a][b] += mass[i] * (from[i][a] - cf[a]) * (to[i][b] - ct[b]);
    // The quaternion of the best rotation: the top eigenvector of this matrix.
    Matrix N(4, 4);
    const double xx = S[0][0], xy = S[0][1], xz = S[0][2], yx = S[1][0], yy = S[1][1], yz = S[1][2], zx = S[2][0],
                 zy = S[2][1], zz = S[2][2];
    // The largest eigenvalue of this symmetric 4x4 matrix belongs to the unit quaternion of the
    // rotation that maximises the sum of m (R x)·y over the centred atoms.
    const double rows[4][4] = {{xx + yy + zz, yz - zy, zx - xz, xy - yx},
                               {yz - zy, xx - yy - zz, xy + yx, zx + xz},
                               {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
                               {xy - yx, zx + xz, yz + zy, -xx - yy + zz}};
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) N(a, b) = rows[a][b];
    const SymmetricEigen e = symmetricEigen(N);
    // Column 3 is the largest eigenvalue, since the values are in ascending order.
    const double q0 = e.vectors(0, 3), q1 = e.vectors(1, 3), q2 = e.vectors(2, 3), q3 = e.vectors(3, 3);
    Fit f;
    // This converts the unit quaternion into its 3x3 rotation matrix.
    f.R = {{{q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2)},
            {2 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1)},
            {2 * (q1 * q3 - q0 * q2), 2 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}}};
    // The translation t carries the rotated centre of from onto the centre of to.
    for (int a = 0; a < 3; ++a) f.t[a] = ct[a] - (f.R[a][0] * cf[0] + f.R[a][1] * cf[1] + f.R[a][2] * cf[2]);
    for (std::size_t i = 0; i < n; ++i) {
        double d2 = 0;
        for (int a = 0; a < 3; ++a) {
            const double x = f.R[a][0] * from[i][0] + f.R[a][1] * from[i][1] + f.R[a][2] * from[i][2] + f.t[a];
            d2 += (x - to[i][a]) * (x - to[i][a]);
        }
        // largest is the greatest per-atom distance in angstrom after the fit. worstAtom counts
        // from 0.
        if (std::sqrt(d2) > f.largest) f.largest = std::sqrt(d2), f.worstAtom = i;
    }
    return f;
}

Analysis analyseHessian(const Model& model, const HessianFile& hessian, const Geometry& geometry,
                        const std::string& geometryName) {
    Analysis out;
    const Fit fit = bestFit(geometry.r, model.r, model.mass);
    out.alignment = fit.largest;
    if (fit.largest > kAlignmentLimit)
        throw AnalysisError(geometryName + ": the geometry does not fit the model: after the best fit atom " +
                            std::to_string(fit.worstAtom + 1) + " lies " + fixed(fit.largest, 5) +
                            " A from its place in AtomCoords.txt (at most " + fixed(kAlignmentLimit, 2) +
                            " A allowed; same atoms in the same order?)");
    // The Hessian is turned block by block into the model's frame. The translation t does not
    // affect force constants.
    const Matrix inModelFrame = rotateBlocks(hessian.H, fit.R);
    const Matrix symmetrized = averageOverGroup(inModelFrame, model.operations);
    // symmetrized records the largest change of any element made by the averaging, in
    // hartree/bohr^2, before the unit conversion.
    for (std::size_t k = 0; k < symmetrized.a.size(); ++k)
        out.symmetrized = std::max(out.symmetrized, std::fabs(symmetrized.a[k] - inModelFrame.a[k]));
    Matrix hc = symmetrized;
    for (double& x : hc.a) x *= kHartreePerBohr2InMdynPerA;
    const Vibrations v = vibrationsOf(model, hc);
    out.residual = v.residual;
    checkResidual(out);
    // Symmetry force constants are pA^T H pA with pA = pinv(C B). The projected Hessian is used so
    // that external motions do not enter them.
    const Matrix pA = pseudoInverse(model.C * model.B, kPinvCut);
    const Matrix fs = transpose(pA) * v.projected * pA;
    std::vector<std::size_t> kept(v.lambda.size());
    // Every vibration from a Hessian is kept, including imaginary and near-zero ones.
    for (std::size_t k = 0; k < kept.size(); ++k) kept[k] = k;
    finishAnalysis(model, v, kept, fs, out);
    return out;
}

namespace {

// Image of every internal coordinate under an operation: the coordinate (from
// 0) and sign whose s-vectors the operation's images of coordinate c equal;
// nothing when a coordinate has none.
std::optional<std::vector<std::pair<std::size_t, double>>> coordinateImages(const Matrix& B, const Operation& g) {
    const std::size_t N = B.rows, atoms = B.cols / 3;
    std::vector<std::pair<std::size_t, double>> images;
    for (std::size_t c = 0; c < N; ++c) {
        Vec moved(B.cols, 0.0);
        for (std::size_t i = 0; i < atoms; ++i)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    moved[3 * static_cast<std::size_t>(g.image[i]) + a] += g.R[a][b] * B(c, 3 * i + b);
        const double size = std::sqrt(norm2(moved));
        bool found = false;
        for (std::size_t k = 0; k < N && !found; ++k)
            for (double sign : {1.0, -1.0}) {
                double d = 0;
                for (std::size_t x = 0; x < B.cols; ++x) d += (B(k, x) - sign * moved[x]) * (B(k, x) - sign * moved[x]);
                // The first coordinate, in ascending k with the sign + tried before -, that lies
                // within 1e-3 of the moved vector's length is taken as the image.
                if (std::sqrt(d) <= 1e-3 * size) {
                    images.push_back({k, sign});
                    found = true;
                    break;
                }
            }
        // If one coordinate has no image, the whole operation is given up.
        if (!found) return std::nullopt;
    }
    return images;
}

}  // namespace

Analysis analyseForceField(const Model& model, const ForceField& ff, const std::string& fileName) {
    const Matrix& F = ff.F;
    const std::size_t N = F.rows;
    double largest = 0;
    for (double x : F.a) largest = std::max(largest, std::fabs(x));
    double worst = 0;
    std::string worstText;
    for (const Operation& g : model.operations) {
        const auto images = coordinateImages(model.B, g);
        // An operation without coordinate images is passed over and not checked.
        if (!images) continue;
        for (std::size_t i = 0; i < N; ++i)
            for (std::size_t j = i; j < N; ++j) {
                const auto [gi, si] = (*images)[i];
                const auto [gj, sj] = (*images)[j];
                // Invariance under g requires F(i,j) = si sj F(gi,gj). Only the worst deviation is
                // kept for the message.
                const double d = std::fabs(F(i, j) - si * sj * F(gi, gj));
                if (d > worst) {
                    worst = d;
                    char text[256];
                    std::snprintf(text, sizeof text, "f(%zu,%zu) = %.6g but f(%zu,%zu) = %.6g", i + 1, j + 1,
                                  F(i, j), std::min(gi, gj) + 1, std::max(gi, gj) + 1, si * sj * F(gi, gj));
                    worstText = text;
                }
            }
    }
    // The tolerance is 1e-4 of the largest force constant. An all-zero F passes, since worst and
    // largest are both 0.
    if (worst > 1e-4 * largest)
        throw AnalysisError(fileName + ": the force field is not symmetric under the point group " +
                            model.species.pointGroup + ": " + worstText +
                            ", and the group maps the one pair of coordinates onto the other");
    Analysis out;
    const Matrix hc = transpose(model.B) * F * model.B;
    const Vibrations v = vibrationsOf(model, hc);
    double top = 0;
    for (double l : v.lambda) top = std::max(top, std::fabs(l));
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < v.lambda.size(); ++k)
        if (std::fabs(v.lambda[k]) > 1e-9 * top) kept.push_back(k);
    // The symmetry force constants here are C F C^T, taken directly from the internal-coordinate
    // force field.
    const Matrix fs = model.C * F * transpose(model.C);
    finishAnalysis(model, v, kept, fs, out);
    return out;
}

}  // namespace qv::nm
