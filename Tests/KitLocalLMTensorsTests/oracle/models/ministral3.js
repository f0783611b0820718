// ministral3, the language model of mistral3: llama-style attention without biases, the rotary
// embedding of rope_parameters (YaRN on the released models), queries scaled by position
// (1 + llama_4_scaling_beta * ln(1 + floor(p / original_max_position_embeddings))), layer_types
// for the sliding-window layers, SwiGLU MLP.
'use strict';
const L = require('./layers');
const {mx, f32} = L;
const {decoder} = require('./decoder');

module.exports = function ministral3(config, w) {
  const heads = config.num_attention_heads;
  const kvHeads = config.num_key_value_heads ?? heads;
  const headDim = config.head_dim || config.hidden_size / heads;
  const scale = headDim ** -0.5;
  const parameters = config.rope_parameters;
  const layerTypes = config.layer_types || Array(config.num_hidden_layers).fill('full_attention');
  const attentionScale = (length) => {
    const positions = mx.arange(0, length, 1, f32);
    const steps = mx.floor(mx.divide(positions, mx.array(parameters.original_max_position_embeddings, f32)));
    const scaling = mx.add(mx.array(1, f32),
                           mx.multiply(mx.array(parameters.llama_4_scaling_beta, f32),
                                       mx.log(mx.add(mx.array(1, f32), steps))));
    return mx.reshape(scaling, [length, 1]);
  };
  const block = (i, prefix) => {
    const a = prefix + 'self_attn.';
    const q = L.Linear(w, a + 'q_proj', false), k = L.Linear(w, a + 'k_proj', false);
    const v = L.Linear(w, a + 'v_proj', false), o = L.Linear(w, a + 'o_proj', false);
    const rope = L.initializeRope(headDim, parameters.rope_theta, false, parameters, config.max_position_embeddings);
    const m = prefix + 'mlp.';
    const gate = L.Linear(w, m + 'gate_proj', false), up = L.Linear(w, m + 'up_proj', false);
    const down = L.Linear(w, m + 'down_proj', false);
    return {
      attention: (x, mask) => {
        const queries = mx.multiply(rope(L.splitHeads(q(x), heads)), attentionScale(x.shape[1]));
        const keys = rope(L.splitHeads(k(x), kvHeads));
        return o(L.mergeHeads(L.scaledDotProductAttention(queries, keys, L.splitHeads(v(x), kvHeads), scale, mask)));
      },
      mlp: (x) => down(mx.multiply(L.silu(gate(x)), up(x))),
    };
  };
  const mask = (i, length) =>
    L.attentionMask(length, layerTypes[i] === 'sliding_attention' ? config.sliding_window : null);
  return decoder(config, w, block, mask, true);
};
