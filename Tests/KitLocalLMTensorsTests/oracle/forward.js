// The logits of a model folder for a token sequence, computed by real MLX in float32:
// node forward.js <model folder> <output .safetensors> <token ids, comma separated>.
// The family is chosen by config.json's "model_type", as the runtime's loader chooses it, and each
// family is written after the reference model code of MLX's language-model library, module
// by module (models/), independently of the runtime under test.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const {mx, Weights} = require('./models/layers');
const {families} = require('./families');

const [directory, output, tokenList] = process.argv.slice(2);
const config = JSON.parse(fs.readFileSync(path.join(directory, 'config.json'), 'utf8'));
const family = families[config.model_type];
if (!family) throw new Error('no reference model for model type ' + config.model_type);
const tensors = {};
for (const file of fs.readdirSync(directory).filter((name) => name.endsWith('.safetensors')).sort()) {
  if (file === path.basename(output)) continue;
  Object.assign(tensors, mx.load(path.join(directory, file)));
}
const forward = family(config, new Weights(tensors, config));
const logits = forward(tokenList.split(',').map(Number));
mx.saveSafetensors(output, {logits});
