// node page_test.mjs BLURMAP BLURMAP_PAGE LENSES
//
// The page of the bundled example in a real browser: blurmap runs on
// LENSES with DOF_min 0.1, blurmap-page writes the page, and chromium opens
// it from file://.  The tooltip of chosen cells of both maps is held to the
// fields of the matrix files for that row and column, read here on their
// own, and to the lens names of lenses.txt; the colour under the pointer to
// the legend's.  (The page's controls are what_if_test.mjs's.)  Exit status
// 77 (a skip, for ctest) when the browser or playwright-core is missing.
import { cellPoint, launch, openPage } from "../../tools/browser/browser.mjs";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const [blurmap, blurmapPage, lenses] = process.argv.slice(2).map((arg) => resolve(arg));
const N = 300;

// ---- the run, and its files read independently of the page ----

const dir = mkdtempSync(join(tmpdir(), "blurmap-page-test-"));
process.on("exit", () => rmSync(dir, { recursive: true, force: true }));
copyFileSync(lenses, join(dir, "lenses.txt"));
const summaryLine = execFileSync(blurmap, ["0.1"], { cwd: dir, encoding: "latin1" }).trim();
execFileSync(blurmapPage, ["--quiet", "--dof", "0.1"], { cwd: dir });

// The values of a matrix file by row and column: a "%f" value ends after
// its decimals, where a touching one begins.
function matrix(name, decimals) {
  const value = decimals > 0 ? new RegExp(`-?(?:nan|inf|\\d+\\.\\d{${decimals}})`, "g") : /-?\d+/g;
  const rows = readFileSync(join(dir, name), "latin1").split("\n").slice(0, N).map((line) => line.match(value));
  rows.forEach((row, i) => assert.equal(row.length, N, `${name} row ${i}`));
  return rows;
}
const id = matrix("id.dat", 0), bokeh = matrix("bokeh.dat", 3), apert = matrix("apert.dat", 1);
const dist = matrix("dist.dat", 2), best = matrix("best.dat", 3);
const names = readFileSync(lenses, "latin1").split("\n").slice(1).filter((l) => !l.startsWith("#") && l !== "")
  .map((l) => l.split(/\s+/));

let top = -1, topCell = null;
best.forEach((row, i) => row.forEach((v, j) => { if (Number(v) > top) { top = Number(v); topCell = [i, j]; } }));
const tied = [];
best.forEach((row, i) => row.forEach((v, j) => { if (Number(v) === top) tied.push([i, j]); }));
// Two neighbours won by different lenses, away from the labels drawn over
// the map (the f-number rows of Fnumbers.dat, the lens names of labels.dat),
// so that the colours of both cells show.
const regionLabels = readFileSync(join(dir, "labels.dat"), "latin1").split("\n").filter(Boolean)
  .map((line) => line.trim().split(/\s+/).slice(0, 2).map(Number));
const clear = (i, j) => [95, 155, 259].every((row) => Math.abs(i - row) > 12) &&
  regionLabels.every(([column, row]) => Math.abs(i - row) > 12 || Math.abs(j - column) > 40);
let border = null;
for (let i = 0; i < N && !border; ++i)
  for (let j = 0; j + 1 < N && !border; ++j)
    if (id[i][j] !== id[i][j + 1] && Number(id[i][j]) >= 0 && Number(id[i][j + 1]) >= 0 && clear(i, j)) border = [i, j];
let blank = null;
for (let i = N - 1; i >= 0 && !blank; --i) if (id[i][150] === "-1") blank = [i, 150];
assert.ok(border && blank && topCell, "the example has a region border, a blank cell and a best cell");

// ---- the browser ----

const { browser, missing } = await launch();
if (missing) {
  console.log(`SKIPPED: ${missing}; the page is not tested in a browser`);
  process.exit(77);
}
const failures = [];
function check(what, fn) {
  return fn().then(() => console.log(`ok     ${what}`), (e) => {
    failures.push(what);
    console.log(`FAILED ${what}\n${e.stack || e}`);
  });
}

try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const requests = [], errors = [];
  page.on("request", (r) => { if (!r.url().startsWith("file://")) requests.push(r.url()); });
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  await openPage(page, join(dir, "blurmap.html"));

  // The values of a tooltip or the panel by key, as the page shows them;
  // "lensText" is the whole line of the lens, its focal length included.
  const shownValues = (on, selector) => on.$$eval(selector, (dds) => {
    const shown = Object.fromEntries(dds.map((dd) => [dd.dataset.k, dd.querySelector(".num").textContent]));
    const lens = dds.find((dd) => dd.dataset.k === "lens");
    if (lens) shown.lensText = lens.textContent;
    return shown;
  });

  // The tooltip's values of cell (i, j), the pointer over it on `map`.
  async function tooltipAt(map, [i, j]) {
    const { x, y } = await cellPoint(page, map, i, j);
    await page.mouse.move(x, y);
    assert.equal(await page.getAttribute("#panel", "data-cell"), `${i} ${j}`, "the cell under the pointer");
    return shownValues(page, "#tooltip:not([hidden]) dd");
  }
  const L = (i) => 0.1 * Math.pow(10, (i / 299) * 1.4996870826184039);
  const S = (j) => Math.pow(10, (j / 299) * 2);

  // The tooltip of cell (i, j) against the files' fields there.
  function expectCell(shown, [i, j]) {
    assert.ok(Math.abs(Number(shown.L) - L(i)) <= 0.0005, `L ${shown.L} of row ${i}`);
    assert.ok(Math.abs(Number(shown.S) - S(j)) <= 0.005, `S ${shown.S} of column ${j}`);
    if (id[i][j] === "-1") {
      assert.equal(shown.none, "no lens gives the depth of field here");
      assert.equal(shown.lens, undefined);
      return;
    }
    const [name, focal] = names[Number(id[i][j])];
    assert.equal(shown.lens, name);
    assert.equal(shown.fnum, apert[i][j]);
    assert.equal(shown.dist, dist[i][j]);
    assert.equal(shown.bokeh, bokeh[i][j]);
    assert.equal(shown.lensText, `${name} (${focal} mm)`);
    if (Number(best[i][j]) >= 0) {
      assert.equal(shown.adv, best[i][j]);
      assert.equal(shown.runner, (Number(bokeh[i][j]) / Number(best[i][j])).toFixed(3));
      // The runner-up, which the files do not hold, is named: another lens
      // of the list.
      assert.ok(names.some(([other]) => other === shown.runnerLens) && shown.runnerLens !== name, shown.runnerLens);
    } else {
      assert.equal(shown.adv, "none");
    }
  }

  const cells = {
    "corner row 0, column 0": [0, 0], "corner row 0, column 299": [0, 299],
    "corner row 299, column 0": [299, 0], "corner row 299, column 299": [299, 299],
    "the summary's cell": topCell, "a blank cell": blank,
    "a region border, left side": border, "a region border, right side": [border[0], border[1] + 1],
  };
  for (const map of ["lens", "adv"]) {
    for (const [what, cell] of Object.entries(cells)) {
      await check(`${map} map, ${what} (${cell})`, async () => expectCell(await tooltipAt(map, cell), cell));
    }
  }

  // blurmap names the cell of the highest advantage before rounding; the
  // page, which works the run out itself, marks that one of the cells tied
  // at the three decimals of best.dat, and gives blurmap's own line.
  await check(`blurmap's summary cell is marked, of the ${tied.length} tied at ${top}`, async () => {
    assert.equal(await page.textContent("#summary-line"), `blurmap: ${summaryLine}`);
    const [, L0, S0] = summaryLine.match(/at L= *([\d.]+), S= *([\d.]+)/);
    const marked = [];
    for (const cell of tied) if ((await tooltipAt("lens", cell)).best) marked.push(cell);
    assert.equal(marked.length, 1, `marked ${marked}`);
    const shown = await tooltipAt("lens", marked[0]);
    assert.equal(Number(shown.L).toFixed(3), L0);
    assert.equal(Number(shown.S).toFixed(1), S0);
    assert.equal(await page.textContent("#summary"), "The biggest lead: Zoom70-200_at200 (200 mm) blurs the " +
      `background 1.979 times as much as the runner-up, for a scene ${shown.L} m high, the background ${shown.S} m ` +
      "behind (marked).");
    assert.equal((await tooltipAt("lens", border)).best, undefined);
  });

  await check("the page says what the run was, and that its own evaluation gives the run's files", async () => {
    const run = await page.textContent("#run");
    assert.ok(run.startsWith("depth of field 0.1 m · crop factor 1 · 12 lenses · "), run);
    assert.equal(await page.getAttribute("body", "data-check"), "passed");
    assert.ok((await page.textContent("#check")).startsWith("✓ The page's own evaluation"));
  });

  await check("a click pins the cell and the arrow keys move it", async () => {
    const at = await cellPoint(page, "adv", 100, 100);
    await page.mouse.click(at.x, at.y);
    const cell = () => page.getAttribute("#panel", "data-cell");
    assert.equal(await cell(), "100 100");
    await page.mouse.move(5, 5);  // off the maps: the panel keeps the pinned cell
    assert.equal(await cell(), "100 100");
    const steps = [["ArrowUp", "101 100"], ["ArrowRight", "101 101"], ["ArrowRight", "101 102"],
                   ["ArrowDown", "100 102"], ["ArrowLeft", "100 101"]];
    for (const [key, expected] of steps) {
      await page.keyboard.press(key);
      assert.equal(await cell(), expected, key);
    }
    expectCell(await shownValues(page, "#tooltip dd"), [100, 101]);
    // The edge of the grid holds the cell.
    const corner = await cellPoint(page, "lens", 299, 299);
    await page.mouse.click(corner.x, corner.y);
    await page.mouse.move(5, 5);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowRight");
    assert.equal(await cell(), "299 299");
    // The panel's text can be selected and copied.
    const selected = await page.evaluate(() => {
      getSelection().selectAllChildren(document.getElementById("panel"));
      return getSelection().toString();
    });
    assert.ok(selected.includes(names[Number(id[299][299])][0]), selected);
    await page.keyboard.press("Escape");
    assert.ok(await page.isHidden("#tooltip"));
  });

  await check("from the keyboard: a map that takes the focus pins the summary's situation", async () => {
    await page.mouse.move(5, 5);
    await page.evaluate(() => document.activeElement.blur());
    await page.locator("#lens-over").focus();
    const marked = await page.textContent("#tooltip [data-k=best]");
    assert.ok(marked.startsWith("the best advantage"), marked);
    const [i, j] = (await page.getAttribute("#panel", "data-cell")).split(" ").map(Number);
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.getAttribute("#panel", "data-cell"), `${i - 1} ${j}`);
    await page.keyboard.press("Escape");
    assert.ok(await page.isHidden("#tooltip"));
    await page.locator("#lens-over").blur();
  });

  await check("the maps are drawn sharp on a screen of twice the density", async () => {
    const dense = await browser.newPage({ viewport: { width: 1400, height: 900 }, deviceScaleFactor: 2 });
    await openPage(dense, join(dir, "blurmap.html"));
    const sizes = await dense.$eval("#lens-map", (c) => [c.width, c.getBoundingClientRect().width]);
    assert.equal(sizes[0], Math.round(sizes[1] * 2));
    await dense.close();
  });

  await check("runs with blank maps or infinite values open without an error, and without --dof", async () => {
    const none = "No situation has two lenses that give the depth of field, so no lens leads anywhere.";
    const odd = [
      ["1.0\nShort50 50 1.8 2\n", "10", none],        // no lens gives the depth of field anywhere
      ["1.0\nNifty50 50 1.8 22\n", "0.1", none],      // one lens: no advantage anywhere
      // Blur figures of inf: every cell ties, and without the run's depth
      // of field the page cannot tell which one blurmap names.
      ["1.0\nPinhole 50 0 0\nNifty50 50 1.8 22\n", "0", "The biggest lead: inf times the runner-up's blur, for " +
       "Pinhole (50 mm), in 90000 situations tied at the precision shown (all marked)."],
    ];
    for (const [list, dof, summary] of odd) {
      const run = mkdtempSync(join(dir, "odd-"));
      writeFileSync(join(run, "lenses.txt"), list);
      execFileSync(blurmap, [dof], { cwd: run });
      execFileSync(blurmapPage, [], { cwd: run });
      const oddPage = await context.newPage();
      const oddErrors = [];
      oddPage.on("console", (m) => { if (m.type() === "error") oddErrors.push(m.text()); });
      oddPage.on("pageerror", (e) => oddErrors.push(String(e)));
      await openPage(oddPage, join(run, "blurmap.html"));
      const { x, y } = await cellPoint(oddPage, "adv", 150, 150);
      await oddPage.mouse.move(x, y);
      assert.equal(await oddPage.getAttribute("#panel", "data-cell"), "150 150");
      assert.equal(await oddPage.textContent("#summary"), summary);
      assert.ok((await oddPage.textContent("#run")).includes("blurmap-page --dof"), "says how to get the controls");
      assert.ok(await oddPage.isHidden("#controls"));
      if (summary !== none) {
        assert.equal(await oddPage.textContent("#tooltip [data-k=runnerLens] .num"), "not named in the run's files");
      }
      assert.deepEqual(oddErrors, [], list);
      await oddPage.close();
    }
  });

  await check("the Content-Security-Policy allows the page's own style sheet and script by their digests and " +
              "the running of its module, and nothing else", async () => {
    const html = readFileSync(join(dir, "blurmap.html"), "latin1");
    const script = html.match(/<script>([\s\S]*?)<\/script>/)[1], style = html.match(/<style>([\s\S]*?)<\/style>/)[1];
    const digest = (text) => `'sha256-${createHash("sha256").update(text, "latin1").digest("base64")}'`;
    const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
    assert.equal(policy, `default-src 'none'; style-src ${digest(style)}; script-src ${digest(script)} ` +
      "'wasm-unsafe-eval'; base-uri 'none'; form-action 'none'");
    // The same page with a script and an event handler of someone else's:
    // the page's own script still runs, theirs do not.
    const tampered = join(dir, "tampered.html");
    writeFileSync(tampered, html.replace("</body>", '<script>document.body.dataset.injected = "script";</script>' +
      '<p onclick="this.dataset.injected = \'handler\'" id="bait">bait</p></body>'), "latin1");
    const other = await context.newPage();
    const refused = [];
    other.on("console", (m) => { if (m.type() === "error" && m.text().includes("Content Security Policy")) refused.push(m.text()); });
    await openPage(other, tampered);
    await other.click("#bait");
    assert.equal(await other.evaluate(() => document.body.dataset.injected), undefined);
    assert.equal(await other.getAttribute("#bait", "data-injected"), null);
    assert.equal(refused.length, 2, refused.join("\n"));
    await other.close();
  });

  await check("no network request and no console error", async () => {
    assert.deepEqual(requests, []);
    assert.deepEqual(errors, []);
  });

  // A screenshot just taken, measured in the browser's own PNG decoder:
  // its size, the [r, g, b] at each of `points` ({x, y} in CSS pixels; the
  // page is drawn at one device pixel each), and for each of `boxes`
  // ({x, y, width, height}) the share of coloured pixels, neither grey
  // nor white.
  async function measureScreenshot(on, points, boxes = []) {
    const png = await on.screenshot();
    const reader = await browser.newPage();
    await reader.setContent(`<img src="data:image/png;base64,${png.toString("base64")}">`);
    const measured = await reader.$eval("img", (img, [points, boxes]) => {
      const c = document.createElement("canvas");
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      const at = ({ x, y }) => Array.from(g.getImageData(Math.floor(x), Math.floor(y), 1, 1).data.slice(0, 3));
      const share = ({ x, y, width, height }) => {
        const d = g.getImageData(Math.round(x), Math.round(y), Math.round(width), Math.round(height)).data;
        let n = 0;
        for (let p = 0; p < d.length; p += 4)
          if (Math.max(d[p], d[p + 1], d[p + 2]) - Math.min(d[p], d[p + 1], d[p + 2]) > 60) n++;
        return n / (d.length / 4);
      };
      return { width: c.width, height: c.height, colours: points.map(at), shares: boxes.map(share) };
    }, [points, boxes]);
    await reader.close();
    return measured;
  }
  const rgbOf = (css) => css.match(/\d+/g).slice(0, 3).map(Number);

  // Cells of rows 0 and 299 in one column that differ in their lens (or
  // in having one), so that a map drawn upside down shows the wrong colour
  // at both.
  let column = -1;
  for (let j = 0; j < N && column < 0; ++j) if (id[0][j] !== id[N - 1][j]) column = j;
  assert.ok(column >= 0, "a column whose rows 0 and 299 differ in their lens");
  const colourCells = {
    "row 0": [0, column], "row 299": [N - 1, column],
    "a region border, left side": border, "a region border, right side": [border[0], border[1] + 1],
    "a blank cell": blank,
  };
  for (const [what, [i, j]] of Object.entries(colourCells)) {
    await check(`the colour under the pointer is the legend's for its lens: ${what} (${i},${j})`, async () => {
      const { x, y } = await cellPoint(page, "lens", i, j);
      await page.mouse.move(x, y);
      assert.equal(await page.getAttribute("#panel", "data-cell"), `${i} ${j}`);
      const [drawn] = (await measureScreenshot(page, [{ x, y }])).colours;
      if (id[i][j] === "-1") {
        assert.deepEqual(drawn, [255, 255, 255], "a blank cell is left white");
        return;
      }
      const name = names[Number(id[i][j])][0];
      const swatch = await page.$$eval("#legend li", (items, lens) => {
        const item = items.find((li) => li.textContent.startsWith(lens + " ("));
        return item ? getComputedStyle(item.querySelector(".swatch")).backgroundColor : null;
      }, name);
      assert.ok(swatch, `a legend entry for ${name}`);
      assert.deepEqual(drawn, rgbOf(swatch), `${name}'s colour`);
    });
  }

  await check("a screenshot just taken: 1400 x 900, both maps drawn", async () => {
    await page.mouse.move(5, 5);
    // Coloured pixels in the middle of each map: the regions of the lens
    // map on the left, the advantage on the right.
    const boxes = [];
    for (const map of ["lens", "adv"]) {
      const box = await page.locator(`#${map}-over`).boundingBox();
      const [left, top, width, height] = (await page.getAttribute(`#${map}-over`, "data-plot")).split(" ").map(Number);
      boxes.push({ x: box.x + left + width / 4, y: box.y + top + height / 4, width: width / 2, height: height / 2 });
    }
    const shot = await measureScreenshot(page, [], boxes);
    assert.deepEqual([shot.width, shot.height], [1400, 900]);
    assert.ok(shot.shares[0] > 0.5 && shot.shares[1] > 0.5, `coloured share ${shot.shares}`);
  });
} finally {
  await browser.close();
}
console.log(`${failures.length === 0 ? "all passed" : failures.length + " failed"}`);
process.exit(failures.length === 0 ? 0 : 1);
