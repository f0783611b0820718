// mistral3: the language model of its text_config under "language_model." (ministral3, or a
// llama-style decoder for the other text types); the vision tower's and projector's weights are
// not read. The head is tied only when text_config says so.
'use strict';
const llama = require('./llama');
const ministral3 = require('./ministral3');

module.exports = function mistral3(root, w) {
  const text = {...root.text_config};
  if (!('tie_word_embeddings' in text)) text.tie_word_embeddings = false;
  const language = w.under('language_model.');
  return text.model_type === 'ministral3' ? ministral3(text, language) : llama(text, language);
};
