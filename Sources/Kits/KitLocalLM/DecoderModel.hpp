#pragma once

// The runtime's model of a decoder-only transformer, shared by the families it builds: token
// embedding, a stack of layers (RMSNorm, grouped-query attention with rotary positions or a gated
// delta-rule recurrence, a gated MLP or a mixture of gated experts) and the output head. Only the
// runtime includes this header.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "KitLocalLM/ModelContainer.hpp"
#include "KitLocalLMTensors/LinearWeight.hpp"
#include "KitLocalLMTensors/ModelConfig.hpp"
#include "KitLocalLMTensors/RotaryEmbedding.hpp"
#include "KitLocalLMTensors/TensorStore.hpp"
#include "KitLocalLMTensors/ThreadPool.hpp"

namespace kivo::kit_local_lm {

namespace tensors = kit_local_lm_tensors;

class VisionTower;

struct AttentionWeights {
  // Either the three projections or one fused projection whose rows are the query, key and value
  // rows in that order.
  std::optional<tensors::LinearWeight> query, key, value, fused;
  tensors::LinearWeight output;
  // Per-head RMSNorm of queries and keys (headDim values each); empty when the family has none.
  std::vector<float> queryNorm, keyNorm;
  // qwen3_5: each head's query rows are followed by as many rows of a gate, and the attention's
  // output is multiplied by the gate's sigmoid before the output projection.
  bool outputGate = false;
  // gemma4: the values normed per head without a weight (headDim ones); the values are the keys'
  // projection (no value projection); a layer that reads the keys and values another layer cached
  // and projects only its queries.
  std::vector<float> valueNorm;
  bool valuesFromKeys = false;
  std::optional<std::int64_t> sharedCacheOf;
  // gpt_oss: a learnt logit per query head beside the scores of the keys, which takes its share
  // of the softmax and attends to nothing; empty when the family has none.
  std::vector<float> sinks;
};

// A gated delta-rule layer (qwen3_5's linear attention): the projected queries, keys and values go
// through a short causal depthwise convolution, and each value head keeps a valueHeadDim x
// keyHeadDim state that decays by a learnt gate and is corrected towards each token's value.
struct LinearAttention {
  tensors::LinearWeight queryKeyValue;  // keyHeads * keyHeadDim * 2 + valueHeads * valueHeadDim rows
  tensors::LinearWeight outputGate;     // z: valueHeads * valueHeadDim rows
  tensors::LinearWeight beta;           // b: valueHeads rows
  tensors::LinearWeight decay;          // a: valueHeads rows
  tensors::LinearWeight output;
  std::vector<float> convolution;  // [channel][kernel]
  std::vector<float> decayRate;    // exp(A_log), per value head
  std::vector<float> decayBias;    // dt_bias, per value head
  std::vector<float> norm;         // RMSNorm of each head's output, valueHeadDim values
  std::int64_t keyHeads = 0, valueHeads = 0, keyHeadDim = 0, valueHeadDim = 0, kernel = 0;

  std::int64_t keyRows() const { return keyHeads * keyHeadDim; }
  std::int64_t valueRows() const { return valueHeads * valueHeadDim; }
  std::int64_t channels() const { return 2 * keyRows() + valueRows(); }
  // What the cache keeps per layer: the last kernel - 1 inputs of the convolution, then the states.
  std::int64_t stateSize() const { return (kernel - 1) * channels() + valueHeads * valueHeadDim * keyHeadDim; }
};

// Multi-head latent attention (glm4_moe_lite): each position caches one normed latent of
// `latentRank` values and one rotated key part of `ropeDim` values that every head shares. A
// head's key is its keyUp rows times the latent beside the rotated part, its value its valueUp rows
// times the latent; the runtime folds keyUp into the query instead (q' = keyUp^T q over the
// latent), so that every head attends to the cached rows as they are, and valueUp into the
// attention's output.
struct LatentAttention {
  // Queries: down to queryRank, normed, up to heads x (nopeDim + ropeDim); or one projection.
  std::optional<tensors::LinearWeight> queryDown, queryUp, query;
  std::vector<float> queryNorm;
  tensors::LinearWeight latentDown;  // hidden -> latentRank + ropeDim
  std::vector<float> latentNorm;
  std::vector<tensors::QuantizedWeight> keyUp;    // per head: latentRank x nopeDim
  std::vector<tensors::QuantizedWeight> valueUp;  // per head: valueDim x latentRank
  tensors::LinearWeight output;                   // heads * valueDim -> hidden
  std::int64_t latentRank = 0, ropeDim = 0, nopeDim = 0, valueDim = 0;

  // The cached row of a position, and of an absorbed query head.
  std::int64_t rowSize() const { return latentRank + ropeDim; }
};

// A Mamba-2 mixer (nemotron_h): the input projected to a gate z, the convolution's channels (x,
// then B and C of each group) and a step per head; x, B and C through a short causal depthwise
// convolution and SiLU; per head a headDim x stateSize state that decays by exp(-exp(A_log) * dt)
// and takes dt * x B, read by C, plus D x; the output gated by SiLU(z), normed per group and
// projected.
struct Mamba2Mixer {
  tensors::LinearWeight input;   // hidden -> inner + channels + heads
  tensors::LinearWeight output;  // inner -> hidden
  std::vector<float> convolution;      // [channel][kernel]
  std::vector<float> convolutionBias;  // per channel; empty: none
  std::vector<float> decayRate;        // exp(A_log), per head
  std::vector<float> stepBias;         // dt_bias, per head
  std::vector<float> skip;             // D, per head
  std::vector<float> norm;             // inner values
  std::int64_t heads = 0, headDim = 0, stateSize = 0, groups = 1, kernel = 0;
  float stepMin = 0, stepMax = 0;  // the step's clip (stepMax zero: none above)

  std::int64_t inner() const { return heads * headDim; }
  std::int64_t channels() const { return inner() + 2 * groups * stateSize; }
  // What the cache keeps per layer: the last kernel - 1 inputs of the convolution, then the states.
  std::int64_t cacheSize() const { return (kernel - 1) * channels() + heads * headDim * stateSize; }
};

struct GatedMLP {
  // Either gate and up, or one fused projection whose first half of rows is the gate; or up alone,
  // whose output is squared after ReLU (nemotron_h's MLPs).
  std::optional<tensors::LinearWeight> gate, up, fused;
  tensors::LinearWeight down;
  // The gate's activation: SiLU, or GELU's tanh approximation (gemma4).
  bool geluGate = false;
};

// gemma4's per-layer inputs: each layer adds a projection of GELU(gate(x)) times this token's
// input for the layer, normed.
struct PerLayerInputBlock {
  tensors::LinearWeight gate;        // hidden -> width
  tensors::LinearWeight projection;  // width -> hidden
  std::vector<float> norm;           // hidden values
};

// Experts stacked in one tensor per projection (expert e owns rows [e * rows, (e + 1) * rows)),
// chosen per token by a softmax router over the top `topK` experts.
struct MixtureOfExperts {
  tensors::LinearWeight router;
  // One slice per expert; no gates: each expert's up output is squared after ReLU (nemotron_h).
  std::vector<tensors::QuantizedWeight> gate, up, down;
  std::int64_t expertCount = 0;
  std::int64_t topK = 0;
  bool normalizeTopK = false;
  // gpt_oss: the softmax over the chosen experts' logits alone (the top k of the router's logits);
  // each expert's biases, stacked as its rows are (empty: none); and the clamped SwiGLU
  // (up + 1) * g * sigmoid(alpha * g) with g = min(gate, limit) and up within +-limit.
  bool softmaxOfTopK = false;
  std::vector<float> gateBias, upBias, downBias;
  std::optional<float> swigluLimit;
  float swigluAlpha = 1.702f;
  // gemma4: GELU-gated experts; the router reads its input normed without a weight, times its
  // scale (hidden values) and 1 / sqrt(hidden); each chosen expert's weight is then multiplied by
  // its own scale (empty: none).
  bool geluGate = false;
  std::vector<float> routerInputScale;
  std::vector<float> perExpertScale;
  // qwen3_5_moe: an expert every token goes through, weighted by the sigmoid of its one-row gate.
  std::optional<GatedMLP> shared;
  std::optional<tensors::LinearWeight> sharedGate;
  // glm4_moe_lite: a sigmoid router whose choice adds scoreBias to each expert's score, among the
  // best topKGroups of `groups` groups (each scored by its two best experts), the chosen weights
  // (the scores without the bias) renormalised as normalizeTopK says and scaled by routedScale; its
  // shared experts join ungated.
  bool sigmoidRouter = false;
  std::vector<float> scoreBias;
  // nemotron_h's latent mixture: the routed experts work in a smaller width, the input projected
  // down to it and their weighted sum back up (the router and the shared expert see the input).
  std::optional<tensors::LinearWeight> latentDown, latentUp;
  std::int64_t groups = 1, topKGroups = 1;
  float routedScale = 1.0f;
};

struct DecoderLayer {
  std::vector<float> inputNorm;
  std::vector<float> postAttentionNorm;
  AttentionWeights attention;  // unused when the layer is a linear or a latent one
  std::optional<LinearAttention> linear;
  std::optional<LatentAttention> latent;
  std::optional<Mamba2Mixer> mamba;
  // nemotron_h's layers are one block each: a mixer (attention or Mamba-2) normed by inputNorm,
  // or an MLP normed by postAttentionNorm; its attention turns nothing.
  bool mixes = true;
  bool feedsForward = true;
  bool rotates = true;
  std::variant<GatedMLP, MixtureOfExperts> mlp;
  // Keys older than this many positions are not attended to; none: the whole context.
  std::optional<std::int64_t> slidingWindow;
  // The layer's head size and key-value heads (gemma4's full layers have their own), and which of
  // the model's rotary embeddings it turns its queries and keys by.
  std::int64_t headDim = 0;
  std::int64_t keyValueHeads = 0;
  std::size_t rope = 0;
  // gemma4's norms of the attention's and the MLP's outputs before their residuals (empty: none),
  // its per-layer input and the scale of the layer's output.
  std::vector<float> attentionOutputNorm, mlpOutputNorm;
  std::optional<PerLayerInputBlock> perLayerInput;
  float outputScale = 1.0f;
  // gemma4's mixture (enable_moe_block): experts beside the MLP, which read the residual normed by
  // expertInputNorm (the router the residual itself), their output normed by expertOutputNorm and
  // the MLP's by mlpOnlyOutputNorm before both go through mlpOutputNorm.
  std::optional<MixtureOfExperts> sideExperts;
  std::vector<float> mlpOnlyOutputNorm, expertInputNorm, expertOutputNorm;

  std::int64_t kvRowSize() const { return keyValueHeads * headDim; }
};

// gemma4's per-layer token embeddings: per token a row of layers x width, added to a normed
// projection of the scaled embedding.
struct PerLayerEmbedding {
  tensors::LinearWeight embedding;   // vocabulary -> layers * width
  tensors::LinearWeight projection;  // hidden -> layers * width, scaled by 1 / sqrt(hidden)
  std::vector<float> norm;           // width values
  std::int64_t width = 0;
  std::int64_t vocabularySize = 0;
};

// The key-value cache of one session: per layer, the keys and values of every cached position,
// position-major ([position][kvHead][headDim]), and for a linear layer its recurrent state after
// the last position.
class KVCache {
 public:
  // One row size per layer (keyValueHeads * headDim; zero for a layer that caches nothing).
  // A layer marked in `keysOnly` keeps no values: it reads its keys' rows as its values too.
  void reset(std::span<const std::int64_t> rowSizes, std::span<const std::uint8_t> keysOnly = {});
  std::int64_t length() const { return length_; }
  // Drops every position from `length` on. A recurrent state cannot be taken back to an earlier
  // position, so a model with linear layers goes back to the last checkpoint at or before
  // `length`, or to the start: length() tells where the cache now ends.
  void truncate(std::int64_t length);
  // Keeps a copy of the recurrent states at the current length for a later truncate (the end of a
  // prompt, which the next prompt of a conversation starts with). Nothing for attention alone.
  void checkpoint();
  // Makes room for `count` more positions; the caller then writes them and calls commit.
  void reserve(std::int64_t count);
  void commit(std::int64_t count) { length_ += count; }
  float* keys(std::int64_t layer, std::int64_t position) { return keys_[layer].data() + position * rowSize(layer); }
  float* values(std::int64_t layer, std::int64_t position) {
    return (keysOnly(layer) ? keys_ : values_)[layer].data() + position * rowSize(layer);
  }
  const float* keys(std::int64_t layer, std::int64_t position) const {
    return keys_[layer].data() + position * rowSize(layer);
  }
  const float* values(std::int64_t layer, std::int64_t position) const {
    return (keysOnly(layer) ? keys_ : values_)[layer].data() + position * rowSize(layer);
  }
  bool keysOnly(std::int64_t layer) const {
    return !keysOnly_.empty() && keysOnly_[static_cast<std::size_t>(layer)] != 0;
  }
  std::int64_t rowSize(std::int64_t layer) const { return rowSizes_[static_cast<std::size_t>(layer)]; }
  // Multimodal rotary positions: how far a text token's position runs from its index in the cache
  // after the images before it (reset sets it to zero).
  std::int64_t positionOffset = 0;
  // The recurrent state of a linear layer, `size` values, zero at the start of the cache.
  std::span<float> recurrentState(std::int64_t layer, std::int64_t size);

 private:
  std::vector<std::vector<float>> keys_, values_;
  std::vector<std::vector<float>> states_, checkpointStates_;
  std::optional<std::int64_t> checkpointLength_;
  std::vector<std::int64_t> rowSizes_;
  std::vector<std::uint8_t> keysOnly_;
  std::int64_t length_ = 0;
  std::int64_t capacity_ = 0;
};

// The buffers of one forward pass, kept by the session from call to call.
struct ForwardScratch {
  std::vector<float> hidden, normed, query, key, value, attention, projected, gate, up, logits, routerLogits;
  std::vector<float> attentionGate, mixed, convolved, linearOut, shared, sharedGate;
  std::vector<float> cosine, sine, perLayer, latentIn, latentOut;
  std::vector<float> expertInput, routerInput, expertOutput;
};

// A prompt's images for a vision-language model: the tower's features, one row of hidden values
// per image token in order, and the rotary positions of every token (temporal, row, column).
struct ForwardImages {
  std::span<const float> features;
  std::span<const std::int64_t> positions;
  // qwen3_vl: what the first layers add to the image tokens' rows after them, one per layer.
  std::vector<std::span<const float>> deepstack;
};

struct ModelContainer::Model {
  tensors::ModelConfig config;
  tensors::TensorStore store;
  tensors::LinearWeight embedding;
  std::optional<tensors::LinearWeight> head;  // none: the embedding is the head (tied)
  std::vector<DecoderLayer> layers;
  std::vector<float> finalNorm;
  // The rotary embeddings the layers turn by (gemma4 has one per layer type).
  std::vector<tensors::RotaryEmbedding> ropes;
  std::optional<PerLayerEmbedding> perLayerEmbedding;
  std::shared_ptr<tensors::ThreadPool> pool;

  std::int64_t hiddenSize = 0;
  std::int64_t queryHeads = 0;
  std::int64_t keyValueHeads = 0;
  std::int64_t headDim = 0;
  std::int64_t vocabularySize = 0;
  float normEps = 1e-6f;
  float attentionScale = 1.0f;
  float embeddingScale = 1.0f;          // gemma4: sqrt(hidden)
  std::optional<float> logitSoftcap;    // logits become tanh(x / cap) * cap
  // Queries at position p are multiplied by 1 + beta * ln(1 + floor(p / context)) (ministral3).
  std::optional<double> queryScaleBeta;
  std::int64_t queryScaleContext = 1;
  tensors::DecodeInput decodeInput = tensors::DecodeInput::Float;
  // qwen2_vl, qwen3_vl: the vision tower, the token its features replace, and the multimodal
  // rotary embedding's split of each head's pairs between temporal, row and column positions (in
  // runs, or interleaved).
  std::shared_ptr<const VisionTower> vision;
  std::int64_t imageTokenId = -1;
  std::optional<std::array<std::int64_t, 3>> mropeSection;
  bool mropeInterleaved = false;
  // gemma4's larger rows: in the sliding layers each image's tokens (a run of imageTokenId) see
  // one another both ways, so a run is never split between two calls of forward.
  bool imageTokensSeeEachOther = false;

  // The cache's row size of each layer, and which layers keep keys alone (latent attention).
  std::vector<std::int64_t> cacheRowSizes() const;
  std::vector<std::uint8_t> cacheKeysOnly() const;
  // Whether some layer keeps a recurrent state (a cache of it cannot be cut back anywhere).
  bool hasRecurrentLayers() const;
  // Where a chunk of `prompt` that would end at `end` ends: past the image it would cut when an
  // image's tokens see one another, else at `end`.
  std::size_t chunkEnd(std::span<const TokenID> prompt, std::size_t end) const;

  // Runs `tokens` at positions cache.length() onwards, appends their keys and values to the cache,
  // and writes the logits of the last token into scratch.logits (all tokens' logits when `allLogits`,
  // tokens x vocabulary, for tests). `images`: the features of the image tokens among `tokens` and
  // every token's multimodal positions (none: text positions from the cache's positionOffset).
  void forward(std::span<const TokenID> tokens, KVCache& cache, ForwardScratch& scratch, bool allLogits = false,
               const ForwardImages* images = nullptr) const;
};

// Whether the runtime builds decoders of this config.json "model_type" (with the "model_type" of
// its "text_config", which a vision-language wrapper's language model is read by).
bool isBuiltModelType(std::string_view modelType, std::string_view textModelType);

// Builds the model of a folder whose config.json is `config`; throws RuntimeFailure for a type that
// is not built or weights that do not fit it.
std::shared_ptr<const ModelContainer::Model> loadDecoderModel(const std::filesystem::path& directory,
                                                              tensors::ModelConfig config, const LoadOptions& options);

}  // namespace kivo::kit_local_lm
