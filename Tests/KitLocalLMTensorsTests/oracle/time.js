// Real MLX's time for one generated token of a model folder on the CPU, through the same reference
// model code as forward.js: node time.js <model folder> <rounds>. One token's forward pass with its
// logits, evaluated, after one pass to warm up; prints {"ms_per_token": median, "rounds": n}. The
// pass sees no earlier context (the reference code here keeps no cache): at a short context the
// time is the weights' reads, as it is for the runtime's Decode benchmark at a context of 64.
// mxfp4 weights are requantised to MLX's affine 4-bit at load (see layers.js).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const {mx, Weights} = require('./models/layers');
const {families} = require('./families');

const [directory, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 10);
const config = JSON.parse(fs.readFileSync(path.join(directory, 'config.json'), 'utf8'));
const family = families[config.model_type];
if (!family) throw new Error('no reference model for model type ' + config.model_type);
const tensors = {};
for (const file of fs.readdirSync(directory).filter((name) => name.endsWith('.safetensors')).sort()) {
  Object.assign(tensors, mx.load(path.join(directory, file)));
}
mx.eval(...Object.values(tensors));
// mxfp4 modules run as MLX's affine 4-bit in groups of 32 (this binding has no mxfp4 product):
// about the same bytes a token reads, through MLX's own quantised kernel.
const weights = new Weights(tensors, config);
weights.mxfp4AsAffine = true;
const forward = family(config, weights);
const step = (token) => {
  const logits = forward([token]);
  mx.eval(logits);
};
step(42);
const times = [];
for (let i = 0; i < rounds; ++i) {
  const start = process.hrtime.bigint();
  step(42 + i);
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
console.log(JSON.stringify({ms_per_token: times[Math.floor(times.length / 2)], rounds}));
