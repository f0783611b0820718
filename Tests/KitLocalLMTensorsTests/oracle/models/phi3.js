// phi3: fused qkv_proj and gate_up_proj, head size hidden / heads, a partial rotary embedding,
// SuScaledRoPE for "longrope" (or "su") scaling with the config's top-level original context.
'use strict';
const L = require('./layers');
const {mx} = L;
const {decoder} = require('./decoder');

module.exports = function phi3(config, w) {
  const heads = config.num_attention_heads;
  const kvHeads = config.num_key_value_heads ?? heads;
  const headDim = config.hidden_size / heads;
  const scale = headDim ** -0.5;
  const ropeDim = Math.trunc(headDim * (config.partial_rotary_factor ?? 1.0));
  const scaling = config.rope_scaling;
  const block = (i, prefix) => {
    const a = prefix + 'self_attn.';
    const qkv = L.Linear(w, a + 'qkv_proj', false), o = L.Linear(w, a + 'o_proj', false);
    let rope;
    if (scaling && (scaling.type === 'longrope' || scaling.type === 'su')) {
      rope = L.SuScaledRoPE(ropeDim, config.rope_theta ?? 10000, config.max_position_embeddings ?? 131072,
                            config.original_max_position_embeddings ?? 4096, scaling.long_factor);
    } else {
      rope = L.RoPE(ropeDim, config.rope_traditional ?? false, config.rope_theta ?? 10000,
                    scaling && scaling.type === 'linear' ? 1 / scaling.factor : 1.0);
    }
    const gateUp = L.Linear(w, prefix + 'mlp.gate_up_proj', false);
    const down = L.Linear(w, prefix + 'mlp.down_proj', false);
    const queryEnd = heads * headDim;
    return {
      attention: (x, mask) => {
        const [queries, keys, values] = mx.split(qkv(x), [queryEnd, queryEnd + kvHeads * headDim], -1);
        const out = L.scaledDotProductAttention(rope(L.splitHeads(queries, heads)), rope(L.splitHeads(keys, kvHeads)),
                                                L.splitHeads(values, kvHeads), scale, mask);
        return o(L.mergeHeads(out));
      },
      mlp: (x) => {
        const [gate, rest] = mx.split(gateUp(x), 2, -1);
        return down(L.swiglu(gate, rest));
      },
    };
  };
  return decoder(config, w, block, (i, length) => L.attentionMask(length, null), false);
};
