// The reference model of each model type, chosen by config.json's "model_type" as the runtime's
// loader chooses it.
'use strict';
const families = {
  llama: require('./models/llama'),
  mistral: require('./models/llama'),
  qwen2: require('./models/qwen2'),
  qwen3: require('./models/qwen3'),
  qwen3_moe: require('./models/qwen3'),
  phi3: require('./models/phi3'),
  mistral3: require('./models/mistral3'),
  qwen3_5: require('./models/qwen3_5'),
  qwen3_5_moe: require('./models/qwen3_5'),
  gemma4: require('./models/gemma4'),
  gemma4_text: require('./models/gemma4'),
  glm4_moe_lite: require('./models/glm4_moe_lite'),
  nemotron_h: require('./models/nemotron_h'),
};
module.exports = {families};
