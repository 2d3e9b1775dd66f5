"use strict";
// The two maps of a blurmap run, drawn from the values of its files, and
// the cell under the pointer told in numbers.  Row i of the grid is the
// height L framed at the subject, column j the distance S of the background
// behind it; both axes are logarithmic, as the grid is.
(function () {
  const N = 300;
  const run = JSON.parse(document.getElementById("run-data").textContent);

  // A matrix file's values, as the page carries them: blank-separated,
  // "value*n" for a run of n equal ones.
  function unpack(text) {
    const out = new Array(N * N).fill("-1");
    let k = 0;
    for (const word of text.split(" ")) {
      const star = word.lastIndexOf("*");
      const value = star > 0 ? word.slice(0, star) : word;
      const n = star > 0 ? Number(word.slice(star + 1)) : 1;
      for (let m = 0; m < n && k < N * N; ++m) out[k++] = value;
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
  for (const key of ["id", "bokeh", "apert", "dist", "best"]) files[key] = unpack(run[key]);
  const ids = Int32Array.from(files.id, Number);
  const advantages = Float64Array.from(files.best, number);

  // An advantage is drawn only where it is a number: -1 (no runner-up) and
  // the nan or inf of a list with an f-number of 0 stay blank.
  const shown = (v) => v >= 0 && v < Infinity;

  // The lenses that win a cell get the colours in turn, in lens-number
  // order, so that neighbouring lens numbers never share one: Paul Tol's
  // "bright" scheme, then five of his "muted" colours, told apart by most
  // colour-blind eyes too.
  const tones = ["#66CCEE", "#EE6677", "#228833", "#CCBB44", "#4477AA", "#AA3377",
                 "#BBBBBB", "#44AA99", "#DDCC77", "#999933", "#882255", "#332288"];
  const cells = new Map();
  for (const id of ids) if (id >= 0) cells.set(id, (cells.get(id) || 0) + 1);
  const winners = [...cells.keys()].sort((a, b) => a - b);
  const tone = new Map(winners.map((id, rank) => [id, tones[rank % tones.length]]));

  let advMax = 1, advCount = 0;
  for (const v of advantages) if (shown(v)) { advCount++; if (v > advMax) advMax = v; }
  const cbLow = 1, cbHigh = advMax > 1 ? advMax : 2, cbLog = advMax > 20;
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
  const rgb = (hex) => [1, 3, 5].map((p) => parseInt(hex.slice(p, p + 2), 16));

  // The cells that the summary line speaks of: every one tied at the
  // highest advantage as best.dat prints it.
  const summary = run.summary;
  const marked = [];
  if (summary.value !== undefined) {
    const top = number(summary.value);
    advantages.forEach((v, k) => { if (v === top) marked.push(k); });
  }

  // ---- the pictures of the two maps ----

  function cellImage(colour) {
    const image = document.createElement("canvas");
    image.width = N;
    image.height = N;
    const g = image.getContext("2d");
    const pixels = g.createImageData(N, N);
    for (let i = 0; i < N; ++i) {
      for (let j = 0; j < N; ++j) {
        const c = colour(i * N + j);
        if (!c) continue;
        const p = 4 * ((N - 1 - i) * N + j);
        pixels.data[p] = c[0];
        pixels.data[p + 1] = c[1];
        pixels.data[p + 2] = c[2];
        pixels.data[p + 3] = 255;
      }
    }
    g.putImageData(pixels, 0, 0);
    return image;
  }
  const lensImage = cellImage((k) => (ids[k] >= 0 ? rgb(tone.get(ids[k])) : null));
  const advImage = cellImage((k) => (shown(advantages[k]) ? paletteAt(scaled(advantages[k])) : null));

  const maps = [
    { base: document.getElementById("lens-map"), over: document.getElementById("lens-over"), image: lensImage, right: 16 },
    { base: document.getElementById("adv-map"), over: document.getElementById("adv-over"), image: advImage, right: 86 },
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

  function setUp(canvas, f) {
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.round(f.width * dpr);
    canvas.height = Math.round(f.height * dpr);
    canvas.style.width = f.width + "px";
    canvas.style.height = f.height + "px";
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
    g.fillText("distance S of the background behind the subject (m)", f.left + f.plotWidth / 2, f.height - 4);
    g.save();
    g.translate(14, f.top + f.plotHeight / 2);
    g.rotate(-Math.PI / 2);
    g.textBaseline = "middle";
    g.fillText("height L of the scene framed at the subject (m)", 0, 0);
    g.restore();
  }

  function drawLensMap(g, f) {
    if (winners.length === 0) {
      boxedText(g, "no lens gives DOF_min anywhere", f.left + f.plotWidth / 2, f.top + f.plotHeight / 2, 13);
      return;
    }
    // A row where no lens gives DOF_min is labelled "f-1.0 (-1.0m)"; its
    // cells are blank already, and the label says nothing more.
    for (const [column, row, text] of run.fnumbers || []) {
      if (!text.startsWith("f-")) boxedText(g, text, f.x(column), f.y(row), 10);
    }
    // A lens name that falls on one of the rows of Fnumbers.dat moves off
    // it, so that neither hides the other.
    const nudge = (r, row) => (Math.abs(r - row) < 14 ? (r < row ? row - 14 : row + 14) : r);
    for (const [column, row, name] of run.labels || []) {
      boxedText(g, name, f.x(column), f.y(nudge(nudge(nudge(row, 95), 155), 259)), 12, 600);
    }
  }

  function colourBar(g, f) {
    if (advCount === 0) {
      boxedText(g, "no cell has a bokeh advantage:", f.left + f.plotWidth / 2, f.top + f.plotHeight / 2 - 9, 13);
      boxedText(g, "no two lenses give DOF_min in one cell", f.left + f.plotWidth / 2, f.top + f.plotHeight / 2 + 9, 13);
      return;
    }
    const x = f.left + f.plotWidth + 14, w = 14;
    for (let p = 0; p < f.plotHeight; ++p) {
      const c = paletteAt(1 - p / (f.plotHeight - 1));
      g.fillStyle = `rgb(${c[0]}, ${c[1]}, ${c[2]})`;
      g.fillRect(x, f.top + p, w, 1.5);
    }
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
    drawOverlays();
  }

  // ---- the cell under the pointer ----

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

  // What the files say about cell k, as [key, what, value, unit] lines.
  function describe(k) {
    const i = Math.floor(k / N), j = k % N;
    const lines = [
      ["L", "height framed L", run.L[i], ` m (row ${i})`],
      ["S", "background S", run.S[j], ` m behind the subject (column ${j})`],
    ];
    const id = ids[k];
    if (id < 0) {
      lines.push(["none", "", "no lens gives DOF_min here", ""]);
      return lines;
    }
    const [name, focal] = run.lenses[id];
    lines.push(["lens", "lens", name, ` (${focal} mm)`]);
    lines.push(["fnum", "f-number", files.apert[k], "", "f/"]);
    lines.push(["dist", "subject distance", files.dist[k], " m"]);
    lines.push(["bokeh", "blur disc", files.bokeh[k], " circles of confusion"]);
    const advantage = advantages[k];
    if (advantage >= 0) {
      lines.push(["adv", "bokeh advantage", files.best[k], " over the runner-up"]);
      const runnerUp = number(files.bokeh[k]) / advantage;
      lines.push(["runner", "runner-up's blur disc", Number.isFinite(runnerUp) ? runnerUp.toFixed(3) : String(runnerUp),
                  " circles of confusion"]);
    } else {
      lines.push(["adv", "bokeh advantage", "none", ": no second lens gives DOF_min here"]);
    }
    if (marked.includes(k)) {
      lines.push(["best", "", marked.length > 1 ? "tied for the run's best advantage" : "the run's best advantage", ""]);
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
      const i = Math.floor(told.cell / N), j = told.cell % N;
      panelTitle.textContent = `${pinned ? "Pinned" : "Under the pointer"}: row ${i}, column ${j}`;
      fill(panel, told.cell);
      panel.dataset.cell = `${i} ${j}`;
    }
    drawOverlays();
  }

  maps.forEach((map, n) => {
    map.over.addEventListener("mousemove", (event) => {
      const cell = cellAt(map, event);
      hover = cell < 0 ? null : { cell, map: n, x: event.clientX, y: event.clientY };
      update();
    });
    map.over.addEventListener("mouseleave", () => { hover = null; update(); });
    map.over.addEventListener("click", (event) => {
      const cell = cellAt(map, event);
      if (cell < 0) return;
      pinned = pinned && pinned.cell === cell ? null : { cell, map: n };
      update();
    });
  });

  const moves = { ArrowUp: [1, 0], ArrowDown: [-1, 0], ArrowRight: [0, 1], ArrowLeft: [0, -1] };
  document.addEventListener("keydown", (event) => {
    if (!pinned) return;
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

  // ---- what the run was ----

  const dof = run.dof === null
    ? "DOF_min not given (the run's files do not record it; blurmap-page --dof D says it)"
    : `DOF_min ${run.dof.metres} m` + (Number(run.dof.metres) <= 0 ? " (no depth of field asked for: every lens works wide open)" : "");
  document.getElementById("run").textContent =
    `${dof} · crop factor ${run.crop} · ${run.lenses.length} ${run.lenses.length === 1 ? "lens" : "lenses"} in lenses.txt, ` +
    `${winners.length} ${winners.length === 1 ? "wins" : "win"} a cell` +
    ` · blurmap-page ${run.version}`;
  const summaryLine = document.getElementById("summary");
  if (marked.length > 0) {
    const mark = document.createElement("span");
    mark.className = "mark";
    summaryLine.append(mark);
  }
  summaryLine.append(summary.text + (marked.length > 1 ? " (all marked)" : marked.length === 1 ? " (marked)" : ""));

  // The lens lines that blurmap reads otherwise than they look.
  if (run.warnings.length > 0) {
    const box = document.getElementById("warnings");
    const list = box.querySelector("ul");
    for (const warning of run.warnings) {
      const li = document.createElement("li");
      li.textContent = warning;
      list.append(li);
    }
    box.hidden = false;
  }

  const legend = document.getElementById("legend");
  for (const id of winners) {
    const li = document.createElement("li"), swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = tone.get(id);
    const [name, focal] = run.lenses[id];
    li.append(swatch, `${name} (${focal} mm), ${cells.get(id)} cells`);
    legend.append(li);
  }
  const losers = run.lenses.filter((lens, id) => !cells.has(id) && lens[0] !== "").map((lens) => lens[0]);
  if (losers.length > 0) {
    const li = document.createElement("li");
    li.className = "hint";
    li.textContent = `No cell: ${losers.join(", ")}`;
    legend.append(li);
  }

  draw();
  let pending = 0;
  window.addEventListener("resize", () => {
    cancelAnimationFrame(pending);
    pending = requestAnimationFrame(() => { draw(); update(); });
  });
  document.body.dataset.ready = "true";
})();
