#!/usr/bin/python3
"""Geometries as a chemist makes them: a 3-D structure from SMILES (RDKit),
then an optimisation without imposed symmetry (xtb, default thresholds).

  everyday/NAME.xyz   RDKit's embedded structure, optimised by xtb
  perturbed/NAME.xyz  the same structure moved by Gaussian noise of 0.05 A
                      per coordinate (fixed seed), then optimised by xtb

Needs Debian's python3-rdkit and xtb; the test suite reads only the files
written here. Run from any directory: /usr/bin/python3 make_optimised.py
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

from rdkit import Chem
from rdkit.Chem import AllChem

HERE = os.path.dirname(os.path.abspath(__file__))

# name, SMILES, the group a chemist expects (the analyzer's name).
MOLECULES = [
    ("water", "O", "C2v"),
    ("methanol", "CO", "Cs"),
    ("ethane", "CC", "D3d"),
    ("propane", "CCC", "C2v"),
    ("trans-butane", "CCCC", "C2h"),
    ("neopentane", "CC(C)(C)C", "Td"),
    ("dimethyl_ether", "COC", "C2v"),
    ("acetone", "CC(C)=O", "C2v"),
    ("acetic_acid", "CC(=O)O", "Cs"),
    ("ethyl_chloride", "CCCl", "Cs"),
    ("ethylene", "C=C", "D2h"),
    ("formaldehyde", "C=O", "C2v"),
    ("acetonitrile", "CC#N", "C3v"),
    ("benzene", "c1ccccc1", "D6h"),
    ("toluene", "Cc1ccccc1", "Cs"),
    ("mesitylene", "Cc1cc(C)cc(C)c1", "C3v"),
    ("naphthalene", "c1ccc2ccccc2c1", "D2h"),
    ("pyridine", "c1ccncc1", "C2v"),
    ("furan", "c1ccoc1", "C2v"),
    ("pyrrole", "c1cc[nH]c1", "C2v"),
    ("phenol", "Oc1ccccc1", "Cs"),
    ("cyclohexane", "C1CCCCC1", "D3d"),
    ("adamantane", "C1C2CC3CC1CC(C2)C3", "Td"),
    ("cubane", "C12C3C4C1C5C2C3C45", "Oh"),
    ("urea", "NC(N)=O", "C2"),
    ("paracetamol", "CC(=O)Nc1ccc(O)cc1", "Cs"),
    ("caffeine", "Cn1cnc2c1c(=O)n(C)c(=O)n2C", "Cs"),
    ("aspirin", "CC(=O)Oc1ccccc1C(=O)O", "C1"),
    ("glycine", "NCC(=O)O", "Cs"),
    ("ethylene_glycol", "OCCO", "Ci"),
    ("ibuprofen", "CC(C)Cc1ccc(cc1)C(C)C(=O)O", "C1"),
    ("nicotine", "CN1CCC[C@H]1c1cccnc1", "C1"),
    ("glucose", "OC[C@H]1OC(O)[C@H](O)[C@@H](O)[C@@H]1O", "C1"),
]
SEED = 20261213
SIGMA = 0.05


def xyz_text(symbols, coords, title):
    lines = [str(len(symbols)), title]
    for s, (x, y, z) in zip(symbols, coords):
        lines.append(f"{s:2s} {x:14.8f} {y:14.8f} {z:14.8f}")
    return "\n".join(lines) + "\n"


def optimise(text):
    work = tempfile.mkdtemp(prefix="xtbopt.")
    try:
        with open(os.path.join(work, "in.xyz"), "w") as f:
            f.write(text)
        env = dict(os.environ, OMP_NUM_THREADS="1", MKL_NUM_THREADS="1", OMP_STACKSIZE="256M")
        subprocess.run(["xtb", "in.xyz", "--opt"], cwd=work, env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(work, "xtbopt.xyz")) as f:
            lines = f.read().splitlines()
        n = int(lines[0])
        symbols, coords = [], []
        for line in lines[2:2 + n]:
            p = line.split()
            symbols.append(p[0].capitalize())
            coords.append(tuple(float(v) for v in p[1:4]))
        return symbols, coords
    finally:
        shutil.rmtree(work)


def main():
    only = set(sys.argv[1:])
    rng = random.Random(SEED)
    for name, smiles, group in MOLECULES:
        noise = [rng.gauss(0.0, SIGMA) for _ in range(3 * 200)]  # drawn for every molecule: fixed per name
        if only and name not in only:
            continue
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        AllChem.EmbedMolecule(mol, randomSeed=SEED)
        AllChem.MMFFOptimizeMolecule(mol)
        conf = mol.GetConformer()
        symbols = [a.GetSymbol() for a in mol.GetAtoms()]
        start = [tuple(conf.GetAtomPosition(i)) for i in range(mol.GetNumAtoms())]
        for kind, coords in (("everyday", start),
                             ("perturbed", [tuple(c + noise[3 * i + k] for k, c in enumerate(p))
                                            for i, p in enumerate(start)])):
            s, opt = optimise(xyz_text(symbols, coords, name))
            os.makedirs(os.path.join(HERE, kind), exist_ok=True)
            with open(os.path.join(HERE, kind, name + ".xyz"), "w") as f:
                f.write(xyz_text(s, opt, f"{name} {smiles} expected {group}; RDKit + xtb --opt"))
            print(kind, name, flush=True)


if __name__ == "__main__":
    main()
