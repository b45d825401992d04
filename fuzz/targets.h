// The bodies of the fuzz targets. Each takes one input, runs the code under
// test with floating-point traps on and checks what that code promises; a
// broken promise, a crash or a sanitizer report is a finding. The same bodies
// replay saved findings in the regression tests.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "analyzer/orvane.h"
#include "common/cmatrix.h"
#include "common/model.h"
#include "common/runframe.h"
#include "common/structfiles.h"
#include "common/textrec.h"
#include "fuzz/fuzz_support.h"
#include "kinetic/telmark.h"

namespace qv::fuzz {

// ---------------------------------------------------------------- free-form reader

// Byte 0: number of items (1..12); then one byte per item: kind (mod 3) and,
// for a text, its length (0..49). The rest is the file content, read record
// after record until the end of the file.
inline void runFreeReader(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    // Gives 1..12 items; for example, a first byte of 25 gives 25 % 12 + 1 = 2 items.
    const int count = in.next() % 12 + 1;
    // The start values are finite, so a real that a record leaves untouched still passes the
    // finiteness check.
    std::vector<std::int32_t> ints(count, 7);
    std::vector<float> reals(count, 0.5f);
    std::vector<std::string> texts(count);
    std::vector<std::size_t> lengths(count, 0);
    std::vector<ReadItem> items;
    for (int i = 0; i < count; ++i) {
        std::uint8_t b = in.next();
        switch (b % 3) {
            case 0: items.push_back(ReadItem::of(ints[i])); break;
            case 1: items.push_back(ReadItem::of(reals[i])); break;
            default:
                // For example, byte 155 is a text (155 % 3 == 2) of length (155 / 3) % 50 = 51 %
                // 50 = 1.
                lengths[i] = (b / 3) % 50;
                items.push_back(ReadItem::text(texts[i], lengths[i]));
                break;
        }
    }
    FreeReader reader(in.rest());
    TrapScope traps;
    // At most 256 records are read, which bounds the time spent on one input. A record that fails
    // still counts toward that limit.
    for (int record = 0; record < 256; ++record) {
        ReadStatus status = reader.read(std::span<const ReadItem>(items));
        // Reading stops at the end of the file. Any other status that is not Ok skips the checks
        // and reads the next record, so the reader must be able to go on after a bad record.
        if (status == ReadStatus::EndOfFile) break;
        if (status != ReadStatus::Ok) continue;
        for (int i = 0; i < count; ++i) {
            if (items[i].kind == ReadItem::Kind::Real) check(std::isfinite(reals[i]), "a real read is not finite");
            // A text that comes back empty is exempt from the check; any other text must have
            // exactly its item's length.
            if (items[i].kind == ReadItem::Kind::Text && !texts[i].empty())
                check(texts[i].size() == lengths[i], "a text read does not have its item's length");
        }
    }
}

// ---------------------------------------------------------------- template writer

// The layouts the programs write with.
inline const std::vector<std::string>& ownTemplates() {
    // Built on the first call. The writer picks an entry with mode % size, so every mode byte
    // without the top bit names one of these layouts.
    static const std::vector<std::string> layouts = {
        "(/5X,A, A4)",
        "(/5X,A,3A5)",
        "(/5X,A)",
        "(/,5X,'==> Block number  :',2X,3(7X,I3,7X))",
        "(5X,'==> Symmetry type :',2X,3(2X,3A5))",
        "(5X,'==> Block size    :',2X,3(7X,I3,7X))",
        "(/5X,A/5X,I10)",
        "(/,5X,'==> New atomic coordinates',/,/,(5X,'#',I4,2X,'|  x -> ',F6.2,2X,'|  y -> ',F6.2,2X,"
        "'|  z -> ',F6.2,2X,'|'))",
        "(5X,'** Warning: unresolved degeneration ',/,5X,'**',10X,'of principal inertia moments,',/,5X,'**',"
        "10X,'symmetry group is not determined.')",
        "(5X,'==> Wrong information on vibr. coord. vectors')",
        "(/,3X,'** Error in symmetry determination',/,3X,'** Error: number of vectors is greater than ',I5)",
        "(/,3X,'** Error in symmetry determination',/,3X,'** Error: coordinates number is greater than ',I5)",
        "(/,3X,'** Error in symmetry determination',/)",
        "(/,3X,'** Error in symmetry determination',/,3X,'** Error: block size is greater than ',I5)",
        "(/,3X,'** Error in symmetry determination',/,3X,'** Error: number of blocks is greater than ',I5)",
        "(/,3X,'** Error in symmetry determination',/,3X,'** Error: more than',I6,' elements in C-matrix')",
        "(/,3X,'** Error: the ',I2,'-th symmetrization is failed,',/,3X,'**',10X,'I = ',I3,',',/,3X,'**',10X,"
        "'J = ',I3,',',/,3X,'**',10X,'S = ',F9.4,',')",
        "(/,3X,'** Details:',/,3X,'** S = 0.0 + Sum(CikCjl*TU(k,l))')",
        "(/,3X,F9.4,'*',F12.4,3X,'(TU(k,l) = ',F12.4,3X,'k = ',I4,3X,'l = ',I4,')')",
        "(2x,A)",
        "(2x,A/2x,A)",
        "(I1)",
    };
    return layouts;
}

// A layout taken from the input is used only when its output stays small:
// single-digit counts and widths, at most three group levels.
inline bool smallLayout(const std::string& layout) {
    // The depth is only ever increased, so it counts every '(' outside quotes, not the nesting:
    // "(A,(I1),(I2),(I3))" has four and is rejected.
    int depth = 0;
    bool inQuote = false;
    std::size_t digits = 0;
    for (char c : layout) {
        // Digits and parentheses between quotes are not counted, so "(5X,'10')" passes. The
        // closing quote is then handled as an ordinary character and resets the digit run.
        if (c == '\'') inQuote = !inQuote;
        if (inQuote) continue;
        // Any non-digit ends the run, so "5X" passes and "10X" fails on its second digit.
        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
        if (digits > 1) return false;
        if (c == '(' && ++depth > 3) return false;
    }
    // The length limit also counts quoted text.
    return layout.size() <= 200;
}

// Byte 0: the layout (an own template, or with the top bit set a layout given
// by the input up to the first 0x1E); byte 1: the line length of the
// in-memory write. Then values: a kind byte (mod 4) and its bytes. Reals are
// finite, as every value the programs hold is.
inline void runTemplateWriter(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const std::uint8_t mode = in.next();
    // Ranges over 0..99, and 0 asks for an empty in-memory line.
    const std::size_t memoryLength = in.next() % 100;
    std::string layout;
    if (mode & 0x80) {
        // The separator ends the layout and is consumed without being added to it. With no
        // separator, the layout takes the rest of the input and no values follow.
        while (!in.empty()) {
            char c = static_cast<char>(in.next());
            if (c == kSectionSeparator) break;
            layout += c;
        }
        // A layout that is too large ends the run quietly; this is not a finding.
        if (!smallLayout(layout)) return;
    } else {
        layout = ownTemplates()[mode % ownTemplates().size()];
    }
    std::vector<TemplateValue> values;
    // At most 64 values are read; each value uses one kind byte and then its own bytes.
    while (!in.empty() && values.size() < 64) {
        switch (in.next() % 4) {
            case 0: values.emplace_back(static_cast<std::int32_t>(in.next32())); break;
            case 1: {
                // The raw bits are copied into a float, so any pattern, subnormals included,
                // reaches the writer. Only NaN and the infinities are replaced by zero.
                std::uint32_t bits = in.next32();
                float v;
                static_assert(sizeof v == sizeof bits);
                std::memcpy(&v, &bits, sizeof v);
                if (!std::isfinite(v)) v = 0.0f;
                values.emplace_back(v);
                break;
            }
            // Asks for a text of 0..39 bytes.
            case 2: values.emplace_back(in.take(in.next() % 40)); break;
            default: values.emplace_back(Label{in.next32()}); break;
        }
    }
    // The input is decoded before the traps are switched on.
    TrapScope traps;
    try {
        // The layout is parsed here, and a layout the parser refuses raises invalid_argument.
        Template t(layout);
        std::string text = t.write(std::span<const TemplateValue>(values));
        check(text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0),
              "template output does not end with CR LF");
        // The same values are written again into a line of memoryLength characters, which must
        // come out exactly that long even when the text would be longer or shorter.
        std::string line = t.writeInto(std::span<const TemplateValue>(values), memoryLength);
        check(line.size() == memoryLength, "in-memory write does not have the requested length");
    } catch (const std::invalid_argument&) {
        // Only a layout taken from the input may be refused. Any other exception leaves the target
        // and is reported as a crash.
        check((mode & 0x80) != 0, "an own template is rejected");
    }
}

// ---------------------------------------------------------------- model files

// Byte 0 picks the reader; the next bytes its counts; the rest is the file
// (for the structure files: five sections, one per family file).
inline void runModelFiles(const std::uint8_t* data, std::size_t size) {
    // One scratch directory is kept for the whole process and emptied for each input, so a file
    // left by an earlier input is never read.
    static ScratchDir dir;
    dir.clear();
    Bytes in(data, size);
    // The value picks one reader: 0 and 1 read InfTable.txt with two field lengths, 2 reads
    // masses, 3 reads coordinates, and 4 reads the structure files.
    const std::uint8_t which = in.next() % 5;
    // The files are written and read by bare names, relative to the scratch directory.
    CurrentDirScope cwd(dir.path());
    try {
        if (which <= 1) {
            const bool eight = which == 1;
            writeBytes("InfTable.txt", in.rest());
            TrapScope traps;
            ModelInfo info = readInfTable(eight, eight ? kStageFieldLength : kMainFieldLength);
            check(info.NAt > 0 && info.N > 0, "counts without atoms or coordinates accepted");
            check(info.Nq >= 0 && info.Na >= 0 && info.Ng >= 0 && info.Nr >= 0 && info.Nh >= 0,
                  "a negative family count accepted");
            // The sum is taken in 64 bits, so family counts that overflow a 32-bit sum cannot wrap
            // around to equal N.
            check(static_cast<std::int64_t>(info.Nq) + info.Na + info.Ng + info.Nr + info.Nh == info.N,
                  "family counts not adding up to N accepted");
            if (eight) check(info.Nblk >= 0, "a negative block count accepted");
            Capacities caps = capacitiesFor(info);
            // N * N is formed in 64 bits before the comparison.
            check(caps.MaxTerms == static_cast<std::int64_t>(info.N) * info.N, "MaxTerms is not N*N");
        } else if (which == 2) {
            const std::int32_t NAt = in.next() % 32 + 1;
            writeBytes("AtomMasses.txt", in.rest());
            TrapScope traps;
            std::vector<float> recip = readRecipMasses(NAt, kMainFieldLength);
            check(recip.size() == static_cast<std::size_t>(NAt), "wrong number of masses");
            for (float r : recip) check(std::isfinite(r) && r > 0.0f, "a reciprocal mass is not finite and positive");
        } else if (which == 3) {
            const std::int32_t NAt = in.next() % 32 + 1;
            writeBytes("AtomCoords.txt", in.rest());
            TrapScope traps;
            std::vector<Vec3> coords = readCoords(NAt, kMainFieldLength);
            check(coords.size() == static_cast<std::size_t>(NAt), "wrong number of coordinate triples");
            for (const Vec3& v : coords)
                for (float c : v) check(std::isfinite(c), "a coordinate is not finite");
        } else {
            // These counts come from the input bytes rather than from a file: NAt is 1..16, each
            // family count is 0..7, and so N is 0..35.
            ModelInfo info;
            info.NAt = in.next() % 16 + 1;
            info.Nq = in.next() % 8;
            info.Na = in.next() % 8;
            info.Ng = in.next() % 8;
            info.Nr = in.next() % 8;
            info.Nh = in.next() % 8;
            info.N = info.Nq + info.Na + info.Ng + info.Nr + info.Nh;
            // Only the first five sections are written, one per family. A family without a section
            // has no file, because the directory was just emptied.
            std::vector<std::string> sections = splitSections(in.rest());
            for (int f = 0; f < 5 && f < static_cast<int>(sections.size()); ++f)
                writeBytes(structureFileName(static_cast<Family>(f)), sections[f]);
            int records = 0;
            StructureCallbacks callbacks;
            // Records must arrive numbered 1, 2, ... across all families in the order they are
            // handed on, and records is that running count.
            callbacks.onRecord = [&](const StructureRecord& r) {
                ++records;
                check(r.coordinate == records, "coordinates are not numbered 1, 2, ...");
                check(r.atomCount == kFamilyAtoms[static_cast<int>(r.family)], "wrong atom count of a record");
                // A record that failed to read is checked only for its number and atom count, not
                // for its atoms or vectors.
                if (!r.readOk) return;
                for (int t = 0; t < r.atomCount; ++t) {
                    check(r.atoms[t] >= 1 && r.atoms[t] <= info.NAt, "an atom number out of range handed on");
                    for (float c : r.vectors[t]) check(std::isfinite(c), "an s-vector component is not finite");
                }
            };
            callbacks.onReadError = [](const std::string& message) {
                check(message.rfind("Error ", 0) == 0, "a read-error message of an unknown kind");
            };
            TrapScope traps;
            readStructureFiles(info, kStageFieldLength, callbacks);
            // Every coordinate must be handed on, including the ones whose read failed. This check
            // is skipped when a Failure is thrown first.
            check(records == info.N, "not every record handed on");
        }
    } catch (const Failure&) {
    }
}

// ---------------------------------------------------------------- C-matrix

// Byte 0: N (1..64); the rest is Cmatrix.txt. A C-matrix read without a
// failure keeps every invariant.
inline void runCmatrix(const std::uint8_t* data, std::size_t size) {
    static ScratchDir dir;
    dir.clear();
    Bytes in(data, size);
    // N is 1..64, so every term index must lie in 1..N.
    const std::int32_t N = in.next() % 64 + 1;
    CurrentDirScope cwd(dir.path());
    writeBytes("Cmatrix.txt", in.rest());
    try {
        TrapScope traps;
        // A null block count in the header keeps the one of InfTable.txt.
        CMatrix c = readCmatrix(N, std::min<std::int32_t>(N, 2), kStageFieldLength);
        check(c.Nblk >= 0 && c.Nsc >= 0 && c.Nterm >= 0, "a negative C-matrix count accepted");
        check(c.BlkSize.size() == static_cast<std::size_t>(c.Nblk), "BlkSize does not hold Nblk sizes");
        check(c.TermCnt.size() == static_cast<std::size_t>(c.Nsc), "TermCnt does not hold Nsc counts");
        check(c.TermIdx.size() == static_cast<std::size_t>(c.Nterm) &&
                  c.TermCoef.size() == static_cast<std::size_t>(c.Nterm),
              "the term arrays do not hold Nterm terms");
        // Both sums are kept in 64 bits, so many large counts cannot wrap around and match Nsc or
        // Nterm by accident.
        std::int64_t blocks = 0, terms = 0;
        for (std::int32_t s : c.BlkSize) {
            check(s >= 0, "a negative block size accepted");
            blocks += s;
        }
        for (std::int32_t t : c.TermCnt) {
            check(t >= 0, "a negative term count accepted");
            terms += t;
        }
        check(blocks == c.Nsc, "block sizes not adding up to Nsc accepted");
        check(terms == c.Nterm, "term counts not adding up to Nterm accepted");
        for (std::int32_t k : c.TermIdx) check(k >= 1 && k <= N, "a term index outside 1..N accepted");
        for (float v : c.TermCoef) check(std::isfinite(v), "a coefficient is not finite");
    } catch (const Failure&) {
    }
}

// ---------------------------------------------------------------- whole programs

// The model files, in the order of the input's sections.
inline const std::vector<std::string>& modelFileNames() {
    // Section i of the input is written under names[i]; sections after the ninth are ignored.
    static const std::vector<std::string> names = {
        "InfTable.txt",       "AtomMasses.txt",     "AtomCoords.txt",     "BqStructures.txt", "BaStructures.txt",
        "BgStructures.txt",   "BrStructures.txt",   "BhStructures.txt",   "Cmatrix.txt",
    };
    return names;
}

// Exit codes of one run of both programs.
struct ProgramCodes {
    int orvane = 0;
    int telmark = 0;
};

// A drive root with the configuration that names <root>/models/m. The model
// directory is filled from the input's sections; then Orvane runs, and
// Telmark after it on what Orvane left. No viewer can be found.
class ProgramsFixture {
public:
    // The directories and the two configuration files are created once per fixture; each run
    // replaces only the model directory.
    ProgramsFixture() {
        namespace fs = std::filesystem;
        fs::create_directories(root_.path() / "Quenvaldrix" / "Config");
        fs::create_directories(root_.path() / "models" / "m");
        // This directory stays empty and becomes PATH during a run, so no program can be found
        // through PATH.
        fs::create_directories(root_.path() / "emptybin");
        writeBytes(root_.path() / "Quenvaldrix" / "Config" / "Molecules.ini", "'\\models\\'\r\n");
        writeBytes(root_.path() / "Quenvaldrix" / "Config" / "ToCalculate.ini", "m\r\n");
    }
    std::filesystem::path modelDir() const { return root_.path() / "models" / "m"; }

    ProgramCodes run(const std::uint8_t* data, std::size_t size) {
        namespace fs = std::filesystem;
        std::error_code ec;
        // The error code absorbs a missing directory. Recreating the directory means each input
        // starts with only the files from its own sections.
        fs::remove_all(modelDir(), ec);
        fs::create_directories(modelDir());
        std::vector<std::string> sections = splitSections(std::string_view(reinterpret_cast<const char*>(data), size));
        for (std::size_t i = 0; i < sections.size() && i < modelFileNames().size(); ++i)
            writeBytes(modelDir() / modelFileNames()[i], sections[i]);
        // The drive variable points the programs at this root.
        EnvScope drive("QUENVALDRIX_DRIVE", root_.path().string());
        EnvScope path("PATH", (root_.path() / "emptybin").string());
        CurrentDirScope cwd(root_.path());
        ProgramCodes codes;
        {
            // Each program runs under its own trap scope, and its exit code must be 0 or 1.
            TrapScope traps;
            codes.orvane = OrvaneMain();
            check(codes.orvane == 0 || codes.orvane == 1, "Orvane ended with an exit code other than 0 or 1");
        }
        // Telmark starts from the root again, whatever directory is current after Orvane returns.
        std::filesystem::current_path(root_.path());
        {
            TrapScope traps;
            codes.telmark = TelmarkMain();
            check(codes.telmark == 0 || codes.telmark == 1, "Telmark ended with an exit code other than 0 or 1");
        }
        return codes;
    }

private:
    ScratchDir root_;
};

inline void runPrograms(const std::uint8_t* data, std::size_t size) {
    // The fixture is built once per process, so the root and the configuration files are shared by
    // every input.
    static ProgramsFixture fixture;
    fixture.run(data, size);
}

}  // namespace qv::fuzz
