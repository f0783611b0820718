#pragma once

// The vision towers of qwen2_vl, qwen3_vl and qwen3_5 and what their language models need of them: a patch
// embedding (a 3D convolution over temporal_patch_size frames of patch_size² pixels, stride its
// kernel), blocks of layer-normed attention within each image, turned by a rotary embedding over
// the patch's row and column, and a fast-GELU MLP, then the merger of spatial_merge_size²
// neighbouring patches through a GELU MLP into the language model's width. qwen3_vl adds a
// learnt position embedding of a square grid, interpolated bilinearly to the image's grid, and
// "deepstack" mergers of the outputs of some blocks, whose features the first language layers add
// to the image tokens; qwen3_5 (and qwen3_5_moe) has qwen3_vl's tower without them. mistral3's Pixtral tower embeds patches without a bias, RMS-norms them,
// turns its heads by the patch's row and column in alternate frequencies and runs blocks of
// RMS-normed attention and a SiLU-gated MLP; its projector RMS-norms the patches, merges each
// spatial_merge_size² block linearly and lifts it through a GELU MLP. Only the runtime includes
// this header.

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "KitLocalLM/DecoderModel.hpp"
#include "KitLocalLMTensors/LinearWeight.hpp"
#include "KitLocalLMTensors/ModelConfig.hpp"
#include "KitLocalLMTensors/TensorStore.hpp"

namespace kivo::kit_local_lm {

namespace tensors = kit_local_lm_tensors;

// An image's size in patches: frames (of temporal_patch_size each), rows, columns.
struct ImageGrid {
  std::int64_t frames = 1, rows = 0, columns = 0;
  std::int64_t patches() const { return frames * rows * columns; }
};

// What config.json says of a vision-language model beyond its language model.
struct VisionSettings {
  bool qwen3 = false;                         // qwen3_vl's layout
  bool pixtral = false;                       // mistral3's tower and projector
  std::int64_t positionEmbeddings = 0;        // qwen3_vl: num_position_embeddings (a square grid)
  std::vector<std::int64_t> deepstackLayers;  // qwen3_vl: deepstack_visual_indexes
  bool interleavedMrope = false;              // pairs turned by temporal, row, column in turn (mrope_interleaved)
  std::int64_t depth = 0, embedDim = 0, heads = 0, mlpWidth = 0, outputWidth = 0;
  std::int64_t patchSize = 14, temporalPatchSize = 2, mergeSize = 2, channels = 3;
  std::int64_t imageTokenId = -1, visionStartTokenId = -1, visionEndTokenId = -1;
  // rope_scaling's mrope_section: how many of each head's rotated pairs turn by the temporal, the
  // row and the column position.
  std::array<std::int64_t, 3> mropeSection{};
  // pixtral: each head's width, the rotary base, the longest side in patches its rotary table
  // covers, how many blocks run before the projector (vision_feature_layer), the norms' epsilon
  // (the projector's is the language model's), whether the projector's MLP has biases, and the
  // tokens ending an image's rows ([IMG_BREAK]) and the image ([IMG_END]).
  std::int64_t headDim = 0;
  double ropeTheta = 10000;
  std::int64_t patchesPerSide = 0, featureBlocks = 0;
  float normEps = 1e-5f, projectorNormEps = 1e-5f;
  bool projectorBias = false;
  std::int64_t imageBreakTokenId = -1, imageEndTokenId = -1;
  // gemma4 (mergeSize its pooling_kernel_size, imageEndTokenId its eoi_token_id): key-value heads
  // of headDim, the rows of each axis's position table, the most tokens an image pools to
  // (default_output_length), whether its linear layers clamp their inputs and outputs
  // (use_clipped_linears) and its features are standardised, and the token opening an image
  // (boi_token_id).
  bool gemma = false;
  std::int64_t keyValueHeads = 0, positionTableSize = 0, outputLength = 0;
  bool clippedLinears = false, standardize = false;
  std::int64_t imageStartTokenId = -1;

  // From config.json; none when it has no vision_config. `rotaryDims`: how many of each language
  // head's values turn. Throws RuntimeFailure for sizes that do not fit.
  static std::optional<VisionSettings> read(const std::filesystem::path& configPath, std::int64_t languageHidden,
                                            std::int64_t rotaryDims);
  // Values of one patch as the tower reads it: channels x frames x patch rows x patch columns.
  std::int64_t patchValues() const { return channels * temporalPatchSize * patchSize * patchSize; }
  // The language model's image tokens for an image of this grid (pixtral's row breaks and end
  // aside).
  std::int64_t mergedTokens(const ImageGrid& grid) const {
    return grid.frames * (grid.rows / mergeSize) * (grid.columns / mergeSize);
  }
};

class VisionTower {
 public:
  // The tower's weights under "vision_tower." (in the model's quantisation where they carry scales);
  // pixtral's under "vision_tower." or "vision_tower.vision_model.", its projector's under
  // "multi_modal_projector.".
  VisionTower(const tensors::TensorStore& store, const tensors::QuantizationConfig& quantization,
              const VisionSettings& settings);

  const VisionSettings& settings() const { return settings_; }

  // The merged features of one image, settings().mergedTokens(grid) rows of outputWidth values,
  // from its patches (grid.patches() rows of patchValues(), merged blocks consecutive; pixtral's
  // row by row), and as
  // many rows again from each deepstack merger.
  struct Features {
    std::vector<float> merged;
    std::vector<std::vector<float>> deepstack;
  };
  Features encode(std::span<const float> patches, const ImageGrid& grid, const tensors::KernelOptions& options) const;

 private:
  // An RMS norm when `rms` (no bias), a layer norm otherwise.
  struct LayerNorm {
    std::vector<float> weight, bias;
    bool rms = false;
    float eps = 1e-6f;
  };
  // pixtral: qkv is the query, fc1 the gate and fc2 the down projection, beside key, value, up.
  struct Block {
    LayerNorm norm1, norm2;
    tensors::LinearWeight qkv, projection, fc1, fc2;
    std::optional<tensors::LinearWeight> key, value, up;
  };
  // pixtral's projector: the norm, the merging layer and the MLP.
  struct Projector {
    LayerNorm norm;
    tensors::LinearWeight merging, fc1, fc2;
  };
  // Normed per patch, or (afterShuffle) per block of merged patches.
  struct Merger {
    LayerNorm norm;
    bool afterShuffle = false;
    tensors::LinearWeight fc1, fc2;
  };
  VisionSettings settings_;
  std::vector<float> patchEmbedding_;     // [embed][frames][patch row][patch column][channel]
  std::vector<float> patchBias_;          // qwen3_vl
  std::vector<float> positionEmbedding_;  // qwen3_vl: [grid row * side + grid column][embed]
  std::vector<Block> blocks_;
  std::optional<Merger> merger_;
  std::vector<Merger> deepstackMergers_;
  LayerNorm preNorm_;  // pixtral's ln_pre
  std::optional<Projector> projector_;

  void addPositionEmbedding(std::vector<float>& x, const ImageGrid& grid) const;
  std::vector<float> merge(const Merger& merger, const std::vector<float>& x, std::int64_t patches,
                           const tensors::KernelOptions& options) const;
  std::vector<float> project(const std::vector<float>& x, const ImageGrid& grid,
                             const tensors::KernelOptions& options) const;
  void loadPixtral(const tensors::TensorStore& store, const tensors::QuantizationConfig& quantization);

  // gemma4's tower: a linear layer that clamps its input and output when the model says so.
  struct ClippedLinear {
    tensors::LinearWeight weight;
    float inputMin = -INFINITY, inputMax = INFINITY, outputMin = -INFINITY, outputMax = INFINITY;
    void apply(std::span<const float> x, std::int64_t rows, std::span<float> y, std::vector<float>& clamped,
               const tensors::KernelOptions& options) const;
  };
  // Sandwich-normed attention (queries and keys normed per head, values without a weight, turned
  // by the patch's column and row in the two halves of each head) and a GELU-gated MLP.
  struct GemmaBlock {
    LayerNorm inputNorm, postAttentionNorm, preFeedforwardNorm, postFeedforwardNorm;
    ClippedLinear query, key, value, output, gate, up, down;
    std::vector<float> queryNorm, keyNorm;
  };
  struct GemmaTower {
    tensors::LinearWeight inputProjection;
    tensors::TensorView positionTable;  // [axis (column, row)][position][embed], left in the file
    std::vector<GemmaBlock> blocks;
    std::vector<float> standardBias, standardScale;
    tensors::LinearWeight projection;  // embed_vision: the normed features into the language model's width
  };
  std::optional<GemmaTower> gemma_;
  void loadGemma(const tensors::TensorStore& store, const tensors::QuantizationConfig& quantization);
  std::vector<float> encodeGemma(std::span<const float> patches, const ImageGrid& grid,
                                 const tensors::KernelOptions& options) const;

  static LayerNorm loadNorm(const tensors::TensorStore& store, const std::string& path, std::int64_t size);
  static void layerNorm(const LayerNorm& norm, std::span<const float> x, std::int64_t width, std::span<float> out);
};

// Whether a qwen3_5 or qwen3_5_moe folder carries its vision tower (text-only conversions leave it
// out), and a gemma4 one.
bool hasQwenTower(const tensors::TensorStore& store);
bool hasGemmaTower(const tensors::TensorStore& store);

// Softmax attention of every patch's heads over the patches of its frame (framePatches each),
// without a mask: queries at `queryStride` floats a patch, keys and values at `keyValueStride`,
// each key-value head shared by heads / keyValueHeads query heads; `out` takes heads x headDim
// floats a patch.
struct PatchRows {
  const float *query, *key, *value;
  std::int64_t queryStride, keyValueStride;
};
void attendWithinFrames(const PatchRows& rows, std::int64_t patches, std::int64_t framePatches, std::int64_t heads,
                        std::int64_t keyValueHeads, std::int64_t headDim, float scale, float* out,
                        const tensors::KernelOptions& options);

// Whether a mistral3 folder carries its vision tower (text-only conversions leave it out).
bool hasPixtralTower(const tensors::TensorStore& store);

// The rotary positions of a prompt's tokens for the multimodal embedding (temporal, row, column of
// each token, three per token): text counts on from the last position, each image's tokens
// (a run of image_token_id) take its merged grid's frame, row and column after the text before it.
// Returns the positions and how far the next text position runs behind the token count.
struct MultimodalPositions {
  std::vector<std::int64_t> positions;  // [token][3]
  std::int64_t offset = 0;              // next position - token count
};
MultimodalPositions multimodalPositions(std::span<const std::int32_t> tokens, std::int64_t imageTokenId,
                                        std::span<const ImageGrid> grids, std::int64_t mergeSize);

// Builds a vision-language model's tower and multimodal rotary embedding from the folder's
// config.json and weights; the rope scaling that only names the sections is taken off `config`.
void attachVisionTower(ModelContainer::Model& model, const std::filesystem::path& directory,
                       tensors::ModelConfig& config);

// The forward pass's part of a vision-language model: the image tokens' embeddings (rows of `x`)
// replaced by the features in order, and one token's rotation, each pair turned by the position of
// its section's axis (`textPosition` on all three axes when no positions are given).
void placeImageFeatures(const ModelContainer::Model& model, std::span<const std::int32_t> tokens,
                        const ForwardImages& images, std::span<float> x);
void multimodalRotation(const ModelContainer::Model& model, const tensors::RotaryEmbedding& rope,
                        const ForwardImages* images, std::int64_t token, std::int64_t textPosition,
                        std::span<float> cosine, std::span<float> sine);
// qwen3_vl: layer `layer`'s deepstack features added to the image tokens' rows of `x`.
void addDeepstackFeatures(const ModelContainer::Model& model, std::span<const std::int32_t> tokens,
                          const ForwardImages& images, std::size_t layer, std::span<float> x);

}  // namespace kivo::kit_local_lm
