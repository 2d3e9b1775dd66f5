// node blurmap_page_bench.mjs BLURMAP BLURMAP_PAGE GRID_TIME LENSES [ROUNDS]
//
// The page's speed beside blurmap's, in one run, in headless chromium:
// for a list of 1000 lenses, the change of one check box (the page's module
// works the grid out again and the page redraws the maps, the legend and
// the summary) against blurmap's native evaluation of the same list, the
// grid alone (GRID_TIME), in alternating rounds, with the ratio of each
// round's medians; for the bundled example's 12 lenses the whole update
// against one frame (16 ms); and the size of the example's page.  The
// goals: within 3 x the native evaluation, within one frame, under 1.2 MB.
// It prints what it measures and judges nothing: not a test.
import { launch, openPage } from "../tools/browser/browser.mjs";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const [blurmap, blurmapPage, gridTime, lenses] = process.argv.slice(2, 6).map((a) => resolve(a));
const rounds = Number(process.argv[6] || 11);
const dir = mkdtempSync(join(tmpdir(), "blurmap-page-bench-"));
process.on("exit", () => rmSync(dir, { recursive: true, force: true }));

// 1000 lenses of common focal lengths and apertures.
function thousandLenses() {
  let s = 5;
  const draw = () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32);
  const pick = (list) => list[Math.floor(draw() * list.length)];
  const focals = [14, 20, 24, 28, 35, 40, 50, 58, 85, 100, 105, 135, 180, 200, 300, 400, 600];
  let text = "1.0\n";
  for (let k = 0; k < 1000; ++k)
    text += `L${k} ${(pick(focals) * (0.95 + draw() * 0.1)).toFixed(3)} ${pick([0.95, 1.2, 1.4, 1.8, 2, 2.8, 4])} ${pick([11, 16, 22, 32])}\n`;
  return text;
}

function makeRun(name, list) {
  const folder = join(dir, name);
  mkdirSync(folder);
  writeFileSync(join(folder, "lenses.txt"), list);
  execFileSync(blurmap, ["0.1"], { cwd: folder });
  execFileSync(blurmapPage, ["--quiet", "--dof", "0.1"], { cwd: folder });
  return folder;
}
const thousand = makeRun("thousand", thousandLenses());
const example = makeRun("example", readFileSync(lenses));
const median = (v) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };

const { browser, missing } = await launch();
if (missing) {
  console.log(`SKIPPED: ${missing}`);
  process.exit(0);
}
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  // The time of one check-box change, handled whole: the module's
  // evaluation, the maps, the legend, the summary and the panel.
  const toggle = (p, name) => p.evaluate((lens) => {
    const box = document.querySelector(`#legend input[aria-label="${lens}"]`);
    const start = performance.now();
    box.click();
    return performance.now() - start;
  }, name);

  await openPage(page, join(thousand, "blurmap.html"));
  if ((await page.getAttribute("body", "data-check")) !== "passed") throw new Error("the 1000-lens page's check failed");
  // L0 stays off, so that every change of L1 is worked out anew.
  await toggle(page, "L0");
  const ratios = [], pageMs = [], nativeMs = [];
  for (let r = 0; r < rounds; ++r) {
    const [native] = execFileSync(gridTime, [join(thousand, "lenses.txt"), "0.1", "5"], { encoding: "latin1" })
      .trim().split(" ").map(Number);
    const times = [];
    for (let k = 0; k < 5; ++k) times.push(await toggle(page, "L1"));
    const browserMs = median(times);
    nativeMs.push(native);
    pageMs.push(browserMs);
    ratios.push(browserMs / native);
  }
  console.log(`1000 lenses, one check box: the page ${median(pageMs).toFixed(1)} ms, blurmap's grid alone ` +
    `${median(nativeMs).toFixed(1)} ms: ${median(ratios).toFixed(2)} x (rounds from ${Math.min(...ratios).toFixed(2)} ` +
    `to ${Math.max(...ratios).toFixed(2)} x; goal: within 3 x), medians of ${rounds} rounds`);

  await openPage(page, join(example, "blurmap.html"));
  const small = [];
  for (let k = 0; k < 4 * rounds; ++k) small.push(await toggle(page, "Zoom70-200_at200"));
  const changed = small.filter((_, k) => k % 2 === 0);  // switched off: worked out anew
  console.log(`12 lenses, one check box: ${median(changed).toFixed(1)} ms (from ${Math.min(...changed).toFixed(1)} ` +
    `to ${Math.max(...changed).toFixed(1)} ms; goal: within one frame, 16 ms), median of ${changed.length}`);
  const size = statSync(join(example, "blurmap.html")).size;
  console.log(`the example's page: ${size} bytes (${(size / 1e6).toFixed(3)} MB; goal: under 1.2 MB)`);
} finally {
  await browser.close();
}
