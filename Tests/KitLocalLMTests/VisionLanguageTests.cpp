// Vision-language models on generated weights: the tower's features and the whole model's logits
// against the reference model code over real MLX.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <span>

#include "KitLocalLM/DecoderModel.hpp"
#include "KitLocalLM/VisionTower.hpp"
#include "KitLocalLMTensors/SafetensorsFile.hpp"
#include "KitLocalLMTestModels/TestModels.hpp"
#include "LocalModelTestSupport.hpp"
#include "Support/TensorOracle.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_local_lm {
namespace {

namespace models = test_models;
using testing::LocalModelTest;

float largestOf(std::span<const float> values) {
  float largest = 1;
  for (const float v : values) largest = std::max(largest, std::fabs(v));
  return largest;
}

float largestDifference(std::span<const float> a, std::span<const float> b) {
  float worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

std::vector<float> randomPatches(std::int64_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> draw(0.0f, 1.0f);
  std::vector<float> values(static_cast<std::size_t>(count));
  for (auto& v : values) v = draw(random);
  return values;
}

void writeFloats(const std::filesystem::path& path, std::span<const float> values) {
  std::ofstream stream(path, std::ios::binary);
  stream.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size_bytes()));
}

std::string joined(std::span<const TokenID> tokens) {
  std::string text;
  for (const auto token : tokens) text += (text.empty() ? "" : ",") + std::to_string(token);
  return text;
}

// "Hi" <|vision_start|> the image's tokens <|vision_end|> "what?" and three more text tokens the
// test decodes one at a time.
std::vector<TokenID> promptWithImage(std::int64_t imageTokens) {
  std::vector<TokenID> tokens{models::kTurnStart, 'H', 'i', models::kVisionStart};
  tokens.insert(tokens.end(), static_cast<std::size_t>(imageTokens), models::kImagePad);
  for (const TokenID t : {models::kVisionStart + 1, TokenID{'w'}, TokenID{'h'}, TokenID{'a'}, TokenID{'t'}, TokenID{'?'},
                          TokenID{'\n'}, TokenID{'O'}, TokenID{'k'}})
    tokens.push_back(t);
  return tokens;
}

class VisionLanguageTest : public LocalModelTest {};

// A qwen2_vl model of two tower blocks and two language layers, 4-bit, and one image of 4 x 6
// patches (6 merged tokens, more columns than rows so that the row and column positions differ):
// the tower's features and every position's logits within 1e-3 of the largest value of the
// reference. The prompt runs as one pass with the image; the last three tokens are decoded one at a
// time after it, their positions behind the cache's length by what the image took less.
TEST_F(VisionLanguageTest, TowerAndLogitsMatchMLX) {
  models::RandomModel shape;
  shape.modelType = "qwen2_vl";
  shape.heads = 4;
  shape.keyValueHeads = 2;
  shape.headDim = 64;
  const auto directory = kivo::test::makeTempDirectory("vl");
  models::writeRandomModel(directory, shape);
  const auto container = load(directory);
  ASSERT_TRUE(container->configuration().acceptsImages);
  const auto& model = container->model();
  ASSERT_TRUE(model.vision);
  const auto& tower = *model.vision;
  const ImageGrid grid{1, 4, 6};
  const auto patches = randomPatches(grid.patches() * tower.settings().patchValues(), 7);
  const auto tokens = promptWithImage(tower.settings().mergedTokens(grid));

  writeFloats(directory / "pixels.f32", patches);
  const auto out = directory / "oracle.safetensors";
  ASSERT_TRUE(kivo::test::runTensorOracle(
      "vision.js", {"forward", directory.string(), out.string(), joined(tokens), (directory / "pixels.f32").string(),
                    "1,4,6"}));
  const auto file = kit_local_lm_tensors::SafetensorsFile::open(out);
  const auto referenceFeatures = kit_local_lm_tensors::toFloatVector(*file->find("features"));
  const auto referenceLogits = kit_local_lm_tensors::toFloatVector(*file->find("logits"));

  const auto features = tower.encode(patches, grid, {});
  ASSERT_EQ(features.size(), referenceFeatures.size());
  EXPECT_LE(largestDifference(features, referenceFeatures), 1e-3f * largestOf(referenceFeatures));

  const auto vocabulary = static_cast<std::size_t>(model.vocabularySize);
  ASSERT_EQ(referenceLogits.size(), tokens.size() * vocabulary);
  const float tolerance = 1e-3f * largestOf(referenceLogits);
  const std::size_t decoded = 3;
  const auto prompt = std::span(tokens).first(tokens.size() - decoded);
  const ImageGrid grids[] = {grid};
  const auto positions = multimodalPositions(prompt, model.imageTokenId, grids, tower.settings().mergeSize);
  KVCache cache;
  cache.reset(model.cacheRowSizes());
  ForwardScratch scratch;
  const ForwardImages images{features, positions.positions};
  model.forward(prompt, cache, scratch, true, &images);
  for (std::size_t t = 0; t < prompt.size(); ++t) {
    SCOPED_TRACE("prompt position " + std::to_string(t));
    EXPECT_LE(largestDifference(std::span(scratch.logits).subspan(t * vocabulary, vocabulary),
                                std::span(referenceLogits).subspan(t * vocabulary, vocabulary)),
              tolerance);
  }
  cache.positionOffset = positions.offset;
  for (std::size_t t = prompt.size(); t < tokens.size(); ++t) {
    SCOPED_TRACE("decoded position " + std::to_string(t));
    model.forward(std::span(tokens).subspan(t, 1), cache, scratch);
    EXPECT_LE(largestDifference(std::span(scratch.logits).first(vocabulary),
                                std::span(referenceLogits).subspan(t * vocabulary, vocabulary)),
              tolerance);
  }
}

}  // namespace
}  // namespace kivo::kit_local_lm
