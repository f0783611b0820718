// The building blocks of the reference language models, written over real MLX's operations the
// way the reference Python modules compute them: linear and embedding layers (quantised where the
// weights carry scales, in the format the config gives that module), RMSNorm, the rotary
// embeddings of each scaling type, attention with its causal (and sliding-window) mask, SwiGLU and
// the switched experts. Everything runs in float32.
'use strict';
const {core: mx} = require('@frost-beta/mlx');

const f32 = mx.float32;

// The weights of a model folder and its quantisation, looked up by module path.
class Weights {
  constructor(tensors, config, prefix = '') {
    this.tensors = tensors;
    this.quantization = config.quantization || config.quantization_config || null;
    this.prefix = prefix;
  }
  // The weights of a sub-module (language_model.): names are given relative to it.
  under(prefix) { return new Weights(this.tensors, {quantization: this.quantization}, this.prefix + prefix); }
  has(name) { return this.tensors[this.prefix + name] !== undefined; }
  get(name) {
    const t = this.tensors[this.prefix + name];
    if (t === undefined) throw new Error('missing tensor ' + this.prefix + name);
    return t;
  }
  // {groupSize, bits} of a quantised module, null for a plain one.
  format(path) {
    if (!this.has(path + '.scales')) return null;
    const q = this.quantization;
    if (!q) throw new Error(path + ' has scales but the config has no quantization');
    const own = q[this.prefix + path];
    if (own === false) throw new Error(path + ' has scales but the config leaves it unquantized');
    const source = own && typeof own === 'object' ? {...q, ...own} : q;
    if (source.mode && source.mode !== 'affine') throw new Error('quantization mode ' + source.mode);
    return {groupSize: source.group_size || 64, bits: source.bits || 4};
  }
}

// nn.Linear / nn.QuantizedLinear: y = x W^T (+ bias). `hasBias` is the module's own: a bias the
// module does not take, or a missing one it does, fails as a strict weight load would.
function Linear(w, path, hasBias) {
  const format = w.format(path);
  if (w.has(path + '.bias') !== hasBias) throw new Error(path + (hasBias ? ' has no bias' : ' has an unexpected bias'));
  const bias = hasBias ? w.get(path + '.bias').astype(f32) : null;
  const weight = w.get(path + '.weight');
  const scales = format ? w.get(path + '.scales').astype(f32) : null;
  const biases = format ? w.get(path + '.biases').astype(f32) : null;
  const dense = format ? null : weight.astype(f32);
  return (x) => {
    let y = format ? mx.quantizedMatmul(x, weight, scales, biases, true, format.groupSize, format.bits)
                   : mx.matmul(x, mx.transpose(dense));
    if (bias) y = mx.add(y, bias);
    return y;
  };
}

// nn.Embedding / nn.QuantizedEmbedding: a row lookup, and the tied head (as_linear).
function Embedding(w, path) {
  const format = w.format(path);
  const weight = w.get(path + '.weight');
  if (!format) {
    const dense = weight.astype(f32);
    return {lookup: (ids) => mx.take(dense, ids, 0), asLinear: (x) => mx.matmul(x, mx.transpose(dense))};
  }
  const scales = w.get(path + '.scales').astype(f32);
  const biases = w.get(path + '.biases').astype(f32);
  return {
    lookup: (ids) => mx.dequantize(mx.take(weight, ids, 0), mx.take(scales, ids, 0), mx.take(biases, ids, 0),
                                   format.groupSize, format.bits),
    asLinear: (x) => mx.quantizedMatmul(x, weight, scales, biases, true, format.groupSize, format.bits),
  };
}

function RMSNorm(w, path, eps) {
  const weight = w.get(path + '.weight').astype(f32);
  return (x) => mx.fast.rmsNorm(x, weight, eps);
}

function silu(x) { return mx.multiply(x, mx.sigmoid(x)); }
function softplus(x) { return mx.logaddexp(x, mx.array(0, f32)); }
function swiglu(gate, x) { return mx.multiply(silu(gate), x); }

// Columns [from, to) of the last axis.
function slice(x, from, to) { return mx.take(x, mx.arange(from, to, 1, mx.int32), -1); }

// mx.fast.rope with explicit frequencies (the binding takes none): the first `dims` features of
// each head turn in pairs (i, i + dims/2) by (offset + position) / freqs[i]; the rest pass.
function ropeWithFrequencies(x, dims, freqs, offset) {
  const length = x.shape[x.shape.length - 2];
  const half = dims / 2;
  const positions = mx.reshape(mx.arange(offset, offset + length, 1, f32), [length, 1]);
  const theta = mx.multiply(positions, mx.reshape(mx.reciprocal(freqs), [1, half]));
  const cos = mx.cos(theta);
  const sin = mx.sin(theta);
  const x1 = slice(x, 0, half);
  const x2 = slice(x, half, dims);
  const parts = [mx.subtract(mx.multiply(x1, cos), mx.multiply(x2, sin)),
                 mx.add(mx.multiply(x1, sin), mx.multiply(x2, cos))];
  const size = x.shape[x.shape.length - 1];
  if (dims < size) parts.push(slice(x, dims, size));
  return mx.concatenate(parts, -1);
}

// nn.RoPE.
function RoPE(dims, traditional, base, scale) {
  return (x, offset = 0) => mx.fast.rope(x, dims, traditional, base, scale, offset);
}

function baseFrequencies(dims, base) {
  return mx.power(mx.array(base, f32), mx.divide(mx.arange(0, dims, 2, f32), mx.array(dims, f32)));
}

function Llama3RoPE(dims, base, scaling) {
  const factor = scaling.factor;
  const low = scaling.low_freq_factor ?? 1.0;
  const high = scaling.high_freq_factor ?? 4.0;
  const old = scaling.original_max_position_embeddings ?? 8192;
  const lowWavelength = old / low;
  const highWavelength = old / high;
  let freqs = baseFrequencies(dims, base);
  const wavelengths = mx.multiply(mx.array(2 * Math.PI, f32), freqs);
  freqs = mx.where(mx.greater(wavelengths, mx.array(lowWavelength, f32)), mx.multiply(freqs, mx.array(factor, f32)),
                   freqs);
  const medium = mx.logicalAnd(mx.greater(wavelengths, mx.array(highWavelength, f32)),
                               mx.less(wavelengths, mx.array(lowWavelength, f32)));
  const smooth = mx.divide(mx.subtract(mx.divide(mx.array(old, f32), wavelengths), mx.array(low, f32)),
                           mx.array(high - low, f32));
  const smoothed = mx.divide(freqs, mx.add(mx.divide(mx.subtract(mx.array(1, f32), smooth), mx.array(factor, f32)),
                                           smooth));
  const final = mx.where(medium, smoothed, freqs);
  return (x, offset = 0) => ropeWithFrequencies(x, dims, final, offset);
}

function SuScaledRoPE(dims, base, maxPositions, originalMaxPositions, longFactor, longMscale) {
  const freqs = mx.multiply(mx.array(longFactor, f32), baseFrequencies(dims, base));
  const factor = maxPositions / originalMaxPositions;
  const scale = longMscale ||
      (factor <= 1.0 ? 1.0 : Math.sqrt(1 + Math.log(factor) / Math.log(originalMaxPositions)));
  return (x, offset = 0) => {
    const size = x.shape[x.shape.length - 1];
    const scaled = mx.multiply(slice(x, 0, dims), mx.array(scale, f32));
    const input = dims < size ? mx.concatenate([scaled, slice(x, dims, size)], -1) : scaled;
    return ropeWithFrequencies(input, dims, freqs, offset);
  };
}

function YarnRoPE(dims, base, scaling, traditional) {
  if (traditional) throw new Error('traditional yarn rotary embedding');
  const factor = scaling.factor;
  const original = scaling.original_max_position_embeddings ?? 4096;
  const betaFast = scaling.beta_fast ?? 32;
  const betaSlow = scaling.beta_slow ?? 1;
  const mscale = scaling.mscale ?? 1;
  const mscaleAllDim = scaling.mscale_all_dim ?? 0;
  const correction = (rotations) => (dims * Math.log(original / (rotations * 2 * Math.PI))) / (2 * Math.log(base));
  const lowEnd = Math.max(Math.floor(correction(betaFast)), 0);
  let highEnd = Math.min(Math.ceil(correction(betaSlow)), dims - 1);
  const getMscale = (s, m) => (s <= 1 ? 1.0 : 0.1 * m * Math.log(s) + 1.0);
  const attention = scaling.attention_factor ?? getMscale(factor, mscale) / getMscale(factor, mscaleAllDim);
  if (lowEnd === highEnd) highEnd += 0.001;
  const ramp = mx.clip(mx.divide(mx.subtract(mx.arange(0, dims / 2, 1, f32), mx.array(lowEnd, f32)),
                                 mx.array(highEnd - lowEnd, f32)), mx.array(0, f32), mx.array(1, f32));
  const mask = mx.subtract(mx.array(1, f32), ramp);
  const extra = baseFrequencies(dims, base);
  const inter = mx.multiply(mx.array(factor, f32), extra);
  const freqs = mx.divide(mx.multiply(inter, extra),
                          mx.add(mx.multiply(inter, mask), mx.multiply(extra, mx.subtract(mx.array(1, f32), mask))));
  return (x, offset = 0) => {
    let input = x;
    if (attention !== 1.0) {
      const size = x.shape[x.shape.length - 1];
      const scaled = mx.multiply(slice(x, 0, dims), mx.array(attention, f32));
      input = dims < size ? mx.concatenate([scaled, slice(x, dims, size)], -1) : scaled;
    }
    return ropeWithFrequencies(input, dims, freqs, offset);
  };
}

// rope_utils.initialize_rope.
function initializeRope(dims, base, traditional, scaling, maxPositions) {
  const type = scaling ? (scaling.type || scaling.rope_type || 'default') : 'default';
  if (type === 'default' || type === 'linear') {
    return RoPE(dims, traditional, base, type === 'linear' ? 1 / scaling.factor : 1.0);
  }
  if (type === 'llama3') return Llama3RoPE(dims, base, scaling);
  if (type === 'yarn') return YarnRoPE(dims, base, scaling, traditional);
  if (type === 'longrope') {
    return SuScaledRoPE(dims, base, maxPositions, scaling.original_max_position_embeddings, scaling.long_factor);
  }
  throw new Error('rope scaling ' + type);
}

// base.create_attention_mask for a whole sequence: causal, and within `window` positions when given.
function attentionMask(length, window) {
  const rows = [];
  for (let i = 0; i < length; ++i) {
    const row = [];
    for (let j = 0; j < length; ++j) row.push(j <= i && (!window || i - j < window) ? 0 : -Infinity);
    rows.push(row);
  }
  return mx.array(rows, f32);
}

// base.scaled_dot_product_attention: queries [B, heads, L, D], keys and values [B, kvHeads, L, D].
function scaledDotProductAttention(queries, keys, values, scale, mask) {
  const repeats = queries.shape[1] / keys.shape[1];
  const k = repeats > 1 ? mx.repeat(keys, repeats, 1) : keys;
  const v = repeats > 1 ? mx.repeat(values, repeats, 1) : values;
  const scores = mx.add(mx.multiply(mx.matmul(queries, mx.swapaxes(k, -1, -2)), mx.array(scale, f32)), mask);
  return mx.matmul(mx.softmax(scores, -1, true), v);
}

// [B, L, heads * D] -> [B, heads, L, D] and back.
function splitHeads(x, heads) {
  const [B, L] = x.shape;
  return mx.transpose(mx.reshape(x, [B, L, heads, -1]), [0, 2, 1, 3]);
}
function mergeHeads(x) {
  const [B, , L] = x.shape;
  return mx.reshape(mx.transpose(x, [0, 2, 1, 3]), [B, L, -1]);
}

// switch_layers.SwitchGLU over stacked experts: every token through each of its chosen experts.
// x [B, L, D], indices [B, L, k] -> [B, L, k, D]. With `relu2`, SwitchMLP of squared ReLU over
// fc1 and fc2 instead.
function SwitchGLU(w, path, relu2 = false) {
  if (relu2) return SwitchReLU2(w, path);
  const expert = (name) => {
    const format = w.format(path + '.' + name);
    if (!format) throw new Error(path + '.' + name + ' is not quantized');
    return {weight: w.get(path + '.' + name + '.weight'), scales: w.get(path + '.' + name + '.scales').astype(f32),
            biases: w.get(path + '.' + name + '.biases').astype(f32), format};
  };
  const projections = {gate: expert('gate_proj'), up: expert('up_proj'), down: expert('down_proj')};
  const apply = (p, x, e) => {
    const pick = (t) => mx.squeeze(mx.take(t, mx.array([e], mx.int32), 0), 0);
    return mx.quantizedMatmul(x, pick(p.weight), pick(p.scales), pick(p.biases), true, p.format.groupSize,
                              p.format.bits);
  };
  return (x, indices) => {
    const [B, L, D] = x.shape;
    const chosen = indices.tolist();
    const tokens = [];
    for (let b = 0; b < B; ++b) {
      for (let t = 0; t < L; ++t) {
        const row = mx.reshape(mx.take(mx.reshape(x, [B * L, D]), mx.array([b * L + t], mx.int32), 0), [1, D]);
        const outputs = chosen[b][t].map((e) => apply(projections.down, swiglu(apply(projections.gate, row, e),
                                                                             apply(projections.up, row, e)), e));
        tokens.push(mx.concatenate(outputs, 0));
      }
    }
    return mx.reshape(mx.stack(tokens, 0), [B, L, indices.shape[2], D]);
  };
}

function squaredReLU(x) {
  const r = mx.maximum(x, mx.array(0, f32));
  return mx.multiply(r, r);
}

function SwitchReLU2(w, path) {
  const expert = (name) => ({weight: w.get(path + '.' + name + '.weight'),
                             scales: w.get(path + '.' + name + '.scales').astype(f32),
                             biases: w.get(path + '.' + name + '.biases').astype(f32),
                             format: w.format(path + '.' + name)});
  const fc1 = expert('fc1'), fc2 = expert('fc2');
  const apply = (p, x, e) => {
    const pick = (t) => mx.squeeze(mx.take(t, mx.array([e], mx.int32), 0), 0);
    return mx.quantizedMatmul(x, pick(p.weight), pick(p.scales), pick(p.biases), true, p.format.groupSize,
                              p.format.bits);
  };
  return (x, indices) => {
    const [B, Len, D] = x.shape;
    const chosen = indices.tolist();
    const rows = [];
    for (let b = 0; b < B; ++b) {
      for (let t = 0; t < Len; ++t) {
        const row = mx.reshape(mx.take(mx.reshape(x, [B * Len, D]), mx.array([b * Len + t], mx.int32), 0), [1, D]);
        rows.push(mx.concatenate(chosen[b][t].map((e) => apply(fc2, squaredReLU(apply(fc1, row, e)), e)), 0));
      }
    }
    return mx.reshape(mx.stack(rows, 0), [B, Len, indices.shape[2], D]);
  };
}

// group_expert_select of the sigmoid routers (glm4_moe_lite, nemotron_h): the top k experts by
// sigmoid(logits) + bias, the n_group - topk_group groups with the lowest sum of their two best
// set to zero first; their unbiased scores, renormalised when `normalize` (and k > 1), times
// routed_scaling_factor. Returns [indices, weights].
function groupExpertSelect(config, logits, bias, normalize) {
  const k = config.num_experts_per_tok, count = config.n_routed_experts;
  const groups = config.n_group || 1, topkGroup = config.topk_group || 1;
  const original = mx.sigmoid(logits);
  let scores = mx.add(original, bias);
  if (groups > 1) {
    const [B, Len] = scores.shape;
    const grouped = mx.reshape(scores, [B, Len, groups, count / groups]);
    const groupScores = mx.sum(mx.topk(grouped, 2, -1), -1, true);  // [B, L, groups, 1]
    const dropped = groups - topkGroup;
    const lowest = mx.take(mx.argpartition(groupScores, dropped - 1, -2), mx.arange(0, dropped, 1, mx.int32), -2);
    const ids = mx.reshape(mx.arange(0, groups, 1, mx.int32), [1, 1, 1, groups]);
    const hit = mx.any(mx.equal(mx.reshape(lowest, [B, Len, dropped, 1]), ids), 2);  // [B, L, groups]
    scores = mx.reshape(mx.where(mx.expandDims(hit, -1), mx.array(0, f32), grouped), [B, Len, count]);
  }
  const inds = mx.take(mx.argpartition(mx.negative(scores), k - 1, -1), mx.arange(0, k, 1, mx.int32), -1);
  let weights = mx.takeAlongAxis(original, inds, -1);
  if (k > 1 && normalize) weights = mx.divide(weights, mx.add(mx.sum(weights, -1, true), mx.array(1e-20, f32)));
  return [inds, mx.multiply(weights, mx.array(config.routed_scaling_factor ?? 1.0, f32))];
}

module.exports = {
  squaredReLU, groupExpertSelect, softplus,
  mx, f32, Weights, Linear, Embedding, RMSNorm, silu, swiglu, slice, initializeRope, SuScaledRoPE, RoPE,
  attentionMask, scaledDotProductAttention, splitHeads, mergeHeads, SwitchGLU, ropeWithFrequencies,
};
