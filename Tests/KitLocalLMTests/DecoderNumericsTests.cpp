// The decoder's numbers on generated models with random weights: logits against real MLX, and
// cached decoding against recomputing the whole sequence.

#include <gtest/gtest.h>

#include <cmath>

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
  phi.ropeScalingJSON = R"({"type": "longrope", "long_factor": [)" + factors + R"(], "short_factor": [)" + factors +
                        R"(], "original_max_position_embeddings": 256})";
  phi.tiedEmbeddings = false;
  list.push_back({"phi3 fused with partial rotary and longrope", phi});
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

class DecoderNumericsTest : public LocalModelTest {};

// Both sides compute in float32 from the same dequantised weights, so they differ only by the
// order of sums: within 1e-3 of the largest logit.
TEST_F(DecoderNumericsTest, LogitsMatchMLX) {
  for (const auto& [name, shape] : cases()) {
    SCOPED_TRACE(name);
    const auto directory = kivo::test::makeTempDirectory("model");
    models::writeRandomModel(directory, shape);
    const auto container = load(directory, {2, true});
    const auto& model = container->model();
    KVCache cache;
    cache.reset(static_cast<std::int64_t>(model.layers.size()), model.kvRowSize());
    ForwardScratch scratch;
    model.forward(kTokens, cache, scratch, true);
    const std::vector<float> ours(
        scratch.logits.begin(),
        scratch.logits.begin() + static_cast<std::ptrdiff_t>(kTokens.size()) * model.vocabularySize);
    const auto reference = oracleLogits(directory);
    ASSERT_EQ(reference.size(), ours.size());
    const float tolerance = 1e-3f * largestMagnitude(reference);
    float worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::fabs(ours[i] - reference[i]));
    EXPECT_LE(worst, tolerance) << "largest logit " << largestMagnitude(reference);
  }
}

// Token by token through the cache, and in uneven chunks, gives the rows of the single pass: in
// float to 1e-4 of the largest logit; with the decode input rounded to 8 bits (the default for
// generated tokens; about 3.5 % at worst on these random models) to 5e-2.
TEST_F(DecoderNumericsTest, CachedDecodingMatchesRecomputing) {
  for (const auto& [name, shape] : cases()) {
    for (const bool exact : {true, false}) {
      // A mixture of experts is not continuous: a rounded input may send a token to another expert.
      if (!exact && shape.experts > 0) continue;
      SCOPED_TRACE(std::string(name) + (exact ? ", float decode" : ", int8 decode input"));
      const auto directory = kivo::test::makeTempDirectory("model");
      models::writeRandomModel(directory, shape);
      const auto container = load(directory, {2, exact});
      const auto& model = container->model();
      const auto vocabulary = static_cast<std::size_t>(model.vocabularySize);
      KVCache cache;
      cache.reset(static_cast<std::int64_t>(model.layers.size()), model.kvRowSize());
      ForwardScratch scratch;
      model.forward(kTokens, cache, scratch, true);
      const std::vector<float> whole(scratch.logits.begin(),
                                     scratch.logits.begin() + static_cast<std::ptrdiff_t>(kTokens.size() * vocabulary));
      const float tolerance = (exact ? 1e-4f : 5e-2f) * largestMagnitude(whole);
      const auto rowError = [&](std::size_t row) {
        float worst = 0;
        for (std::size_t v = 0; v < vocabulary; ++v) {
          worst = std::max(worst, std::fabs(scratch.logits[v] - whole[row * vocabulary + v]));
        }
        return worst;
      };

      for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}}) {
        cache.reset(static_cast<std::int64_t>(model.layers.size()), model.kvRowSize());
        for (std::size_t start = 0; start < kTokens.size(); start += chunk) {
          const auto count = std::min(chunk, kTokens.size() - start);
          model.forward(std::span(kTokens).subspan(start, count), cache, scratch);
          ASSERT_LE(rowError(start + count - 1), tolerance) << "chunks of " << chunk << ", token " << start + count - 1;
        }
      }
      // A truncated cache continues as if the rest had never been there.
      cache.truncate(3);
      model.forward(std::span(kTokens).subspan(3, 1), cache, scratch);
      EXPECT_LE(rowError(3), tolerance);
    }
  }
}

}  // namespace
}  // namespace kivo::kit_local_lm
