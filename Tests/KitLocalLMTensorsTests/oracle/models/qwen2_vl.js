// qwen2_vl: the vision tower (a 3D convolution over temporal_patch_size frames of each patch, a
// rotary embedding over the patch grid's rows and columns, pre-norm blocks of attention within
// each image and a fast-GELU MLP, the merger of spatial_merge_size² neighbouring patches through
// an MLP) and the qwen2 language model turned by the multimodal rotary embedding: rope_scaling's
// mrope_section splits each head's rotated pairs between temporal, height and width positions.
// The image tokens' embeddings are replaced by the tower's merged features in order.
'use strict';
const L = require('./layers');
const {mx} = L;
const f32 = mx.float32;

function LayerNorm(w, path, eps) {
  const weight = w.get(path + '.weight').astype(f32);
  const bias = w.get(path + '.bias').astype(f32);
  return (x) => mx.fast.layerNorm(x, weight, bias, eps);
}

function geluExact(x) {
  return mx.multiply(mx.multiply(x, mx.array(0.5, f32)), mx.add(mx.array(1, f32), mx.erf(mx.divide(x, mx.array(Math.SQRT2, f32)))));
}
function geluFast(x) { return mx.multiply(x, mx.sigmoid(mx.multiply(x, mx.array(1.702, f32)))); }

function rotateHalf(x) {
  const d = x.shape[x.shape.length - 1];
  return mx.concatenate([mx.negative(L.slice(x, d / 2, d)), L.slice(x, 0, d / 2)], -1);
}

// The vision blocks (Qwen2VLVisionBlock) over the patches: attention within each frame (the mask)
// turned by the patches' rows and columns (angles [n, headDim / 2]), then the fast-GELU MLP.
function visionBlocks(blocks, heads, headDim, angles, starts) {
  const theta = mx.array(angles, f32);
  const n = angles.length;
  const cos = mx.reshape(mx.tile(mx.cos(theta), [1, 2]), [n, 1, headDim]);
  const sin = mx.reshape(mx.tile(mx.sin(theta), [1, 2]), [n, 1, headDim]);
  const turn = (q) => mx.add(mx.multiply(q, cos), mx.multiply(rotateHalf(q), sin));
  const mask = [];
  for (let i = 0; i < n; ++i) {
    const row = new Array(n).fill(-Infinity);
    for (let s = 1; s < starts.length; ++s)
      if (i >= starts[s - 1] && i < starts[s]) for (let j = starts[s - 1]; j < starts[s]; ++j) row[j] = 0;
    mask.push(row);
  }
  const maskArray = mx.array(mask, f32);
  return (b, x) => {
    const qkv = mx.reshape(b.qkv(b.norm1(x)), [n, 3, heads, headDim]);
    const pick = (i) => mx.squeeze(mx.take(qkv, mx.array([i], mx.int32), 1), 1);  // [n, heads, D]
    const q = mx.transpose(turn(pick(0)), [1, 0, 2]);
    const k = mx.transpose(turn(pick(1)), [1, 0, 2]);
    const val = mx.transpose(pick(2), [1, 0, 2]);
    const scores = mx.add(mx.multiply(mx.matmul(q, mx.swapaxes(k, -1, -2)), mx.array(headDim ** -0.5, f32)), maskArray);
    const o = mx.reshape(mx.transpose(mx.matmul(mx.softmax(scores, -1, true), val), [1, 0, 2]), [n, heads * headDim]);
    x = mx.add(x, b.out(o));
    return mx.add(x, b.fc2(geluFast(b.fc1(b.norm2(x)))));
  };
}

// The vision tower: pixel rows [patches, C * T * P * P] of images with grids [[t, h, w], ...].
function visionTower(config, w) {
  const v = config.vision_config;
  const embed = v.embed_dim, heads = v.num_heads, headDim = embed / heads;
  const T = v.temporal_patch_size ?? 2, P = v.patch_size ?? 14, C = v.in_channels ?? 3, m = v.spatial_merge_size ?? 2;
  const proj = w.get('patch_embed.proj.weight').astype(f32);  // [embed, T, P, P, C]
  const blocks = [];
  for (let i = 0; i < v.depth; ++i) {
    const b = `blocks.${i}.`;
    blocks.push({norm1: LayerNorm(w, b + 'norm1', 1e-6), norm2: LayerNorm(w, b + 'norm2', 1e-6),
                 qkv: L.Linear(w, b + 'attn.qkv', true), out: L.Linear(w, b + 'attn.proj', true),
                 fc1: L.Linear(w, b + 'mlp.fc1', true), fc2: L.Linear(w, b + 'mlp.fc2', true)});
  }
  const lnQ = LayerNorm(w, 'merger.ln_q', 1e-6);
  const mlp0 = L.Linear(w, 'merger.mlp.0', true), mlp2 = L.Linear(w, 'merger.mlp.2', true);
  return (pixels, grids) => {
    let x = mx.moveaxis(mx.reshape(pixels, [-1, C, T, P, P]), 1, 4);
    x = mx.reshape(mx.conv3d(x, proj, [T, P, P]), [-1, embed]);
    // Rotary angles: rows then columns of each patch, in the merged blocks' order.
    const dim = headDim / 2;
    const inv = [];
    for (let i = 0; i < dim; i += 2) inv.push(1 / Math.pow(10000, i / dim));
    const angles = [];
    const starts = [0];
    for (const [t, h, wd] of grids) {
      for (let f = 0; f < t; ++f)
        for (let bh = 0; bh < h / m; ++bh)
          for (let bw = 0; bw < wd / m; ++bw)
            for (let ih = 0; ih < m; ++ih)
              for (let iw = 0; iw < m; ++iw) {
                const row = bh * m + ih, col = bw * m + iw;
                angles.push([...inv.map((f_) => row * f_), ...inv.map((f_) => col * f_)]);
              }
      for (let f = 0; f < t; ++f) starts.push(starts[starts.length - 1] + h * wd);
    }
    const block = visionBlocks(blocks, heads, headDim, angles, starts);
    for (const b of blocks) x = block(b, x);
    return mlp2(geluExact(mlp0(mx.reshape(lnQ(x), [-1, embed * m * m]))));
  };
}

// get_rope_index: text positions count on from the last position; an image's tokens take the
// temporal, row and column indices of its merged grid after the text before it.
function ropeIndex(config, tokens, grids) {
  const m = config.vision_config.spatial_merge_size ?? 2;
  const imageToken = config.image_token_id;
  const positions = [[], [], []];
  let next = 0, image = 0;
  for (let i = 0; i < tokens.length;) {
    if (tokens[i] !== imageToken) {
      for (let a = 0; a < 3; ++a) positions[a].push(next);
      ++next; ++i;
      continue;
    }
    const [t, h, wd] = grids[image++];
    const gh = h / m, gw = wd / m;
    for (let f = 0; f < t; ++f)
      for (let r = 0; r < gh; ++r)
        for (let c = 0; c < gw; ++c) {
          positions[0].push(next + f); positions[1].push(next + r); positions[2].push(next + c);
        }
    i += t * gh * gw;
    next += Math.max(t, gh, gw);
  }
  return positions;
}

// The language model's layers: qwen2's (biased query, key and value projections) or qwen3's
// (queries and keys normed per head).
function textLayers(w, count, eps, bias, headNorms) {
  const layers = [];
  for (let i = 0; i < count; ++i) {
    const p = `model.layers.${i}.`;
    layers.push({in: L.RMSNorm(w, p + 'input_layernorm', eps), post: L.RMSNorm(w, p + 'post_attention_layernorm', eps),
                 q: L.Linear(w, p + 'self_attn.q_proj', bias), k: L.Linear(w, p + 'self_attn.k_proj', bias),
                 v: L.Linear(w, p + 'self_attn.v_proj', bias), o: L.Linear(w, p + 'self_attn.o_proj', false),
                 qNorm: headNorms ? L.RMSNorm(w, p + 'self_attn.q_norm', eps) : (x) => x,
                 kNorm: headNorms ? L.RMSNorm(w, p + 'self_attn.k_norm', eps) : (x) => x,
                 gate: L.Linear(w, p + 'mlp.gate_proj', false), up: L.Linear(w, p + 'mlp.up_proj', false),
                 down: L.Linear(w, p + 'mlp.down_proj', false)});
  }
  return layers;
}

function model(config, all) {
  const w = all.under('language_model.');
  const heads = config.num_attention_heads, kvHeads = config.num_key_value_heads;
  const headDim = config.hidden_size / heads;
  const section = config.rope_scaling.mrope_section;
  const base = config.rope_theta ?? 1000000;
  const embed = L.Embedding(w, 'model.embed_tokens');
  const eps = config.rms_norm_eps;
  const layers = textLayers(w, config.num_hidden_layers, eps, true, false);
  const norm = L.RMSNorm(w, 'model.norm', eps);
  const tied = config.tie_word_embeddings ?? true;
  const head = tied ? embed.asLinear : L.Linear(w, 'lm_head', false);
  const tower = config.vision_config ? visionTower(config, all.under('vision_tower.')) : null;
  return (tokens, pixels, grids) => {
    let h = embed.lookup(mx.array([tokens], mx.int32));
    let features = null;
    if (pixels) {
      features = tower(pixels, grids);
      const at = tokens.flatMap((t, i) => (t === config.image_token_id ? [i] : []));
      if (at.length !== features.shape[0]) throw new Error('image tokens ' + at.length + ' vs features ' + features.shape[0]);
      const rows = [];
      let f = 0;
      for (let i = 0; i < tokens.length; ++i) {
        rows.push(tokens[i] === config.image_token_id ? mx.take(features, mx.array([f++], mx.int32), 0)
                                                      : mx.take(mx.squeeze(h, 0), mx.array([i], mx.int32), 0));
      }
      h = mx.expandDims(mx.concatenate(rows, 0), 0);
    }
    // Each rotated pair's angle from the position of its section's axis.
    const positions = ropeIndex(config, tokens, grids || []);
    const half = headDim / 2;
    const theta = [];
    for (let i = 0; i < tokens.length; ++i) {
      const row = [];
      let axis = 0, left = section[0];
      for (let j = 0; j < half; ++j) {
        while (left === 0) left = section[++axis];
        row.push(positions[axis][i] / Math.pow(base, (2 * j) / headDim));
        --left;
      }
      theta.push(row);
    }
    const t = mx.array(theta, f32);
    const cos = mx.tile(mx.cos(t), [1, 2]), sin = mx.tile(mx.sin(t), [1, 2]);
    const turn = (x) => mx.add(mx.multiply(x, cos), mx.multiply(rotateHalf(x), sin));
    const mask = L.attentionMask(tokens.length, null);
    for (const layer of layers) {
      const x = layer.in(h);
      const q = turn(L.splitHeads(layer.q(x), heads)), k = turn(L.splitHeads(layer.k(x), kvHeads));
      const a = L.scaledDotProductAttention(q, k, L.splitHeads(layer.v(x), kvHeads), headDim ** -0.5, mask);
      h = mx.add(h, layer.o(L.mergeHeads(a)));
      h = mx.add(h, layer.down(L.swiglu(layer.gate(layer.post(h)), layer.up(layer.post(h)))));
    }
    return {logits: mx.squeeze(head(norm(h)), 0), features};
  };
}

// The image processor's patch layout of one image already at its size ([H, W, 3] floats, 0-255):
// rescaled, normalised by image_mean/image_std, repeated over temporal_patch_size frames and cut
// into rows of C x T x P x P values, merged blocks of spatial_merge_size² patches consecutive.
function patches(preprocessor, image) {
  const [H, W] = image.shape;
  const P = preprocessor.patch_size, T = preprocessor.temporal_patch_size, m = preprocessor.merge_size;
  const mean = mx.array(preprocessor.image_mean, f32), std = mx.array(preprocessor.image_std, f32);
  let x = mx.divide(mx.subtract(mx.multiply(image.astype(f32), mx.array(1 / 255, f32)), mean), std);
  x = mx.expandDims(mx.transpose(x, [2, 0, 1]), 0);  // [1, C, H, W]
  x = mx.repeat(x, T, 0);                              // [T, C, H, W]
  const gh = H / P, gw = W / P;
  x = mx.reshape(x, [1, T, 3, gh / m, m, P, gw / m, m, P]);
  x = mx.transpose(x, [0, 3, 6, 4, 7, 2, 1, 5, 8]);
  return {patches: mx.reshape(x, [gh * gw, 3 * T * P * P]), grid: [1, gh, gw]};
}

module.exports = {model, patches, visionTower, visionBlocks, textLayers, LayerNorm, geluExact, rotateHalf, ropeIndex};
