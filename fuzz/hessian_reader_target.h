// The body of the Hessian and force-field reader fuzz target, shared with the
// regression test that replays its findings. Byte 0 chooses the reader: even,
// a Hessian file; odd, a force-field file for a model of (byte0 / 2) % 30 + 1
// internal coordinates. The rest is the file's text. A reader either returns
// what it promises or throws InputError with a message naming the file (and a
// line of it, when it names one).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "normalmodes/input_files.h"

namespace qv::fuzz {

inline void runHessianReader(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const bool forceField = data[0] % 2 == 1;
    const std::size_t N = (data[0] / 2) % 30 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    constexpr std::string_view kName = "f.hess";
    try {
        TrapScope traps;
        if (forceField) {
            const nm::ForceField ff = nm::readForceFieldFile(text, kName, N);
            check(ff.F.rows == N && ff.F.cols == N, "a force field of the wrong size");
            check(ff.terms >= 1 && ff.terms <= N * (N + 1) / 2, "a term count that cannot be");
            for (std::size_t i = 0; i < N; ++i)
                for (std::size_t j = 0; j < N; ++j)
                    check(std::isfinite(ff.F(i, j)) && ff.F(i, j) == ff.F(j, i), "an asymmetric or infinite force field");
        } else {
            const nm::HessianFile h = nm::readHessianFile(text, kName);
            check(h.atoms >= 1 && h.H.rows == 3 * h.atoms && h.H.cols == 3 * h.atoms, "a Hessian of the wrong size");
            double largest = 0;
            for (double v : h.H.a) {
                check(std::isfinite(v), "an infinite element accepted");
                largest = std::max(largest, std::fabs(v));
            }
            for (std::size_t i = 0; i < h.H.rows; ++i)
                for (std::size_t j = 0; j < i; ++j)
                    check(std::fabs(h.H(i, j) - h.H(j, i)) <= 1.0000001 * nm::kAsymmetryLimit * largest,
                          "an asymmetric Hessian accepted");
            if (h.geometry) check(h.geometry->r.size() == h.atoms, "a geometry of another atom count");
        }
    } catch (const nm::InputError& e) {
        const std::string message = e.what();
        check(message.compare(0, kName.size(), kName) == 0, "a message that does not name the file");
        std::size_t pos = kName.size();
        if (message.compare(pos, 7, ", line ") == 0) {
            pos += 7;
            std::size_t line = 0;
            while (pos < message.size() && message[pos] >= '0' && message[pos] <= '9')
                line = line * 10 + static_cast<std::size_t>(message[pos++] - '0');
            std::size_t lines = 1;
            for (char c : text) lines += c == '\n';
            check(line >= 1 && line <= lines, "a message naming a line outside the file");
        }
        check(message.compare(pos, 2, ": ") == 0 && message.size() > pos + 2, "a message without its text");
        for (char c : message) check(c >= 0x20 && c < 0x7f, "a message with a byte that is not printable ASCII");
    }
}

}  // namespace qv::fuzz
