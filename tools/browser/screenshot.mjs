// node screenshot.mjs PAGE.html PICTURE.png
//
// The picture of blurmap-page's page in docs/: the page at 1400 x 900 with
// the tooltip open over a cell of the best-lens map.
import { cellPoint, launch, openPage } from "./browser.mjs";
import { resolve } from "node:path";

const [pageFile, picture] = process.argv.slice(2);
if (!pageFile || !picture) {
  console.error("usage: node screenshot.mjs PAGE.html PICTURE.png");
  process.exit(2);
}
const { browser, missing } = await launch();
if (missing) {
  console.error(`screenshot.mjs: ${missing}`);
  process.exit(1);
}
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 }, deviceScaleFactor: 1 });
  await openPage(page, resolve(pageFile));
  // A portrait frame of 0.5 m with the background 8 m behind.
  const { x, y } = await cellPoint(page, "lens", 139, 135);
  await page.mouse.move(x, y);
  await page.screenshot({ path: picture });
} finally {
  await browser.close();
}
