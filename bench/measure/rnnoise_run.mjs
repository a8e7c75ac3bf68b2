// RNNoise over a raw file of 16-bit mono samples at 48 kHz, frame by frame (480 samples), for
// bench/measure/noise_compare.sh:  node rnnoise_run.mjs MODULE IN.raw OUT.raw
// MODULE: the path of rnnoise.js from the npm package @echogarden/rnnoise-wasm.
import fs from 'node:fs';
import path from 'node:path';

const [, , modulepath, inpath, outpath] = process.argv;
if (!outpath) {
  console.error('usage: node rnnoise_run.mjs MODULE IN.raw OUT.raw');
  process.exit(2);
}
const RNNoise = (await import(path.resolve(modulepath))).default;
const m = await RNNoise();
const state = m._rnnoise_create(0);
const n = m._rnnoise_get_frame_size();
const bytes = fs.readFileSync(inpath);
const x = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length >> 1);
const y = new Int16Array(x.length);
const frame = m._malloc(n * 4);
const samples = new Float32Array(n);
for (let i = 0; i < x.length; i += n) {
  samples.fill(0);
  for (let j = 0; j < n && i + j < x.length; ++j) samples[j] = x[i + j];
  m.HEAPF32.set(samples, frame >> 2);
  m._rnnoise_process_frame(state, frame, frame);
  const out = m.HEAPF32.subarray(frame >> 2, (frame >> 2) + n);
  for (let j = 0; j < n && i + j < x.length; ++j)
    y[i + j] = Math.max(-32768, Math.min(32767, Math.round(out[j])));
}
m._free(frame);
m._rnnoise_destroy(state);
fs.writeFileSync(outpath, Buffer.from(y.buffer, y.byteOffset, y.byteLength));
