// Reader of XYZ geometry files: the atom count, a comment line, then one atom
// per line (element symbol or atomic number, x y z in angstrom).
#pragma once
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::mm {

struct Atom {
    int Z;
    std::string label;          // as written in the file, e.g. "C", "13C", "D", "6"
    double mass;                // u, isotope applied
    std::array<double, 3> r;    // angstrom
};

struct Geometry {
    std::string comment;
    std::vector<Atom> atoms;
};

// Atoms closer than this (angstrom) are a fault of the file.
inline constexpr double kMinAtomDistance = 0.1;
// Coordinates larger than this in size (angstrom) are refused, so that no
// later sum of squares can overflow.
inline constexpr double kMaxCoordinate = 1e6;

// A malformed input: message names the file and the line, e.g.
// "water.xyz, line 4: unknown element 'Xx'".
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the text of an XYZ file. fileName is only used in messages.
// Rejects: wrong or missing count, missing lines, unknown element, a value that is not a
// finite number, a single atom, two atoms closer than 0.1 angstrom (naming both lines).
// Accepts LF or CR LF line ends, a UTF-8 byte order mark, columns after z and
// blank lines after the last atom. `D`, `T` and a mass number before the
// symbol (`13C`, `2H`) select isotopes.
Geometry readXyz(std::string_view text, std::string_view fileName);

}  // namespace qv::mm
