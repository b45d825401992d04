// Benchmark of the kinetic builder on synthetic models: parallel planar
// zig-zag chains (a sheet), each with all its stretches, bends and torsions.
// Times TU formation in this process and whole Telmark runs as a child
// process (one block: Tp.txt; one block per chain: Cmatrix.txt and Ts.txt).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/structfiles.h"
#include "kinetic/kinetic_matrix.h"

namespace fs = std::filesystem;

namespace {

constexpr int kChainAtoms = 36;                     // 33 + 34 + 33 = 100 coordinates per chain
// 3 * 36 - 6 = 102. This equals the 35 stretches, 34 bends and 33 torsions makeModel writes per
// chain, and cmatrixByChain uses it as each block's size.
constexpr int kChainCoords = 3 * kChainAtoms - 6;

// records holds the same coordinates as the text files, all stretches first, then bends, then
// torsions, matching the global numbering. Atom numbers are 1-based.
struct Model {
    int NAt = 0, Nq = 0, Na = 0, Nh = 0;
    std::string masses, bq, ba, bh;
    std::vector<qv::StructureRecord> records;
};

// s-vector components that vary with the position, not physically exact but
// of realistic size and sparsity.
float component(int a, int t, int x) { return static_cast<float>(0.3 + 0.7 * std::sin(1.7 * a + 2.3 * t + 0.9 * x)); }

Model makeModel(int chains) {
    Model m;
    m.NAt = chains * kChainAtoms;
    std::ostringstream masses, bq, ba, bh;
    std::vector<qv::StructureRecord> q, a, h;
    auto add = [](std::ostringstream& out, std::vector<qv::StructureRecord>& list, qv::Family f,
                  const std::vector<int>& atoms) {
        qv::StructureRecord r;
        r.family = f;
        r.atomCount = static_cast<int>(atoms.size());
        for (std::size_t t = 0; t < atoms.size(); ++t) {
            r.atoms[t] = atoms[t];
            out << atoms[t] << ' ';
        }
        for (std::size_t t = 0; t < atoms.size(); ++t)
            for (int x = 0; x < 3; ++x) {
                r.vectors[t][x] = component(atoms[t], static_cast<int>(t), x);
                char buf[32];
                // The text is printed from the stored float, so the file Telmark reads and the
                // in-process records carry identical values.
                std::snprintf(buf, sizeof buf, " %.8f", static_cast<double>(r.vectors[t][x]));
                out << buf;
            }
        out << "\r\n";
        list.push_back(r);
    };
    for (int c = 0; c < chains; ++c) {
        const int base = c * kChainAtoms;
        // Odd positions in a chain get 12.0 and even positions 13.0.
        for (int i = 1; i <= kChainAtoms; ++i) masses << (i % 2 ? "12.0" : "13.0") << "\r\n";
        for (int i = 1; i < kChainAtoms; ++i) add(bq, q, qv::Family::q, {base + i, base + i + 1});
        for (int i = 1; i + 1 < kChainAtoms; ++i) add(ba, a, qv::Family::a, {base + i, base + i + 1, base + i + 2});
        for (int i = 1; i + 2 < kChainAtoms; ++i)
            add(bh, h, qv::Family::h, {base + i, base + i + 1, base + i + 2, base + i + 1, base + i + 2, base + i + 3});
    }
    m.Nq = static_cast<int>(q.size());
    m.Na = static_cast<int>(a.size());
    m.Nh = static_cast<int>(h.size());
    m.masses = masses.str();
    m.bq = bq.str();
    m.ba = ba.str();
    m.bh = bh.str();
    m.records = q;
    m.records.insert(m.records.end(), a.begin(), a.end());
    m.records.insert(m.records.end(), h.begin(), h.end());
    return m;
}

// One block per chain: symmetry coordinate k = internal coordinate k, in chain order.
std::string cmatrixByChain(const Model& m, int chains) {
    std::ostringstream out;
    const int N = m.Nq + m.Na + m.Nh;
    out << chains << ' ' << N << ' ' << N << "\r\n";
    for (int c = 0; c < chains; ++c) out << kChainCoords << (c % 6 == 5 ? "\r\n" : " ");
    out << "\r\n";
    const int per[3] = {kChainAtoms - 1, kChainAtoms - 2, kChainAtoms - 3};
    const int start[3] = {0, m.Nq, m.Nq + m.Na};
    for (int c = 0; c < chains; ++c)
        for (int f = 0; f < 3; ++f)
            for (int i = 0; i < per[f]; ++i) out << "1\r\n" << start[f] + c * per[f] + i + 1 << " 1.0\r\n";
    return out.str();
}

void writeFile(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Figures {
    int N = 0;
    double tu = 0, tpRun = 0, tsRun = 0;
    double tpValues = 0, tsValues = 0;
    std::uintmax_t tpBytes = 0, tsBytes = 0;
};

// Runs through the shell with stdout discarded. The wall time is returned even when the run fails.
double runTelmark(const fs::path& root) {
    const std::string cmd = "QUENVALDRIX_DRIVE='" + root.string() + "' '" QV_TELMARK_PATH "' > /dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const double t = seconds(t0);
    if (rc != 0) std::fprintf(stderr, "Telmark failed (status %d)\n", rc);
    return t;
}

Figures measure(int chains, const fs::path& root) {
    const Model m = makeModel(chains);
    Figures f;
    f.N = m.Nq + m.Na + m.Nh;

    qv::SparseBMat b;
    b.NAt = m.NAt;
    for (const auto& r : m.records) qv::addStructureRecord(b, r);
    std::vector<float> recip;
    // For 0-based atom a this uses the same 12/13 mass as the line for atom a + 1 written in
    // makeModel.
    for (int a = 0; a < m.NAt; ++a) recip.push_back(static_cast<float>(1.088 / (a % 2 ? 13.0 : 12.0)));
    // Only incidence and TU formation are timed, not building b.
    const auto t0 = std::chrono::steady_clock::now();
    const qv::AtomIncidence inc = qv::atomIncidence(b);
    const qv::SparseTU TU = qv::formSparseTU(b, inc, recip);
    f.tu = seconds(t0);

    const fs::path dir = root / "Models" / "S";
    fs::create_directories(dir);
    writeFile(dir / "AtomMasses.txt", m.masses);
    writeFile(dir / "BqStructures.txt", m.bq);
    writeFile(dir / "BaStructures.txt", m.ba);
    writeFile(dir / "BhStructures.txt", m.bh);
    writeFile(dir / "Cmatrix.txt", cmatrixByChain(m, chains));
    const std::string counts = std::to_string(m.NAt) + " " + std::to_string(m.Nq) + " " + std::to_string(m.Na) +
                               " 0 0 " + std::to_string(m.Nh) + " " + std::to_string(f.N) + " ";

    // Two runs differ only in InfTable's final block count: first 1, then one per chain.
    writeFile(dir / "InfTable.txt", counts + "1\r\n");
    f.tpRun = runTelmark(root);
    f.tpBytes = fs::file_size(dir / "Tp.txt");
    // Full upper triangle. 20 chains give N = 2,040 and 2,081,820 values.
    f.tpValues = static_cast<double>(f.N) * (f.N + 1) / 2;
    // Removed after sizing so the next run's output stands alone.
    fs::remove(dir / "Tp.txt");

    writeFile(dir / "InfTable.txt", counts + std::to_string(chains) + "\r\n");
    f.tsRun = runTelmark(root);
    f.tsBytes = fs::file_size(dir / "Ts.txt");
    // 20 chains of 102 give 20 * 5,253 = 105,060 values.
    f.tsValues = static_cast<double>(chains) * kChainCoords * (kChainCoords + 1) / 2;
    fs::remove(dir / "Ts.txt");
    return f;
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, making a unique directory.
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "Quenvaldrix" / "Config");
    writeFile(root / "Quenvaldrix" / "Config" / "Molecules.ini", "'C:\\Models\\'\r\n");
    writeFile(root / "Quenvaldrix" / "Config" / "ToCalculate.ini", "'S'\r\n");

    std::vector<Figures> all;
    // N doubles between sizes: 2,040, 4,080, 8,160.
    for (int chains : {20, 40, 80}) all.push_back(measure(chains, root));
    fs::remove_all(root);

    std::printf("%6s %10s %12s %12s %10s %12s %12s %10s\n", "N", "TU s", "Tp run s", "Tp values", "Tp MB",
                "Ts run s", "Ts values", "Ts MB");
    for (const Figures& f : all)
        std::printf("%6d %10.4f %12.3f %12.0f %10.1f %12.3f %12.0f %10.2f\n", f.N, f.tu, f.tpRun, f.tpValues,
                    f.tpBytes / 1e6, f.tsRun, f.tsValues, f.tsBytes / 1e6);
    for (std::size_t k = 1; k < all.size(); ++k)
        std::printf("N %d -> %d: TU x%.2f, Tp run x%.2f (values x%.2f), Ts run x%.2f (values x%.2f)\n",
                    all[k - 1].N, all[k].N, all[k].tu / all[k - 1].tu, all[k].tpRun / all[k - 1].tpRun,
                    all[k].tpValues / all[k - 1].tpValues, all[k].tsRun / all[k - 1].tsRun,
                    all[k].tsValues / all[k - 1].tsValues);
    return 0;
}
