// Building the decoder of a model folder from its config and weights, per family.

#include <algorithm>
#include <cmath>

#include "KitLocalLM/DecoderModel.hpp"
#include "KitLocalLM/RuntimeFailure.hpp"
#include "KitLocalLM/VisionTower.hpp"

namespace kivo::kit_local_lm {

namespace {

using tensors::LinearWeight;

// What sets the families apart.
struct Family {
  bool queryKeyNorm = false;        // qwen3: RMSNorm over each head of queries and keys
  bool fusedProjections = false;    // phi3: qkv_proj and gate_up_proj
  bool experts = false;             // qwen3_moe
  bool slidingWindow = false;       // the config's sliding_window applies to every layer
  bool layerTypes = false;          // "layer_types" says which layers keep to the sliding window
  bool positionQueryScale = false;  // ministral3: rope_parameters' llama_4_scaling_beta
  // qwen3_5: gated delta-rule layers between attention layers whose output is gated.
  bool hybridLinear = false;
  // qwen3_5_moe: every layer's experts beside a gated shared expert.
  bool sharedExpert = false;
  // gemma4: sandwich norms, per-layer inputs, trailing layers on earlier layers' keys and values.
  bool gemma = false;
  // glm4_moe_lite: latent attention, a sigmoid router with shared experts, dense first layers.
  bool latent = false;
  // nemotron_h: one block per layer (Mamba-2, attention, MLP or experts) under "backbone.".
  bool nemotron = false;
  // gpt_oss: attention sinks, experts with biases behind a router with a bias, the clamped SwiGLU.
  bool gptOss = false;
  // Where the language model's modules sit: mistral3 keeps them under "language_model.".
  std::string prefix;
};

// mistral3 is the language model of its "text_config" (ministral3, or a llama-style decoder),
// with its Pixtral vision tower beside it when the folder carries one.
std::optional<Family> familyOf(std::string_view modelType, std::string_view textModelType) {
  if (modelType == "llama") return Family{};
  if (modelType == "mistral") return Family{.slidingWindow = true};
  if (modelType == "qwen2") return Family{};
  // qwen2_vl: a qwen2 under "language_model." beside its vision tower.
  if (modelType == "qwen2_vl") return Family{.prefix = "language_model."};
  // qwen3_vl: a qwen3 (its text_config) under "language_model." beside its vision tower.
  if (modelType == "qwen3_vl") return Family{.queryKeyNorm = true, .prefix = "language_model."};
  if (modelType == "qwen3") return Family{.queryKeyNorm = true};
  if (modelType == "qwen3_moe") return Family{.queryKeyNorm = true, .experts = true};
  if (modelType == "phi3") return Family{.fusedProjections = true, .slidingWindow = true};
  // qwen3_5 is read as its text model, under "language_model." with or without a text_config.
  if (modelType == "qwen3_5") {
    return Family{.queryKeyNorm = true, .hybridLinear = true, .prefix = "language_model."};
  }
  if (modelType == "qwen3_5_moe") {
    return Family{
        .queryKeyNorm = true, .experts = true, .hybridLinear = true, .sharedExpert = true, .prefix = "language_model."};
  }
  // gemma4 is read as its text model (gemma4_text) under "language_model.".
  if (modelType == "gemma4") return Family{.gemma = true, .prefix = "language_model."};
  if (modelType == "gemma4_text") return Family{.gemma = true};
  if (modelType == "glm4_moe_lite") return Family{.experts = true, .latent = true};
  if (modelType == "nemotron_h") return Family{.experts = true, .nemotron = true};
  if (modelType == "gpt_oss") return Family{.experts = true, .layerTypes = true, .gptOss = true};
  if (modelType == "mistral3") {
    if (textModelType == "ministral3") {
      return Family{.layerTypes = true, .positionQueryScale = true, .prefix = "language_model."};
    }
    if (textModelType == "llama" || textModelType == "mistral") {
      return Family{.slidingWindow = textModelType == "mistral", .layerTypes = true, .prefix = "language_model."};
    }
  }
  return std::nullopt;
}

std::string describeType(const tensors::ModelConfig& config) {
  return config.textModelType.empty() || config.textModelType == config.modelType
             ? config.modelType
             : config.modelType + " (" + config.textModelType + ")";
}

[[noreturn]] void fail(const std::string& message) { throw RuntimeFailure(message); }

void expectShape(const LinearWeight& weight, std::int64_t rows, std::int64_t columns, const std::string& path) {
  if (weight.rows() != rows || weight.columns() != columns) {
    fail(path + " is " + std::to_string(weight.rows()) + " x " + std::to_string(weight.columns()) + ", expected " +
         std::to_string(rows) + " x " + std::to_string(columns));
  }
}

// A tensor of `size` values, as floats.
std::vector<float> vectorOf(const tensors::TensorStore& store, const std::string& name, std::int64_t size) {
  const auto& tensor = store.require(name);
  if (tensor.rank() != 1 || tensor.dim(0) != size) fail(name + " does not hold " + std::to_string(size) + " values");
  return tensors::toFloatVector(tensor);
}

std::vector<float> norm(const tensors::TensorStore& store, const std::string& path, std::int64_t size) {
  return vectorOf(store, path + ".weight", size);
}

GatedMLP loadGatedMLP(const tensors::TensorStore& store, const tensors::ModelConfig& config, const std::string& prefix,
                      std::int64_t intermediate, bool fused) {
  GatedMLP mlp;
  const auto hidden = config.hiddenSize;
  if (fused) {
    mlp.fused = LinearWeight::load(store, config.quantization, prefix + "gate_up_proj");
    expectShape(*mlp.fused, 2 * intermediate, hidden, prefix + "gate_up_proj");
  } else {
    mlp.gate = LinearWeight::load(store, config.quantization, prefix + "gate_proj");
    mlp.up = LinearWeight::load(store, config.quantization, prefix + "up_proj");
    expectShape(*mlp.gate, intermediate, hidden, prefix + "gate_proj");
    expectShape(*mlp.up, intermediate, hidden, prefix + "up_proj");
  }
  mlp.down = LinearWeight::load(store, config.quantization, prefix + "down_proj");
  expectShape(mlp.down, hidden, intermediate, prefix + "down_proj");
  return mlp;
}

// The experts of a stacked tensor; their biases, when `bias` takes them, go there.
std::vector<tensors::QuantizedWeight> expertSlices(const LinearWeight& stacked, std::int64_t experts, std::int64_t rows,
                                                   std::int64_t columns, const std::string& path,
                                                   std::vector<float>* bias = nullptr) {
  const auto* quantized = stacked.quantized();
  if (!quantized) fail(path + " is not quantized: stacked experts are read in quantized form only");
  if (stacked.bias() && !bias) fail(path + " has a bias, which experts do not take");
  if (bias) {
    if (!stacked.bias()) fail("missing tensor " + path + ".bias");
    *bias = *stacked.bias();
  }
  expectShape(stacked, experts * rows, columns, path);
  std::vector<tensors::QuantizedWeight> slices;
  slices.reserve(static_cast<std::size_t>(experts));
  for (std::int64_t e = 0; e < experts; ++e) slices.push_back(quantized->rowSlice(e * rows, rows));
  return slices;
}

// The router (prefix + "gate") and the stacked experts (prefix + "switch_mlp.") of a mixture whose
// expertCount is set.
void loadRoutedExperts(const tensors::TensorStore& store, const tensors::ModelConfig& config, const std::string& prefix,
                       MixtureOfExperts& moe) {
  const auto hidden = config.hiddenSize;
  const auto intermediate = config.moeIntermediateSize;
  if (moe.topK < 1 || intermediate < 1) fail("invalid config.json: the experts' sizes are missing");
  moe.router = LinearWeight::load(store, config.quantization, prefix + "gate");
  expectShape(moe.router, moe.expertCount, hidden, prefix + "gate");
  const auto stacked = [&](const char* name) {
    return LinearWeight::load(store, config.quantization, prefix + "switch_mlp." + name);
  };
  moe.gate = expertSlices(stacked("gate_proj"), moe.expertCount, intermediate, hidden, prefix + "switch_mlp.gate_proj");
  moe.up = expertSlices(stacked("up_proj"), moe.expertCount, intermediate, hidden, prefix + "switch_mlp.up_proj");
  moe.down = expertSlices(stacked("down_proj"), moe.expertCount, hidden, intermediate, prefix + "switch_mlp.down_proj");
}

// The sigmoid router of glm4_moe_lite and nemotron_h over `experts`, `topK` of them chosen: its
// bias, groups and scaling.
void loadSigmoidRouting(const tensors::TensorStore& store, const tensors::ModelConfig& config, const std::string& prefix,
                        std::int64_t experts, std::int64_t topK, MixtureOfExperts& moe) {
  if (experts % config.numExpertGroups != 0) {
    fail("invalid config.json: the number of experts is not a multiple of n_group");
  }
  moe.expertCount = experts;
  moe.topK = topK;
  moe.sigmoidRouter = true;
  moe.groups = config.numExpertGroups;
  moe.topKGroups = config.topKGroups;
  moe.routedScale = static_cast<float>(config.routedScalingFactor.value_or(1.0));
  moe.scoreBias = vectorOf(store, prefix + "gate.e_score_correction_bias", moe.expertCount);
}

MixtureOfExperts loadExperts(const tensors::TensorStore& store, const tensors::ModelConfig& config,
                             const std::string& prefix, const Family& family) {
  MixtureOfExperts moe;
  moe.expertCount = config.numExperts;
  moe.topK = config.numExpertsPerToken;
  // qwen3_5_moe renormalises the chosen experts' weights unless its config says otherwise.
  moe.normalizeTopK = config.normTopKProb.value_or(family.sharedExpert);
  const auto hidden = config.hiddenSize;
  if (family.gptOss) {
    // gpt_oss: the router and the experts (SwitchGLU with biases) of intermediate_size.
    const auto intermediate = config.intermediateSize;
    if (moe.topK < 1 || intermediate < 1) fail("invalid config.json: the experts' sizes are missing");
    moe.softmaxOfTopK = true;
    moe.swigluLimit = static_cast<float>(config.swigluLimit.value_or(7.0));
    moe.router = LinearWeight::load(store, config.quantization, prefix + "router");
    expectShape(moe.router, moe.expertCount, hidden, prefix + "router");
    const auto stacked = [&](const char* name) {
      return LinearWeight::load(store, config.quantization, prefix + "experts." + name);
    };
    moe.gate = expertSlices(stacked("gate_proj"), moe.expertCount, intermediate, hidden, prefix + "experts.gate_proj",
                            &moe.gateBias);
    moe.up = expertSlices(stacked("up_proj"), moe.expertCount, intermediate, hidden, prefix + "experts.up_proj",
                          &moe.upBias);
    moe.down = expertSlices(stacked("down_proj"), moe.expertCount, hidden, intermediate, prefix + "experts.down_proj",
                            &moe.downBias);
    return moe;
  }
  loadRoutedExperts(store, config, prefix, moe);
  if (family.sharedExpert) {
    if (config.sharedExpertIntermediateSize < 1)
      fail("invalid config.json: shared_expert_intermediate_size is missing");
    moe.shared = loadGatedMLP(store, config, prefix + "shared_expert.", config.sharedExpertIntermediateSize, false);
    moe.sharedGate = LinearWeight::load(store, config.quantization, prefix + "shared_expert_gate");
    expectShape(*moe.sharedGate, 1, hidden, prefix + "shared_expert_gate");
  }
  return moe;
}

// A depthwise convolution's weights as MLX keeps them, [channels, kernel, 1].
std::vector<float> convolutionOf(const tensors::TensorStore& store, const std::string& name, std::int64_t channels,
                                 std::int64_t kernel) {
  const auto& convolution = store.require(name);
  if (convolution.rank() != 3 || convolution.dim(0) != channels || convolution.dim(1) != kernel ||
      convolution.dim(2) != 1) {
    fail(name + " is not " + std::to_string(channels) + " x " + std::to_string(kernel) + " x 1");
  }
  return tensors::toFloatVector(convolution);
}

// A gated delta-rule layer: its projections, convolution, decay and the norm of its output.
LinearAttention loadLinearAttention(const tensors::TensorStore& store, const tensors::ModelConfig& config,
                                    const std::string& prefix) {
  LinearAttention la;
  la.keyHeads = config.linearKeyHeads;
  la.valueHeads = config.linearValueHeads;
  la.keyHeadDim = config.linearKeyHeadDim;
  la.valueHeadDim = config.linearValueHeadDim;
  la.kernel = config.linearConvKernel;
  if (la.keyHeads < 1 || la.valueHeads < 1 || la.keyHeadDim < 1 || la.valueHeadDim < 1 || la.kernel < 1) {
    fail("invalid config.json: the linear attention's sizes are missing");
  }
  const auto hidden = config.hiddenSize;
  const auto projection = [&](const char* name, std::int64_t rows, std::int64_t columns) {
    auto weight = LinearWeight::load(store, config.quantization, prefix + name);
    expectShape(weight, rows, columns, prefix + name);
    return weight;
  };
  la.queryKeyValue = projection("in_proj_qkv", la.channels(), hidden);
  la.outputGate = projection("in_proj_z", la.valueRows(), hidden);
  la.beta = projection("in_proj_b", la.valueHeads, hidden);
  la.decay = projection("in_proj_a", la.valueHeads, hidden);
  la.output = projection("out_proj", hidden, la.valueRows());
  la.convolution = convolutionOf(store, prefix + "conv1d.weight", la.channels(), la.kernel);
  la.decayRate = vectorOf(store, prefix + "A_log", la.valueHeads);
  for (auto& rate : la.decayRate) rate = std::exp(rate);
  la.decayBias = vectorOf(store, prefix + "dt_bias", la.valueHeads);
  la.norm = norm(store, prefix + "norm", la.valueHeadDim);
  return la;
}

// gemma4's decoder: every layer normed before and after its attention and its MLP (GELU-gated),
// queries, keys and values normed per head (the values without a weight) and attended unscaled,
// sliding layers of head_dim and full layers of global_head_dim turned by their own rotary
// embeddings, the last num_kv_shared_layers layers reading the cache of the last earlier layer of
// their type (with an MLP twice as wide when use_double_wide_mlp), with enable_moe_block experts
// beside each layer's MLP, each layer's per-layer input and its layer_scalar; the embedding scaled by sqrt(hidden) and the logits capped. The defaults
// of what the config leaves out are the reference's.
void loadGemma(ModelContainer::Model& model, const tensors::ModelConfig& config, const std::string& root) {
  const auto& store = model.store;
  const auto hidden = config.hiddenSize;
  const auto layers = config.numHiddenLayers;
  model.attentionScale = 1.0f;
  model.embeddingScale = static_cast<float>(std::sqrt(static_cast<double>(hidden)));
  model.logitSoftcap = static_cast<float>(config.finalLogitSoftcapping.value_or(30.0));

  std::vector<std::string> types = config.layerTypes;
  if (types.empty()) {
    const auto pattern = config.slidingWindowPattern.value_or(5);
    for (std::int64_t i = 0; i < layers; ++i) {
      types.push_back((i + 1) % pattern == 0 ? "full_attention" : "sliding_attention");
    }
  }
  for (const auto& kind : types) {
    if (kind != "sliding_attention" && kind != "full_attention") fail("layer type " + kind + " is not supported by this runtime");
  }
  const auto globalHeadDim = config.globalHeadDim.value_or(512);
  // Rotary embeddings: [0] of the sliding layers, [1] of the full ones.
  const auto ropeOf = [&](const char* kind, std::int64_t headDim, double theta, const char* type) {
    tensors::ModelConfig::LayerRope given;
    given.theta = theta;
    given.scaling.type = type;
    if (const auto it = config.layerRopes.find(kind); it != config.layerRopes.end()) given = it->second;
    tensors::RopeParameters parameters;
    parameters.headDim = headDim;
    parameters.base = given.theta;
    parameters.scaling = given.scaling;
    parameters.maxPositionEmbeddings = config.maxPositionEmbeddings;
    // Only the proportional embedding turns part of the head; the others the whole of it.
    parameters.rotaryDims = headDim;
    if (given.scaling.type == "proportional") {
      parameters.rotaryDims = static_cast<std::int64_t>(static_cast<double>(headDim) * given.partialRotaryFactor);
      parameters.rotaryDims -= parameters.rotaryDims % 2;
      if (parameters.rotaryDims == 0) parameters.rotaryDims = 2;
    }
    return tensors::RotaryEmbedding(parameters);
  };
  model.ropes.clear();
  model.ropes.push_back(ropeOf("sliding_attention", config.headDim, 10000.0, "default"));
  model.ropes.push_back(ropeOf("full_attention", globalHeadDim, 1000000.0, "proportional"));

  const auto sharedLayers = config.numKvSharedLayers.value_or(20);
  const auto firstShared = layers - sharedLayers;
  const auto width = config.hiddenSizePerLayerInput.value_or(256);
  if (width > 0) {
    PerLayerEmbedding p;
    p.width = width;
    p.vocabularySize = config.vocabSizePerLayerInput.value_or(262144);
    p.embedding = LinearWeight::load(store, config.quantization, root + "model.embed_tokens_per_layer");
    expectShape(p.embedding, p.vocabularySize, layers * width, root + "model.embed_tokens_per_layer");
    p.projection = LinearWeight::load(store, config.quantization, root + "model.per_layer_model_projection");
    expectShape(p.projection, layers * width, hidden, root + "model.per_layer_model_projection");
    p.norm = norm(store, root + "model.per_layer_projection_norm", width);
    model.perLayerEmbedding = std::move(p);
  }

  model.layers.reserve(static_cast<std::size_t>(layers));
  for (std::int64_t i = 0; i < layers; ++i) {
    const std::string prefix = root + "model.layers." + std::to_string(i) + ".";
    const std::string attention = prefix + "self_attn.";
    const auto& kind = types[static_cast<std::size_t>(i)];
    const bool full = kind == "full_attention";
    DecoderLayer layer;
    layer.headDim = full ? globalHeadDim : config.headDim;
    const bool keysAreValues = config.attentionKEqV && full;
    layer.keyValueHeads = keysAreValues && config.numGlobalKeyValueHeads ? *config.numGlobalKeyValueHeads
                                                                         : config.numKeyValueHeads;
    if (config.numAttentionHeads % layer.keyValueHeads != 0) {
      fail("invalid config.json: num_attention_heads is not a multiple of the key-value heads");
    }
    layer.rope = full ? 1 : 0;
    if (!full) {
      if (!config.slidingWindow) fail("invalid config.json: a sliding layer without sliding_window");
      layer.slidingWindow = config.slidingWindow;
    }
    layer.inputNorm = norm(store, prefix + "input_layernorm", hidden);
    layer.attentionOutputNorm = norm(store, prefix + "post_attention_layernorm", hidden);
    layer.postAttentionNorm = norm(store, prefix + "pre_feedforward_layernorm", hidden);
    layer.mlpOutputNorm = norm(store, prefix + "post_feedforward_layernorm", hidden);
    layer.outputScale = vectorOf(store, prefix + "layer_scalar", 1).front();

    auto& weights = layer.attention;
    const auto queryRows = config.numAttentionHeads * layer.headDim;
    const auto kvRows = layer.kvRowSize();
    weights.query = LinearWeight::load(store, config.quantization, attention + "q_proj");
    expectShape(*weights.query, queryRows, hidden, attention + "q_proj");
    weights.output = LinearWeight::load(store, config.quantization, attention + "o_proj");
    expectShape(weights.output, hidden, queryRows, attention + "o_proj");
    weights.queryNorm = norm(store, attention + "q_norm", layer.headDim);
    const bool shared = i >= firstShared && firstShared > 0;
    if (shared) {
      // The last layer of the same type before the shared ones.
      for (std::int64_t j = firstShared - 1; j >= 0; --j) {
        if (types[static_cast<std::size_t>(j)] == kind) {
          weights.sharedCacheOf = j;
          break;
        }
      }
      if (!weights.sharedCacheOf) fail("invalid config.json: a shared " + kind + " layer with no earlier one");
    } else {
      weights.key = LinearWeight::load(store, config.quantization, attention + "k_proj");
      expectShape(*weights.key, kvRows, hidden, attention + "k_proj");
      if (keysAreValues) {
        weights.valuesFromKeys = true;
      } else {
        weights.value = LinearWeight::load(store, config.quantization, attention + "v_proj");
        expectShape(*weights.value, kvRows, hidden, attention + "v_proj");
      }
      weights.keyNorm = norm(store, attention + "k_norm", layer.headDim);
      weights.valueNorm.assign(static_cast<std::size_t>(layer.headDim), 1.0f);
    }

    if (config.intermediateSize < 1) fail("invalid config.json: intermediate_size is missing");
    const bool wide = shared && config.useDoubleWideMlp.value_or(true);
    auto mlp = loadGatedMLP(store, config, prefix + "mlp.", config.intermediateSize * (wide ? 2 : 1), false);
    mlp.geluGate = true;
    layer.mlp = std::move(mlp);

    if (config.enableMoeBlock) {
      // The experts beside the MLP (the 26B-A4B rows).
      MixtureOfExperts moe;
      moe.expertCount = config.numExperts;
      moe.topK = config.numExpertsPerToken;
      moe.normalizeTopK = true;
      moe.geluGate = true;
      const auto inner = config.moeIntermediateSize;
      if (moe.expertCount < 1 || moe.topK < 1 || inner < 1) fail("invalid config.json: the experts' sizes are missing");
      moe.router = LinearWeight::load(store, config.quantization, prefix + "router.proj");
      expectShape(moe.router, moe.expertCount, hidden, prefix + "router.proj");
      moe.routerInputScale = vectorOf(store, prefix + "router.scale", hidden);
      moe.perExpertScale = vectorOf(store, prefix + "router.per_expert_scale", moe.expertCount);
      const std::string stacked = prefix + "experts.switch_glu.";
      const auto slices = [&](const char* name, std::int64_t rows, std::int64_t columns) {
        return expertSlices(LinearWeight::load(store, config.quantization, stacked + name), moe.expertCount, rows,
                            columns, stacked + name);
      };
      moe.gate = slices("gate_proj", inner, hidden);
      moe.up = slices("up_proj", inner, hidden);
      moe.down = slices("down_proj", hidden, inner);
      layer.sideExperts = std::move(moe);
      layer.mlpOnlyOutputNorm = norm(store, prefix + "post_feedforward_layernorm_1", hidden);
      layer.expertInputNorm = norm(store, prefix + "pre_feedforward_layernorm_2", hidden);
      layer.expertOutputNorm = norm(store, prefix + "post_feedforward_layernorm_2", hidden);
    }

    if (width > 0) {
      PerLayerInputBlock block;
      block.gate = LinearWeight::load(store, config.quantization, prefix + "per_layer_input_gate");
      expectShape(block.gate, width, hidden, prefix + "per_layer_input_gate");
      block.projection = LinearWeight::load(store, config.quantization, prefix + "per_layer_projection");
      expectShape(block.projection, hidden, width, prefix + "per_layer_projection");
      block.norm = norm(store, prefix + "post_per_layer_input_norm", hidden);
      layer.perLayerInput = std::move(block);
    }
    model.layers.push_back(std::move(layer));
  }
}

// Per-head matrices stacked as [heads, rows, columns] (MLX's MultiLinear), each head's slice.
std::vector<tensors::QuantizedWeight> headSlices(const tensors::TensorStore& store, const tensors::ModelConfig& config,
                                                 const std::string& path, std::int64_t heads, std::int64_t rows,
                                                 std::int64_t columns) {
  const auto stacked = LinearWeight::load(store, config.quantization, path);
  const auto* quantized = stacked.quantized();
  if (!quantized) fail(path + " is not quantized: per-head projections are read in quantized form only");
  expectShape(stacked, heads * rows, columns, path);
  std::vector<tensors::QuantizedWeight> slices;
  slices.reserve(static_cast<std::size_t>(heads));
  for (std::int64_t h = 0; h < heads; ++h) slices.push_back(quantized->rowSlice(h * rows, rows));
  return slices;
}

// glm4_moe_lite's decoder: multi-head latent attention in every layer (the rotated part turned in
// adjacent pairs), the first first_k_dense_replace layers dense and the others a mixture behind a
// sigmoid router with a score-correction bias, grouped choice and routed scaling, beside its
// ungated shared experts. Read as the converter writes it: the key and value up-projections split
// per head (embed_q, unembed_out), the experts stacked, the routers in float. What the config
// leaves out is the reference's default: one shared expert, one dense layer, a scale of 1.8.
void loadLatentModel(ModelContainer::Model& model, const tensors::ModelConfig& config, const std::string& root) {
  const auto& store = model.store;
  const auto hidden = config.hiddenSize;
  const auto heads = config.numAttentionHeads;
  if (config.kvLoraRank < 1) fail("invalid config.json: kv_lora_rank is missing");
  if (!config.topKMethod.empty() && config.topKMethod != "noaux_tc") {
    fail("model type " + config.modelType + " with topk_method " + config.topKMethod + " is not supported by this runtime");
  }
  if (!config.scoringFunction.empty() && config.scoringFunction != "sigmoid") {
    fail("model type " + config.modelType + " with scoring_func " + config.scoringFunction +
         " is not supported by this runtime");
  }
  const auto rank = config.kvLoraRank, ropeDim = config.qkRopeHeadDim, nope = config.qkNopeHeadDim;
  const auto valueDim = config.vHeadDim;
  double scale = 1.0 / std::sqrt(static_cast<double>(nope + ropeDim));
  if (config.ropeScaling && config.ropeScaling->mscaleAllDim != 0 && config.ropeScaling->factor > 1) {
    const double m = 0.1 * config.ropeScaling->mscaleAllDim * std::log(config.ropeScaling->factor) + 1.0;
    scale *= m * m;
  }
  model.attentionScale = static_cast<float>(scale);
  tensors::RopeParameters rope;
  rope.headDim = ropeDim;
  rope.rotaryDims = ropeDim;
  rope.base = config.ropeTheta;
  rope.traditional = true;
  rope.scaling = config.ropeScaling;
  rope.maxPositionEmbeddings = config.maxPositionEmbeddings;
  model.ropes.emplace_back(rope);

  const auto projection = [&](const std::string& path, std::int64_t rows, std::int64_t columns) {
    auto weight = LinearWeight::load(store, config.quantization, path);
    expectShape(weight, rows, columns, path);
    return weight;
  };
  model.layers.reserve(static_cast<std::size_t>(config.numHiddenLayers));
  for (std::int64_t i = 0; i < config.numHiddenLayers; ++i) {
    const std::string prefix = root + "model.layers." + std::to_string(i) + ".";
    const std::string a = prefix + "self_attn.";
    DecoderLayer layer;
    layer.inputNorm = norm(store, prefix + "input_layernorm", hidden);
    layer.postAttentionNorm = norm(store, prefix + "post_attention_layernorm", hidden);
    LatentAttention la;
    la.latentRank = rank;
    la.ropeDim = ropeDim;
    la.nopeDim = nope;
    la.valueDim = valueDim;
    const auto queryRows = heads * (nope + ropeDim);
    if (config.qLoraRank) {
      la.queryDown = projection(a + "q_a_proj", *config.qLoraRank, hidden);
      la.queryNorm = norm(store, a + "q_a_layernorm", *config.qLoraRank);
      la.queryUp = projection(a + "q_b_proj", queryRows, *config.qLoraRank);
    } else {
      la.query = projection(a + "q_proj", queryRows, hidden);
    }
    la.latentDown = projection(a + "kv_a_proj_with_mqa", rank + ropeDim, hidden);
    la.latentNorm = norm(store, a + "kv_a_layernorm", rank);
    if (!store.contains(a + "embed_q.weight") && store.contains(a + "kv_b_proj.weight")) {
      fail(a + "kv_b_proj is not split per head (embed_q, unembed_out) as the MLX converter writes it");
    }
    la.keyUp = headSlices(store, config, a + "embed_q", heads, rank, nope);
    la.valueUp = headSlices(store, config, a + "unembed_out", heads, valueDim, rank);
    la.output = projection(a + "o_proj", hidden, heads * valueDim);
    layer.headDim = la.rowSize();
    layer.keyValueHeads = 1;
    layer.latent = std::move(la);

    const std::string m = prefix + "mlp.";
    const bool dense =
        config.numExperts < 1 || i < config.firstKDenseReplace.value_or(1) || i % config.moeLayerFreq != 0;
    if (dense) {
      if (config.intermediateSize < 1) fail("invalid config.json: intermediate_size is missing");
      layer.mlp = loadGatedMLP(store, config, m, config.intermediateSize, false);
    } else {
      MixtureOfExperts moe;
      loadSigmoidRouting(store, config, m, config.numExperts, config.numExpertsPerToken, moe);
      moe.normalizeTopK = config.normTopKProb.value_or(true);
      moe.routedScale = static_cast<float>(config.routedScalingFactor.value_or(1.8));
      loadRoutedExperts(store, config, m, moe);
      if (const auto shared = config.numSharedExperts.value_or(1); shared > 0) {
        moe.shared = loadGatedMLP(store, config, m + "shared_experts.", config.moeIntermediateSize * shared, false);
      }
      layer.mlp = std::move(moe);
    }
    model.layers.push_back(std::move(layer));
  }
}

// nemotron_h's decoder under "backbone.": per layer one block of hybrid_override_pattern, normed
// before it: a Mamba-2 mixer, attention without rotary embedding, an MLP of squared ReLU, or
// experts of squared ReLU behind a sigmoid router (as glm4_moe_lite's) beside a shared expert, the
// experts working in moe_latent_size when the config gives one. A Puzzle model's block_configs give
// each mixture its own number of experts, chosen experts and expert size.
void loadNemotronH(ModelContainer::Model& model, const tensors::ModelConfig& config) {
  const auto& store = model.store;
  const auto hidden = config.hiddenSize;
  if (config.blockPattern.empty()) fail("invalid config.json: hybrid_override_pattern is missing");
  if (config.mlpBias || config.attentionBias || config.mambaProjectionBias) {
    fail("model type " + config.modelType + " with biases is not supported by this runtime");
  }
  const auto projection = [&](const std::string& path, std::int64_t rows, std::int64_t columns) {
    auto weight = LinearWeight::load(store, config.quantization, path);
    expectShape(weight, rows, columns, path);
    return weight;
  };
  const auto reluMLP = [&](const std::string& prefix, std::int64_t inner) {
    GatedMLP mlp;
    mlp.up = projection(prefix + "up_proj", inner, hidden);
    mlp.down = projection(prefix + "down_proj", hidden, inner);
    return mlp;
  };
  const auto queryRows = config.numAttentionHeads * config.headDim;
  const auto kvRows = config.numKeyValueHeads * config.headDim;
  model.layers.reserve(static_cast<std::size_t>(config.numHiddenLayers));
  for (std::int64_t i = 0; i < config.numHiddenLayers; ++i) {
    const std::string prefix = "backbone.layers." + std::to_string(i) + ".";
    const std::string m = prefix + "mixer.";
    const char block = config.blockPattern[static_cast<std::size_t>(i)];
    DecoderLayer layer;
    layer.headDim = config.headDim;
    layer.keyValueHeads = config.numKeyValueHeads;
    layer.rotates = false;
    auto blockNorm = norm(store, prefix + "norm", hidden);
    layer.mixes = block == 'M' || block == '*';
    layer.feedsForward = !layer.mixes;
    (layer.mixes ? layer.inputNorm : layer.postAttentionNorm) = std::move(blockNorm);
    if (block == 'M') {
      Mamba2Mixer mixer;
      mixer.heads = config.mambaHeads;
      mixer.headDim = config.mambaHeadDim;
      mixer.stateSize = config.ssmStateSize;
      mixer.groups = config.mambaGroups;
      mixer.kernel = config.mambaConvKernel;
      if (mixer.heads < 1) fail("invalid config.json: mamba_num_heads is missing");
      mixer.stepMin = static_cast<float>(config.timeStepMin);
      mixer.stepMax = static_cast<float>(config.timeStepMax);
      mixer.input = projection(m + "in_proj", mixer.inner() + mixer.channels() + mixer.heads, hidden);
      mixer.output = projection(m + "out_proj", hidden, mixer.inner());
      mixer.convolution = convolutionOf(store, m + "conv1d.weight", mixer.channels(), mixer.kernel);
      if (config.mambaConvBias) mixer.convolutionBias = vectorOf(store, m + "conv1d.bias", mixer.channels());
      mixer.decayRate = vectorOf(store, m + "A_log", mixer.heads);
      for (auto& rate : mixer.decayRate) rate = std::exp(rate);
      mixer.stepBias = vectorOf(store, m + "dt_bias", mixer.heads);
      mixer.skip = vectorOf(store, m + "D", mixer.heads);
      mixer.norm = norm(store, m + "norm", mixer.inner());
      layer.mamba = std::move(mixer);
    } else if (block == '*') {
      auto& a = layer.attention;
      a.query = projection(m + "q_proj", queryRows, hidden);
      a.key = projection(m + "k_proj", kvRows, hidden);
      a.value = projection(m + "v_proj", kvRows, hidden);
      a.output = projection(m + "o_proj", hidden, queryRows);
    } else if (block == '-') {
      if (config.intermediateSize < 1) fail("invalid config.json: intermediate_size is missing");
      layer.mlp = reluMLP(m, config.intermediateSize);
    } else {
      if (config.numExperts < 1 && config.blockConfigs.empty()) {
        fail("invalid config.json: n_routed_experts is missing");
      }
      // A Puzzle model's block may size its own mixture.
      tensors::ModelConfig::Block own;
      if (!config.blockConfigs.empty()) own = config.blockConfigs[static_cast<std::size_t>(i)];
      MixtureOfExperts moe;
      loadSigmoidRouting(store, config, m, own.experts.value_or(config.numExperts),
                         own.expertsPerToken.value_or(config.numExpertsPerToken), moe);
      moe.normalizeTopK = config.normTopKProb.value_or(false);
      const auto inner = own.moeIntermediateSize.value_or(config.moeIntermediateSize);
      if (moe.topK < 1 || inner < 1) fail("invalid config.json: the experts' sizes are missing");
      moe.router = projection(m + "gate", moe.expertCount, hidden);
      // With moe_latent_size the experts work in that width.
      const auto width = config.moeLatentSize.value_or(hidden);
      if (config.moeLatentSize) {
        moe.latentDown = projection(m + "fc1_latent_proj", width, hidden);
        moe.latentUp = projection(m + "fc2_latent_proj", hidden, width);
      }
      moe.up = expertSlices(LinearWeight::load(store, config.quantization, m + "switch_mlp.fc1"), moe.expertCount,
                            inner, width, m + "switch_mlp.fc1");
      moe.down = expertSlices(LinearWeight::load(store, config.quantization, m + "switch_mlp.fc2"), moe.expertCount,
                              width, inner, m + "switch_mlp.fc2");
      if (config.numSharedExperts.value_or(0) > 0) {
        if (config.sharedExpertIntermediateSize < 1) {
          fail("invalid config.json: moe_shared_expert_intermediate_size is missing");
        }
        moe.shared = reluMLP(m + "shared_experts.", config.sharedExpertIntermediateSize);
      }
      layer.mlp = std::move(moe);
    }
    model.layers.push_back(std::move(layer));
  }
}

}  // namespace

bool isBuiltModelType(std::string_view modelType, std::string_view textModelType) {
  return familyOf(modelType, textModelType).has_value();
}

std::shared_ptr<const ModelContainer::Model> loadDecoderModel(const std::filesystem::path& directory,
                                                              tensors::ModelConfig config, const LoadOptions& options) {
  const auto family = familyOf(config.modelType, config.textModelType);
  if (!family) fail("model type " + describeType(config) + " is not supported by this runtime");
  const std::string& root = family->prefix;
  if ((config.modelType == "qwen2" || config.modelType == "qwen3" || config.modelType == "qwen3_moe") &&
      config.useSlidingWindow) {
    fail("model type " + config.modelType + " with use_sliding_window is not supported by this runtime");
  }
  // nemotron_h has experts only where its pattern has 'E' blocks.
  if (family->experts && !family->nemotron && config.numExperts < 1) {
    fail("invalid config.json: num_experts is missing");
  }
  if (!family->experts && !family->gemma && config.numExperts > 0) {
    fail("model type " + config.modelType + " does not take experts");
  }
  if (config.maxPositionEmbeddings < 1) fail("invalid config.json: max_position_embeddings is missing");

  auto model = std::make_shared<ModelContainer::Model>();
  model->store = tensors::TensorStore::openDirectory(directory);
  const auto& store = model->store;
  model->hiddenSize = config.hiddenSize;
  model->queryHeads = config.numAttentionHeads;
  model->keyValueHeads = config.numKeyValueHeads;
  model->headDim = config.headDim;
  model->vocabularySize = config.vocabSize;
  model->normEps = static_cast<float>(config.rmsNormEps);
  model->attentionScale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(config.headDim)));

  const auto hidden = config.hiddenSize;
  const auto queryRows = config.numAttentionHeads * config.headDim;
  const auto kvRows = config.numKeyValueHeads * config.headDim;

  // nemotron_h names its body "backbone." and its embedding and final norm its own way.
  const std::string body = root + (family->nemotron ? "backbone." : "model.");
  const std::string embeddingPath = body + (family->nemotron ? "embeddings" : "embed_tokens");
  model->embedding = LinearWeight::load(store, config.quantization, embeddingPath);
  expectShape(model->embedding, config.vocabSize, hidden, embeddingPath);
  if (store.contains(root + "lm_head.weight")) {
    model->head = LinearWeight::load(store, config.quantization, root + "lm_head");
    expectShape(*model->head, config.vocabSize, hidden, root + "lm_head");
  } else if (!config.tieWordEmbeddings && !family->gemma) {
    // gemma4's head is the embedding whenever it has none of its own.
    fail("missing tensor " + root + "lm_head.weight");
  }
  model->finalNorm = norm(store, body + (family->nemotron ? "norm_f" : "norm"), hidden);
  if (family->positionQueryScale && config.ropeScaling && config.ropeScaling->llama4ScalingBeta) {
    model->queryScaleBeta = config.ropeScaling->llama4ScalingBeta;
    model->queryScaleContext = config.ropeScaling->originalMaxPositionEmbeddings;
  }

  const auto finish = [&] {
    model->pool = std::make_shared<tensors::ThreadPool>(options.threads ? options.threads
                                                                        : tensors::ThreadPool::defaultThreadCount());
    model->decodeInput = options.roundedDecodeInput ? tensors::DecodeInput::Int8 : tensors::DecodeInput::Float;
    model->config = std::move(config);
    return model;
  };
  if (family->gemma) {
    loadGemma(*model, config, root);
    if (config.modelType == "gemma4" && hasGemmaTower(model->store)) {
      attachVisionTower(*model, directory, config);
      // The larger rows: an image's tokens see one another both ways in the sliding layers.
      model->imageTokensSeeEachOther = config.bidirectionalImageAttention;
    }
    return finish();
  }
  if (family->latent) {
    loadLatentModel(*model, config, root);
    return finish();
  }
  if (family->nemotron) {
    model->ropes.emplace_back(tensors::RopeParameters::fromConfig(config));
    loadNemotronH(*model, config);
    return finish();
  }
  if (config.modelType == "qwen2_vl" || config.modelType == "qwen3_vl" ||
      (family->hybridLinear && hasQwenTower(model->store)) ||
      (config.modelType == "mistral3" && hasPixtralTower(model->store))) {
    attachVisionTower(*model, directory, config);
  }
  model->ropes.emplace_back(tensors::RopeParameters::fromConfig(config));

  std::optional<std::int64_t> window;
  if (family->slidingWindow && config.slidingWindow && *config.slidingWindow < config.maxPositionEmbeddings) {
    window = config.slidingWindow;
  }

  model->layers.reserve(static_cast<std::size_t>(config.numHiddenLayers));
  for (std::int64_t i = 0; i < config.numHiddenLayers; ++i) {
    const std::string prefix = root + "model.layers." + std::to_string(i) + ".";
    DecoderLayer layer;
    layer.headDim = config.headDim;
    layer.keyValueHeads = config.numKeyValueHeads;
    layer.inputNorm = norm(store, prefix + "input_layernorm", hidden);
    layer.postAttentionNorm = norm(store, prefix + "post_attention_layernorm", hidden);
    layer.slidingWindow = window;
    // gpt_oss alternates sliding and full layers, the first sliding, unless layer_types says.
    const bool alternating = family->gptOss && config.layerTypes.empty();
    if ((family->layerTypes && !config.layerTypes.empty()) || alternating) {
      const std::string kind = alternating ? (i % 2 == 0 ? "sliding_attention" : "full_attention")
                                           : config.layerTypes[static_cast<std::size_t>(i)];
      if (kind == "sliding_attention") {
        if (!config.slidingWindow) fail("invalid config.json: a sliding layer without sliding_window");
        layer.slidingWindow = config.slidingWindow;
      } else if (kind == "full_attention") {
        layer.slidingWindow.reset();
      } else {
        fail("layer type " + kind + " is not supported by this runtime");
      }
    }

    // Without full_attention_interval every fourth layer attends, as in the released models.
    const std::int64_t interval = config.fullAttentionInterval > 0 ? config.fullAttentionInterval : 4;
    const bool linearLayer = family->hybridLinear && (i + 1) % interval != 0;
    const std::string attention = prefix + "self_attn.";
    auto& weights = layer.attention;
    if (linearLayer) {
      layer.linear = loadLinearAttention(store, config, prefix + "linear_attn.");
    } else if (family->fusedProjections) {
      weights.fused = LinearWeight::load(store, config.quantization, attention + "qkv_proj");
      expectShape(*weights.fused, queryRows + 2 * kvRows, hidden, attention + "qkv_proj");
    } else {
      weights.query = LinearWeight::load(store, config.quantization, attention + "q_proj");
      weights.key = LinearWeight::load(store, config.quantization, attention + "k_proj");
      weights.value = LinearWeight::load(store, config.quantization, attention + "v_proj");
      weights.outputGate = family->hybridLinear;
      expectShape(*weights.query, weights.outputGate ? 2 * queryRows : queryRows, hidden, attention + "q_proj");
      expectShape(*weights.key, kvRows, hidden, attention + "k_proj");
      expectShape(*weights.value, kvRows, hidden, attention + "v_proj");
    }
    if (!linearLayer) {
      weights.output = LinearWeight::load(store, config.quantization, attention + "o_proj");
      expectShape(weights.output, hidden, queryRows, attention + "o_proj");
    }
    if (family->gptOss) weights.sinks = vectorOf(store, attention + "sinks", config.numAttentionHeads);
    if (family->queryKeyNorm && !linearLayer) {
      weights.queryNorm = norm(store, attention + "q_norm", config.headDim);
      weights.keyNorm = norm(store, attention + "k_norm", config.headDim);
    }

    const std::string mlp = prefix + "mlp.";
    // A hybrid model's mixture is in every layer.
    const bool listedDense =
        std::find(config.mlpOnlyLayers.begin(), config.mlpOnlyLayers.end(), i) != config.mlpOnlyLayers.end() ||
        (i + 1) % config.decoderSparseStep != 0;
    const bool denseLayer = !family->experts || (!family->hybridLinear && listedDense);
    if (denseLayer) {
      if (config.intermediateSize < 1) fail("invalid config.json: intermediate_size is missing");
      layer.mlp = loadGatedMLP(store, config, mlp, config.intermediateSize, family->fusedProjections);
    } else {
      layer.mlp = loadExperts(store, config, mlp, *family);
    }
    model->layers.push_back(std::move(layer));
  }

  return finish();
}

}  // namespace kivo::kit_local_lm
