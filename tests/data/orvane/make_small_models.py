#!/usr/bin/env python3
"""Writes the water, ammonia and carbon dioxide models of the Orvane process
tests (H2O, NH3 and CO2 in tests/data/models, the home of every test model).

Geometries are published equilibrium values (H2O: r = 0.9572 A, HOH 104.52 deg;
NH3: r = 1.0124 A, HNH 106.67 deg; CO2: r = 1.1600 A), masses the standard
atomic weights. Internal coordinates: every bond stretch (q), every valence
angle (a) and, for the linear CO2, two linear bends (g) with reference
directions perpendicular to the axis instead of the 180 deg angle. Every
s-vector (Wilson B-matrix row) is checked against central finite differences
of the coordinate's value before anything is written.

expected.json lists every operation of the point group (for CO2 the D2h
subgroup aligned with the bend directions) as a matrix in the model's frame
(about the centre of mass), the atom permutation and the signed permutation
of the internal coordinates, found from the geometry and the B matrix.

Run: python3 make_small_models.py   (plain Python 3, no packages)
"""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
MASS = {"H": 1.008, "C": 12.011, "N": 14.007, "O": 15.999}


# ---------------------------------------------------------------- vectors

def add(a, b): return [a[i] + b[i] for i in range(3)]
def sub(a, b): return [a[i] - b[i] for i in range(3)]
def mul(s, a): return [s * a[i] for i in range(3)]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))
def norm(a): return math.sqrt(dot(a, a))
def unit(a): return mul(1.0 / norm(a), a)
def matvec(m, v): return [dot(m[i], v) for i in range(3)]
def matmul(a, b): return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def rot(axis, deg):
    """Rotation by deg about the unit vector axis."""
    x, y, z = unit(axis)
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    t = 1 - c
    return [[t * x * x + c, t * x * y - s * z, t * x * z + s * y],
            [t * x * y + s * z, t * y * y + c, t * y * z - s * x],
            [t * x * z - s * y, t * y * z + s * x, t * z * z + c]]


def mirror(n):
    """Reflection through the plane with normal n."""
    n = unit(n)
    return [[(1.0 if i == j else 0.0) - 2 * n[i] * n[j] for j in range(3)] for i in range(3)]


IDENTITY = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
INVERSION = [[-1.0, 0.0, 0.0], [0.0, -1.0, 0.0], [0.0, 0.0, -1.0]]


# ---------------------------------------------------------------- coordinates
# Each coordinate: (family, atoms (0-based), value function of all positions).
# The s-vectors are the analytic Wilson vectors; values serve the check.

def stretch(a, b):
    def value(x): return norm(sub(x[a], x[b]))
    def svec(x):
        e = unit(sub(x[a], x[b]))
        return [e, mul(-1, e)]
    return ("q", [a, b], value, svec)


def angle(a, b, c):
    """Valence angle a-b-c, apex b."""
    def value(x):
        return math.acos(dot(unit(sub(x[a], x[b])), unit(sub(x[c], x[b]))))
    def svec(x):
        r1, r2 = norm(sub(x[a], x[b])), norm(sub(x[c], x[b]))
        e1, e2 = unit(sub(x[a], x[b])), unit(sub(x[c], x[b]))
        cs = dot(e1, e2)
        sn = math.sqrt(1 - cs * cs)
        sa = mul(1 / (r1 * sn), sub(mul(cs, e1), e2))
        sc = mul(1 / (r2 * sn), sub(mul(cs, e2), e1))
        return [sa, mul(-1, add(sa, sc)), sc]
    return ("a", [a, b, c], value, svec)


def linear_bend(a, b, c, e):
    """Bend of the linear chain a-b-c in the plane of the axis and the unit
    vector e (perpendicular to the axis): positive when b moves along e.
    Vector of atom b = (1/r1 + 1/r2) e, the coordinate's reference direction."""
    def value(x):
        return -(dot(unit(sub(x[a], x[b])), e) + dot(unit(sub(x[c], x[b])), e))
    def svec(x):
        r1, r2 = norm(sub(x[a], x[b])), norm(sub(x[c], x[b]))
        return [mul(-1 / r1, e), mul(1 / r1 + 1 / r2, e), mul(-1 / r2, e)]
    return ("g", [a, b, c], value, svec)


def check_svectors(x, coords):
    h = 1e-6
    worst = 0.0
    for fam, atoms, value, svec in coords:
        s = svec(x)
        for t, at in enumerate(atoms):
            for k in range(3):
                xp = [list(p) for p in x]
                xm = [list(p) for p in x]
                xp[at][k] += h
                xm[at][k] -= h
                fd = (value(xp) - value(xm)) / (2 * h)
                worst = max(worst, abs(fd - s[t][k]))
        # Atoms outside the record carry no s-vector.
        for at in range(len(x)):
            if at in atoms:
                continue
            for k in range(3):
                xp = [list(p) for p in x]
                xp[at][k] += h
                if abs(value(xp) - value(x)) > 1e-9:
                    raise SystemExit("coordinate depends on an atom it does not name")
    if worst > 1e-6:
        raise SystemExit("s-vector and finite difference differ by %g" % worst)
    return worst


# ---------------------------------------------------------------- operations

def centre_of_mass(x, masses):
    m = sum(masses)
    return [sum(masses[a] * x[a][k] for a in range(len(x))) / m for k in range(3)]


def operation(name, R, x, masses, coords):
    """Atom permutation and signed coordinate permutation of the operation R
    (about the centre of mass)."""
    c = centre_of_mass(x, masses)
    perm = []
    for a in range(len(x)):
        y = add(matvec(R, sub(x[a], c)), c)
        hits = [b for b in range(len(x)) if norm(sub(y, x[b])) < 1e-6 and masses[b] == masses[a]]
        if len(hits) != 1:
            raise SystemExit("%s is not a symmetry operation" % name)
        perm.append(hits[0])
    n = len(x)
    rows = []
    for fam, atoms, value, svec in coords:
        row = [0.0] * (3 * n)
        for t, at in enumerate(atoms):
            for k in range(3):
                row[3 * at + k] += svec(x)[t][k]
        rows.append(row)
    coord_perm = []
    for i, row in enumerate(rows):
        moved = [0.0] * (3 * n)
        for at in range(n):
            v = matvec(R, row[3 * at:3 * at + 3])
            moved[3 * perm[at]:3 * perm[at] + 3] = v
        found = None
        for j, other in enumerate(rows):
            if coords[j][0] != coords[i][0]:
                continue
            for sign in (1, -1):
                if max(abs(moved[k] - sign * other[k]) for k in range(3 * n)) < 1e-6:
                    found = sign * (j + 1)
        if found is None:
            raise SystemExit("%s: coordinate %d has no image" % (name, i + 1))
        coord_perm.append(found)
    return {"name": name, "matrix": [[round(v, 12) + 0.0 for v in r] for r in R],
            "atom_perm": [p + 1 for p in perm], "coord_perm": coord_perm}


# ---------------------------------------------------------------- output

def num(v):
    s = "%.8f" % v
    return "0.00000000" if s == "-0.00000000" else s


def write_model(name, formula, atoms, x, coords, ops, group, program_name, eol, frame, layout, one_block,
                ops_note):
    d = os.path.join(HERE, os.pardir, "models", name)
    os.makedirs(d, exist_ok=True)
    masses = [MASS[a] for a in atoms]
    counts = {f: sum(1 for c in coords if c[0] == f) for f in "qagrh"}
    n = len(coords)

    def put(file, lines):
        with open(os.path.join(d, file), "w", newline="") as out:
            for line in lines:
                out.write(line + eol)

    put("InfTable.txt", ["%d %d %d %d %d %d %d" % (len(atoms), counts["q"], counts["a"], counts["g"],
                                                  counts["r"], counts["h"], n)])
    put("AtomMasses.txt", ["%.5f" % m for m in masses])
    put("AtomCoords.txt", [" ".join(num(v) for v in p) for p in x])
    files = {"q": "BqStructures.txt", "a": "BaStructures.txt", "g": "BgStructures.txt"}
    for fam, file in files.items():
        lines = []
        for f, at, value, svec in coords:
            if f != fam:
                continue
            head = " ".join(str(a + 1) for a in at)
            vecs = " ".join(num(v) for s in svec(x) for v in s)
            lines += [head, vecs] if layout == "two-line" and fam == "a" else [head + "  " + vecs]
        if lines:
            put(file, lines)
    expected = {
        "model": name, "source": "published equilibrium geometry", "formula": formula,
        "textbook_group": group, "group": group, "program_name": program_name, "outside_catalogue": False,
        "counts": {"NAt": len(atoms), "Nq": counts["q"], "Na": counts["a"], "Ng": counts["g"],
                   "Nr": counts["r"], "Nh": counts["h"], "N": n},
        "expect_error": None, "line_ending": "CRLF" if eol == "\r\n" else "LF", "frame": frame,
        "record_layout": layout, "ops_note": ops_note,
        "ops": [operation(nm, R, x, masses, coords) for nm, R in ops],
        "one_block": one_block,
    }
    with open(os.path.join(d, "expected.json"), "w") as out:
        json.dump(expected, out, indent=1)
        out.write("\n")


def turned(R, t, x):
    return [add(matvec(R, p), t) for p in x]


def conjugated(R, ops):
    """The operations of the unturned molecule in the turned frame: R M R^T."""
    Rt = [[R[j][i] for j in range(3)] for i in range(3)]
    return [(name, matmul(matmul(R, M), Rt)) for name, M in ops]


def water():
    r, th = 0.9572, math.radians(104.52)
    # O at the origin, the H atoms in the xz plane; then turned and moved.
    x = [[r * math.sin(th / 2), 0.0, r * math.cos(th / 2)], [0.0, 0.0, 0.0],
         [-r * math.sin(th / 2), 0.0, r * math.cos(th / 2)]]
    R = matmul(rot([1, 2, 2], 37.0), rot([0, 0, 1], 20.0))
    x = turned(R, [0.35, -1.20, 0.75], x)
    coords = [stretch(0, 1), stretch(2, 1), angle(0, 1, 2)]
    check_svectors(x, coords)
    ops = [("E", IDENTITY), ("C2", rot([0, 0, 1], 180.0)), ("sigma", mirror([0, 1, 0])),
           ("sigma", mirror([1, 0, 0]))]
    write_model("H2O", "H2O", ["H", "O", "H"], x, coords, conjugated(R, ops), "C2v", " C2v", "\n",
                "rotated+shifted", "one-line", False, "full group")


def ammonia():
    r, th = 1.0124, math.radians(106.67)
    d = 2 * r * math.sin(th / 2)        # H-H distance
    rho = d / math.sqrt(3)              # radius of the H circle
    h = math.sqrt(r * r - rho * rho)    # height of N above the H plane
    x = [[0.0, 0.0, 0.0]]
    for k in range(3):
        phi = math.radians(90.0 + 120.0 * k)
        x.append([rho * math.cos(phi), rho * math.sin(phi), -h])
    coords = [stretch(0, 1), stretch(0, 2), stretch(0, 3), angle(1, 0, 2), angle(1, 0, 3), angle(2, 0, 3)]
    check_svectors(x, coords)
    ops = [("E", IDENTITY), ("C3", rot([0, 0, 1], 120.0)), ("C3", rot([0, 0, 1], 240.0))]
    for k in range(3):
        phi = math.radians(90.0 + 120.0 * k)
        # The mirror plane holds the axis and hydrogen k.
        ops.append(("sigma", mirror([-math.sin(phi), math.cos(phi), 0.0])))
    write_model("NH3", "NH3", ["N", "H", "H", "H"], x, coords, ops, "C3v", " C3v", "\r\n", "source",
                "two-line", False, "full group")


def carbon_dioxide():
    r = 1.16
    # Along z with the bends towards x and y; then turned and moved, so the
    # axis and the reference directions lie askew in the model's frame.
    x = [[0.0, 0.0, r], [0.0, 0.0, 0.0], [0.0, 0.0, -r]]
    R = rot([2, -1, 3], 71.0)
    x = turned(R, [-0.40, 0.95, 1.30], x)
    ex, ey = matvec(R, [1.0, 0.0, 0.0]), matvec(R, [0.0, 1.0, 0.0])
    coords = [stretch(0, 1), stretch(2, 1), linear_bend(0, 1, 2, ex), linear_bend(0, 1, 2, ey)]
    check_svectors(x, coords)
    ops = [("E", IDENTITY), ("C2", rot([0, 0, 1], 180.0)), ("C2", rot([1, 0, 0], 180.0)),
           ("C2", rot([0, 1, 0], 180.0)), ("i", INVERSION), ("sigma", mirror([0, 0, 1])),
           ("sigma", mirror([1, 0, 0])), ("sigma", mirror([0, 1, 0]))]
    write_model("CO2", "CO2", ["O", "C", "O"], x, coords, conjugated(R, ops), "D*h", " D0h", "\r\n",
                "rotated+shifted", "one-line", False,
                "finite subgroup D2h of D*h aligned with the bend directions")


if __name__ == "__main__":
    water()
    ammonia()
    carbon_dioxide()
