// qwen2: biases on the query, key and value projections, head size hidden / heads, rotary
// embedding through rope_utils, SwiGLU MLP.
'use strict';
const L = require('./layers');
const {decoder} = require('./decoder');

module.exports = function qwen2(config, w) {
  const heads = config.num_attention_heads;
  const kvHeads = config.num_key_value_heads;
  const headDim = config.hidden_size / heads;
  const scale = headDim ** -0.5;
  const block = (i, prefix) => {
    const a = prefix + 'self_attn.';
    const q = L.Linear(w, a + 'q_proj', true), k = L.Linear(w, a + 'k_proj', true);
    const v = L.Linear(w, a + 'v_proj', true), o = L.Linear(w, a + 'o_proj', false);
    const rope = L.initializeRope(headDim, config.rope_theta ?? 1000000, config.rope_traditional ?? false,
                                  config.rope_scaling, config.max_position_embeddings ?? 32768);
    const m = prefix + 'mlp.';
    const gate = L.Linear(w, m + 'gate_proj', false), up = L.Linear(w, m + 'up_proj', false);
    const down = L.Linear(w, m + 'down_proj', false);
    return {
      attention: (x, mask) => {
        const queries = rope(L.splitHeads(q(x), heads));
        const keys = rope(L.splitHeads(k(x), kvHeads));
        return o(L.mergeHeads(L.scaledDotProductAttention(queries, keys, L.splitHeads(v(x), kvHeads), scale, mask)));
      },
      mlp: (x) => down(L.swiglu(gate(x), up(x))),
    };
  };
  return decoder(config, w, block, (i, length) => L.attentionMask(length, null), true);
};
