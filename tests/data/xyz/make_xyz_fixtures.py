#!/usr/bin/env python3
"""Writes the XYZ geometries beside this script and checks every one of them.

- NAME.xyz for every model in ../models/NAME: coordinates as in AtomCoords.txt
  (angstrom: the script prints each file's bond lengths), element the one whose
  mass in makemodel/elements.cpp is nearest the model's mass (the models carry
  standard atomic weights; the nearest must be clearly nearer than the next).
- Exactly symmetric molecules built from experimental structures (the source
  of each is in the file's comment line): SF4, propyne, acetonitrile, allene,
  fluorobenzene and C60 (a truncated icosahedron).

Checks: every atom bonded (covalent radii of makemodel/elements.cpp times
1.2), every bond longer than 0.75 times the sum of the radii, and for the
built molecules every listed symmetry operation maps the molecule onto itself.

Run: python3 make_xyz_fixtures.py   (plain Python 3, no packages)
"""
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))


def element_table():
    text = open(os.path.join(ROOT, "makemodel", "elements.cpp")).read()
    rows = re.findall(r'\{(\d+), "([A-Za-z]+)", ([0-9.]+), ([0-9.]+)\}', text)
    table = {sym: (int(z), float(m), float(r)) for z, sym, m, r in rows}
    assert len(table) == 86, len(table)
    return table


ELEMENTS = element_table()


# ---------------------------------------------------------------- vectors

# The vector and matrix helpers of the Orvane test models' generator.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "orvane"))
from make_small_models import (IDENTITY, INVERSION, add, matmul, matvec, mirror, mul,  # noqa: E402
                               norm, rot, sub)


def S(axis, deg): return matmul(mirror(axis), rot(axis, deg))


X, Y, Z = [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]


def polar(r, theta_deg, phi_deg):
    t, p = math.radians(theta_deg), math.radians(phi_deg)
    return [r * math.sin(t) * math.cos(p), r * math.sin(t) * math.sin(p), r * math.cos(t)]


# ---------------------------------------------------------------- checks

def bonds(atoms):
    out = []
    for i in range(len(atoms)):
        for j in range(i):
            ri, rj = ELEMENTS[atoms[i][0]][2], ELEMENTS[atoms[j][0]][2]
            d = norm(sub(atoms[i][1], atoms[j][1]))
            if d < 1.2 * (ri + rj):
                out.append((j, i, d))
    return out


def check_plausible(name, atoms):
    b = bonds(atoms)
    bonded = set()
    lengths = {}
    for i, j, d in b:
        bonded.update((i, j))
        ri, rj = ELEMENTS[atoms[i][0]][2], ELEMENTS[atoms[j][0]][2]
        assert d > 0.75 * (ri + rj), f"{name}: atoms {i + 1} and {j + 1} only {d:.3f} A apart"
        pair = "-".join(sorted((atoms[i][0], atoms[j][0])))
        lo, hi = lengths.get(pair, (d, d))
        lengths[pair] = (min(lo, d), max(hi, d))
    for i in range(len(atoms)):
        assert i in bonded or len(atoms) == 2 and b, f"{name}: atom {i + 1} has no bond"
    summary = ", ".join(f"{p} {lo:.4f}" + (f"..{hi:.4f}" if hi - lo > 5e-5 else "") for p, (lo, hi) in sorted(lengths.items()))
    print(f"{name:20s} {len(atoms):3d} atoms  {summary}")


def check_symmetric(name, atoms, ops):
    for k, op in enumerate(ops):
        for sym, p in atoms:
            q = matvec(op, p)
            assert any(s == sym and norm(sub(q, r)) < 1e-9 for s, r in atoms), f"{name}: operation {k} breaks symmetry"


def write_xyz(name, comment, atoms, decimals=10):
    with open(os.path.join(HERE, name + ".xyz"), "w", newline="\n") as f:
        f.write(f"{len(atoms)}\n{comment}\n")
        for sym, p in atoms:
            p = [0.0 if abs(c) < 0.5 * 10.0 ** -decimals else c for c in p]
            f.write(f"{sym:2s} " + " ".join(f"{c:{decimals + 6}.{decimals}f}" for c in p) + "\n")


# ---------------------------------------------------------------- the model set

def nearest_element(mass):
    ranked = sorted(ELEMENTS.items(), key=lambda e: abs(e[1][1] - mass))
    best, second = ranked[0], ranked[1]
    assert abs(best[1][1] - mass) < 0.7 and abs(second[1][1] - mass) > 2 * abs(best[1][1] - mass), \
        f"mass {mass} is not clearly one element's"
    return best[0]


def from_models():
    models = os.path.join(HERE, "..", "models")
    for name in sorted(os.listdir(models)):
        d = os.path.join(models, name)
        if not os.path.isdir(d):
            continue
        masses = [float(v) for v in open(os.path.join(d, "AtomMasses.txt")).read().split()]
        rows = [line.split() for line in open(os.path.join(d, "AtomCoords.txt")).read().splitlines() if line.strip()]
        assert len(rows) == len(masses), name
        symbols = [nearest_element(m) for m in masses]
        atoms = [(s, [float(v) for v in r]) for s, r in zip(symbols, rows)]
        check_plausible(name, atoms)
        with open(os.path.join(HERE, name + ".xyz"), "w", newline="\n") as f:
            f.write(f"{len(atoms)}\n{name}: the geometry of the model tests/data/models/{name}\n")
            for s, r in zip(symbols, rows):
                f.write(f"{s:2s} " + " ".join(f"{v:>14s}" for v in r) + "\n")


# ---------------------------------------------------------------- built molecules

def orbit(ops, symbol, p):
    """p and its images under ops (closed by the caller's list)."""
    pts = []
    for op in ops:
        q = matvec(op, p)
        if not any(norm(sub(q, r)) < 1e-9 for r in pts):
            pts.append(q)
    return [(symbol, q) for q in pts]


def group(generators):
    """Every product of the generators."""
    ops = [IDENTITY]
    changed = True
    while changed:
        changed = False
        for a in list(ops):
            for g in generators:
                m = matmul(g, a)
                if not any(max(abs(m[i][j] - b[i][j]) for i in range(3) for j in range(3)) < 1e-9 for b in ops):
                    ops.append(m)
                    changed = True
    return ops


def sf4():
    # Microwave structure (Tolles and Gwinn, 1962): S-F(ax) 1.646 A, S-F(eq)
    # 1.545 A, F(ax)-S-F(ax) 173.1 deg, F(eq)-S-F(eq) 101.6 deg. C2 axis along
    # z, the lone pair towards +z.
    ops = group([rot(Z, 180), mirror(X)])
    atoms = [("S", [0.0, 0.0, 0.0])]
    atoms += orbit(ops, "F", polar(1.646, 90 + (180 - 173.1) / 2, 0))
    atoms += orbit(ops, "F", polar(1.545, 180 - 101.6 / 2, 90))
    return ("SF4, C2v: S-F(ax) 1.646, S-F(eq) 1.545 A, FaxSFax 173.1, FeqSFeq 101.6 deg "
            "(microwave, Tolles and Gwinn 1962)", atoms, ops)


def symmetric_top(chain, ch, hcc):
    """H3C-X...: methyl carbon at the origin, the chain along +z."""
    ops = group([rot(Z, 120), mirror(Y)])
    atoms = [("C", [0.0, 0.0, 0.0])]
    atoms += orbit(ops, "H", polar(ch, hcc, 0))
    z = 0.0
    for symbol, length in chain:
        z += length
        atoms.append((symbol, [0.0, 0.0, z]))
    return atoms, ops


def propyne():
    # Microwave structure (Costain, 1958): C-H(methyl) 1.105, C-C 1.459,
    # C#C 1.206, #C-H 1.056 A, H-C-C 110.2 deg.
    atoms, ops = symmetric_top([("C", 1.459), ("C", 1.206), ("H", 1.056)], 1.105, 110.2)
    return ("propyne CH3CCH, C3v: C-H 1.105, C-C 1.459, C#C 1.206, #C-H 1.056 A, HCC 110.2 deg "
            "(microwave, Costain 1958)", atoms, ops)


def acetonitrile():
    # Microwave structure (Costain, 1958): C-H 1.104, C-C 1.458, C#N 1.157 A,
    # H-C-C 109.5 deg.
    atoms, ops = symmetric_top([("C", 1.458), ("N", 1.157)], 1.104, 109.5)
    return ("acetonitrile CH3CN, C3v: C-H 1.104, C-C 1.458, C#N 1.157 A, HCC 109.5 deg "
            "(microwave, Costain 1958)", atoms, ops)


def allene():
    # Infrared structure (Maki and Toth, 1965): C=C 1.3084, C-H 1.087 A,
    # H-C-H 118.2 deg. The C=C=C axis along z, the end groups in the xz and yz
    # planes.
    ops = group([S(Z, 90), rot([1.0, 1.0, 0.0], 180), mirror(Y)])
    cc, chl, hch = 1.3084, 1.087, 118.2
    atoms = [("C", [0.0, 0.0, 0.0])] + orbit(ops, "C", [0.0, 0.0, cc])
    atoms += orbit(ops, "H", add([0.0, 0.0, cc], polar(chl, hch / 2, 0)))
    return ("allene H2CCCH2, D2d: C=C 1.3084, C-H 1.087 A, HCH 118.2 deg (infrared, Maki and Toth 1965)",
            atoms, ops)


def fluorobenzene():
    # A regular benzene ring (Raman, Langseth and Stoicheff 1956: C-C 1.397,
    # C-H 1.084 A) with the C-F bond of fluorobenzene (microwave, Nygaard et
    # al. 1968: 1.354 A). The ring in the yz plane, C-F along +z: C2v.
    ops = group([rot(Z, 180), mirror(X), mirror(Y)])
    cc, chl, cf = 1.397, 1.084, 1.354
    atoms = []
    for k in range(6):
        direction = [0.0, math.sin(math.radians(60 * k)), math.cos(math.radians(60 * k))]
        atoms.append(("C", mul(cc, direction)))
        atoms.append(("F" if k == 0 else "H", mul(cc + (cf if k == 0 else chl), direction)))
    return ("fluorobenzene C6H5F, C2v: regular ring C-C 1.397, C-H 1.084 A (benzene, Raman, Langseth and "
            "Stoicheff 1956), C-F 1.354 A (microwave, Nygaard et al. 1968)", atoms, ops)


def c60():
    # Truncated icosahedron: each edge of an icosahedron of edge a is cut at t
    # and 1 - t. Bonds in a pentagon are t*a, bonds shared by two hexagons
    # (1 - 2t)*a: 1.45 and 1.40 A (electron diffraction, Hedberg et al. 1991).
    single, double = 1.45, 1.40
    a = single * 2 + double
    t = single / a
    phi = (1 + math.sqrt(5)) / 2
    ico = []
    for s1 in (1, -1):
        for s2 in (1, -1):
            ico += [[0.0, s1 * 1.0, s2 * phi], [s1 * 1.0, s2 * phi, 0.0], [s2 * phi, 0.0, s1 * 1.0]]
    ico = [mul(a / 2, v) for v in ico]
    atoms = []
    for i in range(12):
        for j in range(12):
            if i != j and abs(norm(sub(ico[i], ico[j])) - a) < 1e-9:
                atoms.append(("C", add(ico[i], mul(t, sub(ico[j], ico[i])))))
    assert len(atoms) == 60
    five = rot([0.0, 1.0, phi], 72)
    three = rot([1.0, 1.0, 1.0], 120)
    ops = group([five, three, INVERSION])
    assert len(ops) == 120
    return ("C60, Ih: truncated icosahedron, bonds 1.45 A (pentagon) and 1.40 A (between hexagons), "
            "electron diffraction (Hedberg et al. 1991)", atoms, ops)


def main():
    from_models()
    for name, build in [("SF4", sf4), ("propyne", propyne), ("acetonitrile", acetonitrile),
                        ("allene", allene), ("fluorobenzene", fluorobenzene), ("C60", c60)]:
        comment, atoms, ops = build()
        check_plausible(name, atoms)
        check_symmetric(name, atoms, ops)
        write_xyz(name, comment, atoms)
    return 0


if __name__ == "__main__":
    sys.exit(main())
