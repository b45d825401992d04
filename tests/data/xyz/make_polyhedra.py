#!/usr/bin/python3
"""Exactly symmetric test molecules of high and axial symmetry, written next
to this script: P4 (Td), the prismanes (CH)2n of n = 3 and 5 to 8 (Dnh; n = 4
is cubane), their antiprismatic counterparts (Dnd) and the linear chains
HCCCN (C-inf-v) and HCCCCH (D-inf-h). C-C 1.55 A (1.20 A and 1.38 A in the
chains), C-H 1.09 A, P-P 2.21 A. Run: python3 make_polyhedra.py
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, title, atoms):
    with open(os.path.join(HERE, name + ".xyz"), "w") as f:
        f.write(f"{len(atoms)}\n{title}\n")
        for s, (x, y, z) in atoms:
            f.write(f"{s:2s} {x:16.10f} {y:16.10f} {z:16.10f}\n")


def rings(n, twist):
    """Two n-rings of C with H outward, the upper one turned by twist."""
    cc, ch = 1.55, 1.09
    radius = cc / (2 * math.sin(math.pi / n))
    h = cc / 2  # half the distance between the rings
    atoms = []
    for layer, z in ((0, h), (1, -h)):
        for k in range(n):
            a = 2 * math.pi * k / n + (twist if layer == 0 else 0.0)
            atoms.append(("C", (radius * math.cos(a), radius * math.sin(a), z)))
    for layer, z in ((0, h), (1, -h)):
        for k in range(n):
            a = 2 * math.pi * k / n + (twist if layer == 0 else 0.0)
            d = (math.cos(a), math.sin(a), 0.45 * (1 if z > 0 else -1))
            length = math.sqrt(sum(c * c for c in d))
            x, y, zz = (radius * math.cos(a), radius * math.sin(a), z)
            atoms.append(("H", (x + ch * d[0] / length, y + ch * d[1] / length, zz + ch * d[2] / length)))
    return atoms


def main():
    e = 2.21 / math.sqrt(8)
    write("P4", "P4, tetrahedron of P-P 2.21 A (Td)",
          [("P", (e, e, e)), ("P", (e, -e, -e)), ("P", (-e, e, -e)), ("P", (-e, -e, e))])
    for n in (3, 5, 6, 7, 8):
        write(f"prismane_{n}", f"(CH){2 * n} prismane, C-C 1.55 A, C-H 1.09 A (D{n}h)", rings(n, 0.0))
    for n in range(3, 9):
        write(f"antiprismane_{n}", f"(CH){2 * n} antiprism, ring C-C 1.55 A, C-H 1.09 A (D{n}d)",
              rings(n, math.pi / n))
    write("HC3N", "cyanoacetylene HCCCN, linear (C-inf-v)",
          [("H", (0, 0, -2.445)), ("C", (0, 0, -1.38)), ("C", (0, 0, -0.18)), ("C", (0, 0, 1.20)), ("N", (0, 0, 2.36))])
    write("C4H2", "diacetylene HCCCCH, linear (D-inf-h)",
          [("H", (0, 0, -3.02)), ("C", (0, 0, -1.93)), ("C", (0, 0, -0.69)), ("C", (0, 0, 0.69)),
           ("C", (0, 0, 1.93)), ("H", (0, 0, 3.02))])


if __name__ == "__main__":
    main()
