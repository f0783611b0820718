// The logits of a model folder for a token sequence, computed by real MLX in float32:
// node forward.js <model folder> <output .safetensors> <token ids, comma separated>.
// The family is chosen by config.json's "model_type" (of "text_config" where the config has one),
// and each family is written after the reference model code of MLX's language-model library, module
// by module (models/), independently of the runtime under test.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const {mx, Weights} = require('./models/layers');

const families = {
  llama: require('./models/llama'),
  mistral: require('./models/llama'),
  qwen2: require('./models/qwen2'),
  qwen3: require('./models/qwen3'),
  qwen3_moe: require('./models/qwen3'),
  phi3: require('./models/phi3'),
};

const [directory, output, tokenList] = process.argv.slice(2);
const root = JSON.parse(fs.readFileSync(path.join(directory, 'config.json'), 'utf8'));
const config = root.text_config ? {...root, ...root.text_config} : root;
const family = families[config.model_type];
if (!family) throw new Error('no reference model for model type ' + config.model_type);
const tensors = {};
for (const file of fs.readdirSync(directory).filter((name) => name.endsWith('.safetensors')).sort()) {
  if (file === path.basename(output)) continue;
  Object.assign(tensors, mx.load(path.join(directory, file)));
}
const forward = family(config, new Weights(tensors, root));
const logits = forward(tokenList.split(',').map(Number));
mx.saveSafetensors(output, {logits});
