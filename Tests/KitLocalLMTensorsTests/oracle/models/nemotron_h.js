// nemotron_h: under "backbone.", one block per layer as hybrid_override_pattern spells them, each
// x + mixer(RMSNorm(x)):
// - 'M', Mamba-2: in_proj(x) splits into a gate z (heads * head_dim), the convolution's input
//   (x, then B and C of n_groups groups of ssm_state_size) and a step per head; the input through
//   a causal depthwise conv1d (with its bias) and SiLU; per head, dt = clip(softplus(dt + dt_bias))
//   and a state [head_dim, state] that becomes exp(-exp(A_log) dt) state + dt x B^T, read as
//   state C + D x (the recurrence ssm_update's kernel runs; the whole sequence here from zero);
//   then SiLU(z) times it, RMSNorm over each group of inner / n_groups without a weight, times the
//   norm's weight, out_proj;
// - '*', attention without rotary embedding, scaled by 1/sqrt(head_dim);
// - '-', down_proj(relu(up_proj(x))^2);
// - 'E', the top k experts by sigmoid(gate(x)) + e_score_correction_bias (groups as glm4_moe_lite's
//   choice), weighted by the unbiased sigmoid (renormalised with norm_topk_prob) times
//   routed_scaling_factor, through SwitchMLP of squared ReLU (fc1, fc2), plus the shared expert;
//   with moe_latent_size the experts see fc1_latent_proj(x) and their sum goes through
//   fc2_latent_proj (the router and the shared expert see x).
// The head is lm_head, the final norm norm_f.
// A Puzzle model gives block_configs in place of the pattern: one entry per layer whose block_type
// names its block, a mixture's entry overriding moe_intermediate_size, num_experts_per_tok and
// n_routed_experts for its layer (ModelArgs.for_layer); its Mamba-2 projections take use_bias, and
// without time_step_limit its steps are kept at time_step_min or above.
'use strict';
const L = require('./layers');
const {mx, f32} = L;

function mamba(config, w, m) {
  const heads = config.mamba_num_heads, headDim = config.mamba_head_dim;
  const stateSize = config.ssm_state_size, groups = config.n_groups;
  const inner = heads * headDim, channels = inner + 2 * groups * stateSize;
  const kernel = config.conv_kernel;
  const projectionBias = (config.block_configs ? config.use_bias : config.mamba_proj_bias) ?? false;
  const inProj = L.Linear(w, m + 'in_proj', projectionBias);
  const outProj = L.Linear(w, m + 'out_proj', projectionBias);
  const conv = w.get(m + 'conv1d.weight').astype(f32);
  const convBias = (config.use_conv_bias ?? true) ? w.get(m + 'conv1d.bias').astype(f32) : null;
  const aLog = w.get(m + 'A_log').astype(f32), dtBias = w.get(m + 'dt_bias').astype(f32);
  const D = w.get(m + 'D').astype(f32);
  const normWeight = w.get(m + 'norm.weight').astype(f32);
  const limit = config.time_step_limit ||
      [config.block_configs && config.time_step_min != null ? config.time_step_min : 0, Infinity];
  const lower = typeof limit[0] === 'number' ? limit[0] : 0;
  const upper = typeof limit[1] === 'number' ? limit[1] : Infinity;
  const groupSize = inner / groups;
  return (x) => {
    const [B, S] = x.shape;
    const projected = inProj(x);
    const z = L.slice(projected, 0, inner);
    const input = L.slice(projected, inner, inner + channels);
    const dtRaw = L.slice(projected, inner + channels, inner + channels + heads);
    const padded = mx.concatenate([mx.zeros([B, kernel - 1, channels], f32), input], 1);
    let convolved = mx.conv1d(padded, conv, 1, 0, 1, channels);
    if (convBias) convolved = mx.add(convolved, convBias);
    convolved = L.silu(convolved);
    const xs = mx.reshape(L.slice(convolved, 0, inner), [B, S, heads, headDim]);
    const Bs = mx.reshape(L.slice(convolved, inner, inner + groups * stateSize), [B, S, groups, stateSize]);
    const Cs = mx.reshape(L.slice(convolved, inner + groups * stateSize, channels), [B, S, groups, stateSize]);
    let dt = L.softplus(mx.add(dtRaw, dtBias));
    dt = mx.maximum(dt, mx.array(lower, f32));
    if (Number.isFinite(upper)) dt = mx.minimum(dt, mx.array(upper, f32));
    const A = mx.negative(mx.exp(aLog));
    const repeat = heads / groups;
    const at = (t, time) => mx.squeeze(mx.take(t, mx.array([time], mx.int32), 1), 1);
    let state = mx.zeros([B, heads, headDim, stateSize], f32);
    const ys = [];
    for (let t = 0; t < S; ++t) {
      const xt = at(xs, t);                                      // [B, heads, headDim]
      const bt = mx.repeat(at(Bs, t), repeat, 1);                // [B, heads, state]
      const ct = mx.repeat(at(Cs, t), repeat, 1);
      const dtt = at(dt, t);                                     // [B, heads]
      const decay = mx.exp(mx.multiply(A, dtt));
      state = mx.add(mx.multiply(state, mx.expandDims(mx.expandDims(decay, -1), -1)),
                     mx.multiply(mx.expandDims(mx.multiply(xt, mx.expandDims(dtt, -1)), -1), mx.expandDims(bt, -2)));
      const yt = mx.add(mx.sum(mx.multiply(state, mx.expandDims(ct, -2)), -1),
                        mx.multiply(xt, mx.expandDims(D, -1)));
      ys.push(yt);
    }
    let y = mx.reshape(mx.stack(ys, 1), [B, S, inner]);
    y = L.swiglu(z, y);
    const grouped = mx.reshape(y, [B, S, groups, groupSize]);
    const normed = mx.reshape(mx.fast.rmsNorm(grouped, mx.ones([groupSize], f32), config.layer_norm_epsilon),
                              [B, S, inner]);
    return outProj(mx.multiply(normWeight, normed));
  };
}

function attention(config, w, m) {
  const heads = config.num_attention_heads, kvHeads = config.num_key_value_heads;
  const headDim = config.head_dim ?? config.hidden_size / heads;
  const bias = config.attention_bias ?? false;
  const q = L.Linear(w, m + 'q_proj', bias), k = L.Linear(w, m + 'k_proj', bias);
  const v = L.Linear(w, m + 'v_proj', bias), o = L.Linear(w, m + 'o_proj', bias);
  return (x, mask) => o(L.mergeHeads(L.scaledDotProductAttention(L.splitHeads(q(x), heads), L.splitHeads(k(x), kvHeads),
                                                                   L.splitHeads(v(x), kvHeads), headDim ** -0.5, mask)));
}

function mlp(w, m, bias) {
  const up = L.Linear(w, m + 'up_proj', bias), down = L.Linear(w, m + 'down_proj', bias);
  return (x) => down(L.squaredReLU(up(x)));
}

// MoEGate and NemotronHMoE.
function experts(config, w, m) {
  const gateWeight = w.get(m + 'gate.weight').astype(f32);
  const bias = w.get(m + 'gate.e_score_correction_bias').astype(f32);
  const switched = L.SwitchGLU(w, m + 'switch_mlp', true);
  const shared = config.n_shared_experts ? mlp(w, m + 'shared_experts.', config.mlp_bias ?? false) : null;
  const latent = config.moe_latent_size != null;
  const down = latent ? L.Linear(w, m + 'fc1_latent_proj', config.mlp_bias ?? false) : null;
  const up = latent ? L.Linear(w, m + 'fc2_latent_proj', config.mlp_bias ?? false) : null;
  return (x) => {
    const [inds, weights] = L.groupExpertSelect(config, mx.matmul(x, mx.transpose(gateWeight)), bias,
                                                config.norm_topk_prob);
    let y = mx.sum(mx.multiply(switched(latent ? down(x) : x, inds), mx.expandDims(weights, -1)), -2);
    if (latent) y = up(y);
    if (shared) y = mx.add(y, shared(x));
    return y;
  };
}

const blockLetters = {full_attention: '*', linear_attention: 'M', moe: 'E', mlp: '-', attention: '*', mamba: 'M',
                      conv: 'M'};
const blockwise = ['moe_intermediate_size', 'num_experts_per_tok', 'n_routed_experts'];

module.exports = function nemotron_h(config, w) {
  let pattern = config.hybrid_override_pattern;
  if (config.block_configs) {
    pattern = config.block_configs.map((block) => {
      const letter = blockLetters[block.block_type];
      if (!letter) throw new Error('block_type ' + block.block_type);
      return letter;
    });
  }
  if (typeof pattern === 'string') pattern = pattern.split('');
  const forLayer = (i) => {
    if (!config.block_configs) return config;
    const own = {...config};
    for (const name of blockwise) {
      if (config.block_configs[i][name] != null) own[name] = config.block_configs[i][name];
    }
    return own;
  };
  const eps = config.layer_norm_epsilon;
  const embed = L.Embedding(w, 'backbone.embeddings');
  const blocks = pattern.map((kind, i) => {
    const config = forLayer(i);
    const prefix = `backbone.layers.${i}.`;
    const m = prefix + 'mixer.';
    const norm = L.RMSNorm(w, prefix + 'norm', eps);
    if (kind === 'M') return {kind, norm, mixer: mamba(config, w, m)};
    if (kind === '*') return {kind, norm, mixer: attention(config, w, m)};
    if (kind === '-') return {kind, norm, mixer: mlp(w, m, config.mlp_bias ?? false)};
    if (kind === 'E') return {kind, norm, mixer: experts(config, w, m)};
    throw new Error('block ' + kind);
  });
  const normF = L.RMSNorm(w, 'backbone.norm_f', eps);
  const head = L.Linear(w, 'lm_head', false);
  return (tokens) => {
    let h = embed.lookup(mx.array([tokens], mx.int32));
    const mask = L.attentionMask(tokens.length, null);
    for (const block of blocks) h = mx.add(h, block.mixer(block.norm(h), mask));
    return mx.squeeze(head(normF(h)), 0);
  };
};
