// The two maps of a blurmap run, drawn from the values of its files, the
// situation under the pointer told in numbers, and, with the run's depth of
// field, the same maps for another list of lenses, depth of field or crop
// factor, worked out by blurmap's own code in the page's module.  Row i of
// the grid is the height of the scene framed at the subject, column j the
// distance of the background behind it; both axes are logarithmic, as the
// grid is.  The last of the page's script files.
(function () {
  const run = JSON.parse(document.getElementById("run-data").textContent);

  // ---- the run's own files ----

  // A matrix file's values, as the page carries them: blank-separated,
  // "value*n" for a run of n equal ones.
  function unpack(text) {
    const out = new Array(Ncells).fill("-1");
    let k = 0;
    for (const word of text.split(" ")) {
      const star = word.lastIndexOf("*");
      const value = star > 0 ? word.slice(0, star) : word;
      const n = star > 0 ? Number(word.slice(star + 1)) : 1;
      for (let m = 0; m < n && k < Ncells; ++m) out[k++] = value;
    }
    return out;
  }
  // printf writes infinities and NaN as inf, -inf, nan and -nan.
  function number(text) {
    if (text === "inf") return Infinity;
    if (text === "-inf") return -Infinity;
    if (text.endsWith("nan")) return NaN;
    return Number(text);
  }

  const files = {};
  for (const key of matrixKeys) files[key] = unpack(run[key]);

  // The lines of the label files: [column, row, text], the text as the page
  // shows it (a name of another encoding than UTF-8 shown as well as it
  // can be).
  const shownText = (bytes) => fromUtf8.decode(bytesOf(bytes));
  function labelsOf(text) {
    const out = [];
    for (const line of text.split("\n")) {
      const m = line.match(/^ *(\S+) +(\S+) (.*)$/);
      if (m) out.push([Number(m[1]), Number(m[2]), shownText(m[3])]);
    }
    return out;
  }
  function fnumbersOf(text) {
    const out = [];
    for (const line of text.split("\n")) {
      const m = line.match(/^ *(\S+) (\d+) "(.*)"$/);
      if (m) out.push([Number(m[1]), Number(m[2]), m[3]]);
    }
    return out;
  }

  // ---- the lenses ----

  // Every lens the page knows, in order: the run's, then those added on
  // the page.  Each keeps its colour whatever is switched off: Paul Tol's
  // "bright" scheme, then five of his "muted" colours, told apart by most
  // colour-blind eyes too; the run's winners take them first, in lens
  // order, so that neighbouring winners never share one.
  const tones = ["#66CCEE", "#EE6677", "#228833", "#CCBB44", "#4477AA", "#AA3377",
                 "#BBBBBB", "#44AA99", "#DDCC77", "#999933", "#882255", "#332288"];
  const rgb = (hex) => [1, 3, 5].map((p) => parseInt(hex.slice(p, p + 2), 16));
  // A colour as the four bytes of a pixel (red, green, blue, opaque) in one
  // 32-bit word, in the order of the processor's memory.
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  const word = (r, g, b) => (littleEndian ? ((255 << 24) | (b << 16) | (g << 8) | r) : ((r << 24) | (g << 16) | (b << 8) | 255)) >>> 0;
  const runIds = Int32Array.from(files.id, Number);
  const runCells = new Map();
  for (const id of runIds) if (id >= 0) runCells.set(id, (runCells.get(id) || 0) + 1);
  const runWinners = [...runCells.keys()].sort((a, b) => a - b);
  const entries = run.lenses.map(([name, focal, line], k) => ({
    name, focal, bytes: bytesOf(line + "\n"), original: k, on: true, tone: null,
  }));
  runWinners.forEach((id, rank) => { entries[id].tone = tones[rank % tones.length]; });
  let nextTone = runWinners.length;
  for (const entry of entries) if (entry.tone === null) entry.tone = tones[nextTone++ % tones.length];
  for (const entry of entries) entry.word = word(...rgb(entry.tone));
  const blank = (entry) => entry.name === "" && entry.original >= 0;
  const lensText = (entry) => blank(entry) ? `the blank line of lens ${entry.original}` : `${entry.name} (${entry.focal} mm)`;

  // ---- what is shown: the run's files, or the page's own evaluation ----

  // A view: for every cell the number of its lens in the view's list (or
  // -1) and `entryOf` from those numbers to `entries`, the advantage as
  // best.dat writes it, the fields as the files write them, the runner-up's
  // number (-1, or null where it is unknown); the label lines; the summary.
  function runView() {
    const s = run.summary;
    const summary = s.row === undefined ? { none: true, line: s.line }
      : { cell: s.row * N + s.col, ties: s.ties, lens: s.lens, value: s.value, line: s.line, exact: s.ties === 1 };
    return {
      own: false,
      ids: runIds,
      entryOf: Int32Array.from(run.lenses, (_, k) => k),
      advantages: Float64Array.from(files.best, number),
      field: (k) => ({ bokeh: files.bokeh[k], apert: files.apert[k], dist: files.dist[k], best: files.best[k] }),
      runnerUps: null,
      labels: run.labels || [],
      fnumbers: run.fnumbers || [],
      summary,
    };
  }

  // A view of the module's evaluation `result` of the lenses `onEntries`
  // (indices of `entries`, in the order of the list evaluated).
  function evaluatedView(result, onEntries) {
    const entryOf = Int32Array.from(onEntries);
    const line = result.summary.replace(/^\n\s*/, "").replace(/\n+$/, "");
    const summary = result.best < 0 ? { none: true, line }
      : { cell: result.best, ties: 1, lens: entryOf[result.ids[result.best]], value: null, line, exact: true };
    return {
      own: true,
      ids: result.ids,
      entryOf,
      advantages: result.advantages,
      field: (k) => evaluation.cell(k),
      runnerUps: result.runnerUps,
      labels: labelsOf(result.labels),
      fnumbers: fnumbersOf(result.fnumbers),
      summary,
    };
  }

  const offView = () => ({
    own: true, off: true, ids: new Int32Array(Ncells).fill(-1), entryOf: new Int32Array(0),
    advantages: new Float64Array(Ncells).fill(-1), field: () => null, runnerUps: null, labels: [], fnumbers: [],
    summary: { off: true },
  });

  // An advantage is drawn only where it is a number: -1 (no runner-up) and
  // the nan or inf of a list with an f-number of 0 stay blank.
  const shown = (v) => v >= 0 && v < Infinity;

  let view = runView();
  // The cells the summary speaks of: blurmap's own cell where it is known,
  // else every one tied at the highest advantage as best.dat prints it.
  function markedCells(v) {
    if (v.summary.none || v.summary.off) return [];
    if (v.summary.exact) return [v.summary.cell];
    const top = v.advantages[v.summary.cell], out = [];
    v.advantages.forEach((a, k) => { if (a === top) out.push(k); });
    return out;
  }
  let marked = markedCells(view);

  // ---- the pictures of the two maps ----

  let advMax = 1, cbHigh = 2, cbLog = false;
  const cbLow = 1;
  const palette = [[0, 0x2c, 0x0b, 0x4b], [0.25, 0x5b, 0x2b, 0x8a], [0.5, 0xb5, 0x36, 0x7a],
                   [0.75, 0xf0, 0x7d, 0x3c], [1, 0xfb, 0xe9, 0x9d]];
  function scaled(v) {
    const t = cbLog ? Math.log(v / cbLow) / Math.log(cbHigh / cbLow) : (v - cbLow) / (cbHigh - cbLow);
    return Math.min(1, Math.max(0, t));
  }
  function paletteAt(t) {
    for (let k = 1; k < palette.length; ++k) {
      if (t <= palette[k][0]) {
        const a = palette[k - 1], b = palette[k], f = (t - a[0]) / (b[0] - a[0]);
        return [1, 2, 3].map((c) => Math.round(a[c] + f * (b[c] - a[c])));
      }
    }
    return palette[palette.length - 1].slice(1);
  }

  // The colour scale in 4096 steps, more than a screen's 256 levels of a
  // colour can tell apart.
  const steps = 4096;
  const scaleWords = Uint32Array.from({ length: steps }, (_, k) => word(...paletteAt(k / (steps - 1))));
  const advantageWord = (v) => scaleWords[Math.round(scaled(v) * (steps - 1))];

  // A picture of the grid, a pixel per cell, row 0 at the bottom, and the
  // pixels it is drawn from, a 32-bit word per pixel.
  function newImage() {
    const canvas = Object.assign(document.createElement("canvas"), { width: N, height: N });
    const pixels = canvas.getContext("2d").createImageData(N, N);
    return { canvas, pixels, words: new Uint32Array(pixels.data.buffer) };
  }
  const lensImage = newImage(), advImage = newImage();
  // How many situations each lens wins in the view; the winners in lens
  // order; how many situations have an advantage.
  let cellsOf = new Int32Array(entries.length), winners = [], advCount = 0;

  // The pictures and the counts of a view.
  function paint(v) {
    const counts = new Int32Array(v.entryOf.length);
    const colours = Uint32Array.from(v.entryOf, (e) => entries[e].word);
    const lensWords = lensImage.words, advWords = advImage.words;
    advMax = 1;
    advCount = 0;
    for (let k = 0; k < Ncells; ++k) {
      const a = v.advantages[k];
      if (shown(a)) { advCount++; if (a > advMax) advMax = a; }
    }
    cbHigh = advMax > 1 ? advMax : 2;
    cbLog = advMax > 20;
    for (let i = 0; i < N; ++i) {
      for (let j = 0, k = i * N, p = (N - 1 - i) * N; j < N; ++j, ++k, ++p) {
        const id = v.ids[k], a = v.advantages[k];
        if (id >= 0) {
          counts[id]++;
          lensWords[p] = colours[id];
        } else {
          lensWords[p] = 0;
        }
        advWords[p] = shown(a) ? advantageWord(a) : 0;
      }
    }
    for (const image of [lensImage, advImage]) image.canvas.getContext("2d").putImageData(image.pixels, 0, 0);
    cellsOf = new Int32Array(entries.length);
    counts.forEach((n, id) => { cellsOf[v.entryOf[id]] = n; });
    winners = [];
    cellsOf.forEach((n, e) => { if (n > 0) winners.push(e); });
  }

  const maps = [
    { base: document.getElementById("lens-map"), over: document.getElementById("lens-over"), image: lensImage.canvas, right: 16 },
    { base: document.getElementById("adv-map"), over: document.getElementById("adv-over"), image: advImage.canvas, right: 86 },
  ];
  const font = (px, weight) => `${weight || ""} ${px}px system-ui, "DejaVu Sans", sans-serif`;

  // Where the grid lies on a map: index positions of rows and columns (a
  // cell k spans k - 0.5 to k + 0.5) to CSS pixels.
  function frame(map) {
    const width = map.base.parentElement.clientWidth;
    const left = 62, top = 10, bottom = 48;
    const plotWidth = Math.max(60, width - left - map.right);
    // Both maps the same height, that of the one with the colour bar.
    const narrowest = Math.max(60, width - left - Math.max(...maps.map((m) => m.right)));
    const plotHeight = Math.round(Math.min(narrowest, Math.max(240, window.innerHeight * 0.62)) * 0.86);
    return {
      width, height: top + plotHeight + bottom, left, top, plotWidth, plotHeight,
      x: (j) => left + ((j + 0.5) / N) * plotWidth,
      y: (i) => top + plotHeight - ((i + 0.5) / N) * plotHeight,
    };
  }
  const colOfS = (S) => (Math.log10(S) / 2) * 299;
  const rowOfL = (L) => ((Math.log10(L) + 1) / 1.4996870826184039) * 299;

  // A canvas of the frame's size on a screen of its density, cleared; its
  // pixels are made afresh only when that size changes.
  function setUp(canvas, f) {
    const dpr = window.devicePixelRatio || 1;
    const width = Math.round(f.width * dpr), height = Math.round(f.height * dpr);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      canvas.style.width = f.width + "px";
      canvas.style.height = f.height + "px";
    }
    const g = canvas.getContext("2d");
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, f.width, f.height);
    return g;
  }

  function boxedText(g, text, x, y, px, weight) {
    g.font = font(px, weight);
    const w = g.measureText(text).width;
    g.fillStyle = "rgba(255, 255, 255, 0.92)";
    g.fillRect(x - w / 2 - 3, y - px / 2 - 2, w + 6, px + 4);
    g.fillStyle = "#111";
    g.textAlign = "center";
    g.textBaseline = "middle";
    g.fillText(text, x, y);
  }

  function axes(g, f) {
    g.strokeStyle = "#333";
    g.fillStyle = "#222";
    g.lineWidth = 1;
    g.strokeRect(f.left - 0.5, f.top - 0.5, f.plotWidth + 1, f.plotHeight + 1);
    g.font = font(12);
    const tick = (x0, y0, x1, y1) => { g.beginPath(); g.moveTo(x0, y0); g.lineTo(x1, y1); g.stroke(); };
    g.textAlign = "center";
    g.textBaseline = "top";
    for (const S of [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100]) {
      const x = f.x(colOfS(S)), major = [1, 2, 5, 10, 20, 50, 100].includes(S);
      tick(x, f.top + f.plotHeight, x, f.top + f.plotHeight + (major ? 6 : 3));
      if (major) g.fillText(String(S), x, f.top + f.plotHeight + 8);
    }
    g.textAlign = "right";
    g.textBaseline = "middle";
    for (const L of [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 2, 3]) {
      const y = f.y(rowOfL(L)), major = [0.1, 0.2, 0.3, 0.5, 1, 2, 3].includes(L);
      tick(f.left, y, f.left - (major ? 6 : 3), y);
      if (major) g.fillText(String(L), f.left - 8, y);
    }
    g.textAlign = "center";
    g.textBaseline = "bottom";
    g.fillText("distance of the background behind the subject (m)", f.left + f.plotWidth / 2, f.height - 4);
    g.save();
    g.translate(14, f.top + f.plotHeight / 2);
    g.rotate(-Math.PI / 2);
    g.textBaseline = "middle";
    g.fillText("height of the scene framed at the subject (m)", 0, 0);
    g.restore();
  }

  function drawLensMap(g, f) {
    const middle = [f.left + f.plotWidth / 2, f.top + f.plotHeight / 2];
    if (view.off) {
      boxedText(g, "every lens is switched off", ...middle, 13);
      return;
    }
    if (winners.length === 0) {
      boxedText(g, "no lens gives this depth of field anywhere", ...middle, 13);
      return;
    }
    // A row where no lens gives the depth of field is labelled
    // "f-1.0 (-1.0m)"; its cells are blank already, and the label says
    // nothing more.
    for (const [column, row, text] of view.fnumbers) {
      if (!text.startsWith("f-")) boxedText(g, text, f.x(column), f.y(row), 10);
    }
    // A lens name that falls on one of the rows of Fnumbers.dat moves off
    // it, so that neither hides the other.
    const nudge = (r, row) => (Math.abs(r - row) < 14 ? (r < row ? row - 14 : row + 14) : r);
    for (const [column, row, name] of view.labels) {
      boxedText(g, name, f.x(column), f.y(nudge(nudge(nudge(row, 95), 155), 259)), 12, 600);
    }
  }

  function colourBar(g, f) {
    if (advCount === 0) {
      const [x, y] = [f.left + f.plotWidth / 2, f.top + f.plotHeight / 2];
      if (view.off) {
        boxedText(g, "every lens is switched off", x, y, 13);
        return;
      }
      boxedText(g, "no situation has a bokeh advantage:", x, y - 9, 13);
      boxedText(g, "nowhere do two lenses give the depth of field", x, y + 9, 13);
      return;
    }
    const x = f.left + f.plotWidth + 14, w = 14;
    // The palette's stops, linear between them as paletteAt is.
    const gradient = g.createLinearGradient(0, f.top + f.plotHeight, 0, f.top);
    for (const [t, r, gr, b] of palette) gradient.addColorStop(t, `rgb(${r}, ${gr}, ${b})`);
    g.fillStyle = gradient;
    g.fillRect(x, f.top, w, f.plotHeight);
    g.strokeStyle = "#333";
    g.strokeRect(x - 0.5, f.top - 0.5, w + 1, f.plotHeight + 1);
    const ticks = [];
    if (cbLog) {
      for (let decade = 1; decade <= cbHigh; decade *= 10)
        for (const m of [1, 2, 5]) if (decade * m <= cbHigh) ticks.push(decade * m);
    } else {
      const span = cbHigh - cbLow, raw = span / 5, step10 = Math.pow(10, Math.floor(Math.log10(raw)));
      const step = [1, 2, 5, 10].map((m) => m * step10).find((s) => s >= raw);
      for (let v = Math.ceil(cbLow / step) * step; v <= cbHigh + 1e-9; v += step) ticks.push(v);
    }
    g.fillStyle = "#222";
    g.font = font(11);
    g.textAlign = "left";
    g.textBaseline = "middle";
    for (const v of ticks) {
      const y = f.top + (1 - scaled(v)) * f.plotHeight;
      g.fillRect(x + w, y, 4, 1);
      g.fillText(String(Number(v.toPrecision(4))), x + w + 6, y);
    }
    g.save();
    g.translate(f.width - 8, f.top + f.plotHeight / 2);
    g.rotate(-Math.PI / 2);
    g.textAlign = "center";
    g.fillText("advantage", 0, 0);
    g.restore();
  }

  // A square around a cell, at least 8 pixels across so that one cell of
  // 300 stays visible: a dark line with a light one outside it.
  function ring(g, f, k, dark, light, dashed) {
    const i = Math.floor(k / N), j = k % N;
    const size = Math.max(10, f.plotWidth / N + 6, f.plotHeight / N + 6);
    const x = f.x(j), y = f.y(i);
    g.setLineDash(dashed ? [3, 2] : []);
    g.lineWidth = 3;
    g.strokeStyle = light;
    g.strokeRect(x - size / 2, y - size / 2, size, size);
    g.lineWidth = 1.5;
    g.strokeStyle = dark;
    g.strokeRect(x - size / 2, y - size / 2, size, size);
    g.setLineDash([]);
  }

  function draw() {
    maps.forEach((map, n) => {
      const f = frame(map);
      map.frame = f;
      const g = setUp(map.base, f);
      g.imageSmoothingEnabled = false;
      g.drawImage(map.image, f.left, f.top, f.plotWidth, f.plotHeight);
      axes(g, f);
      if (n === 0) drawLensMap(g, f);
      else colourBar(g, f);
      for (const k of marked) ring(g, f, k, "#000", "#fff", false);
      // Where the plot lies on the canvas, for whoever reads the page's
      // geometry (a test, a script): left, top, width, height in CSS pixels.
      map.over.dataset.plot = [f.left, f.top, f.plotWidth, f.plotHeight].join(" ");
    });
  }

  // ---- the situation under the pointer ----

  let hover = null;   // {cell, map, x, y}
  let pinned = null;  // {cell, map}

  function cellAt(map, event) {
    const f = map.frame, box = map.over.getBoundingClientRect();
    const x = event.clientX - box.left - f.left, y = f.top + f.plotHeight - (event.clientY - box.top);
    if (x < 0 || y < 0 || x >= f.plotWidth || y >= f.plotHeight) return -1;
    const j = Math.min(N - 1, Math.floor((x / f.plotWidth) * N));
    const i = Math.min(N - 1, Math.floor((y / f.plotHeight) * N));
    return i * N + j;
  }

  function drawOverlays() {
    for (const map of maps) {
      const f = map.frame, g = setUp(map.over, f);
      if (pinned) ring(g, f, pinned.cell, "#d00", "#fff", false);
      if (hover && (!pinned || hover.cell !== pinned.cell)) ring(g, f, hover.cell, "#000", "#fff", true);
    }
  }

  const where = (k) => `a scene ${run.L[Math.floor(k / N)]} m high, the background ${run.S[k % N]} m behind`;

  // What the view says about cell k, as [key, what, value, unit, before]
  // lines.
  function describe(k) {
    const i = Math.floor(k / N), j = k % N;
    const lines = [
      ["L", "scene height", run.L[i], " m framed at the subject"],
      ["S", "background", run.S[j], " m behind the subject"],
    ];
    const id = view.ids[k];
    if (id < 0) {
      lines.push(["none", "", view.off ? "every lens is switched off" : "no lens gives the depth of field here", ""]);
      return lines;
    }
    const fields = view.field(k);
    const entry = entries[view.entryOf[id]];
    lines.push(["lens", "best lens", blank(entry) ? lensText(entry) : entry.name, blank(entry) ? "" : ` (${entry.focal} mm)`]);
    lines.push(["fnum", "f-number", fields.apert, "", "f/"]);
    lines.push(["dist", "stand at", fields.dist, " m from the subject"]);
    lines.push(["bokeh", "blur disc", fields.bokeh, " circles of confusion"]);
    const advantage = view.advantages[k];
    if (advantage >= 0) {
      lines.push(["adv", "bokeh advantage", fields.best, " times the runner-up's blur"]);
      const runnerUp = number(fields.bokeh) / advantage;
      if (view.runnerUps !== null && view.runnerUps[k] >= 0) {
        const other = entries[view.entryOf[view.runnerUps[k]]];
        lines.push(["runnerLens", "runner-up", other.name, ` (${other.focal} mm)`]);
      } else if (view.runnerUps === null) {
        lines.push(["runnerLens", "runner-up", "not named in the run's files", ""]);
      }
      lines.push(["runner", "runner-up's blur disc", Number.isFinite(runnerUp) ? runnerUp.toFixed(3) : String(runnerUp),
                  " circles of confusion"]);
    } else {
      lines.push(["adv", "bokeh advantage", "none", ": no second lens gives the depth of field here"]);
    }
    if (marked.includes(k)) {
      const others = marked.length - 1;
      lines.push(["best", "", others > 0
        ? `the best advantage, tied with ${others} other situation${others === 1 ? "" : "s"} at the precision shown`
        : "the best advantage of all these situations", ""]);
    }
    return lines;
  }

  function fill(box, k) {
    box.replaceChildren();
    const dl = document.createElement("dl");
    for (const [key, what, value, unit, before] of describe(k)) {
      const dt = document.createElement("dt"), dd = document.createElement("dd");
      dt.textContent = what;
      dd.dataset.k = key;
      const v = document.createElement("span");
      v.className = "num";
      v.textContent = value;
      if (before) dd.append(before);
      dd.append(v, unit);
      if (!what) dd.style.gridColumn = "1 / 3";
      dl.append(dt, dd);
    }
    box.append(dl);
  }

  const tooltip = document.getElementById("tooltip");
  const panel = document.getElementById("panel");
  const panelTitle = document.getElementById("panel-title");

  function placeTooltip(x, y) {
    const w = tooltip.offsetWidth, h = tooltip.offsetHeight;
    const left = x + 16 + w > window.innerWidth ? x - 16 - w : x + 16;
    const top = y + 16 + h > window.innerHeight ? y - 16 - h : y + 16;
    tooltip.style.left = Math.max(0, left) + "px";
    tooltip.style.top = Math.max(0, top) + "px";
  }

  function update() {
    const at = hover || pinned;
    if (at) {
      fill(tooltip, at.cell);
      tooltip.hidden = false;
      if (hover) {
        placeTooltip(hover.x, hover.y);
      } else {
        const map = maps[pinned.map], f = map.frame, box = map.over.getBoundingClientRect();
        placeTooltip(box.left + f.x(pinned.cell % N), box.top + f.y(Math.floor(pinned.cell / N)));
      }
    } else {
      tooltip.hidden = true;
    }
    const told = pinned || hover;
    if (told) {
      panelTitle.textContent = `${pinned ? "Pinned" : "Under the pointer"}: ${where(told.cell)}`;
      fill(panel, told.cell);
      panel.dataset.cell = `${Math.floor(told.cell / N)} ${told.cell % N}`;
    }
    drawOverlays();
  }

  maps.forEach((map, n) => {
    // A click focuses the map too, between its mousedown and its click:
    // then the click decides what is pinned.
    let clicked = false;
    map.over.addEventListener("mousemove", (event) => {
      const cell = cellAt(map, event);
      hover = cell < 0 ? null : { cell, map: n, x: event.clientX, y: event.clientY };
      update();
    });
    map.over.addEventListener("mouseleave", () => { hover = null; update(); });
    map.over.addEventListener("click", (event) => {
      clicked = false;
      const cell = cellAt(map, event);
      if (cell < 0) return;
      pinned = pinned && pinned.cell === cell ? null : { cell, map: n };
      update();
    });
    // From the keyboard: a map that takes the focus pins the summary's
    // situation (or the middle one), and the arrow keys move it.
    map.over.addEventListener("mousedown", () => { clicked = true; });
    map.over.addEventListener("focus", () => {
      if (clicked || pinned) {
        clicked = false;
        return;
      }
      pinned = { cell: marked.length > 0 ? marked[0] : (N / 2) * N + N / 2, map: n };
      hover = null;
      update();
    });
  });

  const moves = { ArrowUp: [1, 0], ArrowDown: [-1, 0], ArrowRight: [0, 1], ArrowLeft: [0, -1] };
  document.addEventListener("keydown", (event) => {
    // Keys typed into a field are the field's.
    const focus = document.activeElement;
    if (!pinned || (focus && focus !== document.body && !maps.some((m) => m.over === focus))) return;
    if (event.key === "Escape") {
      pinned = null;
      update();
      return;
    }
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    const i = Math.min(N - 1, Math.max(0, Math.floor(pinned.cell / N) + move[0]));
    const j = Math.min(N - 1, Math.max(0, (pinned.cell % N) + move[1]));
    pinned = { cell: i * N + j, map: pinned.map };
    hover = null;  // the tooltip follows the keys until the pointer moves again
    update();
  });

  // ---- what the run was, the summary, the lens list ----

  const runLine = document.getElementById("run");
  const summaryLine = document.getElementById("summary");
  const blurmapLine = document.getElementById("summary-line");
  const notice = document.getElementById("notice");
  let dofMetres = run.dof === null ? null : Number(run.dof.metres);
  let cropShown = run.crop;

  function say(text) {
    notice.textContent = text;
    notice.hidden = text === "";
  }

  function tellRun() {
    const on = entries.filter((e) => e.on).length;
    let dof = "depth of field not given (the run's files do not record it)";
    if (dofMetres !== null) {
      // As typed, with the metres where the text is not already them.
      const typed = state.dof !== null ? state.dof : run.dof.text, metres = `${Number(dofMetres.toPrecision(6))} m`;
      dof = `depth of field ${Number(typed) === dofMetres ? metres : `${typed} (${metres})`}` +
        (dofMetres <= 0 ? " (none asked for: every lens works wide open)" : "");
    }
    runLine.textContent = `${dof} · crop factor ${cropShown} · ${on} ${on === 1 ? "lens" : "lenses"}` +
      (on < entries.length ? ` of ${entries.length} on` : "") + ` · ${winners.length} best somewhere` +
      ` · blurmap-page ${run.version}`;
    if (run.dof === null) {
      runLine.append(document.createElement("br"),
        "To switch lenses off, add lenses or try another depth of field or crop factor, write the page again " +
        "with the run's depth of field: blurmap-page --dof 0.1 (for a run of blurmap 0.1).");
    }
  }

  function tellSummary() {
    const s = view.summary;
    summaryLine.replaceChildren();
    blurmapLine.textContent = "";
    if (s.off) {
      summaryLine.textContent = "Every lens is switched off: there is nothing to compare.";
      return;
    }
    if (s.none) {
      summaryLine.textContent = "No situation has two lenses that give the depth of field, so no lens leads anywhere.";
      blurmapLine.textContent = `blurmap: ${s.line}`;
      return;
    }
    const mark = document.createElement("span");
    mark.className = "mark";
    const value = s.exact ? view.field(s.cell).best : s.value;
    const lens = s.lens >= 0 ? lensText(entries[s.lens]) : "more than one lens";
    if (s.exact) {
      summaryLine.append(mark, `The biggest lead: ${lens} blurs the background ${value} times as much as the ` +
        `runner-up, for ${where(s.cell)} (marked).`);
      blurmapLine.textContent = `blurmap: ${s.line}`;
    } else {
      summaryLine.append(mark, `The biggest lead: ${value} times the runner-up's blur, for ${lens}, in ` +
        `${marked.length} situations tied at the precision shown (all marked).`);
    }
  }

  // The lens list, with a check box for each lens where the page can work
  // the maps out again.
  const legend = document.getElementById("legend");
  const legendTitle = document.getElementById("legend-title");
  let controlsOn = false;

  function lensItem(entry, index) {
    const li = document.createElement("li"), swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = entry.tone;
    const count = document.createElement("span");
    count.className = "count";
    entry.item = li;
    entry.count = count;
    entry.shownCount = null;
    if (controlsOn) {
      const box = document.createElement("input");
      box.type = "checkbox";
      box.checked = entry.on;
      box.setAttribute("aria-label", blank(entry) ? lensText(entry) : entry.name);
      box.addEventListener("change", () => switchLens(index, box));
      entry.box = box;
      li.append(box);
    }
    li.append(swatch, lensText(entry), count);
    if (entry.original < 0) {
      const remove = document.createElement("button");
      remove.type = "button";
      remove.textContent = "remove";
      remove.setAttribute("aria-label", `remove ${entry.name}`);
      remove.addEventListener("click", () => removeLens(index));
      li.append(remove);
    }
    return li;
  }

  function buildLegend() {
    legend.replaceChildren();
    if (controlsOn) {
      legendTitle.textContent = "Lenses: switch one off to see the maps without it";
      entries.forEach((entry, k) => legend.append(lensItem(entry, k)));
    } else {
      legendTitle.textContent = "Lenses that win a situation";
      for (const id of winners) legend.append(lensItem(entries[id], id));
      const losers = entries.filter((e, id) => cellsOf[id] === 0 && !blank(e)).map((e) => e.name);
      if (losers.length > 0) {
        const li = document.createElement("li");
        li.className = "hint";
        li.textContent = `Best in no situation: ${losers.join(", ")}`;
        legend.append(li);
      }
    }
    countLegend();
  }

  // Only what changed is written: a list of a thousand lenses changes in
  // a few of its lines.
  function countLegend() {
    entries.forEach((entry, id) => {
      if (!entry.count) return;
      const n = cellsOf[id] || 0;
      const text = !entry.on ? ", off" : n > 0 ? `, best in ${n} situations` : ", best in none";
      if (entry.shownCount === text) return;
      entry.shownCount = text;
      entry.count.textContent = text;
      entry.item.classList.toggle("off", !entry.on);
    });
  }

  // ---- the run's warnings ----

  if (run.warnings.length > 0) {
    const box = document.getElementById("warnings");
    for (const warning of run.warnings) {
      const li = document.createElement("li");
      li.textContent = warning;
      box.querySelector("ul").append(li);
    }
    box.hidden = false;
  }

  // ---- the page's own evaluation ----

  let evaluation = null;
  const state = { dof: null, crop: null };  // the typed texts where they are not the run's

  // The lenses.txt of the current state: the crop factor line, then each
  // lens that is on, as the line blurmap reads back to its values.
  function listBytes() {
    const crop = utf8.encode((state.crop !== null ? state.crop : run.crop_text) + "\n");
    const parts = [crop, ...entries.filter((e) => e.on).map((e) => e.bytes)];
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }
  const originalList = () => {
    const saved = entries.map((e) => e.on), crop = state.crop;
    entries.forEach((e) => { e.on = e.original >= 0; });
    state.crop = null;
    const bytes = listBytes();
    entries.forEach((e, k) => { e.on = saved[k]; });
    state.crop = crop;
    return bytes;
  };
  let runList = null;
  const sameBytes = (a, b) => a.length === b.length && a.every((x, k) => x === b[k]);
  let checkedView = null;  // the run worked out by the module, where it gives the run's files

  // Shows the current state: the run's files where it is the run's, else
  // the module's evaluation.  Returns the time it took, in milliseconds.
  function recompute() {
    const started = performance.now();
    const on = entries.filter((e) => e.on).length;
    const bytes = listBytes();
    if (on === 0) {
      view = offView();
    } else if (sameBytes(bytes, runList) && dofMetres === Number(run.dof.metres)) {
      view = checkedView || runView();
    } else {
      const onEntries = entries.map((e, k) => (e.on ? k : -1)).filter((k) => k >= 0);
      view = evaluatedView(evaluation.evaluate(bytes, dofMetres), onEntries);
    }
    const t1 = performance.now();
    marked = markedCells(view);
    paint(view);
    const t2 = performance.now();
    draw();
    const t3 = performance.now();
    countLegend();
    tellRun();
    tellSummary();
    update();
    const t4 = performance.now();
    writeFragment();
    const took = performance.now() - started;
    document.body.dataset.split = [t1 - started, t2 - t1, t3 - t2, t4 - t3, performance.now() - t4].map((x) => x.toFixed(2)).join(" ");
    document.body.dataset.updateMs = took.toFixed(2);
    return took;
  }

  function switchLens(index, box) {
    const entry = entries[index];
    if (box.checked && entries.filter((e) => e.on).length >= 1000) {
      box.checked = false;
      say("blurmap reads at most 1000 lenses: switch another off first.");
      return;
    }
    entry.on = box.checked;
    say("");
    recompute();
  }

  function removeLens(index) {
    entries.splice(index, 1);
    buildLegend();
    recompute();
  }

  // The state as the address holds it.
  function currentState() {
    return {
      off: entries.filter((e) => e.original >= 0 && !e.on).map((e) => e.original),
      added: entries.filter((e) => e.original < 0).map((e) => e.typed),
      dof: state.dof,
      crop: state.crop,
    };
  }
  // Written once the maps are drawn, by a task of its own: changing the
  // address takes the browser as long as drawing the maps.
  let fragmentPending = false;
  function writeFragment() {
    if (!controlsOn || fragmentPending) return;
    fragmentPending = true;
    setTimeout(() => {
      fragmentPending = false;
      const fragment = fragmentOf(currentState());
      history.replaceState(null, "", fragment === "" ? location.pathname + location.search : "#" + fragment);
      document.body.dataset.fragment = fragment;
    }, 0);
  }

  // An added lens from its four fields as typed.  Its tone is the one
  // fewest lenses have, a tone of the run's winners only when every tone
  // is one: the lenses already there keep theirs, and the same fragment
  // gives the same tones.
  function addedEntry(typed) {
    const uses = tones.map(() => 0);
    entries.forEach((e, k) => { uses[tones.indexOf(e.tone)] += runCells.has(k) && e.original >= 0 ? 1000 : 1; });
    const tone = tones[uses.indexOf(Math.min(...uses))];
    const line = `${typed.name} ${typed.focal} ${typed.widest} ${typed.narrowest}\n`;
    return { name: typed.name, focal: typed.focal, bytes: utf8.encode(line), original: -1, on: typed.on, tone,
             word: word(...rgb(tone)), typed };
  }

  // ---- the controls ----

  const dofField = document.getElementById("dof"), dofSlider = document.getElementById("dof-slider");
  const cropField = document.getElementById("crop");
  const dofMessage = document.getElementById("dof-message"), cropMessage = document.getElementById("crop-message");

  // The slider runs from no depth of field through 1 mm to 10 m in equal
  // ratio steps; its text takes the unit of the field.
  const units = { m: 1, cm: 0.01, mm: 0.001, ft: 0.3048, in: 0.0254 };
  const sliderMetres = (p) => (p === 0 ? 0 : Math.pow(10, -3 + (4 * (p - 1)) / 199));
  const sliderOf = (metres) => (metres <= 0 ? 0 : Math.min(200, Math.max(1, Math.round(1 + ((Math.log10(metres) + 3) * 199) / 4))));
  const unitOf = (text) => { const m = text.match(/(cm|mm|ft|in|m)$/); return m ? m[1] : ""; };

  function setDof(text) {
    const metres = evaluation.depthOfField(text);
    if (metres === null) {
      dofMessage.textContent = `"${text}" is not a depth of field: a number and a unit, such as 10 cm or 0.5 m`;
      return false;
    }
    dofMessage.textContent = "";
    dofMetres = metres;
    state.dof = text === run.dof.text ? null : text;
    dofSlider.value = String(sliderOf(metres));
    dofSlider.setAttribute("aria-valuetext", text);
    return true;
  }

  function setCrop(text) {
    const crop = evaluation.cropFactor(text);
    if (crop === null) {
      cropMessage.textContent = `"${text}" is not a crop factor: a number above 0, such as 1.5`;
      return false;
    }
    cropMessage.textContent = "";
    state.crop = text === run.crop ? null : text;
    cropShown = text;
    return true;
  }

  function addLens(typed) {
    const why = evaluation.checkLens(typed.name, typed.focal, typed.widest, typed.narrowest);
    if (why !== "") return why;
    if (typed.on && entries.filter((e) => e.on).length >= 1000)
      return "blurmap reads at most 1000 lenses: switch one off first";
    entries.push(addedEntry(typed));
    return "";
  }

  function setUpControls() {
    controlsOn = true;
    document.getElementById("controls").hidden = false;
    dofField.value = run.dof.text;
    dofSlider.value = String(sliderOf(dofMetres));
    dofSlider.setAttribute("aria-valuetext", run.dof.text);
    cropField.value = run.crop;
    dofField.addEventListener("change", () => { if (setDof(dofField.value.trim())) recompute(); });
    let pending = 0;
    dofSlider.addEventListener("input", () => {
      const unit = unitOf(dofField.value.trim());
      const metres = sliderMetres(Number(dofSlider.value));
      const inUnit = metres / (units[unit || "m"]);
      dofField.value = `${Number(inUnit.toPrecision(3))}${unit ? " " + unit : ""}`;
      cancelAnimationFrame(pending);
      pending = requestAnimationFrame(() => { if (setDof(dofField.value)) recompute(); });
    });
    cropField.addEventListener("change", () => { if (setCrop(cropField.value.trim())) recompute(); });
    const form = document.getElementById("add"), addMessage = document.getElementById("add-message");
    const fields = ["name", "focal", "widest", "narrowest"].map((k) => document.getElementById("add-" + k));
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      const [name, focal, widest, narrowest] = fields.map((f) => f.value.trim());
      const why = addLens({ name, focal, widest, narrowest, on: true });
      addMessage.textContent = why;
      if (why !== "") return;
      fields.forEach((f) => { f.value = ""; });
      fields[0].focus();
      buildLegend();
      recompute();
    });
    document.getElementById("save").addEventListener("click", save);
    buildLegend();
  }

  // Applies the address's fragment; throws where it cannot.
  function applyFragment(fragment) {
    const wanted = stateOf(fragment, run.lenses.length);
    for (const typed of wanted.added) {
      const why = evaluation.checkLens(typed.name, typed.focal, typed.widest, typed.narrowest);
      if (why !== "") throw new Error(`the added lens "${typed.name}": ${why}`);
    }
    if (wanted.dof !== null && evaluation.depthOfField(wanted.dof) === null)
      throw new Error(`"${wanted.dof}" is not a depth of field`);
    if (wanted.crop !== null && evaluation.cropFactor(wanted.crop) === null)
      throw new Error(`"${wanted.crop}" is not a crop factor`);
    const on = run.lenses.length - wanted.off.length + wanted.added.filter((l) => l.on).length;
    if (on > 1000) throw new Error(`${on} lenses on, more than the 1000 that blurmap reads`);
    for (const k of wanted.off) entries[k].on = false;
    for (const typed of wanted.added) entries.push(addedEntry(typed));
    if (wanted.dof !== null) {
      dofField.value = wanted.dof;
      setDof(wanted.dof);
    }
    if (wanted.crop !== null) {
      cropField.value = wanted.crop;
      setCrop(wanted.crop);
    }
  }

  // ---- the check of the run against the page's own evaluation ----

  const check = document.getElementById("check");

  // The first difference between the run's files and the module's
  // evaluation of its lens list and depth of field, or null.
  function firstDifference(result) {
    for (let m = 0; m < matrixKeys.length; ++m) {
      const key = matrixKeys[m];
      const ours = evaluation.packed(m);
      if (ours === run[key]) continue;
      const theirs = files[key], again = unpack(ours);
      for (let k = 0; k < Ncells; ++k) {
        if (theirs[k] !== again[k])
          return `${key}.dat, for ${where(k)}, holds ${theirs[k]} where the page works out ${again[k]}`;
      }
      return `${key}.dat differs`;
    }
    for (const [name, text, ours] of [["labels.dat", run.labels_text, result.labels],
                                      ["Fnumbers.dat", run.fnumbers_text, result.fnumbers]]) {
      if (text === null || text === ours) continue;
      const a = text.split("\n"), b = ours.split("\n");
      const line = a.findIndex((l, k) => l !== b[k]);
      return `${name} line ${line + 1} holds "${shownText(a[line] || "")}" where the page works out "${shownText(b[line] || "")}"`;
    }
    return null;
  }

  function checkRun() {
    runList = originalList();
    let result;
    try {
      result = evaluation.evaluate(runList, dofMetres);
    } catch (error) {
      check.className = "failed";
      check.textContent = `The page could not work this run out: ${error.message}.`;
      check.hidden = false;
      document.body.dataset.check = "failed";
      return;
    }
    const difference = firstDifference(result);
    if (difference === null) {
      // The run's files, with what the evaluation adds to them: the
      // runner-ups, and the cell that blurmap's summary line names.
      const evaluated = evaluatedView(result, entries.map((e, k) => k));
      checkedView = { ...runView(), runnerUps: evaluated.runnerUps, summary: evaluated.summary };
      check.className = "passed";
      check.textContent = "✓ The page's own evaluation of this lens list and depth of field gives the run's files " +
        "exactly: what you change below is worked out as blurmap works it out.";
      document.body.dataset.check = "passed";
    } else {
      check.className = "failed";
      check.setAttribute("role", "alert");
      check.textContent = `The page's own evaluation of this run differs from the run's files: ${difference}. ` +
        "The maps show the run's files as they are; what you change below is the page's own evaluation.";
      document.body.dataset.check = "failed";
    }
    check.hidden = false;
  }

  // ---- save ----

  function save() {
    const on = entries.filter((e) => e.on).length;
    if (on === 0) {
      say("Every lens is switched off: blurmap refuses a list without a lens, so there is nothing to save.");
      return;
    }
    const list = listBytes();
    evaluation.evaluate(list, dofMetres);
    const saved = runFileNames.map((name, k) => ({ name, bytes: evaluation.file(k) }));
    saved.push({ name: "lenses.txt", bytes: list });
    saved.push({ name: "command.txt", bytes: utf8.encode(`blurmap ${evaluation.number(dofMetres)}\n`) });
    const tar = tarArchive(saved, Math.floor(Date.now() / 1000));
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([tar], { type: "application/x-tar" }));
    link.download = "blurmap-run.tar";
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // ---- start ----

  paint(view);
  draw();
  drawOverlays();
  buildLegend();
  tellRun();
  tellSummary();
  let resizing = 0;
  window.addEventListener("resize", () => {
    cancelAnimationFrame(resizing);
    resizing = requestAnimationFrame(() => { draw(); update(); });
  });
  document.body.dataset.ready = "true";

  if (run.dof === null) {
    document.body.dataset.module = "not used";
    return;
  }
  startEvaluation().then((started) => {
    evaluation = started;
    checkRun();
    if (checkedView !== null && view.own === false) {
      view = checkedView;
      marked = markedCells(view);
    }
    setUpControls();
    const fragment = location.hash.replace(/^#/, "");
    if (fragment !== "") {
      try {
        applyFragment(fragment);
        buildLegend();
      } catch (error) {
        entries.forEach((e) => { e.on = true; });
        entries.splice(run.lenses.length);
        say(`The view in the address (after #) was left aside, and the run is shown: ${error.message}.`);
      }
    }
    recompute();
    document.body.dataset.module = "ready";
  }, (error) => {
    say(`This browser cannot run the page's evaluation (${error.message}): the maps are the run's, and cannot ` +
        "be changed here.");
    document.body.dataset.module = "failed";
  });
})();
