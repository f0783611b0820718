// gpt_oss: attention with biases on every projection and a learnt sink per head (a logit beside
// the keys' scores in the softmax that attends to nothing), sliding-window layers alternating with
// full ones unless layer_types says otherwise, the rotary embedding its rope_scaling gives (YaRN),
// and in every layer a mixture whose router (with a bias) picks the top k logits and weighs them by
// their softmax; each chosen expert is a SwitchGLU with biases and the clamped SwiGLU
// (up + 1) * g * sigmoid(1.702 g), g = min(gate, limit), up within +-limit. The reference keeps
// the limit at 7, which the released configs' swiglu_limit says too: it is read from there.
'use strict';
const L = require('./layers');
const {mx, f32} = L;
const {decoder} = require('./decoder');

function swigluOAI(gate, up, alpha, limit) {
  const g = mx.minimum(gate, mx.array(limit, f32));
  const u = mx.clip(up, mx.array(-limit, f32), mx.array(limit, f32));
  return mx.multiply(mx.add(u, mx.array(1, f32)), mx.multiply(g, mx.sigmoid(mx.multiply(g, mx.array(alpha, f32)))));
}

// MLPBlock: the router's top k, the softmax of their logits, the chosen experts summed by weight.
function mlpBlock(config, w, prefix) {
  const router = L.Linear(w, prefix + 'router', true);
  const experts = {gate: L.StackedLinear(w, prefix + 'experts.gate_proj', true),
                   up: L.StackedLinear(w, prefix + 'experts.up_proj', true),
                   down: L.StackedLinear(w, prefix + 'experts.down_proj', true)};
  const k = config.num_experts_per_tok;
  const limit = config.swiglu_limit ?? 7.0;
  return (x) => {
    const g = router(x);
    const size = g.shape[g.shape.length - 1];
    const inds = mx.take(mx.argpartition(g, size - k, -1), mx.arange(size - k, size, 1, mx.int32), -1);
    const weights = mx.softmax(mx.takeAlongAxis(g, inds, -1), -1, true);
    const y = L.eachChosen(x, inds, (row, e) =>
      experts.down(swigluOAI(experts.gate(row, e), experts.up(row, e), 1.702, limit), e));
    return mx.sum(mx.multiply(y, mx.expandDims(weights, -1)), -2);
  };
}

function gptOss(config, w) {
  const heads = config.num_attention_heads;
  const kvHeads = config.num_key_value_heads;
  const headDim = config.head_dim;
  const scale = 1 / Math.sqrt(headDim);
  const types = config.layer_types ||
      Array.from({length: config.num_hidden_layers}, (_, i) => (i % 2 === 0 ? 'sliding_attention' : 'full_attention'));
  const block = (i, prefix) => {
    const a = prefix + 'self_attn.';
    const q = L.Linear(w, a + 'q_proj', true), k = L.Linear(w, a + 'k_proj', true);
    const v = L.Linear(w, a + 'v_proj', true), o = L.Linear(w, a + 'o_proj', true);
    const sinks = w.get(a + 'sinks').astype(f32);
    const rope = L.initializeRope(headDim, config.rope_theta, false, config.rope_scaling,
                                  config.max_position_embeddings);
    return {
      attention: (x, mask) => {
        const queries = rope(L.splitHeads(q(x), heads));
        const keys = rope(L.splitHeads(k(x), kvHeads));
        return o(L.mergeHeads(L.scaledDotProductAttention(queries, keys, L.splitHeads(v(x), kvHeads), scale, mask,
                                                          sinks)));
      },
      mlp: mlpBlock(config, w, prefix + 'mlp.'),
    };
  };
  const mask = (i, length) => L.attentionMask(length, types[i] === 'sliding_attention' ? config.sliding_window : null);
  return decoder(config, w, block, mask, false);
}

module.exports = gptOss;
