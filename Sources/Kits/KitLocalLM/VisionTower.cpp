/*
 * Reads a vision tower's sizes from config.json, loads its tensors, turns image patches into
 * features as wide as the language model, and places those features and their positions in the
 * decoder's input. attachVisionTower runs first: VisionSettings::read checks the sizes, then the
 * VisionTower constructor checks tensor shapes against them, so encode can index its buffers
 * without further checks. encode embeds the patches, runs the blocks and ends in merge or project.
 * For a prompt, multimodalPositions numbers the tokens, placeImageFeatures overwrites the image
 * tokens' rows, multimodalRotation picks the rotary angles and addDeepstackFeatures adds the inner
 * blocks' features. Misfits throw RuntimeFailure through fail.
 */
#include "KitLocalLM/VisionTower.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "KitLocalLM/AttentionKernels.hpp"
#include "KitLocalLM/RuntimeFailure.hpp"
#include "KitLocalLMTensors/PanelProduct.hpp"
#include "KitLocalLMTensors/RotaryEmbedding.hpp"

namespace kivo::kit_local_lm {

namespace {

using tensors::LinearWeight;

// Being noreturn lets callers carry on after a failed check without a return or an else branch.
[[noreturn]] void fail(const std::string& message) { throw RuntimeFailure(message); }

// The fallback also stands in for a value of the wrong kind: a null, the string "16" or 16.0 all
// count as absent. The size checks that follow in the readers catch a fallback of 0.
std::int64_t integer(const nlohmann::json& object, const char* key, std::int64_t fallback) {
  const auto found = object.find(key);
  return found != object.end() && found->is_number_integer() ? found->get<std::int64_t>() : fallback;
}

// The constant is 1/√2, so this is x times the normal distribution's cumulative function. The
// merger and projector MLPs use this form, the tower's blocks geluFast or a gated product.
float geluExact(float x) { return 0.5f * x * (1.0f + std::erf(x * 0.70710678118654752f)); }
// The sigmoid approximation x · σ(1.702x). Its results differ slightly from geluExact's, so the
// two cannot be swapped without changing the features.
float geluFast(float x) { return x / (1.0f + std::exp(-1.702f * x)); }

// Rows are the outputs and columns the inputs: a layer from 1024 to 4096 values must be 4096 x
// 1024. Checking at load matters because the matMul calls in encode size their buffers from the
// settings, not from the weights.
void expectShape(const LinearWeight& weight, std::int64_t rows, std::int64_t columns, const std::string& path) {
  if (weight.rows() != rows || weight.columns() != columns) {
    fail(path + " is " + std::to_string(weight.rows()) + " x " + std::to_string(weight.columns()) + ", expected " +
         std::to_string(rows) + " x " + std::to_string(columns));
  }
}

// mistral3: the Pixtral tower's vision_config beside the projector's settings at the top.
VisionSettings readPixtral(const nlohmann::json& config, const nlohmann::json& vision, std::int64_t languageHidden) {
  // Sizes without a usable default fall back to 0, so a missing one is caught by the range check
  // at the end and does not reach the loader.
  VisionSettings s;
  s.pixtral = true;
  s.depth = integer(vision, "num_hidden_layers", 0);
  s.embedDim = integer(vision, "hidden_size", 0);
  s.heads = integer(vision, "num_attention_heads", 0);
  // Without head_dim the width is split evenly over the heads. The test for a positive head count
  // keeps a config without heads from dividing by zero before the range check runs.
  s.headDim = integer(vision, "head_dim", s.heads > 0 ? s.embedDim / s.heads : 0);
  s.mlpWidth = integer(vision, "intermediate_size", 0);
  s.patchSize = integer(vision, "patch_size", 14);
  s.channels = integer(vision, "num_channels", 3);
  s.temporalPatchSize = 1;
  // The longest side in patches, which encode later enforces: an image_size of 1540 with patches
  // of 14 gives 110. The lower bound of 1 on the divisor only prevents a division by zero; a patch
  // size below 1 is still refused below.
  s.patchesPerSide = integer(vision, "image_size", 0) / std::max<std::int64_t>(s.patchSize, 1);
  s.ropeTheta = vision.value("rope_theta", 10000.0);
  s.normEps = vision.value("rms_norm_eps", 1e-5f);
  s.outputWidth = languageHidden;
  s.mergeSize = integer(config, "spatial_merge_size", 2);
  s.projectorBias = config.value("multimodal_projector_bias", false);
  const auto text = config.find("text_config");
  // The projector's norm takes its epsilon from the language model's settings, not from the
  // tower's, and 1e-5 when text_config is absent or has none.
  s.projectorNormEps = text != config.end() && text->is_object() ? text->value("rms_norm_eps", 1e-5f) : 1e-5f;
  // Mistral's tokenizer: [IMG] 10, [IMG_BREAK] 12, [IMG_END] 13.
  s.imageTokenId = integer(config, "image_token_index", integer(config, "image_token_id", 10));
  s.imageBreakTokenId = integer(config, "image_break_token_id", 12);
  s.imageEndTokenId = integer(config, "image_end_token_id", 13);
  const auto layer = config.find("vision_feature_layer");
  // An absent key means -1, the last block's output. A value that is not an integer becomes 0 just
  // long enough to reach the failure below.
  const std::int64_t feature = layer == config.end() ? -1 : layer->is_number_integer() ? layer->get<std::int64_t>() : 0;
  if (layer != config.end() && !layer->is_number_integer())
    fail("invalid config.json: vision_feature_layer is not one layer");
  // The tower's hidden states are its normed patches and each block's output; -1 is the last.
  s.featureBlocks = feature < 0 ? s.depth + 1 + feature : feature;
  // The number of blocks to run is checked as well: with a depth of 24, layer -1 gives 24, -2
  // gives 23 and 0 gives none, the normed patches alone; -26 gives -1 and is refused. A head must
  // divide by 4 because its rotated pairs are split into a row half and a column half.
  if (s.depth < 1 || s.embedDim < 1 || s.heads < 1 || s.headDim < 1 || s.headDim % 4 != 0 ||
      s.heads * s.headDim != s.embedDim || s.mlpWidth < 1 || s.patchSize < 1 || s.channels < 1 || s.mergeSize < 1 ||
      s.patchesPerSide < 1 || s.featureBlocks < 0 || s.featureBlocks > s.depth) {
    fail("invalid config.json: the vision tower's sizes do not fit");
  }
  return s;
}

// gemma4: its vision_config, the projector's norm at the tower's epsilon, the image tokens' ids at
// the top (Gemma 4's tokenizer's by default).
VisionSettings readGemma(const nlohmann::json& config, const nlohmann::json& vision, std::int64_t languageHidden) {
  // Here absent sizes take real defaults, so a sparse vision_config still yields a complete tower,
  // and the range check guards against bad values more than missing ones.
  VisionSettings s;
  s.gemma = true;
  s.depth = integer(vision, "num_hidden_layers", 16);
  s.embedDim = integer(vision, "hidden_size", 768);
  s.mlpWidth = integer(vision, "intermediate_size", 3072);
  s.heads = integer(vision, "num_attention_heads", 12);
  // Defaults to one key/value head per query head, which means no sharing.
  s.keyValueHeads = integer(vision, "num_key_value_heads", s.heads);
  s.headDim = integer(vision, "head_dim", 64);
  s.patchSize = integer(vision, "patch_size", 16);
  s.temporalPatchSize = 1;
  s.mergeSize = integer(vision, "pooling_kernel_size", 3);
  s.positionTableSize = integer(vision, "position_embedding_size", 10240);
  s.outputLength = integer(vision, "default_output_length", 280);
  s.normEps = vision.value("rms_norm_eps", 1e-6f);
  // Copied after normEps has been read; the order matters because both norms must share the
  // tower's epsilon.
  s.projectorNormEps = s.normEps;
  s.clippedLinears = vision.value("use_clipped_linears", false);
  s.standardize = vision.value("standardize", false);
  s.ropeTheta = 100.0;
  // A base given in rope_parameters replaces the default of 100; a rope_parameters that is not an
  // object is ignored.
  if (const auto rope = vision.find("rope_parameters"); rope != vision.end() && rope->is_object()) {
    s.ropeTheta = rope->value("rope_theta", 100.0);
  }
  s.outputWidth = languageHidden;
  s.imageTokenId = integer(config, "image_token_id", 258880);
  s.imageStartTokenId = integer(config, "boi_token_id", 255999);
  s.imageEndTokenId = integer(config, "eoi_token_id", 258882);
  // The query heads must divide evenly among the key/value heads, since attendWithinFrames finds a
  // head's group by integer division. Unlike the pixtral check, heads times headDim need not equal
  // embedDim. The negated comparison on ropeTheta also refuses NaN.
  if (s.depth < 1 || s.embedDim < 1 || s.heads < 1 || s.keyValueHeads < 1 || s.heads % s.keyValueHeads != 0 ||
      s.headDim < 4 || s.headDim % 4 != 0 || s.mlpWidth < 1 || s.patchSize < 1 || s.mergeSize < 1 ||
      s.positionTableSize < 1 || s.outputLength < 1 || !(s.ropeTheta > 0)) {
    fail("invalid config.json: the vision tower's sizes do not fit");
  }
  return s;
}

}  // namespace

// Attention where a patch sees the patches of its own frame and no others. The patch count must be
// a multiple of framePatches, since the kernel always reads a full frame of keys and values. out
// receives heads * headDim values per patch, with the heads side by side.
void attendWithinFrames(const PatchRows& rows, std::int64_t patches, std::int64_t framePatches, std::int64_t heads,
                        std::int64_t keyValueHeads, std::int64_t headDim, float scale, float* out,
                        const tensors::KernelOptions& options) {
  // Query heads per key/value head: 12 heads over 4 give groups of 3, so query head 7 reads
  // key/value head 2. With equal counts the group is 1 and each head has its own.
  const auto group = heads / keyValueHeads;
  const auto stride = rows.keyValueStride;
  const auto kernel = attention::rowKernel();
  // Each patch's heads through the decoder's row kernel, patches spread over the pool.
  tensors::panel::forRange(options.pool, patches, 8, [&](std::int64_t begin, std::int64_t end) {
    // One scratch row per pool thread, kept between calls to avoid an allocation per patch. It
    // must not be shared, because threads fill it at the same time; out needs no lock since each
    // patch writes its own range.
    thread_local std::vector<float> scores;
    scores.resize(static_cast<std::size_t>(framePatches));
    for (std::int64_t p = begin; p < end; ++p) {
      // Rounds down to the first patch of the frame: with 100 patches a frame, patch 130 attends
      // to patches 100 to 199.
      const auto first = (p / framePatches) * framePatches;
      for (std::int64_t h = 0; h < heads; ++h) {
        // The key/value offset starts at the frame and steps by the group's head; the query offset
        // below starts at the patch itself and steps by the query head.
        const auto kv = first * stride + (h / group) * headDim;
        kernel({rows.query + p * rows.queryStride + h * headDim, rows.key + kv, rows.value + kv, stride, framePatches,
                headDim, scale, scores.data(), out + p * heads * headDim + h * headDim});
      }
    }
  });
}

// Returns nullopt for a config without a vision_config object, which the caller may treat as a
// text model; a broken file or sizes that do not fit throw instead. languageHidden is the width
// the features must have, and rotaryDims the rotated dimensions per head of the language model.
std::optional<VisionSettings> VisionSettings::read(const std::filesystem::path& configPath, std::int64_t languageHidden,
                                                   std::int64_t rotaryDims) {
  std::ifstream stream(configPath);
  // Parsing without exceptions gives a discarded value on bad JSON. A file that cannot be opened
  // reads as empty and ends in the same failure.
  const auto config = nlohmann::json::parse(stream, nullptr, false);
  if (config.is_discarded() || !config.is_object()) fail("invalid config.json: it is not a JSON object");
  const auto vision = config.find("vision_config");
  if (vision == config.end() || !vision->is_object()) return std::nullopt;
  // These two families return before the mrope checks below, so their configs need no
  // mrope_section.
  if (config.value("model_type", "") == "mistral3") return readPixtral(config, *vision, languageHidden);
  if (config.value("model_type", "") == "gemma4") return readGemma(config, *vision, languageHidden);
  VisionSettings s;
  const std::string type = config.value("model_type", "");
  // qwen3_5 and qwen3_5_moe carry qwen3_vl's tower without its deepstack mergers.
  const bool qwen35 = type == "qwen3_5" || type == "qwen3_5_moe";
  s.qwen3 = type == "qwen3_vl" || qwen35;
  s.depth = integer(*vision, "depth", 0);
  s.heads = integer(*vision, "num_heads", 0);
  if (s.qwen3) {
    // qwen3_vl names the tower's own width hidden_size and the language model's out_hidden_size.
    s.embedDim = integer(*vision, "hidden_size", 0);
    s.mlpWidth = integer(*vision, "intermediate_size", 0);
    s.outputWidth = integer(*vision, "out_hidden_size", languageHidden);
    s.positionEmbeddings = integer(*vision, "num_position_embeddings", 0);
    if (const auto found = vision->find("deepstack_visual_indexes"); found != vision->end() && found->is_array()) {
      for (const auto& index : *found) {
        if (!index.is_number_integer()) fail("invalid config.json: deepstack_visual_indexes is not a list of layers");
        // The order of this list is kept, because a layer's place in it, not its number, picks the
        // merger tensors to load and run.
        s.deepstackLayers.push_back(index.get<std::int64_t>());
      }
    }
  } else {
    s.embedDim = integer(*vision, "embed_dim", 0);
    // The ratio may be fractional and the product is cut to an integer: 1280 * 4.0 gives 5120. The
    // loader then expects exactly this width in both MLP layers.
    s.mlpWidth = static_cast<std::int64_t>(static_cast<double>(s.embedDim) * vision->value("mlp_ratio", 4.0));
    s.outputWidth = integer(*vision, "hidden_size", languageHidden);
  }
  s.patchSize = integer(*vision, "patch_size", s.qwen3 ? 16 : 14);
  s.temporalPatchSize = integer(*vision, "temporal_patch_size", 2);
  s.mergeSize = integer(*vision, "spatial_merge_size", 2);
  s.channels = integer(*vision, "in_channels", 3);
  // An empty list passes; only actual layers are refused for these two model types.
  if (qwen35 && !s.deepstackLayers.empty()) {
    fail("invalid config.json: model type " + type + " with deepstack_visual_indexes is not supported by this runtime");
  }
  // The ids of Qwen 3.5's tokenizer, else Qwen 2's.
  s.imageTokenId = integer(config, "image_token_id", qwen35 ? 248056 : 151655);
  s.visionStartTokenId = integer(config, "vision_start_token_id", qwen35 ? 248045 : 151652);
  s.visionEndTokenId = integer(config, "vision_end_token_id", qwen35 ? 248046 : 151653);
  // A head's width must divide by 4: encode gives a quarter of it to the pairs turned by row and a
  // quarter to those turned by column. 1280 over 16 heads is 80, so 20 pairs each.
  if (s.depth < 1 || s.embedDim < 1 || s.heads < 1 || s.embedDim % s.heads != 0 || (s.embedDim / s.heads) % 4 != 0 ||
      s.mlpWidth < 1 || s.patchSize < 1 || s.temporalPatchSize < 1 || s.mergeSize < 1 || s.channels < 1) {
    fail("invalid config.json: the vision tower's sizes do not fit");
  }
  // Rounding before squaring makes the test exact: 2304 gives 48 and passes, while 2300 also
  // rounds to 48 but 48 * 48 is not 2300. addPositionEmbedding recomputes the same side and relies
  // on this.
  const auto side = static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(s.positionEmbeddings))));
  if (s.qwen3 && (s.positionEmbeddings < 1 || side * side != s.positionEmbeddings)) {
    fail("invalid config.json: num_position_embeddings is not a square grid");
  }
  // A layer outside the blocks would never be reached in encode, and its features would silently
  // be absent from the result.
  for (const auto layer : s.deepstackLayers) {
    if (layer < 0 || layer >= s.depth) fail("invalid config.json: a deepstack layer is not one of the tower's blocks");
  }
  // The features are copied over rows of the language model's embeddings, so the widths must be
  // equal; no projection follows.
  if (s.outputWidth != languageHidden) fail("invalid config.json: the vision tower's output is not the model's width");
  // rope_scaling (or rope_parameters), at the top or in text_config, names the sections; they
  // cover each head's rotated pairs.
  const nlohmann::json* rope = nullptr;
  const auto text = config.find("text_config");
  // The last match wins, so text_config overrides the top level and rope_parameters overrides
  // rope_scaling. Without a text_config the top level is simply searched twice.
  for (const auto* layout : {&config, text != config.end() && text->is_object() ? &*text : &config}) {
    for (const char* key : {"rope_scaling", "rope_parameters"}) {
      const auto found = layout->find(key);
      if (found != layout->end() && found->is_object() && found->contains("mrope_section")) rope = &*found;
    }
  }
  if (!rope) fail("invalid config.json: a vision-language model without rope_scaling's mrope_section");
  const auto& section = (*rope)["mrope_section"];
  if (!section.is_array() || section.size() != 3) fail("invalid config.json: mrope_section is not three sizes");
  std::int64_t total = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!section[i].is_number_integer() || section[i].get<std::int64_t>() < 0)
      fail("invalid config.json: mrope_section is not three sizes");
    s.mropeSection[i] = section[i].get<std::int64_t>();
    total += s.mropeSection[i];
  }
  // Example: 128 rotated dimensions are 64 pairs, which sections of 16, 24 and 24 cover exactly.
  // multimodalRotation gives what is left over to the last or the temporal axis, so a wrong sum
  // would go unnoticed there.
  if (total != rotaryDims / 2) fail("invalid config.json: mrope_section does not cover each head's rotated pairs");
  // Interleaved, the row and column sections take every third pair up to three times their size,
  // as far as the rotated pairs go (Qwen 3.5's 11 rows of 32 pairs end at the last one).
  s.interleavedMrope = rope->value("mrope_interleaved", s.qwen3);
  return s;
}

// Loads a norm with both scale and shift. The size must match exactly, as layerNorm indexes both
// vectors by the row width without a check.
VisionTower::LayerNorm VisionTower::loadNorm(const tensors::TensorStore& store, const std::string& path,
                                             std::int64_t size) {
  LayerNorm norm;
  for (const auto& [name, target] : {std::pair{".weight", &norm.weight}, std::pair{".bias", &norm.bias}}) {
    const auto& tensor = store.require(path + name);
    if (tensor.rank() != 1 || tensor.dim(0) != size)
      fail(path + name + " does not hold " + std::to_string(size) + " values");
    *target = tensors::toFloatVector(tensor);
  }
  return norm;
}

// Normalizes x row by row, each of width values, in one of two ways chosen by norm.rms. out may be
// the same memory as x, as encode does with preNorm_: a row's statistics are complete before its
// first value is written, and each output depends on the input at its own place.
void VisionTower::layerNorm(const LayerNorm& norm, std::span<const float> x, std::int64_t width, std::span<float> out) {
  const auto rows = static_cast<std::int64_t>(x.size()) / width;
  for (std::int64_t r = 0; r < rows; ++r) {
    const float* in = x.data() + r * width;
    float* o = out.data() + r * width;
    if (norm.rms) {
      // Root mean square form: no mean is subtracted and bias, which may be empty, is not read.
      // The row 3, 4 has a mean square of 12.5 and becomes about 0.85, 1.13 before the weight.
      // Sums are kept in double to limit rounding over wide rows.
      double squares = 0;
      for (std::int64_t i = 0; i < width; ++i) squares += static_cast<double>(in[i]) * in[i];
      const auto inverse = static_cast<float>(1.0 / std::sqrt(squares / static_cast<double>(width) + norm.eps));
      for (std::int64_t i = 0; i < width; ++i) o[i] = in[i] * inverse * norm.weight[static_cast<std::size_t>(i)];
      continue;
    }
    // Full form: the row 1, 3 has mean 2 and variance 1 and becomes about -1, 1 before weight and
    // bias. The epsilon is fixed here and keeps a constant row, whose variance is 0, from dividing
    // by zero; norm.eps is not used.
    double mean = 0;
    for (std::int64_t i = 0; i < width; ++i) mean += in[i];
    mean /= static_cast<double>(width);
    double variance = 0;
    for (std::int64_t i = 0; i < width; ++i) variance += (in[i] - mean) * (in[i] - mean);
    variance /= static_cast<double>(width);
    const auto inverse = static_cast<float>(1.0 / std::sqrt(variance + 1e-6));
    for (std::int64_t i = 0; i < width; ++i) {
      const auto k = static_cast<std::size_t>(i);
      o[i] = (in[i] - static_cast<float>(mean)) * inverse * norm.weight[k] + norm.bias[k];
    }
  }
}

// Loads the whole tower for the family the settings name. Pixtral and gemma settings branch off to
// their own loaders and leave merger_ unset here, which is why encode picks its last step by the
// same flags.
VisionTower::VisionTower(const tensors::TensorStore& store, const tensors::QuantizationConfig& quantization,
                         const VisionSettings& settings)
    : settings_(settings) {
  if (settings_.pixtral) {
    loadPixtral(store, quantization);
    return;
  }
  if (settings_.gemma) {
    loadGemma(store, quantization);
    return;
  }
  const auto& s = settings_;
  const std::string root = "vision_tower.";
  const auto e = s.embedDim;
  const auto& patch = store.require(root + "patch_embed.proj.weight");
  // The kernel is stored channels last, while patches arrive channels first; encode reorders each
  // patch to this layout before multiplying.
  if (patch.rank() != 5 || patch.dim(0) != e || patch.dim(1) != s.temporalPatchSize || patch.dim(2) != s.patchSize ||
      patch.dim(3) != s.patchSize || patch.dim(4) != s.channels) {
    fail(root + "patch_embed.proj.weight is not laid out as [embed, frames, patch, patch, channels]");
  }
  patchEmbedding_ = tensors::toFloatVector(patch);
  // Compares the number of values and not the shape, so a table stored with an extra dimension of
  // 1 is accepted.
  const auto values = [&](const std::string& name, std::int64_t count) {
    const auto& tensor = store.require(name);
    std::int64_t size = 1;
    for (std::int64_t d = 0; d < tensor.rank(); ++d) size *= tensor.dim(d);
    if (size != count) fail(name + " does not hold " + std::to_string(count) + " values");
    return tensors::toFloatVector(tensor);
  };
  if (s.qwen3) {
    // Left empty for the other family; encode reads emptiness as no bias and no learnt position
    // table.
    patchBias_ = values(root + "patch_embed.proj.bias", e);
    positionEmbedding_ = values(root + "pos_embed.weight", s.positionEmbeddings * e);
  }
  // Both families loaded here have a bias on these layers, so a missing one means an incomplete
  // checkpoint and is refused.
  const auto linear = [&](const std::string& path, std::int64_t rows, std::int64_t columns) {
    auto weight = LinearWeight::load(store, quantization, path);
    expectShape(weight, rows, columns, path);
    if (!weight.bias()) fail("missing tensor " + path + ".bias");
    return weight;
  };
  const std::string fc1 = s.qwen3 ? "mlp.linear_fc1" : "mlp.fc1", fc2 = s.qwen3 ? "mlp.linear_fc2" : "mlp.fc2";
  for (std::int64_t i = 0; i < s.depth; ++i) {
    const std::string b = root + "blocks." + std::to_string(i) + ".";
    // The members are filled in order. The separate key, value and gate partner are left out and
    // stay empty, which tells encode to use the fused qkv projection and the plain MLP.
    blocks_.push_back(Block{loadNorm(store, b + "norm1", e), loadNorm(store, b + "norm2", e),
                            linear(b + "attn.qkv", 3 * e, e), linear(b + "attn.proj", e, e),
                            linear(b + fc1, s.mlpWidth, e), linear(b + fc2, e, s.mlpWidth)});
  }
  // The width of one merged token: blocks of 2 x 2 patches of 1152 values give 4608.
  const auto merged = e * s.mergeSize * s.mergeSize;
  // afterShuffle decides whether the norm spans a single patch or the whole merged block, so it
  // sets both the size expected of the norm's tensors here and the row width in merge.
  const auto merger = [&](const std::string& path, bool afterShuffle) {
    const bool qwen3 = s.qwen3;
    return Merger{loadNorm(store, path + (qwen3 ? "norm" : "ln_q"), afterShuffle ? merged : e), afterShuffle,
                  linear(path + (qwen3 ? "linear_fc1" : "mlp.0"), merged, merged),
                  linear(path + (qwen3 ? "linear_fc2" : "mlp.2"), s.outputWidth, merged)};
  };
  merger_ = merger(root + "merger.", false);
  // Numbered by place in the list: with layers 8, 16 and 24, block 16 uses deepstack merger 1.
  for (std::size_t i = 0; i < s.deepstackLayers.size(); ++i)
    deepstackMergers_.push_back(merger(root + "deepstack_merger_list." + std::to_string(i) + ".", true));
}

// Looks for the tensor the constructor requires first for this family, so a store without a tower
// can be told apart before anything is loaded.
bool hasQwenTower(const tensors::TensorStore& store) { return store.contains("vision_tower.patch_embed.proj.weight"); }

// Tests the projector and not the patch convolution, because the tower's prefix varies between
// conversions while the projector's name is the same in both.
bool hasPixtralTower(const tensors::TensorStore& store) {
  return store.contains("multi_modal_projector.patch_merger.merging_layer.weight");
}

// Differs from the constructor's own path in having root mean square norms, separate query, key
// and value projections and a gated MLP, with a projector in place of the merger.
void VisionTower::loadPixtral(const tensors::TensorStore& store, const tensors::QuantizationConfig& quantization) {
  const auto& s = settings_;
  const auto e = s.embedDim;
  // mlx-vlm's conversions nest the tower under vision_model.; the released checkpoints do not.
  const std::string root =
      store.contains("vision_tower.vision_model.patch_conv.weight") ? "vision_tower.vision_model." : "vision_tower.";
  const auto& patch = store.require(root + "patch_conv.weight");
  if (patch.rank() != 4 || patch.dim(0) != e || patch.dim(1) != s.patchSize || patch.dim(2) != s.patchSize ||
      patch.dim(3) != s.channels) {
    fail(root + "patch_conv.weight is not laid out as [embed, patch, patch, channels]");
  }
  patchEmbedding_ = tensors::toFloatVector(patch);
  const auto rms = [&](const std::string& path, std::int64_t size, float eps) {
    const auto& tensor = store.require(path + ".weight");
    if (tensor.rank() != 1 || tensor.dim(0) != size)
      fail(path + ".weight does not hold " + std::to_string(size) + " values");
    // The bias stays empty and the flag is set, which sends layerNorm down its path that never
    // reads a bias.
    return LayerNorm{tensors::toFloatVector(tensor), {}, true, eps};
  };
  const auto linear = [&](const std::string& path, std::int64_t rows, std::int64_t columns, bool bias) {
    auto weight = LinearWeight::load(store, quantization, path);
    expectShape(weight, rows, columns, path);
    // Both a missing and an unexpected bias are refused: either one means that the checkpoint and
    // the config disagree.
    if (weight.bias().has_value() != bias) fail(path + (bias ? " has no bias" : " has a bias"));
    return weight;
  };
  // This norm's epsilon is a constant and does not follow the config's normEps, unlike the blocks'
  // norms below.
  preNorm_ = rms(root + "ln_pre", e, 1e-5f);
  for (std::int64_t i = 0; i < s.depth; ++i) {
    const std::string b = root + "transformer.layers." + std::to_string(i) + ".";
    // The members' order matters here: the query goes in the place of the fused projection and the
    // gate in that of fc1, while key, value and up fill the optional ones encode tests for.
    blocks_.push_back(Block{rms(b + "attention_norm", e, s.normEps), rms(b + "ffn_norm", e, s.normEps),
                            linear(b + "attention.q_proj", e, e, false), linear(b + "attention.o_proj", e, e, false),
                            linear(b + "feed_forward.gate_proj", s.mlpWidth, e, false),
                            linear(b + "feed_forward.down_proj", e, s.mlpWidth, false),
                            linear(b + "attention.k_proj", e, e, false), linear(b + "attention.v_proj", e, e, false),
                            linear(b + "feed_forward.up_proj", s.mlpWidth, e, false)});
  }
  const std::string p = "multi_modal_projector.";
  // The widths chain: m² patches of e values are reduced to e, then to the output width, then stay
  // there.
  projector_ = Projector{rms(p + "norm", e, s.projectorNormEps),
                         linear(p + "patch_merger.merging_layer", e, e * s.mergeSize * s.mergeSize, false),
                         linear(p + "linear_1", s.outputWidth, e, s.projectorBias),
                         linear(p + "linear_2", s.outputWidth, s.outputWidth, s.projectorBias)};
}

// Returns one feature row of outputWidth per block of patches, in reading order of the blocks. x
// holds patches in plain row order; encode has checked that the grid's sides are multiples of the
// merge size.
std::vector<float> VisionTower::project(const std::vector<float>& x, const ImageGrid& grid,
                                        const tensors::KernelOptions& options) const {
  // The normed patches of each block of m² side by side, channel by channel (each channel's m²
  // values row by row), blocks in rows, through the merging layer and the GELU MLP.
  const auto& s = settings_;
  const auto e = s.embedDim, m = s.mergeSize;
  std::vector<float> normed(x.size());
  layerNorm(projector_->norm, x, e, normed);
  const auto blockRows = grid.rows / m, blockColumns = grid.columns / m, tokens = blockRows * blockColumns;
  const auto merged = e * m * m;
  std::vector<float> unfolded(static_cast<std::size_t>(tokens * merged));
  for (std::int64_t by = 0; by < blockRows; ++by)
    for (std::int64_t bx = 0; bx < blockColumns; ++bx)
      for (std::int64_t dy = 0; dy < m; ++dy)
        for (std::int64_t dx = 0; dx < m; ++dx) {
          // The source is found in plain row order: with m 2 and 4 columns, block 1 at dy 1, dx 0
          // reads patch 1 * 4 + 2 = 6.
          const float* patch = normed.data() + ((by * m + dy) * grid.columns + bx * m + dx) * e;
          // The target starts at the patch's place inside the block and steps by m² per channel:
          // with m 2, dy 1 and dx 0, channel c lands at 4c + 2. The merging weights expect this
          // order, so laying whole patches end to end would mix the channels up.
          float* out = unfolded.data() + (by * blockColumns + bx) * merged + dy * m + dx;
          for (std::int64_t c = 0; c < e; ++c) out[c * m * m] = patch[c];
        }
  std::vector<float> reduced(static_cast<std::size_t>(tokens * e));
  projector_->merging.matMul(unfolded, tokens, reduced, options);
  std::vector<float> hidden(static_cast<std::size_t>(tokens * s.outputWidth));
  projector_->fc1.matMul(reduced, tokens, hidden, options);
  for (auto& v : hidden) v = geluExact(v);
  std::vector<float> features(hidden.size());
  projector_->fc2.matMul(hidden, tokens, features, options);
  return features;
}

// Needs no gathering, unlike project: patches arrive with each block's m² patches next to one
// another, so the same buffer read in rows of merged values is already one row per token. 16
// patches with m 2 give 4 tokens.
std::vector<float> VisionTower::merge(const Merger& merger, const std::vector<float>& x, std::int64_t patches,
                                      const tensors::KernelOptions& options) const {
  const auto m = settings_.mergeSize;
  const auto tokens = patches / (m * m);
  const auto merged = settings_.embedDim * m * m;
  std::vector<float> normed(x.size());
  // Normalizing each patch alone and normalizing the joined block give different statistics; the
  // main merger does the first and the deepstack mergers the second.
  layerNorm(merger.norm, x, merger.afterShuffle ? merged : settings_.embedDim, normed);
  std::vector<float> hidden(static_cast<std::size_t>(tokens * merged));
  merger.fc1.matMul(normed, tokens, hidden, options);
  for (auto& v : hidden) v = geluExact(v);
  std::vector<float> features(static_cast<std::size_t>(tokens * settings_.outputWidth));
  merger.fc2.matMul(hidden, tokens, features, options);
  return features;
}

// Encodes one image. patches holds n rows of patchValues() values, in plain row order for pixtral
// and grouped by merge block otherwise. merged gets one row per merged token; deepstack gets one
// set of the same size per listed layer. Nothing in the tower changes, so one instance can serve
// several calls.
VisionTower::Features VisionTower::encode(std::span<const float> patches, const ImageGrid& grid,
                                          const tensors::KernelOptions& options) const {
  const auto& s = settings_;
  if (s.gemma) return Features{encodeGemma(patches, grid, options), {}};
  const auto m = s.mergeSize;
  if (grid.frames < 1 || grid.rows < 1 || grid.columns < 1 || grid.rows % m != 0 || grid.columns % m != 0) {
    fail("an image grid of " + std::to_string(grid.rows) + " x " + std::to_string(grid.columns) +
         " patches does not fit the merger");
  }
  const auto n = grid.patches();
  const auto values = s.patchValues();
  // The loops below index by the grid alone, so the buffer's length has to agree with it first.
  if (static_cast<std::int64_t>(patches.size()) != n * values) fail("the image's patches do not fit its grid");
  const auto e = s.embedDim;
  const auto T = s.temporalPatchSize, P = s.patchSize, C = s.channels;

  // The patch embedding: each patch's values (channel, frame, row, column) against the kernel,
  // laid out (frame, row, column, channel).
  std::vector<float> x(static_cast<std::size_t>(n * e));
  std::vector<float> reordered(static_cast<std::size_t>(values));
  for (std::int64_t p = 0; p < n; ++p) {
    const float* in = patches.data() + p * values;
    // With 3 channels, 2 frames and patches of 14, the value at channel 1, frame 1, row 0, column
    // 2 moves from 590 to 595.
    for (std::int64_t c = 0; c < C; ++c)
      for (std::int64_t t = 0; t < T; ++t)
        for (std::int64_t py = 0; py < P; ++py)
          for (std::int64_t px = 0; px < P; ++px)
            reordered[static_cast<std::size_t>(((t * P + py) * P + px) * C + c)] = in[((c * T + t) * P + py) * P + px];
    // The patches do not overlap, so the convolution comes down to one dot product per output
    // value and patch.
    for (std::int64_t o = 0; o < e; ++o) {
      const float* w = patchEmbedding_.data() + o * values;
      float sum = 0;
      for (std::int64_t k = 0; k < values; ++k) sum += w[k] * reordered[static_cast<std::size_t>(k)];
      x[static_cast<std::size_t>(p * e + o)] =
          sum + (patchBias_.empty() ? 0.0f : patchBias_[static_cast<std::size_t>(o)]);
    }
  }

  if (s.pixtral) {
    // The limit is on each side separately, not on the number of patches. A single frame is
    // required since the kernel has no frame dimension.
    if (grid.frames != 1 || grid.rows > s.patchesPerSide || grid.columns > s.patchesPerSide)
      fail("an image of " + std::to_string(grid.rows) + " x " + std::to_string(grid.columns) +
           " patches is larger than the vision tower's " + std::to_string(s.patchesPerSide) + " a side");
    layerNorm(preNorm_, x, e, x);
  }

  // Each patch's rotation: the first quarter of a head's pairs by its row, the second by its
  // column (pixtral's at the odd frequencies where the rows take the even ones).
  const auto headDim = s.pixtral ? s.headDim : e / s.heads;
  // Half the head's width is the number of rotated pairs, and a quarter the number turned by one
  // axis: a head of 64 has 32 pairs, 16 by row and 16 by column.
  const auto half = headDim / 2;
  const auto quarter = headDim / 4;
  const double base = s.pixtral ? s.ropeTheta : 10000.0;
  // The angles depend on the patch alone, so they are worked out once and reused for all heads and
  // blocks.
  std::vector<float> cosine(static_cast<std::size_t>(n * half)), sine(static_cast<std::size_t>(n * half));
  const auto framePatches = grid.rows * grid.columns;
  const auto blockColumns = grid.columns / m;
  for (std::int64_t p = 0; p < n; ++p) {
    // Taking the index within the frame gives the frames of one image the same positions. For
    // block order with m 2 and 8 columns, patch 22 is at place 2 of block 5, hence row 3, column
    // 2; in plain order it would be row 2, column 6.
    const auto inFrame = p % framePatches;
    const auto block = inFrame / (m * m), within = inFrame % (m * m);
    const auto row = s.pixtral ? inFrame / grid.columns : (block / blockColumns) * m + within / m;
    const auto column = s.pixtral ? inFrame % grid.columns : (block % blockColumns) * m + within % m;
    for (std::int64_t i = 0; i < half; ++i) {
      const auto j = i % quarter;
      // With 16 pairs per axis, pair 17 has j 1: its exponent is 3/32 for pixtral and 2/32
      // otherwise, where rows and columns share the same frequencies.
      const auto step = 2 * j + (s.pixtral && i >= quarter ? 1 : 0);
      const double frequency = std::pow(base, -static_cast<double>(step) / static_cast<double>(half));
      const double angle = static_cast<double>(i < quarter ? row : column) * frequency;
      cosine[static_cast<std::size_t>(p * half + i)] = static_cast<float>(std::cos(angle));
      sine[static_cast<std::size_t>(p * half + i)] = static_cast<float>(std::sin(angle));
    }
  }
  // Must come before the blocks, since their first norm reads x with the positions already in it.
  if (!positionEmbedding_.empty()) addPositionEmbedding(x, grid);
  // Rotates value i together with value i + half, not with its neighbour. Both are read before
  // either is written, as the change is made in place.
  const auto turn = [&](float* head, std::int64_t p) {
    for (std::int64_t i = 0; i < half; ++i) {
      const float c = cosine[static_cast<std::size_t>(p * half + i)], sn = sine[static_cast<std::size_t>(p * half + i)];
      const float a = head[i], b = head[i + half];
      head[i] = a * c - b * sn;
      head[i + half] = b * c + a * sn;
    }
  };

  std::vector<float> normed(x.size()), qkv(static_cast<std::size_t>(n * 3 * e)), attended(x.size()),
      projected(x.size()), inner(static_cast<std::size_t>(n * s.mlpWidth));
  const auto scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(headDim)));
  Features result;
  // Pixtral may stop early at the chosen feature layer. The settings keep featureBlocks within the
  // depth, so the index stays inside blocks_; at 0 the loop is skipped and project gets the normed
  // patches.
  const auto run = s.pixtral ? static_cast<std::size_t>(s.featureBlocks) : blocks_.size();
  std::vector<float> part(s.pixtral ? x.size() : 0), up;
  for (std::size_t index = 0; index < run; ++index) {
    const Block& block = blocks_[index];
    layerNorm(block.norm1, x, e, normed);
    // part has room here because separate projections come from the pixtral loader, the case it
    // was sized for. The result has the fused projection's layout of 3e values per patch, so the
    // steps below need no second version.
    if (block.key) {
      // Separate query, key and value projections, laid side by side per patch.
      for (const auto& [weight, at] : {std::pair{&block.qkv, 0}, std::pair{&*block.key, 1}, std::pair{&*block.value, 2}}) {
        weight->matMul(normed, n, part, options);
        for (std::int64_t p = 0; p < n; ++p)
          std::copy_n(part.data() + p * e, e, qkv.data() + p * 3 * e + at * e);
      }
    } else {
      block.qkv.matMul(normed, n, qkv, options);
    }
    // Queries and keys are turned, values are not: position then shapes how strongly patches
    // attend to each other, through the difference of their angles, but does not alter what is
    // passed on.
    for (std::int64_t p = 0; p < n; ++p) {
      for (std::int64_t h = 0; h < s.heads; ++h) {
        turn(qkv.data() + p * 3 * e + h * headDim, p);
        turn(qkv.data() + p * 3 * e + e + h * headDim, p);
      }
    }
    // Attention within each frame of the image.
    const PatchRows rows{qkv.data(), qkv.data() + e, qkv.data() + 2 * e, 3 * e, 3 * e};
    // Passing the head count twice means no key/value sharing. Query, key and value start e values
    // apart within a patch's row, and all step by 3e to the next patch.
    attendWithinFrames(rows, n, framePatches, s.heads, s.heads, headDim, scale, attended.data(), options);
    block.projection.matMul(attended, n, projected, options);
    // Added to x itself and not to the normed copy; the second norm then has to be taken afresh
    // from the updated x.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += projected[i];
    layerNorm(block.norm2, x, e, normed);
    block.fc1.matMul(normed, n, inner, options);
    if (block.up) {
      up.resize(inner.size());
      block.up->matMul(normed, n, up, options);
      // The gated MLP: the first projection goes through x · σ(x) and scales the second value by
      // value. Both read the same normed input, so inner can be overwritten in place.
      for (std::size_t i = 0; i < inner.size(); ++i) inner[i] = inner[i] / (1.0f + std::exp(-inner[i])) * up[i];
    } else {
      for (auto& v : inner) v = geluFast(v);
    }
    block.fc2.matMul(inner, n, projected, options);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += projected[i];
    // Taken after both residual additions, so it is the block's full output. The merger goes by
    // the layer's place in the list, while results are appended in the order the blocks run.
    const auto deepstack =
        std::find(s.deepstackLayers.begin(), s.deepstackLayers.end(), static_cast<std::int64_t>(index));
    if (deepstack != s.deepstackLayers.end()) {
      result.deepstack.push_back(
          merge(deepstackMergers_[static_cast<std::size_t>(deepstack - s.deepstackLayers.begin())], x, n, options));
    }
  }

  // The merger: each block of m² patches' normed features side by side, through its MLP.
  result.merged = s.pixtral ? project(x, grid, options) : merge(*merger_, x, n, options);
  return result;
}

// Adds to x, so it must run once per image. Patches must be in merge block order, as the row and
// column are worked out the same way as in encode.
void VisionTower::addPositionEmbedding(std::vector<float>& x, const ImageGrid& grid) const {
  // The learnt grid's rows and columns spread evenly over the image's; each patch takes the
  // bilinear mix of the four nearest grid points.
  const auto e = settings_.embedDim, m = settings_.mergeSize;
  const auto side =
      static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(settings_.positionEmbeddings))));
  // Maps first to first and last to last: with a side of 48 and 10 rows, row 9 lands on 47 and row
  // 3 on about 15.67. A single row or column sits at 0, which also avoids dividing by zero.
  const auto spread = [&](std::int64_t index, std::int64_t count) {
    return count > 1 ? static_cast<double>(index) * static_cast<double>(side - 1) / static_cast<double>(count - 1)
                     : 0.0;
  };
  const auto framePatches = grid.rows * grid.columns;
  const auto blockColumns = grid.columns / m;
  for (std::int64_t p = 0; p < grid.patches(); ++p) {
    const auto inFrame = p % framePatches;
    const auto block = inFrame / (m * m), within = inFrame % (m * m);
    const auto row = (block / blockColumns) * m + within / m;
    const auto column = (block % blockColumns) * m + within % m;
    const double h = spread(row, grid.rows), w = spread(column, grid.columns);
    const auto h0 = static_cast<std::int64_t>(h), w0 = static_cast<std::int64_t>(w);
    // At the last grid point the next one would lie outside the table; clamping repeats the same
    // point, whose weight is 0 there. For 15.67 the two rows are 15 and 16, with weights of about
    // 0.33 and 0.67.
    const auto h1 = std::min(h0 + 1, side - 1), w1 = std::min(w0 + 1, side - 1);
    const auto dh = static_cast<float>(h - static_cast<double>(h0)),
               dw = static_cast<float>(w - static_cast<double>(w0));
    // The four weights add up to 1, so the mix keeps the scale of the learnt values.
    const std::pair<std::int64_t, float> corners[] = {{h0 * side + w0, (1 - dh) * (1 - dw)},
                                                      {h0 * side + w1, (1 - dh) * dw},
                                                      {h1 * side + w0, dh * (1 - dw)},
                                                      {h1 * side + w1, dh * dw}};
    float* target = x.data() + p * e;
    for (const auto& [at, weight] : corners) {
      const float* source = positionEmbedding_.data() + at * e;
      for (std::int64_t i = 0; i < e; ++i) target[i] += weight * source[i];
    }
  }
}

// Gives three positions per token: temporal, row, column. Text counts up alike on all three, while
// an image's tokens share a start and fan out by place. With 2 text tokens, a 1 x 4 x 6 grid at
// merge size 2 and 1 more text token, the image's 6 tokens run from 2, 2, 2 to 2, 3, 4 and the
// last text token is at 5.
MultimodalPositions multimodalPositions(std::span<const std::int32_t> tokens, std::int64_t imageTokenId,
                                        std::span<const ImageGrid> grids, std::int64_t mergeSize) {
  MultimodalPositions result;
  auto& positions = result.positions;
  positions.reserve(tokens.size() * 3);
  std::int64_t next = 0;
  std::size_t image = 0;
  for (std::size_t i = 0; i < tokens.size();) {
    if (tokens[i] != imageTokenId) {
      positions.insert(positions.end(), {next, next, next});
      ++next;
      ++i;
      continue;
    }
    if (image >= grids.size()) fail("the prompt has more image tokens than images");
    // Images are taken in prompt order, and each uses up exactly its own count of tokens, so two
    // images may follow one another with no text between them.
    const auto& grid = grids[image++];
    const auto rows = grid.rows / mergeSize, columns = grid.columns / mergeSize;
    const auto count = static_cast<std::size_t>(grid.frames * rows * columns);
    // The length is tested first, which keeps the scan after it inside the prompt.
    if (i + count > tokens.size() || std::any_of(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                                 tokens.begin() + static_cast<std::ptrdiff_t>(i + count),
                                                 [&](std::int32_t t) { return t != imageTokenId; })) {
      fail("an image's tokens do not match its size");
    }
    for (std::int64_t f = 0; f < grid.frames; ++f)
      for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < columns; ++c) positions.insert(positions.end(), {next + f, next + r, next + c});
    i += count;
    // Moves past the largest extent and not the token count, so that following text starts beyond
    // all positions the image used.
    next += std::max({grid.frames, rows, columns});
  }
  if (image != grids.size()) fail("the prompt has fewer image tokens than images");
  // Added to a token's index, this gives the position at which text after the prompt goes on. In
  // the example above next ends at 6 after 9 tokens, so the offset is -3; for plain text it is 0.
  result.offset = next - static_cast<std::int64_t>(tokens.size());
  return result;
}

// Gives the model its tower and image settings, and may change the caller's config. Unlike
// VisionSettings::read, it treats a missing vision_config as a failure.
void attachVisionTower(ModelContainer::Model& model, const std::filesystem::path& directory,
                       tensors::ModelConfig& config) {
  const auto settings = VisionSettings::read(directory / "config.json", config.hiddenSize,
                                             tensors::RopeParameters::fromConfig(config).rotaryDims);
  if (!settings) fail("invalid config.json: model type " + config.modelType + " without vision_config");
  model.vision = std::make_shared<const VisionTower>(model.store, config.quantization, *settings);
  model.imageTokenId = settings->imageTokenId;
  if (settings->pixtral || settings->gemma) return;  // the language model's own rotary positions
  model.mropeSection = settings->mropeSection;
  model.mropeInterleaved = settings->interleavedMrope;
  // The sections are kept on the model and applied by multimodalRotation, so whatever is built
  // from config after this call should see no scaling. Other scaling types stay in place.
  if (config.ropeScaling && (config.ropeScaling->type == "mrope" || config.ropeScaling->type == "default")) {
    config.ropeScaling.reset();
  }
}

// Overwrites the embedding rows of image tokens with the features, in order; other rows are
// untouched. tokens must cover all images whose features are given, since a surplus on either side
// fails.
void placeImageFeatures(const ModelContainer::Model& model, std::span<const std::int32_t> tokens,
                        const ForwardImages& images, std::span<float> x) {
  const auto hidden = static_cast<std::size_t>(model.hiddenSize);
  std::size_t next = 0;
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    if (tokens[t] != model.imageTokenId) continue;
    // Tested before the copy so that it cannot read past the features.
    if ((next + 1) * hidden > images.features.size()) fail("the prompt has more image tokens than image features");
    std::copy_n(images.features.begin() + static_cast<std::ptrdiff_t>(next * hidden), hidden,
                x.begin() + static_cast<std::ptrdiff_t>(t * hidden));
    ++next;
  }
  // Rows already written stay changed when this fails, so x is not to be used after the exception.
  if (next * hidden != images.features.size()) fail("the prompt has fewer image tokens than image features");
}

// Fills cosine and sine for one token. token is its index into the images' positions, and
// textPosition counts when there are none. A text token inside an image prompt has three equal
// positions, so its result is the same as a plain rotation at that position.
void multimodalRotation(const ModelContainer::Model& model, const tensors::RotaryEmbedding& rope,
                        const ForwardImages* images, std::int64_t token, std::int64_t textPosition,
                        std::span<float> cosine, std::span<float> sine) {
  if (!images || images->positions.empty()) {
    rope.rotation(textPosition, cosine, sine);
    return;
  }
  // Positions must come with a model that has its sections set, which attachVisionTower does for
  // the families using them.
  const auto& section = *model.mropeSection;
  const auto pairs = cosine.size();
  // Scratch kept per thread, since this runs for single tokens and would otherwise allocate six
  // vectors at each call.
  thread_local std::vector<float> axisCosine[3], axisSine[3];
  for (std::size_t axis = 0; axis < 3; ++axis) {
    axisCosine[axis].resize(pairs);
    axisSine[axis].resize(pairs);
    rope.rotation(images->positions[static_cast<std::size_t>(token) * 3 + axis], axisCosine[axis], axisSine[axis]);
  }
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    const auto j = static_cast<std::int64_t>(pair);
    std::size_t axis = 0;
    if (model.mropeInterleaved) {
      // Row, column and temporal pairs in turn, for as many rows and columns as the sections give.
      if (j % 3 == 1 && j < 3 * section[1]) axis = 1;
      // With sections 24, 20 and 20 of 64 pairs, rows take pairs 1, 4 up to 58 and columns 2, 5 up
      // to 59. The temporal axis keeps the other 24, including 60 to 63.
      if (j % 3 == 2 && j < 3 * section[2]) axis = 2;
    } else {
      // In runs instead of turns: sections of 16, 24 and 24 give pairs 0 to 15 to the temporal
      // axis, 16 to 39 to rows and 40 to 63 to columns.
      axis = j < section[0] ? 0 : j < section[0] + section[1] ? 1 : 2;
    }
    cosine[pair] = axisCosine[axis][pair];
    sine[pair] = axisSine[axis][pair];
  }
}

// Adds to the hidden rows of image tokens where placeImageFeatures replaces them, so what the
// decoder has computed so far is kept. layer counts within images.deepstack and must be below its
// size; it is not a block number of the tower.
void addDeepstackFeatures(const ModelContainer::Model& model, std::span<const std::int32_t> tokens,
                          const ForwardImages& images, std::size_t layer, std::span<float> x) {
  const auto hidden = static_cast<std::size_t>(model.hiddenSize);
  const auto features = images.deepstack[layer];
  std::size_t next = 0;
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    if (tokens[t] != model.imageTokenId) continue;
    // Checked row by row, so earlier image tokens have already been added to when this throws.
    if ((next + 1) * hidden > features.size()) fail("the prompt has more image tokens than deepstack features");
    for (std::size_t i = 0; i < hidden; ++i) x[t * hidden + i] += features[next * hidden + i];
    ++next;
  }
}

}  // namespace kivo::kit_local_lm
