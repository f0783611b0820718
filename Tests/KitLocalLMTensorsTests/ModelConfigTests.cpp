/*
 * Feeds small JSON configs to ModelConfig::parse and compares the fields it fills with values
 * written out by hand, from a plain quantised model to mixtures, latent attention and hybrid block
 * layouts. The tests share no state; each rests on the JSON it spells out. Where a key is absent,
 * null or present at two levels, the expectations pin the default, the fallback or the level that
 * wins. The last test covers the other outcome: a config that does not hold together raises
 * RuntimeFailure with a message that names the problem.
 */
#include <gtest/gtest.h>

#include "KitLocalLMTensors/ModelConfig.hpp"
#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {
namespace {

// Per-module formats sit in the same object as group_size and bits, so the parser has to separate
// the defaults from the module entries. An entry replaces just the fields it gives, and false
// turns quantisation off for its module.
TEST(ModelConfigTest, ReadsAQuantisedModelWithPerModuleOverrides) {
  const auto config = ModelConfig::parse(R"({
    "model_type": "qwen2", "hidden_size": 896, "intermediate_size": 4864, "num_hidden_layers": 24,
    "num_attention_heads": 14, "num_key_value_heads": 2, "vocab_size": 151936, "max_position_embeddings": 32768,
    "rms_norm_eps": 1e-06, "rope_theta": 1000000.0, "tie_word_embeddings": true, "eos_token_id": 151645,
    "bos_token_id": 151643, "sliding_window": 32768,
    "quantization": {"group_size": 64, "bits": 4,
                     "model.layers.0.mlp.down_proj": {"group_size": 32, "bits": 8},
                     "model.embed_tokens": false,
                     "model.layers.1.self_attn.q_proj": {"bits": 6}},
    "quantization_config": {"group_size": 64, "bits": 4}
  })");
  EXPECT_EQ(config.modelType, "qwen2");
  // 896 / 14 = 64 without remainder; a hidden size that the heads do not divide is refused in the
  // last test.
  EXPECT_EQ(config.headDim, 64);  // hidden_size / heads when head_dim is absent
  EXPECT_EQ(config.numKeyValueHeads, 2);
  EXPECT_EQ(config.vocabSize, 151936);
  EXPECT_DOUBLE_EQ(config.ropeTheta, 1e6);
  EXPECT_TRUE(config.tieWordEmbeddings);
  EXPECT_EQ(config.eosTokenIds, (std::vector<std::int64_t>{151645}));
  EXPECT_EQ(config.slidingWindow, 32768);
  // An absent rope_scaling stays empty instead of turning into a scaling with factor 1.
  EXPECT_FALSE(config.ropeScaling);

  const auto& quantization = config.quantization;
  // This module has no entry of its own, so it gets the defaults: 4 bits in groups of 64.
  EXPECT_EQ(quantization.forModule("model.layers.5.mlp.up_proj"), (QuantFormat{QuantMode::Affine, 4, 64}));
  EXPECT_EQ(quantization.forModule("model.layers.0.mlp.down_proj"), (QuantFormat{QuantMode::Affine, 8, 32}));
  // The entry names bits alone, so the group size of 64 is taken over from the defaults.
  EXPECT_EQ(quantization.forModule("model.layers.1.self_attn.q_proj"), (QuantFormat{QuantMode::Affine, 6, 64}));
  // An empty result means the module is stored unquantised. That differs from having no entry,
  // which would have given the 4-bit default.
  EXPECT_EQ(quantization.forModule("model.embed_tokens"), std::nullopt);
}

// Covers the second shape of several keys: eos_token_id as a list instead of one number, and the
// sizes inside text_config instead of at the top level.
TEST(ModelConfigTest, ReadsRopeScalingEosListsTextConfigAndDefaults) {
  const auto llama = ModelConfig::parse(R"({
    "model_type": "llama", "hidden_size": 2048, "num_hidden_layers": 16, "num_attention_heads": 32,
    "num_key_value_heads": 8, "head_dim": 64, "vocab_size": 128256, "eos_token_id": [128001, 128008, 128009],
    "rope_theta": 500000.0,
    "rope_scaling": {"factor": 32.0, "high_freq_factor": 4.0, "low_freq_factor": 1.0,
                     "original_max_position_embeddings": 8192, "rope_type": "llama3"}
  })");
  ASSERT_TRUE(llama.ropeScaling);
  EXPECT_EQ(llama.ropeScaling->type, "llama3");
  EXPECT_DOUBLE_EQ(llama.ropeScaling->factor, 32.0);
  EXPECT_EQ(llama.ropeScaling->originalMaxPositionEmbeddings, 8192);
  // The list keeps its order and its length; the single number in the test above becomes a list of
  // one.
  EXPECT_EQ(llama.eosTokenIds, (std::vector<std::int64_t>{128001, 128008, 128009}));
  // Without a quantization block there are no defaults, so a lookup by module path comes back
  // empty as well.
  EXPECT_FALSE(llama.quantization.defaults);
  EXPECT_EQ(llama.quantization.forModule("model.layers.0.mlp.up_proj"), std::nullopt);
  // rms_norm_eps is not in this JSON, so this is the parser's default.
  EXPECT_DOUBLE_EQ(llama.rmsNormEps, 1e-6);

  // vocab_size stands at both levels with different values, 5 outside and 131072 inside
  // text_config, so the expectation below shows which one is read. The quantization block stays at
  // the top level.
  const auto vision = ModelConfig::parse(R"({
    "model_type": "mistral3", "vocab_size": 5,
    "text_config": {"hidden_size": 5120, "num_hidden_layers": 40, "num_attention_heads": 32, "head_dim": 128,
                    "num_key_value_heads": 8, "vocab_size": 131072},
    "quantization": {"group_size": 32, "bits": 4, "mode": "mxfp4",
                     "language_model.lm_head": {"group_size": 64, "bits": 8},
                     "language_model.model.embed_tokens": {"mode": "mxfp4"}}
  })");
  // The outer model_type is kept here even though the sizes come from text_config.
  EXPECT_EQ(vision.modelType, "mistral3");
  EXPECT_EQ(vision.hiddenSize, 5120);
  EXPECT_EQ(vision.vocabSize, 131072);
  EXPECT_EQ(vision.quantization.defaults, (QuantFormat{QuantMode::MXFP4, 4, 32}));
  // A module's own format is affine unless it names a mode, as MLX reads it.
  EXPECT_EQ(vision.quantization.forModule("language_model.lm_head"), (QuantFormat{QuantMode::Affine, 8, 64}));
  // Naming the mode alone is enough: bits 4 and group 32 are the same as the block's own values.
  EXPECT_EQ(vision.quantization.forModule("language_model.model.embed_tokens"), (QuantFormat{QuantMode::MXFP4, 4, 32}));
}

// rope_parameters carries both the base frequency and the scaling, so one object has to fill
// ropeTheta and ropeScaling. The inner model_type is kept apart from the outer one in
// textModelType.
TEST(ModelConfigTest, ReadsRopeParametersAndLayerTypesOfAMistral3LanguageModel) {
  const auto config = ModelConfig::parse(R"({
    "model_type": "mistral3",
    "text_config": {"model_type": "ministral3", "hidden_size": 64, "num_hidden_layers": 3,
                    "num_attention_heads": 4, "vocab_size": 100,
                    "layer_types": ["sliding_attention", "full_attention", "sliding_attention"],
                    "rope_parameters": {"rope_type": "yarn", "rope_theta": 1000000.0, "factor": 16.0,
                                        "original_max_position_embeddings": 16384, "beta_fast": 32.0,
                                        "beta_slow": 1.0, "mscale": 1.0, "mscale_all_dim": 1.0,
                                        "llama_4_scaling_beta": 0.1}}
  })");
  EXPECT_EQ(config.modelType, "mistral3");
  EXPECT_EQ(config.textModelType, "ministral3");
  // One name per layer in layer order, matching num_hidden_layers of 3.
  EXPECT_EQ(config.layerTypes, (std::vector<std::string>{"sliding_attention", "full_attention", "sliding_attention"}));
  EXPECT_DOUBLE_EQ(config.ropeTheta, 1000000.0) << "rope_theta inside rope_parameters";
  ASSERT_TRUE(config.ropeScaling);
  EXPECT_EQ(config.ropeScaling->type, "yarn");
  EXPECT_DOUBLE_EQ(config.ropeScaling->factor, 16.0);
  EXPECT_EQ(config.ropeScaling->originalMaxPositionEmbeddings, 16384);
  EXPECT_DOUBLE_EQ(config.ropeScaling->mscaleAllDim, 1.0);
  EXPECT_EQ(config.ropeScaling->llama4ScalingBeta, 0.1);

  // One name for three layers. Code that indexes layerTypes by layer can rely on the length only
  // because such a config is refused here.
  EXPECT_THROW(ModelConfig::parse(R"({"model_type": "ministral3", "hidden_size": 64, "num_hidden_layers": 3,
                                      "num_attention_heads": 4, "vocab_size": 100,
                                      "layer_types": ["full_attention"]})"),
               RuntimeFailure)
      << "a layer_types list that does not name every layer";
}

// The linear layers have their own head counts and sizes beside the ordinary attention heads. The
// partial rotary factor is given twice, 1.0 in text_config and 0.25 in rope_parameters, to tell
// the two sources apart.
TEST(ModelConfigTest, ReadsTheLinearLayersOfAQwen35TextModel) {
  const auto config = ModelConfig::parse(R"({
    "model_type": "qwen3_5",
    "text_config": {"model_type": "qwen3_5_text", "hidden_size": 64, "num_hidden_layers": 4,
                    "num_attention_heads": 4, "vocab_size": 100, "partial_rotary_factor": 1.0,
                    "linear_num_key_heads": 2, "linear_num_value_heads": 4, "linear_key_head_dim": 32,
                    "linear_value_head_dim": 16, "linear_conv_kernel_dim": 4, "full_attention_interval": 4,
                    "shared_expert_intermediate_size": 96,
                    "rope_parameters": {"rope_type": "default", "rope_theta": 10000000, "partial_rotary_factor": 0.25,
                                        "mrope_section": [11, 11, 10]}}
  })");
  EXPECT_EQ(config.textModelType, "qwen3_5_text");
  EXPECT_EQ(config.linearKeyHeads, 2);
  EXPECT_EQ(config.linearValueHeads, 4);
  EXPECT_EQ(config.linearKeyHeadDim, 32);
  EXPECT_EQ(config.linearValueHeadDim, 16);
  EXPECT_EQ(config.linearConvKernel, 4);
  EXPECT_EQ(config.fullAttentionInterval, 4);
  EXPECT_EQ(config.sharedExpertIntermediateSize, 96);
  EXPECT_DOUBLE_EQ(config.partialRotaryFactor, 0.25) << "rope_parameters' factor over the top level's";
  EXPECT_DOUBLE_EQ(config.ropeTheta, 10000000.0);

  // 4 value heads over 3 key heads leaves a remainder of 1, while the 4 over 2 above gives each
  // key head two value heads.
  EXPECT_THROW(ModelConfig::parse(R"({"model_type": "qwen3_5", "hidden_size": 64, "num_hidden_layers": 4,
                                      "num_attention_heads": 4, "vocab_size": 100,
                                      "linear_num_key_heads": 3, "linear_num_value_heads": 4})"),
               RuntimeFailure)
      << "value heads that do not share the key heads evenly";
}

// text_config holds only some of the keys here, so the lookup has to work key by key: the step
// comes from the inner object, and the sizes and use_sliding_window from the outer one.
TEST(ModelConfigTest, ReadsWhichLayersOfAMixtureAreDense) {
  const auto mixture = ModelConfig::parse(R"({
    "model_type": "qwen3_moe", "hidden_size": 64, "num_hidden_layers": 4, "num_attention_heads": 4,
    "vocab_size": 100, "decoder_sparse_step": 3, "use_sliding_window": true,
    "text_config": {"decoder_sparse_step": 2, "mlp_only_layers": [0, "1", 3]}
  })");
  EXPECT_EQ(mixture.decoderSparseStep, 2) << "text_config first";
  // The string "1" is skipped without an error and is not converted, so layer 1 does not end up in
  // the list.
  EXPECT_EQ(mixture.mlpOnlyLayers, (std::vector<std::int64_t>{0, 3})) << "only the integers of the list";
  EXPECT_TRUE(mixture.useSlidingWindow);

  // An explicit null for use_sliding_window reads like an absent key and gives false. The step
  // defaults to 1 and the list of dense layers to empty.
  const auto plain = ModelConfig::parse(R"({
    "model_type": "qwen2", "hidden_size": 64, "num_hidden_layers": 2, "num_attention_heads": 4, "vocab_size": 100,
    "use_sliding_window": null
  })");
  EXPECT_EQ(plain.decoderSparseStep, 1);
  EXPECT_TRUE(plain.mlpOnlyLayers.empty());
  EXPECT_FALSE(plain.useSlidingWindow);
}

// With latent attention the head size is the sum of the parts without and with rotary position,
// not hidden_size divided by the heads.
TEST(ModelConfigTest, ReadsTheLatentAttentionAndRoutingOfGLM47Flash) {
  // GLM 4.7 Flash's sizes: 20 heads do not divide the hidden size, so the head is the query's.
  const auto config = ModelConfig::parse(R"({
    "model_type": "glm4_moe_lite", "hidden_size": 2048, "num_hidden_layers": 47, "num_attention_heads": 20,
    "num_key_value_heads": 20, "vocab_size": 154880, "q_lora_rank": 768, "kv_lora_rank": 512,
    "qk_nope_head_dim": 192, "qk_rope_head_dim": 64, "v_head_dim": 256, "n_routed_experts": 64,
    "n_shared_experts": 1, "num_experts_per_tok": 4, "routed_scaling_factor": 1.8, "n_group": 1, "topk_group": 1,
    "first_k_dense_replace": 1, "topk_method": "noaux_tc", "scoring_func": "sigmoid"
  })");
  // 192 + 64 = 256, whereas 2048 / 20 would be 102.4 and fail the divisibility rule for ordinary
  // heads.
  EXPECT_EQ(config.headDim, 256);
  EXPECT_EQ(config.qLoraRank, 768);
  EXPECT_EQ(config.kvLoraRank, 512);
  EXPECT_EQ(config.vHeadDim, 256);
  EXPECT_EQ(config.numExperts, 64);
  EXPECT_EQ(config.numSharedExperts, 1);
  EXPECT_EQ(config.routedScalingFactor, 1.8);
  EXPECT_EQ(config.firstKDenseReplace, 1);
  EXPECT_EQ(config.topKMethod, "noaux_tc");
  EXPECT_EQ(config.scoringFunction, "sigmoid");

  // A null q_lora_rank leaves the rank empty while kv_lora_rank is still set, so callers have to
  // test for the query rank before using it.
  const auto plain = ModelConfig::parse(R"({"model_type": "glm4_moe_lite", "hidden_size": 64,
    "num_hidden_layers": 2, "num_attention_heads": 4, "vocab_size": 100, "q_lora_rank": null,
    "kv_lora_rank": 32, "qk_nope_head_dim": 16, "qk_rope_head_dim": 8, "v_head_dim": 16})");
  EXPECT_FALSE(plain.qLoraRank.has_value());
  // Group count and layer frequency get a default of 1 here, but the shared experts and the first
  // dense layers stay empty, so a reader of those two has to handle the missing value.
  EXPECT_EQ(plain.numExpertGroups, 1);
  EXPECT_EQ(plain.moeLayerFreq, 1);
  EXPECT_FALSE(plain.numSharedExperts.has_value()) << "left to the family's default";
  EXPECT_FALSE(plain.firstKDenseReplace.has_value());
}

// The layers are described in three ways in turn: a pattern string, a list of block names and a
// list of block objects. All three end up in blockPattern, with M for mamba, E for a mixture, *
// for attention and - for an MLP.
TEST(ModelConfigTest, ReadsTheBlocksAndMamba2MixersOfANemotronHModel) {
  const auto config = ModelConfig::parse(R"({
    "model_type": "nemotron_h", "hidden_size": 64, "num_attention_heads": 4, "vocab_size": 100,
    "hybrid_override_pattern": "ME*M-", "mamba_num_heads": 8, "mamba_head_dim": 16, "ssm_state_size": 32,
    "n_groups": 2, "conv_kernel": 4, "use_conv_bias": false, "layer_norm_epsilon": 1e-5,
    "moe_shared_expert_intermediate_size": 96, "time_step_limit": [0.01, {"__float__": "Infinity"}]
  })");
  EXPECT_EQ(config.blockPattern, "ME*M-");
  EXPECT_EQ(config.numHiddenLayers, 5) << "one layer per block when num_hidden_layers is left out";
  EXPECT_EQ(config.mambaHeads, 8);
  EXPECT_EQ(config.mambaGroups, 2);
  EXPECT_FALSE(config.mambaConvBias);
  // Read from layer_norm_epsilon, as this JSON has no rms_norm_eps.
  EXPECT_DOUBLE_EQ(config.rmsNormEps, 1e-5);
  EXPECT_EQ(config.sharedExpertIntermediateSize, 96);
  EXPECT_DOUBLE_EQ(config.timeStepMin, 0.01);
  // The upper limit arrives as an object that spells out infinity, because JSON has no number for
  // it. Zero stands for no limit, so code that clamps must check for zero first.
  EXPECT_DOUBLE_EQ(config.timeStepMax, 0.0) << "an infinite bound is none";

  const auto listed = ModelConfig::parse(R"({"model_type": "nemotron_h", "hidden_size": 64,
    "num_attention_heads": 4, "vocab_size": 100, "layers_block_type": ["mamba", "moe", "attention", "mlp"]})");
  // The names map one to one in list order: mamba, moe, attention, mlp becomes ME*-.
  EXPECT_EQ(listed.blockPattern, "ME*-");

  // The Puzzle layout: blocks per layer, each mixture sized by its own entry or the config, the
  // steps kept at time_step_min without a time_step_limit, the projections' bias from use_bias.
  const auto puzzle = ModelConfig::parse(R"({"model_type": "nemotron_h", "hidden_size": 64,
    "num_attention_heads": 4, "vocab_size": 100, "n_routed_experts": 16, "num_experts_per_tok": 4,
    "moe_intermediate_size": 32, "time_step_min": 0.001, "time_step_max": 0.1, "use_bias": true,
    "mamba_proj_bias": false, "block_configs": [{"block_type": "linear_attention"},
    {"block_type": "moe", "n_routed_experts": 8, "num_experts_per_tok": 2}, {"block_type": "full_attention"},
    {"block_type": "moe", "moe_intermediate_size": 48}]})");
  // linear_attention counts as a mamba block and full_attention as attention, so the four entries
  // give M, E, * and E.
  EXPECT_EQ(puzzle.blockPattern, "ME*E");
  EXPECT_EQ(puzzle.numHiddenLayers, 4);
  // The entries are kept for all four layers, not just the mixtures, so the layer number is the
  // index. The size is asserted because the lines below index into the vector.
  ASSERT_EQ(puzzle.blockConfigs.size(), 4u);
  EXPECT_EQ(puzzle.blockConfigs[1].experts, 8);
  EXPECT_EQ(puzzle.blockConfigs[1].expertsPerToken, 2);
  // A field that the entry leaves out stays empty and is not filled with the config's 32. The
  // reader has to fall back to the config itself.
  EXPECT_FALSE(puzzle.blockConfigs[1].moeIntermediateSize);
  EXPECT_EQ(puzzle.blockConfigs[3].moeIntermediateSize, 48);
  EXPECT_DOUBLE_EQ(puzzle.timeStepMin, 0.001);
  EXPECT_DOUBLE_EQ(puzzle.timeStepMax, 0.0) << "time_step_max is no bound";
  // use_bias is true and mamba_proj_bias false, so this shows that the former decides.
  EXPECT_TRUE(puzzle.mambaProjectionBias);
}

// Pairs a config with a piece of the message it must raise, which also proves that the intended
// check refused it and not some other one.
TEST(ModelConfigTest, RefusesMissingInconsistentAndOutOfRangeValues) {
  // The members have no braces around them, so a case can append its own. Some cases repeat a key
  // of the base, such as num_hidden_layers with -1; they only work because the later value is the
  // one that gets read.
  const std::string base =
      R"("model_type":"llama","hidden_size":64,"num_hidden_layers":2,"num_attention_heads":4,"vocab_size":100)";
  // Apart from the malformed texts, a case is valid up to the value it tests. In the last one 6
  // heads over 4 groups leaves 2, although 6 * 8 = 48 would divide evenly, so the rule concerns
  // the number of heads. The block_configs cases set moe_intermediate_size so that the missing or
  // excessive expert count is what gets reported.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", "model_type is missing"},
      {"[]", "not a JSON object"},
      {"{\"model_type\":", "not valid JSON"},
      {R"({"model_type":"llama","num_hidden_layers":2,"num_attention_heads":4,"vocab_size":100})",
       "hidden_size is missing"},
      {"{" + base + R"(,"num_key_value_heads":3})", "not a multiple of num_key_value_heads"},
      {R"({"model_type":"llama","hidden_size":65,"num_hidden_layers":2,"num_attention_heads":4,"vocab_size":100})",
       "not a multiple of num_attention_heads"},
      {"{" + base + R"(,"num_hidden_layers":-1})", "out of range"},
      {"{" + base + R"(,"vocab_size":1e12})", "out of range"},
      {"{" + base + R"(,"intermediate_size":"big"})", "not an integer"},
      {"{" + base + R"(,"rope_theta":0})", "rope_theta is not positive"},
      {"{" + base + R"(,"partial_rotary_factor":2})", "partial_rotary_factor"},
      {"{" + base + R"(,"quantization":{"group_size":64,"bits":7}})", "unsupported quantization affine 7-bit"},
      {"{" + base + R"(,"quantization":{"group_size":16,"bits":4}})", "unsupported quantization"},
      {"{" + base + R"(,"quantization":{"group_size":64,"bits":4,"model.lm_head":{"bits":1}}})", "unsupported"},
      {"{" + base + R"(,"quantization":{"group_size":64,"bits":4,"mode":"nf4"}})", "unsupported quantization mode"},
      {"{" + base + R"(,"num_experts":4,"num_experts_per_tok":8})", "num_experts_per_tok"},
      {"{" + base + R"(,"decoder_sparse_step":0})", "decoder_sparse_step is out of range"},
      {"{" + base + R"(,"kv_lora_rank":32,"qk_nope_head_dim":16,"v_head_dim":16})", "qk_rope_head_dim is missing"},
      {"{" + base + R"(,"n_routed_experts":6,"n_group":4,"topk_group":1})", "not a multiple of n_group"},
      {"{" + base + R"(,"n_group":2,"topk_group":3})", "topk_group is out of range"},
      {"{" + base + R"(,"hybrid_override_pattern":"M*X"})", "a block other than"},
      {"{" + base + R"(,"hybrid_override_pattern":"M*-"})", "does not name every layer"},
      {"{" + base + R"(,"layers_block_type":["mamba","dense"]})", "unknown block dense"},
      {"{" + base + R"(,"block_configs":[{"block_type":"mamba"},{"block_type":"dense"}]})", "unknown block dense"},
      {"{" + base + R"(,"block_configs":[{"block_type":"mamba"}]})", "one entry per layer"},
      {"{" + base + R"(,"moe_intermediate_size":8,"block_configs":[{"block_type":"moe","n_routed_experts":4},)"
                    R"({"block_type":"mlp"}]})",
       "lacks its number of experts"},
      {"{" + base + R"(,"moe_intermediate_size":8,"block_configs":[{"block_type":"moe","n_routed_experts":4,)"
                    R"("num_experts_per_tok":5},{"block_type":"mlp"}]})",
       "chooses more experts than it has"},
      {"{" + base + R"(,"mamba_num_heads":6,"mamba_head_dim":8,"ssm_state_size":8,"conv_kernel":4,"n_groups":4})",
       "not a multiple of n_groups"},
  };
  for (const auto& [text, expected] : cases) {
    // Puts the JSON into the failure output, since all cases share the same assertion.
    SCOPED_TRACE(text);
    try {
      ModelConfig::parse(text);
      // Reached only when parse returns. The failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const RuntimeFailure& failure) {
      // Compares a part of the message, which leaves its wording free around the words that
      // matter.
      EXPECT_THAT(failure.message(), ::testing::HasSubstr(expected));
    }
  }
}

}  // namespace
}  // namespace kivo::kit_local_lm_tensors
