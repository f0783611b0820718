// llama.cpp's decode speed on a generated GGUF of the benchmark's model shape (a 0.5 B qwen2:
// hidden 896, MLP 4864, 14 query and 2 key-value heads of 64, 24 layers, 151 936 tokens, tied
// embeddings; Q4_0, which like MLX's 4-bit groups of 64 with bf16 scales and biases stores 4.5 bits
// per weight; random codes). Prints one JSON line per thread count:
// {"threads": n, "ms_per_token": t, "tokens_per_s": r}.
// node decode.mjs <gguf path> <thread counts, comma separated> [tokens per count, default 48]
// The GGUF is written when the path does not exist.
import fs from 'node:fs';
import crypto from 'node:crypto';
import {getLlama} from 'node-llama-cpp';

const [ggufPath, threadList = '1', tokenArg = '48'] = process.argv.slice(2);
const shape = {hidden: 896, ffn: 4864, heads: 14, kvHeads: 2, headDim: 64, layers: 24, vocab: 151936, context: 32768};

// GGUF version 3: header, key-value metadata, tensor infos, then the tensors at 32-byte alignment.
function writeGGUF(path) {
  const chunks = [];
  const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v); chunks.push(b); };
  const u64 = (v) => { const b = Buffer.alloc(8); b.writeBigUInt64LE(BigInt(v)); chunks.push(b); };
  const f32 = (v) => { const b = Buffer.alloc(4); b.writeFloatLE(v); chunks.push(b); };
  const str = (s) => { const b = Buffer.from(s, 'utf8'); u64(b.length); chunks.push(b); };
  const TYPE = {u32: 4, f32: 6, string: 8, array: 9, i32: 5};
  const kv = [];
  const add = (key, type, value) => kv.push({key, type, value});
  add('general.architecture', 'string', 'qwen2');
  add('general.name', 'string', 'generated');
  add('qwen2.context_length', 'u32', shape.context);
  add('qwen2.embedding_length', 'u32', shape.hidden);
  add('qwen2.block_count', 'u32', shape.layers);
  add('qwen2.feed_forward_length', 'u32', shape.ffn);
  add('qwen2.attention.head_count', 'u32', shape.heads);
  add('qwen2.attention.head_count_kv', 'u32', shape.kvHeads);
  add('qwen2.rope.freq_base', 'f32', 1000000);
  add('qwen2.attention.layer_norm_rms_epsilon', 'f32', 1e-6);
  add('general.file_type', 'u32', 2);  // mostly Q4_0
  // A byte-level vocabulary: the 256 byte tokens, then filler tokens up to the model's size.
  const bytes = [];
  for (let c = 33; c <= 126; ++c) bytes.push(c);
  for (let c = 161; c <= 172; ++c) bytes.push(c);
  for (let c = 174; c <= 255; ++c) bytes.push(c);
  const map = new Map();
  let extra = 0;
  for (let b = 0; b < 256; ++b) map.set(b, bytes.includes(b) ? b : 256 + extra++);
  const tokens = [];
  for (let b = 0; b < 256; ++b) tokens.push(String.fromCodePoint(map.get(b)));
  while (tokens.length < shape.vocab) tokens.push(`<t${tokens.length}>`);
  add('tokenizer.ggml.model', 'string', 'gpt2');
  add('tokenizer.ggml.pre', 'string', 'qwen2');
  add('tokenizer.ggml.tokens', 'array', {type: 'string', values: tokens});
  add('tokenizer.ggml.token_type', 'array', {type: 'i32', values: tokens.map((_, i) => (i < 256 ? 1 : 4))});
  add('tokenizer.ggml.merges', 'array', {type: 'string', values: []});
  add('tokenizer.ggml.eos_token_id', 'u32', shape.vocab - 1);
  add('tokenizer.ggml.bos_token_id', 'u32', shape.vocab - 2);

  const tensors = [];
  const Q4_0 = 2, F32 = 0;
  const tensor = (name, dims, type) => tensors.push({name, dims, type});
  tensor('token_embd.weight', [shape.hidden, shape.vocab], Q4_0);
  tensor('output_norm.weight', [shape.hidden], F32);
  const q = shape.heads * shape.headDim, kvr = shape.kvHeads * shape.headDim;
  for (let l = 0; l < shape.layers; ++l) {
    const p = `blk.${l}.`;
    tensor(p + 'attn_norm.weight', [shape.hidden], F32);
    tensor(p + 'attn_q.weight', [shape.hidden, q], Q4_0);
    tensor(p + 'attn_q.bias', [q], F32);
    tensor(p + 'attn_k.weight', [shape.hidden, kvr], Q4_0);
    tensor(p + 'attn_k.bias', [kvr], F32);
    tensor(p + 'attn_v.weight', [shape.hidden, kvr], Q4_0);
    tensor(p + 'attn_v.bias', [kvr], F32);
    tensor(p + 'attn_output.weight', [q, shape.hidden], Q4_0);
    tensor(p + 'ffn_norm.weight', [shape.hidden], F32);
    tensor(p + 'ffn_gate.weight', [shape.hidden, shape.ffn], Q4_0);
    tensor(p + 'ffn_up.weight', [shape.hidden, shape.ffn], Q4_0);
    tensor(p + 'ffn_down.weight', [shape.ffn, shape.hidden], Q4_0);
  }
  const sizeOf = (t) => {
    const n = t.dims.reduce((a, b) => a * b, 1);
    return t.type === Q4_0 ? (n / 32) * 18 : n * 4;
  };
  const align = (v) => Math.ceil(v / 32) * 32;
  let offset = 0;
  for (const t of tensors) { t.offset = offset; offset = align(offset + sizeOf(t)); }

  chunks.push(Buffer.from('GGUF'));
  u32(3);
  u64(tensors.length);
  u64(kv.length);
  for (const {key, type, value} of kv) {
    str(key);
    u32(TYPE[type]);
    if (type === 'string') str(value);
    else if (type === 'u32') u32(value);
    else if (type === 'f32') f32(value);
    else {
      u32(TYPE[value.type]);
      u64(value.values.length);
      for (const v of value.values) {
        if (value.type === 'string') str(v);
        else { const b = Buffer.alloc(4); b.writeInt32LE(v); chunks.push(b); }
      }
    }
  }
  for (const t of tensors) {
    str(t.name);
    u32(t.dims.length);
    for (const d of t.dims) u64(d);
    u32(t.type);
    u64(t.offset);
  }
  let header = Buffer.concat(chunks);
  header = Buffer.concat([header, Buffer.alloc(align(header.length) - header.length)]);
  const fd = fs.openSync(path + '.tmp', 'w');
  fs.writeSync(fd, header);
  let written = 0;
  for (const t of tensors) {
    if (t.offset > written) { fs.writeSync(fd, Buffer.alloc(t.offset - written)); written = t.offset; }
    const size = sizeOf(t);
    const data = Buffer.alloc(size);
    if (t.type === F32) {
      for (let i = 0; i < size / 4; ++i) data.writeFloatLE(t.name.endsWith('norm.weight') ? 1 : 0.05 * (Math.random() - 0.5), i * 4);
    } else {
      crypto.randomFillSync(data);
      // Each block's f16 scale: about 1 / (8 sqrt(columns)), so that the products stay of unit size.
      const scale = 1 / (8 * Math.sqrt(t.dims[0]));
      const half = Buffer.alloc(2);
      half.writeUInt16LE(floatToHalf(scale));
      for (let b = 0; b < size; b += 18) half.copy(data, b);
    }
    fs.writeSync(fd, data);
    written += size;
  }
  fs.closeSync(fd);
  fs.renameSync(path + '.tmp', path);
}

function floatToHalf(value) {
  const f = new Float32Array([value]);
  const i = new Uint32Array(f.buffer)[0];
  const sign = (i >> 16) & 0x8000;
  const exponent = ((i >> 23) & 0xff) - 127 + 15;
  const mantissa = (i >> 13) & 0x3ff;
  return sign | (exponent << 10) | mantissa;
}

if (!fs.existsSync(ggufPath)) writeGGUF(ggufPath);
const llama = await getLlama({gpu: false, build: 'never', usePrebuiltBinaries: true, maxThreads: 0, logLevel: 'error'});
const model = await llama.loadModel({modelPath: ggufPath, gpuLayers: 0, useMmap: true});
const count = Number(tokenArg);
for (const threads of threadList.split(',').map(Number)) {
  const context = await model.createContext({contextSize: 512, batchSize: 64, threads, sequences: 1});
  const sequence = context.getSequence();
  const prompt = Array.from({length: 64}, (_, i) => (i * 7919) % 150000);
  let started = 0;
  let produced = 0;
  for await (const token of sequence.evaluate(prompt, {temperature: 0})) {
    void token;
    // The first token comes with the prompt; time the ones after it.
    if (produced === 0) started = performance.now();
    if (++produced > count) break;
  }
  const ms = (performance.now() - started) / count;
  console.log(JSON.stringify({threads, ms_per_token: ms, tokens_per_s: 1000 / ms}));
  await context.dispose();
}
await model.dispose();
