// qwen3_5 and qwen3_5_moe: the text model of its text_config (or of the config itself) under
// "language_model.".
// Every full_attention_interval-th layer attends (queries and an output gate from one projection,
// per-head RMSNorm of queries and keys, partial rotary embedding, the output times the gate's
// sigmoid); the others are gated delta-rule layers: a causal depthwise convolution over the
// projected queries, keys and values, L2-normalised queries and keys, and per value head a state
// that decays by exp(-exp(A_log) * softplus(a + dt_bias)) and moves towards each value by
// sigmoid(b), read by the query, normed and gated by SiLU(z). The whole sequence runs from zero
// states, one token after the other. With num_experts every layer's MLP is the sparse block:
// the top k of a softmax router (renormalised unless norm_topk_prob is false) through SwitchGLU,
// plus a shared expert weighted by the sigmoid of its one-row gate.
// With its vision tower (vision.js): qwen3_vl's tower without deepstack mergers under
// "vision_tower.", its features in place of the image tokens, and the attention layers' rotated
// part of each head turned by the temporal, row and column positions interleaved as mrope_section
// says (Qwen3_5RotaryEmbedding, style "interleaved", over the rotated dims only).
'use strict';
const L = require('./layers');
const {mx, f32} = L;
const {decoder} = require('./decoder');
const {sparseBlock} = require('./qwen3');
const V = require('./qwen2_vl');
const VL = require('./qwen3_vl');

function gatedDeltaNet(config, w, a) {
  const kHeads = config.linear_num_key_heads, vHeads = config.linear_num_value_heads;
  const kDim = config.linear_key_head_dim, vDim = config.linear_value_head_dim;
  const keyRows = kHeads * kDim, valueRows = vHeads * vDim;
  const channels = 2 * keyRows + valueRows;
  const kernel = config.linear_conv_kernel_dim;
  const qkv = L.Linear(w, a + 'in_proj_qkv', false), zProj = L.Linear(w, a + 'in_proj_z', false);
  const bProj = L.Linear(w, a + 'in_proj_b', false), aProj = L.Linear(w, a + 'in_proj_a', false);
  const out = L.Linear(w, a + 'out_proj', false);
  const conv = w.get(a + 'conv1d.weight').astype(f32);  // [channels, kernel, 1]
  const aLog = w.get(a + 'A_log').astype(f32), dtBias = w.get(a + 'dt_bias').astype(f32);
  const norm = L.RMSNorm(w, a + 'norm', config.rms_norm_eps);
  return (x) => {
    const [B, S] = x.shape;
    const mixed = qkv(x);
    const z = mx.reshape(zProj(x), [B, S, vHeads, vDim]);
    const b = bProj(x), decay = aProj(x);
    const input = mx.concatenate([mx.zeros([B, kernel - 1, channels], f32), mixed], 1);
    const convolved = L.silu(mx.conv1d(input, conv, 1, 0, 1, channels));
    let q = mx.reshape(L.slice(convolved, 0, keyRows), [B, S, kHeads, kDim]);
    let k = mx.reshape(L.slice(convolved, keyRows, 2 * keyRows), [B, S, kHeads, kDim]);
    const v = mx.reshape(L.slice(convolved, 2 * keyRows, channels), [B, S, vHeads, vDim]);
    const invScale = kDim ** -0.5;
    const ones = mx.ones([kDim], f32);  // rms_norm without a weight
    q = mx.multiply(mx.array(invScale * invScale, f32), mx.fast.rmsNorm(q, ones, 1e-6));
    k = mx.multiply(mx.array(invScale, f32), mx.fast.rmsNorm(k, ones, 1e-6));
    // gated_delta_update: beta = sigmoid(b), g = exp(-exp(A_log) * softplus(a + dt_bias)).
    const beta = mx.sigmoid(b);
    const g = mx.exp(mx.multiply(mx.negative(mx.exp(aLog)), L.softplus(mx.add(decay, dtBias))));
    const repeat = vHeads / kHeads;
    if (repeat > 1) {
      q = mx.repeat(q, repeat, -2);
      k = mx.repeat(k, repeat, -2);
    }
    let state = mx.zeros([B, vHeads, vDim, kDim], f32);
    const at = (t, time) => mx.squeeze(mx.take(t, mx.array([time], mx.int32), 1), 1);
    const ys = [];
    for (let t = 0; t < S; ++t) {
      const qt = at(q, t), kt = at(k, t), vt = at(v, t), gt = at(g, t), bt = at(beta, t);
      state = mx.multiply(state, mx.expandDims(mx.expandDims(gt, -1), -1));
      const memory = mx.sum(mx.multiply(state, mx.expandDims(kt, -2)), -1);
      const delta = mx.multiply(mx.subtract(vt, memory), mx.expandDims(bt, -1));
      state = mx.add(state, mx.multiply(mx.expandDims(kt, -2), mx.expandDims(delta, -1)));
      ys.push(mx.sum(mx.multiply(state, mx.expandDims(qt, -2)), -1));
    }
    const y = mx.stack(ys, 1);  // [B, S, vHeads, vDim]
    const gated = mx.multiply(norm(y), L.silu(z));
    return out(mx.reshape(gated, [B, S, -1]));
  };
}

// `turn.rope`, when set, turns the rotated part of queries and keys in place of the text positions'.
function gatedAttention(config, w, a, turn) {
  const heads = config.num_attention_heads, kvHeads = config.num_key_value_heads;
  const headDim = config.head_dim ?? config.hidden_size / heads;
  const eps = config.rms_norm_eps;
  const parameters = config.rope_parameters || {};
  const partial = parameters.partial_rotary_factor ?? 0.25;
  const theta = parameters.rope_theta ?? 100000;
  const q = L.Linear(w, a + 'q_proj', config.attention_bias ?? false);
  const k = L.Linear(w, a + 'k_proj', config.attention_bias ?? false);
  const v = L.Linear(w, a + 'v_proj', config.attention_bias ?? false);
  const o = L.Linear(w, a + 'o_proj', config.attention_bias ?? false);
  const qNorm = L.RMSNorm(w, a + 'q_norm', eps), kNorm = L.RMSNorm(w, a + 'k_norm', eps);
  const rope = L.initializeRope(Math.trunc(headDim * partial), theta, false, parameters,
                                config.max_position_embeddings);
  return (x, mask) => {
    const [B, Len] = x.shape;
    const both = mx.reshape(q(x), [B, Len, heads, 2 * headDim]);
    const queries = L.slice(both, 0, headDim);
    const gate = mx.reshape(L.slice(both, headDim, 2 * headDim), [B, Len, -1]);
    const rotate = turn.rope || rope;
    const qs = rotate(mx.transpose(qNorm(queries), [0, 2, 1, 3]));
    const ks = rotate(mx.transpose(kNorm(mx.reshape(k(x), [B, Len, kvHeads, -1])), [0, 2, 1, 3]));
    const vs = L.splitHeads(v(x), kvHeads);
    const output = L.mergeHeads(L.scaledDotProductAttention(qs, ks, vs, headDim ** -0.5, mask));
    return o(mx.multiply(output, mx.sigmoid(gate)));
  };
}

function mlp(w, m) {
  const gate = L.Linear(w, m + 'gate_proj', false), up = L.Linear(w, m + 'up_proj', false);
  const down = L.Linear(w, m + 'down_proj', false);
  return (x) => down(L.swiglu(gate(x), up(x)));
}

function sparseMoeBlock(config, w, m) {
  const routed = sparseBlock({...config, norm_topk_prob: config.norm_topk_prob ?? true}, w, m);
  const shared = mlp(w, m + 'shared_expert.');
  const sharedGate = L.Linear(w, m + 'shared_expert_gate', false);
  return (x) => mx.add(routed(x), mx.multiply(mx.sigmoid(sharedGate(x)), shared(x)));
}

function textModel(config, w, turn = {}) {
  const interval = config.full_attention_interval ?? 4;
  const block = (i, prefix) => {
    const linear = (i + 1) % interval !== 0;
    const attention = linear ? gatedDeltaNet(config, w, prefix + 'linear_attn.')
                             : gatedAttention(config, w, prefix + 'self_attn.', turn);
    const m = prefix + 'mlp.';
    if ((config.num_experts ?? 0) > 0) return {attention, mlp: sparseMoeBlock(config, w, m)};
    return {attention, mlp: mlp(w, m)};
  };
  return decoder(config, w, block, (i, length) => L.attentionMask(length, null), false);
}

function qwen3_5(root, w) {
  const text = root.text_config ? {...root.text_config} : {...root};
  return textModel(text, w.under('language_model.'));
}

// The vision-language model: (tokens, pixels, grids) to {logits, features}.
function model(root, all) {
  const text = root.text_config ? {...root.text_config} : {...root};
  if ((root.vision_config.deepstack_visual_indexes ?? []).length > 0) throw new Error('qwen3_5 takes no deepstack');
  const tower = VL.visionTower(root, all.under('vision_tower.'));
  const turn = {};
  const forward = textModel(text, all.under('language_model.'), turn);
  const heads = text.num_attention_heads;
  const headDim = text.head_dim ?? text.hidden_size / heads;
  const parameters = text.rope_parameters;
  const rotated = Math.trunc(headDim * (parameters.partial_rotary_factor ?? 0.25));
  const section = parameters.mrope_section;
  const base = parameters.rope_theta;
  return (tokens, pixels, grids) => {
    let features = null;
    let embeddings = null;
    if (pixels) {
      ({features} = tower(pixels, grids));
      const at = tokens.filter((t) => t === root.image_token_id).length;
      if (at !== features.shape[0]) throw new Error('image tokens ' + at + ' vs features ' + features.shape[0]);
      const parts = [];
      let f = 0;
      for (const token of tokens) {
        parts.push(token === root.image_token_id ? mx.take(features, mx.array([f++], mx.int32), 0)
                                                 : mx.zeros([1, text.hidden_size], f32));
      }
      const isImage = mx.reshape(mx.array(tokens.map((t) => (t === root.image_token_id ? 1 : 0)), f32), [1, -1, 1]);
      const placed = mx.expandDims(mx.concatenate(parts, 0), 0);
      embeddings = (h) => mx.add(mx.multiply(h, mx.subtract(mx.array(1, f32), isImage)), placed);
    }
    const {cos, sin} = VL.interleavedRotation(V.ropeIndex(root, tokens, grids || []), section, base, rotated);
    turn.rope = (x) => {
      const d = x.shape[x.shape.length - 1];
      const part = L.slice(x, 0, rotated);
      const turned = mx.add(mx.multiply(part, cos), mx.multiply(V.rotateHalf(part), sin));
      return rotated < d ? mx.concatenate([turned, L.slice(x, rotated, d)], -1) : turned;
    };
    return {logits: forward(tokens, embeddings), features};
  };
}

module.exports = qwen3_5;
module.exports.model = model;
