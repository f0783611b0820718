// The vision-language reference over real MLX, in float32:
//   node vision.js forward <model folder> <output .safetensors> <token ids> [<pixels> <t,h,w>]
// gives the logits of the tokens, and the tower's features of one image given as its patches
// (raw float32, [patches, C*T*P*P]) and its grid in patches;
//   node vision.js patches <preprocessor_config.json> <image> <height> <width> <output .safetensors>
// lays an image (raw RGB bytes, already at its size) out in patches (Qwen2-VL's, Pixtral's for
// a PixtralImageProcessor, Gemma 4's for a Gemma4ImageProcessor).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const {mx, Weights} = require('./models/layers');
const qwen2vl = require('./models/qwen2_vl');
const pixtral = require('./models/pixtral');
const qwen35 = require('./models/qwen3_5').model;
const gemma4 = require('./models/gemma4');
const gemma4Vision = require('./models/gemma4_vision');
const models = {qwen2_vl: qwen2vl.model, qwen3_vl: require('./models/qwen3_vl').model, mistral3: pixtral.model,
                qwen3_5: qwen35, qwen3_5_moe: qwen35, gemma4: gemma4.model};

const [mode, ...args] = process.argv.slice(2);
if (mode === 'patches') {
  const [preprocessorPath, imagePath, height, width, output] = args;
  const preprocessor = JSON.parse(fs.readFileSync(preprocessorPath, 'utf8'));
  const bytes = fs.readFileSync(imagePath);
  const image = mx.reshape(mx.array(Array.from(bytes), mx.float32), [Number(height), Number(width), 3]);
  const pixtralLayout = preprocessor.image_processor_type === 'PixtralImageProcessor';
  const gemmaLayout = preprocessor.image_processor_type === 'Gemma4ImageProcessor';
  const {patches, grid} = (gemmaLayout ? gemma4Vision : pixtralLayout ? pixtral : qwen2vl).patches(preprocessor, image);
  mx.saveSafetensors(output, {patches, grid: mx.array(grid, mx.int32)});
} else if (mode === 'forward') {
  const [directory, output, tokenList, pixelsPath, gridText] = args;
  const config = JSON.parse(fs.readFileSync(path.join(directory, 'config.json'), 'utf8'));
  if (!models[config.model_type]) throw new Error('no vision reference for model type ' + config.model_type);
  const tensors = {};
  for (const file of fs.readdirSync(directory).filter((name) => name.endsWith('.safetensors')).sort()) {
    if (file === path.basename(output)) continue;
    Object.assign(tensors, mx.load(path.join(directory, file)));
  }
  let pixels = null, grids = null;
  if (pixelsPath) {
    const raw = fs.readFileSync(pixelsPath);
    const values = new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
    grids = [gridText.split(',').map(Number)];
    pixels = mx.reshape(mx.array(Array.from(values), mx.float32), [grids[0][0] * grids[0][1] * grids[0][2], -1]);
  }
  const forward = models[config.model_type](config, new Weights(tensors, config));
  const {logits, features} = forward(tokenList.split(',').map(Number), pixels, grids);
  mx.saveSafetensors(output, features ? {logits, features} : {logits});
} else {
  throw new Error('mode: forward or patches');
}
