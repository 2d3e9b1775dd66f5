// node run_module.mjs MODULE.wasm LENSES DOF_MIN_BITS OUT_DIR
//
// The page's WebAssembly module outside the browser (node runs the same
// engine as chromium): reads LENSES as lenses.txt, evaluates the grid for
// the DOF_min whose 64 bits are DOF_MIN_BITS (16 hexadecimal digits, so
// that no decimal reading stands between the two builds), and writes into
// OUT_DIR what the module forms: the seven files of the run, the summary,
// and the raw maps, runner-ups, printed advantages and axes as the module
// holds them, for a comparison with the native build to the bit.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [modulePath, lensesPath, dofBits, outDir] = process.argv.slice(2);

let memory = null, stderr = "";
const errno = { success: 0, badf: 8 };
const wasi = {
  fd_write(fd, iovs, count, written) {
    const view = new DataView(memory.buffer);
    let total = 0;
    for (let k = 0; k < count; ++k) {
      const base = view.getUint32(iovs + 8 * k, true), length = view.getUint32(iovs + 8 * k + 4, true);
      stderr += Buffer.from(memory.buffer, base, length).toString("latin1");
      total += length;
    }
    view.setUint32(written, total, true);
    return errno.success;
  },
  fd_close: () => errno.success,
  fd_seek: () => errno.badf,
  fd_fdstat_get: () => errno.badf,
};
const { instance } = await WebAssembly.instantiate(readFileSync(modulePath), { wasi_snapshot_preview1: wasi });
const m = instance.exports;
memory = m.memory;
m._initialize();

const lenses = readFileSync(lensesPath);
new Uint8Array(memory.buffer, m.input(lenses.length), lenses.length).set(lenses);
const dof = new DataView(new ArrayBuffer(8));
dof.setBigUint64(0, BigInt("0x" + dofBits));
let count;
try {
  count = m.evaluate(lenses.length, dof.getFloat64(0));
} catch (e) {
  process.stderr.write(stderr);
  throw e;
}
if (count <= 0) throw new Error(`the module read ${count} lenses`);

const output = () => Buffer.from(memory.buffer, m.output(), m.output_size());
const names = ["Fnumbers.dat", "id.dat", "bokeh.dat", "apert.dat", "dist.dat", "best.dat", "labels.dat"];
names.forEach((name, k) => {
  m.form_file(k);
  writeFileSync(join(outDir, name), output());
});
m.summary();
writeFileSync(join(outDir, "summary.txt"), output());
const N = 300, cells = N * N;
const bytes = (pointer, size) => Buffer.from(memory.buffer, pointer, size);
writeFileSync(join(outDir, "maps.bin"), bytes(m.maps(), 5 * 4 * cells));
writeFileSync(join(outDir, "runner_ups.bin"), bytes(m.runner_ups(), 4 * cells));
writeFileSync(join(outDir, "ids.bin"), bytes(m.ids(), 4 * cells));
writeFileSync(join(outDir, "advantages.bin"), bytes(m.advantages(), 8 * cells));
const axes = new Float64Array(2 * N);
for (let k = 0; k < N; ++k) {
  axes[k] = m.L_of_row(k);
  axes[N + k] = m.S_of_col(k);
}
writeFileSync(join(outDir, "axes.bin"), Buffer.from(axes.buffer));
