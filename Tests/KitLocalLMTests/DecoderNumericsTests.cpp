// The decoder's numbers on generated models with random weights: logits against real MLX, and
// cached decoding against recomputing the whole sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "KitLocalLM/DecoderModel.hpp"
#include "KitLocalLMTensors/SafetensorsFile.hpp"
#include "KitLocalLMTestModels/TestModels.hpp"
#include "LocalModelTestSupport.hpp"
#include "Support/TensorOracle.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_local_lm {
namespace {

namespace models = test_models;
using testing::LocalModelTest;

struct Case {
  const char* name;
  models::RandomModel model;
};

models::RandomModel withType(const char* type) {
  models::RandomModel model;
  model.modelType = type;
  return model;
}

std::vector<Case> cases() {
  std::vector<Case> list;
  list.push_back({"qwen2 4-bit tied with q/k/v biases", withType("qwen2")});
  auto llama = withType("llama");
  llama.tiedEmbeddings = false;
  llama.quantization = models::Quantization{8, 32};
  list.push_back({"llama 8-bit group 32 with its own head", llama});
  // Llama 3's scaling with the original context short enough that the generated model's
  // wavelengths fall on both sides of the smoothed band.
  auto llama3 = withType("llama");
  llama3.ropeTheta = 500000;
  llama3.ropeScalingJSON = R"({"rope_type": "llama3", "factor": 8.0, "low_freq_factor": 1.0, "high_freq_factor": 4.0, )"
                           R"("original_max_position_embeddings": 64})";
  list.push_back({"llama with llama3 rope scaling", llama3});
  list.push_back({"qwen3 with q/k norms", withType("qwen3")});
  auto mistral = withType("mistral");
  mistral.headDim = 96;  // not hidden / heads
  mistral.slidingWindow = 5;
  list.push_back({"mistral with an explicit head size and a sliding window", mistral});
  auto phi = withType("phi3");
  phi.partialRotaryFactor = 0.75;
  phi.maxPositionEmbeddings = 4096;
  std::string factors;
  for (int i = 0; i < 24; ++i) factors += (i ? "," : "") + std::to_string(1.0 + 0.25 * i);
  // As Phi-4-mini writes it: the original context at the top level, not in rope_scaling.
  phi.ropeScalingJSON =
      R"({"type": "longrope", "long_factor": [)" + factors + R"(], "short_factor": [)" + factors + R"(]})";
  phi.extraConfigJSON = R"({"original_max_position_embeddings": 256})";
  phi.tiedEmbeddings = false;
  list.push_back({"phi3 fused with partial rotary and longrope", phi});
  // Ministral 3's layout with YaRN, its query scale by position (a short original context, so that
  // the positions reach its second step) and one sliding-window layer.
  auto ministral = withType("mistral3");
  ministral.tiedEmbeddings = false;
  ministral.layers = 3;
  ministral.ropeScalingJSON =
      R"({"rope_type": "yarn", "type": "yarn", "factor": 16.0, "original_max_position_embeddings": 6, )"
      R"("beta_fast": 32.0, "beta_slow": 1.0, "mscale": 1.0, "mscale_all_dim": 0.5, "llama_4_scaling_beta": 0.1})";
  ministral.slidingWindow = 4;
  ministral.extraConfigJSON = R"({"layer_types": ["full_attention", "sliding_attention", "full_attention"]})";
  list.push_back({"mistral3 (ministral3) with yarn, query scaling and a sliding layer", ministral});
  // Qwen 3.5's layout: gated delta-rule layers on both sides of an attention layer with an output
  // gate and a quarter of each head rotated; two value heads share each key head.
  auto hybrid = withType("qwen3_5");
  hybrid.layers = 3;
  hybrid.partialRotaryFactor = 0.25;
  hybrid.tiedEmbeddings = false;
  list.push_back({"qwen3_5 with linear layers around a gated attention layer", hybrid});
  // Qwen 3.5's mixture: eight experts, top 2 renormalised by default, a shared expert behind its
  // gate, the routers in 8 bits.
  auto hybridMoe = withType("qwen3_5_moe");
  hybridMoe.layers = 2;
  hybridMoe.partialRotaryFactor = 0.25;
  hybridMoe.experts = 8;
  hybridMoe.expertsPerToken = 2;
  hybridMoe.expertIntermediateSize = 128;
  hybridMoe.sharedExpertIntermediateSize = 192;
  list.push_back({"qwen3_5_moe with a shared expert in every layer", hybridMoe});
  // Gemma 4 E2B's layout: one key-value head, sliding layers within 4 positions between full
  // layers of twice the head size (a quarter of it turned), per-layer inputs, and the last two
  // layers (one of each type, their MLPs twice as wide) on the caches of earlier ones.
  auto gemma = withType("gemma4");
  gemma.layers = 6;
  gemma.keyValueHeads = 1;
  gemma.slidingWindow = 4;
  list.push_back({"gemma4 (E2B layout) with per-layer inputs and shared caches", gemma});
  // The larger ones' layout: no per-layer inputs or sharing, the full layers' values their keys'
  // projection over their own number of key-value heads.
  auto gemmaDense = withType("gemma4");
  gemmaDense.layers = 3;
  gemmaDense.kvSharedLayers = 0;
  gemmaDense.perLayerInputWidth = 0;
  gemmaDense.keysAsValues = true;
  gemmaDense.globalKeyValueHeads = 1;
  list.push_back({"gemma4 with values from the keys on full layers", gemmaDense});
  // The 26B-A4B rows' layout: that one with experts beside every layer's MLP.
  auto gemmaMoe = gemmaDense;
  gemmaMoe.experts = 8;
  gemmaMoe.expertsPerToken = 2;
  gemmaMoe.expertIntermediateSize = 128;
  list.push_back({"gemma4 (26B-A4B layout) with experts beside the MLP", gemmaMoe});
  // gpt-oss's layout: mxfp4 experts with biases behind an 8-bit router, sinks in every layer's
  // attention, sliding layers (within 4 positions) alternating with full ones as the default
  // layer_types gives, and its YaRN rotary embedding; a SwiGLU limit of 1 that the experts' inputs
  // pass often.
  auto gptOss = withType("gpt_oss");
  gptOss.swigluLimit = 1.0;
  gptOss.layers = 4;
  gptOss.experts = 8;
  gptOss.expertsPerToken = 2;
  gptOss.intermediateSize = 128;
  gptOss.slidingWindow = 4;
  gptOss.writeLayerTypes = false;
  gptOss.ropeTheta = 150000;
  gptOss.ropeScalingJSON = R"({"rope_type": "yarn", "factor": 32.0, "beta_fast": 32.0, "beta_slow": 1.0, )"
                           R"("truncate": false, "original_max_position_embeddings": 4096})";
  list.push_back({"gpt_oss with mxfp4 experts, sinks and alternating sliding layers", gptOss});
  // GLM 4.7 Flash's layout: latent attention with low-rank queries, one dense layer, then eight
  // experts in four groups (the best two kept), top 2 by the biased sigmoid, beside a shared
  // expert; and the same with one query projection and no groups.
  auto glm = withType("glm4_moe_lite");
  glm.layers = 3;
  glm.experts = 8;
  glm.expertsPerToken = 2;
  glm.expertIntermediateSize = 128;
  glm.expertGroups = 4;
  glm.expertGroupsKept = 2;
  list.push_back({"glm4_moe_lite with latent attention and grouped sigmoid routing", glm});
  auto glmPlain = glm;
  glmPlain.layers = 2;
  glmPlain.queryRank = 0;
  glmPlain.expertGroups = 1;
  glmPlain.expertGroupsKept = 1;
  glmPlain.seed = 7;
  list.push_back({"glm4_moe_lite with one query projection", glmPlain});
  // Nemotron 3's hybrid layout: Mamba-2 mixers (two groups of two heads) on both sides of an
  // attention block without rotary embedding, a mixture of squared-ReLU experts (four groups, the
  // best two kept, top 2 of 8 renormalised) beside a shared one, and a squared-ReLU MLP.
  auto nemotron = withType("nemotron_h");
  nemotron.blockPattern = "ME*M-";
  nemotron.layers = 5;
  nemotron.experts = 8;
  nemotron.expertsPerToken = 2;
  nemotron.expertIntermediateSize = 128;
  nemotron.sharedExpertIntermediateSize = 192;
  nemotron.expertGroups = 4;
  nemotron.expertGroupsKept = 2;
  nemotron.routedScale = 2.5;
  list.push_back({"nemotron_h with Mamba-2, attention, experts and an MLP", nemotron});
  // Nemotron 3 Super's latent mixture: the experts work in 128 of the 256 hidden values.
  auto latentMoe = nemotron;
  latentMoe.blockPattern = "E*ME";
  latentMoe.layers = 4;
  latentMoe.expertLatentSize = 128;
  latentMoe.expertGroups = 1;
  latentMoe.expertGroupsKept = 1;
  latentMoe.seed = 5;
  list.push_back({"nemotron_h with a latent mixture", latentMoe});
  // The Puzzle layout (Nemotron 3.5 Bolt's): block_configs, one mixture with its own experts,
  // choice and size, the other with its own count and size and the config's choice; steps clipped
  // from below by time_step_min; the head in bf16.
  auto puzzle = nemotron;
  puzzle.blockPattern = "ME*EM-";
  puzzle.layers = 6;
  puzzle.experts = 16;
  puzzle.expertsPerToken = 3;
  puzzle.puzzleMixtures = {{8, 2, 128}, {4, std::nullopt, 64}};
  puzzle.seed = 11;
  list.push_back({"nemotron_h in the Puzzle layout with per-layer mixtures", puzzle});
  auto moe = withType("qwen3_moe");
  moe.experts = 8;
  moe.expertsPerToken = 2;
  moe.expertIntermediateSize = 128;
  list.push_back({"qwen3_moe with 8 experts, top 2", moe});
  auto dense = withType("llama");
  dense.quantization.reset();
  list.push_back({"llama with bf16 weights", dense});
  return list;
}

const std::vector<TokenID> kTokens{72, 101, 108, 108, 111, 44, 32, 258, 257, 119, 111, 114, 108, 100};

std::vector<float> oracleLogits(const std::filesystem::path& model) {
  const auto out = model / "oracle.safetensors";
  std::string ids;
  for (const auto token : kTokens) ids += (ids.empty() ? "" : ",") + std::to_string(token);
  if (!kivo::test::runTensorOracle("forward.js", {model.string(), out.string(), ids})) return {};
  const auto file = kit_local_lm_tensors::SafetensorsFile::open(out);
  return kit_local_lm_tensors::toFloatVector(*file->find("logits"));
}

float largestMagnitude(const std::vector<float>& values) {
  float largest = 1;
  for (const float v : values) largest = std::max(largest, std::fabs(v));
  return largest;
}

class DecoderNumericsTest : public LocalModelTest {
 protected:
  // A random model of `shape` written into `directory` and loaded as the runtime loads by default.
  std::shared_ptr<ModelContainer> loadRandom(const models::RandomModel& shape, const std::filesystem::path& directory) {
    models::writeRandomModel(directory, shape);
    return load(directory);
  }
};

std::size_t largestAt(std::span<const float> row) {
  return static_cast<std::size_t>(std::max_element(row.begin(), row.end()) - row.begin());
}

// The runtime as it loads by default against the reference model code over real MLX, both in
// float32 from the same weights, so that they differ only by the order of sums: within 1e-3 of the
// largest logit, with the same most likely token at every position. Both ways the runtime takes
// tokens: the prompt's pass over the whole sequence, and the generated tokens' decode, one token
// at a time through the cache.
TEST_F(DecoderNumericsTest, LogitsMatchMLX) {
  for (const auto& [name, shape] : cases()) {
    SCOPED_TRACE(name);
    const auto directory = kivo::test::makeTempDirectory("model");
    const auto container = loadRandom(shape, directory);
    const auto& model = container->model();
    const auto vocabulary = static_cast<std::size_t>(model.vocabularySize);
    const auto reference = oracleLogits(directory);
    ASSERT_EQ(reference.size(), kTokens.size() * vocabulary);
    const float tolerance = 1e-3f * largestMagnitude(reference);
    const auto check = [&](std::span<const float> ours, std::size_t position) {
      const auto expected = std::span(reference).subspan(position * vocabulary, vocabulary);
      float worst = 0;
      for (std::size_t v = 0; v < vocabulary; ++v) worst = std::max(worst, std::fabs(ours[v] - expected[v]));
      EXPECT_LE(worst, tolerance) << "position " << position << ", largest logit " << largestMagnitude(reference);
      EXPECT_EQ(largestAt(ours), largestAt(expected)) << "position " << position;
    };

    KVCache cache;
    cache.reset(model.cacheRowSizes());
    ForwardScratch scratch;
    {
      SCOPED_TRACE("the whole sequence at once");
      model.forward(kTokens, cache, scratch, true);
      for (std::size_t t = 0; t < kTokens.size(); ++t)
        check(std::span(scratch.logits).subspan(t * vocabulary, vocabulary), t);
    }
    {
      SCOPED_TRACE("one token at a time");
      cache.reset(model.cacheRowSizes());
      for (std::size_t t = 0; t < kTokens.size(); ++t) {
        model.forward(std::span(kTokens).subspan(t, 1), cache, scratch);
        check(std::span(scratch.logits).first(vocabulary), t);
      }
    }
  }
}

// Token by token through the cache, and in uneven chunks, gives the rows of the single pass to
// 1e-4 of the largest logit.
TEST_F(DecoderNumericsTest, CachedDecodingMatchesRecomputing) {
  for (const auto& [name, shape] : cases()) {
    SCOPED_TRACE(name);
    const auto directory = kivo::test::makeTempDirectory("model");
    const auto container = loadRandom(shape, directory);
    const auto& model = container->model();
    const auto vocabulary = static_cast<std::size_t>(model.vocabularySize);
    KVCache cache;
    cache.reset(model.cacheRowSizes());
    ForwardScratch scratch;
    model.forward(kTokens, cache, scratch, true);
    const std::vector<float> whole(scratch.logits.begin(),
                                   scratch.logits.begin() + static_cast<std::ptrdiff_t>(kTokens.size() * vocabulary));
    const float tolerance = 1e-4f * largestMagnitude(whole);
    const auto rowError = [&](std::size_t row) {
      float worst = 0;
      for (std::size_t v = 0; v < vocabulary; ++v) {
        worst = std::max(worst, std::fabs(scratch.logits[v] - whole[row * vocabulary + v]));
      }
      return worst;
    };

    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}}) {
      cache.reset(model.cacheRowSizes());
      for (std::size_t start = 0; start < kTokens.size(); start += chunk) {
        const auto count = std::min(chunk, kTokens.size() - start);
        model.forward(std::span(kTokens).subspan(start, count), cache, scratch);
        ASSERT_LE(rowError(start + count - 1), tolerance) << "chunks of " << chunk << ", token " << start + count - 1;
      }
    }
    // A truncated cache continues as if the rest had never been there, from where it says it ends:
    // a recurrent state goes back to its checkpoint at or before the cut, or to the start.
    const bool recurrent = model.hasRecurrentLayers();
    const auto resume = [&](std::size_t cut, std::int64_t expectedLength) {
      cache.truncate(static_cast<std::int64_t>(cut));
      EXPECT_EQ(cache.length(), expectedLength) << "cut at " << cut;
      const auto from = static_cast<std::size_t>(cache.length());
      model.forward(std::span(kTokens).subspan(from, cut + 1 - from), cache, scratch);
      EXPECT_LE(rowError(cut), tolerance) << "cut at " << cut;
    };
    resume(3, recurrent ? 0 : 3);
    // A checkpoint at 6: a cut at 9 goes back to it, a cut at 4 before it to the start.
    cache.reset(model.cacheRowSizes());
    model.forward(std::span(kTokens).first(6), cache, scratch);
    cache.checkpoint();
    model.forward(std::span(kTokens).subspan(6), cache, scratch);
    resume(9, recurrent ? 6 : 9);
    resume(4, recurrent ? 0 : 4);
  }
}

}  // namespace
}  // namespace kivo::kit_local_lm
