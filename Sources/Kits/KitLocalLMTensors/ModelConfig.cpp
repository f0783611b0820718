/*
 * Turns the text of a model's config.json into a checked ModelConfig, throwing RuntimeFailure on
 * the first value that is wrong. Loading bounds the file's size and hands its text to the parser,
 * which builds a JSON tree and reads it mostly through a small reader that prefers the nested
 * language-model section over the top level. Fields are filled in a fixed order because later ones
 * take bounds, defaults or checks from earlier ones: the block pattern can supply the layer count,
 * and the layer count then bounds the per-layer lists. Rope and quantization sections go through
 * their own helpers. Module lookups afterwards use only the stored quantization tables.
 */
#include "KitLocalLMTensors/ModelConfig.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {
namespace {

using nlohmann::json;

// Marked noreturn so that callers can use a value straight after testing it, and so that blockKind
// may end in a call to it without returning a letter.
[[noreturn]] void fail(const std::string& what) { throw RuntimeFailure("invalid config.json: " + what); }

// Reads keys from "text_config" first (models with a vision part keep the language model's sizes
// there), then from the top level.
class ConfigReader {
 public:
  // Keeps a reference and a pointer into the tree it is given, so that tree must outlive the
  // reader and stay unmodified. A "text_config" that is not an object is ignored, and lookups then
  // go to the top level alone.
  explicit ConfigReader(const json& root) : root_(root) {
    const auto text = root.find("text_config");
    if (text != root.end() && text->is_object()) text_ = &*text;
  }

  // A null counts as absent at both levels, so a null in "text_config" falls through to the
  // top-level value, and a null there too yields nullptr. The accessors below build on this: a
  // default applies to a missing or null key, while a present value of the wrong type throws.
  const json* find(std::string_view key) const {
    if (text_) {
      const auto it = text_->find(key);
      if (it != text_->end() && !it->is_null()) return &*it;
    }
    const auto it = root_.find(key);
    return it != root_.end() && !it->is_null() ? &*it : nullptr;
  }

  // Nothing comes back only when the key is absent or null. A value outside minimum to maximum,
  // both inclusive, throws instead of falling back to the caller's default.
  std::optional<std::int64_t> integer(std::string_view key, std::int64_t minimum, std::int64_t maximum) const {
    const json* value = find(key);
    if (!value) return std::nullopt;
    return checkedInteger(*value, key, minimum, maximum);
  }

  std::int64_t requiredInteger(std::string_view key, std::int64_t minimum, std::int64_t maximum) const {
    const auto value = integer(key, minimum, maximum);
    if (!value) fail(std::string(key) + " is missing");
    return *value;
  }

  std::optional<double> number(std::string_view key) const {
    const json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_number() || !std::isfinite(value->get<double>())) fail(std::string(key) + " is not a number");
    return value->get<double>();
  }

  std::optional<bool> boolean(std::string_view key) const {
    const json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) fail(std::string(key) + " is not true or false");
    return value->get<bool>();
  }

  // Static because it also checks bare values that have no key of their own to look up, such as
  // the entries of eos_token_id and the fields of a quantization entry; key then serves only to
  // word the error.
  static std::int64_t checkedInteger(const json& value, std::string_view key, std::int64_t minimum,
                                     std::int64_t maximum) {
    std::int64_t result = 0;
    if (value.is_number_integer()) {
      // Compared as unsigned before the conversion, since a value such as 2^63 would turn negative
      // as a signed integer and be reported or accepted by the wrong rule. The cast of maximum
      // relies on it not being negative, which holds for the bounds passed in here.
      if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(maximum)) {
        fail(std::string(key) + " is out of range");
      }
      // Negative integers skip the unsigned test above and are caught by the minimum below.
      result = value.get<std::int64_t>();
    } else if (value.is_number_float() && std::isfinite(value.get<double>()) &&
               value.get<double>() == std::floor(value.get<double>()) && std::fabs(value.get<double>()) < 1e15) {
      // Whole numbers written as floats are accepted: 4096.0 becomes 4096, while 1.5 fails. The
      // 1e15 limit keeps the cast well inside the 64-bit range, where an oversized double would
      // make it undefined.
      result = static_cast<std::int64_t>(value.get<double>());
    } else {
      fail(std::string(key) + " is not an integer");
    }
    if (result < minimum || result > maximum) fail(std::string(key) + " is out of range");
    return result;
  }

 private:
  const json& root_;
  const json* text_ = nullptr;
};

// Starts from a copy of base and replaces only what the object names, so a partial entry inherits
// the rest. A null mode keeps the base mode, but a null bits or group_size is rejected as not an
// integer. The where text only names the place in error messages.
QuantFormat readFormat(const json& object, const QuantFormat& base, const std::string& where) {
  QuantFormat format = base;
  if (const auto mode = object.find("mode"); mode != object.end() && !mode->is_null()) {
    if (!mode->is_string()) fail(where + " mode is not a string");
    if (*mode == "affine") {
      format.mode = QuantMode::Affine;
    } else if (*mode == "mxfp4") {
      format.mode = QuantMode::MXFP4;
    } else {
      throw RuntimeFailure("unsupported quantization mode " + mode->get<std::string>());
    }
  }
  if (const auto bits = object.find("bits"); bits != object.end()) {
    format.bits = static_cast<int>(ConfigReader::checkedInteger(*bits, where + " bits", 1, 64));
  }
  if (const auto group = object.find("group_size"); group != object.end()) {
    format.groupSize = static_cast<int>(ConfigReader::checkedInteger(*group, where + " group_size", 1, 1 << 20));
  }
  // Checked after all three fields are merged, because the combination matters and a mode may
  // arrive here with bits and group size taken from base.
  validate(format);
  return format;
}

QuantizationConfig readQuantization(const json& object) {
  QuantizationConfig config;
  if (!object.is_object()) fail("quantization is not an object");
  QuantFormat base;
  // An mxfp4 model may leave out its sizes, so its starting values are set before readFormat runs.
  // The contains test must come first: indexing a constant JSON object with a missing key is
  // undefined.
  if (object.contains("mode") && object["mode"] == "mxfp4") base = {QuantMode::MXFP4, 4, 32};
  config.defaults = readFormat(object, base, "quantization");
  // The defaults and the per-module entries share one object. Strings and numbers such as "mode"
  // and "bits" match neither branch and are passed over; booleans and objects are taken as
  // modules.
  for (const auto& [key, value] : object.items()) {
    if (value.is_boolean()) {
      if (value.get<bool>()) {
        config.overrides.emplace(key, config.defaults);
      } else {
        // The stored empty value says that the module is unquantised, which is different from
        // having no entry, where the defaults apply.
        config.overrides.emplace(key, std::nullopt);
      }
    } else if (value.is_object()) {
      // A module's own format is affine unless it names a mode, as MLX quantises it (an mxfp4
      // model's 8-bit router says only its bits and group size).
      QuantFormat own = *config.defaults;
      // Must be reset before readFormat, which would otherwise keep the inherited mode. With mxfp4
      // defaults of 4 bits in groups of 32, an entry holding only "bits": 8 becomes affine with 8
      // bits and still groups of 32.
      own.mode = QuantMode::Affine;
      config.overrides.emplace(key, readFormat(value, own, "quantization of " + key));
    }
  }
  return config;
}

// "rope_scaling" or "rope_parameters"; `reader` is the model's, for keys some models keep at the top.
RopeScaling readScaling(const json& scaling, const ConfigReader& reader) {
  if (!scaling.is_object()) fail("rope_scaling is not an object");
  RopeScaling rope;
  // A second reader over the scaling object gives its keys the same null handling and type checks
  // as the model's own keys.
  const ConfigReader ropeReader(scaling);
  const json* kind = ropeReader.find("rope_type");
  if (!kind) kind = ropeReader.find("type");
  // A kind that is absent or not text reads as "default". The name is kept as written, so an
  // unknown one is not rejected here.
  rope.type = kind && kind->is_string() ? kind->get<std::string>() : "default";
  rope.factor = ropeReader.number("factor").value_or(1.0);
  rope.lowFreqFactor = ropeReader.number("low_freq_factor").value_or(1.0);
  rope.highFreqFactor = ropeReader.number("high_freq_factor").value_or(4.0);
  // Phi-3 keeps the original context length at the top level.
  rope.originalMaxPositionEmbeddings =
      ropeReader.integer("original_max_position_embeddings", 1, 1 << 24)
          .value_or(reader.integer("original_max_position_embeddings", 1, 1 << 24).value_or(8192));
  if (const json* factors = ropeReader.find("long_factor")) {
    if (!factors->is_array() || factors->size() > 4096) fail("rope_scaling long_factor is not a list of numbers");
    for (const auto& factor : *factors) {
      // Written as a negated comparison so that anything that does not compare as greater than
      // zero fails. The header uses these values as divisors, which rules out zero.
      if (!factor.is_number() || !(factor.get<double>() > 0) || !std::isfinite(factor.get<double>())) {
        fail("rope_scaling long_factor holds a value that is not a positive number");
      }
      rope.longFactor.push_back(factor.get<double>());
    }
  }
  rope.longMscale = ropeReader.number("long_mscale");
  rope.betaFast = ropeReader.number("beta_fast").value_or(32.0);
  rope.betaSlow = ropeReader.number("beta_slow").value_or(1.0);
  rope.mscale = ropeReader.number("mscale").value_or(1.0);
  rope.mscaleAllDim = ropeReader.number("mscale_all_dim").value_or(0.0);
  rope.attentionFactor = ropeReader.number("attention_factor");
  rope.llama4ScalingBeta = ropeReader.number("llama_4_scaling_beta");
  // Checked after the defaults are filled in, so an omitted factor passes and an explicit 0 or
  // negative one does not.
  if (rope.factor <= 0 || rope.lowFreqFactor <= 0 || rope.highFreqFactor <= 0) {
    fail("rope_scaling has a factor that is not positive");
  }
  return rope;
}

// A block's name as layers_block_type and block_configs write it (the older names too), as the
// letter of hybrid_override_pattern.
char blockKind(std::string_view kind, std::string_view where) {
  // Several spellings fold into one letter, so code that reads the pattern needs to know only M,
  // *, - and E. A new spelling belongs here; a new letter must also be added to the pattern check
  // in parse.
  if (kind == "mamba" || kind == "linear_attention" || kind == "conv") return 'M';
  if (kind == "attention" || kind == "full_attention") return '*';
  if (kind == "mlp") return '-';
  if (kind == "moe") return 'E';
  fail(std::string(where) + " holds an unknown block " + std::string(kind));
}

}  // namespace

// An exact path match wins even when its value is empty, so a module marked false does not fall
// back to the defaults. Without an entry the defaults decide, and they are empty when the config
// has no quantization. The map's transparent comparison lets the string_view be looked up without
// building a string.
std::optional<QuantFormat> QuantizationConfig::forModule(std::string_view path) const {
  if (const auto it = overrides.find(path); it != overrides.end()) return it->second;
  return defaults;
}

ModelConfig ModelConfig::load(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) throw RuntimeFailure("cannot read config.json: " + error.message());
  // Refused by size before anything is read, so an oversized file is never brought into memory.
  // The limit is 4 << 20 = 4194304 bytes, and a file of exactly that size passes.
  if (size > kMaxConfigBytes) fail("the file is too large");
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  // Also catches a failed open, since the stream carries its failure state from the constructor to
  // this point.
  if (!stream) throw RuntimeFailure("cannot read config.json");
  return parse(text.str());
}

ModelConfig ModelConfig::parse(std::string_view text) {
  // Repeated here because parse can be called directly with text that did not come through load.
  if (text.size() > kMaxConfigBytes) fail("the file is too large");
  json root;
  try {
    // The library's own exceptions are translated, so callers have to handle only RuntimeFailure
    // for malformed text.
    root = json::parse(text);
  } catch (const json::exception& error) {
    fail(std::string("not valid JSON (") + error.what() + ")");
  }
  if (!root.is_object()) fail("not a JSON object");
  const ConfigReader reader(root);
  ModelConfig config;

  // Looked up in the root and not through the reader, which would return the "model_type" of
  // "text_config" instead. That inner name is stored separately just below.
  const auto type = root.find("model_type");
  if (type == root.end() || !type->is_string() || type->get<std::string>().empty()) fail("model_type is missing");
  config.modelType = type->get<std::string>();
  if (const auto text = root.find("text_config"); text != root.end() && text->is_object()) {
    if (const auto inner = text->find("model_type"); inner != text->end() && inner->is_string()) {
      config.textModelType = inner->get<std::string>();
    }
  }

  config.hiddenSize = reader.requiredInteger("hidden_size", 1, 1 << 17);
  // Three sources can name the blocks, tried in this order: block_configs,
  // hybrid_override_pattern, layers_block_type. The first usable one wins and the others are not
  // read; with none, the pattern stays empty.
  if (const json* blocks = reader.find("block_configs")) {
    if (!blocks->is_array() || blocks->empty() || blocks->size() > 1024) fail("block_configs is not a list of layers");
    for (const auto& entry : *blocks) {
      if (!entry.is_object()) fail("block_configs holds an entry that is not an object");
      const ConfigReader block(entry);
      const json* kind = block.find("block_type");
      ModelConfig::Block parsed;
      parsed.kind = blockKind(kind && kind->is_string() ? kind->get<std::string>() : "", "block_configs");
      parsed.experts = block.integer("n_routed_experts", 1, 1 << 12);
      parsed.expertsPerToken = block.integer("num_experts_per_tok", 1, 1 << 12);
      parsed.moeIntermediateSize = block.integer("moe_intermediate_size", 1, 1 << 20);
      // The letter and the entry are appended together, so the same index in blockPattern and
      // blockConfigs refers to the same layer.
      config.blockPattern += parsed.kind;
      config.blockConfigs.push_back(parsed);
    }
  } else if (const json* pattern = reader.find("hybrid_override_pattern"); pattern && pattern->is_string()) {
    config.blockPattern = pattern->get<std::string>();
  } else if (const json* blocks = reader.find("layers_block_type"); blocks && blocks->is_array()) {
    for (const auto& block : *blocks) {
      config.blockPattern += blockKind(block.is_string() ? block.get<std::string>() : "", "layers_block_type");
    }
  }
  // Needed for hybrid_override_pattern, which is copied as written; the other two sources go
  // through blockKind and can yield only these letters.
  if (config.blockPattern.find_first_not_of("M*-E") != std::string::npos) {
    fail("hybrid_override_pattern holds a block other than M, *, - and E");
  }
  // An explicit count comes first, then the pattern's length, so "M*-E" alone means 4 layers. With
  // neither, requiredInteger throws that the key is missing.
  config.numHiddenLayers =
      reader.integer("num_hidden_layers", 1, 1024)
          .value_or(config.blockPattern.empty() ? reader.requiredInteger("num_hidden_layers", 1, 1024)
                                                : static_cast<std::int64_t>(config.blockPattern.size()));
  // When both are given they must agree: a pattern of 4 letters with num_hidden_layers 5 is
  // rejected, as a layer would have no block.
  if (!config.blockPattern.empty() && static_cast<std::int64_t>(config.blockPattern.size()) != config.numHiddenLayers) {
    fail(config.blockConfigs.empty() ? "hybrid_override_pattern does not name every layer"
                                     : "block_configs does not hold one entry per layer");
  }
  config.numAttentionHeads = reader.requiredInteger("num_attention_heads", 1, 1024);
  config.vocabSize = reader.requiredInteger("vocab_size", 1, 1 << 24);
  config.intermediateSize = reader.integer("intermediate_size", 0, 1 << 20).value_or(0);
  config.numKeyValueHeads = reader.integer("num_key_value_heads", 1, 1024).value_or(config.numAttentionHeads);
  // Each key-value head serves an equal group of query heads: 32 heads with 8 key-value heads
  // gives groups of 4, while 32 with 5 fails. The minimum of 1 on both keeps the remainder from
  // dividing by zero.
  if (config.numAttentionHeads % config.numKeyValueHeads != 0) {
    fail("num_attention_heads is not a multiple of num_key_value_heads");
  }
  config.kvLoraRank = reader.integer("kv_lora_rank", 1, 1 << 14).value_or(0);
  // The presence of kv_lora_rank switches this attention on and makes its three head sizes
  // mandatory; only q_lora_rank may be left out.
  if (config.kvLoraRank > 0) {
    config.qLoraRank = reader.integer("q_lora_rank", 1, 1 << 16);
    config.qkRopeHeadDim = reader.requiredInteger("qk_rope_head_dim", 2, 4096);
    config.qkNopeHeadDim = reader.requiredInteger("qk_nope_head_dim", 1, 4096);
    config.vHeadDim = reader.requiredInteger("v_head_dim", 1, 4096);
    // Rotary embedding turns values in pairs, so an odd size would leave one without a partner.
    if (config.qkRopeHeadDim % 2 != 0) fail("qk_rope_head_dim is odd");
  }
  // An explicit head_dim wins and need not equal hidden_size divided by the heads. Otherwise a
  // latent attention adds its two parts, such as 192 + 64 = 256, and a plain one divides, such as
  // 4096 / 32 = 128, refusing a remainder.
  if (const auto headDim = reader.integer("head_dim", 1, 4096)) {
    config.headDim = *headDim;
  } else if (config.kvLoraRank > 0) {
    // A latent attention's query and key heads.
    config.headDim = config.qkNopeHeadDim + config.qkRopeHeadDim;
  } else {
    if (config.hiddenSize % config.numAttentionHeads != 0) fail("hidden_size is not a multiple of num_attention_heads");
    config.headDim = config.hiddenSize / config.numAttentionHeads;
  }
  config.maxPositionEmbeddings = reader.integer("max_position_embeddings", 1, 1 << 24).value_or(0);
  config.rmsNormEps = reader.number("rms_norm_eps").value_or(reader.number("layer_norm_epsilon").value_or(1e-6));
  if (config.rmsNormEps <= 0) fail("rms_norm_eps is not positive");
  config.ropeTheta = reader.number("rope_theta").value_or(10000.0);
  if (config.ropeTheta <= 0) fail("rope_theta is not positive");
  config.partialRotaryFactor = reader.number("partial_rotary_factor").value_or(1.0);
  if (config.partialRotaryFactor <= 0 || config.partialRotaryFactor > 1) fail("partial_rotary_factor is out of range");
  const json* parameters = reader.find("rope_parameters");
  if (parameters && parameters->is_object()) {
    const ConfigReader parameterReader(*parameters);
    // Values inside rope_parameters replace the top-level ones read above, so this block has to
    // come after them.
    if (const auto theta = parameterReader.number("rope_theta")) {
      if (*theta <= 0) fail("rope_theta is not positive");
      config.ropeTheta = *theta;
    }
    if (const auto factor = parameterReader.number("partial_rotary_factor")) {
      if (*factor <= 0 || *factor > 1) fail("partial_rotary_factor is out of range");
      config.partialRotaryFactor = *factor;
    }
  }
  const json* scaling = reader.find("rope_scaling");
  if (!scaling) scaling = parameters;
  // Per layer type: {"full_attention": {...}, "sliding_attention": {...}}.
  const bool perLayerType = parameters && parameters->is_object() && !parameters->empty() &&
                            std::all_of(parameters->begin(), parameters->end(), [](const json& v) { return v.is_object(); });
  // Requires every value of rope_parameters to be an object; a single plain number such as a
  // shared rope_theta makes it the flat form. A layer type that omits its base gets 10000, not the
  // model-wide ropeTheta.
  if (perLayerType) {
    for (const auto& [kind, value] : parameters->items()) {
      const ConfigReader layerReader(value);
      ModelConfig::LayerRope layer;
      layer.theta = layerReader.number("rope_theta").value_or(10000.0);
      layer.partialRotaryFactor = layerReader.number("partial_rotary_factor").value_or(1.0);
      if (layer.theta <= 0) fail("rope_theta is not positive");
      if (layer.partialRotaryFactor <= 0 || layer.partialRotaryFactor > 1) fail("partial_rotary_factor is out of range");
      layer.scaling = readScaling(value, reader);
      config.layerRopes.emplace(kind, layer);
    }
    // The map of layer types is not itself a scaling object, so it must not reach readScaling
    // below. A separate rope_scaling is still read.
    if (scaling == parameters) scaling = nullptr;
  }
  if (scaling) config.ropeScaling = readScaling(*scaling, reader);
  // The optional keeps "not given" apart from an explicit false, which the plain flag on the next
  // line merges.
  config.tieWordEmbeddingsGiven = reader.boolean("tie_word_embeddings");
  config.tieWordEmbeddings = config.tieWordEmbeddingsGiven.value_or(false);
  config.attentionBias = reader.boolean("attention_bias").value_or(false);
  config.mlpBias = reader.boolean("mlp_bias").value_or(false);
  config.slidingWindow = reader.integer("sliding_window", 1, 1 << 24);
  // Three names for the same count, the first present one winning. The fallbacks are evaluated as
  // arguments either way, so a malformed later key throws even when num_experts is given.
  config.numExperts = reader.integer("num_experts", 0, 1 << 12)
                          .value_or(reader.integer("num_local_experts", 0, 1 << 12)
                                        .value_or(reader.integer("n_routed_experts", 0, 1 << 12).value_or(0)));
  // gemma4 names it top_k_experts.
  config.numExpertsPerToken = reader.integer("num_experts_per_tok", 0, 1 << 12)
                                  .value_or(reader.integer("top_k_experts", 0, 1 << 12).value_or(0));
  // A Puzzle model may give its experts per layer only (checked with its blocks below).
  if (config.blockConfigs.empty() && config.numExpertsPerToken > config.numExperts) {
    fail("num_experts_per_tok exceeds the number of experts");
  }
  config.moeIntermediateSize = reader.integer("moe_intermediate_size", 0, 1 << 20).value_or(0);
  config.numSharedExperts = reader.integer("n_shared_experts", 0, 64);
  config.routedScalingFactor = reader.number("routed_scaling_factor");
  config.numExpertGroups = reader.integer("n_group", 1, 1 << 12).value_or(1);
  // Bounded by the group count from the line before, so the order of the two matters: with n_group
  // absent, the count is 1 and a topk_group of 2 is rejected.
  config.topKGroups = reader.integer("topk_group", 1, config.numExpertGroups).value_or(1);
  config.firstKDenseReplace = reader.integer("first_k_dense_replace", 0, 1024);
  config.moeLayerFreq = reader.integer("moe_layer_freq", 1, 1024).value_or(1);
  if (const json* method = reader.find("topk_method"); method && method->is_string()) {
    config.topKMethod = method->get<std::string>();
  }
  if (const json* scoring = reader.find("scoring_func"); scoring && scoring->is_string()) {
    config.scoringFunction = scoring->get<std::string>();
  }
  // Groups are of equal size, for example 64 experts in 8 groups of 8.
  if (config.numExperts > 0 && config.numExperts % config.numExpertGroups != 0) {
    fail("the number of experts is not a multiple of n_group");
  }
  config.normTopKProb = reader.boolean("norm_topk_prob");
  config.bosTokenId = reader.integer("bos_token_id", 0, 1 << 24);
  if (const json* eos = reader.find("eos_token_id")) {
    // A single id and a list both end up in the same vector, which stays empty when the key is
    // absent.
    if (eos->is_array()) {
      if (eos->size() > 64) fail("eos_token_id lists too many tokens");
      for (const auto& id : *eos)
        config.eosTokenIds.push_back(ConfigReader::checkedInteger(id, "eos_token_id", 0, 1 << 24));
    } else {
      config.eosTokenIds.push_back(ConfigReader::checkedInteger(*eos, "eos_token_id", 0, 1 << 24));
    }
  }
  // Read from the root only, so a quantization section inside "text_config" has no effect. The
  // older quantization_config is used just when it has "bits" and no "quant_method"; otherwise the
  // quantization stays empty and forModule answers nothing for each path.
  const auto quantization = root.find("quantization");
  if (quantization != root.end() && !quantization->is_null()) {
    config.quantization = readQuantization(*quantization);
  } else if (const auto legacy = root.find("quantization_config"); legacy != root.end() && legacy->is_object() &&
                                                                   legacy->contains("bits") &&
                                                                   !legacy->contains("quant_method")) {
    config.quantization = readQuantization(*legacy);
  }
  // Anything but a JSON integer, including 2.0, is ignored and leaves the step at 1, whereas an
  // integer outside 1 to 1024 throws.
  if (const json* step = reader.find("decoder_sparse_step"); step && step->is_number_integer()) {
    config.decoderSparseStep = step->get<std::int64_t>();
    if (config.decoderSparseStep < 1 || config.decoderSparseStep > 1024) fail("decoder_sparse_step is out of range");
  }
  if (const json* layers = reader.find("mlp_only_layers"); layers && layers->is_array()) {
    for (const auto& layer : *layers) {
      if (layer.is_number_integer()) config.mlpOnlyLayers.push_back(layer.get<std::int64_t>());
    }
  }
  if (const json* types = reader.find("layer_types")) {
    // Requires one entry per layer, so the list can be indexed by layer number; this depends on
    // numHiddenLayers being settled earlier.
    if (!types->is_array() || static_cast<std::int64_t>(types->size()) != config.numHiddenLayers) {
      fail("layer_types does not name every layer");
    }
    for (const auto& kind : *types) {
      if (!kind.is_string()) fail("layer_types holds a value that is not text");
      config.layerTypes.push_back(kind.get<std::string>());
    }
  }
  if (const json* window = reader.find("use_sliding_window"); window && window->is_boolean()) {
    config.useSlidingWindow = window->get<bool>();
  }
  config.linearKeyHeads = reader.integer("linear_num_key_heads", 1, 1 << 12).value_or(0);
  config.linearValueHeads = reader.integer("linear_num_value_heads", 1, 1 << 12).value_or(0);
  config.linearKeyHeadDim = reader.integer("linear_key_head_dim", 1, 1 << 12).value_or(0);
  config.linearValueHeadDim = reader.integer("linear_value_head_dim", 1, 1 << 12).value_or(0);
  config.linearConvKernel = reader.integer("linear_conv_kernel_dim", 1, 64).value_or(0);
  config.fullAttentionInterval = reader.integer("full_attention_interval", 1, 1024).value_or(0);
  // The test for zero comes first because a model without these layers would otherwise take a
  // remainder by zero.
  if (config.linearKeyHeads > 0 && config.linearValueHeads % config.linearKeyHeads != 0) {
    fail("linear_num_value_heads is not a multiple of linear_num_key_heads");
  }
  config.sharedExpertIntermediateSize =
      reader.integer("shared_expert_intermediate_size", 0, 1 << 20)
          .value_or(reader.integer("moe_shared_expert_intermediate_size", 0, 1 << 20).value_or(0));
  config.mambaHeads = reader.integer("mamba_num_heads", 1, 1 << 12).value_or(0);
  // mamba_num_heads decides whether the model has these mixers. Once it is given, the head, state
  // and kernel sizes are mandatory; without it they are not looked at and stay zero.
  if (config.mambaHeads > 0) {
    config.mambaHeadDim = reader.requiredInteger("mamba_head_dim", 1, 4096);
    config.ssmStateSize = reader.requiredInteger("ssm_state_size", 1, 4096);
    config.mambaGroups = reader.integer("n_groups", 1, config.mambaHeads).value_or(1);
    config.mambaConvKernel = reader.requiredInteger("conv_kernel", 1, 64);
    if (config.mambaHeads % config.mambaGroups != 0) fail("mamba_num_heads is not a multiple of n_groups");
  }
  config.mambaConvBias = reader.boolean("use_conv_bias").value_or(true);
  // A Puzzle model's Mamba-2 projections take use_bias.
  config.mambaProjectionBias =
      reader.boolean(config.blockConfigs.empty() ? "mamba_proj_bias" : "use_bias").value_or(false);
  // Used only as a list of exactly two entries. For example [0.001, "Infinity"] gives a minimum of
  // 0.001 and a maximum of 0, which means no upper limit.
  if (const json* limit = reader.find("time_step_limit"); limit && limit->is_array() && limit->size() == 2) {
    // A bound that is not a finite number ("Infinity" as transformers writes it) is no bound.
    const auto bound = [](const json& value) { return value.is_number() ? value.get<double>() : 0.0; };
    config.timeStepMin = bound((*limit)[0]);
    config.timeStepMax = bound((*limit)[1]);
  } else if (!config.blockConfigs.empty()) {
    // A Puzzle model without a limit keeps its steps at time_step_min or above.
    config.timeStepMin = reader.number("time_step_min").value_or(0.0);
  }
  config.moeLatentSize = reader.integer("moe_latent_size", 1, 1 << 16);
  for (const auto& block : config.blockConfigs) {
    if (block.kind != 'E') continue;
    // The effective value is the block's own, else the model's, so this loop runs after those were
    // read. With no model-wide counts, a block naming 16 experts, 4 chosen and an expert size
    // passes; one omitting any of them fails.
    const auto experts = block.experts.value_or(config.numExperts);
    const auto chosen = block.expertsPerToken.value_or(config.numExpertsPerToken);
    if (experts < 1 || chosen < 1 || block.moeIntermediateSize.value_or(config.moeIntermediateSize) < 1) {
      fail("a mixture of block_configs lacks its number of experts, chosen experts or expert size");
    }
    if (chosen > experts) fail("a mixture of block_configs chooses more experts than it has");
  }
  config.globalHeadDim = reader.integer("global_head_dim", 1, 4096);
  config.numGlobalKeyValueHeads = reader.integer("num_global_key_value_heads", 1, 1024);
  // The layer count is the upper bound, since no more layers can share than exist.
  config.numKvSharedLayers = reader.integer("num_kv_shared_layers", 0, config.numHiddenLayers);
  config.hiddenSizePerLayerInput = reader.integer("hidden_size_per_layer_input", 0, 1 << 14);
  config.vocabSizePerLayerInput = reader.integer("vocab_size_per_layer_input", 1, 1 << 24);
  config.useDoubleWideMlp = reader.boolean("use_double_wide_mlp");
  config.finalLogitSoftcapping = reader.number("final_logit_softcapping");
  // The header's formula divides the logits by this cap, so zero must not pass. An absent cap is
  // left empty and skips the test.
  if (config.finalLogitSoftcapping && !(*config.finalLogitSoftcapping > 0)) {
    fail("final_logit_softcapping is not positive");
  }
  config.swigluLimit = reader.number("swiglu_limit");
  if (config.swigluLimit && !(*config.swigluLimit > 0)) fail("swiglu_limit is not positive");
  config.attentionKEqV = reader.boolean("attention_k_eq_v").value_or(false);
  if (const json* both = reader.find("use_bidirectional_attention"); both && both->is_string()) {
    // Only the text "vision" turns this on; other text, or a true or false, leaves it off without
    // an error.
    config.bidirectionalImageAttention = *both == "vision";
  }
  config.enableMoeBlock = reader.boolean("enable_moe_block").value_or(false);
  config.slidingWindowPattern = reader.integer("sliding_window_pattern", 1, 1024);
  return config;
}

}  // namespace kivo::kit_local_lm_tensors
