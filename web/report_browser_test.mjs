// The browser test of ModelReport: pages of real models, made by the
// programs, loaded in Debian's chromium driven headless through puppeteer-core.
//   node web/report_browser_test.mjs --build BUILD_DIR --data tests/data/models --out WORK_DIR
// For each model: no console error and no network request while loading;
// the page gets ready; the visible text names the point group and the atom
// count; the 3D canvas is not blank (a screenshot); the atom labels are
// there; choosing a symmetry coordinate draws that coordinate's Cartesian
// pattern; switching off the symmetry elements removes them; the tables hold
// the numbers of the files. Water from its xtb Hessian through NormalModes:
// the modes' table is that of Modes.txt, choosing a mode draws its Molden
// displacement and moves the atoms. Screenshots go to WORK_DIR/screenshots. Then a
// 3,000-atom graphene flake must be ready in under 10 s (the time is printed).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const args = Object.fromEntries(process.argv.slice(2).reduce((acc, a, i, all) =>
  (a.startsWith("--") ? acc.concat([[a.slice(2), all[i + 1]]]) : acc), []));
const build = path.resolve(args.build);
const dataDir = path.resolve(args.data);
const work = path.resolve(args.out);
const chromium = args.chromium || "/usr/bin/chromium";
const exe = (name) => path.join(build, name);
const kFlakeReadyLimitMs = 10000;

let failures = 0;
function check(ok, what) {
  if (!ok) { failures += 1; console.log("FAIL " + what); } else console.log("ok   " + what);
}

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(path.join(work, "screenshots"), { recursive: true });

// A model directory copied from the test data, run through the programs.
function prepare(name, source, edit, stages) {
  const dir = path.join(work, "models", name);
  fs.mkdirSync(dir, { recursive: true });
  for (const f of fs.readdirSync(source)) if (f.endsWith(".txt")) fs.copyFileSync(path.join(source, f), path.join(dir, f));
  if (edit) edit(dir);
  const env = { ...process.env, PATH: "/usr/bin:/bin" };  // no Notepad.exe: nothing opens
  for (const program of stages) {
    try { execFileSync(exe(program), [dir], { env, stdio: "pipe" }); } catch (e) { /* a failing run is a stage too */ }
  }
  const out = execFileSync(exe("ModelReport"), [dir], { env, stdio: "pipe" }).toString().trim();
  check(out === path.join(dir, "Report.html"), name + ": ModelReport prints the page's path");
  return dir;
}

// Numbers of a free-form file, in order.
const numbersOf = (file) => fs.readFileSync(file, "latin1").trim().split(/[\s,]+/).map(Number);

const models = [
  { name: "water", source: "H2O", group: "C2v" },
  { name: "methane", source: "CH4", group: "Td" },
  { name: "benzene", source: "C6H6", group: "D6h" },
  { name: "ferrocene", source: "ferrocene_ecl", group: "D5h" },
  { name: "water_code63", source: "H2O", group: null, failed: 63, stages: ["Orvane"],
    edit: (dir) => {  // one O-H stretch only: its image under the group is missing
      fs.writeFileSync(path.join(dir, "InfTable.txt"), "3 1 1 0 0 0 2\n");
      const q = fs.readFileSync(path.join(dir, "BqStructures.txt"), "latin1").split(/\r?\n/)[0];
      fs.writeFileSync(path.join(dir, "BqStructures.txt"), q + "\n");
    } },
];

const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "report-chromium-"));
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
});

// Loads a page and returns what was seen while loading.
async function load(file) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  const seen = { console: [], requests: [] };
  const url = pathToFileURL(file).href;
  page.on("console", (m) => { if (m.type() === "error") seen.console.push(m.text()); });
  page.on("pageerror", (e) => seen.console.push(String(e)));
  page.on("request", (r) => { if (r.url() !== url) seen.requests.push(r.url()); });
  const start = Date.now();
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector('html[data-ready="true"]', { timeout: 60000 });
  seen.readyMs = Date.now() - start;
  return { page, seen };
}

// Distinct colours in a screenshot of the viewer: a blank canvas has one.
async function colourCount(page, file) {
  const viewer = await page.$("#viewer");
  const png = await viewer.screenshot({ path: file });
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width; c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    for (let i = 0; i < d.length; i += 16) colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
    return colours.size;
  }, Buffer.from(png).toString("base64"));
}

// The Cartesian pattern of symmetry coordinate k from the files themselves:
// Cmatrix.txt terms times the s-vectors of the structure files.
function patternFromFiles(dir, k) {
  const inf = numbersOf(path.join(dir, "InfTable.txt"));
  const counts = { q: inf[1], a: inf[2], g: inf[3], r: inf[4], h: inf[5] };
  const atomsPer = { q: 2, a: 3, g: 3, r: 4, h: 6 };
  const records = [];
  for (const f of ["q", "a", "g", "r", "h"]) {
    if (!counts[f]) continue;
    const v = numbersOf(path.join(dir, "B" + f + "Structures.txt"));
    const n = atomsPer[f], size = 4 * n;
    for (let r = 0; r < counts[f]; ++r) records.push({ atoms: v.slice(r * size, r * size + n), s: v.slice(r * size + n, (r + 1) * size) });
  }
  const c = numbersOf(path.join(dir, "Cmatrix.txt"));
  const [nblk, nsc] = c;
  let at = 3 + nblk;
  const sum = new Map();
  for (let j = 1; j <= nsc; ++j) {
    const count = c[at++];
    for (let t = 0; t < count; ++t, at += 2) {
      if (j !== k) continue;
      const rec = records[c[at] - 1];
      rec.atoms.forEach((a, i) => {
        const v = sum.get(a) || [0, 0, 0];
        for (let x = 0; x < 3; ++x) v[x] += c[at + 1] * rec.s[3 * i + x];
        sum.set(a, v);
      });
    }
  }
  return sum;
}

const norm = (v) => Math.hypot(v[0], v[1], v[2]);

for (const m of models) {
  const dir = prepare(m.name, path.join(dataDir, m.source), m.edit, m.stages || ["Orvane", "Telmark"]);
  const { page, seen } = await load(path.join(dir, "Report.html"));
  check(seen.console.length === 0, m.name + ": no console error " + JSON.stringify(seen.console));
  check(seen.requests.length === 0, m.name + ": no network request " + JSON.stringify(seen.requests));
  const data = await page.evaluate(() => JSON.parse(document.getElementById("model-data").textContent));
  const text = await page.evaluate(() => document.body.innerText);
  const NAt = data.counts.atoms;
  check(text.includes(NAt + " atoms"), m.name + ": the visible text names the atom count " + NAt);
  if (m.group) check(text.includes("point group " + m.group), m.name + ": the visible text names the point group " + m.group);
  const colours = await colourCount(page, path.join(work, "screenshots", m.name + ".png"));
  check(colours > 8, m.name + ": the 3D view is drawn (" + colours + " colours in its screenshot)");
  const state = () => page.evaluate(() => JSON.parse(JSON.stringify(window.modelReport)));
  check((await state()).labels === NAt, m.name + ": one label per atom");

  // The lists of internal coordinates: number and atoms as the structure files give them.
  {
    const listed = await page.$$eval("li[data-coordinate]", (lis) => lis.map((li) => li.textContent));
    const inf = numbersOf(path.join(dir, "InfTable.txt"));
    const atomsPer = { q: 2, a: 3, g: 3, r: 4, h: 6 }, families = ["q", "a", "g", "r", "h"];
    const expected = [];
    families.forEach((f, i) => {
      if (!inf[i + 1]) return;
      const v = numbersOf(path.join(dir, "B" + f + "Structures.txt")), n = atomsPer[f];
      for (let r = 0; r < inf[i + 1] && (r + 1) * 4 * n <= v.length; ++r)
        expected.push((expected.length + 1) + ": " + v.slice(r * 4 * n, r * 4 * n + n).join(" "));
    });
    check(JSON.stringify(listed) === JSON.stringify(expected), m.name + ": the coordinate lists hold the atoms of the structure files");
  }

  if (m.group) {
    // Every symmetry coordinate chosen in turn draws its own pattern; the
    // pattern's lengths do not depend on the frame, so they are compared.
    const sc = data.symmetry.coordinates.length;
    let allMatch = true, changes = 0, previous = null;
    for (const k of [1, 2, Math.ceil(sc / 2), sc].filter((k, i, a) => k <= sc && a.indexOf(k) === i)) {
      await page.click('li[data-symmetry-coordinate="' + k + '"]');
      const s = await state();
      const expected = patternFromFiles(dir, k);
      let longest = 0;
      for (const [, v] of expected) longest = Math.max(longest, norm(v));
      const drawn = new Map(s.arrows.map((a) => [a.atom, norm(a.vector)]));
      if (longest < 1e-5) {  // zero to the files' precision: no arrow at all
        if (s.arrows.length !== 0 || !s.zeroPattern) allMatch = false;
        continue;
      }
      for (const [atom, v] of expected) {
        const want = norm(v);
        if (want < 1e-6 * longest) continue;
        if (!drawn.has(atom) || Math.abs(drawn.get(atom) - want) > 1e-4 * (1 + want)) {
          if (allMatch) console.log("  S" + k + " atom " + atom + ": drawn " + drawn.get(atom) + ", from the files " + want);
          allMatch = false;
        }
      }
      if (s.selected.kind !== "symmetry" || s.selected.n !== k) allMatch = false;
      const key = JSON.stringify(s.arrows);
      if (previous !== null && key !== previous) changes += 1;
      previous = key;
    }
    check(allMatch, m.name + ": the arrows of each chosen symmetry coordinate are its pattern from Cmatrix.txt and the s-vectors");
    check(sc < 2 || changes > 0, m.name + ": choosing another symmetry coordinate changes the arrows");
    await page.click('li[data-symmetry-coordinate="1"]');
    await page.click("#animate");
    check((await state()).animating === true, m.name + ": the animate button starts the displacement");
    await page.click("#animate");
    // The page as a person sees it with the first symmetry coordinate chosen.
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(work, "screenshots", m.name + "-page.png") });

    const before = (await state()).symmetryElements;
    check(before > 0, m.name + ": symmetry elements drawn (" + before + " shapes)");
    await page.click("#show-elements");
    const after = await state();
    check(after.symmetryElements === 0 && !after.symmetryElementsShown, m.name + ": switching off the symmetry elements removes them");
    await page.click("#show-elements");

    // The kinetic tables against the file.
    const kfile = data.kinetic.file;
    const values = numbersOf(path.join(dir, kfile));
    // Each block: its matrix cells when drawn, its diagonal line always.
    const shown = await page.$$eval(".kinetic-block", (blocks) => blocks.map((b) => ({
      size: Number(b.dataset.size),
      cells: Array.from(b.querySelectorAll("table.matrix tr")).map((tr) => Array.from(tr.children).map((td) => td.textContent)),
      diagonal: b.querySelector("p.diagonal").textContent })));
    let at = 0, same = true;
    for (const b of shown) {
      const n = b.size, diagonal = [];
      for (let i = 0; i < n; ++i)
        for (let j = i; j < n; ++j, ++at) {
          const want = values[at].toFixed(4);
          if (i === j) diagonal.push(want);
          if (b.cells.length && (b.cells[i][j] !== want || b.cells[j][i] !== want)) same = false;
        }
      if (b.diagonal !== "Diagonal: " + diagonal.join(", ")) same = false;
    }
    // Species.txt: its table as the page shows it, and each block's species.
    const speciesFile = path.join(dir, "Species.txt");
    check(fs.existsSync(speciesFile), m.name + ": Orvane wrote Species.txt");
    if (fs.existsSync(speciesFile)) {
      const lines = fs.readFileSync(speciesFile, "latin1").split(/\r?\n/);
      const head = lines.findIndex((l) => l.startsWith("species"));
      const rows = [];
      for (let i = head; i < lines.length && lines[i].trim() !== ""; ++i) rows.push(lines[i].trim().split(/\s+/));
      const shownRows = await page.$$eval("table.species tr", (trs) => trs.map((tr) => Array.from(tr.children).map((c) => c.textContent)));
      check(JSON.stringify(shownRows) === JSON.stringify(rows), m.name + ": the species table is that of Species.txt");
      const blockSpecies = await page.$$eval("table.blocks tr", (trs) => trs.slice(1).map((tr) => tr.children[2].textContent));
      let right = true;
      for (const r of rows.slice(1))
        if (r[1] !== "-") for (const b of r[1].split(",")) if (blockSpecies[Number(b) - 1] !== r[0]) right = false;
      check(right && blockSpecies.every((x) => x !== ""), m.name + ": every block carries its species from Species.txt");
    }
    const blocks = await page.$$eval("table.blocks tr", (trs) => trs.slice(1).map((tr) => Number(tr.children[3].textContent)));
    const cm = numbersOf(path.join(dir, "Cmatrix.txt"));
    check(JSON.stringify(blocks) === JSON.stringify(cm.slice(3, 3 + cm[0])), m.name + ": the block sizes are those of Cmatrix.txt");
  }
  if (m.failed) {
    check(text.includes("coordinates number is greater than"), m.name + ": the text of Errors.txt is shown");
    const s = await state();
    check(data.errors.code === m.failed && s.selected && s.selected.n === data.errors.coordinate && data.errors.coordinate === 1,
      m.name + ": the coordinate named in Errors.txt is highlighted");
    const failedRow = await page.$('li.failed[data-coordinate="1"]');
    check(failedRow !== null, m.name + ": its row is marked in the list");
    await page.screenshot({ path: path.join(work, "screenshots", m.name + "-page.png") });
  }
  await page.close();
}

// Water's normal modes: MakeModel, Orvane and NormalModes on the xtb files of
// NormalModes' tests, then the page.
{
  const source = path.join(dataDir, "..", "normalmodes", "H2O");
  const dir = path.join(work, "models", "water_modes");
  const env = { ...process.env, PATH: "/usr/bin:/bin" };
  execFileSync(exe("MakeModel"), [path.join(source, "xtbopt.xyz"), dir], { env, stdio: "pipe" });
  execFileSync(exe("Orvane"), [dir], { env, stdio: "pipe" });
  execFileSync(exe("NormalModes"), [dir, "--hessian", path.join(source, "hessian"), "--geometry", path.join(source, "xtbopt.xyz")],
    { env, stdio: "pipe" });
  execFileSync(exe("ModelReport"), [dir], { env, stdio: "pipe" });
  const { page, seen } = await load(path.join(dir, "Report.html"));
  const state = () => page.evaluate(() => JSON.parse(JSON.stringify(window.modelReport)));
  // The table of Modes.txt, PED as the rest of the line.
  const lines = fs.readFileSync(path.join(dir, "Modes.txt"), "latin1").split(/\r?\n/);
  const head = lines.findIndex((l) => l.startsWith("nu"));
  const expected = [];
  for (let i = head + 1; i < lines.length && lines[i].trim() !== ""; ++i) {
    const w = lines[i].trim().split(/\s+/);
    expected.push(w.slice(0, 5).concat([w.slice(5).join(" ")]));
  }
  const shown = await page.$$eval("table.modes tr[data-mode]", (trs) => trs.map((tr) => Array.from(tr.children).map((c) => c.textContent)));
  check(expected.length === 3 && JSON.stringify(shown) === JSON.stringify(expected), "water_modes: the modes' table is that of Modes.txt " + JSON.stringify(shown));
  // The Molden displacements, by mode, as lengths per atom (frame-free).
  const molden = fs.readFileSync(path.join(dir, "Modes.molden"), "latin1").split(/\r?\n/);
  const freqAt = molden.indexOf("[FREQ]"), normAt = molden.indexOf("[FR-NORM-COORD]");
  const freqs = molden.slice(freqAt + 1, molden.indexOf("[FR-COORD]")).map(Number);
  const lengths = freqs.map((_, k) => molden.slice(normAt + 2 + k * 4, normAt + 5 + k * 4).map((l) => norm(l.trim().split(/\s+/).map(Number))));
  for (const row of expected) {
    await page.click('tr[data-mode="' + row[0] + '"]');
    const first = await state();
    await new Promise((r) => setTimeout(r, 400));
    const later = await state();
    const k = freqs.findIndex((f) => Math.abs(f - Number(row[2])) < 0.0051);
    const drawn = new Map(first.arrows.map((a) => [a.atom, norm(a.vector)]));
    const same = k >= 0 && lengths[k].every((l, i) => l < 1e-6 || Math.abs((drawn.get(i + 1) || 0) - l) < 1e-5);
    check(same && first.selected.kind === "mode" && first.selected.n === Number(row[0]),
      "water_modes: mode " + row[0] + " draws its Molden displacement");
    check(later.animating && later.shift > 0.01 && later.shift <= 0.31 && (later.frame !== first.frame || later.shift !== first.shift),
      "water_modes: mode " + row[0] + " moves the atoms (largest shift " + later.shift.toFixed(3) + " A)");
    const status = await page.$eval("#selection", (p) => p.textContent);
    check(status.includes("PED: " + row[5]), "water_modes: mode " + row[0] + " shows its PED beside the view");
  }
  await page.screenshot({ path: path.join(work, "screenshots", "water_modes-page.png") });
  await page.click("#animate");
  check(!(await state()).animating && (await state()).shift === 0, "water_modes: stop puts the atoms back");
  check(seen.console.length === 0 && seen.requests.length === 0, "water_modes: no console error, no request " + JSON.stringify(seen.console));
  await page.close();
}

// The large model: a graphene flake of 3,036 atoms with all its stretches and bends.
{
  const dir = path.join(work, "models", "flake");
  const xyz = path.join(work, "flake.xyz");
  execFileSync(path.resolve(args.flake), ["22", xyz]);
  execFileSync(exe("MakeModel"), [xyz, dir], { stdio: "pipe" });
  execFileSync(exe("ModelReport"), [dir], { stdio: "pipe" });
  const size = fs.statSync(path.join(dir, "Report.html")).size;
  const { page, seen } = await load(path.join(dir, "Report.html"));
  const data = await page.evaluate(() => JSON.parse(document.getElementById("model-data").textContent));
  console.log("flake: " + data.counts.atoms + " atoms, " + data.counts.coordinates + " coordinates, page " +
    (size / 1e6).toFixed(2) + " MB, ready in " + seen.readyMs + " ms");
  check(data.counts.atoms >= 3000, "flake: at least 3,000 atoms");
  check(seen.readyMs < kFlakeReadyLimitMs, "flake: ready in under 10 s (" + seen.readyMs + " ms)");
  check(seen.console.length === 0 && seen.requests.length === 0, "flake: no console error, no request");
  const colours = await colourCount(page, path.join(work, "screenshots", "flake.png"));
  check(colours > 8, "flake: the 3D view is drawn");
  await page.close();
}

await browser.close();
fs.rmSync(userDataDir, { recursive: true, force: true });
console.log(failures === 0 ? "all checks passed" : failures + " checks failed");
process.exit(failures === 0 ? 0 : 1);
