#pragma once

// Tiny generated models in the layout the model hub publishes for the on-device runtime: config.json,
// tokenizer.json (a byte-level BPE: one token per byte, ChatML specials, the Hermes tool markers and
// any extra tokens), tokenizer_config.json with a ChatML chat template that offers tools in the
// Hermes form, and model.safetensors (4-bit affine, groups of 64, bf16 scales, unless told
// otherwise). For tests of the runtime and of what is built on it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivo::kit_local_lm::test_models {

inline constexpr const char* kEndOfTurn = "<|im_end|>";

// Ids of the generated tokenizer: bytes are their own ids, then these, then extra tokens in order.
inline constexpr std::int32_t kEndOfText = 256;
inline constexpr std::int32_t kTurnStart = 257;
inline constexpr std::int32_t kTurnEnd = 258;
inline constexpr std::int32_t kToolCallOpen = 259;
inline constexpr std::int32_t kToolCallClose = 260;
inline constexpr std::int32_t kFirstExtraToken = 261;
// qwen2_vl's extra tokens: <|vision_start|>, <|vision_end|>, <|image_pad|>.
inline constexpr std::int32_t kVisionStart = 261;
inline constexpr std::int32_t kImagePad = 263;
// mistral3's with a Pixtral tower: [IMG], [IMG_BREAK], [IMG_END].
inline constexpr std::int32_t kPixtralImage = 261;

struct Quantization {
  int bits = 4;
  int groupSize = 64;
  // 4-bit e2m1 values with a power-of-two e8m0 scale per group of 32 (bits and groupSize then 4 and 32).
  bool mxfp4 = false;
};

// A model with random weights, for comparing numbers.
struct RandomModel {
  // llama, mistral, qwen2, qwen3, qwen3_moe, phi3, gpt_oss (below), mistral3 (a ministral3 language model in
  // text_config, ropeScalingJSON as its rope_parameters, weights under "language_model."), or
  // qwen3_5 (its text model in text_config, weights under "language_model.", gated delta-rule
  // layers between every fullAttentionInterval-th layer, which attends with an output gate), or
  // qwen3_5_moe (the same with experts and a gated shared expert in every layer, the routers
  // quantised to 8 bits in groups of 64 as the converter leaves them), or gemma4, glm4_moe_lite or
  // nemotron_h (below).
  std::string modelType = "qwen2";
  std::int64_t hiddenSize = 256;
  std::int64_t layers = 2;
  std::int64_t heads = 4;
  std::int64_t keyValueHeads = 2;
  std::int64_t headDim = 64;
  std::int64_t intermediateSize = 512;
  std::int64_t vocabularySize = 320;  // at least the tokenizer's 261
  std::int64_t maxPositionEmbeddings = 4096;
  double ropeTheta = 10000;
  bool tiedEmbeddings = true;
  bool attentionBias = false;                                 // q, k and v biases (qwen2 always has them)
  std::optional<Quantization> quantization = Quantization{};  // none: bf16 weights
  double partialRotaryFactor = 1.0;
  // Raw JSON of "rope_scaling", e.g. {"type": "longrope", "long_factor": [...]}.
  std::optional<std::string> ropeScalingJSON;
  std::optional<std::int64_t> slidingWindow;
  // Raw JSON of an object whose keys are added to config.json's top level (gemma4's text_config).
  std::optional<std::string> extraConfigJSON;
  // qwen3_moe.
  std::int64_t experts = 0;
  std::int64_t expertsPerToken = 0;
  std::int64_t expertIntermediateSize = 0;
  bool normalizeTopK = true;
  std::int64_t sharedExpertIntermediateSize = 0;  // qwen3_5_moe
  // qwen3_5's linear layers.
  std::int64_t fullAttentionInterval = 2;
  std::int64_t linearKeyHeads = 2;
  std::int64_t linearValueHeads = 4;
  std::int64_t linearHeadDim = 64;  // keys' and values'
  std::int64_t linearConvKernel = 4;
  // gemma4 (its text model in text_config as gemma4_text, weights under "language_model.", every
  // fullLayerEvery-th layer full and the others sliding by slidingWindow, proportional rotary
  // embedding over a quarter of the full layers' heads, the last kvSharedLayers on earlier layers'
  // caches; with experts, enable_moe_block and GELU experts of expertIntermediateSize beside every
  // layer's MLP).
  std::int64_t fullLayerEvery = 3;
  std::int64_t globalHeadDim = 128;
  std::int64_t kvSharedLayers = 2;
  std::int64_t perLayerInputWidth = 64;  // 0: no per-layer inputs
  bool keysAsValues = false;             // attention_k_eq_v, with globalKeyValueHeads on full layers
  std::int64_t globalKeyValueHeads = 1;
  double logitSoftcap = 10;
  // glm4_moe_lite: latent attention (queries through a rank of queryRank, 0: one projection; a
  // latent of latentRank; per head nopeHeadDim unrotated and ropeHeadDim rotated query and key
  // values, valueHeadDim values), the first denseLayers dense, the others `experts` behind a
  // sigmoid router (biased choice within the best expertGroupsKept of expertGroups groups, weights
  // times routedScale) beside sharedExperts ungated experts; routers in bf16.
  std::int64_t queryRank = 128;
  std::int64_t latentRank = 128;
  std::int64_t nopeHeadDim = 64;
  std::int64_t ropeHeadDim = 32;
  std::int64_t valueHeadDim = 64;
  std::int64_t denseLayers = 1;
  std::int64_t sharedExperts = 1;
  std::int64_t expertGroups = 1;
  std::int64_t expertGroupsKept = 1;
  double routedScale = 1.8;
  // nemotron_h: its blocks ('M' Mamba-2, '*' attention, '-' MLP, 'E' experts, beside
  // sharedExpertIntermediateSize), Mamba-2 heads of mambaHeadDim in mambaGroups groups with a
  // state of ssmStateSize and a convolution of linearConvKernel.
  std::string blockPattern = "ME*M-";
  std::int64_t mambaHeads = 4;
  std::int64_t mambaHeadDim = 32;
  std::int64_t mambaGroups = 2;
  std::int64_t ssmStateSize = 32;
  std::int64_t expertLatentSize = 0;  // moe_latent_size; 0: the experts work in the hidden size
  // nemotron_h in the Puzzle layout when not empty: block_configs in place of the pattern (the
  // blocks named in full, no layer count, groups or scaling of the router, the steps kept at
  // 0.5 or above by time_step_min, the head in bf16), each 'E' block in order sizing its mixture
  // with the fields given here (the others left to the config's experts, expertsPerToken and
  // expertIntermediateSize).
  struct PuzzleMixture {
    std::optional<std::int64_t> experts;
    std::optional<std::int64_t> expertsPerToken;
    std::optional<std::int64_t> intermediateSize;
  };
  std::vector<PuzzleMixture> puzzleMixtures;
  // gpt_oss (experts, expertsPerToken and intermediateSize the experts', slidingWindow its sliding
  // layers'; the default quantization is then mxfp4 with the routers, the embedding and the head in
  // 8-bit affine, as the converter leaves them): layer_types written out, or left to the default.
  bool writeLayerTypes = true;
  double swigluLimit = 7.0;
  // qwen2_vl (its language model, a qwen2, under "language_model.", turned by mrope over sections
  // of a quarter, three eighths and the rest of each head's pairs, beside this vision tower; the
  // chat template writes an image part of a message as <|vision_start|><|image_pad|><|vision_end|>),
  // or qwen3_vl (a qwen3 in text_config, the sections interleaved, the tower with its position grid
  // and deepstack mergers).
  struct VisionTower {
    std::int64_t depth = 2;
    std::int64_t embedDim = 64;
    std::int64_t heads = 2;
    double mlpRatio = 2.0;
    std::int64_t patchSize = 4;
    std::int64_t temporalPatchSize = 2;
    std::int64_t mergeSize = 2;
    std::int64_t positionGridSide = 4;               // qwen3_vl
    std::vector<std::int64_t> deepstackLayers{0, 1};  // qwen3_vl
  } visionTower;
  // gemma4 with its tower: visionTower's depth, width, MLP ratio and patch size, 4 heads of 16 over 2
  // key-value heads, pooling by 3 into at most 8 tokens, a position table of 16 a side, clamped
  // linear layers (inputs within ±2, outputs within ±1.5) and standardised features; the image
  // tokens <|image>, <|image|> (the template's placeholder) and <image|> (the tokenizer's
  // kFirstExtraToken on).
  bool gemmaTower = false;
  // qwen3_5 or qwen3_5_moe with qwen3_vl's tower of visionTower's sizes (no deepstack mergers),
  // the mrope sections in its rope_parameters covering the rotated pairs, and the vision chat
  // template and tokens of qwen2_vl.
  bool qwen35Tower = false;
  // mistral3 with a Pixtral tower of visionTower's depth, width, heads, MLP ratio, patch and merge
  // sizes (vision_feature_layer -1, an unbiased projector), whose chat template writes an image part
  // as [IMG] (the tokenizer's
  // kPixtralImage, then [IMG_BREAK] and [IMG_END]).
  bool pixtralTower = false;
  std::uint32_t seed = 1;
};

void writeRandomModel(const std::filesystem::path& directory, const RandomModel& model);

// A model whose next token depends on the current token alone ("successor" model): every layer
// adds nothing to the residual (o_proj and down_proj are zero), the embedding is one-hot and the
// head maps each token to its successor with a logit gap above 30, so the output is fixed even at
// temperature 0.7. Generation after the chat template's "<|im_start|>assistant\n" follows the
// script: `pieces` one after the other (each an added token of the tokenizer, written as is),
// then "<|im_end|>"; or, with `endsWithEndOfTurn` false, the pieces again and again.
struct ScriptedReply {
  std::vector<std::string> pieces;
  bool endsWithEndOfTurn = true;
  std::int64_t maxPositionEmbeddings = 4096;
  // qwen2, qwen3, llama, mistral3 or gemma4 in its wrapper's layout, gpt_oss (two experts), or
  // qwen3_5 and qwen3_5_moe (whose one layer is then a gated delta-rule layer, with experts for
  // qwen3_5_moe), or glm4_moe_lite (one dense layer of latent attention), or nemotron_h (a Mamba-2
  // block and an MLP block).
  std::string modelType = "qwen2";
  // Another chat template, and the byte its generation prompt ends with (the script starts there).
  std::optional<std::string> chatTemplate;
  char promptEnd = '\n';
};

// A chat template in Mistral's form ("[INST]…[/INST]", calls as "[TOOL_CALLS]name[ARGS]{…}",
// tools in "[AVAILABLE_TOOLS]"); its generation prompt ends with ']'.
extern const char* const kMistralChatTemplate;

// The pieces a Mistral-style model writes for a call of `name` with JSON `arguments`.
std::vector<std::string> mistralToolCallPieces(const std::string& name, const std::string& argumentsJSON);

// A ChatML template whose tools are offered and called in the XML-function form of Qwen 3.5
// ("<tool_call>\n<function=name>\n<parameter=key>\nvalue\n</parameter>\n</function>\n</tool_call>").
extern const char* const kXMLFunctionChatTemplate;

// The pieces such a model writes for a call of `name` with these arguments.
std::vector<std::string> xmlFunctionToolCallPieces(const std::string& name,
                                                   const std::vector<std::pair<std::string, std::string>>& arguments);

// A chat template in Gemma 4's form ("<|turn>role\n…<turn|>", tools declared in the system turn,
// calls as "<|tool_call>call:name{key:<|\"|>text<|\"|>}<tool_call|>"); its generation prompt ends
// with '\n'.
extern const char* const kGemmaChatTemplate;

// The pieces a Gemma 4 model writes for a call of `name` with these text arguments.
std::vector<std::string> gemmaToolCallPieces(const std::string& name,
                                             const std::vector<std::pair<std::string, std::string>>& arguments);

// A chat template in GLM 4.7's form ("[gMASK]<sop><|user|>…<|assistant|>", tools as JSON lines in
// the system turn, calls as "<tool_call>name<arg_key>key</arg_key><arg_value>value</arg_value>
// </tool_call>"); its generation prompt opens the reasoning, ending with "<think>" ('>').
extern const char* const kGLMChatTemplate;

// The pieces a GLM model writes for a call of `name` with these text arguments, after its
// reasoning `thought` and "</think>".
std::vector<std::string> glmToolCallPieces(const std::string& thought, const std::string& name,
                                           const std::vector<std::pair<std::string, std::string>>& arguments);

// A chat template in gpt_oss's harmony form ("<|start|>role<|message|>…<|end|>", the assistant's
// answers on the final channel, calls as "<|start|>assistant to=functions.name<|channel|>commentary
// json<|message|>{…}<|call|>"); its generation prompt "<|start|>assistant" ends with 't'.
extern const char* const kHarmonyChatTemplate;

// The pieces a gpt_oss model writes to reason and then call `name`, ending with <|call|>.
std::vector<std::string> harmonyToolCallPieces(const std::string& reasoning, const std::string& name,
                                               const std::string& argumentsJSON);

void writeSuccessorModel(const std::filesystem::path& directory, const ScriptedReply& script);

// The download cache's completion marker ".kivo-mlx-complete".
void writeCompletionMarker(const std::filesystem::path& directory);

// The tool-call piece a Hermes-style model writes for `name` with JSON `arguments`, e.g.
// "{\"name\": \"get_weather\", \"arguments\": {\"city\": \"Paris\"}}" between <tool_call> markers.
std::vector<std::string> hermesToolCallPieces(const std::string& name, const std::string& argumentsJSON);

}  // namespace kivo::kit_local_lm::test_models
