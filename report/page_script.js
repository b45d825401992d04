"use strict";
(function () {
  const data = JSON.parse(document.getElementById("model-data").textContent);
  const NAt = data.counts.atoms;
  const manyAtoms = NAt > 300;
  const kZeroPattern = 1e-5;
  // What the page draws now, read back by tests and scripts.
  const state = {
    ready: false, selected: null, arrows: [], labels: 0,
    symmetryElements: 0, symmetryElementsShown: true, animating: false, highlighted: [], frame: 0, shift: 0
  };
  window.modelReport = state;

  const palette = { H: "#b0b0b0", C: "#404040", N: "#3050f8", O: "#ff0d0d", F: "#90e050", Cl: "#1ff01f",
    Br: "#a62929", I: "#940094", S: "#e0c030", P: "#ff8000", B: "#ffb5b5", Si: "#daa520", Fe: "#e06633",
    Xe: "#429eb0", Al: "#bfa6a6", Be: "#c2ff00" };
  const colourOf = (e) => palette[e] || (e ? "#ff1493" : "#808080");
  // Black or white text, whichever reads better on the element's colour.
  function textOn(hex) {
    const v = parseInt(hex.slice(1), 16);
    return 0.299 * (v >> 16) + 0.587 * ((v >> 8) & 255) + 0.114 * (v & 255) > 140 ? "black" : "white";
  }
  function labelStyle(i) {
    const c = colourOf(data.atoms.element[i]);  // grey: no element fits the mass
    return { position: pos(i), fontSize: 12, fontColor: textOn(c), backgroundColor: c, backgroundOpacity: 0.9,
      borderThickness: 0, inFront: true, alignment: "center" };
  }

  function el(tag, attrs, text) {
    const e = document.createElement(tag);
    if (attrs) for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function fmt(v, d) { return Number(v).toFixed(d === undefined ? 4 : d); }
  const xyz = data.atoms.xyz;
  const pos = (i) => ({ x: xyz[3 * i], y: xyz[3 * i + 1], z: xyz[3 * i + 2] });
  const coordinateByNumber = new Map(data.coordinates.map((c) => [c.n, c]));
  const atomName = (i) => (data.atoms.element[i - 1] || "m" + data.atoms.mass[i - 1]) + i;

  // ---------------------------------------------------------------- viewer
  const viewerDiv = document.getElementById("viewer");
  const viewer = $3Dmol.createViewer(viewerDiv, { backgroundColor: "white", antialias: !manyAtoms });
  const model = viewer.addModel();
  const bonds = Array.from({ length: NAt }, () => []);
  for (const c of data.coordinates)
    if (c.f === "q" && c.ok !== false && c.atoms[0] >= 1 && c.atoms[1] >= 1 && c.atoms[0] !== c.atoms[1]) {
      bonds[c.atoms[0] - 1].push(c.atoms[1] - 1);
      bonds[c.atoms[1] - 1].push(c.atoms[0] - 1);
    }
  const atoms = [];
  for (let i = 0; i < NAt; ++i) {
    const e = data.atoms.element[i];
    atoms.push(Object.assign({ elem: e || "X", serial: i + 1, index: i, bonds: bonds[i],
      bondOrder: bonds[i].map(() => 1), color: colourOf(e) }, pos(i)));
  }
  model.addAtoms(atoms);
  const baseStyle = manyAtoms ? { stick: { radius: 0.08 } } : { stick: { radius: 0.12 }, sphere: { scale: 0.25 } };
  // Highlighted atoms keep their colour inside a translucent gold halo.
  let halos = [];
  function restyle() {
    model.setStyle({}, baseStyle);
    for (const h of halos) viewer.removeShape(h);
    halos = state.highlighted.map((a) => viewer.addSphere({ center: pos(a - 1), radius: manyAtoms ? 0.5 : 0.6,
      color: "#ffc000", opacity: 0.3 }));
  }
  restyle();
  let atomLabels = [];
  function drawLabels(show) {
    for (const l of atomLabels) viewer.removeLabel(l);
    atomLabels = [];
    if (show)
      for (let i = 0; i < NAt; ++i)
        atomLabels.push(viewer.addLabel(String(i + 1), labelStyle(i)));
    state.labels = atomLabels.length;
  }

  // Arrows: one per atom with a displacement, scaled so the longest is 1.2 A.
  let arrowShapes = [];
  function drawArrows(displacements, colour) {
    for (const s of arrowShapes) viewer.removeShape(s);
    arrowShapes = [];
    state.arrows = [];
    let longest = 0;
    for (const [, v] of displacements) longest = Math.max(longest, Math.hypot(v[0], v[1], v[2]));
    // A pattern that is zero to the precision of the files (a redundant
    // combination) draws no arrow.
    if (longest < kZeroPattern) longest = 0;
    state.zeroPattern = longest === 0;
    const scale = longest > 0 ? 1.2 / longest : 0;
    for (const [atom, v] of displacements) {
      if (longest === 0 || Math.hypot(v[0], v[1], v[2]) < 1e-6 * longest || atom < 1 || atom > NAt) continue;
      const p = pos(atom - 1);
      arrowShapes.push(viewer.addArrow({ start: p, end: { x: p.x + scale * v[0], y: p.y + scale * v[1], z: p.z + scale * v[2] },
        radius: 0.06, radiusRatio: 2.2, mid: 0.75, color: colour }));
      state.arrows.push({ atom: atom, vector: v });
    }
  }
  // The s-vectors of internal coordinate n, summed per atom, times `coef`, into `sum`.
  function addPattern(sum, n, coef) {
    const c = coordinateByNumber.get(n);
    if (!c) return;
    c.atoms.forEach((a, t) => {
      const v = sum.get(a) || [0, 0, 0];
      for (let x = 0; x < 3; ++x) v[x] += coef * c.s[3 * t + x];
      sum.set(a, v);
    });
  }
  function highlight(atomNumbers) {
    state.highlighted = atomNumbers;
    restyle();
  }
  const status = document.getElementById("selection");

  function markChosen(row) {
    for (const r of document.querySelectorAll(".chosen")) r.classList.remove("chosen");
    if (row) row.classList.add("chosen");
  }
  function chooseInternal(n, row) {
    stopAnimation();
    const c = coordinateByNumber.get(n);
    if (!c) return;
    const sum = new Map();
    addPattern(sum, n, 1);
    highlight(Array.from(new Set(c.atoms)));
    drawArrows(sum, "#d62728");
    state.selected = { kind: "internal", n: n };
    status.textContent = "Internal coordinate " + n + " (" + c.f + "), atoms " + c.atoms.join(" ") + ": s-vectors drawn as arrows.";
    markChosen(row);
    if (manyAtoms) labelsFor(c.atoms);
    viewer.render();
  }
  function symmetryPattern(k) {
    const s = data.symmetry.coordinates[k - 1];
    const sum = new Map();
    for (const [idx, coef] of s.terms) addPattern(sum, idx, coef);
    return sum;
  }
  function chooseSymmetry(k, row) {
    stopAnimation();
    const sum = symmetryPattern(k);
    drawArrows(sum, "#1f77b4");
    highlight(state.arrows.map((a) => a.atom));
    state.selected = { kind: "symmetry", n: k };
    status.textContent = "Symmetry coordinate " + k + (state.zeroPattern
      ? ": its Cartesian pattern is zero (a redundant combination of its terms); no arrow."
      : ": its Cartesian pattern drawn as arrows.");
    markChosen(row);
    viewer.render();
  }
  function labelsFor(atomList) {
    for (const l of atomLabels) viewer.removeLabel(l);
    atomLabels = atomList.map((a) => viewer.addLabel(String(a), labelStyle(a - 1)));
    state.labels = atomLabels.length;
  }

  // Animation of the chosen coordinate as a displacement: the model's frames
  // from -1 to +1 times the pattern (longest displacement 0.3 A), shown in turn.
  let timer = null;
  function stopAnimation() {
    if (!state.animating) return;
    clearInterval(timer);
    timer = null;
    model.setFrame(model.frames.origIndex || 0);
    state.animating = false;
    state.shift = 0;
    document.getElementById("animate").textContent = "Animate";
    viewer.render();
  }
  // The largest distance of an atom from its place in the frame shown.
  function frameShift(frame) {
    const shown = model.frames && model.frames[frame];
    if (!shown) return 0;
    let most = 0;
    for (const a of shown) {
      if (a.serial < 1 || a.serial > NAt) continue;
      const p = pos(a.serial - 1);
      most = Math.max(most, Math.hypot(a.x - p.x, a.y - p.y, a.z - p.z));
    }
    return most;
  }
  function startAnimation(sum) {
    let longest = 0;
    for (const [, v] of sum) longest = Math.max(longest, Math.hypot(v[0], v[1], v[2]));
    if (longest < kZeroPattern) return;
    for (const a of model.selectedAtoms({})) {
      const v = sum.get(a.serial) || [0, 0, 0];
      a.dx = 0.3 * v[0] / longest; a.dy = 0.3 * v[1] / longest; a.dz = 0.3 * v[2] / longest;
    }
    // A model built from atoms has no frames yet: its atoms are frame 0.
    if (!model.frames || !model.frames.length) model.frames = [model.atoms];
    const steps = 8;
    model.vibrate(steps, 1, true);
    let frame = steps, direction = 1;
    timer = setInterval(() => {
      if (frame >= 2 * steps - 1 || frame <= 0) direction = -direction;
      frame += direction;
      model.setFrame(frame);
      state.frame = frame;
      state.shift = frameShift(frame);
      viewer.render();
    }, 60);
    state.animating = true;
    document.getElementById("animate").textContent = "Stop";
  }
  function patternOf(selected) {
    if (selected.kind === "symmetry") return symmetryPattern(selected.n);
    if (selected.kind === "mode") return modePattern(selected.mode);
    const m = new Map(); addPattern(m, selected.n, 1); return m;
  }
  document.getElementById("animate").addEventListener("click", () => {
    if (state.animating) return stopAnimation();
    if (state.selected) startAnimation(patternOf(state.selected));
  });

  // Normal mode k of Modes.molden (from 1): its Cartesian displacement per atom.
  function modePattern(k) {
    const v = data.modes.vectors[k - 1], sum = new Map();
    for (let i = 0; i < NAt; ++i) sum.set(i + 1, [v[3 * i], v[3 * i + 1], v[3 * i + 2]]);
    return sum;
  }
  // A row of the modes' table chosen: its displacement as arrows, its PED
  // beside the view, and the atoms set moving along it.
  function chooseMode(row, tr) {
    stopAnimation();
    markChosen(tr);
    if (row.mode < 1) {
      status.textContent = "Mode " + row.nu + ": not found in Modes.molden.";
      return;
    }
    const sum = modePattern(row.mode);
    drawArrows(sum, "#2ca02c");
    highlight([]);
    state.selected = { kind: "mode", n: Number(row.nu), mode: row.mode };
    status.textContent = "Mode " + row.nu + (row.species ? " (" + row.species + ")" : "") + ", " + row.frequency +
      " cm-1" + (row.ped ? "; PED: " + row.ped : "");
    startAnimation(sum);
    viewer.render();
  }

  // ---------------------------------------------------------------- symmetry elements
  let elementShapes = [], elementLabels = [];
  function drawSymmetryElements(show) {
    for (const s of elementShapes) viewer.removeShape(s);
    for (const l of elementLabels) viewer.removeLabel(l);
    elementShapes = []; elementLabels = [];
    const o = data.orientation;
    if (show && o && o.elements) {
      let r = 1;
      for (let i = 0; i < NAt; ++i) r = Math.max(r, Math.hypot(xyz[3 * i] - o.centre[0], xyz[3 * i + 1] - o.centre[1], xyz[3 * i + 2] - o.centre[2]));
      const c = { x: o.centre[0], y: o.centre[1], z: o.centre[2] };
      const at = (d, f) => ({ x: c.x + f * d[0], y: c.y + f * d[1], z: c.z + f * d[2] });
      for (const e of o.elements) {
        if (e.kind === "axis") {
          elementShapes.push(viewer.addCylinder({ start: at(e.direction, -(r + 0.6)), end: at(e.direction, r + 0.6), radius: 0.03,
            color: "#2ca02c", fromCap: 1, toCap: 1 }));
          elementLabels.push(viewer.addLabel("C" + e.order + (e.improper ? " (S" + e.improper + ")" : ""), { position: at(e.direction, r + 0.8), fontSize: 13, fontColor: "#2ca02c",
            backgroundOpacity: 0 }));
        } else if (e.kind === "plane") {
          const n = e.normal;
          // A flat disc: a very short cylinder with both ends closed.
          elementShapes.push(viewer.addCylinder({ start: at(n, -0.005), end: at(n, 0.005), radius: r + 0.4, color: "#17becf",
            fromCap: 1, toCap: 1, opacity: 0.25 }));
        } else if (e.kind === "inversion") {
          elementShapes.push(viewer.addSphere({ center: c, radius: 0.12, color: "#9467bd" }));
        }
      }
    }
    state.symmetryElements = elementShapes.length;
    state.symmetryElementsShown = show;
    viewer.render();
  }

  // ---------------------------------------------------------------- lists and tables
  function table(columns, rows, cls) {
    const t = el("table", cls ? { class: cls } : null);
    const head = el("tr");
    for (const c of columns) head.appendChild(el("th", null, c));
    t.appendChild(head);
    for (const r of rows) {
      const tr = el("tr");
      for (const v of r) tr.appendChild(el("td", null, String(v)));
      t.appendChild(tr);
    }
    return t;
  }
  // The atoms: number, element (the mass where no element fits) and mass.
  {
    const d = el("details", { id: "atoms-list" });
    const unknown = data.atoms.element.filter((e) => !e).length;
    d.appendChild(el("summary", null, "atoms: " + NAt + (unknown ? " (" + unknown + " with a mass that fits no element)" : "")));
    if (unknown || NAt <= 30) d.open = true;
    const ol = el("ol", { class: "choices" });
    let html = "";
    for (let i = 0; i < NAt; ++i) {
      const e = data.atoms.element[i], iso = data.atoms.isotope[i];
      html += '<li data-atom="' + (i + 1) + '">' + (i + 1) + ": " +
        (e ? (iso ? "<sup>" + iso + "</sup>" : "") + e : "mass " + data.atoms.mass[i] + ", no element") +
        " (" + data.atoms.mass[i] + ")</li>";
    }
    ol.innerHTML = html;
    d.appendChild(ol);
    document.getElementById("internal-coordinates").appendChild(d);
  }
  const familyNames = { q: "stretches (q)", a: "bends (a)", g: "linear bends (g)", r: "out-of-plane wags (r)", h: "torsions (h)" };
  const coordList = document.getElementById("internal-coordinates");
  for (const f of ["q", "a", "g", "r", "h"]) {
    const members = data.coordinates.filter((c) => c.f === f);
    const count = data.counts[f];
    if (!count) continue;
    const d = el("details", { class: "family", "data-family": f });
    if (!manyAtoms) d.open = true;
    d.appendChild(el("summary", null, familyNames[f] + ": " + count));
    const ul = el("ol", { class: "choices" });
    let html = "";
    for (const c of members)
      html += '<li data-coordinate="' + c.n + '"' + (c.ok !== false ? "" : ' class="unread"') + ">" + c.n + ": " +
        c.atoms.join(" ") + (c.ok !== false ? "" : " (record not read)") + "</li>";
    ul.innerHTML = html;
    ul.addEventListener("click", (ev) => {
      const li = ev.target.closest("li[data-coordinate]");
      if (li) chooseInternal(Number(li.dataset.coordinate), li);
    });
    d.appendChild(ul);
    coordList.appendChild(d);
  }

  const sym = data.symmetry;
  const symSection = document.getElementById("symmetry-section");
  if (sym) {
    symSection.hidden = false;
    document.getElementById("point-group").textContent = sym.group || "(no Symmetry.txt)";
    const rows = sym.blocks.map((b) => [b.number, (b.types || []).join(" "), b.species || "", b.size]);
    document.getElementById("blocks").appendChild(table(["block", "type labels", "species", "size"], rows, "blocks"));
    const list = document.getElementById("symmetry-coordinates");
    for (const b of sym.blocks) {
      list.appendChild(el("h4", null, "Block " + b.number + (b.species ? " (" + b.species + ")" : "") +
        (b.types ? ": " + b.types.join(" ") : "")));
      const ol = el("ol", { class: "choices" });
      for (const s of sym.coordinates.filter((s) => s.block === b.number)) {
        const terms = s.terms.map(([i, c], t) => (t === 0 ? (c < 0 ? "\u2212" : "") : (c < 0 ? " \u2212 " : " + ")) +
          fmt(Math.abs(c)) + " " + (coordinateByNumber.get(i) ? coordinateByNumber.get(i).f : "?") + i).join("");
        const li = el("li", { "data-symmetry-coordinate": s.n }, "S" + s.n + " = " + terms);
        li.addEventListener("click", () => chooseSymmetry(s.n, li));
        ol.appendChild(li);
      }
      list.appendChild(ol);
    }
    if (data.species) {
      const sp = data.species;
      const div = document.getElementById("species");
      for (const [k, v] of sp.header) div.appendChild(el("p", null, k + ": " + v));
      div.appendChild(table(sp.columns, sp.rows, "species"));
      if (sp.summary) div.appendChild(el("p", null, sp.summary));
    }
  }

  const kin = data.kinetic;
  if (kin) {
    const sec = document.getElementById("kinetic-section");
    sec.hidden = false;
    document.getElementById("kinetic-file").textContent = kin.file;
    const name = kin.file === "Tp.txt" ? "" : "S";
    for (const b of kin.blocks) {
      const div = el("div", { class: "kinetic-block", "data-block": b.block, "data-size": b.size });
      div.appendChild(el("h4", null, (kin.file === "Tp.txt" ? "The one block" : "Block " + b.block) + " (" + b.size + " coordinates)"));
      if (b.matrix) {
        let max = 0;
        for (const row of b.matrix) for (const v of row) max = Math.max(max, Math.abs(v));
        const t = el("table", { class: "matrix" });
        b.matrix.forEach((row, i) => {
          const tr = el("tr");
          row.forEach((v, j) => {
            const td = el("td", { title: name + (b.first + i) + "," + name + (b.first + j) }, fmt(v));
            const a = max > 0 ? Math.abs(v) / max : 0;
            td.style.background = v >= 0 ? "rgba(214,39,40," + a.toFixed(3) + ")" : "rgba(31,119,180," + a.toFixed(3) + ")";
            if (i === j) td.classList.add("diagonal");
            tr.appendChild(td);
          });
          t.appendChild(tr);
        });
        div.appendChild(t);
      }
      div.appendChild(el("p", { class: "diagonal" }, "Diagonal: " + b.diagonal.map((v) => fmt(v)).join(", ")));
      div.appendChild(el("p", { class: "largest" }, b.largest ? "Largest coupling: " + name + b.largest.i + "," + name + b.largest.j +
        " = " + fmt(b.largest.value) : "No coupling within the block."));
      sec.appendChild(div);
    }
    if (!kin.complete) sec.appendChild(el("p", { class: "warning" }, kin.file + " ends before its last block (a failed symmetrization writes the blocks before it only)."));
  }

  if (data.modes) {
    document.getElementById("modes-section").hidden = false;
    document.getElementById("modes-files").textContent = data.modes.rows.length && data.modes.rows[0].species ? "Modes.txt, Modes.molden" : "Modes.molden";
    const t = table(["nu", "species", "frequency (cm-1)", "IR", "Raman", "PED"], [], "modes");
    for (const r of data.modes.rows) {
      const tr = el("tr", { "data-mode": r.nu });
      for (const v of [r.nu, r.species, r.frequency, r.IR, r.Raman, r.ped]) tr.appendChild(el("td", null, v));
      tr.addEventListener("click", () => chooseMode(r, tr));
      t.appendChild(tr);
    }
    document.getElementById("modes").appendChild(t);
  }

  if (data.errors) {
    const sec = document.getElementById("errors-section");
    sec.hidden = false;
    document.getElementById("errors-text").textContent = data.errors.text;
    if (data.errors.code === 63 && data.errors.coordinate) {
      const n = data.errors.coordinate;
      document.getElementById("errors-coordinate").textContent = "Coordinate " + n + " has no image under the group: highlighted in the view.";
      const li = document.querySelector('li[data-coordinate="' + n + '"]');
      if (li) { li.closest("details").open = true; li.classList.add("failed"); }
      chooseInternal(n, li);
    }
  }
  if (data.unreadable.length) {
    const sec = document.getElementById("unreadable-section");
    sec.hidden = false;
    sec.appendChild(table(["file", "what could not be read"], data.unreadable.map((u) => [u.file, u.message])));
  }

  // ---------------------------------------------------------------- controls and first drawing
  const elementsBox = document.getElementById("show-elements");
  if (!(data.orientation && data.orientation.elements && data.orientation.elements.length)) {
    elementsBox.disabled = true;
    elementsBox.checked = false;
  }
  elementsBox.addEventListener("change", () => drawSymmetryElements(elementsBox.checked));
  const labelsBox = document.getElementById("show-labels");
  labelsBox.checked = !manyAtoms;
  labelsBox.addEventListener("change", () => { drawLabels(labelsBox.checked); viewer.render(); });
  drawLabels(labelsBox.checked);
  drawSymmetryElements(elementsBox.checked);
  // First view: along the axis in which the molecule is thinnest (a planar
  // molecule face on), tilted a little so that depth shows.
  {
    const spread = [0, 0, 0], mean = [0, 0, 0];
    for (let i = 0; i < NAt; ++i) for (let k = 0; k < 3; ++k) mean[k] += xyz[3 * i + k] / NAt;
    for (let i = 0; i < NAt; ++i) for (let k = 0; k < 3; ++k) spread[k] += (xyz[3 * i + k] - mean[k]) ** 2;
    const thinnest = spread.indexOf(Math.min(...spread));
    if (thinnest === 0) viewer.rotate(90, "y");
    if (thinnest === 1) viewer.rotate(90, "x");
    viewer.rotate(-20, "x");
    viewer.rotate(15, "y");
  }
  viewer.zoomTo();
  viewer.zoom(1.3);  // the fit leaves a wide margin; the symmetry elements still fit
  viewer.render(() => {
    requestAnimationFrame(() => {
      state.ready = true;
      document.documentElement.setAttribute("data-ready", "true");
    });
  });
})();
