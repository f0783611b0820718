// gemma4's vision tower and its projector into the language model (mlx-vlm's gemma4 vision.py and
// MultimodalEmbedder), for one image:
// - the processor: the image at its size rescaled to 0..1 (normalised only with do_normalize),
//   channels first; the tower's patchify cuts it into patch_size² patches row by row, each patch's
//   values (row, column, channel), and maps them to 2 (x - 0.5) before input_proj;
// - the patches padded to default_output_length * pooling_kernel_size² with zeros at position -1,
//   each real patch plus the one-hot of its (column, row) through position_embedding_table;
// - blocks: x + post_attention_layernorm(attn(input_layernorm(x))), then
//   h + post_feedforward_layernorm(mlp(pre_feedforward_layernorm(h))); attention of q, k, v
//   projections (ClippableLinear: clamped in and out when use_clipped_linears) with queries and
//   keys RMS-normed per head with a weight, values without, the two halves of each head turned by
//   the column and the row (apply_multidimensional_rope at rope_theta), scale 1, padded patches
//   masked by -1e4; the MLP down(gelu_approx(gate(x)) * up(x));
// - the pooler: padded patches zeroed, each real patch into its pooling_kernel_size² block's mean
//   by position (blocks row by row), times sqrt(hidden); the valid blocks kept; standardised
//   ((x - std_bias) * std_scale) with standardize;
// - embed_vision: RMS norm without a weight, then embedding_projection.
'use strict';
const L = require('./layers');
const {mx, f32} = L;

function rmsNorm(x, weight, eps) {
  return mx.fast.rmsNorm(x, weight ?? mx.ones([x.shape[x.shape.length - 1]], f32), eps);
}

function clippable(w, path, clip) {
  const linear = L.Linear(w, path + '.linear', false);
  if (!clip) return linear;
  const bound = (name, fallback) => (w.has(path + name) ? w.get(path + name).astype(f32) : mx.array(fallback, f32));
  const inMin = bound('.input_min', -Infinity), inMax = bound('.input_max', Infinity);
  const outMin = bound('.output_min', -Infinity), outMax = bound('.output_max', Infinity);
  return (x) => mx.minimum(mx.maximum(linear(mx.minimum(mx.maximum(x, inMin), inMax)), outMin), outMax);
}

function rotateHalf(x) {
  const d = x.shape[x.shape.length - 1];
  return mx.concatenate([mx.negative(L.slice(x, d / 2, d)), L.slice(x, 0, d / 2)], -1);
}

// apply_multidimensional_rope: inputs [1, L, heads, D], positions [L, 2] (column, row).
function multidimensionalRope(x, positions, base) {
  const D = x.shape[x.shape.length - 1];
  const channels = 2 * Math.floor(D / 4), half = channels / 2;
  const parts = [];
  for (let d = 0; d < 2; ++d) {
    const part = L.slice(x, d * channels, (d + 1) * channels);
    const timescale = mx.power(mx.array(base, f32), mx.multiply(mx.array(2 / channels, f32), mx.arange(0, half, 1, f32)));
    const angles = mx.divide(mx.reshape(mx.array(positions.map((p) => p[d]), f32), [-1, 1]), timescale);  // [L, half]
    const cos = mx.reshape(mx.concatenate([mx.cos(angles), mx.cos(angles)], -1), [1, -1, 1, channels]);
    const sin = mx.reshape(mx.concatenate([mx.sin(angles), mx.sin(angles)], -1), [1, -1, 1, channels]);
    parts.push(mx.add(mx.multiply(part, cos), mx.multiply(rotateHalf(part), sin)));
  }
  return mx.concatenate(parts, -1);
}

// The processor's output of an image already at its size (raw RGB bytes [H, W, 3]) through the
// tower's patchify: {patches [pH * pW, p * p * 3], grid [1, pH, pW]}.
function patches(preprocessor, image) {
  const p = preprocessor.patch_size ?? 16;
  const [H, W] = image.shape;
  let x = mx.multiply(image.astype(f32), mx.array(1 / 255, f32));
  if (preprocessor.do_normalize) {
    x = mx.divide(mx.subtract(x, mx.array(preprocessor.image_mean, f32)), mx.array(preprocessor.image_std, f32));
  }
  x = mx.transpose(x, [2, 0, 1]);  // [C, H, W]
  const pH = H / p, pW = W / p;
  x = mx.transpose(mx.reshape(x, [3, pH, p, pW, p]), [1, 3, 2, 4, 0]);  // [pH, pW, p, p, C]
  return {patches: mx.reshape(x, [pH * pW, 3 * p * p]), grid: [1, pH, pW]};
}

function visionModel(root, all) {
  const v = root.vision_config;
  const w = all.under('vision_tower.');
  const e = v.hidden_size, heads = v.num_attention_heads, kvHeads = v.num_key_value_heads ?? heads;
  const headDim = v.head_dim, k = v.pooling_kernel_size ?? 3, eps = v.rms_norm_eps ?? 1e-6;
  const base = (v.rope_parameters || {}).rope_theta ?? 100.0;
  const clip = v.use_clipped_linears ?? false;
  const maxPatches = v.default_output_length * k * k;
  const inputProj = L.Linear(w, 'patch_embedder.input_proj', false);
  const table = w.get('patch_embedder.position_embedding_table').astype(f32);  // [2, size, e]
  const tableSize = table.shape[1];
  const layers = [];
  for (let i = 0; i < v.num_hidden_layers; ++i) {
    const b = `encoder.layers.${i}.`, a = b + 'self_attn.';
    const norm = (name) => w.get(b + name + '.weight').astype(f32);
    layers.push({
      inputNorm: norm('input_layernorm'), postAttentionNorm: norm('post_attention_layernorm'),
      preFeedforwardNorm: norm('pre_feedforward_layernorm'), postFeedforwardNorm: norm('post_feedforward_layernorm'),
      q: clippable(w, a + 'q_proj', clip), k: clippable(w, a + 'k_proj', clip), v: clippable(w, a + 'v_proj', clip),
      o: clippable(w, a + 'o_proj', clip), qNorm: w.get(a + 'q_norm.weight').astype(f32),
      kNorm: w.get(a + 'k_norm.weight').astype(f32), gate: clippable(w, b + 'mlp.gate_proj', clip),
      up: clippable(w, b + 'mlp.up_proj', clip), down: clippable(w, b + 'mlp.down_proj', clip),
    });
  }
  const stdBias = v.standardize ? w.get('std_bias').astype(f32) : null;
  const stdScale = v.standardize ? w.get('std_scale').astype(f32) : null;
  const projection = L.Linear(all, 'embed_vision.embedding_projection', false);
  const geluApprox = require('./gemma4').geluApprox;
  return (patchValues, grid) => {
    const [, pH, pW] = grid;
    const real = pH * pW;
    if (real > maxPatches) throw new Error('more patches than the tower takes');
    // _patch_positions_single: (column, row) in raster order, then (-1, -1) for the padding.
    const positions = [];
    for (let r = 0; r < pH; ++r) for (let c = 0; c < pW; ++c) positions.push([c, r]);
    for (let i = real; i < maxPatches; ++i) positions.push([-1, -1]);
    const padding = positions.map((_, i) => i >= real);
    // The patch embedder on the real patches: 2 (x - 0.5), input_proj, plus the one-hot positions
    // through the table; then zeros for the padding.
    let x = inputProj(mx.multiply(mx.array(2, f32), mx.subtract(patchValues, mx.array(0.5, f32))));
    const oneHot = (axis) => mx.array(positions.slice(0, real).map((p) =>
      Array.from({length: tableSize}, (_, j) => (p[axis] === j ? 1 : 0))), f32);
    const byColumn = mx.matmul(oneHot(0), mx.squeeze(mx.take(table, mx.array([0], mx.int32), 0), 0));
    const byRow = mx.matmul(oneHot(1), mx.squeeze(mx.take(table, mx.array([1], mx.int32), 0), 0));
    x = mx.add(x, mx.add(byColumn, byRow));
    if (maxPatches > real) x = mx.concatenate([x, mx.zeros([maxPatches - real, e], f32)], 0);
    x = mx.expandDims(x, 0);  // [1, L, e]
    const valid = padding.map((p) => !p);
    const mask = mx.array(valid.map((qv) => valid.map((kv) => (qv && kv ? 0 : -1e4))), f32);
    const length = maxPatches;
    for (const layer of layers) {
      const normed = rmsNorm(x, layer.inputNorm, eps);
      let q = mx.reshape(layer.q(normed), [1, length, heads, headDim]);
      let kk = mx.reshape(layer.k(normed), [1, length, kvHeads, headDim]);
      let vv = mx.reshape(layer.v(normed), [1, length, kvHeads, headDim]);
      q = multidimensionalRope(rmsNorm(q, layer.qNorm, 1e-6), positions, base);
      kk = multidimensionalRope(rmsNorm(kk, layer.kNorm, 1e-6), positions, base);
      vv = rmsNorm(vv, null, 1e-6);
      const attended = L.scaledDotProductAttention(mx.transpose(q, [0, 2, 1, 3]), mx.transpose(kk, [0, 2, 1, 3]),
                                                   mx.transpose(vv, [0, 2, 1, 3]), 1.0, mask);
      x = mx.add(x, rmsNorm(layer.o(L.mergeHeads(attended)), layer.postAttentionNorm, eps));
      const h = rmsNorm(x, layer.preFeedforwardNorm, eps);
      const ff = layer.down(mx.multiply(geluApprox(layer.gate(h)), layer.up(h)));
      x = mx.add(x, rmsNorm(ff, layer.postFeedforwardNorm, eps));
    }
    // VisionPooler._avg_pool_by_positions.
    x = mx.multiply(x, mx.reshape(mx.array(valid.map((b) => (b ? 1 : 0)), f32), [1, -1, 1]));
    const outputLength = v.default_output_length;
    const clamped = positions.map(([c, r]) => [Math.max(c, 0), Math.max(r, 0)]);
    const maxX = Math.max(...clamped.map((p) => p[0])) + 1;
    const kernel = clamped.map(([c, r]) => Math.floor(c / k) + Math.floor(maxX / k) * Math.floor(r / k));
    const weights = mx.array(kernel.map((index) =>
      Array.from({length: outputLength}, (_, j) => (index === j ? 1 / (k * k) : 0))), f32);  // [L, length]
    let pooled = mx.matmul(mx.transpose(weights), mx.squeeze(x, 0));  // [length, e]
    const kept = Array.from({length: outputLength}, (_, j) => kernel.some((index) => index === j))
      .filter((b) => b).length;
    pooled = mx.multiply(mx.take(pooled, mx.arange(0, kept, 1, mx.int32), 0), mx.array(Math.sqrt(e), f32));
    if (stdBias) pooled = mx.multiply(mx.subtract(pooled, stdBias), stdScale);
    return projection(rmsNorm(pooled, null, eps));
  };
}

module.exports = {visionModel, patches};
