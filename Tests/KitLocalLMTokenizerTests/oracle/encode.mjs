// Encodes and decodes texts with the reference tokenizer, for the tokenizer tests to compare against.
// Usage: node encode.mjs <request.json>, where the request is
//   { "tokenizer": <dir with tokenizer.json [+ tokenizer_config.json]>,
//     "override": { <top-level keys of tokenizer.json to replace> },   (optional)
//     "writeTo": <dir to write the tokenizer files actually used>,      (optional)
//     "texts": [<base64 of the text's bytes>, ...] }
// Bytes that are not UTF-8 are read with U+FFFD for each maximal ill-formed subsequence.
// Prints { "vocabularySize": n, "results": [{ "ids", "plainIds", "decoded", "decodedSkippingSpecials" }] }.
import { Tokenizer } from "@huggingface/tokenizers";
import fs from "node:fs";
import path from "node:path";

const request = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const tokenizerJSON = JSON.parse(fs.readFileSync(path.join(request.tokenizer, "tokenizer.json"), "utf8"));
const configPath = path.join(request.tokenizer, "tokenizer_config.json");
const config = fs.existsSync(configPath) ? JSON.parse(fs.readFileSync(configPath, "utf8")) : {};
Object.assign(tokenizerJSON, request.override ?? {});
if (request.writeTo) {
  fs.mkdirSync(request.writeTo, { recursive: true });
  fs.writeFileSync(path.join(request.writeTo, "tokenizer.json"), JSON.stringify(tokenizerJSON));
  fs.writeFileSync(path.join(request.writeTo, "tokenizer_config.json"), JSON.stringify(config));
}
const tokenizer = new Tokenizer(tokenizerJSON, config);
const decode = (ids, skip) => (ids.length === 0 ? "" : tokenizer.decode(ids, { skip_special_tokens: skip }));
const results = request.texts.map((b64) => {
  const text = Buffer.from(b64, "base64").toString("utf8");
  const ids = tokenizer.encode(text, { add_special_tokens: true }).ids;
  const plainIds = tokenizer.encode(text, { add_special_tokens: false }).ids;
  return { ids, plainIds, decoded: decode(ids, false), decodedSkippingSpecials: decode(ids, true) };
});
let vocabularySize = 0;
tokenizer.model.vocab.forEach((_, id) => { vocabularySize = Math.max(vocabularySize, id + 1); });
process.stdout.write(JSON.stringify({ vocabularySize, results }));
