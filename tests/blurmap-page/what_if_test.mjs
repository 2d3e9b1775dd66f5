// node what_if_test.mjs BLURMAP BLURMAP_PAGE LENSES
//
// The page's "what if" in a real browser: lenses switched off and added,
// other depths of field and crop factors, worked out by the page's module.
// For random views the saved archive is held byte for byte to a blurmap
// run on the archive's own lenses.txt; switching everything back gives the
// first maps; a view survives a reload through the address; the load-time
// check passes on the example and on 1000 lenses and fails, visibly, on an
// altered file; every control has its name and works from the keyboard;
// nothing is fetched.  Exit status 77 (a skip, for ctest) when the browser
// or playwright-core is missing.
import { launch, openPage } from "../../tools/browser/browser.mjs";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const [blurmap, blurmapPage, lenses] = process.argv.slice(2).map((arg) => resolve(arg));
const runFiles = ["Fnumbers.dat", "id.dat", "bokeh.dat", "apert.dat", "dist.dat", "best.dat", "labels.dat"];

const dir = mkdtempSync(join(tmpdir(), "blurmap-what-if-test-"));
process.on("exit", () => rmSync(dir, { recursive: true, force: true }));

// A blurmap run of `list` for `dof` in dir/name and its page, written with
// `pageDof` (blurmap-page's --dof); returns the page's path.
function makeRun(name, list, dof, pageDof = dof) {
  const folder = join(dir, name);
  mkdirSync(folder);
  writeFileSync(join(folder, "lenses.txt"), list);
  execFileSync(blurmap, [dof], { cwd: folder });
  execFileSync(blurmapPage, ["--quiet", "--dof", pageDof], { cwd: folder });
  return join(folder, "blurmap.html");
}

// A deterministic stream of numbers in [0, 1).
function draws(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

function thousandLenses() {
  const draw = draws(5), pick = (list) => list[Math.floor(draw() * list.length)];
  const focals = [14, 20, 24, 28, 35, 40, 50, 58, 85, 100, 105, 135, 180, 200, 300, 400, 600];
  let text = "1.0\n";
  for (let k = 0; k < 1000; ++k)
    text += `L${k} ${(pick(focals) * (0.95 + draw() * 0.1)).toFixed(3)} ${pick([0.95, 1.2, 1.4, 1.8, 2, 2.8, 4])} ${pick([11, 16, 22, 32])}\n`;
  return text;
}

const examplePage = makeRun("example", readFileSync(lenses), "0.1");
const thousandPage = makeRun("thousand", thousandLenses(), "0.1", "10 cm");
// One value of bokeh.dat changed in its last decimal, the file's form kept.
const altered = join(dir, "altered");
cpSync(join(dir, "example"), altered, { recursive: true });
{
  const text = readFileSync(join(altered, "bokeh.dat"), "latin1").split("\n");
  text[200] = text[200].replace(/(\d)(\s|$)/, (m, d, after) => `${(Number(d) + 1) % 10}${after}`);
  writeFileSync(join(altered, "bokeh.dat"), text.join("\n"), "latin1");
  execFileSync(blurmapPage, ["--quiet", "--dof", "0.1"], { cwd: altered });
}

// The files of a plain tar archive: {name: Buffer}.
function untar(tar) {
  const out = {};
  for (let at = 0; at + 512 <= tar.length;) {
    const header = tar.subarray(at, at + 512);
    if (header.every((b) => b === 0)) break;
    const name = header.toString("latin1", 0, 100).replace(/\0.*$/s, "");
    const size = parseInt(header.toString("latin1", 124, 136), 8);
    let sum = 0;
    for (let k = 0; k < 512; ++k) sum += k >= 148 && k < 156 ? 32 : header[k];
    assert.equal(parseInt(header.toString("latin1", 148, 156), 8), sum, `the checksum of ${name}`);
    assert.equal(header.toString("latin1", 257, 263), "ustar\0");
    out[name] = Buffer.from(tar.subarray(at + 512, at + 512 + size));
    at += 512 + Math.ceil(size / 512) * 512;
  }
  return out;
}

const { browser, missing } = await launch();
if (missing) {
  console.log(`SKIPPED: ${missing}; the page is not tested in a browser`);
  process.exit(77);
}
const failures = [];
async function check(what, fn) {
  try {
    await fn();
    console.log(`ok     ${what}`);
  } catch (e) {
    failures.push(what);
    console.log(`FAILED ${what}\n${e.stack || e}`);
  }
}

try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1100 }, acceptDownloads: true });
  const requests = [], errors = [];
  context.on("request", (r) => { if (!r.url().startsWith("file://") && !r.url().startsWith("blob:")) requests.push(r.url()); });
  const page = await context.newPage();
  const watch = (p) => {
    p.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    p.on("pageerror", (e) => errors.push(String(e)));
  };
  watch(page);
  await openPage(page, examplePage);

  // What the page shows: the two maps' pixels (a digest), the summary, the
  // check boxes and the fields.
  const picture = (p) => p.evaluate(() => {
    const text = ["lens-map", "adv-map"].map((id) => document.getElementById(id).toDataURL()).join("");
    let h = 0;
    for (let k = 0; k < text.length; ++k) h = (Math.imul(h, 31) + text.charCodeAt(k)) | 0;
    return `${text.length}:${h}`;
  });
  const shownState = (p) => p.evaluate(() => ({
    boxes: [...document.querySelectorAll("#legend input[type=checkbox]")].map((b) => `${b.getAttribute("aria-label")}=${b.checked}`),
    dof: document.getElementById("dof").value,
    crop: document.getElementById("crop").value,
    summary: document.getElementById("summary").textContent,
  }));
  // The page writes its address by a task of its own after the maps: the
  // fragment it comes to hold, waited for.
  const expectHash = (p, hash) => p.waitForFunction((h) => location.hash === h, hash, { timeout: 10000 })
    .catch(async () => assert.equal(await p.evaluate(() => location.hash), hash));
  const first = {
    picture: await picture(page), state: await shownState(page),
    swatches: await page.$$eval("#legend li", (items) => Object.fromEntries(items.map((li) =>
      [li.querySelector("input").getAttribute("aria-label"), getComputedStyle(li.querySelector(".swatch")).backgroundColor]))),
  };

  // The archive that "save" downloads, unpacked.
  async function saved(p) {
    const [download] = await Promise.all([p.waitForEvent("download"), p.getByRole("button", { name: "save" }).click()]);
    assert.equal(download.suggestedFilename(), "blurmap-run.tar");
    return untar(readFileSync(await download.path()));
  }
  // blurmap on the archive's lenses.txt, with the argument of its
  // command.txt: the seven files must be the archive's, byte for byte.
  function expectBlurmapsOwn(files, what) {
    assert.deepEqual(Object.keys(files).sort(), [...runFiles, "lenses.txt", "command.txt"].sort());
    const command = files["command.txt"].toString("latin1");
    const [, arg] = command.match(/^blurmap (\S+)\n$/) || [];
    assert.ok(arg !== undefined, `command.txt: ${JSON.stringify(command)}`);
    const folder = mkdtempSync(join(dir, "saved-"));
    writeFileSync(join(folder, "lenses.txt"), files["lenses.txt"]);
    execFileSync(blurmap, [arg], { cwd: folder });
    for (const name of runFiles)
      assert.ok(readFileSync(join(folder, name)).equals(files[name]), `${what}: ${name} differs from blurmap's`);
    return { arg, list: files["lenses.txt"].toString("latin1") };
  }

  await check("every control has its name", async () => {
    for (const name of ["Sigma14mm_f1.8", "Canon85mm_f1.2", "Zoom70-200_at200"])
      assert.equal(await page.getByRole("checkbox", { name, exact: true }).count(), 1, name);
    assert.equal(await page.getByRole("checkbox").count(), 12);
    await page.getByRole("textbox", { name: "depth of field", exact: true }).waitFor();
    await page.getByRole("slider", { name: "depth of field", exact: true }).waitFor();
    await page.getByRole("textbox", { name: "crop factor", exact: true }).waitFor();
    const group = page.getByRole("group", { name: "add a lens", exact: true });
    for (const field of ["name", "focal length", "widest f-number", "narrowest f-number"])
      await group.getByRole("textbox", { name: field, exact: true }).waitFor();
    await group.getByRole("button", { name: "add a lens", exact: true }).waitFor();
    await page.getByRole("button", { name: "save", exact: true }).waitFor();
  });

  await check("from the keyboard: a lens off, a depth of field, a lens added, saved", async () => {
    await page.getByRole("checkbox", { name: "Zoom70-200_at200", exact: true }).focus();
    await page.keyboard.press("Space");
    await expectHash(page, "#off=11");
    await page.getByRole("textbox", { name: "depth of field", exact: true }).focus();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("15 cm");
    await page.keyboard.press("Enter");
    await expectHash(page, "#off=11&dof=15%20cm");
    await page.getByRole("textbox", { name: "name", exact: true }).focus();
    for (const text of ["Tele300_f4", "300", "4", "32"]) {
      await page.keyboard.type(text);
      await page.keyboard.press("Tab");
    }
    await page.keyboard.press("Enter");  // the button "add a lens"
    assert.equal(await page.getByRole("checkbox", { name: "Tele300_f4", exact: true }).isChecked(), true);
    await page.getByRole("button", { name: "save", exact: true }).focus();
    const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
    const { arg, list } = expectBlurmapsOwn(untar(readFileSync(await download.path())), "keyboard");
    assert.equal(arg, "0.15");
    assert.ok(list.endsWith("Tele300_f4 300 4 32\n") && !list.includes("Zoom70-200_at200"), list);
    assert.ok((await page.textContent("#summary")).includes("Tele300_f4 (300 mm)"));
  });

  await check("each lens keeps its colour, whatever is switched off or added", async () => {
    const swatches = (p) => p.$$eval("#legend li", (items) => Object.fromEntries(items.map((li) =>
      [li.querySelector("input").getAttribute("aria-label"), getComputedStyle(li.querySelector(".swatch")).backgroundColor])));
    const now = await swatches(page);
    for (const [name, colour] of Object.entries(first.swatches)) assert.equal(now[name], colour, name);
    // The added lens has a colour of its own, none of the run's winners'.
    const winners = ["Canon85mm_f1.2", "Sony135mm_f1.8", "Zoom70-200_at200"].map((name) => now[name]);
    assert.ok(!winners.includes(now["Tele300_f4"]), now["Tele300_f4"]);
  });

  await check("a view survives a reload through the address", async () => {
    await page.waitForFunction(() => location.hash.includes("add="));
    const before = { picture: await picture(page), state: await shownState(page) };
    assert.notEqual(before.picture, first.picture);
    await page.reload();
    await page.waitForSelector("body[data-ready=true][data-module=ready]");
    assert.deepEqual(await shownState(page), before.state);
    assert.equal(await picture(page), before.picture);
  });

  await check("switching everything back gives the first maps", async () => {
    await page.getByRole("button", { name: "remove Tele300_f4" }).click();
    await page.getByRole("checkbox", { name: "Zoom70-200_at200", exact: true }).check();
    await page.getByRole("textbox", { name: "crop factor", exact: true }).fill("1.5");
    await page.getByRole("textbox", { name: "crop factor", exact: true }).press("Enter");
    assert.notEqual(await picture(page), first.picture);
    await page.getByRole("textbox", { name: "crop factor", exact: true }).fill("1");
    await page.getByRole("textbox", { name: "crop factor", exact: true }).press("Enter");
    await page.getByRole("textbox", { name: "depth of field", exact: true }).fill("0.1");
    await page.getByRole("textbox", { name: "depth of field", exact: true }).press("Enter");
    await expectHash(page, "");
    assert.deepEqual(await shownState(page), first.state);
    assert.equal(await picture(page), first.picture);
  });

  await check("a lens that a lenses.txt line cannot say as typed is refused with its reason", async () => {
    const group = page.getByRole("group", { name: "add a lens", exact: true });
    await group.getByRole("textbox", { name: "name", exact: true }).fill("Zoom");
    await group.getByRole("textbox", { name: "focal length", exact: true }).fill("70-200");
    await group.getByRole("textbox", { name: "widest f-number", exact: true }).fill("2.8");
    await group.getByRole("textbox", { name: "narrowest f-number", exact: true }).fill("22");
    await group.getByRole("button", { name: "add a lens", exact: true }).click();
    assert.equal(await page.textContent("#add-message"),
      "the focal length is a number such as 85 (millimetres), written in full");
    assert.equal(await page.getByRole("checkbox").count(), 12);
    await page.getByRole("textbox", { name: "depth of field", exact: true }).fill("10 yd");
    await page.getByRole("textbox", { name: "depth of field", exact: true }).press("Enter");
    assert.ok((await page.textContent("#dof-message")).startsWith('"10 yd" is not a depth of field'));
    await expectHash(page, "");
  });

  await check("twenty random views, each saved: blurmap on the saved lenses.txt writes the saved files", async () => {
    const draw = draws(21), pick = (list) => list[Math.floor(draw() * list.length)];
    const units = [["m", 1], ["cm", 100], ["mm", 1000], ["ft", 1 / 0.3048], ["in", 1 / 0.0254]];
    for (let n = 0; n < 20; ++n) {
      const off = [...Array(12).keys()].filter(() => draw() < 0.3);
      const added = [];
      for (let a = Math.floor(draw() * 3); a > 0; --a) {
        const widest = pick([1.2, 1.4, 2, 2.8, 4]);
        added.push([`Added${n}_${a}`, (20 + draw() * 500).toFixed(1), String(widest), String(pick([16, 22, 32])),
                    draw() < 0.8 ? 1 : 0]);
      }
      const [unit, perMetre] = pick(units);
      const metres = pick([0, 0.02, 0.05, 0.1, 0.25, 0.6, 1.5]);
      const dof = `${Number((metres * perMetre).toPrecision(3))}${draw() < 0.5 ? " " : ""}${unit}`;
      const crop = pick([null, "1.5", "1.6", "2", "0.8", "1.26"]);
      const parts = [];
      if (off.length) parts.push("off=" + off.join(","));
      if (added.length) parts.push("add=" + added.map((l) => l.join(",")).join(";"));
      parts.push("dof=" + encodeURIComponent(dof));
      if (crop) parts.push("crop=" + crop);
      const fragment = "#" + parts.join("&");
      await openPage(page, examplePage, fragment);
      assert.equal(await page.textContent("#notice"), "", fragment);
      const files = await saved(page);
      const { arg, list } = expectBlurmapsOwn(files, fragment);
      // The depth of field as typed, in metres: blurmap gets that value.
      const typed = Number(dof.replace(/[a-z ]+$/, "")), expected = typed / perMetre;
      assert.ok(Math.abs(Number(arg) - expected) <= 1e-12 * Math.max(1, expected), `${dof}: blurmap ${arg}`);
      assert.equal(list.split("\n")[0], crop || "1", fragment);
      // The pointer on the summary's situation reads what the saved files say.
      const shown = await page.evaluate(() => document.querySelector("#summary").textContent);
      if (!shown.startsWith("No situation") && !shown.startsWith("Every lens")) {
        const best = files["best.dat"].toString("latin1");
        const top = Math.max(...best.match(/-?\d+\.\d{3}/g).map(Number));
        assert.ok(shown.includes(` ${top.toFixed(3)} times`), `${shown} against the highest advantage ${top}`);
      }
    }
  });

  await check("every lens off: blank maps that say so, and nothing to save", async () => {
    await openPage(page, examplePage, "#off=" + [...Array(12).keys()].join(","));
    assert.equal(await page.textContent("#summary"), "Every lens is switched off: there is nothing to compare.");
    const blank = await page.evaluate(() => {
      const c = document.getElementById("lens-map"), [left, top, width, height] =
        document.getElementById("lens-over").dataset.plot.split(" ").map(Number);
      const d = c.getContext("2d").getImageData(left + 2, top + 2, width - 4, height - 4).data;
      for (let p = 3; p < d.length; p += 4) if (d[p] !== 0 && (d[p - 3] < 250 || d[p - 2] < 250 || d[p - 1] < 250)) {
        // the text box in the middle is white with dark letters: only its
        // letters may be dark
        const x = (p >> 2) % (width - 4), y = Math.floor((p >> 2) / (width - 4));
        if (Math.abs(x - width / 2) > 120 || Math.abs(y - height / 2) > 12) return false;
      }
      return true;
    });
    assert.ok(blank, "the lens map is blank but for its message");
    await page.getByRole("button", { name: "save", exact: true }).click();
    assert.ok((await page.textContent("#notice")).startsWith("Every lens is switched off: blurmap refuses"));
  });

  await check("a fragment that does not parse is left aside with a notice, and the run is shown", async () => {
    for (const fragment of ["#off=12", "#off=1&off=2", "#dof=3%20parsecs", "#add=A,50,1.8", "#colour=red",
                            "#add=A,70-200,2.8,22,1"]) {
      await openPage(page, examplePage, fragment);
      assert.ok((await page.textContent("#notice")).startsWith("The view in the address (after #) was left aside"),
        fragment);
      assert.deepEqual(await shownState(page), first.state, fragment);
      assert.equal(await picture(page), first.picture, fragment);
    }
  });

  await check("the load-time check passes on 1000 lenses, and a lens beyond the thousandth is refused", async () => {
    const thousand = await context.newPage();
    watch(thousand);
    await openPage(thousand, thousandPage);
    assert.equal(await thousand.getAttribute("body", "data-check"), "passed");
    assert.ok((await thousand.textContent("#run")).startsWith("depth of field 10 cm (0.1 m) · crop factor 1 · 1000 lenses"));
    const group = thousand.getByRole("group", { name: "add a lens", exact: true });
    for (const [field, text] of [["name", "One_more"], ["focal length", "50"], ["widest f-number", "1.8"],
                                 ["narrowest f-number", "22"]])
      await group.getByRole("textbox", { name: field, exact: true }).fill(text);
    await group.getByRole("button", { name: "add a lens", exact: true }).click();
    assert.equal(await thousand.textContent("#add-message"), "blurmap reads at most 1000 lenses: switch one off first");
    // One off, then the new one goes in; the one switched off cannot come back.
    await thousand.getByRole("checkbox", { name: "L0", exact: true }).uncheck();
    await group.getByRole("button", { name: "add a lens", exact: true }).click();
    assert.equal(await thousand.textContent("#add-message"), "");
    await thousand.getByRole("checkbox", { name: "L0", exact: true }).click();
    assert.equal(await thousand.getByRole("checkbox", { name: "L0", exact: true }).isChecked(), false);
    assert.ok((await thousand.textContent("#notice")).startsWith("blurmap reads at most 1000 lenses"));
    await thousand.close();
  });

  await check("the load-time check fails visibly on an altered matrix file", async () => {
    const other = await context.newPage();
    watch(other);
    await openPage(other, join(altered, "blurmap.html"));
    assert.equal(await other.getAttribute("body", "data-check"), "failed");
    assert.equal(await other.getAttribute("#check", "class"), "failed");
    assert.equal(await other.getAttribute("#check", "role"), "alert");
    const text = await other.textContent("#check");
    assert.ok(text.startsWith("The page's own evaluation of this run differs from the run's files: bokeh.dat, for " +
      "a scene "), text);
    assert.ok(await other.isVisible("#check"));
    await other.close();
  });

  await check("no network request and no console error", async () => {
    assert.deepEqual(requests, []);
    assert.deepEqual(errors, []);
  });
} finally {
  await browser.close();
}
console.log(`${failures.length === 0 ? "all passed" : failures.length + " failed"}`);
process.exit(failures.length === 0 ? 0 : 1);
