/*
 * Writes miniature model folders for tests: config.json, the tokenizer files and
 * model.safetensors, with sizes small enough to build on the fly. One path fills the weights from
 * a seeded random engine, the other sets them so that greedy decoding walks through a scripted
 * reply. Both collect tensors in a SafetensorsWriter, which holds them until its write call, and
 * whose prefix is shared state that the tower and wrapper code changes along the way. The config
 * is adjusted and wrapped step by step, so its order of edits matters. The templates and piece
 * builders at the end supply prompts and tool calls in several models' formats for scripted
 * replies.
 */
#include "KitLocalLMTestModels/TestModels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "KitLocalLMTensors/HalfFloat.hpp"
#include "KitLocalLMTokenizer/ByteLevelAlphabet.hpp"

namespace kivo::kit_local_lm::test_models {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// ChatML with tools offered and called in the Hermes form.
constexpr const char* kChatTemplate = R"JINJA({%- if tools %}
{{- '<|im_start|>system\n' }}
{%- if messages[0].role == 'system' %}
{{- messages[0].content + '\n\n' }}
{%- endif %}
{{- "# Tools\n\nYou may call one or more functions to assist with the user query.\n\nYou are provided with function signatures within <tools></tools> XML tags:\n<tools>" }}
{%- for tool in tools %}
{{- "\n" }}{{- tool | tojson }}
{%- endfor %}
{{- "\n</tools>\n\nFor each function call, return a json object with function name and arguments within <tool_call></tool_call> XML tags:\n<tool_call>\n{\"name\": <function-name>, \"arguments\": <args-json-object>}\n</tool_call><|im_end|>\n" }}
{%- elif messages[0].role == 'system' %}
{{- '<|im_start|>system\n' + messages[0].content + '<|im_end|>\n' }}
{%- endif %}
{%- for message in messages %}
{%- if message.role == 'system' and loop.first %}
{%- elif message.role == 'assistant' %}
{{- '<|im_start|>assistant\n' + message.content }}
{%- if message.tool_calls %}
{%- for call in message.tool_calls %}
{{- '<tool_call>\n{"name": "' + call.function.name + '", "arguments": ' + (call.function.arguments | tojson) + '}\n</tool_call>' }}
{%- endfor %}
{%- endif %}
{{- '<|im_end|>\n' }}
{%- elif message.role == 'tool' %}
{{- '<|im_start|>user\n<tool_response>\n' + message.content + '\n</tool_response><|im_end|>\n' }}
{%- else %}
{{- '<|im_start|>' + message.role + '\n' + message.content + '<|im_end|>\n' }}
{%- endif %}
{%- endfor %}
{%- if add_generation_prompt %}
{{- '<|im_start|>assistant\n' }}
{%- endif %}
)JINJA";

// mistral3's layout: the language model's config (as ministral3) in text_config, with its rotary
// settings as rope_parameters ({} when none, beside rope_theta), and the quantization at the top.
ordered_json wrapForMistral3(const ordered_json& config, std::optional<std::string> ropeParametersJSON,
                             double ropeTheta) {
  // Works on a copy: the keys erased here are still read from the untouched `config` below, which
  // is how the quantization moves to the top of the wrapper. Callers may therefore assign the
  // result to the variable they passed in.
  auto text = config;
  text["model_type"] = "ministral3";
  text.erase("quantization");
  text.erase("rope_scaling");
  text.erase("rope_theta");
  auto parameters = ropeParametersJSON ? ordered_json::parse(*ropeParametersJSON) : ordered_json::object();
  // Set after the parse, so `ropeTheta` wins over a rope_theta in the given JSON and is present
  // even when there are no other rotary settings.
  parameters["rope_theta"] = ropeTheta;
  text["rope_parameters"] = parameters;
  ordered_json wrapper;
  wrapper["model_type"] = "mistral3";
  wrapper["text_config"] = text;
  // A stub that only marks the model as one with a vision part. addPixtralTower replaces the whole
  // object when real tower weights are written.
  wrapper["vision_config"] = {{"model_type", "pixtral"}, {"hidden_size", 64}};
  if (config.contains("quantization")) wrapper["quantization"] = config["quantization"];
  return wrapper;
}

// qwen3_5's layout: the text model's config (as qwen3_5_text) in text_config with its rotary
// settings as rope_parameters, the quantization at the top.
ordered_json wrapForQwen35(const ordered_json& config, double partialRotaryFactor) {
  // model_type and rope_theta have to be in the config already, since indexing a const json object
  // cannot create a missing key; baseConfig sets both. The type is kept for the wrapper and gets a
  // suffix inside, so qwen3_5_moe holds a qwen3_5_moe_text.
  const std::string type = config["model_type"];
  auto text = config;
  text["model_type"] = type + "_text";
  text.erase("quantization");
  // Sections of 11, 11 and 10 add up to 32 rotary pairs. For a model with a tower, addVisionTower
  // overwrites mrope_section with values that fit the model's own head size.
  text["rope_parameters"] = {{"rope_type", "default"},
                             {"rope_theta", config["rope_theta"]},
                             {"partial_rotary_factor", partialRotaryFactor},
                             {"mrope_section", {11, 11, 10}},
                             {"mrope_interleaved", true}};
  text.erase("rope_theta");
  text.erase("partial_rotary_factor");
  ordered_json wrapper;
  wrapper["model_type"] = type;
  wrapper["text_config"] = text;
  wrapper["vision_config"] = {{"model_type", "qwen3_5"}, {"hidden_size", 64}};
  // Taken from the argument, as the copy has lost it by now. The caller has to add its per-module
  // entries to the quantization before wrapping, or put them in the wrapper afterwards.
  if (config.contains("quantization")) wrapper["quantization"] = config["quantization"];
  return wrapper;
}

// The directory has to exist, because opening a file stream creates no folders. Binary mode keeps
// the newlines of the text as they are on every platform. A path that cannot be opened leaves the
// stream failed, so the one check after the write covers opening too.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream << text;
  if (!stream) throw std::runtime_error("cannot write " + path.string());
}

// The tensors of one safetensors file, written in name order.
class SafetensorsWriter {
 public:
  // Put before every name added from now on ("language_model." for a model nested in a wrapper).
  std::string prefix;

  // The prefix is applied here and nowhere else, so callers pass bare names and a change of prefix
  // affects later tensors only. Adding the same full name twice replaces the first tensor. The
  // shape is stored as given, without a comparison with the number of data bytes.
  void add(const std::string& name, const char* dtype, std::vector<std::int64_t> shape, std::vector<std::byte> data) {
    tensors_[prefix + name] = Tensor{dtype, std::move(shape), std::move(data)};
  }
  // Two bytes per value, rounded to bf16, so a reader sees the rounded numbers and not the floats
  // passed in. A scalar is written with an empty shape and one value.
  void addBF16(const std::string& name, std::vector<std::int64_t> shape, const std::vector<float>& values) {
    std::vector<std::byte> data(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::uint16_t bits = kit_local_lm_tensors::floatToBFloat16(values[i]);
      std::memcpy(data.data() + 2 * i, &bits, 2);
    }
    add(name, "BF16", std::move(shape), std::move(data));
  }
  // Two passes over the same sorted map: the first assigns the offsets, the second writes the
  // bytes. They fit together only because both visit the tensors in the same order. The writer is
  // left unchanged.
  void write(const fs::path& path) const {
    ordered_json header;
    header["__metadata__"] = {{"format", "mlx"}};
    std::uint64_t offset = 0;
    for (const auto& [name, tensor] : tensors_) {
      header[name] = {
          {"dtype", tensor.dtype}, {"shape", tensor.shape}, {"data_offsets", {offset, offset + tensor.data.size()}}};
      offset += tensor.data.size();
    }
    // Spaces after the JSON bring the header to a multiple of 8, so that with the 8 length bytes
    // the data begins on an 8-byte boundary: a header of 130 bytes grows to 136 and the data
    // starts at byte 144.
    std::string text = header.dump();
    while (text.size() % 8 != 0) text += ' ';
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    const std::uint64_t length = text.size();
    // The length is copied in the host's byte order, which is the one the format asks for on
    // little-endian machines. The packed words and bf16 values are copied the same way.
    stream.write(reinterpret_cast<const char*>(&length), 8);
    stream << text;
    for (const auto& [name, tensor] : tensors_) {
      stream.write(reinterpret_cast<const char*>(tensor.data.data()), static_cast<std::streamsize>(tensor.data.size()));
    }
    if (!stream) throw std::runtime_error("cannot write " + path.string());
  }

 private:
  struct Tensor {
    std::string dtype;
    std::vector<std::int64_t> shape;
    std::vector<std::byte> data;
  };
  // Keyed by full name. The sorted order makes the file depend on the tensors alone and not on the
  // order in which they were added.
  std::map<std::string, Tensor> tensors_;
};

// A matrix in MLX's affine form from its codes and per-group scales and biases: weight U32
// [rows, columns * bits / 32], scales and biases bf16 [rows, columns / group]. Leading `stack`
// dimensions make stacked experts.
void addQuantized(SafetensorsWriter& writer, const std::string& path, std::vector<std::int64_t> stack,
                  std::int64_t rows, std::int64_t columns, const Quantization& q,
                  const std::vector<std::uint8_t>& codes, const std::vector<float>& scales,
                  const std::vector<float>& biases) {
  // Stays 1 without stack dimensions, so a plain matrix is treated as a stack of one. The codes
  // come row by row, matrix after matrix, and a stack of 4 matrices with 8 rows is packed as 32
  // consecutive rows.
  std::int64_t matrices = 1;
  for (const auto d : stack) matrices *= d;
  const std::int64_t allRows = matrices * rows;
  // Each row starts on a new word, so columns times bits has to be a multiple of 32: 64 columns of
  // 4 bits take 8 words. A remainder would be cut off here and the last codes would land in the
  // next row.
  const std::int64_t rowWords = columns * q.bits / 32;
  std::vector<std::uint32_t> words(static_cast<std::size_t>(allRows * rowWords), 0);
  for (std::int64_t r = 0; r < allRows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) {
      // Position of the code within its row, counted from the lowest bit of the first word. With 4
      // bits, column 9 begins at bit 36, which is bit 4 of word 1.
      const std::uint64_t bit = static_cast<std::uint64_t>(c) * static_cast<std::uint64_t>(q.bits);
      const std::uint32_t code = codes[static_cast<std::size_t>(r * columns + c)];
      std::uint32_t* row = words.data() + r * rowWords;
      row[bit / 32] |= code << (bit % 32);
      // A code may straddle two words when its width does not divide 32. With 6 bits, column 5
      // starts at bit 30: its low 2 bits went into this word and the other 4 go to the bottom of
      // the next. When a code starts at bit 0 the condition is false, so the shift never reaches
      // 32.
      if (bit % 32 + static_cast<std::uint64_t>(q.bits) > 32) row[bit / 32 + 1] |= code >> (32 - bit % 32);
    }
  }
  std::vector<std::byte> data(words.size() * 4);
  std::memcpy(data.data(), words.data(), data.size());
  auto shape = stack;
  shape.push_back(rows);
  auto packedShape = shape;
  packedShape.push_back(rowWords);
  auto groupShape = shape;
  // One scale and one bias per group of columns, so the column count has to be a multiple of the
  // group size. The scales and biases passed in follow the same row order as the codes.
  groupShape.push_back(columns / q.groupSize);
  writer.add(path + ".weight", "U32", packedShape, std::move(data));
  writer.addBF16(path + ".scales", groupShape, scales);
  writer.addBF16(path + ".biases", groupShape, biases);
}

// A matrix in MLX's mxfp4 form: weight U32 [rows, columns / 8] (eight 4-bit e2m1 codes a word,
// the first in the lowest bits), scales U8 [rows, columns / 32] holding the exponent + 127 of each
// group's power of two. Leading `stack` dimensions make stacked experts.
void addMXFP4(SafetensorsWriter& writer, const std::string& path, std::vector<std::int64_t> stack, std::int64_t rows,
              std::int64_t columns, const std::vector<std::uint8_t>& codes, const std::vector<std::uint8_t>& exponents) {
  // The codes are packed as one flat run without padding at the row ends. That agrees with the row
  // shapes below only if the column count is a multiple of 32, the group length.
  std::vector<std::uint32_t> words(codes.size() / 8, 0);
  // Eight codes fill a word from the bottom: codes 1, 2, 3 and then zeros give 0x321. The mask
  // keeps a stray high bit from spilling into the neighbouring code.
  for (std::size_t i = 0; i < codes.size(); ++i) words[i / 8] |= static_cast<std::uint32_t>(codes[i] & 15u) << (4 * (i % 8));
  std::vector<std::byte> data(words.size() * 4);
  std::memcpy(data.data(), words.data(), data.size());
  // One byte per group of 32 columns, copied as it is: 127 means a scale of 1, and 121 means 2 to
  // the power of -6, or 1/64.
  std::vector<std::byte> scales(exponents.size());
  std::memcpy(scales.data(), exponents.data(), scales.size());
  auto shape = stack;
  shape.push_back(rows);
  auto packedShape = shape;
  packedShape.push_back(columns / 8);
  auto groupShape = shape;
  groupShape.push_back(columns / 32);
  writer.add(path + ".weight", "U32", packedShape, std::move(data));
  writer.add(path + ".scales", "U8", groupShape, std::move(scales));
}

// Draws random values and passes them to the writer under the right names and shapes. It holds
// references, so the writer and the model have to outlive it. A single engine serves every draw:
// inserting, removing or moving one call changes the values of all tensors drawn after it, even
// with the same seed. The standard does not fix the distributions' algorithms, so a seed repeats
// its values only with the same standard library.
struct RandomWriter {
  SafetensorsWriter& writer;
  const RandomModel& model;
  std::mt19937 random;

  // The deviation comes before the mean, the reverse of the standard distribution's order. The
  // distribution is made anew for each call, so no half-used pair of normal values is carried from
  // one tensor to the next.
  std::vector<float> normal(std::int64_t count, float deviation, float mean = 0) {
    std::normal_distribution<float> draw(mean, deviation);
    std::vector<float> values(static_cast<std::size_t>(count));
    for (auto& value : values) value = draw(random);
    return values;
  }

  // `format`: this module's quantisation instead of the model's.
  void linear(const std::string& path, std::int64_t rows, std::int64_t columns, std::vector<std::int64_t> stack = {},
              bool bias = false, std::optional<Quantization> format = std::nullopt) {
    // Number of matrices in the stack, 1 without stack dimensions. Weights of a whole stack are
    // drawn in one go, so the sizes below are matrices times rows times columns.
    std::int64_t matrices = 1;
    for (const auto d : stack) matrices *= d;
    // With this deviation the outputs of a random layer are about as large as its inputs, so
    // activations neither explode nor vanish over the layers. A layer with 256 columns gets 1/16.
    const float deviation = 1.0f / std::sqrt(static_cast<float>(columns));
    // An absent format means the model's own, so passing nullopt does not ask for float weights
    // when the model is quantised. Tensors that have to stay in bf16 go straight to the writer's
    // addBF16 instead.
    if (!format) format = model.quantization;
    if (format && format->mxfp4) {
      // Uniform codes give e2m1 values of deviation about 2.93: a power-of-two scale near
      // `deviation` / 2.93 per group, within a factor of two either way.
      std::uniform_int_distribution<int> code(0, 15);
      // Neighbouring groups get different scales, so a reader that applies a scale to the wrong
      // group gets different numbers.
      std::uniform_int_distribution<int> shift(-1, 1);
      std::vector<std::uint8_t> codes(static_cast<std::size_t>(matrices * rows * columns));
      for (auto& c : codes) c = static_cast<std::uint8_t>(code(random));
      // The nearest power of two. With 256 columns the target is 0.0625 / 2.93 = 0.0213, whose
      // logarithm is about -5.55, so the exponent is -6 and the stored bytes are 120, 121 or 122.
      const int exponent = static_cast<int>(std::lround(std::log2(deviation / 2.93f)));
      std::vector<std::uint8_t> exponents(static_cast<std::size_t>(matrices * rows * columns / 32));
      for (auto& e : exponents) e = static_cast<std::uint8_t>(127 + exponent + shift(random));
      addMXFP4(writer, path, stack, rows, columns, codes, exponents);
    } else if (format) {
      const auto& q = *format;
      // The highest code, 15 for 4 bits and 255 for 8. Codes are stored as bytes here, so widths
      // above 8 bits do not fit.
      const int levels = (1 << q.bits) - 1;
      std::uniform_int_distribution<int> code(0, levels);
      std::uniform_real_distribution<float> spread(0.5f, 1.5f);
      std::vector<std::uint8_t> codes(static_cast<std::size_t>(matrices * rows * columns));
      for (auto& c : codes) c = static_cast<std::uint8_t>(code(random));
      // One scale and one bias per group over the whole stack. The division has to come out even,
      // which it does when the columns are a multiple of the group size.
      const auto groups = static_cast<std::size_t>(matrices * rows * columns / q.groupSize);
      std::vector<float> scales(groups), biases(groups);
      // Uniform codes have a deviation of about levels / 3.46: scale them to `deviation`.
      for (std::size_t g = 0; g < groups; ++g) {
        // The scale is rounded to bf16 and back so that the bias is derived from the value that
        // ends up in the file. For 256 columns and 4 bits the centre is 0.0625 * 3.46 / 15 =
        // 0.0144, which `spread` moves between half and one and a half times that.
        scales[g] = kit_local_lm_tensors::bfloat16ToFloat(
            kit_local_lm_tensors::floatToBFloat16(deviation * 3.46f / static_cast<float>(levels) * spread(random)));
        // Centres the weights on zero: with 15 as the highest code, code 0 becomes -7.5 scales and
        // code 15 becomes +7.5. Without it each weight would be zero or positive and the outputs
        // would drift far from the intended size.
        biases[g] = -scales[g] * static_cast<float>(levels) / 2.0f;
      }
      addQuantized(writer, path, stack, rows, columns, q, codes, scales, biases);
    } else {
      auto shape = stack;
      shape.push_back(rows);
      shape.push_back(columns);
      writer.addBF16(path + ".weight", shape, normal(matrices * rows * columns, deviation));
    }
    // The additive bias stays in bf16 even when the weight is quantised, one value per row with
    // the stack dimensions in front. It is a different tensor from the quantisation's `.biases`,
    // and its name differs by two letters only.
    if (bias) {
      auto shape = stack;
      shape.push_back(rows);
      writer.addBF16(path + ".bias", shape, normal(matrices * rows, 0.1f));
    }
  }

  // Values close to 1 but not equal to it, so that a norm which is left out or mixed up with
  // another one shows in the output. Only the weight is written; layer norms with a bias add that
  // themselves.
  void norm(const std::string& path, std::int64_t size) {
    writer.addBF16(path + ".weight", {size}, normal(size, 0.1f, 1.0f));
  }
};

// The keys that the layouts have in common. The writers overwrite or erase what their model type
// spells differently, so a change here reaches each of them, the scripted models included.
ordered_json baseConfig(const std::string& modelType, std::int64_t hidden, std::int64_t layers, std::int64_t heads,
                        std::int64_t kvHeads, std::int64_t headDim, std::int64_t intermediate, std::int64_t vocabulary,
                        std::int64_t maxPositions, bool tied, const std::optional<Quantization>& quantization) {
  ordered_json config;
  config["model_type"] = modelType;
  config["architectures"] = ordered_json::array();
  config["hidden_size"] = hidden;
  config["num_hidden_layers"] = layers;
  config["num_attention_heads"] = heads;
  config["num_key_value_heads"] = kvHeads;
  config["head_dim"] = headDim;
  config["intermediate_size"] = intermediate;
  config["vocab_size"] = vocabulary;
  config["max_position_embeddings"] = maxPositions;
  config["rms_norm_eps"] = 1e-6;
  config["rope_theta"] = 10000.0;
  config["tie_word_embeddings"] = tied;
  config["eos_token_id"] = kTurnEnd;
  config["bos_token_id"] = kEndOfText;
  // Without quantisation the key is missing altogether, and the wrappers test for its presence. No
  // mode is written, so this describes affine quantisation only; writeGptOss passes nothing here
  // and writes its mxfp4 entry itself.
  if (quantization) config["quantization"] = {{"group_size", quantization->groupSize}, {"bits", quantization->bits}};
  return config;
}

// The byte-level tokenizer: bytes 0..255 as ids 0..255, the specials and tool markers, then `extra`.
void writeTokenizer(const fs::path& directory, const std::vector<std::string>& extra,
                    const std::string& chatTemplate = kChatTemplate) {
  ordered_json vocabulary = ordered_json::object();
  const auto& alphabet = kit_local_lm_tokenizer::ByteLevelAlphabet::shared();
  // A byte's id is its value, and its text is the printable form from the byte-level alphabet.
  // Together with the empty merge list this makes plain text one token per byte: "Hi" becomes 72,
  // 105. The scripted models rely on it to know the id of a prompt's last character.
  for (int byte = 0; byte < 256; ++byte) {
    std::string text;
    const char raw = static_cast<char>(byte);
    alphabet.appendEncoded(text, std::string_view(&raw, 1));
    vocabulary[text] = byte;
  }
  ordered_json added = ordered_json::array();
  // The last argument marks control tokens, which decoders can be told to skip. The tool markers
  // and the extra tokens are not special, so they stay visible in decoded text, where a tool-call
  // parser can find them.
  const auto addToken = [&](std::int32_t id, const std::string& content, bool special) {
    added.push_back({{"id", id},
                     {"content", content},
                     {"single_word", false},
                     {"lstrip", false},
                     {"rstrip", false},
                     {"normalized", false},
                     {"special", special}});
  };
  addToken(kEndOfText, "<|endoftext|>", true);
  addToken(kTurnStart, "<|im_start|>", true);
  addToken(kTurnEnd, kEndOfTurn, true);
  addToken(kToolCallOpen, "<tool_call>", false);
  addToken(kToolCallClose, "</tool_call>", false);
  for (std::size_t i = 0; i < extra.size(); ++i)
    addToken(kFirstExtraToken + static_cast<std::int32_t>(i), extra[i], false);

  // Used twice, as pre-tokenizer and as decoder, so that decoding reverses the mapping of bytes to
  // printable characters that encoding applied.
  const ordered_json byteLevel = {
      {"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", true}};
  ordered_json tokenizer;
  tokenizer["version"] = "1.0";
  tokenizer["truncation"] = nullptr;
  tokenizer["padding"] = nullptr;
  tokenizer["added_tokens"] = added;
  tokenizer["normalizer"] = nullptr;
  tokenizer["pre_tokenizer"] = byteLevel;
  // No post-processor, so encoding puts no tokens of its own before or after the text. The start
  // and end tokens in a prompt come from the chat template alone.
  tokenizer["post_processor"] = nullptr;
  tokenizer["decoder"] = byteLevel;
  // With no merges the bytes are never joined into longer tokens. The vocabulary covers all 256
  // byte values, so no unknown token is needed either.
  tokenizer["model"] = {{"type", "BPE"},
                        {"dropout", nullptr},
                        {"unk_token", nullptr},
                        {"continuing_subword_prefix", nullptr},
                        {"end_of_word_suffix", nullptr},
                        {"fuse_unk", false},
                        {"byte_fallback", false},
                        {"vocab", vocabulary},
                        {"merges", ordered_json::array()}};
  writeText(directory / "tokenizer.json", tokenizer.dump());

  ordered_json config;
  // No beginning-of-sequence token for the tokenizer, although config.json names an id for one.
  // The end-of-sequence token is the end of a turn, the one that the scripted models produce to
  // stop.
  config["bos_token"] = nullptr;
  config["eos_token"] = kEndOfTurn;
  config["pad_token"] = "<|endoftext|>";
  config["chat_template"] = chatTemplate;
  writeText(directory / "tokenizer_config.json", config.dump(1));
}

// Smallest vocabulary that has a row for every id the tokenizer can produce: the extra tokens are
// numbered upwards from kFirstExtraToken without gaps.
std::int64_t tokenizerSize(std::size_t extra) { return kFirstExtraToken + static_cast<std::int64_t>(extra); }

// The order fixes the ids, since writeTokenizer numbers the extra tokens in sequence. It has to
// agree with the ids that addVisionTower writes to the config: the start token, the end token
// right after it, and then the image placeholder.
const std::vector<std::string> kVisionTokens{"<|vision_start|>", "<|vision_end|>", "<|image_pad|>"};

// ChatML whose message content may be a list of parts, an image part written as Qwen2-VL's
// placeholder.
constexpr const char* kVisionChatTemplate = R"JINJA({%- for message in messages %}<|im_start|>{{ message['role'] }}
{% if message['content'] is string %}{{ message['content'] }}{% else %}{% for part in message['content'] %}{% if part['type'] == 'image' %}<|vision_start|><|image_pad|><|vision_end|>{% elif part['type'] == 'text' %}{{ part['text'] }}{% endif %}{% endfor %}{% endif %}<|im_end|>
{% endfor %}{%- if add_generation_prompt %}<|im_start|>assistant
{% endif %})JINJA";

// The vision-language wrappers: the image tokens' ids, vision_config and the tower's weights (its
// linear layers in the model's quantisation, the patch convolution in bf16 as MLX lays it out:
// [embed, T, P, P, C]). qwen2_vl keeps the language model's config at the top with mrope over
// rope_scaling's sections; qwen3_vl keeps it in text_config with the sections interleaved, and its
// tower has a biased patch embedding, a learnt position grid and deepstack mergers.
// qwen3_5 (already wrapped) takes qwen3_vl's tower without deepstack mergers, its sections in
// rope_parameters over the rotated pairs alone.
void addVisionTower(ordered_json& config, RandomWriter& random, const RandomModel& model) {
  // Runs before config.json is written, because it rewrites the config, and before the text
  // weights, because it draws from the same random engine. It leaves the writer's prefix empty, so
  // the caller has to set the one for the language model again.
  const auto& v = model.visionTower;
  const bool qwen35 = model.qwen35Tower;
  const bool qwen3 = model.modelType == "qwen3_vl" || qwen35;
  // The number of rotary pairs in a head, which the mrope sections of qwen2_vl and qwen3_vl have
  // to add up to.
  const auto half = model.headDim / 2;
  const auto e = v.embedDim;
  // The product is cut to a whole number. With quantised layers it also has to be a multiple of
  // the group size, as it is the column count of the second MLP layer.
  const auto inner = static_cast<std::int64_t>(static_cast<double>(e) * v.mlpRatio);
  const std::vector<std::int64_t> deepstack = qwen35 ? std::vector<std::int64_t>{} : v.deepstackLayers;
  if (qwen35) {
    // As Qwen 3.5's 11, 11 and 10 of 32 pairs: the row section's every third pair runs to the end.
    const auto pairs = static_cast<std::int64_t>(static_cast<double>(model.headDim) * model.partialRotaryFactor) / 2;
    // 11/32 of the pairs, rounded up. A head of 64 with a factor of 0.25 has 8 pairs: rows = (88 +
    // 31) / 32 = 3 and the sections are 3, 3 and 2. With 32 pairs the result is 11, 11 and 10. The
    // sum equals the number of pairs by construction.
    const auto rows = (pairs * 11 + 31) / 32;
    config["text_config"]["rope_parameters"]["mrope_section"] = {pairs - 2 * rows + 1, rows, rows - 1};
  }
  if (qwen3 && !qwen35) {
    // The whole config so far becomes the text part, and the quantization moves to the top. This
    // happens before the vision keys are set below, so those land in the wrapper and not in
    // text_config.
    auto text = config;
    text["model_type"] = "qwen3_vl_text";
    text.erase("quantization");
    // The time section takes what the two equal sections leave: a head of 64 has 32 pairs, split
    // into 12, 10 and 10. This replaces a rope_scaling that came from the model's own JSON.
    const auto rows = half * 5 / 16;  // as 20 of 64 in the released models
    text["rope_scaling"] = {{"rope_type", "default"}, {"mrope_interleaved", true},
                            {"mrope_section", {half - 2 * rows, rows, rows}}};
    ordered_json wrapper;
    wrapper["model_type"] = "qwen3_vl";
    wrapper["text_config"] = text;
    wrapper["tie_word_embeddings"] = model.tiedEmbeddings;
    if (config.contains("quantization")) wrapper["quantization"] = config["quantization"];
    config = wrapper;
  }
  if (qwen3) {
    // hidden_size is the tower's width here, and out_hidden_size the language model's. An existing
    // vision_config, such as the stub from wrapForQwen35, is replaced as a whole.
    config["vision_config"] = {{"model_type", qwen35 ? "qwen3_5" : "qwen3_vl"}, {"depth", v.depth},
                               {"hidden_size", e},             {"intermediate_size", inner},
                               {"num_heads", v.heads},         {"out_hidden_size", model.hiddenSize},
                               {"in_channels", 3},             {"patch_size", v.patchSize},
                               {"spatial_merge_size", v.mergeSize}, {"temporal_patch_size", v.temporalPatchSize},
                               {"num_position_embeddings", v.positionGridSide * v.positionGridSide},
                               {"deepstack_visual_indexes", deepstack}};
  } else {
    // The last section is the remainder, so the three add up to `half` whatever the rounding: 32
    // pairs give 8, 12 and 12. This too overwrites a rope_scaling set earlier.
    config["rope_scaling"] = {{"type", "mrope"},
                              {"mrope_section", {half / 4, half * 3 / 8, half - half / 4 - half * 3 / 8}}};
    // The names mean something else than in the other branch: embed_dim is the tower's width, and
    // hidden_size is the language model's, into which the merger projects.
    config["vision_config"] = {{"model_type", "qwen2_vl"},     {"depth", v.depth},
                               {"embed_dim", e},               {"hidden_size", model.hiddenSize},
                               {"num_heads", v.heads},         {"mlp_ratio", v.mlpRatio},
                               {"in_channels", 3},             {"patch_size", v.patchSize},
                               {"spatial_merge_size", v.mergeSize}, {"temporal_patch_size", v.temporalPatchSize}};
  }
  config["vision_start_token_id"] = kVisionStart;
  config["vision_end_token_id"] = kVisionStart + 1;
  config["image_token_id"] = kImagePad;
  auto& writer = random.writer;
  writer.prefix = "vision_tower.";
  writer.addBF16("patch_embed.proj.weight", {e, v.temporalPatchSize, v.patchSize, v.patchSize, 3},
                 random.normal(e * v.temporalPatchSize * v.patchSize * v.patchSize * 3, 0.1f));
  if (qwen3) {
    writer.addBF16("patch_embed.proj.bias", {e}, random.normal(e, 0.1f));
    // A square grid with one learnt vector per cell; its size has to equal num_position_embeddings
    // in the config above. A side of 4 gives 16 rows.
    const auto cells = v.positionGridSide * v.positionGridSide;
    writer.addBF16("pos_embed.weight", {cells, e}, random.normal(cells * e, 0.5f));
  }
  // The tower's norms have a bias, unlike the language model's, so this adds one to what
  // RandomWriter::norm writes.
  const auto layerNorm = [&](const std::string& path, std::int64_t size) {
    random.norm(path, size);
    writer.addBF16(path + ".bias", {size}, random.normal(size, 0.1f));
  };
  for (std::int64_t i = 0; i < v.depth; ++i) {
    const std::string b = "blocks." + std::to_string(i) + ".";
    layerNorm(b + "norm1", e);
    layerNorm(b + "norm2", e);
    // Query, key and value in one matrix, each as wide as the tower, hence three times as many
    // rows as columns.
    random.linear(b + "attn.qkv", 3 * e, e, {}, true);
    random.linear(b + "attn.proj", e, e, {}, true);
    random.linear(b + (qwen3 ? "mlp.linear_fc1" : "mlp.fc1"), inner, e, {}, true);
    random.linear(b + (qwen3 ? "mlp.linear_fc2" : "mlp.fc2"), e, inner, {}, true);
  }
  // The merger joins a square of neighbouring patches into one vector: with a width of 64 and a
  // merge size of 2 it has 64 * 4 = 256 values.
  const auto merged = e * v.mergeSize * v.mergeSize;
  // The norm's width is a parameter because the mergers normalise at different points: the main
  // one on single patches of width `e`, the deepstack ones on the joined vector of width `merged`.
  // The linear layers are the same for both.
  const auto merger = [&](const std::string& path, std::int64_t normWidth) {
    layerNorm(path + (qwen3 ? "norm" : "ln_q"), normWidth);
    random.linear(path + (qwen3 ? "linear_fc1" : "mlp.0"), merged, merged, {}, true);
    random.linear(path + (qwen3 ? "linear_fc2" : "mlp.2"), model.hiddenSize, merged, {}, true);
  };
  merger("merger.", e);
  // The mergers are numbered by their place in the list and not by the tower layer they read,
  // which the config holds in deepstack_visual_indexes. For qwen3_5 the list is empty and none are
  // written.
  for (std::size_t i = 0; i < deepstack.size(); ++i) merger("deepstack_merger_list." + std::to_string(i) + ".", merged);
  writer.prefix.clear();
}

// The order gives the ids, as with the other image tokens: the config written by addPixtralTower
// counts the break and end tokens as the image token's id plus 1 and plus 2.
const std::vector<std::string> kPixtralTokens{"[IMG]", "[IMG_BREAK]", "[IMG_END]"};

// ChatML whose message content may be a list of parts, an image part written as [IMG].
constexpr const char* kPixtralChatTemplate = R"JINJA({%- for message in messages %}<|im_start|>{{ message['role'] }}
{% if message['content'] is string %}{{ message['content'] }}{% else %}{% for part in message['content'] %}{% if part['type'] == 'image' %}[IMG]{% elif part['type'] == 'text' %}{{ part['text'] }}{% endif %}{% endfor %}{% endif %}<|im_end|>
{% endfor %}{%- if add_generation_prompt %}<|im_start|>assistant
{% endif %})JINJA";

// mistral3's Pixtral tower as mlx-vlm writes it (under vision_tower.vision_model., the patch
// convolution [embed, P, P, C] in bf16) and its projector, the linear layers in the model's
// quantisation.
void addPixtralTower(ordered_json& config, RandomWriter& random, const RandomModel& model) {
  // Expects the config already wrapped by wrapForMistral3: the keys set here belong at the top,
  // beside text_config, and the wrapper's stub of a vision_config is replaced.
  const auto& v = model.visionTower;
  const auto e = v.embedDim;
  const auto inner = static_cast<std::int64_t>(static_cast<double>(e) * v.mlpRatio);
  // head_dim is the width divided by the heads, so the width has to be a multiple of the head
  // count. The query, key and value projections below are square for the same reason.
  config["vision_config"] = {{"model_type", "pixtral"},     {"hidden_size", e},
                             {"num_hidden_layers", v.depth}, {"num_attention_heads", v.heads},
                             {"head_dim", e / v.heads},      {"intermediate_size", inner},
                             {"patch_size", v.patchSize},    {"image_size", v.patchSize * 16},
                             {"num_channels", 3},            {"rope_theta", 10000.0}};
  config["spatial_merge_size"] = v.mergeSize;
  config["vision_feature_layer"] = -1;
  config["multimodal_projector_bias"] = false;
  config["image_token_index"] = kPixtralImage;
  config["image_break_token_id"] = kPixtralImage + 1;
  config["image_end_token_id"] = kPixtralImage + 2;
  auto& writer = random.writer;
  // Saved and put back at the end, since the caller has already set the language model's prefix
  // and goes on writing text weights with it. addVisionTower clears the prefix instead.
  const auto prefix = writer.prefix;
  writer.prefix = "vision_tower.vision_model.";
  writer.addBF16("patch_conv.weight", {e, v.patchSize, v.patchSize, 3},
                 random.normal(e * v.patchSize * v.patchSize * 3, 0.1f));
  random.norm("ln_pre", e);
  for (std::int64_t i = 0; i < v.depth; ++i) {
    const std::string b = "transformer.layers." + std::to_string(i) + ".";
    random.norm(b + "attention_norm", e);
    random.norm(b + "ffn_norm", e);
    for (const char* name : {"q_proj", "k_proj", "v_proj", "o_proj"}) random.linear(b + "attention." + name, e, e);
    random.linear(b + "feed_forward.gate_proj", inner, e);
    random.linear(b + "feed_forward.up_proj", inner, e);
    random.linear(b + "feed_forward.down_proj", e, inner);
  }
  writer.prefix = "multi_modal_projector.";
  random.norm("norm", e);
  // Joins merge size squared patches and brings them back to the width of one: for a width of 64
  // and a merge size of 2 the matrix is [64, 256]. Only then do linear_1 and linear_2 lead to the
  // language model's width.
  random.linear("patch_merger.merging_layer", e, e * v.mergeSize * v.mergeSize);
  random.linear("linear_1", model.hiddenSize, e);
  random.linear("linear_2", model.hiddenSize, model.hiddenSize);
  writer.prefix = prefix;
}

}  // namespace

// gemma4's layout as the converter writes it: the text model's config in text_config, the
// per-layer projection (not a linear layer to the converter) left in bf16.
void writeGemma4(const fs::path& directory, const RandomModel& model) {
  // With shared layers the config asks for a double-wide MLP, and the same flag doubles the MLP
  // sizes of those layers in the weight loop. The two have to change together.
  const bool shared = model.kvSharedLayers > 0;
  // Tied embeddings, so no lm_head is written at the end. The quantisation is left out here
  // because it belongs at the top of the outer config, where it is added further down.
  auto text = baseConfig("gemma4_text", model.hiddenSize, model.layers, model.heads, model.keyValueHeads,
                         model.headDim, model.intermediateSize, model.vocabularySize, model.maxPositionEmbeddings,
                         true, std::nullopt);
  text.erase("rope_theta");
  text["global_head_dim"] = model.globalHeadDim;
  text["num_kv_shared_layers"] = model.kvSharedLayers;
  text["hidden_size_per_layer_input"] = model.perLayerInputWidth;
  text["vocab_size_per_layer_input"] = model.vocabularySize;
  text["use_double_wide_mlp"] = shared;
  text["attention_k_eq_v"] = model.keysAsValues;
  if (model.keysAsValues) text["num_global_key_value_heads"] = model.globalKeyValueHeads;
  text["final_logit_softcapping"] = model.logitSoftcap;
  text["sliding_window"] = model.slidingWindow.value_or(4);
  text["hidden_activation"] = "gelu_pytorch_tanh";
  text["enable_moe_block"] = model.experts > 0;
  if (model.experts > 0) {
    text["num_experts"] = model.experts;
    text["top_k_experts"] = model.expertsPerToken;
    text["moe_intermediate_size"] = model.expertIntermediateSize;
  }
  std::vector<std::string> types;
  // The last layer of each run of fullLayerEvery is a full one: with 3 and six layers, layers 2
  // and 5. The value must not be zero. The weight loop reads this list to choose the head size, so
  // the config and the shapes agree.
  for (std::int64_t i = 0; i < model.layers; ++i) types.push_back((i + 1) % model.fullLayerEvery == 0 ? "full_attention" : "sliding_attention");
  text["layer_types"] = types;
  text["rope_parameters"] = {
      {"full_attention", {{"partial_rotary_factor", 0.25}, {"rope_theta", 1000000.0}, {"rope_type", "proportional"}}},
      {"sliding_attention", {{"rope_theta", model.ropeTheta}, {"rope_type", "default"}}}};
  // Applied last, so these keys override the ones above, but only within text_config. The weights
  // keep the shapes from `model`, so an override of a size would leave config and tensors in
  // disagreement.
  if (model.extraConfigJSON) {
    const auto extra = ordered_json::parse(*model.extraConfigJSON);
    for (const auto& [key, value] : extra.items()) text[key] = value;
  }
  ordered_json config;
  config["model_type"] = "gemma4";
  config["text_config"] = text;
  const auto& v = model.visionTower;
  const auto e = v.embedDim;
  const auto inner = static_cast<std::int64_t>(static_cast<double>(e) * v.mlpRatio);
  // Sizes of the tower that RandomModel does not supply for this layout. The attention is 4 * 16 =
  // 64 wide whatever the tower's width, and keys and values have half as many rows as the queries.
  constexpr std::int64_t kHeads = 4, kKeyValueHeads = 2, kHeadDim = 16, kTable = 16;
  if (model.gemmaTower) {
    config["vision_config"] = {{"model_type", "gemma4_vision"},
                               {"hidden_size", e},
                               {"intermediate_size", inner},
                               {"num_hidden_layers", v.depth},
                               {"num_attention_heads", kHeads},
                               {"num_key_value_heads", kKeyValueHeads},
                               {"head_dim", kHeadDim},
                               {"patch_size", v.patchSize},
                               {"pooling_kernel_size", 3},
                               {"position_embedding_size", kTable},
                               {"default_output_length", 8},
                               {"rms_norm_eps", 1e-6},
                               {"use_clipped_linears", true},
                               {"standardize", true},
                               {"rope_parameters", {{"rope_theta", 100.0}, {"rope_type", "default"}}}};
    // These three ids follow the order of the token list passed to writeTokenizer below: begin of
    // image, image, end of image.
    config["boi_token_id"] = kFirstExtraToken;
    config["image_token_id"] = kFirstExtraToken + 1;
    config["eoi_token_id"] = kFirstExtraToken + 2;
  } else {
    config["vision_config"] = {{"model_type", "gemma4_vision"}, {"hidden_size", 64}};
  }
  config["vocab_size"] = model.vocabularySize;
  config["eos_token_id"] = kTurnEnd;
  if (model.quantization) {
    config["quantization"] = {{"group_size", model.quantization->groupSize}, {"bits", model.quantization->bits}};
  }
  writeText(directory / "config.json", config.dump(1));
  if (model.gemmaTower) {
    std::string chatTemplate = kVisionChatTemplate;
    const std::string part = "<|vision_start|><|image_pad|><|vision_end|>";
    // Swaps the Qwen-style placeholder for gemma's single image token. `part` has to match the
    // text in kVisionChatTemplate character for character: if it were not found, replace would
    // throw for a position out of range.
    chatTemplate.replace(chatTemplate.find(part), part.size(), "<|image|>");
    writeTokenizer(directory, {"<|image>", "<|image|>", "<image|>"}, chatTemplate);
  } else {
    writeTokenizer(directory, {});
  }

  SafetensorsWriter writer;
  RandomWriter random{writer, model, std::mt19937(model.seed)};
  if (model.gemmaTower) {
    // The tower under vision_tower. (input_proj in bf16: its 3 p² columns are no whole group),
    // each ClippableLinear's layer under .linear beside its bounds; the projector at the top.
    writer.prefix = "vision_tower.";
    const auto values = 3 * v.patchSize * v.patchSize;
    writer.addBF16("patch_embedder.input_proj.weight", {e, values},
                   random.normal(e * values, 1.0f / std::sqrt(static_cast<float>(values))));
    writer.addBF16("patch_embedder.position_embedding_table", {2, kTable, e}, random.normal(2 * kTable * e, 0.5f));
    // One clipped layer consists of the matrix under `.linear` and four scalars beside it. The
    // bounds are constants and take nothing from the random engine.
    const auto clipped = [&](const std::string& path, std::int64_t rows, std::int64_t columns) {
      random.linear(path + ".linear", rows, columns);
      for (const auto& [name, bound] : {std::pair{".input_min", -2.0f}, {".input_max", 2.0f}, {".output_min", -1.5f},
                                        {".output_max", 1.5f}}) {
        writer.addBF16(path + name, {}, {bound});
      }
    };
    for (std::int64_t i = 0; i < v.depth; ++i) {
      const std::string b = "encoder.layers." + std::to_string(i) + ".";
      for (const char* name : {"input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm",
                               "post_feedforward_layernorm"}) {
        random.norm(b + name, e);
      }
      clipped(b + "self_attn.q_proj", kHeads * kHeadDim, e);
      clipped(b + "self_attn.k_proj", kKeyValueHeads * kHeadDim, e);
      clipped(b + "self_attn.v_proj", kKeyValueHeads * kHeadDim, e);
      clipped(b + "self_attn.o_proj", e, kHeads * kHeadDim);
      random.norm(b + "self_attn.q_norm", kHeadDim);
      random.norm(b + "self_attn.k_norm", kHeadDim);
      clipped(b + "mlp.gate_proj", inner, e);
      clipped(b + "mlp.up_proj", inner, e);
      clipped(b + "mlp.down_proj", e, inner);
    }
    // Offset and scale of the tower's output, one value per channel. They go with the
    // `standardize` flag in the config.
    writer.addBF16("std_bias", {e}, random.normal(e, 0.3f));
    writer.addBF16("std_scale", {e}, random.normal(e, 0.2f, 1.0f));
    // The projector's name has neither the tower's prefix nor the language model's, so it is
    // written while the prefix is empty.
    writer.prefix.clear();
    random.linear("embed_vision.embedding_projection", model.hiddenSize, e);
  } else {
    // Without a tower there is still one tensor outside the language model, so a loader of the
    // text part has to cope with names it does not use.
    writer.addBF16("vision_tower.patch_embedder.weight", {64, 12}, std::vector<float>(64 * 12, 0.5f));
  }
  // Has to come after both branches above, since they write under other names. From here on the
  // tensors belong to the text model.
  writer.prefix = "language_model.";
  const auto hidden = model.hiddenSize;
  const auto width = model.perLayerInputWidth;
  random.linear("model.embed_tokens", model.vocabularySize, hidden);
  // A width of 0 switches the per-layer inputs off, here and in each layer. Otherwise a token's
  // row holds one vector for each layer side by side: 4 layers of width 64 make 256 columns.
  if (width > 0) {
    random.linear("model.embed_tokens_per_layer", model.vocabularySize, model.layers * width);
    writer.addBF16("model.per_layer_model_projection.weight", {model.layers * width, hidden},
                   random.normal(model.layers * width * hidden, 1.0f / std::sqrt(static_cast<float>(hidden))));
    random.norm("model.per_layer_projection_norm", width);
  }
  // The layers that share keys and values are the last ones: of 6 layers with 2 shared, numbers 4
  // and 5. The loop still writes key and value projections for them.
  const auto firstShared = model.layers - model.kvSharedLayers;
  for (std::int64_t i = 0; i < model.layers; ++i) {
    const std::string prefix = "model.layers." + std::to_string(i) + ".";
    const bool full = types[static_cast<std::size_t>(i)] == "full_attention";
    const auto headDim = full ? model.globalHeadDim : model.headDim;
    const bool keysAsValues = model.keysAsValues && full;
    // Rows of the key projection. Two key-value heads of 32 give 64 rows, and in a full layer with
    // global heads of 64 they give 128. The global head count comes in only for full layers that
    // use keys as values.
    const auto kvRows = (keysAsValues ? model.globalKeyValueHeads : model.keyValueHeads) * headDim;
    for (const char* name : {"input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm",
                             "post_feedforward_layernorm"}) {
      random.norm(prefix + name, hidden);
    }
    random.linear(prefix + "self_attn.q_proj", model.heads * headDim, hidden);
    random.linear(prefix + "self_attn.k_proj", kvRows, hidden);
    // Where the keys serve as values there is no value projection in the file, and this happens in
    // full layers only.
    if (!keysAsValues) random.linear(prefix + "self_attn.v_proj", kvRows, hidden);
    random.linear(prefix + "self_attn.o_proj", hidden, model.heads * headDim);
    random.norm(prefix + "self_attn.q_norm", headDim);
    random.norm(prefix + "self_attn.k_norm", headDim);
    // Twice the size in the shared layers, to go with use_double_wide_mlp in the config.
    const auto inner = model.intermediateSize * (shared && i >= firstShared ? 2 : 1);
    random.linear(prefix + "mlp.gate_proj", inner, hidden);
    random.linear(prefix + "mlp.up_proj", inner, hidden);
    random.linear(prefix + "mlp.down_proj", hidden, inner);
    if (width > 0) {
      random.linear(prefix + "per_layer_input_gate", width, hidden);
      random.linear(prefix + "per_layer_projection", hidden, width);
      random.norm(prefix + "post_per_layer_input_norm", hidden);
    }
    // The experts come in addition to the dense MLP written above, with norms of their own, and in
    // every layer.
    if (model.experts > 0) {
      random.linear(prefix + "router.proj", model.experts, hidden);
      writer.addBF16(prefix + "router.scale", {hidden}, random.normal(hidden, 0.1f, 1.0f));
      writer.addBF16(prefix + "router.per_expert_scale", {model.experts}, random.normal(model.experts, 0.2f, 1.0f));
      const auto experts = model.expertIntermediateSize;
      random.linear(prefix + "experts.switch_glu.gate_proj", experts, hidden, {model.experts});
      random.linear(prefix + "experts.switch_glu.up_proj", experts, hidden, {model.experts});
      random.linear(prefix + "experts.switch_glu.down_proj", hidden, experts, {model.experts});
      for (const char* name :
           {"post_feedforward_layernorm_1", "pre_feedforward_layernorm_2", "post_feedforward_layernorm_2"}) {
        random.norm(prefix + name, hidden);
      }
    }
    // One factor per layer, around 0.8 and not 1, so that a reader which ignores it gets different
    // outputs.
    writer.addBF16(prefix + "layer_scalar", {1}, random.normal(1, 0.2f, 0.8f));
  }
  random.norm("model.norm", hidden);
  writer.write(directory / "model.safetensors");
}

// glm4_moe_lite as the converter writes it: the key and value up-projections split per head
// (embed_q [heads, latent, nope], unembed_out [heads, value, latent]), experts stacked, the routers
// and their score-correction biases left in float.
void writeGlm4MoeLite(const fs::path& directory, const RandomModel& model) {
  // The head count is passed for the key-value heads as well, as this attention compresses keys
  // and values through a latent and not by sharing heads. head_dim is erased again because the
  // config describes the head by its separate parts.
  auto config = baseConfig("glm4_moe_lite", model.hiddenSize, model.layers, model.heads, model.heads,
                           model.nopeHeadDim + model.ropeHeadDim, model.intermediateSize, model.vocabularySize,
                           model.maxPositionEmbeddings, false, model.quantization);
  config.erase("head_dim");
  config["rope_theta"] = model.ropeTheta;
  if (model.queryRank > 0) {
    config["q_lora_rank"] = model.queryRank;
  } else {
    // An explicit null, not a missing key, says that the queries are not factored. The weights
    // follow the same test: a single q_proj in place of the q_a_proj and q_b_proj pair.
    config["q_lora_rank"] = nullptr;
  }
  config["kv_lora_rank"] = model.latentRank;
  config["qk_nope_head_dim"] = model.nopeHeadDim;
  config["qk_rope_head_dim"] = model.ropeHeadDim;
  config["v_head_dim"] = model.valueHeadDim;
  config["n_routed_experts"] = model.experts;
  config["n_shared_experts"] = model.sharedExperts;
  config["num_experts_per_tok"] = model.expertsPerToken;
  config["moe_intermediate_size"] = model.expertIntermediateSize;
  config["n_group"] = model.expertGroups;
  config["topk_group"] = model.expertGroupsKept;
  config["routed_scaling_factor"] = model.routedScale;
  config["norm_topk_prob"] = model.normalizeTopK;
  config["first_k_dense_replace"] = model.denseLayers;
  config["moe_layer_freq"] = 1;
  config["topk_method"] = "noaux_tc";
  config["scoring_func"] = "sigmoid";
  config["partial_rotary_factor"] = 1.0;
  config["rope_scaling"] = nullptr;
  writeText(directory / "config.json", config.dump(1));
  writeTokenizer(directory, {});

  SafetensorsWriter writer;
  RandomWriter random{writer, model, std::mt19937(model.seed)};
  const auto hidden = model.hiddenSize;
  const auto heads = model.heads;
  random.linear("model.embed_tokens", model.vocabularySize, hidden);
  for (std::int64_t i = 0; i < model.layers; ++i) {
    const std::string prefix = "model.layers." + std::to_string(i) + ".";
    const std::string a = prefix + "self_attn.";
    random.norm(prefix + "input_layernorm", hidden);
    random.norm(prefix + "post_attention_layernorm", hidden);
    // A query has a part without rotary positions and a part with them: 2 heads of 64 + 64 give
    // 256 rows.
    const auto queryRows = heads * (model.nopeHeadDim + model.ropeHeadDim);
    if (model.queryRank > 0) {
      random.linear(a + "q_a_proj", model.queryRank, hidden);
      random.norm(a + "q_a_layernorm", model.queryRank);
      random.linear(a + "q_b_proj", queryRows, model.queryRank);
    } else {
      random.linear(a + "q_proj", queryRows, hidden);
    }
    // One projection gives the latent and, after it, the rotary part of the key, which is shared
    // by all heads and so has the size of one head. Only the latent is normalised, hence the
    // smaller norm on the next line.
    random.linear(a + "kv_a_proj_with_mqa", model.latentRank + model.ropeHeadDim, hidden);
    random.norm(a + "kv_a_layernorm", model.latentRank);
    // Stacked by head, with the latent as rows and the head's size as columns. In a quantised
    // model the columns count for the grouping, so nopeHeadDim and latentRank both have to be
    // multiples of the group size.
    random.linear(a + "embed_q", model.latentRank, model.nopeHeadDim, {heads});
    random.linear(a + "unembed_out", model.valueHeadDim, model.latentRank, {heads});
    random.linear(a + "o_proj", hidden, heads * model.valueHeadDim);
    const std::string m = prefix + "mlp.";
    // The first denseLayers layers have an ordinary MLP. The `continue` skips the expert tensors
    // for them, so what a dense layer also needs has to be written before this point.
    if (i < model.denseLayers) {
      random.linear(m + "gate_proj", model.intermediateSize, hidden);
      random.linear(m + "up_proj", model.intermediateSize, hidden);
      random.linear(m + "down_proj", hidden, model.intermediateSize);
      continue;
    }
    const auto inner = model.expertIntermediateSize;
    // Router logits of a few units, and biases that reorder the choice.
    writer.addBF16(m + "gate.weight", {model.experts, hidden},
                   random.normal(model.experts * hidden, 3.0f / std::sqrt(static_cast<float>(hidden))));
    writer.addBF16(m + "gate.e_score_correction_bias", {model.experts}, random.normal(model.experts, 0.3f));
    random.linear(m + "switch_mlp.gate_proj", inner, hidden, {model.experts});
    random.linear(m + "switch_mlp.up_proj", inner, hidden, {model.experts});
    random.linear(m + "switch_mlp.down_proj", hidden, inner, {model.experts});
    // Several shared experts are stored as one MLP of their combined width: 2 experts of 64 make
    // one of 128. With none, no tensors are written.
    const auto shared = inner * model.sharedExperts;
    if (shared > 0) {
      random.linear(m + "shared_experts.gate_proj", shared, hidden);
      random.linear(m + "shared_experts.up_proj", shared, hidden);
      random.linear(m + "shared_experts.down_proj", hidden, shared);
    }
  }
  random.norm("model.norm", hidden);
  random.linear("lm_head", model.vocabularySize, hidden);
  writer.write(directory / "model.safetensors");
}

// nemotron_h as the converter writes it: everything under "backbone.", the convolution as
// [channels, kernel, 1] with its bias, the experts stacked as switch_mlp.fc1 and fc2, the routers
// and their score-correction biases left in float.
void writeNemotronH(const fs::path& directory, const RandomModel& model) {
  // The layer count given here is replaced below by the length of the block pattern, which also
  // drives the weight loop; model.layers has no effect on the result.
  auto config = baseConfig("nemotron_h", model.hiddenSize, model.layers, model.heads, model.keyValueHeads,
                           model.headDim, model.intermediateSize, model.vocabularySize, model.maxPositionEmbeddings,
                           false, model.quantization);
  config.erase("rms_norm_eps");
  config["layer_norm_epsilon"] = 1e-5;
  config["hybrid_override_pattern"] = model.blockPattern;
  config["num_hidden_layers"] = static_cast<std::int64_t>(model.blockPattern.size());
  config["mamba_num_heads"] = model.mambaHeads;
  config["mamba_head_dim"] = model.mambaHeadDim;
  config["n_groups"] = model.mambaGroups;
  config["ssm_state_size"] = model.ssmStateSize;
  config["conv_kernel"] = model.linearConvKernel;
  config["use_conv_bias"] = true;
  config["mamba_proj_bias"] = false;
  config["use_bias"] = false;
  config["attention_bias"] = false;
  config["mlp_bias"] = false;
  config["n_routed_experts"] = model.experts;
  config["num_experts_per_tok"] = model.expertsPerToken;
  config["moe_intermediate_size"] = model.expertIntermediateSize;
  config["moe_shared_expert_intermediate_size"] = model.sharedExpertIntermediateSize;
  config["n_shared_experts"] = 1;
  config["n_group"] = model.expertGroups;
  config["topk_group"] = model.expertGroupsKept;
  config["norm_topk_prob"] = model.normalizeTopK;
  config["routed_scaling_factor"] = model.routedScale;
  // JSON has no infinity, and the library would dump one as null. The upper limit is therefore
  // written as an object that spells the number out.
  config["time_step_limit"] = {0.0, ordered_json{{"__float__", "Infinity"}}};
  if (model.expertLatentSize > 0) config["moe_latent_size"] = model.expertLatentSize;
  // The Puzzle layout: each mixture's sizes, its own or the config's.
  const bool puzzle = !model.puzzleMixtures.empty();
  std::vector<RandomModel::PuzzleMixture> mixtures;
  // One entry for each 'E' of the pattern, with the missing sizes filled in, so the weight loop
  // can read them without testing for presence.
  for (const char block : model.blockPattern) {
    if (block != 'E') continue;
    const auto index = mixtures.size();
    const auto own = puzzle && index < model.puzzleMixtures.size() ? model.puzzleMixtures[index]
                                                                   : RandomModel::PuzzleMixture{};
    mixtures.push_back({own.experts.value_or(model.experts), own.expertsPerToken.value_or(model.expertsPerToken),
                        own.intermediateSize.value_or(model.expertIntermediateSize)});
  }
  if (puzzle) {
    // This layout describes its blocks one by one in block_configs, so the pattern and the layer
    // count go. The other keys erased here are left for the reader to fill in from its defaults.
    for (const char* key : {"hybrid_override_pattern", "num_hidden_layers", "n_group", "topk_group",
                            "routed_scaling_factor", "time_step_limit", "mamba_proj_bias"}) {
      config.erase(key);
    }
    config["time_step_min"] = 0.5;
    config["time_step_max"] = 0.1;  // not read: only the lower bound is kept
    ordered_json blocks = ordered_json::array();
    std::size_t mixture = 0;
    for (const char block : model.blockPattern) {
      ordered_json entry;
      entry["block_type"] = block == 'M' ? "mamba" : block == '*' ? "attention" : block == '-' ? "mlp" : "moe";
      if (block == 'E') {
        const auto& own = model.puzzleMixtures[std::min(mixture++, model.puzzleMixtures.size() - 1)];
        // Only a mixture's own sizes are written. A block without them leaves the reader to fall
        // back on the keys at the top of the config.
        if (own.experts) entry["n_routed_experts"] = *own.experts;
        if (own.expertsPerToken) entry["num_experts_per_tok"] = *own.expertsPerToken;
        if (own.intermediateSize) entry["moe_intermediate_size"] = *own.intermediateSize;
      }
      blocks.push_back(entry);
    }
    config["block_configs"] = blocks;
    // Tells the reader that the head is not quantised although the model is. It goes with the bf16
    // head written at the end for the same `puzzle` flag.
    if (config.contains("quantization")) config["quantization"]["lm_head"] = false;
  }
  writeText(directory / "config.json", config.dump(1));
  writeTokenizer(directory, {});

  SafetensorsWriter writer;
  RandomWriter random{writer, model, std::mt19937(model.seed)};
  const auto hidden = model.hiddenSize;
  random.linear("backbone.embeddings", model.vocabularySize, hidden);
  const auto inner = model.mambaHeads * model.mambaHeadDim;
  // The convolution runs over the inner width plus two state projections per group: 2 heads of 64
  // are 128 wide, and with one group and a state of 64 there are 128 + 128 = 256 channels.
  const auto channels = inner + 2 * model.mambaGroups * model.ssmStateSize;
  // Experts work on the latent width when there is one. The routers and the shared expert below
  // stay on the full width.
  const auto width = model.expertLatentSize > 0 ? model.expertLatentSize : hidden;
  std::size_t mixture = 0;
  for (std::size_t i = 0; i < model.blockPattern.size(); ++i) {
    const std::string prefix = "backbone.layers." + std::to_string(i) + ".";
    const std::string m = prefix + "mixer.";
    random.norm(prefix + "norm", hidden);
    // Follows the pattern character by character: M is a Mamba block, * attention, - an MLP.
    // Anything else is taken as a mixture of experts, but only an 'E' has an entry in `mixtures`,
    // so the pattern must not contain other letters.
    switch (model.blockPattern[i]) {
      case 'M':
        // The output is split in three: the gate of the inner width, the input of the convolution,
        // and one step size per head. With the sizes 128, 256 and 2 that makes 386 rows.
        random.linear(m + "in_proj", inner + channels + model.mambaHeads, hidden);
        random.linear(m + "out_proj", hidden, inner);
        writer.addBF16(m + "conv1d.weight", {channels, model.linearConvKernel, 1},
                       random.normal(channels * model.linearConvKernel, 0.5f));
        writer.addBF16(m + "conv1d.bias", {channels}, random.normal(channels, 0.1f));
        // Decay rates exp(A_log) about 1 to 7 and steps about softplus(0) = 0.7.
        writer.addBF16(m + "A_log", {model.mambaHeads}, random.normal(model.mambaHeads, 0.5f, 1.0f));
        writer.addBF16(m + "dt_bias", {model.mambaHeads}, random.normal(model.mambaHeads, 0.5f));
        writer.addBF16(m + "D", {model.mambaHeads}, random.normal(model.mambaHeads, 0.5f, 1.0f));
        random.norm(m + "norm", inner);
        break;
      case '*':
        random.linear(m + "q_proj", model.heads * model.headDim, hidden);
        random.linear(m + "k_proj", model.keyValueHeads * model.headDim, hidden);
        random.linear(m + "v_proj", model.keyValueHeads * model.headDim, hidden);
        random.linear(m + "o_proj", hidden, model.heads * model.headDim);
        break;
      case '-':
        random.linear(m + "up_proj", model.intermediateSize, hidden);
        random.linear(m + "down_proj", hidden, model.intermediateSize);
        break;
      default: {
        // Read before the next line moves `mixture` on; swapping the two would pair one block's
        // expert count with another's size. `inner` hides the Mamba width of the same name within
        // this case.
        const auto experts = *mixtures[mixture].experts;
        const auto inner = *mixtures[mixture++].intermediateSize;
        writer.addBF16(m + "gate.weight", {experts, hidden},
                       random.normal(experts * hidden, 3.0f / std::sqrt(static_cast<float>(hidden))));
        writer.addBF16(m + "gate.e_score_correction_bias", {experts}, random.normal(experts, 0.3f));
        // The pair of projections around the experts: down to the latent before them and back up
        // after them.
        if (model.expertLatentSize > 0) {
          random.linear(m + "fc1_latent_proj", model.expertLatentSize, hidden);
          random.linear(m + "fc2_latent_proj", hidden, model.expertLatentSize);
        }
        random.linear(m + "switch_mlp.fc1", inner, width, {experts});
        random.linear(m + "switch_mlp.fc2", width, inner, {experts});
        random.linear(m + "shared_experts.up_proj", model.sharedExpertIntermediateSize, hidden);
        random.linear(m + "shared_experts.down_proj", hidden, model.sharedExpertIntermediateSize);
        break;
      }
    }
  }
  random.norm("backbone.norm_f", hidden);
  if (puzzle) {
    // Puzzle's head stays in bf16.
    writer.addBF16("lm_head.weight", {model.vocabularySize, hidden},
                   random.normal(model.vocabularySize * hidden, 1.0f / std::sqrt(static_cast<float>(hidden))));
  } else {
    random.linear("lm_head", model.vocabularySize, hidden);
  }
  writer.write(directory / "model.safetensors");
}

// gpt_oss's layout as the converter writes it: experts stacked under mlp.experts with a bias per
// expert, a router with a bias, biased attention projections with a sink per head, its own head;
// mxfp4 by default with the routers, the embedding and the head in 8-bit affine.
void writeGptOss(const fs::path& directory, const RandomModel& model) {
  // No quantisation is passed, because this layout writes its own entry with a mode and with
  // exceptions for single modules.
  auto config = baseConfig("gpt_oss", model.hiddenSize, model.layers, model.heads, model.keyValueHeads, model.headDim,
                           model.intermediateSize, model.vocabularySize, model.maxPositionEmbeddings, false,
                           std::nullopt);
  config["rope_theta"] = model.ropeTheta;
  if (model.ropeScalingJSON) config["rope_scaling"] = ordered_json::parse(*model.ropeScalingJSON);
  config["num_local_experts"] = model.experts;
  config["num_experts_per_tok"] = model.expertsPerToken;
  config["experts_per_token"] = model.expertsPerToken;
  config["sliding_window"] = model.slidingWindow.value_or(128);
  config["swiglu_limit"] = model.swigluLimit;
  config["attention_bias"] = true;
  if (model.writeLayerTypes) {
    std::vector<std::string> types;
    // Even layers slide and odd ones are full. With writeLayerTypes off the key is missing and a
    // reader has to know this default itself.
    for (std::int64_t i = 0; i < model.layers; ++i) types.push_back(i % 2 == 0 ? "sliding_attention" : "full_attention");
    config["layer_types"] = types;
  }
  const Quantization mxfp4{4, 32, true};
  const Quantization eight{8, 64};
  // The model's quantisation acts as a switch only: its bits and group size are not used, and a
  // quantised model gets mxfp4 with 32 weights a group.
  const auto quantization = model.quantization ? std::optional(mxfp4) : std::nullopt;
  if (quantization) {
    // A reference into the config. Adding another key to `config` while it is in use could move
    // the stored elements and leave it dangling, so the loop below adds keys to `q` alone.
    auto& q = config["quantization"];
    q = {{"group_size", 32}, {"bits", 4}, {"mode", "mxfp4"}};
    // Entries under a module's name override the general format. Each has to be matched by the
    // `eightBit` argument of the linear call for that module, or the stored shape contradicts the
    // config.
    q["model.embed_tokens"] = {{"group_size", eight.groupSize}, {"bits", eight.bits}, {"mode", "affine"}};
    q["lm_head"] = {{"group_size", eight.groupSize}, {"bits", eight.bits}, {"mode", "affine"}};
    for (std::int64_t i = 0; i < model.layers; ++i) {
      // As MLX writes a module's own format: no mode, so affine.
      q["model.layers." + std::to_string(i) + ".mlp.router"] = {{"group_size", eight.groupSize}, {"bits", eight.bits}};
    }
  }
  writeText(directory / "config.json", config.dump(1));
  writeTokenizer(directory, {});

  SafetensorsWriter writer;
  // A copy of the model with the format actually written, from which RandomWriter takes its
  // default for the attention and expert layers. It is held by reference, so the copy has to live
  // as long as `random`.
  RandomModel shape = model;
  shape.quantization = quantization;
  RandomWriter random{writer, shape, std::mt19937(model.seed)};
  const auto hidden = model.hiddenSize;
  const auto queryRows = model.heads * model.headDim;
  const auto kvRows = model.keyValueHeads * model.headDim;
  // Empty for an unquantised model. RandomWriter::linear then falls back on shape.quantization,
  // which is empty as well, and writes bf16.
  const auto eightBit = quantization ? std::optional(eight) : std::nullopt;
  random.linear("model.embed_tokens", model.vocabularySize, hidden, {}, false, eightBit);
  for (std::int64_t i = 0; i < model.layers; ++i) {
    const std::string prefix = "model.layers." + std::to_string(i) + ".";
    random.norm(prefix + "input_layernorm", hidden);
    random.norm(prefix + "post_attention_layernorm", hidden);
    random.linear(prefix + "self_attn.q_proj", queryRows, hidden, {}, true);
    random.linear(prefix + "self_attn.k_proj", kvRows, hidden, {}, true);
    random.linear(prefix + "self_attn.v_proj", kvRows, hidden, {}, true);
    random.linear(prefix + "self_attn.o_proj", hidden, queryRows, {}, true);
    // One learnt value per head, spread with a deviation of 1 around 0.5.
    writer.addBF16(prefix + "self_attn.sinks", {model.heads}, random.normal(model.heads, 1.0f, 0.5f));
    random.linear(prefix + "mlp.router", model.experts, hidden, {}, true, eightBit);
    const auto inner = model.intermediateSize;
    // The stack dimension applies to the bias as well, which becomes [experts, rows].
    random.linear(prefix + "mlp.experts.gate_proj", inner, hidden, {model.experts}, true);
    random.linear(prefix + "mlp.experts.up_proj", inner, hidden, {model.experts}, true);
    random.linear(prefix + "mlp.experts.down_proj", hidden, inner, {model.experts}, true);
  }
  random.norm("model.norm", hidden);
  random.linear("lm_head", model.vocabularySize, hidden, {}, false, eightBit);
  writer.write(directory / "model.safetensors");
}

// Four model types have writers of their own and return early; the rest share the code below,
// steered by a few flags. There the config is built flat, then wrapped, then given its vision
// part, and only after that written, since each step changes it. The weights follow, drawn from
// one engine in a fixed order.
void writeRandomModel(const fs::path& directory, const RandomModel& model) {
  fs::create_directories(directory);
  if (model.modelType == "nemotron_h") {
    writeNemotronH(directory, model);
    return;
  }
  if (model.modelType == "gemma4") {
    writeGemma4(directory, model);
    return;
  }
  if (model.modelType == "glm4_moe_lite") {
    writeGlm4MoeLite(directory, model);
    return;
  }
  if (model.modelType == "gpt_oss") {
    writeGptOss(directory, model);
    return;
  }
  // Each id of the tokenizer needs a row in the embedding. kFirstExtraToken is the lower limit,
  // the size of the tokenizer without extra tokens.
  if (model.vocabularySize < tokenizerSize(0))
    throw std::invalid_argument("the vocabulary is smaller than the tokenizer");
  // The flags overlap on purpose: `sharedExperts` implies `hybrid`, which in turn implies
  // `qkNorm`, while `moe` stands for qwen3_moe alone. A new model type has to be entered in each
  // flag that applies, since the weight loop looks at the flags and not at the name.
  const bool moe = model.modelType == "qwen3_moe";
  const bool fused = model.modelType == "phi3";
  const bool sharedExperts = model.modelType == "qwen3_5_moe";
  const bool hybrid = model.modelType == "qwen3_5" || sharedExperts;
  const bool qkNorm = model.modelType == "qwen3" || model.modelType == "qwen3_vl" || moe || hybrid;
  // The routers of qwen3_5_moe as the converter quantises them.
  const Quantization router{8, 64};
  const bool vision = model.modelType == "qwen2_vl" || model.modelType == "qwen3_vl" || (hybrid && model.qwen35Tower);
  // The qwen2 types have biases on query, key and value by definition; other types get them on
  // request.
  const bool bias = model.attentionBias || model.modelType == "qwen2" || model.modelType == "qwen2_vl";
  auto config = baseConfig(model.modelType, model.hiddenSize, model.layers, model.heads, model.keyValueHeads,
                           model.headDim, model.intermediateSize, model.vocabularySize, model.maxPositionEmbeddings,
                           model.tiedEmbeddings, model.quantization);
  config["rope_theta"] = model.ropeTheta;
  if (model.partialRotaryFactor != 1.0) config["partial_rotary_factor"] = model.partialRotaryFactor;
  if (model.ropeScalingJSON) config["rope_scaling"] = ordered_json::parse(*model.ropeScalingJSON);
  if (model.slidingWindow) config["sliding_window"] = *model.slidingWindow;
  // For qwen2 the key is left out even when biases are asked for, as the type already implies
  // them.
  if (model.attentionBias && model.modelType != "qwen2") config["attention_bias"] = true;
  // These keys override what was set so far but not what comes after: the expert and hybrid keys
  // and the wrappers still win. For a wrapped model they end up inside text_config, since the
  // wrapping copies the config.
  if (model.extraConfigJSON) {
    const auto extra = ordered_json::parse(*model.extraConfigJSON);
    for (const auto& [key, value] : extra.items()) config[key] = value;
  }
  if (moe) {
    config["num_experts"] = model.experts;
    config["num_experts_per_tok"] = model.expertsPerToken;
    config["moe_intermediate_size"] = model.expertIntermediateSize;
    config["norm_topk_prob"] = model.normalizeTopK;
    config["decoder_sparse_step"] = 1;
    config["mlp_only_layers"] = ordered_json::array();
  }
  // mistral3: the weights under "language_model.", beside a vision tower the text model does not read.
  SafetensorsWriter writer;
  if (model.modelType == "mistral3") {
    config = wrapForMistral3(config, model.ropeScalingJSON, model.ropeTheta);
    // A stand-alone tower tensor for models without real tower weights. It is added before the
    // prefix is set, so its name stays at the top level, and it takes nothing from the random
    // engine.
    if (!model.pixtralTower)
      writer.addBF16("vision_tower.patch_conv.weight", {64, 3, 2, 2}, std::vector<float>(64 * 12, 0.5f));
    writer.prefix = "language_model.";
  }
  if (hybrid) {
    // These keys have to be set before wrapForQwen35 below, which moves what the config holds by
    // then into text_config.
    config["full_attention_interval"] = model.fullAttentionInterval;
    config["linear_num_key_heads"] = model.linearKeyHeads;
    config["linear_num_value_heads"] = model.linearValueHeads;
    config["linear_key_head_dim"] = model.linearHeadDim;
    config["linear_value_head_dim"] = model.linearHeadDim;
    config["linear_conv_kernel_dim"] = model.linearConvKernel;
    if (sharedExperts) {
      config["num_experts"] = model.experts;
      config["num_experts_per_tok"] = model.expertsPerToken;
      config["moe_intermediate_size"] = model.expertIntermediateSize;
      config["shared_expert_intermediate_size"] = model.sharedExpertIntermediateSize;
      config.erase("intermediate_size");
      if (model.quantization) {
        for (std::int64_t i = 0; i < model.layers; ++i) {
          // Entries are looked up by the module's full name in the file, so they carry the same
          // prefix that the writer gets below. They are added to the flat config, and the wrapping
          // lifts them to the top with the rest of the quantization.
          const std::string prefix = "language_model.model.layers." + std::to_string(i) + ".mlp.";
          for (const char* name : {"gate", "shared_expert_gate"}) {
            config["quantization"][prefix + name] = {{"group_size", router.groupSize}, {"bits", router.bits}};
          }
        }
      }
    }
    config = wrapForQwen35(config, model.partialRotaryFactor);
    writer.prefix = "language_model.";
  }
  // The tower's weights are drawn before the text weights, so with the same seed a model with a
  // tower has different text weights from one without.
  RandomWriter random{writer, model, std::mt19937(model.seed)};
  if (vision) {
    addVisionTower(config, random, model);
    // addVisionTower has cleared the prefix. For qwen2_vl and qwen3_vl this is the first time it
    // is set, for qwen3_5 the second.
    writer.prefix = "language_model.";
  }
  if (model.pixtralTower) addPixtralTower(config, random, model);
  writeText(directory / "config.json", config.dump(1));
  // The same order of tests as for the towers, so that the extra tokens and the template belong to
  // the tower that was written. Without a tower there are neither extra tokens nor image
  // placeholders.
  if (vision) {
    writeTokenizer(directory, kVisionTokens, kVisionChatTemplate);
  } else if (model.pixtralTower) {
    writeTokenizer(directory, kPixtralTokens, kPixtralChatTemplate);
  } else {
    writeTokenizer(directory, {});
  }

  const auto hidden = model.hiddenSize;
  const auto queryRows = model.heads * model.headDim;
  const auto kvRows = model.keyValueHeads * model.headDim;
  random.linear("model.embed_tokens", model.vocabularySize, hidden);
  for (std::int64_t i = 0; i < model.layers; ++i) {
    const std::string prefix = "model.layers." + std::to_string(i) + ".";
    random.norm(prefix + "input_layernorm", hidden);
    random.norm(prefix + "post_attention_layernorm", hidden);
    // The last layer of each interval has full attention: with an interval of 4, layers 0 to 2 are
    // linear and layer 3 is full. The same test is repeated for `linearLayer` below, and the two
    // have to stay alike.
    if (hybrid && (i + 1) % model.fullAttentionInterval != 0) {
      const std::string a = prefix + "linear_attn.";
      const auto keys = model.linearKeyHeads * model.linearHeadDim;
      const auto values = model.linearValueHeads * model.linearHeadDim;
      // Queries and keys have the same size and the values their own: one key head and two value
      // heads of 64 give 2 * 64 + 128 = 256 channels.
      const auto channels = 2 * keys + values;
      random.linear(a + "in_proj_qkv", channels, hidden);
      random.linear(a + "in_proj_z", values, hidden);
      random.linear(a + "in_proj_b", model.linearValueHeads, hidden);
      random.linear(a + "in_proj_a", model.linearValueHeads, hidden);
      random.linear(a + "out_proj", hidden, values);
      writer.addBF16(a + "conv1d.weight", {channels, model.linearConvKernel, 1},
                     random.normal(channels * model.linearConvKernel, 0.5f));
      // Decay rates exp(A_log) about 1 to 7, so that the states forget at different speeds.
      writer.addBF16(a + "A_log", {model.linearValueHeads}, random.normal(model.linearValueHeads, 0.5f, 1.0f));
      writer.addBF16(a + "dt_bias", {model.linearValueHeads}, random.normal(model.linearValueHeads, 0.5f));
      random.norm(a + "norm", model.linearHeadDim);
    } else if (hybrid) {
      // Twice the usual rows, as the projection carries a gate of the same size beside the
      // queries. The output projection below still takes the single width.
      random.linear(prefix + "self_attn.q_proj", 2 * queryRows, hidden);
      random.linear(prefix + "self_attn.k_proj", kvRows, hidden);
      random.linear(prefix + "self_attn.v_proj", kvRows, hidden);
    } else if (fused) {
      // Query, key and value stacked in one matrix, in that order. Keys and values may have fewer
      // heads than the queries: 4 heads and 2 key-value heads of 32 give 128 + 2 * 64 = 256 rows.
      random.linear(prefix + "self_attn.qkv_proj", queryRows + 2 * kvRows, hidden, {}, bias);
    } else {
      random.linear(prefix + "self_attn.q_proj", queryRows, hidden, {}, bias);
      random.linear(prefix + "self_attn.k_proj", kvRows, hidden, {}, bias);
      random.linear(prefix + "self_attn.v_proj", kvRows, hidden, {}, bias);
    }
    const bool linearLayer = hybrid && (i + 1) % model.fullAttentionInterval != 0;
    // Never gets a bias, even where the input projections have one. Linear layers have written
    // their own out_proj already.
    if (!linearLayer) random.linear(prefix + "self_attn.o_proj", hidden, queryRows);
    if (qkNorm && !linearLayer) {
      random.norm(prefix + "self_attn.q_norm", model.headDim);
      random.norm(prefix + "self_attn.k_norm", model.headDim);
    }
    if (moe || sharedExperts) {
      // For qwen3_5_moe the router's 8 bits, to match the entries added to the config. For
      // qwen3_moe the format stays empty, which RandomWriter::linear reads as the model's own
      // quantisation.
      const auto format = sharedExperts && model.quantization ? std::optional(router) : std::optional<Quantization>{};
      random.linear(prefix + "mlp.gate", model.experts, hidden, {}, false, format);
      const auto inner = model.expertIntermediateSize;
      random.linear(prefix + "mlp.switch_mlp.gate_proj", inner, hidden, {model.experts});
      random.linear(prefix + "mlp.switch_mlp.up_proj", inner, hidden, {model.experts});
      random.linear(prefix + "mlp.switch_mlp.down_proj", hidden, inner, {model.experts});
      if (sharedExperts) {
        const auto size = model.sharedExpertIntermediateSize;
        random.linear(prefix + "mlp.shared_expert.gate_proj", size, hidden);
        random.linear(prefix + "mlp.shared_expert.up_proj", size, hidden);
        random.linear(prefix + "mlp.shared_expert.down_proj", hidden, size);
        // A single row, so one number per token that weighs the shared expert. It uses the
        // router's format like the gate above.
        random.linear(prefix + "mlp.shared_expert_gate", 1, hidden, {}, false, format);
      }
    } else if (fused) {
      // The gate and the up-projection in one matrix, so twice the rows; the down-projection takes
      // the single width.
      random.linear(prefix + "mlp.gate_up_proj", 2 * model.intermediateSize, hidden);
      random.linear(prefix + "mlp.down_proj", hidden, model.intermediateSize);
    } else {
      random.linear(prefix + "mlp.gate_proj", model.intermediateSize, hidden);
      random.linear(prefix + "mlp.up_proj", model.intermediateSize, hidden);
      random.linear(prefix + "mlp.down_proj", hidden, model.intermediateSize);
    }
  }
  random.norm("model.norm", hidden);
  // With tied embeddings the head is missing from the file and the reader uses the embedding in
  // its place.
  if (!model.tiedEmbeddings) random.linear("lm_head", model.vocabularySize, hidden);
  writer.write(directory / "model.safetensors");
}

// Builds a model that works as a lookup table from the last token to the next. Each token is
// embedded as its own unit vector, the layers add nothing to it, and the head gives the highest
// score to the token that the script puts next. The reply therefore depends only on the prompt's
// last token and appears under greedy decoding. Each piece of the script is one token.
void writeSuccessorModel(const fs::path& directory, const ScriptedReply& script) {
  fs::create_directories(directory);
  // Pieces that are tokens already (the tool-call markers) keep their ids; the others are added.
  std::vector<std::string> extra;
  // The ids of the pieces in the order of the reply. With the pieces "a", "<tool_call>" and "b" it
  // holds kFirstExtraToken, kToolCallOpen and kFirstExtraToken + 1.
  std::vector<std::int32_t> chain;
  for (const auto& piece : script.pieces) {
    std::int32_t id;
    if (piece == "<tool_call>") {
      id = kToolCallOpen;
    } else if (piece == "</tool_call>") {
      id = kToolCallClose;
    } else {
      // The id follows from the number of extras so far, the same counting that writeTokenizer
      // uses later. It has to be taken before the piece is appended.
      id = kFirstExtraToken + static_cast<std::int32_t>(extra.size());
      extra.push_back(piece);
    }
    // A token has exactly one successor, so a piece cannot occur twice: in "a", "b", "a" the first
    // "a" would lead to "b" and the second to the end. The tool markers fall under this too, so a
    // script holds one such call at most.
    if (std::find(chain.begin(), chain.end(), id) != chain.end()) {
      throw std::invalid_argument("a scripted reply cannot use one piece twice: " + piece);
    }
    chain.push_back(id);
  }
  const std::int64_t vocabulary = tokenizerSize(extra.size());
  // Each token needs a dimension of its own, so the width is at least the vocabulary. It is
  // rounded up to a multiple of 64: a vocabulary of 300 gives (300 + 63) / 64 * 64 = 320.
  const std::int64_t hidden = std::max<std::int64_t>(256, (vocabulary + 63) / 64 * 64);
  const Quantization q;
  // One layer with two heads of 64, one key-value head and an MLP of 128. The literal sizes in the
  // tensors below are these numbers, so they have to be changed together.
  auto config =
      baseConfig(script.modelType, hidden, 1, 2, 1, 64, 128, vocabulary, script.maxPositionEmbeddings, false, q);
  SafetensorsWriter writer;
  // qwen3_5: its one layer is a gated delta-rule layer (full_attention_interval 2); qwen3_5_moe's
  // has two experts and a shared one.
  const bool sharedExperts = script.modelType == "qwen3_5_moe";
  const bool hybrid = script.modelType == "qwen3_5" || sharedExperts;
  // gemma4: one full layer, no per-layer inputs; its norms of zero outputs leave the residual be.
  const bool gemma = script.modelType == "gemma4";
  // glm4_moe_lite: two heads of latent attention over a latent of 64, its one layer dense.
  const bool glm = script.modelType == "glm4_moe_lite";
  // nemotron_h: under "backbone.", a Mamba-2 block and an MLP block, all zero.
  const bool nemotron = script.modelType == "nemotron_h";
  if (gemma) {
    auto text = config;
    text["model_type"] = "gemma4_text";
    text.erase("quantization");
    text["global_head_dim"] = 64;
    text["num_kv_shared_layers"] = 0;
    text["hidden_size_per_layer_input"] = 0;
    text["layer_types"] = {"full_attention"};
    text["sliding_window"] = 512;
    // The cap bends the scores but keeps their order: a logit of 32 becomes 30 * tanh(32 / 30),
    // about 23.6, and the others stay at 0, so the successor still wins.
    text["final_logit_softcapping"] = 30.0;
    // The right side is complete before the assignment, so it can still read the old config. Keys
    // not listed here survive only inside text_config.
    config = {{"model_type", "gemma4"}, {"text_config", text}, {"quantization", config["quantization"]},
              {"eos_token_id", config["eos_token_id"]}};
    writer.prefix = "language_model.";
  } else if (nemotron) {
    // A Mamba-2 block, then an MLP block.
    config.erase("rms_norm_eps");
    // Two blocks, so the layer count of 1 from baseConfig is replaced. Block 0 is the Mamba one
    // and block 1 the MLP, as in the tensor names below.
    config["hybrid_override_pattern"] = "M-";
    config["num_hidden_layers"] = 2;
    config["mamba_num_heads"] = 2;
    config["mamba_head_dim"] = 64;
    config["n_groups"] = 1;
    config["ssm_state_size"] = 64;
    config["conv_kernel"] = 4;
    config["layer_norm_epsilon"] = 1e-5;
  } else if (glm) {
    config.erase("head_dim");
    // Null, so the layer has a single q_proj. first_k_dense_replace below is 1, which makes the
    // only layer dense: the expert keys are there for the reader, but no expert tensors are
    // written.
    config["q_lora_rank"] = nullptr;
    config["kv_lora_rank"] = 64;
    config["qk_nope_head_dim"] = 64;
    config["qk_rope_head_dim"] = 64;
    config["v_head_dim"] = 64;
    config["n_routed_experts"] = 2;
    config["num_experts_per_tok"] = 1;
    config["moe_intermediate_size"] = 64;
    config["first_k_dense_replace"] = 1;
  } else if (script.modelType == "mistral3") {
    config = wrapForMistral3(config, std::nullopt, 10000.0);
    writer.prefix = "language_model.";
  } else if (script.modelType == "gpt_oss") {
    // Here the experts use the general affine quantisation from baseConfig, not the mxfp4 format
    // of the random gpt_oss models.
    config["num_local_experts"] = 2;
    config["num_experts_per_tok"] = 1;
    config["sliding_window"] = 128;
  } else if (hybrid) {
    config["full_attention_interval"] = 2;
    config["linear_num_key_heads"] = 1;
    config["linear_num_value_heads"] = 2;
    config["linear_key_head_dim"] = 64;
    config["linear_value_head_dim"] = 64;
    config["linear_conv_kernel_dim"] = 4;
    if (sharedExperts) {
      config["num_experts"] = 2;
      config["num_experts_per_tok"] = 1;
      config["moe_intermediate_size"] = 64;
      config["shared_expert_intermediate_size"] = 64;
    }
    // A quarter of each head of 64 is rotated, which is 16 values or 8 pairs. As in the random
    // models, the wrapping comes after the last change to the flat config.
    config = wrapForQwen35(config, 0.25);
    writer.prefix = "language_model.";
  }
  writeText(directory / "config.json", config.dump(1));
  writeTokenizer(directory, extra, script.chatTemplate.value_or(kChatTemplate));

  // successor[t]: the end of the turn unless the script says otherwise.
  std::vector<std::int32_t> successor(static_cast<std::size_t>(vocabulary), kTurnEnd);
  // The chain starts at the prompt's last character, whose token id is its byte value: for a
  // newline, 10. Then successor[10] is the first piece, the first piece leads to the second, and
  // so on. The unsigned cast keeps bytes from 128 up from becoming a negative index.
  std::int32_t previous = static_cast<unsigned char>(script.promptEnd);
  for (const auto id : chain) {
    successor[static_cast<std::size_t>(previous)] = id;
    previous = id;
  }
  // Without an end of turn the last piece leads back to the first, and the reply repeats until the
  // caller stops it. An empty script leaves the table as it is, so the model ends its turn at
  // once.
  if (!chain.empty())
    successor[static_cast<std::size_t>(previous)] = script.endsWithEndOfTurn ? kTurnEnd : chain.front();

  const auto groups = [&](std::int64_t rows, std::int64_t columns) {
    return static_cast<std::size_t>(rows * columns / q.groupSize);
  };
  // A matrix whose codes, scales and biases are all zero, so its output is zero whatever comes in.
  // A stack of 1 means no stack dimension at all, so a stack with a single matrix cannot be
  // written this way.
  const auto zero = [&](const std::string& path, std::int64_t rows, std::int64_t columns, std::int64_t stack = 1) {
    addQuantized(writer, path, stack > 1 ? std::vector<std::int64_t>{stack} : std::vector<std::int64_t>{}, rows,
                 columns, q, std::vector<std::uint8_t>(static_cast<std::size_t>(stack * rows * columns), 0),
                 std::vector<float>(stack * groups(rows, columns), 0.0f),
                 std::vector<float>(stack * groups(rows, columns), 0.0f));
  };
  // Embedding: token t is the unit vector e_t; head: row successor[t] has 1 at column t, scaled by 2
  // (the final norm makes e_t sqrt(hidden) >= 16 long, so the successor's logit is >= 32, every other 0).
  std::vector<std::uint8_t> embedding(static_cast<std::size_t>(vocabulary * hidden), 0);
  std::vector<std::uint8_t> head(embedding.size(), 0);
  // If token 10 is followed by token 300, row 10 of the embedding has its 1 in column 10, and row
  // 300 of the head has one in column 10 as well. The row of kTurnEnd collects a 1 for every token
  // that ends the turn.
  for (std::int64_t t = 0; t < vocabulary; ++t) {
    embedding[static_cast<std::size_t>(t * hidden + t)] = 1;
    head[static_cast<std::size_t>(successor[static_cast<std::size_t>(t)] * hidden + t)] = 1;
  }
  // The codes 0 and 1 with a scale of 1 and a bias of 0 reproduce the unit vectors exactly, so
  // quantisation costs no accuracy here. The head uses a scale of 2 in the same way.
  addQuantized(writer, nemotron ? "backbone.embeddings" : "model.embed_tokens", {}, vocabulary, hidden, q, embedding,
               std::vector<float>(groups(vocabulary, hidden), 1.0f),
               std::vector<float>(groups(vocabulary, hidden), 0.0f));
  addQuantized(writer, "lm_head", {}, vocabulary, hidden, q, head, std::vector<float>(groups(vocabulary, hidden), 2.0f),
               std::vector<float>(groups(vocabulary, hidden), 0.0f));
  const auto ones = [&](const std::string& name, std::int64_t size) {
    writer.addBF16(name, {size}, std::vector<float>(static_cast<std::size_t>(size), 1.0f));
  };
  // The tensor names differ from the other layouts throughout, so this branch writes the whole
  // file and returns. Embedding and head are already in the writer.
  if (nemotron) {
    const std::string mamba = "backbone.layers.0.mixer.";
    ones("backbone.layers.0.norm.weight", hidden);
    // The inner width of 128, the 128 + 2 * 64 = 256 channels of the convolution and one step for
    // each of the 2 heads.
    zero(mamba + "in_proj", 128 + 256 + 2, hidden);
    // This zero matrix is what keeps the block from changing the residual. The values inside the
    // block only have to have valid shapes.
    zero(mamba + "out_proj", hidden, 128);
    writer.addBF16(mamba + "conv1d.weight", {256, 4, 1}, std::vector<float>(256 * 4, 0.0f));
    writer.addBF16(mamba + "conv1d.bias", {256}, std::vector<float>(256, 0.0f));
    writer.addBF16(mamba + "A_log", {2}, {0.0f, 0.0f});
    writer.addBF16(mamba + "dt_bias", {2}, {0.0f, 0.0f});
    writer.addBF16(mamba + "D", {2}, {1.0f, 1.0f});
    ones(mamba + "norm.weight", 128);
    ones("backbone.layers.1.norm.weight", hidden);
    zero("backbone.layers.1.mixer.up_proj", 128, hidden);
    zero("backbone.layers.1.mixer.down_proj", hidden, 128);
    ones("backbone.norm_f.weight", hidden);
    writer.write(directory / "model.safetensors");
    return;
  }
  const std::string prefix = "model.layers.0.";
  writer.addBF16(prefix + "input_layernorm.weight", {hidden},
                 std::vector<float>(static_cast<std::size_t>(hidden), 1.0f));
  writer.addBF16(prefix + "post_attention_layernorm.weight", {hidden},
                 std::vector<float>(static_cast<std::size_t>(hidden), 1.0f));
  if (hybrid) {
    const std::string a = prefix + "linear_attn.";
    // One key head and two value heads of 64: 2 * 64 for queries and keys plus 128 for the values.
    zero(a + "in_proj_qkv", 256, hidden);
    zero(a + "in_proj_z", 128, hidden);
    zero(a + "in_proj_b", 2, hidden);
    zero(a + "in_proj_a", 2, hidden);
    zero(a + "out_proj", hidden, 128);
    writer.addBF16(a + "conv1d.weight", {256, 4, 1}, std::vector<float>(256 * 4, 0.0f));
    writer.addBF16(a + "A_log", {2}, {0.0f, 0.0f});
    writer.addBF16(a + "dt_bias", {2}, {0.0f, 0.0f});
    writer.addBF16(a + "norm.weight", {64}, std::vector<float>(64, 1.0f));
  } else if (glm) {
    const std::string a = prefix + "self_attn.";
    // Two heads of 64 + 64, the parts without and with rotary positions. The next line has 128
    // rows for the latent of 64 and the rotary key of 64.
    zero(a + "q_proj", 2 * 128, hidden);
    zero(a + "kv_a_proj_with_mqa", 128, hidden);
    writer.addBF16(a + "kv_a_layernorm.weight", {64}, std::vector<float>(64, 1.0f));
    // One matrix of 64 by 64 for each of the two heads, hence the stack of 2.
    zero(a + "embed_q", 64, 64, 2);
    zero(a + "unembed_out", 64, 64, 2);
    zero(a + "o_proj", hidden, 128);
  } else {
    // Two query heads of 64, and one key-value head of 64 for the two lines after it. The zero
    // o_proj makes the attention add nothing, whatever its weights are.
    zero(prefix + "self_attn.q_proj", 128, hidden);
    zero(prefix + "self_attn.k_proj", 64, hidden);
    zero(prefix + "self_attn.v_proj", 64, hidden);
    zero(prefix + "self_attn.o_proj", hidden, 128);
  }
  // The type implies these biases, so the file has to contain them even though they are zero.
  if (script.modelType == "qwen2") {
    writer.addBF16(prefix + "self_attn.q_proj.bias", {128}, std::vector<float>(128, 0.0f));
    writer.addBF16(prefix + "self_attn.k_proj.bias", {64}, std::vector<float>(64, 0.0f));
    writer.addBF16(prefix + "self_attn.v_proj.bias", {64}, std::vector<float>(64, 0.0f));
  }
  // Head norms with a weight of 1, for the two types among the scripted ones that have full
  // attention with normalised queries and keys.
  if (script.modelType == "qwen3" || gemma) {
    writer.addBF16(prefix + "self_attn.q_norm.weight", {64}, std::vector<float>(64, 1.0f));
    writer.addBF16(prefix + "self_attn.k_norm.weight", {64}, std::vector<float>(64, 1.0f));
  }
  if (gemma) {
    for (const char* name : {"pre_feedforward_layernorm", "post_feedforward_layernorm"}) {
      writer.addBF16(prefix + name + ".weight", {hidden}, std::vector<float>(static_cast<std::size_t>(hidden), 1.0f));
    }
    // A scalar of 1 passes the residual on at its full size.
    writer.addBF16(prefix + "layer_scalar", {1}, {1.0f});
  }
  // Zeros in bf16 for a shape with any number of dimensions; `zero` above writes quantised
  // matrices instead.
  const auto zeros = [&](const std::string& name, std::vector<std::int64_t> shape) {
    std::int64_t count = 1;
    for (const auto d : shape) count *= d;
    writer.addBF16(name, std::move(shape), std::vector<float>(static_cast<std::size_t>(count), 0.0f));
  };
  if (script.modelType == "gpt_oss") {
    // Biases and sinks of zero, and two experts whose outputs are zero.
    for (const auto& [name, rows] : std::vector<std::pair<std::string, std::int64_t>>{
             {"q_proj", 128}, {"k_proj", 64}, {"v_proj", 64}, {"o_proj", hidden}}) {
      zeros(prefix + "self_attn." + name + ".bias", {rows});
    }
    // One sink for each of the 2 heads.
    zeros(prefix + "self_attn.sinks", {2});
    // The router scores both experts equally, and it does not matter which one is chosen, because
    // both give zero.
    zero(prefix + "mlp.router", 2, hidden);
    zeros(prefix + "mlp.router.bias", {2});
    zero(prefix + "mlp.experts.gate_proj", 128, hidden, 2);
    zero(prefix + "mlp.experts.up_proj", 128, hidden, 2);
    zero(prefix + "mlp.experts.down_proj", hidden, 128, 2);
    zeros(prefix + "mlp.experts.gate_proj.bias", {2, 128});
    zeros(prefix + "mlp.experts.up_proj.bias", {2, 128});
    zeros(prefix + "mlp.experts.down_proj.bias", {2, hidden});
  } else if (sharedExperts) {
    // Here too each output is zero, from the two experts and from the shared one, so the routing
    // has no influence on the reply.
    zero(prefix + "mlp.gate", 2, hidden);
    zero(prefix + "mlp.switch_mlp.gate_proj", 64, hidden, 2);
    zero(prefix + "mlp.switch_mlp.up_proj", 64, hidden, 2);
    zero(prefix + "mlp.switch_mlp.down_proj", hidden, 64, 2);
    zero(prefix + "mlp.shared_expert.gate_proj", 64, hidden);
    zero(prefix + "mlp.shared_expert.up_proj", 64, hidden);
    zero(prefix + "mlp.shared_expert.down_proj", hidden, 64);
    zero(prefix + "mlp.shared_expert_gate", 1, hidden);
  } else {
    // The dense MLP for the remaining types, with the 128 that baseConfig was given as
    // intermediate_size.
    zero(prefix + "mlp.gate_proj", 128, hidden);
    zero(prefix + "mlp.up_proj", 128, hidden);
    zero(prefix + "mlp.down_proj", hidden, 128);
  }
  writer.addBF16("model.norm.weight", {hidden}, std::vector<float>(static_cast<std::size_t>(hidden), 1.0f));
  writer.write(directory / "model.safetensors");
}

// Writes the marker file into a model folder that exists already; the model writers above do not
// call this themselves.
void writeCompletionMarker(const fs::path& directory) {
  writeText(directory / ".kivo-mlx-complete", "Kivo MLX model cache\n");
}

// It has no part for add_generation_prompt, so after a user or tool message the prompt ends with
// the closing bracket. A script for this template needs ']' as its promptEnd, since the markers in
// the prompt are plain bytes unless they are added as tokens.
const char* const kMistralChatTemplate =
    R"JINJA({%- if tools %}[AVAILABLE_TOOLS]{{ tools | tojson }}[/AVAILABLE_TOOLS]{%- endif %}
{%- for message in messages %}
{%- if message.role == 'user' %}[INST]{{ message.content }}[/INST]
{%- elif message.role == 'assistant' %}{{ message.content }}
{%- if message.tool_calls %}{%- for call in message.tool_calls %}[TOOL_CALLS]{{ call.function.name }}[ARGS]{{ call.function.arguments | tojson }}{%- endfor %}{%- endif %}<|im_end|>
{%- elif message.role == 'tool' %}[TOOL_RESULTS]{{ message.content }}[/TOOL_RESULTS]
{%- elif message.role == 'system' %}[SYSTEM_PROMPT]{{ message.content }}[/SYSTEM_PROMPT]
{%- endif %}
{%- endfor %})JINJA";

// Qwen 3.5's form: ChatML, calls as <function=…> with one <parameter=…> block per argument.
const char* const kXMLFunctionChatTemplate = R"JINJA({%- if tools %}<|im_start|>system
# Tools

You have access to the following functions:

<tools>
{%- for tool in tools %}
{{ tool | tojson }}
{%- endfor %}
</tools>

If you choose to call a function ONLY reply in the following format with NO suffix:

<tool_call>
<function=example_function_name>
<parameter=example_parameter_1>
value_1
</parameter>
</function>
</tool_call><|im_end|>
{% endif %}
{%- for message in messages %}
{%- if message.role == 'assistant' %}<|im_start|>assistant
{{ message.content }}
{%- if message.tool_calls %}{%- for call in message.tool_calls %}<tool_call>
<function={{ call.function.name }}>
{%- for name, value in call.function.arguments | items %}
<parameter={{ name }}>
{{ value }}
</parameter>
{%- endfor %}
</function>
</tool_call>{%- endfor %}{%- endif %}<|im_end|>
{% elif message.role == 'tool' %}<|im_start|>user
<tool_response>
{{ message.content }}
</tool_response><|im_end|>
{% else %}<|im_start|>{{ message.role }}
{{ message.content }}<|im_end|>
{% endif %}
{%- endfor %}
{%- if add_generation_prompt %}<|im_start|>assistant
{% endif %})JINJA";

std::vector<std::string> xmlFunctionToolCallPieces(const std::string& name,
                                                   const std::vector<std::pair<std::string, std::string>>& arguments) {
  std::string body = "\n<function=" + name + ">\n";
  for (const auto& [parameter, value] : arguments)
    body += "<parameter=" + parameter + ">\n" + value + "\n</parameter>\n";
  body += "</function>\n";
  return {"<tool_call>", body, "</tool_call>"};
}

// Four tokens, with the two markers added as extra ones. The name and the arguments have to be
// different strings, or writeSuccessorModel refuses the script.
std::vector<std::string> mistralToolCallPieces(const std::string& name, const std::string& argumentsJSON) {
  return {"[TOOL_CALLS]", name, "[ARGS]", argumentsJSON};
}

// The generation prompt ends with a line break after the model's role, so a newline is the
// promptEnd that fits a script here.
const char* const kGemmaChatTemplate = R"JINJA({%- if tools %}<|turn>system
{% for tool in tools %}<|tool>declaration:{{ tool.function.name }}{{ tool.function.parameters | tojson }}<tool|>{% endfor %}<turn|>
{% endif %}
{%- for message in messages %}
{%- if message.role == 'assistant' %}<|turn>model
{{ message.content }}
{%- if message.tool_calls %}{% for call in message.tool_calls %}<|tool_call>call:{{ call.function.name }}{{ call.function.arguments | tojson }}<tool_call|>{% endfor %}{% endif %}<turn|>
{% elif message.role == 'tool' %}<|tool_response>response:{{ message.content }}<tool_response|>
{% else %}<|turn>{{ message.role }}
{{ message.content }}<turn|>
{% endif %}
{%- endfor %}
{%- if add_generation_prompt %}<|turn>model
{% endif %})JINJA";

// Values are wrapped in gemma's own quote marker and not escaped, so a value must not contain that
// marker. The braces and commas are part of the one middle piece: f with x = 1 and y = 2 becomes
// call:f{x:…,y:…} with both values quoted.
std::vector<std::string> gemmaToolCallPieces(const std::string& name,
                                             const std::vector<std::pair<std::string, std::string>>& arguments) {
  std::string body = "call:" + name + "{";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // No comma before the first argument. With no arguments the loop does nothing and the body is
    // just the name with an empty pair of braces.
    body += (i ? "," : "") + arguments[i].first + ":<|\"|>" + arguments[i].second + "<|\"|>";
  }
  return {"<|tool_call>", body + "}", "<tool_call|>"};
}

// The generation prompt ends with an opened thought, so the reply starts inside it and '>' is the
// last character before it. glmToolCallPieces begins with the thought's text for this reason.
const char* const kGLMChatTemplate = R"JINJA([gMASK]<sop>
{%- if tools -%}<|system|>
# Tools
<tools>
{% for tool in tools %}{{ tool | tojson }}
{% endfor %}</tools>{%- endif -%}
{%- for m in messages -%}
{%- if m.role == 'user' -%}<|user|>{{ m.content }}
{%- elif m.role == 'assistant' -%}<|assistant|></think>{{ m.content }}
{%- if m.tool_calls -%}{%- for tc in m.tool_calls -%}<tool_call>{{ tc.function.name }}
{%- for k, v in tc.function.arguments.items() -%}<arg_key>{{ k }}</arg_key><arg_value>{{ v }}</arg_value>{%- endfor -%}
</tool_call>{%- endfor -%}{%- endif -%}
{%- elif m.role == 'tool' -%}<|observation|><tool_response>{{ m.content }}</tool_response>
{%- elif m.role == 'system' -%}<|system|>{{ m.content }}
{%- endif -%}
{%- endfor -%}
{%- if add_generation_prompt -%}<|assistant|><think>{%- endif -%})JINJA";

// The reply first finishes the thought that the prompt opened, then makes the call. The name has
// no line break after it, unlike in the template.
std::vector<std::string> glmToolCallPieces(const std::string& thought, const std::string& name,
                                           const std::vector<std::pair<std::string, std::string>>& arguments) {
  std::vector<std::string> pieces{thought, "</think>", "<tool_call>", name};
  // The tags are joined with their content, because a piece that holds only an opening tag would
  // occur once per argument and be refused. For the same reason two arguments need different keys
  // and different values.
  for (const auto& [key, value] : arguments) {
    pieces.push_back("<arg_key>" + key + "</arg_key>");
    pieces.push_back("<arg_value>" + value + "</arg_value>");
  }
  pieces.push_back("</tool_call>");
  return pieces;
}

// Renders only the first call of a message, and a tool's answer needs the tool's name in `name`.
// The generation prompt stops after the word "assistant" without a channel, so the reply begins by
// choosing one and a script's promptEnd is 't'.
const char* const kHarmonyChatTemplate = R"JINJA(<|start|>system<|message|>Reasoning: medium<|end|>
{%- if tools %}<|start|>developer<|message|># Tools
{% for tool in tools %}{{ tool.function.name }}: {{ tool.function.parameters | tojson }}
{% endfor %}<|end|>{% endif %}
{%- for message in messages %}
{%- if message.role == 'assistant' and message.tool_calls %}<|start|>assistant to=functions.{{ message.tool_calls[0].function.name }}<|channel|>commentary json<|message|>{{ message.tool_calls[0].function.arguments | tojson }}<|call|>
{%- elif message.role == 'assistant' %}<|start|>assistant<|channel|>final<|message|>{{ message.content }}<|end|>
{%- elif message.role == 'tool' %}<|start|>functions.{{ message.name }} to=assistant<|channel|>commentary<|message|>{{ message.content }}<|end|>
{%- else %}<|start|>{{ message.role }}<|message|>{{ message.content }}<|end|>
{%- endif %}
{%- endfor %}
{%- if add_generation_prompt %}<|start|>assistant{% endif %})JINJA";

// Each header is one piece together with its markers, since the channel and message markers occur
// in both of them and would be refused as repeated pieces. The first message holds the reasoning,
// and the second addresses the function and ends with the call marker.
std::vector<std::string> harmonyToolCallPieces(const std::string& reasoning, const std::string& name,
                                               const std::string& argumentsJSON) {
  return {"<|channel|>analysis<|message|>", reasoning, "<|end|>",
          "<|start|>assistant to=functions." + name + "<|channel|>commentary json<|message|>", argumentsJSON,
          "<|call|>"};
}

// The outer pieces are tokens the tokenizer already has, so only the JSON between them becomes an
// extra token. The name is inserted without escaping, and the arguments have to be valid JSON
// already.
std::vector<std::string> hermesToolCallPieces(const std::string& name, const std::string& argumentsJSON) {
  return {"<tool_call>", "\n{\"name\": \"" + name + "\", \"arguments\": " + argumentsJSON + "}\n", "</tool_call>"};
}

}  // namespace kivo::kit_local_lm::test_models
