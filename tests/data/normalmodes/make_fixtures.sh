#!/bin/sh
# Makes the Hessian fixtures of the NormalModes tests with the quantum-chemistry
# programs of Debian (xtb, psi4). Each molecule gets a folder NAME/ with
#   start.xyz      the starting geometry,
#   xtbopt.xyz     the geometry xtb optimized and computed the Hessian at,
#   hessian        xtb's Hessian file (hartree/bohr^2),
# and for the psi4 set additionally
#   psi4.xyz       the geometry psi4 optimized (SCF/STO-3G),
#   psi4.hess      psi4's hessian_write file at that geometry.
# The suite reads only these files; it never runs xtb or psi4.
# Usage: sh make_fixtures.sh [NAME...]   (default: all)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export OMP_NUM_THREADS=1 MKL_NUM_THREADS=1 OMP_STACKSIZE=200M
psi4dir=$(dpkg -L psi4 | grep '/psi4/__init__.py$' | head -1)
export PYTHONPATH="$(dirname "$(dirname "$psi4dir")")${PYTHONPATH:+:$PYTHONPATH}"

PSI4_SET="H2O NH3 CO2 HCN CH4"

run_xtb() {
    name=$1
    tmp=$(mktemp -d)
    cp "$here/$name/start.xyz" "$tmp/"
    # xtb's symmetry recognition (only a label in its printout) aborts on
    # linear molecules: it is switched off.
    printf '$symmetry\n   maxat=1\n$end\n' > "$tmp/nosym.inp"
    (cd "$tmp" && xtb start.xyz --ohess tight --input nosym.inp > xtb.out 2>&1) || { echo "xtb failed on $name"; tail "$tmp/xtb.out"; exit 1; }
    cp "$tmp/xtbopt.xyz" "$tmp/hessian" "$here/$name/"
    rm -rf "$tmp"
}

run_psi4() {
    name=$1
    tmp=$(mktemp -d)
    cat > "$tmp/run.py" <<PY
import psi4
psi4.set_memory('500 MB')
psi4.core.set_output_file('psi4.out', False)
with open('$here/$name/xtbopt.xyz') as f:
    lines = f.read().splitlines()
n = int(lines[0])
body = "\n".join(lines[2:2 + n])
mol = psi4.geometry(body + "\nsymmetry c1\nno_reorient\nno_com\n")
psi4.set_options({'basis': 'sto-3g', 'scf_type': 'pk', 'g_convergence': 'gau_verytight',
                  'd_convergence': 1e-10, 'e_convergence': 1e-10, 'hessian_write': True})
psi4.optimize('scf')
psi4.hessian('scf')
mol.update_geometry()
with open('psi4.xyz', 'w') as f:
    f.write(mol.save_string_xyz_file())
PY
    (cd "$tmp" && /usr/bin/python3 run.py > run.log 2>&1) || { echo "psi4 failed on $name"; tail "$tmp/run.log" "$tmp/psi4.out"; exit 1; }
    cp "$tmp/psi4.xyz" "$here/$name/psi4.xyz"
    cp "$(ls "$tmp"/*.hess | head -1)" "$here/$name/psi4.hess"
    rm -rf "$tmp"
}

names=${*:-$(cd "$here" && ls -d */ | tr -d /)}
for name in $names; do
    [ -f "$here/$name/start.xyz" ] || continue
    run_xtb "$name"
    case " $PSI4_SET " in *" $name "*) run_psi4 "$name" ;; esac
    echo "$name done"
done
