// The body of the XYZ reader fuzz target, shared with the regression test
// that replays its findings. The input is the file's text; the reader either
// returns a geometry that keeps its promises or throws InputError with a
// message naming the file and a line of it.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "makemodel/elements.h"
#include "makemodel/xyz_reader.h"

namespace qv::fuzz {

inline void runXyzReader(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kName = "f.xyz";
    try {
        TrapScope traps;
        const mm::Geometry g = mm::readXyz(text, kName);
        check(g.atoms.size() >= 2, "fewer than two atoms accepted");
        for (const mm::Atom& a : g.atoms) {
            const mm::Element* e = mm::findElement(a.Z);
            check(e != nullptr, "an atom outside the element table accepted");
            check(std::isfinite(a.mass) && a.mass > 0.5 && std::fabs(a.mass - e->mass) < 10.0,
                  "an implausible mass for the atom's element");
            check(!a.label.empty(), "an atom without its label");
            for (double c : a.r)
                check(std::isfinite(c) && std::fabs(c) <= mm::kMaxCoordinate, "a coordinate out of range accepted");
        }
        if (g.atoms.size() <= 300)
            for (std::size_t n = 0; n < g.atoms.size(); ++n)
                for (std::size_t m = 0; m < n; ++m) {
                    double d2 = 0.0;
                    for (int k = 0; k < 3; ++k) d2 += (g.atoms[n].r[k] - g.atoms[m].r[k]) * (g.atoms[n].r[k] - g.atoms[m].r[k]);
                    check(std::sqrt(d2) >= mm::kMinAtomDistance, "two atoms closer than the limit accepted");
                }
    } catch (const mm::InputError& e) {
        const std::string message = e.what();
        const std::string head = std::string(kName) + ", line ";
        check(message.compare(0, head.size(), head) == 0, "a message that does not name the file and line");
        std::size_t pos = head.size();
        std::size_t line = 0;
        while (pos < message.size() && message[pos] >= '0' && message[pos] <= '9')
            line = line * 10 + static_cast<std::size_t>(message[pos++] - '0');
        std::size_t lines = 1;
        for (char c : text) lines += c == '\n';
        check(line >= 1 && line <= lines + 1, "a message naming a line outside the file");
        check(message.compare(pos, 2, ": ") == 0 && message.size() > pos + 2, "a message without its text");
        for (char c : message) check(c >= 0x20 && c < 0x7f, "a message with a byte that is not printable ASCII");
    }
}

}  // namespace qv::fuzz
