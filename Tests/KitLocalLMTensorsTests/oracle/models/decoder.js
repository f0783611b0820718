// The frame every reference decoder here shares: token embedding, blocks of pre-norm attention and
// MLP with residuals (h = x + attn(norm(x)); out = h + mlp(norm(h))), the final norm and the head,
// tied to the embedding unless the model has its own lm_head.
'use strict';
const {mx, Embedding, Linear, RMSNorm} = require('./layers');

// `block(i)` gives {attention(x, mask), mlp(x)} of layer i; `mask(i, length)` its attention mask.
function decoder(config, w, block, mask, tiedByDefault) {
  const eps = config.rms_norm_eps;
  const embed = Embedding(w, 'model.embed_tokens');
  const layers = [];
  for (let i = 0; i < config.num_hidden_layers; ++i) {
    const prefix = `model.layers.${i}.`;
    layers.push({...block(i, prefix), inputNorm: RMSNorm(w, prefix + 'input_layernorm', eps),
                 postNorm: RMSNorm(w, prefix + 'post_attention_layernorm', eps)});
  }
  const norm = RMSNorm(w, 'model.norm', eps);
  const tied = config.tie_word_embeddings ?? tiedByDefault;
  const head = tied ? embed.asLinear : Linear(w, 'lm_head', false);
  // `embeddings(h)`, when given, replaces the tokens' embeddings (a vision-language wrapper's images).
  return (tokens, embeddings = null) => {
    let h = embed.lookup(mx.array([tokens], mx.int32));
    if (embeddings) h = embeddings(h);
    layers.forEach((layer, i) => {
      const m = mask(i, tokens.length);
      const r = layer.attention(layer.inputNorm(h), m);
      h = mx.add(h, r);
      h = mx.add(h, layer.mlp(layer.postNorm(h)));
    });
    return mx.squeeze(head(norm(h)), 0);
  };
}

module.exports = {decoder};
