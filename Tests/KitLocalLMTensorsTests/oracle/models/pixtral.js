// mistral3 with its vision tower, after the vision-language library's pixtral and mistral3 code:
// the patch convolution without a bias over the image, ln_pre (RMS), the 2D rotary embedding
// (rows at the even, columns at the odd frequencies of head_dim, looked up at row * max_width +
// column), blocks of RMS-normed attention within the image and a SiLU-gated MLP, the hidden state
// vision_feature_layer picks; the projector's RMS norm, the patch merger (unfold of
// spatial_merge_size² patches, a linear merging layer) and linear-GELU-linear. The image tokens'
// embeddings are replaced by the projector's features in order; the language model is mistral3's.
'use strict';
const L = require('./layers');
const {mx} = L;
const f32 = mx.float32;
const mistral3 = require('./mistral3');
const {geluExact, rotateHalf} = require('./qwen2_vl');

function visionTower(root, w) {
  const v = root.vision_config;
  const e = v.hidden_size, heads = v.num_attention_heads, headDim = v.head_dim ?? e / heads;
  const P = v.patch_size, C = v.num_channels ?? 3, eps = v.rms_norm_eps ?? 1e-5;
  const maxWidth = Math.floor(v.image_size / P);
  const conv = w.get('patch_conv.weight').astype(f32);  // [e, P, P, C]
  const lnPre = L.RMSNorm(w, 'ln_pre', 1e-5);
  const layers = [];
  for (let i = 0; i < v.num_hidden_layers; ++i) {
    const p = `transformer.layers.${i}.`;
    layers.push({attentionNorm: L.RMSNorm(w, p + 'attention_norm', eps), ffnNorm: L.RMSNorm(w, p + 'ffn_norm', eps),
                 q: L.Linear(w, p + 'attention.q_proj', false), k: L.Linear(w, p + 'attention.k_proj', false),
                 v: L.Linear(w, p + 'attention.v_proj', false), o: L.Linear(w, p + 'attention.o_proj', false),
                 gate: L.Linear(w, p + 'feed_forward.gate_proj', false),
                 up: L.Linear(w, p + 'feed_forward.up_proj', false),
                 down: L.Linear(w, p + 'feed_forward.down_proj', false)});
  }
  const feature = root.vision_feature_layer ?? -1;
  // PixtralRotaryEmbedding's table: rows by freqs[::2], columns by freqs[1::2], then doubled.
  const freqs = [];
  for (let i = 0; i < headDim; i += 2) freqs.push(1 / Math.pow(v.rope_theta ?? 10000, i / headDim));
  const rowFreqs = freqs.filter((_, i) => i % 2 === 0), columnFreqs = freqs.filter((_, i) => i % 2 === 1);
  return (image) => {  // [1, H, W, C]
    const grid = mx.conv2d(image, conv, [P, P]);  // [1, h, w, e]
    const [, h, wd] = grid.shape;
    let x = lnPre(mx.reshape(grid, [1, h * wd, e]));
    const angles = [];
    for (let r = 0; r < h; ++r)
      for (let c = 0; c < wd; ++c) {
        const id = r * maxWidth + c;
        const row = Math.floor(id / maxWidth), column = id % maxWidth;
        const half = [...rowFreqs.map((f) => row * f), ...columnFreqs.map((f) => column * f)];
        angles.push([...half, ...half]);
      }
    const theta = mx.array(angles, f32);
    const cos = mx.cos(theta), sin = mx.sin(theta);
    const turn = (q) => mx.add(mx.multiply(q, cos), mx.multiply(rotateHalf(q), sin));
    const states = [x];
    for (const l of layers) {
      const y = l.attentionNorm(x);
      const q = turn(L.splitHeads(l.q(y), heads)), k = turn(L.splitHeads(l.k(y), heads));
      const a = L.scaledDotProductAttention(q, k, L.splitHeads(l.v(y), heads), headDim ** -0.5, mx.array(0, f32));
      x = mx.add(x, l.o(L.mergeHeads(a)));
      const z = l.ffnNorm(x);
      x = mx.add(x, l.down(mx.multiply(L.silu(l.gate(z)), l.up(z))));
      states.push(x);
    }
    return {hidden: mx.squeeze(states[feature < 0 ? states.length + feature : feature], 0), rows: h, columns: wd};
  };
}

function projector(root, w) {
  const e = root.vision_config.hidden_size, m = root.spatial_merge_size ?? 2;
  const bias = root.multimodal_projector_bias ?? false;
  const norm = L.RMSNorm(w, 'norm', root.text_config.rms_norm_eps);
  const merging = L.Linear(w, 'patch_merger.merging_layer', false);
  const linear1 = L.Linear(w, 'linear_1', bias), linear2 = L.Linear(w, 'linear_2', bias);
  return ({hidden, rows, columns}) => {
    // unfold: [h, w, e] -> blocks of m x m, each laid out channel by channel (C * m * m).
    let g = mx.reshape(norm(hidden), [rows / m, m, columns / m, m, e]);
    g = mx.transpose(g, [0, 2, 4, 1, 3]);
    g = mx.reshape(g, [(rows / m) * (columns / m), e * m * m]);
    return linear2(geluExact(linear1(merging(g))));
  };
}

function model(root, all) {
  const language = mistral3(root, all);
  const towerRoot = all.has('vision_tower.vision_model.patch_conv.weight') ? 'vision_tower.vision_model.' : 'vision_tower.';
  const tower = visionTower(root, all.under(towerRoot));
  const project = projector(root, all.under('multi_modal_projector.'));
  const imageToken = root.image_token_index ?? 10;
  const P = root.vision_config.patch_size, C = root.vision_config.num_channels ?? 3;
  // pixels: [patches, C * P * P] row by row, grid [1, h, w]; the image rebuilt from them.
  return (tokens, pixels, grids) => {
    let features = null;
    let embeddings = null;
    if (pixels) {
      const [, h, wd] = grids[0];
      let image = mx.reshape(pixels, [h, wd, C, P, P]);
      image = mx.reshape(mx.transpose(image, [0, 3, 1, 4, 2]), [1, h * P, wd * P, C]);
      features = project(tower(image));
      const at = tokens.flatMap((t, i) => (t === imageToken ? [i] : []));
      if (at.length !== features.shape[0]) throw new Error('image tokens ' + at.length + ' vs features ' + features.shape[0]);
      embeddings = (e) => {
        const rows = [];
        let f = 0;
        for (let i = 0; i < tokens.length; ++i) {
          rows.push(tokens[i] === imageToken ? mx.take(features, mx.array([f++], mx.int32), 0)
                                             : mx.take(mx.squeeze(e, 0), mx.array([i], mx.int32), 0));
        }
        return mx.expandDims(mx.concatenate(rows, 0), 0);
      };
    }
    return {logits: language(tokens, embeddings), features};
  };
}

// PixtralImageProcessor's layout of one image already at its size ([H, W, 3] floats, 0-255):
// rescaled, normalised by image_mean/image_std and cut into patches row by row, each C x P x P.
function patches(preprocessor, image) {
  const [H, W] = image.shape;
  const P = typeof preprocessor.patch_size === 'object' ? preprocessor.patch_size.height : preprocessor.patch_size;
  const mean = mx.array(preprocessor.image_mean, f32), std = mx.array(preprocessor.image_std, f32);
  let x = mx.divide(mx.subtract(mx.multiply(image.astype(f32), mx.array(1 / 255, f32)), mean), std);
  const gh = H / P, gw = W / P;
  x = mx.transpose(mx.reshape(x, [gh, P, gw, P, 3]), [0, 2, 4, 1, 3]);
  return {patches: mx.reshape(x, [gh * gw, 3 * P * P]), grid: [1, gh, gw]};
}

module.exports = {model, patches};
