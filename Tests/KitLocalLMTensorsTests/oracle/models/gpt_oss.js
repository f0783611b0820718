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

// scaled_dot_product_attention with sinks: each head's sink joins the scores of its row in the
// softmax, and its column is dropped before the values are weighed.
function attentionWithSinks(queries, keys, values, scale, mask, sinks) {
  const repeats = queries.shape[1] / keys.shape[1];
  const k = repeats > 1 ? mx.repeat(keys, repeats, 1) : keys;
  const v = repeats > 1 ? mx.repeat(values, repeats, 1) : values;
  const scores = mx.add(mx.multiply(mx.matmul(queries, mx.swapaxes(k, -1, -2)), mx.array(scale, f32)), mask);
  const [B, H, Lq, S] = scores.shape;
  const sinkColumn = mx.broadcastTo(mx.reshape(sinks, [1, H, 1, 1]), [B, H, Lq, 1]);
  const weights = mx.softmax(mx.concatenate([scores, sinkColumn], -1), -1, true);
  return mx.matmul(L.slice(weights, 0, S), v);
}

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
    const [B, Lx, D] = x.shape;
    const chosen = inds.tolist();
    const rows = [];
    for (let b = 0; b < B; ++b) {
      for (let t = 0; t < Lx; ++t) {
        const row = mx.reshape(mx.take(mx.reshape(x, [B * Lx, D]), mx.array([b * Lx + t], mx.int32), 0), [1, D]);
        const outputs = chosen[b][t].map((e) => {
          const hidden = swigluOAI(experts.gate(row, e), experts.up(row, e), 1.702, limit);
          return experts.down(hidden, e);
        });
        rows.push(mx.concatenate(outputs, 0));
      }
    }
    const y = mx.reshape(mx.stack(rows, 0), [B, Lx, k, D]);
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
        return o(L.mergeHeads(attentionWithSinks(queries, keys, L.splitHeads(v(x), kvHeads), scale, mask, sinks)));
      },
      mlp: mlpBlock(config, w, prefix + 'mlp.'),
    };
  };
  const mask = (i, length) => L.attentionMask(length, types[i] === 'sliding_attention' ? config.sliding_window : null);
  return decoder(config, w, block, mask, false);
}

module.exports = gptOss;
