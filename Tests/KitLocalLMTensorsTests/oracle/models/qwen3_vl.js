// qwen3_vl: the tower of qwen2_vl with a bias on the patch embedding, a learnt position embedding
// of a square grid mixed bilinearly onto the image's patch grid (the grid's rows and columns
// spread evenly over the image's), and deepstack mergers (normed after the shuffle) of the outputs
// of deepstack_visual_indexes' blocks; the language model is qwen3 (queries and keys normed per
// head, no biases) whose rotary pairs take the temporal, row and column positions interleaved as
// mrope_section says, and whose first layers each add one deepstack merger's features to the image
// tokens after them.
'use strict';
const L = require('./layers');
const V = require('./qwen2_vl');
const {mx} = L;
const f32 = mx.float32;

function visionTower(config, w) {
  const v = config.vision_config;
  const embed = v.hidden_size, heads = v.num_heads, headDim = embed / heads;
  const T = v.temporal_patch_size ?? 2, P = v.patch_size ?? 16, C = v.in_channels ?? 3, m = v.spatial_merge_size ?? 2;
  const side = Math.round(Math.sqrt(v.num_position_embeddings));
  const proj = w.get('patch_embed.proj.weight').astype(f32);
  const projBias = w.get('patch_embed.proj.bias').astype(f32);
  const posEmbed = w.get('pos_embed.weight').astype(f32);
  const blocks = [];
  for (let i = 0; i < v.depth; ++i) {
    const b = `blocks.${i}.`;
    blocks.push({norm1: V.LayerNorm(w, b + 'norm1', 1e-6), norm2: V.LayerNorm(w, b + 'norm2', 1e-6),
                 qkv: L.Linear(w, b + 'attn.qkv', true), out: L.Linear(w, b + 'attn.proj', true),
                 fc1: L.Linear(w, b + 'mlp.linear_fc1', true), fc2: L.Linear(w, b + 'mlp.linear_fc2', true)});
  }
  const merged = embed * m * m;
  const Merger = (path, postShuffle) => {
    const norm = V.LayerNorm(w, path + 'norm', 1e-6);
    const fc1 = L.Linear(w, path + 'linear_fc1', true), fc2 = L.Linear(w, path + 'linear_fc2', true);
    return (x) => {
      const normed = postShuffle ? norm(mx.reshape(x, [-1, merged])) : mx.reshape(norm(x), [-1, merged]);
      return fc2(V.geluExact(fc1(normed)));
    };
  };
  const merger = Merger('merger.', false);
  const deepstackIndexes = v.deepstack_visual_indexes ?? [];
  const deepstackMergers = deepstackIndexes.map((_, i) => Merger(`deepstack_merger_list.${i}.`, true));
  return (pixels, grids) => {
    let x = mx.moveaxis(mx.reshape(pixels, [-1, C, T, P, P]), 1, 4);
    x = mx.add(mx.reshape(mx.conv3d(x, proj, [T, P, P]), [-1, embed]), projBias);
    // fast_pos_embed_interpolate: the four corner indices and weights per patch in raster order,
    // then the merged blocks' order.
    const idx = [[], [], [], []], wts = [[], [], [], []];
    const dim = headDim / 2;
    const inv = [];
    for (let i = 0; i < dim; i += 2) inv.push(1 / Math.pow(10000, i / dim));
    const angles = [], starts = [0];
    for (const [t, h, wd] of grids) {
      const hs = Array.from({length: h}, (_, i) => (h > 1 ? (i * (side - 1)) / (h - 1) : 0));
      const ws = Array.from({length: wd}, (_, i) => (wd > 1 ? (i * (side - 1)) / (wd - 1) : 0));
      for (let f = 0; f < t; ++f)
        for (let bh = 0; bh < h / m; ++bh)
          for (let bw = 0; bw < wd / m; ++bw)
            for (let ih = 0; ih < m; ++ih)
              for (let iw = 0; iw < m; ++iw) {
                const row = bh * m + ih, col = bw * m + iw;
                const h0 = Math.floor(hs[row]), w0 = Math.floor(ws[col]);
                const h1 = Math.min(h0 + 1, side - 1), w1 = Math.min(w0 + 1, side - 1);
                const dh = hs[row] - h0, dw = ws[col] - w0;
                [[h0 * side + w0, (1 - dh) * (1 - dw)], [h0 * side + w1, (1 - dh) * dw],
                 [h1 * side + w0, dh * (1 - dw)], [h1 * side + w1, dh * dw]].forEach(([i, wt], k) => {
                  idx[k].push(i); wts[k].push(wt);
                });
                angles.push([...inv.map((q) => row * q), ...inv.map((q) => col * q)]);
              }
      for (let f = 0; f < t; ++f) starts.push(starts[starts.length - 1] + h * wd);
    }
    let pos = null;
    for (let k = 0; k < 4; ++k) {
      const term = mx.multiply(mx.take(posEmbed, mx.array(idx[k], mx.int32), 0), mx.reshape(mx.array(wts[k], f32), [-1, 1]));
      pos = pos ? mx.add(pos, term) : term;
    }
    x = mx.add(x, pos);
    const block = V.visionBlocks(blocks, heads, headDim, angles, starts);
    const deepstack = [];
    blocks.forEach((b, layer) => {
      x = block(b, x);
      const at = deepstackIndexes.indexOf(layer);
      if (at >= 0) deepstack.push(deepstackMergers[at](x));
    });
    return {features: merger(x), deepstack};
  };
}

// The cosines and sines of each token's rotated pairs over `dims` values: apply_interleaved_mrope
// takes the temporal position everywhere, then the row at pairs 1, 4, ... below 3 * section[1] and
// the column at 2, 5, ... below 3 * section[2].
function interleavedRotation(positions, section, base, dims) {
  const theta = [];
  for (let i = 0; i < positions[0].length; ++i) {
    const row = [];
    for (let j = 0; j < dims / 2; ++j) {
      let axis = 0;
      if (j % 3 === 1 && j < 3 * section[1]) axis = 1;
      if (j % 3 === 2 && j < 3 * section[2]) axis = 2;
      row.push(positions[axis][i] / Math.pow(base, (2 * j) / dims));
    }
    theta.push(row);
  }
  const t = mx.array(theta, f32);
  return {cos: mx.tile(mx.cos(t), [1, 2]), sin: mx.tile(mx.sin(t), [1, 2])};
}

function model(config, all) {
  const text = config.text_config;
  const w = all.under('language_model.');
  const heads = text.num_attention_heads, kvHeads = text.num_key_value_heads;
  const headDim = text.head_dim ?? text.hidden_size / heads;
  const rope = text.rope_scaling ?? text.rope_parameters;
  const section = rope.mrope_section;
  const base = text.rope_theta ?? rope.rope_theta ?? 5000000;
  const eps = text.rms_norm_eps;
  const embed = L.Embedding(w, 'model.embed_tokens');
  const layers = V.textLayers(w, text.num_hidden_layers, eps, false, true);
  const norm = L.RMSNorm(w, 'model.norm', eps);
  const tied = config.tie_word_embeddings ?? text.tie_word_embeddings ?? true;
  const head = tied ? embed.asLinear : L.Linear(w, 'lm_head', false);
  const tower = visionTower(config, all.under('vision_tower.'));
  return (tokens, pixels, grids) => {
    let h = embed.lookup(mx.array([tokens], mx.int32));
    const at = tokens.flatMap((t, i) => (t === config.image_token_id ? [i] : []));
    let features = null, deepstack = [];
    // Rows of `rows` placed at the image tokens (scatter by concatenation), zeros elsewhere.
    const placed = (rows) => {
      const parts = [];
      let f = 0;
      for (let i = 0; i < tokens.length; ++i) {
        parts.push(tokens[i] === config.image_token_id ? mx.take(rows, mx.array([f++], mx.int32), 0)
                                                       : mx.zeros([1, text.hidden_size], f32));
      }
      return mx.expandDims(mx.concatenate(parts, 0), 0);
    };
    if (pixels) {
      ({features, deepstack} = tower(pixels, grids));
      if (at.length !== features.shape[0]) throw new Error('image tokens ' + at.length + ' vs features ' + features.shape[0]);
      const isImage = mx.reshape(mx.array(tokens.map((t) => (t === config.image_token_id ? 1 : 0)), f32), [1, -1, 1]);
      h = mx.add(mx.multiply(h, mx.subtract(mx.array(1, f32), isImage)), placed(features));
    }
    const positions = V.ropeIndex({...config, vision_config: config.vision_config}, tokens, grids || []);
    const {cos, sin} = interleavedRotation(positions, section, base, headDim);
    const turn = (x) => mx.add(mx.multiply(x, cos), mx.multiply(V.rotateHalf(x), sin));
    const mask = L.attentionMask(tokens.length, null);
    layers.forEach((layer, index) => {
      const x = layer.in(h);
      const q = turn(layer.qNorm(L.splitHeads(layer.q(x), heads)));
      const k = turn(layer.kNorm(L.splitHeads(layer.k(x), kvHeads)));
      const a = L.scaledDotProductAttention(q, k, L.splitHeads(layer.v(x), kvHeads), headDim ** -0.5, mask);
      h = mx.add(h, layer.o(L.mergeHeads(a)));
      h = mx.add(h, layer.down(L.swiglu(layer.gate(layer.post(h)), layer.up(layer.post(h)))));
      if (pixels && index < deepstack.length) h = mx.add(h, placed(deepstack[index]));
    });
    return {logits: mx.squeeze(head(norm(h)), 0), features};
  };
}

module.exports = {model, visionTower, interleavedRotation};
