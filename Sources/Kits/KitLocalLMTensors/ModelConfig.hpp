#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLocalLMTensors/QuantFormat.hpp"

namespace kivo::kit_local_lm_tensors {

// "rope_scaling" of config.json ("type" or "rope_type"), or its newer form "rope_parameters".
struct RopeScaling {
  std::string type;  // "default", "linear", "llama3", "yarn", ... as written
  double factor = 1.0;
  // "yarn": the ramp between the rotations beta_fast and beta_slow, and the scale of the rotated
  // values (attention_factor, else the ratio of the two mscale terms).
  double betaFast = 32.0;
  double betaSlow = 1.0;
  double mscale = 1.0;
  double mscaleAllDim = 0.0;
  std::optional<double> attentionFactor;
  // "llama_4_scaling_beta" of rope_parameters: queries at position p are multiplied by
  // 1 + beta * ln(1 + floor(p / original_max_position_embeddings)).
  std::optional<double> llama4ScalingBeta;
  double lowFreqFactor = 1.0;
  double highFreqFactor = 4.0;
  std::int64_t originalMaxPositionEmbeddings = 8192;
  // "longrope" (also written "su"): a divisor per rotated pair, and the scale of the rotated values
  // (none: computed from the context lengths).
  std::vector<double> longFactor;
  std::optional<double> longMscale;
};

// "quantization" (or "quantization_config") of config.json: the format of every quantised layer,
// and per-module entries keyed by the module's path ("model.layers.0.mlp.down_proj") that give
// another format, or `false` for a module left unquantised.
struct QuantizationConfig {
  std::optional<QuantFormat> defaults;
  std::map<std::string, std::optional<QuantFormat>, std::less<>> overrides;

  // The format of the module at `path`, or nothing when it is not quantised.
  std::optional<QuantFormat> forModule(std::string_view path) const;
};

// What a loader needs of a model's config.json. Models whose language part sits under
// "text_config" are read from there, with the top level as fallback.
struct ModelConfig {
  static constexpr std::uintmax_t kMaxConfigBytes = 4ull << 20;

  std::string modelType;
  // "model_type" of "text_config", for models whose language part sits there.
  std::string textModelType;
  // "layer_types": per layer "full_attention" or "sliding_attention"; empty when not given.
  std::vector<std::string> layerTypes;
  std::int64_t hiddenSize = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t numHiddenLayers = 0;
  std::int64_t numAttentionHeads = 0;
  std::int64_t numKeyValueHeads = 0;
  std::int64_t headDim = 0;
  std::int64_t vocabSize = 0;
  std::int64_t maxPositionEmbeddings = 0;
  double rmsNormEps = 1e-6;
  double ropeTheta = 10000.0;
  std::optional<RopeScaling> ropeScaling;
  double partialRotaryFactor = 1.0;
  bool tieWordEmbeddings = false;
  bool attentionBias = false;
  bool mlpBias = false;
  std::optional<std::int64_t> slidingWindow;
  // Mixture of experts; zero when the model has none.
  std::int64_t numExperts = 0;
  std::int64_t numExpertsPerToken = 0;
  std::int64_t moeIntermediateSize = 0;
  // "norm_topk_prob" when given (each family has its own default).
  std::optional<bool> normTopKProb;
  // Which layers of a mixture are dense: every layer whose number plus one is not a multiple of
  // "decoder_sparse_step" (1 to 1024, read when it is an integer), and those "mlp_only_layers"
  // lists (its integers).
  std::int64_t decoderSparseStep = 1;
  std::vector<std::int64_t> mlpOnlyLayers;
  // "use_sliding_window", read when it is true or false.
  bool useSlidingWindow = false;
  // The gated delta-rule layers of a hybrid model (qwen3_5): every layer but each
  // "full_attention_interval"-th is one; zero sizes when the model has none.
  std::int64_t linearKeyHeads = 0;
  std::int64_t linearValueHeads = 0;
  std::int64_t linearKeyHeadDim = 0;
  std::int64_t linearValueHeadDim = 0;
  std::int64_t linearConvKernel = 0;
  std::int64_t fullAttentionInterval = 0;
  // The always-on expert beside the routed ones (qwen3_5_moe); zero when there is none.
  std::int64_t sharedExpertIntermediateSize = 0;
  // gemma4: rope_parameters given per layer type ("full_attention", "sliding_attention"), each
  // with its own base, partial rotary factor and scaling.
  struct LayerRope {
    double theta = 10000.0;
    double partialRotaryFactor = 1.0;
    RopeScaling scaling;
  };
  std::map<std::string, LayerRope, std::less<>> layerRopes;
  // gemma4 (none: the family's default): the full layers' head size and key-value heads, the
  // trailing layers that reuse the keys and values of the last earlier layer of their type, the
  // per-layer token embeddings' width and vocabulary, the shared layers' MLP twice as wide, the
  // cap of the logits (tanh(x / cap) * cap), and values that are the keys' projection.
  std::optional<std::int64_t> globalHeadDim;
  std::optional<std::int64_t> numGlobalKeyValueHeads;
  std::optional<std::int64_t> numKvSharedLayers;
  std::optional<std::int64_t> hiddenSizePerLayerInput;
  std::optional<std::int64_t> vocabSizePerLayerInput;
  std::optional<bool> useDoubleWideMlp;
  std::optional<double> finalLogitSoftcapping;
  // gpt_oss: "swiglu_limit", the clamp of its experts' SwiGLU.
  std::optional<double> swigluLimit;
  bool attentionKEqV = false;
  // gemma4's use_bidirectional_attention is "vision": an image's tokens attend to each other both
  // ways.
  bool bidirectionalImageAttention = false;
  bool enableMoeBlock = false;
  std::optional<std::int64_t> slidingWindowPattern;
  std::optional<bool> tieWordEmbeddingsGiven;
  // Multi-head latent attention (glm4_moe_lite): queries through a low-rank projection of
  // q_lora_rank (none: one projection), keys and values from one latent of kv_lora_rank per
  // position beside a rotated part of qk_rope_head_dim shared by every head; each head's key has
  // qk_nope_head_dim unrotated values, its value v_head_dim. Zero kvLoraRank: no such attention.
  std::optional<std::int64_t> qLoraRank;
  std::int64_t kvLoraRank = 0;
  std::int64_t qkRopeHeadDim = 0;
  std::int64_t qkNopeHeadDim = 0;
  std::int64_t vHeadDim = 0;
  // Its mixture: n_shared_experts always-on experts of moe_intermediate_size each, a sigmoid router
  // whose choice adds a per-expert bias, within the topk_group best of n_group groups, the weights
  // scaled by routed_scaling_factor; the first first_k_dense_replace layers and those off the
  // moe_layer_freq step are dense. topk_method and scoring_func as written (empty: not given).
  // n_shared_experts, routed_scaling_factor and first_k_dense_replace when given (each family has
  // its own defaults).
  std::optional<std::int64_t> numSharedExperts;
  std::optional<double> routedScalingFactor;
  std::int64_t numExpertGroups = 1;
  std::int64_t topKGroups = 1;
  std::optional<std::int64_t> firstKDenseReplace;
  std::int64_t moeLayerFreq = 1;
  std::string topKMethod;
  std::string scoringFunction;
  // nemotron_h: one block per layer, as hybrid_override_pattern (or layers_block_type) spells them:
  // 'M' a Mamba-2 mixer, '*' attention, '-' an MLP, 'E' a mixture; empty when not given. Its
  // Mamba-2 mixers: mamba_num_heads heads of mamba_head_dim, a state of ssm_state_size per head
  // and value shared within n_groups groups, a causal convolution of conv_kernel (with a bias when
  // use_conv_bias), the step clipped to time_step_limit; its shared experts' size
  // (moe_shared_expert_intermediate_size, read as shared_expert_intermediate_size) and the width its
  // experts work in (moe_latent_size).
  std::string blockPattern;
  std::int64_t mambaHeads = 0;
  std::int64_t mambaHeadDim = 0;
  std::int64_t ssmStateSize = 0;
  std::int64_t mambaGroups = 1;
  std::int64_t mambaConvKernel = 0;
  bool mambaConvBias = true;
  bool mambaProjectionBias = false;
  double timeStepMin = 0.0;
  double timeStepMax = 0.0;  // zero: no upper limit
  std::optional<std::int64_t> moeLatentSize;
  // nemotron_h's Puzzle layout: "block_configs" gives one entry per layer, its "block_type" the
  // layer's block (the pattern above is made from them) and, for a mixture, its own number of
  // experts, chosen experts and expert size where the entry names them (none: the config's).
  struct Block {
    char kind = 'M';
    std::optional<std::int64_t> experts;
    std::optional<std::int64_t> expertsPerToken;
    std::optional<std::int64_t> moeIntermediateSize;
  };
  std::vector<Block> blockConfigs;
  std::optional<std::int64_t> bosTokenId;
  std::vector<std::int64_t> eosTokenIds;
  QuantizationConfig quantization;

  // Throws RuntimeFailure when the file is missing, not JSON, or its sizes are absent, out of
  // bounds or inconsistent.
  static ModelConfig load(const std::filesystem::path& path);
  static ModelConfig parse(std::string_view text);
};

}  // namespace kivo::kit_local_lm_tensors
