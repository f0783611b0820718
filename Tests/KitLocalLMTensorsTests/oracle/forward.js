// The logits of a generated model for a token sequence, computed by real MLX in float32 from the
// model folder: node forward.js <model folder> <output .safetensors> <token ids, comma separated>.
// Every quantised matrix is dequantised by MLX and the decoder is written out with MLX's own
// operations (fast rmsNorm and rope, softmax, matmul), independently of the runtime under test.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const {core: mx} = require('@frost-beta/mlx');

const [directory, output, tokenList] = process.argv.slice(2);
const config = JSON.parse(fs.readFileSync(path.join(directory, 'config.json'), 'utf8'));
const tensors = mx.load(path.join(directory, 'model.safetensors'));
const f32 = mx.float32;
const tokens = tokenList.split(',').map(Number);
const T = tokens.length;
const H = config.hidden_size;
const heads = config.num_attention_heads;
const kvHeads = config.num_key_value_heads;
const headDim = config.head_dim || H / heads;
const eps = config.rms_norm_eps;

function dense(name) {
  const q = config.quantization;
  if (tensors[name + '.scales']) {
    return mx.dequantize(tensors[name + '.weight'], tensors[name + '.scales'].astype(f32),
                         tensors[name + '.biases'].astype(f32), q.group_size, q.bits);
  }
  return tensors[name + '.weight'].astype(f32);
}

function linear(x, name, matrix) {
  const w = matrix || dense(name);
  let y = mx.matmul(x, mx.transpose(w, [1, 0]));
  if (!matrix && tensors[name + '.bias']) y = mx.add(y, tensors[name + '.bias'].astype(f32));
  return y;
}

function columns(x, from, to) { return mx.take(x, mx.arange(from, to, 1, mx.int32), 1); }
function silu(x) { return mx.multiply(x, mx.sigmoid(x)); }
function norm(x, name) { return mx.fast.rmsNorm(x, tensors[name + '.weight'].astype(f32), eps); }

// Rotary embedding over the first `dims` values of each head: MLX's own for plain scaling, the
// long-context form (per-pair factors, scaled input) written out with array math.
const rotaryDims = Math.floor(headDim * (config.partial_rotary_factor || 1) / 2) * 2;
const scaling = config.rope_scaling;
function rope(x) {  // [heads, T, headDim]
  if (!scaling || scaling.type === 'default') return mx.fast.rope(x, rotaryDims, false, config.rope_theta, 1.0, 0);
  if (scaling.type !== 'longrope') throw new Error('rope scaling ' + scaling.type);
  const original = config.original_max_position_embeddings;
  const scale = Math.sqrt(1 + Math.log(config.max_position_embeddings / original) / Math.log(original));
  const half = rotaryDims / 2;
  const values = x.tolist();
  for (const head of values) {
    for (let p = 0; p < head.length; ++p) {
      const v = head[p];
      for (let i = 0; i < rotaryDims; ++i) v[i] *= scale;
      const rotated = v.slice();
      for (let i = 0; i < half; ++i) {
        const inverse = 1 / (scaling.long_factor[i] * Math.pow(config.rope_theta, (2 * i) / rotaryDims));
        const angle = p * inverse;
        rotated[i] = v[i] * Math.cos(angle) - v[i + half] * Math.sin(angle);
        rotated[i + half] = v[i] * Math.sin(angle) + v[i + half] * Math.cos(angle);
      }
      head[p] = rotated;
    }
  }
  return mx.array(values, f32);
}

function splitHeads(x, count) { return mx.transpose(mx.reshape(x, [T, count, headDim]), [1, 0, 2]); }

const maskRows = [];
for (let i = 0; i < T; ++i) {
  const row = [];
  for (let j = 0; j < T; ++j) {
    const inWindow = !config.sliding_window || i - j < config.sliding_window;
    row.push(j <= i && inWindow ? 0 : -Infinity);
  }
  maskRows.push(row);
}
const mask = mx.array(maskRows, f32);

function attention(h, prefix) {
  let q, k, v;
  if (tensors[prefix + 'qkv_proj.weight']) {
    const qkv = linear(h, prefix + 'qkv_proj');
    q = columns(qkv, 0, heads * headDim);
    k = columns(qkv, heads * headDim, (heads + kvHeads) * headDim);
    v = columns(qkv, (heads + kvHeads) * headDim, (heads + 2 * kvHeads) * headDim);
  } else {
    q = linear(h, prefix + 'q_proj');
    k = linear(h, prefix + 'k_proj');
    v = linear(h, prefix + 'v_proj');
  }
  q = splitHeads(q, heads);
  k = splitHeads(k, kvHeads);
  v = splitHeads(v, kvHeads);
  if (tensors[prefix + 'q_norm.weight']) {
    q = norm(q, prefix + 'q_norm');
    k = norm(k, prefix + 'k_norm');
  }
  q = rope(q);
  k = rope(k);
  k = mx.repeat(k, heads / kvHeads, 0);
  v = mx.repeat(v, heads / kvHeads, 0);
  const scores = mx.add(mx.multiply(mx.matmul(q, mx.transpose(k, [0, 2, 1])), mx.array(1 / Math.sqrt(headDim))), mask);
  const out = mx.matmul(mx.softmax(scores, -1), v);
  return linear(mx.reshape(mx.transpose(out, [1, 0, 2]), [T, heads * headDim]), prefix + 'o_proj');
}

function gated(h, prefix) {
  if (tensors[prefix + 'gate_up_proj.weight']) {
    const both = linear(h, prefix + 'gate_up_proj');
    const inner = both.shape[1] / 2;
    return linear(mx.multiply(silu(columns(both, 0, inner)), columns(both, inner, 2 * inner)), prefix + 'down_proj');
  }
  return linear(mx.multiply(silu(linear(h, prefix + 'gate_proj')), linear(h, prefix + 'up_proj')), prefix + 'down_proj');
}

function experts(h, prefix) {
  const probabilities = mx.softmax(linear(h, prefix + 'gate'), -1).tolist();
  const gate = dense(prefix + 'switch_mlp.gate_proj');
  const up = dense(prefix + 'switch_mlp.up_proj');
  const down = dense(prefix + 'switch_mlp.down_proj');
  const expert = (w, e) => mx.take(w, mx.array([e], mx.int32), 0).reshape([w.shape[1], w.shape[2]]);
  const rows = [];
  for (let t = 0; t < T; ++t) {
    const order = probabilities[t].map((p, e) => [p, e]).sort((a, b) => b[0] - a[0]).slice(0, config.num_experts_per_tok);
    const total = order.reduce((sum, [p]) => sum + p, 0);
    const x = mx.take(h, mx.array([t], mx.int32), 0);
    let sum = mx.zeros([1, H], f32);
    for (const [p, e] of order) {
      const weight = config.norm_topk_prob ? p / total : p;
      const y = linear(mx.multiply(silu(linear(x, null, expert(gate, e))), linear(x, null, expert(up, e))), null,
                       expert(down, e));
      sum = mx.add(sum, mx.multiply(y, mx.array(weight)));
    }
    rows.push(sum);
  }
  return mx.concatenate(rows, 0);
}

let x = mx.take(dense('model.embed_tokens'), mx.array(tokens, mx.int32), 0);
for (let i = 0; i < config.num_hidden_layers; ++i) {
  const prefix = `model.layers.${i}.`;
  x = mx.add(x, attention(norm(x, prefix + 'input_layernorm'), prefix + 'self_attn.'));
  const h = norm(x, prefix + 'post_attention_layernorm');
  x = mx.add(x, tensors[prefix + 'mlp.gate.weight'] ? experts(h, prefix + 'mlp.') : gated(h, prefix + 'mlp.'));
}
x = norm(x, 'model.norm');
const head = tensors['lm_head.weight'] ? 'lm_head' : 'model.embed_tokens';
mx.saveSafetensors(output, {logits: linear(x, head)});
