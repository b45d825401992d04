#!/usr/bin/env python3
"""Writes the XYZ geometries of the symmetry-species tests beside this script.

Each molecule is built exactly symmetric from a few unique atoms and the
generators of its point group (the orbit of every unique atom), with bond
lengths and angles of experimental structures rounded to 0.01 A and 1 degree;
the species of the vibrations depend on the symmetry only. The script checks
that every generator maps the molecule onto itself and that no two atoms are
closer than 0.9 A: python3 make_species_xyz.py
"""
import itertools
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def rot_z(k, n):
    a = 2 * math.pi * k / n
    c, s = math.cos(a), math.sin(a)
    return ((c, -s, 0), (s, c, 0), (0, 0, 1))


def diag(a, b, c):
    return ((a, 0, 0), (0, b, 0), (0, 0, c))


def apply(m, p):
    return tuple(sum(m[i][j] * p[j] for j in range(3)) for i in range(3))


def orbit(point, generators):
    pts = [tuple(point)]
    grew = True
    while grew:
        grew = False
        for p in list(pts):
            for g in generators:
                q = apply(g, p)
                if all(math.dist(q, r) > 1e-6 for r in pts):
                    pts.append(q)
                    grew = True
    return pts


def signed_permutations(even_signs_only):
    mats = []
    for perm in itertools.permutations(range(3)):
        for signs in itertools.product((1, -1), repeat=3):
            if even_signs_only and signs.count(-1) % 2:
                continue
            m = [[0, 0, 0] for _ in range(3)]
            for i in range(3):
                m[i][perm[i]] = signs[i]
            mats.append(tuple(tuple(r) for r in m))
    return mats


def build(unique, generators):
    atoms = []
    for element, p in unique:
        atoms += [(element, q) for q in orbit(p, generators)]
    return atoms


def check(name, atoms, generators):
    for g in generators:
        for element, p in atoms:
            q = apply(g, p)
            assert any(e == element and math.dist(q, r) < 1e-9 for e, r in atoms), name
    for (_, p), (_, q) in itertools.combinations(atoms, 2):
        assert math.dist(p, q) > 0.9, name


def write(name, comment, atoms):
    with open(os.path.join(HERE, name + ".xyz"), "w") as f:
        f.write(f"{len(atoms)}\n{comment}\n")
        for element, p in atoms:
            f.write(f"{element:2s} {p[0]:14.8f} {p[1]:14.8f} {p[2]:14.8f}\n")


def deg(x):
    return math.radians(x)


MOLECULES = []


def molecule(name, comment, unique, generators):
    atoms = build(unique, generators)
    check(name, atoms, generators)
    MOLECULES.append((name, comment, atoms))


C3 = rot_z(1, 3)
SIGMA_H = diag(1, 1, -1)
SIGMA_XZ = diag(1, -1, 1)
SIGMA_YZ = diag(-1, 1, 1)
INV = diag(-1, -1, -1)

molecule("PCl5", "PCl5, D3h: P-Cl 2.12 (axial), 2.02 (equatorial)",
         [("P", (0, 0, 0)), ("Cl", (0, 0, 2.12)), ("Cl", (2.02, 0, 0))], [C3, SIGMA_H, SIGMA_XZ])
molecule("BF3", "BF3, D3h: B-F 1.31", [("B", (0, 0, 0)), ("F", (1.31, 0, 0))], [C3, SIGMA_H, SIGMA_XZ])
molecule("acetylene", "HCCH, D*h: C-C 1.20, C-H 1.06",
         [("C", (0, 0, 0.60)), ("H", (0, 0, 1.66))], [INV])
molecule("HCN", "HCN, C*v: C-H 1.06, C-N 1.16", [("H", (0, 0, -1.06)), ("C", (0, 0, 0)), ("N", (0, 0, 1.16))], [])
r = 1.51 / math.sqrt(3)
hh = deg(115 / 2)
molecule("cyclopropane", "C3H6, D3h: C-C 1.51, C-H 1.08, HCH 115",
         [("C", (r, 0, 0)), ("H", (r + 1.08 * math.cos(hh), 0, 1.08 * math.sin(hh)))], [C3, SIGMA_H, SIGMA_XZ])
a = 1.57 / 2
molecule("cubane", "C8H8, Oh: C-C 1.57, C-H 1.10",
         [("C", (a, a, a)), ("H", (a + 1.10 / math.sqrt(3), a + 1.10 / math.sqrt(3), a + 1.10 / math.sqrt(3)))],
         signed_permutations(False))
a = 1.54 / math.sqrt(3)
b = 2 * a
t = deg(107 / 2)
molecule("adamantane", "C10H16, Td: C-C 1.54, C-H 1.09, HCH 107",
         [("C", (a, a, a)), ("H", tuple(a + 1.09 / math.sqrt(3) for _ in range(3))), ("C", (0, 0, b)),
          ("H", (1.09 * math.sin(t) / math.sqrt(2), -1.09 * math.sin(t) / math.sqrt(2), b + 1.09 * math.cos(t)))],
         signed_permutations(True))
t = deg(122 / 2)
molecule("diborane", "B2H6, D2h: B-B 1.77, B-H 1.19 (terminal), 1.33 (bridge), HBH 122 (terminal)",
         [("B", (0, 0, 0.885)), ("H", (0, math.sqrt(1.33 ** 2 - 0.885 ** 2), 0)),
          ("H", (1.19 * math.sin(t), 0, 0.885 + 1.19 * math.cos(t)))],
         [diag(-1, 1, 1), diag(1, -1, 1), diag(1, 1, -1)])
h = 1.40 * math.sqrt(3) / 2
molecule("naphthalene", "C10H8, D2h: two regular hexagons, C-C 1.40, C-H 1.09",
         [("C", (0, 0.70, 0)), ("C", (h, 1.40, 0)), ("C", (2 * h, 0.70, 0)),
          ("H", (h, 2.49, 0)), ("H", (2 * h + 1.09 * math.cos(deg(30)), 0.70 + 1.09 * math.sin(deg(30)), 0))],
         [diag(-1, 1, 1), diag(1, -1, 1)])
molecule("trans-N2F2", "trans-FNNF, C2h: N-N 1.25, N-F 1.41, NNF 106",
         [("N", (0.625, 0, 0)), ("F", (0.625 + 1.41 * math.cos(deg(74)), 1.41 * math.sin(deg(74)), 0))], [INV, SIGMA_H])
t = deg(112 / 2)
u = deg(112 / 2)
molecule("CH2Cl2", "CH2Cl2, C2v: C-Cl 1.77, C-H 1.09, ClCCl 112, HCH 112",
         [("C", (0, 0, 0)), ("Cl", (1.77 * math.sin(t), 0, 1.77 * math.cos(t))),
          ("H", (0, 1.09 * math.sin(u), -1.09 * math.cos(u)))], [SIGMA_XZ, SIGMA_YZ])

if __name__ == "__main__":
    for name, comment, atoms in MOLECULES:
        write(name, comment, atoms)
        print(name, len(atoms))
