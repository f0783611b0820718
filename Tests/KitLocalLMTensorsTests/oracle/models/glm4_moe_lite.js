// glm4_moe_lite: multi-head latent attention and a mixture behind a sigmoid router.
// Attention: queries from q_b_proj(RMSNorm(q_a_proj(x))) (or q_proj), split per head into an
// unrotated part of qk_nope_head_dim and a rotated one of qk_rope_head_dim; kv_a_proj_with_mqa(x)
// gives the latent (kv_lora_rank, RMSNormed) and one rotated key part every head shares; the
// rotary embedding is the traditional one (adjacent pairs). Each head's keys are the latent times
// its embed_q matrix, its values the latent through its unembed_out matrix (the converter's split
// of kv_b_proj); scores are (q_nope . k + q_pe . k_pe) / sqrt(qk_nope + qk_rope), with the yarn
// mscale_all_dim correction squared when the scaling gives one. The whole sequence takes this
// materialised path, as the reference does for more than one query.
// MLP: dense in the first first_k_dense_replace layers (and off the moe_layer_freq step); else the
// top k experts by sigmoid(gate(x)) + e_score_correction_bias, the groups of n_group outside the
// best topk_group (each scored by its two best) set to zero first, weighted by the unbiased
// sigmoid renormalised (norm_topk_prob) and scaled by routed_scaling_factor, through SwitchGLU,
// plus the shared experts' MLP.
'use strict';
const L = require('./layers');
const {mx, f32} = L;
const {decoder} = require('./decoder');

function mlp(w, m) {
  const gate = L.Linear(w, m + 'gate_proj', false), up = L.Linear(w, m + 'up_proj', false);
  const down = L.Linear(w, m + 'down_proj', false);
  return (x) => down(L.swiglu(gate(x), up(x)));
}

// MultiLinear (quantised): weight [heads, out, in]; head h of x [B, heads, L, *] times its matrix,
// transposed (x W_h^T) or not (x W_h).
function MultiLinear(w, path) {
  const format = w.format(path);
  if (!format) throw new Error(path + ' is not quantized');
  const weight = w.get(path + '.weight');
  const scales = w.get(path + '.scales').astype(f32), biases = w.get(path + '.biases').astype(f32);
  const heads = weight.shape[0];
  const pick = (t, h) => mx.squeeze(mx.take(t, mx.array([h], mx.int32), 0), 0);
  return (x, transpose) => {
    const outputs = [];
    for (let h = 0; h < heads; ++h) {
      const xh = x.shape[1] === 1 ? mx.squeeze(x, 1) : mx.squeeze(mx.take(x, mx.array([h], mx.int32), 1), 1);
      outputs.push(mx.quantizedMatmul(xh, pick(weight, h), pick(scales, h), pick(biases, h), transpose,
                                      format.groupSize, format.bits));
    }
    return mx.stack(outputs, 1);
  };
}

function latentAttention(config, w, a) {
  const heads = config.num_attention_heads;
  const nope = config.qk_nope_head_dim, ropeDim = config.qk_rope_head_dim, rank = config.kv_lora_rank;
  const eps = config.rms_norm_eps;
  let scale = (nope + ropeDim) ** -0.5;
  const scaling = config.rope_scaling;
  if (scaling && scaling.mscale_all_dim && scaling.factor > 1) {
    const s = 0.1 * scaling.mscale_all_dim * Math.log(scaling.factor) + 1.0;
    scale *= s * s;
  }
  let query;
  if (config.q_lora_rank == null) {
    query = L.Linear(w, a + 'q_proj', false);
  } else {
    const down = L.Linear(w, a + 'q_a_proj', config.attention_bias ?? false);
    const norm = L.RMSNorm(w, a + 'q_a_layernorm', eps);
    const up = L.Linear(w, a + 'q_b_proj', false);
    query = (x) => up(norm(down(x)));
  }
  const kvDown = L.Linear(w, a + 'kv_a_proj_with_mqa', config.attention_bias ?? false);
  const kvNorm = L.RMSNorm(w, a + 'kv_a_layernorm', eps);
  const embedQ = MultiLinear(w, a + 'embed_q');
  const unembedOut = MultiLinear(w, a + 'unembed_out');
  const o = L.Linear(w, a + 'o_proj', config.attention_bias ?? false);
  const rope = L.initializeRope(ropeDim, config.rope_theta, true, scaling, config.max_position_embeddings);
  return (x, mask) => {
    const [B, Len] = x.shape;
    const q = mx.transpose(mx.reshape(query(x), [B, Len, heads, nope + ropeDim]), [0, 2, 1, 3]);
    const qNope = L.slice(q, 0, nope), qPe = rope(L.slice(q, nope, nope + ropeDim));
    const compressed = kvDown(x);
    const kPe = rope(mx.transpose(mx.reshape(L.slice(compressed, rank, rank + ropeDim), [B, Len, 1, ropeDim]),
                                  [0, 2, 1, 3]));
    const latent = mx.expandDims(kvNorm(L.slice(compressed, 0, rank)), 1);  // [B, 1, L, rank]
    const peScores = mx.add(mx.matmul(mx.multiply(qPe, mx.array(scale, f32)), mx.swapaxes(kPe, -1, -2)), mask);
    const keys = embedQ(latent, false);      // [B, heads, L, nope]
    const values = unembedOut(latent, true);  // [B, heads, L, v]
    const output = L.scaledDotProductAttention(qNope, keys, values, scale, peScores);
    return o(L.mergeHeads(output));
  };
}

// MoEGate and Glm4MoeLiteMoE.
function sparseBlock(config, w, m) {
  const gateWeight = w.get(m + 'gate.weight').astype(f32);
  const bias = w.get(m + 'gate.e_score_correction_bias').astype(f32);
  const experts = L.SwitchGLU(w, m + 'switch_mlp');
  const shared = config.n_shared_experts ? mlp(w, m + 'shared_experts.') : null;
  return (x) => {
    const [inds, weights] = L.groupExpertSelect(config, mx.matmul(x, mx.transpose(gateWeight)), bias,
                                                config.norm_topk_prob);
    let y = mx.sum(mx.multiply(experts(x, inds), mx.expandDims(weights, -1)), -2);
    if (shared) y = mx.add(y, shared(x));
    return y;
  };
}

// ModelArgs' defaults for what a config leaves out.
const defaults = {n_shared_experts: 1, routed_scaling_factor: 1.8, first_k_dense_replace: 1, moe_layer_freq: 1,
                  norm_topk_prob: true, n_group: 1, topk_group: 1};

module.exports = function glm4_moe_lite(given, w) {
  const config = {...defaults};
  for (const [key, value] of Object.entries(given)) {
    if (value !== null || !(key in defaults)) config[key] = value;
  }
  const block = (i, prefix) => {
    const m = prefix + 'mlp.';
    const sparse = config.n_routed_experts != null && i >= config.first_k_dense_replace &&
                   i % config.moe_layer_freq === 0;
    return {attention: latentAttention(config, w, prefix + 'self_attn.'), mlp: sparse ? sparseBlock(config, w, m)
                                                                                      : mlp(w, m)};
  };
  return decoder(config, w, block, (i, length) => L.attentionMask(length, null), false);
};
