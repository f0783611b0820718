// llama (and mistral, which loads as llama): grouped-query attention with rope_utils' rotary
// embedding of the config's scaling, optional biases, a sliding window on every layer of a mistral
// model that gives one, SwiGLU MLP.
'use strict';
const L = require('./layers');
const {decoder} = require('./decoder');

module.exports = function llama(config, w) {
  const heads = config.num_attention_heads;
  const kvHeads = config.num_key_value_heads ?? heads;
  const headDim = config.head_dim || config.hidden_size / heads;
  const scale = headDim ** -0.5;
  const attentionBias = config.attention_bias ?? false;
  const mlpBias = config.mlp_bias ?? false;
  const sliding = config.layer_types
      ? config.layer_types.map((t) => t === 'sliding_attention')
      : Array(config.num_hidden_layers).fill(Boolean(config.sliding_window && config.model_type === 'mistral'));
  const block = (i, prefix) => {
    const a = prefix + 'self_attn.';
    const q = L.Linear(w, a + 'q_proj', attentionBias), k = L.Linear(w, a + 'k_proj', attentionBias);
    const v = L.Linear(w, a + 'v_proj', attentionBias), o = L.Linear(w, a + 'o_proj', attentionBias);
    const rope = L.initializeRope(headDim, config.rope_theta ?? 10000, config.rope_traditional ?? false,
                                  config.rope_scaling, config.max_position_embeddings);
    const m = prefix + 'mlp.';
    const gate = L.Linear(w, m + 'gate_proj', mlpBias), up = L.Linear(w, m + 'up_proj', mlpBias);
    const down = L.Linear(w, m + 'down_proj', mlpBias);
    return {
      attention: (x, mask) => {
        const queries = rope(L.splitHeads(q(x), heads));
        const keys = rope(L.splitHeads(k(x), kvHeads));
        const values = L.splitHeads(v(x), kvHeads);
        return o(L.mergeHeads(L.scaledDotProductAttention(queries, keys, values, scale, mask)));
      },
      mlp: (x) => down(L.swiglu(gate(x), up(x))),
    };
  };
  const mask = (i, length) => L.attentionMask(length, sliding[i] ? config.sliding_window : null);
  return decoder(config, w, block, mask, true);
};
