// gemma4: the text model of its text_config (gemma4_text) under "language_model.".
// The embedding scaled by sqrt(hidden_size); with hidden_size_per_layer_input, each token's
// per-layer inputs: its row of embed_tokens_per_layer times sqrt(width), plus the RMSNorm of a
// plain projection of the scaled embedding times 1/sqrt(hidden), all over sqrt(2). Each layer:
// x + post_attention_layernorm(attention(input_layernorm(x))), then
// h + post_feedforward_layernorm(mlp(pre_feedforward_layernorm(h))) with a GELU-gated MLP, then
// h + post_per_layer_input_norm(per_layer_projection(gelu(per_layer_input_gate(h)) * input)),
// all times layer_scalar. Attention: RMSNorm of each head of queries and keys, of values without
// a weight, scale 1; sliding layers of head_dim within sliding_window, full layers of
// global_head_dim; each turned by the rotary embedding of its layer type's rope_parameters; with
// attention_k_eq_v the full layers' values are the keys' projection. The last
// num_kv_shared_layers layers take the keys and values of the last earlier layer of their type.
// With enable_moe_block (the 26B-A4B rows) the feed-forward part is the MLP's output normed by
// post_feedforward_layernorm_1 plus the experts' normed by post_feedforward_layernorm_2, both
// through post_feedforward_layernorm: the experts take pre_feedforward_layernorm_2(h); the router
// takes h normed without a weight, times 1/sqrt(hidden) and its scale, picks the top_k_experts
// of its logits and weighs them by their softmax probabilities renormalised over the chosen, times
// each chosen expert's per_expert_scale; each expert is a GELU-gated SwitchGLU.
// Logits: the tied head, then tanh(x / cap) * cap.
// With images and use_bidirectional_attention "vision" (the larger rows) the sliding layers let an
// image's tokens see one another both ways, as the model's own masks do (MLX-VLM's leave this out).
'use strict';
const L = require('./layers');
const {mx, f32} = L;

function geluApprox(x) {
  const cube = mx.multiply(mx.multiply(x, x), x);
  const inner = mx.multiply(mx.array(Math.sqrt(2 / Math.PI), f32), mx.add(x, mx.multiply(mx.array(0.044715, f32), cube)));
  return mx.multiply(mx.multiply(mx.array(0.5, f32), x), mx.add(mx.array(1, f32), mx.tanh(inner)));
}

function rmsNormNoScale(x, eps) {
  return mx.fast.rmsNorm(x, mx.ones([x.shape[x.shape.length - 1]], f32), eps);
}

// rope_utils.ProportionalRoPE: the whole head in pairs (i, i + dims/2), of which the first
// rotated/2 turn at factor * base^(2i/dims) and the rest at an infinite period.
function proportionalRope(dims, rotated, base, factor) {
  const exponents = mx.divide(mx.arange(0, rotated, 2, f32), mx.array(dims, f32));
  const freqs = mx.concatenate([mx.multiply(mx.array(factor, f32), mx.power(mx.array(base, f32), exponents)),
                                mx.full([(dims - rotated) / 2], Infinity, f32)]);
  return (x, offset = 0) => L.ropeWithFrequencies(x, dims, freqs, offset);
}

function rope(config, kind, dims) {
  const parameters = (config.rope_parameters || {})[kind] || {};
  const base = parameters.rope_theta ?? 10000.0;
  if ((parameters.rope_type || parameters.type) === 'proportional') {
    return proportionalRope(dims, Math.trunc(dims * (parameters.partial_rotary_factor ?? 1.0)), base,
                            parameters.factor ?? 1.0);
  }
  return L.initializeRope(dims, base, false, parameters, config.max_position_embeddings);
}

function textModel(config, w) {
  const eps = config.rms_norm_eps;
  const layers = config.num_hidden_layers;
  const hidden = config.hidden_size;
  let types = config.layer_types;
  if (!types) {
    const pattern = config.sliding_window_pattern ?? 5;
    types = Array.from({length: layers}, (_, i) => ((i + 1) % pattern === 0 ? 'full_attention' : 'sliding_attention'));
  }
  const firstShared = layers - (config.num_kv_shared_layers ?? 20);
  const width = config.hidden_size_per_layer_input ?? 256;
  const embed = L.Embedding(w, 'model.embed_tokens');
  const perLayer = width ? {
    embed: L.Embedding(w, 'model.embed_tokens_per_layer'),
    projection: w.get('model.per_layer_model_projection.weight').astype(f32),
    norm: L.RMSNorm(w, 'model.per_layer_projection_norm', eps),
  } : null;

  const blocks = [];
  for (let i = 0; i < layers; ++i) {
    const p = `model.layers.${i}.`, a = p + 'self_attn.';
    const kind = types[i];
    const sliding = kind === 'sliding_attention';
    const headDim = sliding ? config.head_dim : (config.global_head_dim || config.head_dim);
    const kEqV = (config.attention_k_eq_v ?? false) && !sliding;
    const kvHeads = kEqV && config.num_global_key_value_heads != null ? config.num_global_key_value_heads
                                                                      : config.num_key_value_heads;
    const isShared = i >= firstShared && firstShared > 0;
    const earlier = types.slice(0, firstShared);
    const lastOfKind = earlier.lastIndexOf(kind);
    const double = (config.use_double_wide_mlp ?? true) && isShared;
    blocks.push({
      sliding, headDim, kvHeads, kEqV, isShared,
      sharedIndex: isShared ? lastOfKind : null,
      stores: !isShared && i === lastOfKind,
      q: L.Linear(w, a + 'q_proj', false),
      k: isShared ? null : L.Linear(w, a + 'k_proj', false),
      v: isShared || kEqV ? null : L.Linear(w, a + 'v_proj', false),
      o: L.Linear(w, a + 'o_proj', false),
      qNorm: L.RMSNorm(w, a + 'q_norm', eps),
      kNorm: isShared ? null : L.RMSNorm(w, a + 'k_norm', eps),
      rope: rope(config, sliding ? 'sliding_attention' : 'full_attention', headDim),
      gate: L.Linear(w, p + 'mlp.gate_proj', false), up: L.Linear(w, p + 'mlp.up_proj', false),
      down: L.Linear(w, p + 'mlp.down_proj', false), double,
      inputNorm: L.RMSNorm(w, p + 'input_layernorm', eps),
      postAttentionNorm: L.RMSNorm(w, p + 'post_attention_layernorm', eps),
      preFeedforwardNorm: L.RMSNorm(w, p + 'pre_feedforward_layernorm', eps),
      postFeedforwardNorm: L.RMSNorm(w, p + 'post_feedforward_layernorm', eps),
      perLayerGate: width ? L.Linear(w, p + 'per_layer_input_gate', false) : null,
      perLayerProjection: width ? L.Linear(w, p + 'per_layer_projection', false) : null,
      perLayerNorm: width ? L.RMSNorm(w, p + 'post_per_layer_input_norm', eps) : null,
      scalar: w.get(p + 'layer_scalar').astype(f32),
      moe: config.enable_moe_block ? {
        proj: L.Linear(w, p + 'router.proj', false),
        scale: w.get(p + 'router.scale').astype(f32),
        perExpertScale: w.get(p + 'router.per_expert_scale').astype(f32),
        gate: L.StackedLinear(w, p + 'experts.switch_glu.gate_proj', false),
        up: L.StackedLinear(w, p + 'experts.switch_glu.up_proj', false),
        down: L.StackedLinear(w, p + 'experts.switch_glu.down_proj', false),
        mlpNorm: L.RMSNorm(w, p + 'post_feedforward_layernorm_1', eps),
        inputNorm: L.RMSNorm(w, p + 'pre_feedforward_layernorm_2', eps),
        outputNorm: L.RMSNorm(w, p + 'post_feedforward_layernorm_2', eps),
      } : null,
    });
  }
  const norm = L.RMSNorm(w, 'model.norm', eps);
  const cap = config.final_logit_softcapping ?? 30.0;
  const k = config.top_k_experts;
  // Router and Experts of the reference.
  const experts = (moe, h) => {
    const routed = mx.multiply(mx.multiply(rmsNormNoScale(h, eps), mx.array(hidden ** -0.5, f32)), moe.scale);
    const scores = moe.proj(routed);
    const probabilities = mx.softmax(scores, -1, true);
    const size = scores.shape[scores.shape.length - 1];
    const inds = mx.take(mx.argpartition(scores, size - k, -1), mx.arange(size - k, size, 1, mx.int32), -1);
    let weights = mx.takeAlongAxis(probabilities, inds, -1);
    weights = mx.multiply(mx.divide(weights, mx.sum(weights, -1, true)), mx.take(moe.perExpertScale, inds, 0));
    const x = moe.inputNorm(h);
    const y = L.eachChosen(x, inds, (row, e) =>
      moe.down(mx.multiply(geluApprox(moe.gate(row, e)), moe.up(row, e)), e));
    return moe.outputNorm(mx.sum(mx.multiply(y, mx.expandDims(weights, -1)), -2));
  };

  // `images`, when given: {token, place(h)}, the image token (whose per-layer rows are the padding
  // token's) and the scaled embeddings with the image features scattered in.
  return (tokens, images = null) => {
    const ids = mx.array([tokens], mx.int32);
    const length = tokens.length;
    let h = mx.multiply(embed.lookup(ids), mx.array(hidden ** 0.5, f32));
    if (images) h = images.place(h);
    let perLayerInputs = null;
    if (perLayer) {
      const textIds = images ? mx.array([tokens.map((t) => (t === images.token ? config.pad_token_id ?? 0 : t))], mx.int32)
                             : ids;
      const rows = mx.multiply(perLayer.embed.lookup(textIds), mx.array(width ** 0.5, f32));
      const own = mx.reshape(rows, [1, length, layers, width]);
      let projected = mx.multiply(mx.matmul(h, mx.transpose(perLayer.projection)), mx.array(hidden ** -0.5, f32));
      projected = perLayer.norm(mx.reshape(projected, [1, length, layers, width]));
      perLayerInputs = mx.multiply(mx.add(projected, own), mx.array(2.0 ** -0.5, f32));
    }
    const globalMask = L.attentionMask(length, null);
    let slidingMask = L.attentionMask(length, config.sliding_window);
    if (images && config.use_bidirectional_attention === 'vision') {
      // The larger rows (the model's own create_causal_mask_mapping): in the sliding layers a
      // token also sees every token of its own image, the run of image tokens it is in, both ways.
      const block = [];
      let next = -1;
      tokens.forEach((t, i) => {
        if (t !== images.token) block.push(-1);
        else block.push(i > 0 && tokens[i - 1] === images.token ? next : ++next);
      });
      const same = mx.array(block.map((b) => block.map((c) => (b >= 0 && b === c ? 1 : 0))), mx.bool_);
      slidingMask = mx.where(same, mx.array(0, f32), slidingMask);
    }
    const stored = {};
    blocks.forEach((b, i) => {
      const x = b.inputNorm(h);
      const queries = b.rope(mx.transpose(b.qNorm(mx.reshape(b.q(x), [1, length, config.num_attention_heads, b.headDim])),
                                          [0, 2, 1, 3]));
      let keys, values;
      if (b.isShared && stored[b.sharedIndex]) {
        [keys, values] = stored[b.sharedIndex];
      } else {
        const projectedKeys = mx.reshape(b.k(x), [1, length, b.kvHeads, b.headDim]);
        const rawValues = b.kEqV ? projectedKeys : mx.reshape(b.v(x), [1, length, b.kvHeads, b.headDim]);
        keys = b.rope(mx.transpose(b.kNorm(projectedKeys), [0, 2, 1, 3]));
        values = mx.transpose(rmsNormNoScale(rawValues, eps), [0, 2, 1, 3]);
      }
      if (b.stores) stored[i] = [keys, values];
      const attended = L.mergeHeads(L.scaledDotProductAttention(queries, keys, values, 1.0,
                                                                b.sliding ? slidingMask : globalMask));
      h = mx.add(h, b.postAttentionNorm(b.o(attended)));
      const m = b.preFeedforwardNorm(h);
      let feedForward = b.down(mx.multiply(geluApprox(b.gate(m)), b.up(m)));
      if (b.moe) feedForward = mx.add(b.moe.mlpNorm(feedForward), experts(b.moe, h));
      h = mx.add(h, b.postFeedforwardNorm(feedForward));
      if (perLayerInputs) {
        const input = mx.squeeze(mx.take(perLayerInputs, mx.array([i], mx.int32), 2), 2);
        const gated = mx.multiply(geluApprox(b.perLayerGate(h)), input);
        h = mx.add(h, b.perLayerNorm(b.perLayerProjection(gated)));
      }
      h = mx.multiply(h, b.scalar);
    });
    const logits = embed.asLinear(norm(h));
    return mx.squeeze(mx.multiply(mx.tanh(mx.divide(logits, mx.array(cap, f32))), mx.array(cap, f32)), 0);
  };
}

function gemma4(root, w) {
  const text = root.text_config ? {...root.text_config} : {...root};
  if (root.text_config) text.vocab_size = root.vocab_size ?? text.vocab_size;
  return textModel(text, root.text_config ? w.under('language_model.') : w);
}

// The vision-language model (vision.js): (tokens, patches, grids) to {logits, features}, the
// patches as the tower's patchify lays them out (gemma4_vision.js).
function model(root, all) {
  const tower = require('./gemma4_vision').visionModel(root, all);
  const forward = gemma4(root, all);
  const hidden = root.text_config.hidden_size;
  return (tokens, pixels, grids) => {
    let features = null, images = null;
    if (pixels) {
      features = tower(pixels, grids[0]);
      const imageToken = root.image_token_id;
      const count = tokens.filter((t) => t === imageToken).length;
      if (count !== features.shape[0]) throw new Error('image tokens ' + count + ' vs features ' + features.shape[0]);
      // masked_scatter: the features in order at the image tokens.
      const parts = [];
      let f = 0;
      for (const t of tokens) {
        parts.push(t === imageToken ? mx.take(features, mx.array([f++], mx.int32), 0) : mx.zeros([1, hidden], f32));
      }
      const isImage = mx.reshape(mx.array(tokens.map((t) => (t === imageToken ? 1 : 0)), f32), [1, -1, 1]);
      const placed = mx.expandDims(mx.concatenate(parts, 0), 0);
      images = {token: imageToken,
                place: (h) => mx.add(mx.multiply(h, mx.subtract(mx.array(1, f32), isImage)), placed)};
    }
    return {logits: forward(tokens, images), features};
  };
}

module.exports = gemma4;
module.exports.model = model;
module.exports.geluApprox = geluApprox;
