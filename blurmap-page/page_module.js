"use strict";
// The page's WebAssembly module (module.cpp): blurmap's own evaluation of
// the grid and its own forms of the run's files, and blurmap-page's readers
// of a depth of field, a crop factor and a lens typed on the page.  The
// page works nothing out itself: it hands the module a lens list and a
// depth of field and draws what comes back.
//
// The page's four script files make one script; this one comes first.

const N = 300, Ncells = N * N;
const runFileNames = ["Fnumbers.dat", "id.dat", "bokeh.dat", "apert.dat", "dist.dat", "best.dat", "labels.dat"];
const matrixKeys = ["id", "bokeh", "apert", "dist", "best"];

// A string of code points U+0000 to U+00FF, one per byte, as the page
// carries lens lines and label files (json_bytes), and back.
function bytesOf(text) {
  const bytes = new Uint8Array(text.length);
  for (let k = 0; k < text.length; ++k) bytes[k] = text.charCodeAt(k);
  return bytes;
}
function byteString(bytes) {
  let text = "";
  for (let k = 0; k < bytes.length; k += 8192) text += String.fromCharCode.apply(null, bytes.subarray(k, k + 8192));
  return text;
}
const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder();

// One instance of the module, started afresh after a trap: a fault that
// would end blurmap's run (a list it refuses) traps, with blurmap's message
// written on its standard error, and leaves the instance unusable.
class Evaluation {
  constructor(compiled) {
    this.compiled = compiled;
    this.start();
  }

  start() {
    this.messages = "";
    const memory = () => this.exports.memory.buffer;
    // The WASI calls the C library makes: writes on standard error (its
    // messages) are kept; nothing else is there to reach.
    const badDescriptor = 8;
    const wasi = {
      fd_write: (fd, iovs, count, written) => {
        const view = new DataView(memory());
        let total = 0;
        for (let k = 0; k < count; ++k) {
          const base = view.getUint32(iovs + 8 * k, true), length = view.getUint32(iovs + 8 * k + 4, true);
          this.messages += fromUtf8.decode(new Uint8Array(memory(), base, length));
          total += length;
        }
        view.setUint32(written, total, true);
        return 0;
      },
      fd_close: () => 0,
      fd_seek: () => badDescriptor,
      fd_fdstat_get: () => badDescriptor,
    };
    this.instance = new WebAssembly.Instance(this.compiled, { wasi_snapshot_preview1: wasi });
    this.exports = this.instance.exports;
    this.exports._initialize();
  }

  // Runs `call`; a trap starts the module afresh and becomes an Error with
  // the module's message.
  guarded(call) {
    try {
      return call(this.exports);
    } catch (error) {
      if (!(error instanceof WebAssembly.RuntimeError)) throw error;
      const why = this.messages.trim() || String(error);
      this.start();
      throw new Error(why);
    }
  }

  put(bytes) {
    const at = this.exports.input(bytes.length);
    new Uint8Array(this.exports.memory.buffer, at, bytes.length).set(bytes);
    return bytes.length;
  }

  output() {
    return new Uint8Array(this.exports.memory.buffer, this.exports.output(), this.exports.output_size()).slice();
  }

  // blurmap's evaluation of the lens list `list` (the bytes of a
  // lenses.txt) for the depth of field `metres`: the number of lenses and,
  // cell by cell, the lens numbers as id.dat writes them, the advantages as
  // best.dat writes them and the runner-ups; blurmap's best cell and
  // summary line; the two label files.
  evaluate(list, metres) {
    return this.guarded((m) => {
      const count = m.evaluate(this.put(list), metres);
      if (count === 0) throw new Error("more than 1000 lenses, which blurmap refuses");
      const cells = (Type, pointer) => new Type(m.memory.buffer, pointer, Ncells).slice();
      const result = {
        count,
        ids: cells(Int32Array, m.ids()),
        advantages: cells(Float64Array, m.advantages()),
        runnerUps: cells(Int32Array, m.runner_ups()),
        best: m.best_row() >= 0 ? m.best_row() * N + m.best_col() : -1,
      };
      m.summary();
      result.summary = fromUtf8.decode(this.output());
      m.form_file(0);
      result.fnumbers = byteString(this.output());
      m.form_file(6);
      result.labels = byteString(this.output());
      return result;
    });
  }

  // The file runFileNames[k] of the last evaluation, as bytes.
  file(k) {
    return this.guarded((m) => {
      m.form_file(k);
      return this.output();
    });
  }

  // Matrix file `m` (0 id.dat to 4 best.dat) of the last evaluation, packed
  // as the page carries the run's own.
  packed(k) {
    return this.guarded((m) => {
      m.packed(k);
      return fromUtf8.decode(this.output());
    });
  }

  // The fields of cell `k` of the last evaluation as the files write them.
  cell(k) {
    return this.guarded((m) => {
      m.cell(Math.floor(k / N), k % N);
      const [bokeh, apert, dist, best] = fromUtf8.decode(this.output()).split(" ");
      return { bokeh, apert, dist, best };
    });
  }

  // A depth of field as --dof reads it, in metres, or null.
  depthOfField(text) {
    return this.guarded((m) => (m.depth_of_field(this.put(utf8.encode(text))) ? m.dof_metres() : null));
  }

  // A crop factor as the page's field reads it, or null.
  cropFactor(text) {
    return this.guarded((m) => (m.crop_factor(this.put(utf8.encode(text))) ? m.crop_value() : null));
  }

  // "" when the four fields make a lens line that blurmap reads as typed,
  // else what is wrong.
  checkLens(name, focal, widest, narrowest) {
    return this.guarded((m) => {
      m.check_lens(this.put(utf8.encode([name, focal, widest, narrowest].join("\n"))));
      return fromUtf8.decode(this.output());
    });
  }

  // The shortest text that blurmap reads back as `value`.
  number(value) {
    return this.guarded((m) => {
      m.number(value);
      return fromUtf8.decode(this.output());
    });
  }
}

// The module the page carries, compiled and started; null where the
// browser cannot run it.
async function startEvaluation() {
  const text = document.getElementById("module").textContent.trim();
  const compiled = await WebAssembly.compile(bytesOf(atob(text)));
  return new Evaluation(compiled);
}
