#pragma once

// The runtime's model of a decoder-only transformer, shared by the families it builds: token
// embedding, a stack of layers (RMSNorm, grouped-query attention with rotary positions, a gated MLP
// or a mixture of gated experts) and the output head. Only the runtime includes this header.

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

struct AttentionWeights {
  // Either the three projections or one fused projection whose rows are the query, key and value
  // rows in that order.
  std::optional<tensors::LinearWeight> query, key, value, fused;
  tensors::LinearWeight output;
  // Per-head RMSNorm of queries and keys (headDim values each); empty when the family has none.
  std::vector<float> queryNorm, keyNorm;
};

struct GatedMLP {
  // Either gate and up, or one fused projection whose first half of rows is the gate.
  std::optional<tensors::LinearWeight> gate, up, fused;
  tensors::LinearWeight down;
};

// Experts stacked in one tensor per projection (expert e owns rows [e * rows, (e + 1) * rows)),
// chosen per token by a softmax router over the top `topK` experts.
struct MixtureOfExperts {
  tensors::LinearWeight router;
  std::vector<tensors::QuantizedWeight> gate, up, down;  // one slice per expert
  std::int64_t expertCount = 0;
  std::int64_t topK = 0;
  bool normalizeTopK = false;
};

struct DecoderLayer {
  std::vector<float> inputNorm;
  std::vector<float> postAttentionNorm;
  AttentionWeights attention;
  std::variant<GatedMLP, MixtureOfExperts> mlp;
  // Keys older than this many positions are not attended to; none: the whole context.
  std::optional<std::int64_t> slidingWindow;
};

// The key-value cache of one session: per layer, the keys and values of every cached position,
// position-major ([position][kvHead][headDim]).
class KVCache {
 public:
  void reset(std::int64_t layers, std::int64_t rowSize);
  std::int64_t length() const { return length_; }
  // Drops every position from `length` on.
  void truncate(std::int64_t length);
  // Makes room for `count` more positions; the caller then writes them and calls commit.
  void reserve(std::int64_t count);
  void commit(std::int64_t count) { length_ += count; }
  float* keys(std::int64_t layer, std::int64_t position) { return keys_[layer].data() + position * rowSize_; }
  float* values(std::int64_t layer, std::int64_t position) { return values_[layer].data() + position * rowSize_; }
  const float* keys(std::int64_t layer, std::int64_t position) const {
    return keys_[layer].data() + position * rowSize_;
  }
  const float* values(std::int64_t layer, std::int64_t position) const {
    return values_[layer].data() + position * rowSize_;
  }

 private:
  std::vector<std::vector<float>> keys_, values_;
  std::int64_t rowSize_ = 0;
  std::int64_t length_ = 0;
  std::int64_t capacity_ = 0;
};

// The buffers of one forward pass, kept by the session from call to call.
struct ForwardScratch {
  std::vector<float> hidden, normed, query, key, value, attention, projected, gate, up, logits, routerLogits;
  std::vector<float> cosine, sine;
};

struct ModelContainer::Model {
  tensors::ModelConfig config;
  tensors::TensorStore store;
  tensors::LinearWeight embedding;
  std::optional<tensors::LinearWeight> head;  // none: the embedding is the head (tied)
  std::vector<DecoderLayer> layers;
  std::vector<float> finalNorm;
  std::optional<tensors::RotaryEmbedding> rope;
  std::shared_ptr<tensors::ThreadPool> pool;

  std::int64_t hiddenSize = 0;
  std::int64_t queryHeads = 0;
  std::int64_t keyValueHeads = 0;
  std::int64_t headDim = 0;
  std::int64_t vocabularySize = 0;
  float normEps = 1e-6f;
  float attentionScale = 1.0f;
  // Queries at position p are multiplied by 1 + beta * ln(1 + floor(p / context)) (ministral3).
  std::optional<double> queryScaleBeta;
  std::int64_t queryScaleContext = 1;
  tensors::DecodeInput decodeInput = tensors::DecodeInput::Float;

  std::int64_t kvRowSize() const { return keyValueHeads * headDim; }

  // Runs `tokens` at positions cache.length() onwards, appends their keys and values to the cache,
  // and writes the logits of the last token into scratch.logits (all tokens' logits when `allLogits`,
  // tokens x vocabulary, for tests).
  void forward(std::span<const TokenID> tokens, KVCache& cache, ForwardScratch& scratch, bool allLogits = false) const;
};

// Whether the runtime builds decoders of this config.json "model_type" (with the "model_type" of
// its "text_config", which a vision-language wrapper's language model is read by).
bool isBuiltModelType(std::string_view modelType, std::string_view textModelType);

// Builds the model of a folder whose config.json is `config`; throws RuntimeFailure for a type that
// is not built or weights that do not fit it.
std::shared_ptr<const ModelContainer::Model> loadDecoderModel(const std::filesystem::path& directory,
                                                              tensors::ModelConfig config, const LoadOptions& options);

}  // namespace kivo::kit_local_lm
