// Scale benchmark: generates large, exactly symmetric models (a D6h flake of
// fused hexagonal rings with H on the rim, an Oh simple-cubic cluster), each at
// three sizes of about 1,000, 4,000 and 16,000 internal coordinates, with all
// stretches, bends and torsions and their Wilson s-vectors. Runs Orvane and
// then Telmark on each as child processes, and prints wall time and peak
// memory per program, output sizes and the growth between sizes. Checks the
// group found, the exit codes, the C-matrix against the counts and Ts.txt
// against the block sizes; at the smallest size the output files must match
// the checksums stored in reference_checksums.txt.
//
// Usage: scale_bench [--small] [--record] [--repeat R] [--model sheet|cube]
//                    [--size 1|2|3] [--keep DIR]
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using V3 = std::array<double, 3>;

// Small value-based 3-vector helpers. Every geometric quantity below (bond directions, bend and
// torsion s-vectors, hydrogen placement) is built from these.
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 mul(const V3& a, double f) { return {a[0] * f, a[1] * f, a[2] * f}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const V3& a) { return std::sqrt(dot(a, a)); }

// Atom data held in parallel vectors by 0-based atom index. pos and mass are filled together, and
// nbr is sized to pos by linkNeighbours or by sheet.
struct Molecule {
    std::vector<V3> pos;
    std::vector<double> mass;
    std::vector<std::vector<int>> nbr;  // 0-based, ascending
};

// Counts and file texts of one generated model. Nq counts stretches, Na bends and Nh torsions,
// exactly as writeModel emits them, so N() is the number of internal coordinates the scale targets
// are measured against.
struct ModelText {
    int NAt = 0, Nq = 0, Na = 0, Nh = 0;
    std::string masses, coords, bq, ba, bh;
    int N() const { return Nq + Na + Nh; }
};

// A leading space separates fields. Comparing with 0.0 turns -0.0 (for example from mul(e, -1.0)
// on a zero component) into +0.0, so "-0.00000000" never appears.
void put(std::string& out, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %.8f", v == 0.0 ? 0.0 : v);
    out += buf;
}

void record(std::string& out, const std::vector<int>& atoms, const std::vector<V3>& s) {
    for (int a : atoms) out += std::to_string(a + 1) + " ";
    for (const V3& v : s)
        for (double c : v) put(out, c);
    out += "\r\n";
}

// |u x v| = |u||v| sin(angle), so this tests sin(angle) < 1e-6 without dividing. Bends and
// torsions on such triples are skipped because their s-vectors divide by sin(angle).
bool linear(const Molecule& m, int a, int b, int c) {
    const V3 u = sub(m.pos[a], m.pos[b]), v = sub(m.pos[c], m.pos[b]);
    return norm(cross(u, v)) < 1e-6 * norm(u) * norm(v);
}

// Wilson s-vectors of all stretches, bends and torsions; a torsion A-B-C-D is
// written as the halves A B C / B C D, each half's vectors along the normal of
// its plane, which add up to the torsion's s-vectors.
ModelText writeModel(const Molecule& m) {
    ModelText t;
    t.NAt = static_cast<int>(m.pos.size());
    for (int i = 0; i < t.NAt; ++i) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%.5f\r\n", m.mass[i]);
        t.masses += buf;
        std::snprintf(buf, sizeof buf, "%.8f %.8f %.8f\r\n", m.pos[i][0], m.pos[i][1], m.pos[i][2]);
        t.coords += buf;
    }
    // Stretches: the j < i test writes each bond once, from its lower-index atom. The s-vectors
    // are -e on i and +e on j, with e the unit vector from i to j.
    for (int i = 0; i < t.NAt; ++i)
        for (int j : m.nbr[i]) {
            if (j < i) continue;
            const V3 e = mul(sub(m.pos[j], m.pos[i]), 1.0 / norm(sub(m.pos[j], m.pos[i])));
            record(t.bq, {i, j}, {mul(e, -1.0), e});
            ++t.Nq;
        }
    // Bends: each unordered neighbour pair (a, c) of centre b, with a < c because nbr is ascending
    // and y > x. Centre b gets -(sa + sc), so the three vectors sum to zero. At a right angle cs =
    // 0 and sn = 1, so sa is -e2 / r1.
    for (int b = 0; b < t.NAt; ++b) {
        const auto& nb = m.nbr[b];
        for (std::size_t x = 0; x < nb.size(); ++x)
            for (std::size_t y = x + 1; y < nb.size(); ++y) {
                const int a = nb[x], c = nb[y];
                if (linear(m, a, b, c)) continue;
                const V3 u = sub(m.pos[a], m.pos[b]), v = sub(m.pos[c], m.pos[b]);
                const double r1 = norm(u), r2 = norm(v);
                const V3 e1 = mul(u, 1 / r1), e2 = mul(v, 1 / r2);
                const double cs = dot(e1, e2), sn = std::sqrt(1 - cs * cs);
                const V3 sa = mul(sub(mul(e1, cs), e2), 1 / (r1 * sn));
                const V3 sc = mul(sub(mul(e2, cs), e1), 1 / (r2 * sn));
                record(t.ba, {a, b, c}, {sa, mul(add(sa, sc), -1.0), sc});
                ++t.Na;
            }
    }
    // Torsions: each central bond b-c is taken once (c > b), so A-B-C-D and D-C-B-A are not both
    // written. d == a excludes three-membered rings, and each linear end angle is skipped.
    for (int b = 0; b < t.NAt; ++b)
        for (int c : m.nbr[b]) {
            if (c < b) continue;
            for (int a : m.nbr[b]) {
                if (a == c || linear(m, a, b, c)) continue;
                for (int d : m.nbr[c]) {
                    if (d == b || d == a || linear(m, b, c, d)) continue;
                    const V3 F = sub(m.pos[a], m.pos[b]), G = sub(m.pos[b], m.pos[c]), H = sub(m.pos[d], m.pos[c]);
                    const V3 A = cross(F, G), B = cross(H, G);
                    const double gl = norm(G), aa = dot(A, A), bb = dot(B, B);
                    const double fg = dot(F, G) / (aa * gl), hg = dot(H, G) / (bb * gl);
                    // In each half the three vectors sum to zero. For example, sA + sB1 + sC1 = A
                    // * (-gl/aa + gl/aa + fg - fg), which is 0, and likewise for B.
                    const V3 sA = mul(A, -gl / aa);
                    const V3 sB1 = add(mul(A, gl / aa), mul(A, fg));
                    const V3 sC1 = mul(A, -fg);
                    const V3 sB2 = mul(B, -hg);
                    const V3 sC2 = add(mul(B, -gl / bb), mul(B, hg));
                    const V3 sD = mul(B, gl / bb);
                    record(t.bh, {a, b, c, b, c, d}, {sA, sB1, sC1, sB2, sC2, sD});
                    ++t.Nh;
                }
            }
        }
    return t;
}

// Links every pair whose distance is within 1e-3 of bond. It is quadratic in atoms and clears any
// previous lists first. Pairs whose higher index is below from are never tested; the default 0
// tests all pairs.
void linkNeighbours(Molecule& m, double bond, std::size_t from = 0) {
    m.nbr.assign(m.pos.size(), {});
    for (std::size_t i = 0; i < m.pos.size(); ++i)
        for (std::size_t j = std::max(i + 1, from); j < m.pos.size(); ++j) {
            if (std::fabs(norm(sub(m.pos[i], m.pos[j])) - bond) < 1e-3) {
                m.nbr[i].push_back(static_cast<int>(j));
                m.nbr[j].push_back(static_cast<int>(i));
            }
        }
    // Sorting keeps the ascending order that writeModel's a < c bend pairing relies on.
    for (auto& v : m.nbr) std::sort(v.begin(), v.end());
}

// Hexagonal flake of 1 + 3k(k+1) fused rings centred on a ring, planar in xy;
// every rim carbon with two carbon neighbours carries an H.
Molecule sheet(int k) {
    // d is the C-C spacing and ch the C-H distance. Neighbouring ring centres are s3 * d apart.
    const double d = 1.42, ch = 1.09, s3 = std::sqrt(3.0);
    Molecule m;
    std::map<std::pair<long, long>, int> seen;
    for (int i = -k; i <= k; ++i)
        for (int j = -k; j <= k; ++j) {
            // Axial ring coordinates (i, j) with |i|, |j|, |i+j| <= k give the hexagonal outline.
            // k = 1 keeps the centre ring plus 6 around it, which is 7 = 1 + 3*1*2.
            if (std::abs(i + j) > k) continue;
            const double cx = s3 * d * (i + 0.5 * j), cy = 1.5 * d * j;
            for (int v = 0; v < 6; ++v) {
                // Vertices start at 90 degrees and step by 60, so each ring has a vertex on +y.
                const double ang = M_PI / 2 + v * M_PI / 3;
                const V3 p = {cx + d * std::cos(ang), cy + d * std::sin(ang), 0.0};
                // Fused rings share vertices. Rounding to thousandths merges the copies that
                // trigonometry makes only nearly equal, so each carbon is stored once.
                const auto key = std::make_pair(std::lround(p[0] * 1000), std::lround(p[1] * 1000));
                if (seen.count(key)) continue;
                seen[key] = static_cast<int>(m.pos.size());
                m.pos.push_back(p);
                m.mass.push_back(12.011);
            }
        }
    // Only carbons exist at this point, so all links are C-C.
    linkNeighbours(m, d);
    const std::size_t carbons = m.pos.size();
    for (std::size_t i = 0; i < carbons; ++i) {
        if (m.nbr[i].size() != 2) continue;
        // The sum of the two bond vectors pointing away from the neighbours bisects the outer
        // angle. The H goes ch along it, in the ring plane.
        const V3 out = add(sub(m.pos[i], m.pos[m.nbr[i][0]]), sub(m.pos[i], m.pos[m.nbr[i][1]]));
        m.pos.push_back(add(m.pos[i], mul(out, ch / norm(out))));
        m.mass.push_back(1.008);
    }
    // C-H bonds: each H to its carbon only.
    std::vector<std::vector<int>> nbr = m.nbr;
    nbr.resize(m.pos.size());
    // h walks the H indices in the same order they were appended above. It tests m.nbr, which
    // still holds carbon-only lists, because in nbr the carbon has already gained its H and would
    // have three entries.
    for (std::size_t h = carbons, i = 0; i < carbons; ++i) {
        if (m.nbr[i].size() != 2) continue;
        nbr[i].push_back(static_cast<int>(h));
        nbr[h].push_back(static_cast<int>(i));
        ++h;
    }
    for (auto& v : nbr) std::sort(v.begin(), v.end());
    m.nbr = nbr;
    return m;
}

// Simple cubic cluster of n x n x n atoms centred at the origin.
Molecule cube(int n) {
    // a is the lattice spacing. linkNeighbours then links only face neighbours, since diagonals
    // are sqrt(2) * a. For n = 2: 8 atoms, 12 bonds, 24 right-angle bends and 48 torsions, so N =
    // 84.
    const double a = 2.35;
    Molecule m;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int l = 0; l < n; ++l) {
                // Centring on the origin puts the cluster's symmetry centre at 0, with coordinates
                // in units of a from -c to +c.
                const double c = (n - 1) / 2.0;
                m.pos.push_back({(i - c) * a, (j - c) * a, (l - c) * a});
                m.mass.push_back(28.0855);
            }
    linkNeighbours(m, a);
    return m;
}

// ---- checksums ----

std::uint64_t fnv1a(const std::string& data) {
    // 64-bit FNV-1a: each byte is XORed in, then multiplied. Any byte counts, including CR and LF,
    // so line-ending changes alter the sum.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Reads the file byte for byte. If nothing can be read the result is empty, which makes the later
// group, count and checksum checks fail rather than abort.
std::string readWhole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode writes the CRLF line ends exactly as composed.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// ---- child processes ----

struct Run {
    // Reply of one program run. maxRssKb is ru_maxrss, which is kilobytes on Linux.
    int exitCode = -1;
    double seconds = 0;
    long maxRssKb = 0;
};

// Times a fork and exec of program until it is reaped, so exec start-up is included. The program
// runs in root with the model drive pointing at root, and its console output goes to
// root/console.txt.
Run runProgram(const std::string& program, const fs::path& root, const fs::path& binDir) {
    const auto t0 = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (child == 0) {
        ::setenv("QUENVALDRIX_DRIVE", root.c_str(), 1);
        ::setenv("PATH", binDir.c_str(), 1);  // no viewer on the path
        const std::string out = (root / "console.txt").string();
        std::FILE* f = std::freopen(out.c_str(), "w", stdout);
        (void)f;
        // 126 marks a failed chdir and 127 a failed exec, so both differ from the program's own
        // codes.
        if (::chdir(root.c_str()) != 0) ::_exit(126);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 on this exact child returns its own resource usage. It is retried on EINTR so an
    // interrupted wait is not taken as a failure.
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            std::exit(2);
        }
    }
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A signal death is reported as 128 + signal number, which is never 0, so it counts as a
    // failure.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

// The programs are started from a small launcher process forked before any
// model is generated: a child's peak memory counts the image it was forked
// from, which must not include the benchmark's own model texts.
struct Launcher {
    int toLauncher = -1, fromLauncher = -1;

    // Two pipes: cmd carries one program path per line to the launcher, and res carries one "exit
    // seconds rss" line back per path, in the same order. Each side closes the ends it does not
    // use.
    void start(const fs::path& root) {
        int cmd[2], res[2];
        if (::pipe(cmd) != 0 || ::pipe(res) != 0) {
            std::perror("pipe");
            std::exit(2);
        }
        if (::fork() == 0) {
            ::close(cmd[1]);
            ::close(res[0]);
            std::FILE* in = ::fdopen(cmd[0], "r");
            char line[4096];
            // The loop ends when the parent's write end closes, which happens at the latest when
            // the benchmark exits.
            while (std::fgets(line, sizeof line, in) != nullptr) {
                std::string program(line);
                while (!program.empty() && program.back() == '\n') program.pop_back();
                const Run r = runProgram(program, root, root / "bin");
                char out[128];
                const int n = std::snprintf(out, sizeof out, "%d %.9f %ld\n", r.exitCode, r.seconds, r.maxRssKb);
                if (::write(res[1], out, static_cast<std::size_t>(n)) != n) ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(cmd[0]);
        ::close(res[1]);
        toLauncher = cmd[1];
        fromLauncher = res[0];
    }

    // Strictly one request then one reply. The reply is read byte by byte up to its newline, so no
    // later reply can be consumed early.
    Run run(const std::string& program) {
        const std::string line = program + "\n";
        if (::write(toLauncher, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::exit(2);
        std::string reply;
        char c;
        while (::read(fromLauncher, &c, 1) == 1 && c != '\n') reply += c;
        Run r;
        std::istringstream in(reply);
        in >> r.exitCode >> r.seconds >> r.maxRssKb;
        return r;
    }
};

// ---- result checks ----

std::vector<long long> numbers(const std::string& text, std::size_t limit) {
    std::vector<long long> v;
    std::istringstream in(text);
    long long x;
    while (v.size() < limit && in >> x) v.push_back(x);
    return v;
}

// Counts maximal runs of non-blank characters; for example " 1.0  2.0\r\n3" gives 3. Ts.txt is
// judged by this count alone.
std::size_t countFields(const std::string& text) {
    std::size_t count = 0;
    bool inField = false;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\r' || c == '\n' || c == '\t';
        if (!blank && !inField) ++count;
        inField = !blank;
    }
    return count;
}

// Returns the first whitespace-separated token within 40 characters after the first "Symmetry
// group", or "" if the key is absent.
std::string groupOf(const std::string& symmetry) {
    const std::string key = "Symmetry group";
    const std::size_t at = symmetry.find(key);
    if (at == std::string::npos) return "";
    std::istringstream in(symmetry.substr(at + key.size(), 40));
    std::string g;
    in >> g;
    return g;
}

// Gathers every failure rather than stopping at the first. ok is false once any is recorded.
struct Outcome {
    bool ok = true;
    std::vector<std::string> problems;
    void fail(const std::string& s) {
        ok = false;
        problems.push_back(s);
    }
};

// InfTable.txt is written with seven values, so eight after the run shows it was rewritten. The
// eighth value is the block count compared with Cmatrix.txt.
void checkOutputs(const fs::path& dir, const ModelText& t, const std::string& group, Outcome& o) {
    const std::string found = groupOf(readWhole(dir / "Symmetry.txt"));
    if (found != group) o.fail("group " + found + " instead of " + group);
    const auto inf = numbers(readWhole(dir / "InfTable.txt"), 8);
    if (inf.size() != 8 || inf[6] != t.N()) {
        o.fail("InfTable.txt not rewritten with eight values");
        // The remaining checks need inf[7], so they stop here.
        return;
    }
    // Layout read: block count, symmetry-coordinate count and total term count, then one size per
    // block, then per coordinate a term count followed by that many (1-based index, coefficient)
    // pairs.
    const std::string cm = readWhole(dir / "Cmatrix.txt");
    std::istringstream in(cm);
    long long Nblk = 0, Nsc = 0, Nterm = 0;
    in >> Nblk >> Nsc >> Nterm;
    if (Nblk != inf[7]) o.fail("Cmatrix.txt block count differs from InfTable.txt");
    if (Nsc != t.N()) o.fail("Cmatrix.txt holds " + std::to_string(Nsc) + " symmetry coordinates, not N");
    // The clamp at zero avoids building a vector from a negative count.
    std::vector<long long> sizes(static_cast<std::size_t>(std::max(0LL, Nblk)));
    long long sum = 0, triangle = 0;
    for (auto& s : sizes) {
        in >> s;
        sum += s;
        // Ts.txt is expected to hold each block's upper triangle. Blocks of 2 and 3 need 3 + 6 = 9
        // values.
        triangle += s * (s + 1) / 2;
    }
    if (sum != Nsc) o.fail("block sizes do not add up to Nsc");
    long long terms = 0;
    for (long long k = 0; k < Nsc && in; ++k) {
        long long cnt = 0;
        in >> cnt;
        terms += cnt;
        for (long long m = 0; m < cnt; ++m) {
            long long idx;
            double coef;
            in >> idx >> coef;
            if (idx < 1 || idx > t.N()) o.fail("term index out of range");
        }
    }
    if (!in || terms != Nterm) o.fail("Cmatrix.txt term count inconsistent");
    const std::size_t tsValues = countFields(readWhole(dir / "Ts.txt"));
    if (static_cast<long long>(tsValues) != triangle)
        o.fail("Ts.txt holds " + std::to_string(tsValues) + " values, blocks need " + std::to_string(triangle));
}

struct Stage {
    std::string name;
    Run run;
};

struct Result {
    std::string model;
    int param = 0;
    int N = 0;
    // Byte totals kept as double for the MB and ratio arithmetic in the report.
    double modelBytes = 0, outputBytes = 0, largestOutput = 0;
    std::vector<Stage> stages;
    bool ok = true;
};

// Files checksummed at the smallest size. InfTable.txt is included because the run rewrites it.
const std::vector<std::string> kChecked = {"Symmetry.txt", "Cmatrix.txt", "InfTable.txt", "Ts.txt", "Tp.txt"};

}  // namespace

int main(int argc, char** argv) {
    bool smallOnly = false, recordSums = false;
    int repeat = 1, onlySize = 0;
    std::string onlyModel;
    fs::path keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--small") smallOnly = true;
        else if (a == "--record") recordSums = true, smallOnly = true;
        else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--model" && i + 1 < argc) onlyModel = argv[++i];
        else if (a == "--size" && i + 1 < argc) onlySize = std::atoi(argv[++i]);
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--small] [--record] [--repeat R] [--model sheet|cube] [--size 1|2|3] [--keep DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    // The reference file is read as whitespace-separated triples "model file hex", keyed by "model
    // file". If the file is absent the map is empty, and every comparison fails unless --record is
    // given.
    const fs::path sumsFile = fs::path(QV_BENCH_SOURCE_DIR) / "reference_checksums.txt";
    std::map<std::string, std::string> reference;
    {
        std::istringstream in(readWhole(sumsFile));
        for (std::string name, file, hex; in >> name >> file >> hex;) reference[name + " " + file] = hex;
    }
    std::string recorded;

    // A per-process temporary directory, unless --keep names one. A kept directory is not removed
    // at the end.
    fs::path root = keep.empty() ? fs::temp_directory_path() / ("qv_scale_" + std::to_string(::getpid())) : keep;
    Launcher launcher;
    // The launcher only starts programs when asked, so the directories created after it exist by
    // the first run.
    launcher.start(root);
    fs::create_directories(root / "Quenvaldrix" / "Config");
    fs::create_directories(root / "bin");
    // The programs receive root as QUENVALDRIX_DRIVE. Models are written under
    // root/Quenvaldrix/Models to match the drive path given here.
    writeFile(root / "Quenvaldrix" / "Config" / "Molecules.ini", "'C:\\Quenvaldrix\\Models\\'\r\n");

    struct Family {
        std::string name, group;
        Molecule (*make)(int);
        int firstParam;
    };
    // firstParam is the smallest size tried for each family: one ring layer for the sheet, an edge
    // of 2 for the cube.
    const std::vector<Family> families = {{"sheet", "D6h", sheet, 1}, {"cube", "Oh", cube, 2}};
    const std::vector<int> targets = {1000, 4000, 16000};
    std::vector<Result> results;
    bool allOk = true;

    for (const Family& fam : families) {
        if (!onlyModel.empty() && onlyModel != fam.name) continue;
        int param = fam.firstParam;
        for (std::size_t ti = 0; ti < targets.size(); ++ti) {
            if (smallOnly && ti > 0) break;
            const bool skip = onlySize != 0 && onlySize != static_cast<int>(ti) + 1;
            // The size parameter whose coordinate count is nearest the target.
            int best = param;
            long bestDist = -1;
            // Tries each size upward until N reaches the target and keeps the nearest. On a tie
            // the strict < keeps the smaller size; for example, N = 900 and N = 1,100 around 1,000
            // keep the first.
            for (int p = param;; ++p) {
                const ModelText t = writeModel(fam.make(p));
                const long dist = std::labs(t.N() - targets[ti]);
                if (bestDist < 0 || dist < bestDist) best = p, bestDist = dist;
                if (t.N() >= targets[ti]) break;
            }
            // The next target's search starts past this size, so the three sizes strictly
            // increase.
            param = best + 1;
            // Skipped sizes still advance param, so --size 2 picks the same model as a full run.
            if (skip) continue;
            const ModelText t = writeModel(fam.make(best));
            const std::string name = fam.name + std::to_string(ti + 1);
            const fs::path dir = root / "Quenvaldrix" / "Models" / name;
            fs::create_directories(dir);
            // Names the single model the programs are to process.
            writeFile(root / "Quenvaldrix" / "Config" / "ToCalculate.ini", name + "\r\n");

            Result res;
            res.model = name;
            res.param = best;
            res.N = t.N();
            Outcome outcome;
            for (int r = 0; r < repeat; ++r) {
                // Emptying the directory on each repeat keeps outputs of an earlier run from being
                // checked or measured.
                for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
                // Seven values: atoms, stretches, bends, two zero counts, torsions and N.
                const std::string inf = std::to_string(t.NAt) + " " + std::to_string(t.Nq) + " " +
                                        std::to_string(t.Na) + " 0 0 " + std::to_string(t.Nh) + " " +
                                        std::to_string(t.N()) + "\r\n";
                writeFile(dir / "InfTable.txt", inf);
                writeFile(dir / "AtomMasses.txt", t.masses);
                writeFile(dir / "AtomCoords.txt", t.coords);
                writeFile(dir / "BqStructures.txt", t.bq);
                writeFile(dir / "BaStructures.txt", t.ba);
                writeFile(dir / "BhStructures.txt", t.bh);
                res.modelBytes = static_cast<double>(inf.size() + t.masses.size() + t.coords.size() + t.bq.size() +
                                                     t.ba.size() + t.bh.size());
                std::vector<Stage> stages;
                // Orvane runs before Telmark, and Telmark is not started if Orvane fails.
                for (const char* prog : {QV_ORVANE_PATH, QV_TELMARK_PATH}) {
                    Stage s{fs::path(prog).filename().string(), launcher.run(prog)};
                    stages.push_back(s);
                    if (s.run.exitCode != 0) break;
                }
                // Across repeats the best wall time and the worst peak memory are kept, over the
                // stages both runs reached. Exit codes are those of the first run.
                if (res.stages.empty()) {
                    res.stages = stages;
                } else {
                    for (std::size_t k = 0; k < stages.size() && k < res.stages.size(); ++k) {
                        res.stages[k].run.seconds = std::min(res.stages[k].run.seconds, stages[k].run.seconds);
                        res.stages[k].run.maxRssKb = std::max(res.stages[k].run.maxRssKb, stages[k].run.maxRssKb);
                    }
                }
            }
            for (const Stage& s : res.stages)
                if (s.run.exitCode != 0) outcome.fail(s.name + " exit code " + std::to_string(s.run.exitCode));
            if (fs::exists(dir / "Errors.txt") && fs::file_size(dir / "Errors.txt") > 0)
                outcome.fail("Errors.txt written:\n" + readWhole(dir / "Errors.txt"));
            // The output structure is only examined when the programs succeeded and wrote no
            // errors.
            if (outcome.ok) checkOutputs(dir, t, fam.group, outcome);
            for (const std::string& f : {std::string("Symmetry.txt"), std::string("Cmatrix.txt"),
                                         std::string("Ts.txt"), std::string("Tp.txt")}) {
                if (!fs::exists(dir / f)) continue;
                const double size = static_cast<double>(fs::file_size(dir / f));
                res.outputBytes += size;
                res.largestOutput = std::max(res.largestOutput, size);
            }
            // Checksums are taken at the first size only. With --size 2 or 3 that size is skipped,
            // so nothing is checksummed.
            if (ti == 0) {
                for (const std::string& f : kChecked) {
                    if (!fs::exists(dir / f)) continue;
                    char hex[17];
                    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(readWhole(dir / f))));
                    const std::string key = name + " " + f;
                    recorded += key + " " + hex + "\n";
                    // In record mode the sums are only collected, for writing at the end.
                    if (recordSums) continue;
                    auto it = reference.find(key);
                    if (it == reference.end()) {
                        outcome.fail("no reference checksum for " + key);
                    } else if (it->second != hex) {
                        outcome.fail("CHECKSUM MISMATCH for " + key + ": " + hex + " instead of " + it->second);
                    }
                }
            }
            res.ok = outcome.ok;
            allOk = allOk && outcome.ok;
            std::printf("%-7s param %2d  NAt %5d  N %6d (q %d, a %d, h %d)  model files %.2f MB\n", name.c_str(), best,
                        t.NAt, t.N(), t.Nq, t.Na, t.Nh, res.modelBytes / 1e6);
            for (const Stage& s : res.stages)
                std::printf("    %-8s exit %d  wall %8.3f s  peak %8.1f MB\n", s.name.c_str(), s.run.exitCode,
                            s.run.seconds, s.run.maxRssKb / 1024.0);
            // The limit is printed for reading only, not checked. It is in MiB, while the other
            // sizes are in MB (1e6 bytes).
            std::printf("    outputs %.2f MB, largest %.2f MB; peak limit (3 x largest + model) %.1f MB\n",
                        res.outputBytes / 1e6, res.largestOutput / 1e6,
                        (3 * res.largestOutput + res.modelBytes) / 1048576.0);
            for (const std::string& p : outcome.problems) std::printf("    *** FAILED: %s\n", p.c_str());
            std::fflush(stdout);
            results.push_back(res);
        }
    }

    std::printf("\nGrowth between sizes (time ratio / output ratio; at most about 1.5 wanted):\n");
    for (std::size_t i = 1; i < results.size(); ++i) {
        const Result& a = results[i - 1];
        const Result& b = results[i];
        // Names differ only in their final size digit, so cutting it compares the family. Pairs
        // across families are skipped.
        if (a.model.substr(0, a.model.size() - 1) != b.model.substr(0, b.model.size() - 1)) continue;
        // Divisors are clamped (1 byte, 1 ms, 1 kB) so empty or failed runs give no division by
        // zero. The bracketed figure is time growth per output growth: output x4.00 and time x5.00
        // print 1.25.
        const double out = b.outputBytes / std::max(1.0, a.outputBytes);
        std::printf("  %s -> %s: N x%.2f, output x%.2f", a.model.c_str(), b.model.c_str(),
                    static_cast<double>(b.N) / a.N, out);
        for (std::size_t k = 0; k < a.stages.size() && k < b.stages.size(); ++k) {
            const double tr = b.stages[k].run.seconds / std::max(1e-3, a.stages[k].run.seconds);
            const double mr = static_cast<double>(b.stages[k].run.maxRssKb) / std::max(1L, a.stages[k].run.maxRssKb);
            std::printf("  | %s time x%.2f (%.2f), peak x%.2f", a.stages[k].name.c_str(), tr, tr / out, mr);
        }
        std::printf("\n");
    }
    if (recordSums) {
        // Holds only the lines collected at the first size.
        writeFile(sumsFile, recorded);
        std::printf("\nreference checksums written to %s\n", sumsFile.c_str());
    }
    if (keep.empty()) fs::remove_all(root);
    std::printf("\n%s\n", allOk ? "ALL CHECKS PASSED" : "*** SOME CHECKS FAILED ***");
    return allOk ? 0 : 1;
}
