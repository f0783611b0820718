// Writes reference tensors made by real MLX into the folder given as the first argument:
// quantised matrices with their dequantised values and products, and the outputs of MLX's
// normalisation, rotary embedding, softmax and activation for fixed inputs.
'use strict';
const path = require('node:path');
const {core: mx} = require('@frost-beta/mlx');

const out = process.argv[2];
mx.random.seed(20);

const dtypes = {f32: mx.float32, f16: mx.float16, bf16: mx.bfloat16};
const rows = 37;
const columns = 512;  // the smallest feature size this MLX quantises at 2 bits

for (const bits of [2, 4, 8]) {
  for (const group of [32, 64, 128]) {
    for (const [name, dtype] of Object.entries(dtypes)) {
      const w = mx.random.normal([rows, columns]).astype(dtype);
      const [packed, scales, biases] = mx.quantize(w, group, bits);
      const scales32 = scales.astype(mx.float32);
      const biases32 = biases.astype(mx.float32);
      const dequantized = mx.dequantize(packed, scales32, biases32, group, bits);
      // The integer codes behind each value, to check the bit packing element by element.
      const groups = columns / group;
      const centred = mx.subtract(dequantized.reshape([rows, groups, group]), biases32.reshape([rows, groups, 1]));
      const codes = mx.round(mx.divide(centred, scales32.reshape([rows, groups, 1]))).reshape([rows, columns]);
      const tensors = {weight: packed, scales, biases, dequantized, codes: codes.astype(mx.uint8)};
      for (const tokens of [1, 6]) {
        const x = mx.random.normal([tokens, columns]).astype(dtype);
        tensors[`x${tokens}`] = x;
        tensors[`y${tokens}`] = mx.quantizedMatmul(x, packed, scales, biases, true, group, bits);
      }
      mx.saveSafetensors(path.join(out, `quant_b${bits}_g${group}_${name}.safetensors`), tensors, {format: 'mlx'});
    }
  }
}

// Rotary embedding as the llama3 scaling computes its frequencies, applied with plain array math.
function llama3Rope(x, dims, base, offset, factor, low, high, original) {
  const half = dims / 2;
  const inv = [];
  for (let i = 0; i < half; ++i) {
    let freq = Math.pow(base, (2 * i) / dims);
    const wavelength = 2 * Math.PI * freq;
    const lowWavelength = original / low;
    const highWavelength = original / high;
    if (wavelength > lowWavelength) {
      freq = freq * factor;
    } else if (wavelength > highWavelength && wavelength < lowWavelength) {
      const smooth = (original / wavelength - low) / (high - low);
      freq = freq / ((1 - smooth) / factor + smooth);
    }
    inv.push(1 / freq);
  }
  const [heads, length, size] = x.shape;
  const values = x.tolist();
  for (let h = 0; h < heads; ++h) {
    for (let p = 0; p < length; ++p) {
      const v = values[h][p];
      const rotated = v.slice();
      for (let i = 0; i < half; ++i) {
        const angle = (offset + p) * inv[i];
        rotated[i] = v[i] * Math.cos(angle) - v[i + half] * Math.sin(angle);
        rotated[i + half] = v[i] * Math.sin(angle) + v[i + half] * Math.cos(angle);
      }
      values[h][p] = rotated;
    }
  }
  return mx.array(values, mx.float32).reshape([heads, length, size]);
}

const ops = {};
ops.rms_x = mx.random.normal([3, 64]);
ops.rms_w = mx.random.normal([64]);
ops.rms_y = mx.fast.rmsNorm(ops.rms_x, ops.rms_w, 1e-5);
ops.rope_x = mx.random.normal([4, 5, 64]);
ops.rope_default = mx.fast.rope(ops.rope_x, 64, false, 10000, 1.0, 7);
ops.rope_traditional = mx.fast.rope(ops.rope_x, 64, true, 10000, 1.0, 7);
ops.rope_partial = mx.fast.rope(ops.rope_x, 32, false, 1000000, 1.0, 7);
ops.rope_linear = mx.fast.rope(ops.rope_x, 64, false, 10000, 0.25, 7);
ops.rope_llama3 = llama3Rope(ops.rope_x, 64, 500000, 7, 8, 1, 4, 8192);
const logits = mx.multiply(mx.random.normal([3, 17]), mx.array(4));
ops.softmax_x = mx.where(mx.greater(mx.random.uniform(0, 1, [3, 17]), mx.array(0.8)), mx.array(-Infinity), logits);
ops.softmax_y = mx.softmax(ops.softmax_x, -1);
ops.swiglu_gate = mx.multiply(mx.random.normal([2, 48]), mx.array(3));
ops.swiglu_up = mx.random.normal([2, 48]);
ops.swiglu_y = mx.multiply(mx.multiply(ops.swiglu_gate, mx.sigmoid(ops.swiglu_gate)), ops.swiglu_up);
mx.saveSafetensors(path.join(out, 'ops.safetensors'), ops);
