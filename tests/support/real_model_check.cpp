/*
 * Reads a model's input files and a program's outputs, and checks them against each other and
 * against an expected description. readModelFiles builds B from InfTable.txt, AtomMasses.txt and
 * the five B*Structures files. kineticMatrix turns B into T with an error bound per element,
 * readCmatrix and denseC give C, and readExpected gives the symmetry operations as signed
 * permutations of coordinates. Each check returns its findings, with an empty list meaning passed
 * and at most ten findings kept. randomRotation and writeMovedModel make a rotated and shifted
 * copy of a model.
 */
#include "tests/support/real_model_check.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace rmc {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Drops one trailing CR, so files with CR LF endings read like LF ones.
std::string stripCr(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Splits a line into its values: separated by blanks, tabs or commas.
std::vector<std::string> tokens(const std::string& line) {
    // Runs of separators count as one, so no empty value is ever produced: "1,,2" gives {"1","2"}.
    // A CR also separates.
    std::vector<std::string> out;
    std::string cur;
    for (char ch : line) {
        if (ch == ' ' || ch == '\t' || ch == ',' || ch == '\r') {
            if (!cur.empty()) out.push_back(cur), cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The whole token must be an integer. A second successful read means trailing text, so "3x" and
// "3.0" both fail.
int toInt(const std::string& s, const std::string& where) {
    std::istringstream in(s);
    long long v = 0;
    char extra = 0;
    if (!(in >> v) || (in >> extra)) fail(where + ": not an integer: '" + s + "'");
    return static_cast<int>(v);
}

// Fortran exponent letters are accepted: "1.5D-3" is read as 1.5E-3. Trailing text fails as in
// toInt.
double toReal(const std::string& s, const std::string& where) {
    std::string t = s;
    std::replace(t.begin(), t.end(), 'D', 'E');
    std::replace(t.begin(), t.end(), 'd', 'e');
    std::istringstream in(t);
    double v = 0;
    char extra = 0;
    if (!(in >> v) || (in >> extra)) fail(where + ": not a number: '" + s + "'");
    return v;
}

// Reads files record by record: a record starts on a new line, takes as many
// lines as it needs, and the rest of its last line is skipped.
class RecordReader {
public:
    // The whole file is read at once, and construction throws if it cannot be opened.
    explicit RecordReader(const fs::path& file) : name_(file.filename().string()) {
        lines_ = readLines(file);
    }
    // Takes values from whole lines until count are gathered. Surplus values on the last line used
    // are dropped, so the next record starts on a fresh line: with count 3, lines "1 2" and "3 4"
    // give 1,2,3 and discard 4. Blank lines add nothing. Running out of lines throws, naming the
    // file.
    std::vector<std::string> next(std::size_t count) {
        std::vector<std::string> out;
        while (out.size() < count) {
            if (pos_ >= lines_.size())
                fail(name_ + ": ends before a record of " + std::to_string(count) + " values");
            for (auto& t : tokens(lines_[pos_++])) {
                if (out.size() < count) out.push_back(t);
            }
        }
        return out;
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::vector<std::string> lines_;
    std::size_t pos_ = 0;
};

// Rows of A (sparse view): the non-zero entries of each row.
struct SparseRows {
    // For each row, pairs of column index and value, in column order.
    std::vector<std::vector<std::pair<int, double>>> rows;
};

// Only exactly-zero elements are left out.
SparseRows sparse(const Matrix& A) {
    SparseRows s;
    s.rows.resize(A.rows);
    for (int i = 0; i < A.rows; ++i)
        for (int j = 0; j < A.cols; ++j)
            if (A(i, j) != 0.0) s.rows[i].push_back({j, A(i, j)});
    return s;
}

// C M C^T for a sparse C.
Matrix sandwich(const SparseRows& C, const Matrix& M) {
    // Works in two passes that touch only the nonzeros of C. First CM = C·M, then S(p,q) = sum
    // over the nonzero C(q,l) of CM(p,l). S is square with C's row count. M is indexed by C's
    // column indices, so its side must equal C's column count.
    const int n = static_cast<int>(C.rows.size());
    Matrix CM(n, M.cols);
    for (int p = 0; p < n; ++p)
        for (auto [k, c] : C.rows[p])
            for (int l = 0; l < M.cols; ++l) CM(p, l) += c * M(k, l);
    Matrix S(n, n);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) {
            double s = 0;
            for (auto [l, c] : C.rows[q]) s += CM(p, l) * c;
            S(p, q) = s;
        }
    return S;
}

// Average of P_g M P_g^T over the operations.
Matrix groupAverage(const Matrix& M, const std::vector<SignedPerm>& ops) {
    // Under each operation, element (i,j) moves to (to[i],to[j]) with sign sign[i]·sign[j]. The
    // sum is divided by the number of operations. Example: identity plus a sign-free swap of
    // coordinates 0 and 1 turn [[a,b],[c,d]] into [[(a+d)/2,(b+c)/2],[(b+c)/2,(a+d)/2]].
    Matrix A(M.rows, M.cols);
    for (const auto& g : ops)
        for (int i = 0; i < M.rows; ++i)
            for (int j = 0; j < M.cols; ++j)
                A(g.to[i], g.to[j]) += g.sign[i] * g.sign[j] * M(i, j);
    for (auto& x : A.v) x /= static_cast<double>(ops.size());
    return A;
}

// Maps each coordinate to its block number: sizes {2,1} give {0,0,1}.
std::vector<int> blockOf(const std::vector<int>& blkSize) {
    std::vector<int> out;
    for (std::size_t b = 0; b < blkSize.size(); ++b)
        for (int k = 0; k < blkSize[b]; ++k) out.push_back(static_cast<int>(b));
    return out;
}

double maxAbs(const Matrix& A) {
    double m = 0;
    for (double x : A.v) m = std::max(m, std::fabs(x));
    return m;
}

// Seven significant digits, for messages.
std::string fmt(double x) {
    std::ostringstream o;
    o.precision(7);
    o << x;
    return o.str();
}

}  // namespace

// Throws when the file cannot be opened. Lines lose a trailing CR, and an empty file gives no
// lines.
std::vector<std::string> readLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot open " + file.string());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(stripCr(line));
    return lines;
}

std::string readWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot open " + file.string());
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

// InfTable.txt gives seven counts in the order NAt, Nq, Na, Ng, Nr, Nh, N. N must equal the five
// family counts summed, and it becomes B's row count. B has 3·NAt columns, where atom a's x, y and
// z sit at 3a, 3a+1 and 3a+2.
ModelFiles readModelFiles(const fs::path& dir) {
    ModelFiles m;
    {
        RecordReader r(dir / "InfTable.txt");
        auto v = r.next(7);
        int* dst[] = {&m.NAt, &m.Nq, &m.Na, &m.Ng, &m.Nr, &m.Nh, &m.N};
        for (int i = 0; i < 7; ++i) *dst[i] = toInt(v[i], r.name());
        if (m.N != m.Nq + m.Na + m.Ng + m.Nr + m.Nh) fail("InfTable.txt: N is not the sum");
    }
    {
        RecordReader r(dir / "AtomMasses.txt");
        // Each mass is read as its own record, so only the first value of each line counts.
        for (int i = 0; i < m.NAt; ++i) m.mass.push_back(toReal(r.next(1)[0], r.name()));
    }
    m.B = Matrix(m.N, 3 * m.NAt);
    // A record lists its 1-based atom numbers, then three components per atom, 4·atoms values in
    // all. Rows are filled family by family in the order q, a, g, r, h. The file of a family with
    // a zero count is never opened.
    struct Family {
        const char* file;
        int count;
        int atoms;
        bool sums;  // torsion halves: repeated atoms' vectors add up
    };
    const Family fams[] = {{"BqStructures.txt", m.Nq, 2, false},
                           {"BaStructures.txt", m.Na, 3, false},
                           {"BgStructures.txt", m.Ng, 3, false},
                           {"BrStructures.txt", m.Nr, 4, false},
                           {"BhStructures.txt", m.Nh, 6, true}};
    int row = 0;
    for (const auto& f : fams) {
        if (f.count == 0) continue;
        RecordReader r(dir / f.file);
        for (int rec = 0; rec < f.count; ++rec, ++row) {
            auto v = r.next(static_cast<std::size_t>(4 * f.atoms));
            for (int t = 0; t < f.atoms; ++t) {
                const int atom = toInt(v[t], r.name()) - 1;
                if (atom < 0 || atom >= m.NAt) fail(r.name() + ": atom out of range");
                for (int x = 0; x < 3; ++x) {
                    const double s = toReal(v[f.atoms + 3 * t + x], r.name());
                    double& cell = m.B(row, 3 * atom + x);
                    // In Bh records, an atom listed twice gets the sum of its vectors: x-parts 0.2
                    // and 0.3 give 0.5. In the other families, a later vector of the same atom
                    // replaces the earlier one.
                    cell = f.sums ? cell + s : s;
                }
            }
        }
    }
    return m;
}

// Four Gaussian draws, normalised, give a uniformly random unit quaternion (a,b,c,d), and M is its
// rotation matrix. The same seed always gives the same rotation.
void randomRotation(unsigned seed, double (&R)[3][3]) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    double q[4], n = 0;
    for (double& x : q) x = gauss(rng), n += x * x;
    n = std::sqrt(n);
    const double a = q[0] / n, b = q[1] / n, c = q[2] / n, d = q[3] / n;
    const double M[3][3] = {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
                            {2 * (b * c + a * d), a * a - b * b + c * c - d * d, 2 * (c * d - a * b)},
                            {2 * (b * d - a * c), 2 * (c * d + a * b), a * a - b * b - c * c + d * d}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[i][j] = M[i][j];
}

// Every regular file is copied first. AtomCoords.txt is then rewritten with each position rotated
// and shifted by t. Each used B*Structures file is rewritten with atom numbers kept and vectors
// rotated but not shifted, as these are directions. The remaining files stay plain copies, and dst
// is not created here.
void writeMovedModel(const fs::path& src, const fs::path& dst, const double (&R)[3][3], const double (&t)[3]) {
    for (const auto& entry : fs::directory_iterator(src))
        if (entry.is_regular_file()) {
            const fs::path to = dst / entry.path().filename();
            fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
            // Owner write access is added so the copies can be rewritten below even when the
            // source files were read-only.
            fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        }
    int counts[7];
    {
        RecordReader r(src / "InfTable.txt");
        auto v = r.next(7);
        for (int i = 0; i < 7; ++i) counts[i] = toInt(v[i], r.name());
    }
    auto number = [](double x) {
        char buf[64];
        // Fixed-point with eight decimals and a leading blank, so values written in sequence stay
        // separated.
        std::snprintf(buf, sizeof buf, " %.8f", x);
        return std::string(buf);
    };
    auto turn = [&](const double* v, bool move) {
        std::string out;
        for (int i = 0; i < 3; ++i)
            out += number(R[i][0] * v[0] + R[i][1] * v[1] + R[i][2] * v[2] + (move ? t[i] : 0.0));
        return out;
    };
    {
        RecordReader r(src / "AtomCoords.txt");
        std::ofstream out(dst / "AtomCoords.txt", std::ios::binary | std::ios::trunc);
        // Only NAt coordinate records are rewritten; lines beyond them in the source are not
        // carried over.
        for (int a = 0; a < counts[0]; ++a) {
            auto v = r.next(3);
            const double x[3] = {toReal(v[0], r.name()), toReal(v[1], r.name()), toReal(v[2], r.name())};
            out << turn(x, true) << "\n";
        }
    }
    const char* files[] = {"BqStructures.txt", "BaStructures.txt", "BgStructures.txt", "BrStructures.txt",
                           "BhStructures.txt"};
    const int atoms[] = {2, 3, 3, 4, 6};
    for (int f = 0; f < 5; ++f) {
        if (counts[f + 1] == 0) continue;
        RecordReader r(src / files[f]);
        std::vector<std::string> lines;
        for (int rec = 0; rec < counts[f + 1]; ++rec) {
            auto v = r.next(static_cast<std::size_t>(4 * atoms[f]));
            std::string line;
            // Atom numbers keep their original text.
            for (int k = 0; k < atoms[f]; ++k) line += " " + v[k];
            for (int k = 0; k < atoms[f]; ++k) {
                double s[3];
                for (int x = 0; x < 3; ++x) s[x] = toReal(v[atoms[f] + 3 * k + x], r.name());
                line += turn(s, false);
            }
            lines.push_back(line);
        }
        std::ofstream out(dst / files[f], std::ios::binary | std::ios::trunc);
        for (const auto& line : lines) out << line << "\n";
    }
}

// group and program_name are required. outside_catalogue defaults to false. expect_error and
// one_block may be absent or null, leaving their defaults.
Expected readExpected(const fs::path& jsonFile) {
    std::ifstream in(jsonFile);
    if (!in) fail("cannot open " + jsonFile.string());
    const auto j = nlohmann::json::parse(in);
    Expected e;
    e.group = j.at("group").get<std::string>();
    e.programName = j.at("program_name").get<std::string>();
    e.outsideCatalogue = j.value("outside_catalogue", false);
    if (j.contains("expect_error") && !j.at("expect_error").is_null())
        e.errorCode = j.at("expect_error").at("code").get<int>();
    if (j.contains("one_block") && !j.at("one_block").is_null())
        e.oneBlock = j.at("one_block").get<bool>();
    e.NAt = j.at("counts").at("NAt").get<int>();
    e.N = j.at("counts").at("N").get<int>();
    // Each coord_perm holds N signed 1-based targets: an entry -3 at position i sends coordinate i
    // to index 2 with sign -1.
    for (const auto& op : j.at("ops")) {
        SignedPerm p;
        for (const auto& v : op.at("coord_perm")) {
            const int s = v.get<int>();
            // Zero and out-of-range entries are rejected, so every to[] index is valid for the
            // matrix loops that use it.
            if (s == 0 || std::abs(s) > e.N) fail("bad coord_perm entry");
            p.to.push_back(std::abs(s) - 1);
            p.sign.push_back(s < 0 ? -1 : 1);
        }
        if (static_cast<int>(p.to.size()) != e.N) fail("coord_perm of wrong length");
        e.ops.push_back(std::move(p));
    }
    return e;
}

// The layout is a header of Nblk, Nsc and Nterm, then Nblk block sizes, then for each of the Nsc
// rows a term count followed by that many (index, coefficient) records. Indices become 0-based but
// are not range-checked here. denseC uses them directly, and checkCmatrixForm reports any outside
// 1..N.
CMatrix readCmatrix(const fs::path& file) {
    RecordReader r(file);
    CMatrix c;
    auto h = r.next(3);
    c.Nblk = toInt(h[0], r.name());
    c.Nsc = toInt(h[1], r.name());
    c.Nterm = toInt(h[2], r.name());
    if (c.Nblk < 1 || c.Nsc < 1 || c.Nterm < 1) fail("Cmatrix.txt: bad header");
    for (auto& t : r.next(static_cast<std::size_t>(c.Nblk))) c.blkSize.push_back(toInt(t, r.name()));
    int total = 0;
    for (int b : c.blkSize) total += b;
    if (total != c.Nsc) fail("Cmatrix.txt: block sizes do not add up to Nsc");
    for (int k = 0; k < c.Nsc; ++k) {
        const int cnt = toInt(r.next(1)[0], r.name());
        if (cnt < 0) fail("Cmatrix.txt: negative term count");
        c.termCnt.push_back(cnt);
        for (int m = 0; m < cnt; ++m) {
            auto t = r.next(2);
            c.termIdx.push_back(toInt(t[0], r.name()) - 1);
            c.termCoef.push_back(toReal(t[1], r.name()));
        }
    }
    return c;
}

// Collects every value in file order, whatever the line layout.
std::vector<double> readReals(const fs::path& file) {
    std::vector<double> out;
    for (const auto& line : readLines(file))
        for (const auto& t : tokens(line)) out.push_back(toReal(t, file.filename().string()));
    return out;
}

std::optional<std::string> groupNameInReport(const fs::path& file) {
    // Takes the first line that starts with this prefix and still holds four more characters, and
    // returns those four as they stand, blanks included.
    const std::string head = "     ==> Symmetry group ";
    for (const auto& line : readLines(file))
        if (line.rfind(head, 0) == 0 && line.size() >= head.size() + 4)
            return line.substr(head.size(), 4);
    return std::nullopt;
}

std::vector<int> blockSizesInReport(const fs::path& file) {
    // Every matching line contributes, in order, so sizes spread over several lines join into one
    // list.
    const std::string head = "     ==> Block size    :";
    std::vector<int> out;
    for (const auto& line : readLines(file))
        if (line.rfind(head, 0) == 0)
            for (const auto& t : tokens(line.substr(head.size()))) out.push_back(toInt(t, "Symmetry.txt"));
    return out;
}

// True when some line holds exactly one value equal to the code: "  42 " matches 42, "error 42"
// does not.
bool hasCodeLine(const std::string& text, int code) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto t = tokens(stripCr(line));
        if (t.size() == 1 && t[0] == std::to_string(code)) return true;
    }
    return false;
}

// m runs through the terms across all rows in order. An index repeated within a row adds its
// coefficients.
Matrix denseC(const CMatrix& c, int N) {
    Matrix C(c.Nsc, N);
    int m = 0;
    for (int k = 0; k < c.Nsc; ++k)
        for (int t = 0; t < c.termCnt[k]; ++t, ++m) C(k, c.termIdx[m]) += c.termCoef[m];
    return C;
}

// T(i,j) is the sum over atoms and axes of B(i,·)·B(j,·)·1.088/mass. Only the upper triangle is
// computed, then mirrored. a sums the magnitudes of the terms and scales the error bound.
Kinetic kineticMatrix(const ModelFiles& m) {
    Kinetic k{Matrix(m.N, m.N), Matrix(m.N, m.N)};
    for (int i = 0; i < m.N; ++i)
        for (int j = i; j < m.N; ++j) {
            double s = 0, a = 0;
            for (int at = 0; at < m.NAt; ++at)
                for (int x = 0; x < 3; ++x) {
                    const double t = m.B(i, 3 * at + x) * m.B(j, 3 * at + x) * 1.088 / m.mass[at];
                    s += t;
                    a += std::fabs(t);
                }
            // Single-precision input and sums: a few units of 6e-8 of the
            // magnitudes summed; an element this close to the cut may be
            // kept or dropped.
            double e = 1e-5 * a;
            // When |s| lies within e of the 0.0005 cut, the bound grows by |s|, so either result
            // passes. Example: s = 0.00049 and a = 10 give e = 1e-4; the gap of 1e-5 is within e,
            // so e becomes 0.00059 and s is zeroed.
            if (std::fabs(std::fabs(s) - 0.0005) <= e) e += std::fabs(s);
            if (std::fabs(s) <= 0.0005) s = 0;
            k.T(i, j) = k.T(j, i) = s;
            k.err(i, j) = k.err(j, i) = e;
        }
    return k;
}

// Returns the largest gap between sign[i]·sign[j]·M(i,j) and M(to[i],to[j]) over all operations,
// relative to M's largest element. Zero means M commutes with every operation. For an all-zero M
// the gap is returned unscaled.
double commutationDefect(const Matrix& M, const std::vector<SignedPerm>& ops) {
    double worst = 0;
    for (const auto& g : ops)
        for (int i = 0; i < M.rows; ++i)
            for (int j = 0; j < M.cols; ++j)
                worst = std::max(worst, std::fabs(g.sign[i] * g.sign[j] * M(i, j) - M(g.to[i], g.to[j])));
    const double scale = maxAbs(M);
    return scale > 0 ? worst / scale : worst;
}

std::vector<std::string> checkCmatrixForm(const CMatrix& c, int N) {
    std::vector<std::string> out;
    if (c.Nsc != N) out.push_back("Nsc = " + std::to_string(c.Nsc) + ", N = " + std::to_string(N));
    if (static_cast<int>(c.termIdx.size()) != c.Nterm)
        out.push_back("Nterm = " + std::to_string(c.Nterm) + " but " + std::to_string(c.termIdx.size()) +
                      " terms listed");
    // Only the first out-of-range index is reported.
    for (int idx : c.termIdx)
        if (idx < 0 || idx >= N) {
            out.push_back("term index " + std::to_string(idx + 1) + " outside 1..N");
            break;
        }
    for (int b : c.blkSize)
        if (b < 1) out.push_back("empty block");
    return out;
}

// Compares each row pair p ≤ q of C: a dot product of 1 is wanted on the diagonal and 0 elsewhere,
// within tol. Stops at ten findings.
std::vector<std::string> checkOrthonormal(const Matrix& C, double tol) {
    std::vector<std::string> out;
    const auto S = sparse(C);
    for (int p = 0; p < C.rows; ++p) {
        for (int q = p; q < C.rows; ++q) {
            double d = 0;
            for (auto [k, c] : S.rows[p]) d += c * C(q, k);
            const double want = p == q ? 1.0 : 0.0;
            if (std::fabs(d - want) > tol) {
                out.push_back("rows " + std::to_string(p + 1) + " and " + std::to_string(q + 1) +
                              ": dot product " + fmt(d));
                if (out.size() >= 10) return out;
            }
        }
    }
    return out;
}

// Both tests draw random matrices from seed, so a failure can be reproduced. In the first, random
// symmetric matrices are made to commute with every operation by groupAverage. After the transform
// by C, no element joining two blocks may exceed 1e-4 of the largest element.
std::vector<std::string> checkSymmetryBlocks(const Matrix& C, const std::vector<int>& blkSize,
                                             const std::vector<SignedPerm>& ops, unsigned seed) {
    std::vector<std::string> out;
    const int n = C.cols;
    const auto Cs = sparse(C);
    const auto blk = blockOf(blkSize);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);

    // Matrices with the molecule's symmetry: no coupling between blocks.
    for (int trial = 0; trial < 3; ++trial) {
        Matrix M(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j) M(i, j) = M(j, i) = uni(rng);
        const Matrix S = sandwich(Cs, groupAverage(M, ops));
        const double scale = maxAbs(S);
        for (int p = 0; p < S.rows; ++p)
            for (int q = p + 1; q < S.rows; ++q)
                if (blk[p] != blk[q] && std::fabs(S(p, q)) > 1e-4 * scale) {
                    out.push_back("symmetric matrix couples coordinate " + std::to_string(p + 1) + " (block " +
                                  std::to_string(blk[p] + 1) + ") with " + std::to_string(q + 1) + " (block " +
                                  std::to_string(blk[q] + 1) + "): " + fmt(S(p, q)) + " of " + fmt(scale));
                    if (out.size() >= 10) return out;
                }
    }

    // A central element of the group algebra acts as one scalar on each
    // symmetry species: a block holding one species sees a multiple of the
    // identity, and two blocks are never coupled.
    for (int trial = 0; trial < 2; ++trial) {
        Matrix R(n, n);
        for (const auto& g : ops) {
            const double r = uni(rng);
            // Builds R as the sum of r_g times each operation's matrix: column i gets r·sign[i] in
            // row to[i].
            for (int i = 0; i < n; ++i) R(g.to[i], i) += r * g.sign[i];
        }
        Matrix Z = groupAverage(R, ops);
        // The operation matrices are orthogonal, so the transpose of Z also commutes with them.
        // This symmetric part therefore stays central.
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) Z(i, j) = Z(j, i) = 0.5 * (Z(i, j) + Z(j, i));
        const Matrix S = sandwich(Cs, Z);
        // The floor keeps the relative tolerance defined when S is entirely zero.
        const double scale = std::max(maxAbs(S), 1e-12);
        int first = 0;
        for (std::size_t b = 0; b < blkSize.size(); ++b) {
            const int last = first + blkSize[b];
            double lambda = 0;
            for (int p = first; p < last; ++p) lambda += S(p, p);
            // lambda is the block's mean diagonal. Every diagonal element must match it and every
            // off-diagonal element must be zero, within 1e-4·scale.
            lambda /= blkSize[b];
            for (int p = first; p < last; ++p)
                for (int q = first; q < last; ++q) {
                    const double want = p == q ? lambda : 0.0;
                    if (std::fabs(S(p, q) - want) > 1e-4 * scale) {
                        out.push_back("block " + std::to_string(b + 1) + " mixes symmetry species (coordinates " +
                                      std::to_string(p + 1) + ", " + std::to_string(q + 1) + ": " +
                                      fmt(S(p, q)) + " against " + fmt(want) + ")");
                        if (out.size() >= 10) return out;
                        // Setting p to last ends the outer loop after the inner break, so the scan
                        // moves on to the next block.
                        p = last;  // one finding per block
                        break;
                    }
                }
            first = last;
        }
        for (int p = 0; p < S.rows; ++p)
            for (int q = p + 1; q < S.rows; ++q)
                if (blk[p] != blk[q] && std::fabs(S(p, q)) > 1e-4 * scale) {
                    out.push_back("central element couples blocks " + std::to_string(blk[p] + 1) + " and " +
                                  std::to_string(blk[q] + 1) + " (coordinates " + std::to_string(p + 1) + ", " +
                                  std::to_string(q + 1) + ")");
                    if (out.size() >= 10) return out;
                }
    }
    return out;
}

std::vector<std::string> checkTs(const std::vector<double>& ts, const Matrix& C,
                                 const std::vector<int>& blkSize, const Kinetic& k) {
    std::vector<std::string> out;
    std::size_t want = 0;
    // Ts.txt holds each block's upper triangle, row by row, block after block: sizes {2,1} need 3
    // + 1 = 4 values. A wrong count gives one finding and no element checks.
    for (int b : blkSize) want += static_cast<std::size_t>(b) * (b + 1) / 2;
    if (ts.size() != want) {
        out.push_back("Ts.txt holds " + std::to_string(ts.size()) + " values, the blocks need " +
                      std::to_string(want));
        return out;
    }
    const Matrix S = sandwich(sparse(C), k.T);
    Matrix absC(C.rows, C.cols);
    for (std::size_t i = 0; i < C.v.size(); ++i) absC.v[i] = std::fabs(C.v[i]);
    Matrix err = k.err;
    for (std::size_t i = 0; i < err.v.size(); ++i) err.v[i] += 1e-5 * std::fabs(k.T.v[i]);
    // E propagates the element bounds through |C|, so errors add without cancelling. Each Ts value
    // may differ from C T C^T by 1e-5 of the largest element, plus E, plus 1e-6 of its own size.
    const Matrix E = sandwich(sparse(absC), err);
    const double scale = maxAbs(S);
    std::size_t pos = 0;
    int first = 0;
    for (std::size_t b = 0; b < blkSize.size(); ++b) {
        const int last = first + blkSize[b];
        for (int p = first; p < last; ++p)
            for (int q = p; q < last; ++q, ++pos) {
                const double tol = 1e-5 * scale + E(p, q) + 1e-6 * std::fabs(S(p, q));
                if (std::fabs(ts[pos] - S(p, q)) > tol) {
                    out.push_back("Ts block " + std::to_string(b + 1) + " element (" + std::to_string(p + 1) + "," +
                                  std::to_string(q + 1) + "): file " + fmt(ts[pos]) + ", C T C^T " + fmt(S(p, q)));
                    if (out.size() >= 10) return out;
                }
            }
        first = last;
    }
    // No coupling between blocks: Telmark refuses a coupling above 0.005; here
    // the same limit, relative to the matrix scale when the elements are
    // small, so that a heavy molecule's small matrix is held to it too.
    const double couplingLimit = std::min(0.005, 0.005 * scale);
    const std::vector<int> blk = blockOf(blkSize);
    for (int p = 0; p < S.rows; ++p)
        for (int q = p + 1; q < S.rows; ++q)
            if (blk[p] != blk[q] && std::fabs(S(p, q)) > couplingLimit + E(p, q)) {
                out.push_back("C T C^T couples coordinate " + std::to_string(p + 1) + " (block " +
                              std::to_string(blk[p] + 1) + ") with " + std::to_string(q + 1) + " (block " +
                              std::to_string(blk[q] + 1) + "): " + fmt(S(p, q)) + " of " + fmt(scale));
                if (out.size() >= 10) return out;
            }
    return out;
}

std::vector<std::string> checkTp(const std::vector<double>& tp, const Kinetic& k) {
    const Matrix& T = k.T;
    std::vector<std::string> out;
    const int n = T.rows;
    // Tp.txt holds T's upper triangle row by row, N(N+1)/2 values (6 for N = 3). A wrong count
    // gives one finding and no element checks.
    if (tp.size() != static_cast<std::size_t>(n) * (n + 1) / 2) {
        out.push_back("Tp.txt holds " + std::to_string(tp.size()) + " values, N(N+1)/2 = " +
                      std::to_string(static_cast<std::size_t>(n) * (n + 1) / 2));
        return out;
    }
    const double scale = maxAbs(T);
    const Matrix& E = k.err;
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j, ++pos)
            if (std::fabs(tp[pos] - T(i, j)) > 1e-5 * scale + E(i, j) + 1e-6 * std::fabs(T(i, j))) {
                out.push_back("Tp element (" + std::to_string(i + 1) + "," + std::to_string(j + 1) + "): file " +
                              fmt(tp[pos]) + ", T " + fmt(T(i, j)));
                if (out.size() >= 10) return out;
            }
    return out;
}

}  // namespace rmc
