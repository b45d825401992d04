/*
 * Formats the two result texts of the normal-mode analysis: the mode table (modesText) and a
 * Molden file (moldenText). Both append lines ending in CR LF. Numbers go through std::to_chars,
 * so the text does not depend on the locale. modesText first scans every row to widen each column
 * to its longest entry, and only then writes the header and the rows. moldenText takes each
 * element symbol from the nearest element mass, because the model supplies masses rather than
 * atomic numbers.
 */
#include "normalmodes/mode_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "makemodel/elements.h"

namespace qv::nm {

namespace {

// Angstrom coordinates are divided by this to give the bohr values written under [FR-COORD].
constexpr double kBohrInAngstrom = 0.529177210903;

// Fixed notation, correctly rounded, the same on every system.
std::string fixed(double v, int decimals) {
    char text[128];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    std::string s(text, r.ptr);
    // No "-0.00".
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string scientific2(double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 1);
    std::string s(text, r.ptr);
    // Exponent with a sign and two digits, upper-case E.
    const auto e = s.find('e');
    // Trace: 1.23e-7 is produced as "1.2e-07". It splits into mant "1.2" and exp "-07", then sign
    // '-' and exp "07", giving "1.2E-07". An exponent shorter than two digits is padded with
    // leading zeros.
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    const char sign = exp[0] == '-' ? '-' : '+';
    if (exp[0] == '-' || exp[0] == '+') exp.erase(0, 1);
    while (exp.size() < 2) exp.insert(0, "0");
    return mant + "E" + sign + exp;
}

// Neither padded nor rightAligned ever truncates. A string longer than the width passes through
// whole and pushes later columns right.
std::string padded(const std::string& s, std::size_t width) { return s + std::string(width > s.size() ? width - s.size() : 0, ' '); }
std::string rightAligned(const std::string& s, std::size_t width) {
    return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}

std::string rightField(double v, int width, int decimals) { return rightAligned(fixed(v, decimals), static_cast<std::size_t>(width)); }

const mm::Element& elementOfMass(double mass) {
    // The search starts from hydrogen. The strict < keeps the lower Z when two elements are
    // equally near the mass. Any Z for which findElement returns null is passed over.
    const mm::Element* best = mm::findElement(1);
    for (int Z = 1; Z <= mm::kLastElement; ++Z) {
        const mm::Element* e = mm::findElement(Z);
        if (e && std::fabs(e->mass - mass) < std::fabs(best->mass - mass)) best = e;
    }
    return *best;
}

}  // namespace

std::string frequencyText(double nu) {
    // Values from 0 down to -0.005 print as "0.00" with no "i". For example, -0.004 gives "0.00",
    // and -0.005 gives "0.01i".
    if (nu < 0 && std::fabs(nu) >= 0.005) return fixed(-nu, 2) + "i";
    return fixed(std::fabs(nu), 2);
}

std::string pedText(const ModeRow& row) {
    if (!row.spanned) return "-";
    std::vector<std::pair<int, double>> terms;
    // Only terms of magnitude below 1 are dropped. A negative term such as -3.2 stays and is
    // sorted by its magnitude.
    for (const auto& t : row.ped)
        if (std::fabs(t.second) >= 1.0) terms.push_back(t);
    // The stable sort keeps the coordinate order among terms of equal magnitude.
    std::stable_sort(terms.begin(), terms.end(),
                     [](const auto& a, const auto& b) { return std::fabs(a.second) > std::fabs(b.second); });
    std::string s;
    for (const auto& [k, p] : terms) {
        if (!s.empty()) s += ", ";
        // lround rounds halves away from zero. For example, term {3, 12.5} is written "S3 13", and
        // {5, -2.5} is written "S5 -3".
        s += "S" + std::to_string(k) + " " + std::to_string(std::lround(p));
    }
    return s;
}

std::string modesText(const Model& model, const Source& source, const Analysis& a) {
    std::string t;
    auto line = [&](const std::string& l) { t += l + "\r\n"; };
    line("Normal modes: " + model.name + ", point group " + model.species.pointGroup + ", " +
         std::to_string(model.mass.size()) + " atoms");
    // A force-field source takes one line. A Hessian source takes three: format and alignment, the
    // symmetrization change, and the translation/rotation residual.
    if (source.forceField) {
        line("Force field: " + source.file + ", " + std::to_string(source.terms) + " terms");
    } else {
        line("Hessian: " + source.file + " (" + source.format + "), geometry " + source.geometry + " aligned within " +
             fixed(a.alignment, 5) + " A");
        line("Symmetrized: largest change of a Hessian element " + scientific2(a.symmetrized) + " hartree/bohr^2");
        line("Translations and rotations: largest residual " + fixed(a.residual, 2) + " cm-1");
    }
    line("Vibrations: " + std::to_string(a.vibrations));
    line("");
    // The widths of "nu", "species", "frequency" and "Raman" start at their header lengths. The
    // loop below only ever widens them.
    std::size_t wNu = 2, wSpecies = 7, wFreq = 9, wIR = 3, wRaman = 5;
    for (std::size_t k = 0; k < a.rows.size(); ++k) {
        // Rows are numbered from 1, so the width follows the digit count. For example, 100 rows
        // make wNu 3.
        wNu = std::max(wNu, std::to_string(k + 1).size());
        wSpecies = std::max(wSpecies, a.rows[k].species.size());
        wFreq = std::max(wFreq, frequencyText(a.rows[k].frequency).size());
        wIR = std::max(wIR, a.rows[k].IR.size());
        wRaman = std::max(wRaman, a.rows[k].Raman.size());
    }
    line(rightAligned("nu", wNu) + "  " + padded("species", wSpecies) + "  " + padded("frequency", wFreq) + "  " +
         padded("IR", wIR) + "  " + padded("Raman", wRaman) + "  PED");
    for (std::size_t k = 0; k < a.rows.size(); ++k) {
        const ModeRow& r = a.rows[k];
        // The PED column comes last and is not padded.
        line(rightAligned(std::to_string(k + 1), wNu) + "  " + padded(r.species, wSpecies) + "  " +
             padded(frequencyText(r.frequency), wFreq) + "  " + padded(r.IR, wIR) + "  " + padded(r.Raman, wRaman) +
             "  " + pedText(r));
    }
    return t;
}

std::string moldenText(const Model& model, const Analysis& a) {
    std::string t;
    auto line = [&](const std::string& l) { t += l + "\r\n"; };
    line("[Molden Format]");
    line("[Atoms] Angs");
    for (std::size_t i = 0; i < model.mass.size(); ++i) {
        const mm::Element& e = elementOfMass(model.mass[i]);
        // Each atom line holds: the symbol padded to 2, the 1-based index in 6 columns, Z in 4,
        // then three angstrom coordinates of 16 columns with 8 decimals.
        line(padded(std::string(e.symbol), 2) + rightAligned(std::to_string(i + 1), 6) +
             rightAligned(std::to_string(e.Z), 4) + rightField(model.r[i][0], 16, 8) + rightField(model.r[i][1], 16, 8) +
             rightField(model.r[i][2], 16, 8));
    }
    line(std::string(kMoldenFrequencies));
    // Molden gets the signed wavenumber, so an imaginary mode appears as a negative number here
    // rather than with the "i" used in Modes.txt.
    for (const Mode& m : a.modes) line(rightField(m.frequency, 12, 4));
    line(std::string(kMoldenCoordinates));
    for (std::size_t i = 0; i < model.mass.size(); ++i)
        line(padded(std::string(elementOfMass(model.mass[i]).symbol), 2) +
             rightField(model.r[i][0] / kBohrInAngstrom, 16, 8) + rightField(model.r[i][1] / kBohrInAngstrom, 16, 8) +
             rightField(model.r[i][2] / kBohrInAngstrom, 16, 8));
    line(std::string(kMoldenDisplacements));
    for (std::size_t k = 0; k < a.modes.size(); ++k) {
        // Vibrations are numbered from 1 in a.modes order. Each is followed by one line per atom
        // giving the x, y, z displacement.
        line(std::string(kMoldenVibration) + std::to_string(k + 1));
        for (std::size_t i = 0; i < model.mass.size(); ++i)
            line(rightField(a.modes[k].displacement[3 * i], 12, 6) + rightField(a.modes[k].displacement[3 * i + 1], 12, 6) +
                 rightField(a.modes[k].displacement[3 * i + 2], 12, 6));
    }
    return t;
}

}  // namespace qv::nm
