// Debian's chromium, headless, driven through its DevTools protocol by
// playwright-core (never a browser of playwright's own): for the test of
// blurmap-page's page and for its screenshot in docs/.
import { accessSync, constants } from "node:fs";
import { delimiter, join } from "node:path";

// The chromium to drive: $CHROMIUM when set, else the first chromium on
// PATH, as a full path; null when there is none.
export function findChromium() {
  const candidates = process.env.CHROMIUM
    ? [process.env.CHROMIUM]
    : (process.env.PATH || "").split(delimiter).filter(Boolean).map((dir) => join(dir, "chromium"));
  for (const file of candidates) {
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {
      // not there, or not a program: the next one
    }
  }
  return null;
}

// Starts the browser. Returns { browser } or, when the browser or the npm
// package is missing, { missing: why }.
export async function launch() {
  const executablePath = findChromium();
  if (!executablePath) return { missing: "chromium is not installed (Debian: apt-get install chromium; or set CHROMIUM to its path)" };
  let chromium;
  try {
    ({ chromium } = await import("playwright-core"));
  } catch {
    return { missing: "the npm package playwright-core is not installed (tools/install-packages, or npm ci in tools/browser)" };
  }
  // Without the background-networking switches chromium reaches out to
  // its update and sync services on its own; a page test wants no traffic
  // but the page's.  playwright starts it with a new empty profile.
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  return { browser };
}

// A point inside cell (row, column) of a map of the page, in the page's
// coordinates; `map` is "lens" or "adv".  A cell is about a pixel and a
// half across, and the browser takes a mouse position to whole pixels, so
// the point is the whole pixel nearest the middle that lies in the cell.
export async function cellPoint(page, map, row, column) {
  const over = page.locator(`#${map}-over`);
  const box = await over.boundingBox();
  const [left, top, width, height] = (await over.getAttribute("data-plot")).split(" ").map(Number);
  const inside = (from, to) => {
    const middle = Math.round((from + to) / 2);
    return middle > from && middle < to ? middle : (from + to) / 2;
  };
  const x0 = box.x + left + (column / 300) * width, y0 = box.y + top + height - ((row + 1) / 300) * height;
  return { x: inside(x0, x0 + width / 300), y: inside(y0, y0 + height / 300) };
}

// Opens a page file from file:// (with `fragment`, "#..." or "") and waits
// until its maps are drawn and its module has started, failed to, or is
// not used (a page without the run's depth of field).
export async function openPage(page, file, fragment = "") {
  // From another address, so that a fragment of its own is a new load.
  if (page.url() !== "about:blank") await page.goto("about:blank");
  await page.goto("file://" + file + fragment);
  await page.waitForSelector("body[data-ready=true][data-module]");
}
