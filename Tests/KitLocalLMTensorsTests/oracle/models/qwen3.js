// qwen3 and qwen3_moe: an explicit head size, RMSNorm over every head of the queries and keys
// before the rotary embedding, no biases; qwen3_moe's sparse layers route each token through the
// top k experts of a softmax gate (weights renormalised with norm_topk_prob) in a SwitchGLU.
'use strict';
const L = require('./layers');
const {mx} = L;
const {decoder} = require('./decoder');

function sparseBlock(config, w, prefix) {
  const gate = L.Linear(w, prefix + 'gate', false);
  const experts = L.SwitchGLU(w, prefix + 'switch_mlp');
  const k = config.num_experts_per_tok;
  return (x) => {
    const gates = mx.softmax(gate(x), -1, true);
    const size = gates.shape[gates.shape.length - 1];
    const inds = mx.take(mx.argpartition(gates, size - k, -1), mx.arange(size - k, size, 1, mx.int32), -1);
    let scores = mx.takeAlongAxis(gates, inds, -1);
    if (config.norm_topk_prob) scores = mx.divide(scores, mx.sum(scores, -1, true));
    const y = experts(x, inds);
    return mx.sum(mx.multiply(y, mx.expandDims(scores, -1)), -2);
  };
}

function qwen3(config, w) {
  const heads = config.num_attention_heads;
  const kvHeads = config.num_key_value_heads;
  const headDim = config.head_dim ?? config.hidden_size / heads;
  const scale = headDim ** -0.5;
  const eps = config.rms_norm_eps;
  const moe = config.model_type === 'qwen3_moe';
  const block = (i, prefix) => {
    const a = prefix + 'self_attn.';
    const q = L.Linear(w, a + 'q_proj', false), k = L.Linear(w, a + 'k_proj', false);
    const v = L.Linear(w, a + 'v_proj', false), o = L.Linear(w, a + 'o_proj', false);
    const qNorm = L.RMSNorm(w, a + 'q_norm', eps), kNorm = L.RMSNorm(w, a + 'k_norm', eps);
    const rope = moe ? L.RoPE(headDim, false, config.rope_theta, 1.0)
                     : L.initializeRope(headDim, config.rope_theta, false, config.rope_scaling,
                                        config.max_position_embeddings);
    const m = prefix + 'mlp.';
    const sparse = moe && !(config.mlp_only_layers || []).includes(i) && config.num_experts > 0 &&
                   (i + 1) % config.decoder_sparse_step === 0;
    let mlp;
    if (sparse) {
      mlp = sparseBlock(config, w, m);
    } else {
      const gate = L.Linear(w, m + 'gate_proj', false), up = L.Linear(w, m + 'up_proj', false);
      const down = L.Linear(w, m + 'down_proj', false);
      mlp = (x) => down(L.swiglu(gate(x), up(x)));
    }
    const heads4 = (x, count) => mx.reshape(x, [x.shape[0], x.shape[1], count, -1]);
    return {
      attention: (x, mask) => {
        const queries = rope(mx.transpose(qNorm(heads4(q(x), heads)), [0, 2, 1, 3]));
        const keys = rope(mx.transpose(kNorm(heads4(k(x), kvHeads)), [0, 2, 1, 3]));
        return o(L.mergeHeads(L.scaledDotProductAttention(queries, keys, L.splitHeads(v(x), kvHeads), scale, mask)));
      },
      mlp,
    };
  };
  return decoder(config, w, block, (i, length) => L.attentionMask(length, null), true);
}

module.exports = qwen3;
module.exports.sparseBlock = sparseBlock;
