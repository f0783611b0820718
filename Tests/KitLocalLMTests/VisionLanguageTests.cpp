// Vision-language models on generated weights: the tower's features and the whole model's logits
// against the reference model code over real MLX, the image processor's sizes and patches, and an
// image prompt answered through a chat session.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <random>
#include <span>

#include "KitLocalLM/DecoderModel.hpp"
#include "KitLocalLM/ImagePreprocessing.hpp"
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
  for (const TokenID t : {models::kVisionStart + 1, TokenID{'w'}, TokenID{'h'}, TokenID{'a'}, TokenID{'t'},
                          TokenID{'?'}, TokenID{'\n'}, TokenID{'O'}, TokenID{'k'}})
    tokens.push_back(t);
  return tokens;
}

// A PNG of RGB rows written as stored (uncompressed) deflate blocks.
void writePNG(const std::filesystem::path& path, const RGBImage& image) {
  const auto crc = [](std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xffffffffu;
    for (const auto b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
  };
  const auto big = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    big(file, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    big(file, crc(body));
  };
  std::vector<std::uint8_t> header;
  big(header, static_cast<std::uint32_t>(image.width));
  big(header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  chunk("IHDR", header);
  std::vector<std::uint8_t> raw;
  for (std::int64_t y = 0; y < image.height; ++y) {
    raw.push_back(0);  // no filter
    const auto row = image.pixels.begin() + y * image.width * 3;
    raw.insert(raw.end(), row, row + image.width * 3);
  }
  std::vector<std::uint8_t> deflate{0x78, 0x01};
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const auto size = static_cast<std::uint16_t>(std::min<std::size_t>(65535, raw.size() - at));
    deflate.push_back(at + size == raw.size() ? 1 : 0);
    deflate.insert(deflate.end(), {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                   static_cast<std::uint8_t>(~size), static_cast<std::uint8_t>(~size >> 8)});
    deflate.insert(deflate.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  std::uint32_t a = 1, b = 0;
  for (const auto v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  big(deflate, (b << 16) | a);
  chunk("IDAT", deflate);
  chunk("IEND", {});
  std::ofstream stream(path, std::ios::binary);
  stream.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

RGBImage randomImage(std::int64_t width, std::int64_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  RGBImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 3))};
  for (auto& v : image.pixels) v = static_cast<std::uint8_t>(byte(random));
  return image;
}

// The reference model's logits of `tokens` with one image of 4 x 6 `patches`, and the tower's
// features of the image; none when the oracle fails.
struct Reference {
  std::vector<float> logits, features;
};
std::optional<Reference> referenceForward(const std::filesystem::path& directory, std::span<const TokenID> tokens,
                                          std::span<const float> patches, const ImageGrid& grid = {1, 4, 6}) {
  writeFloats(directory / "pixels.f32", patches);
  const auto out = directory / "oracle.safetensors";
  const auto gridText =
      std::to_string(grid.frames) + "," + std::to_string(grid.rows) + "," + std::to_string(grid.columns);
  if (!kivo::test::runTensorOracle("vision.js", {"forward", directory.string(), out.string(), joined(tokens),
                                                 (directory / "pixels.f32").string(), gridText})) {
    return std::nullopt;
  }
  const auto file = kit_local_lm_tensors::SafetensorsFile::open(out);
  return Reference{kit_local_lm_tensors::toFloatVector(*file->find("logits")),
                   kit_local_lm_tensors::toFloatVector(*file->find("features"))};
}

// The reference processor's patches of an image already at its size, by the folder's
// preprocessor_config.json; none when the oracle fails.
std::optional<std::vector<float>> referencePatches(const std::filesystem::path& directory, const RGBImage& image) {
  {
    std::ofstream raw(directory / "picture.rgb", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
  }
  const auto out = directory / "patches.safetensors";
  if (!kivo::test::runTensorOracle("vision.js", {"patches", (directory / "preprocessor_config.json").string(),
                                                 (directory / "picture.rgb").string(), std::to_string(image.height),
                                                 std::to_string(image.width), out.string()})) {
    return std::nullopt;
  }
  return kit_local_lm_tensors::toFloatVector(*kit_local_lm_tensors::SafetensorsFile::open(out)->find("patches"));
}

// The logits of `tokens` within 1e-3 of the largest reference value: all but the last three
// tokens as a prompt in chunks of five, as a chat session runs it (the image's tokens straddle
// chunks, each taking its share of the features), then the last three decoded one at a time,
// their positions behind the cache's length by what the image took less.
void expectLogitsInChunks(const ModelContainer::Model& model, std::span<const TokenID> tokens,
                          const PromptImages& prompted, std::span<const float> referenceLogits,
                          std::size_t chunkSize = 5) {
  const auto vocabulary = static_cast<std::size_t>(model.vocabularySize);
  ASSERT_EQ(referenceLogits.size(), tokens.size() * vocabulary);
  const float tolerance = 1e-3f * largestOf(referenceLogits);
  const auto prompt = tokens.first(tokens.size() - 3);
  KVCache cache;
  cache.reset(model.cacheRowSizes());
  ForwardScratch scratch;
  std::size_t featureRow = 0;
  for (std::size_t first = 0; first < prompt.size(); first += chunkSize) {
    const auto chunk = prompt.subspan(first, std::min<std::size_t>(chunkSize, prompt.size() - first));
    const auto imageTokens = static_cast<std::size_t>(
        std::count(chunk.begin(), chunk.end(), static_cast<TokenID>(model.imageTokenId)));
    const auto images = prompted.chunk(first, chunk.size(), featureRow, imageTokens, model.hiddenSize);
    featureRow += imageTokens;
    model.forward(chunk, cache, scratch, true, &images);
    for (std::size_t t = 0; t < chunk.size(); ++t) {
      SCOPED_TRACE("prompt position " + std::to_string(first + t));
      EXPECT_LE(largestDifference(std::span(scratch.logits).subspan(t * vocabulary, vocabulary),
                                  referenceLogits.subspan((first + t) * vocabulary, vocabulary)),
                tolerance);
    }
  }
  cache.positionOffset = prompted.positions.offset;
  for (std::size_t t = prompt.size(); t < tokens.size(); ++t) {
    SCOPED_TRACE("decoded position " + std::to_string(t));
    model.forward(tokens.subspan(t, 1), cache, scratch);
    EXPECT_LE(largestDifference(std::span(scratch.logits).first(vocabulary),
                                referenceLogits.subspan(t * vocabulary, vocabulary)),
              tolerance);
  }
}

// A tower that keeps the language model's own positions (pixtral's, gemma4's): its features of one
// image against the reference's within 1e-3 of the largest, and the logits as above.
void expectFeaturesAndLogits(const ModelContainer::Model& model, const std::filesystem::path& directory,
                             std::span<const TokenID> tokens, std::span<const float> patches, const ImageGrid& grid,
                             std::size_t chunkSize = 5) {
  const auto reference = referenceForward(directory, tokens, patches, grid);
  ASSERT_TRUE(reference);
  const auto& [referenceLogits, referenceFeatures] = *reference;
  const auto encoded = model.vision->encode(patches, grid, {});
  ASSERT_EQ(encoded.merged.size(), referenceFeatures.size());
  EXPECT_LE(largestDifference(encoded.merged, referenceFeatures), 1e-3f * largestOf(referenceFeatures));
  expectLogitsInChunks(model, tokens, PromptImages{encoded.merged, {}, {}}, referenceLogits, chunkSize);
}

class VisionLanguageTest : public LocalModelTest {
 protected:
  // "What is it?" with the image `png` through a chat session (prompt chunks of five tokens, so
  // that image tokens straddle chunks): its prompt is `expected` and its one-token reply the
  // reference model's most likely token after `expected` with the image's 4 x 6 `patches`.
  template <class Container>
  void answersAsTheReference(const Container& container, const std::filesystem::path& directory,
                             const std::vector<TokenID>& expected, std::span<const float> patches,
                             const std::filesystem::path& png, const ImageGrid& grid = {1, 4, 6}) {
    const auto reference = referenceForward(directory, expected, patches, grid);
    ASSERT_TRUE(reference);
    const auto& logits = reference->logits;
    const auto vocabulary = static_cast<std::size_t>(container->model().vocabularySize);
    ASSERT_EQ(logits.size(), expected.size() * vocabulary);
    const auto last = std::span(logits).last(vocabulary);
    const auto best = static_cast<TokenID>(std::max_element(last.begin(), last.end()) - last.begin());
    ASSERT_TRUE(best == '\n' || (best >= 32 && best < 127))
        << "the fixture's first token " << best << " is neither a line break nor a printable byte";

    ChatSessionOptions options;
    options.parameters.temperature = 0;
    options.parameters.maxTokens = 1;
    options.parameters.prefillStepSize = 5;
    ChatSession session(container, options);
    const auto reply = run(session, {ChatMessage::user("What is it?", {png})});
    ASSERT_FALSE(reply.failure) << reply.failureText();
    EXPECT_EQ(reply.info().promptTokenCount, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(reply.text(), std::string(1, static_cast<char>(best)));
  }
};

// A generated vision-language model of `type`: qwen2_vl, qwen3_vl, or qwen3_5 and qwen3_5_moe with
// their tower (a gated delta-rule layer, then an attention layer a quarter of whose heads turns;
// qwen3_5_moe's with eight experts, two chosen, beside its shared one).
models::RandomModel visionShape(const std::string& type, std::uint32_t seed = 1) {
  models::RandomModel shape;
  shape.modelType = type;
  shape.seed = seed;
  if (type == "qwen3_5" || type == "qwen3_5_moe") {
    shape.qwen35Tower = true;
    shape.partialRotaryFactor = 0.25;
    shape.tiedEmbeddings = false;
  }
  if (type == "qwen3_5_moe") {
    shape.experts = 8;
    shape.expertsPerToken = 2;
    shape.expertIntermediateSize = 128;
    shape.sharedExpertIntermediateSize = 192;
  }
  return shape;
}

// Each vision-language type, 4-bit with two language layers, and one image of 4 x 6 patches (6
// merged tokens, more columns than rows so that the row and column positions differ): the
// tower's features and every position's logits within 1e-3 of the largest value of the reference.
// qwen2_vl's tower has two blocks; qwen3_vl's three, with its 4 x 4 position grid spread over the
// image's and deepstack mergers after the first two, whose features the two language layers add;
// qwen3_5's two without deepstack mergers, its attention layer turning only part of each head.
// The prompt runs in chunks with the image; the last three tokens are decoded one at a time after
// it, their positions behind the cache's length by what the image took less.
TEST_F(VisionLanguageTest, TowerAndLogitsMatchMLX) {
  for (const char* type : {"qwen2_vl", "qwen3_vl", "qwen3_5", "qwen3_5_moe"}) {
    SCOPED_TRACE(type);
    auto shape = visionShape(type);
    shape.visionTower.depth = std::string(type) == "qwen3_vl" ? 3 : 2;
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

    const auto reference = referenceForward(directory, tokens, patches);
    ASSERT_TRUE(reference);
    const auto& [referenceLogits, referenceFeatures] = *reference;

    const auto encoded = tower.encode(patches, grid, {});
    const auto& features = encoded.merged;
    ASSERT_EQ(features.size(), referenceFeatures.size());
    EXPECT_EQ(encoded.deepstack.size(), std::string(type) == "qwen3_vl" ? 2u : 0u);
    EXPECT_LE(largestDifference(features, referenceFeatures), 1e-3f * largestOf(referenceFeatures));

    const ImageGrid grids[] = {grid};
    const auto prompt = std::span(tokens).first(tokens.size() - 3);
    const auto positions = multimodalPositions(prompt, model.imageTokenId, grids, tower.settings().mergeSize);
    expectLogitsInChunks(model, tokens, PromptImages{features, encoded.deepstack, positions}, referenceLogits);
  }
}

// The processor's fitted sizes as its reference computes them: the nearest multiples of 28 (a tie
// rounded to even), shrunk into max_pixels or grown into min_pixels keeping the aspect.
TEST(ImagePreprocessingTest, FitsSizesToThePatchGridWithinThePixelBounds) {
  const ImageProcessorSettings defaults;
  const struct {
    std::int64_t height, width, fittedHeight, fittedWidth;
  } cases[] = {{480, 640, 476, 644}, {42, 70, 56, 56},     {2000, 3000, 812, 1204},
               {10, 20, 56, 84},     {14, 1400, 28, 1400}, {1080, 1920, 728, 1316}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " x " + std::to_string(c.width));
    EXPECT_EQ(fittedSize(c.height, c.width, defaults), std::pair(c.fittedHeight, c.fittedWidth));
  }
  EXPECT_THROW(fittedSize(10, 2010, defaults), RuntimeFailure);

  // A flat colour stays flat through bicubic resampling either way; the same size is the image.
  RGBImage flat{30, 20, {}};
  for (std::int64_t i = 0; i < 30 * 20; ++i) flat.pixels.insert(flat.pixels.end(), {200, 10, 90});
  for (const auto& [width, height] : {std::pair{56, 28}, std::pair{7, 5}}) {
    const auto resized = resizeBicubic(flat, width, height);
    ASSERT_EQ(resized.pixels.size(), static_cast<std::size_t>(width * height * 3));
    for (std::size_t i = 0; i < resized.pixels.size(); i += 3) {
      ASSERT_EQ(resized.pixels[i], 200);
      ASSERT_EQ(resized.pixels[i + 1], 10);
      ASSERT_EQ(resized.pixels[i + 2], 90);
    }
  }
  const auto random = randomImage(9, 7, 3);
  EXPECT_EQ(resizeBicubic(random, 9, 7).pixels, random.pixels);
}

// The read_image tool's fixtures, written by libpng and libjpeg (make-images.cpp): the PNG's
// pixels exactly, the JPEG's size; other bytes are refused whatever the file is called.
TEST(ImagePreprocessingTest, DecodesPNGAndJPEG) {
  const auto images = std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "BuiltInFileToolsTests" / "Images";
  const auto png = decodeImage(images / "tiny.png");
  ASSERT_EQ(png.width, 3);
  ASSERT_EQ(png.height, 2);
  std::vector<std::uint8_t> expected(18);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>(i * 37);
  EXPECT_EQ(png.pixels, expected);
  const auto jpeg = decodeImage(images / "photo.jpg");
  EXPECT_EQ(jpeg.width, 4);
  EXPECT_EQ(jpeg.height, 3);
  EXPECT_EQ(jpeg.pixels.size(), 36u);
  const auto directory = kivo::test::makeTempDirectory("image");
  writeFloats(directory / "not-an-image.png", std::vector<float>(16, 1.0f));
  EXPECT_THROW(decodeImage(directory / "not-an-image.png"), RuntimeFailure);
  EXPECT_THROW(decodeImage(images / "canvas.webp"), RuntimeFailure);
  auto truncated = images / "tiny.png";
  {
    std::ifstream in(truncated, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bytes.resize(bytes.size() / 2);
    std::ofstream out(directory / "truncated.png", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_THROW(decodeImage(directory / "truncated.png"), RuntimeFailure);
}

// An image prompt through a chat session on the generated qwen2_vl model: the PNG decoded and laid
// out in the reference processor's patches, the template's placeholder widened to the image's six
// merged tokens, the prompt run in chunks of five tokens (so that image tokens straddle chunks),
// and the reply's first token the reference model's most likely one after that prompt.
TEST_F(VisionLanguageTest, AnswersAnImagePromptThroughAChatSession) {
  // Weights whose most likely first token is a printable byte, which the reply shows as itself.
  const struct {
    const char* type;
    std::uint32_t seed;
  } cases[] = {{"qwen2_vl", 2}, {"qwen3_vl", 5}, {"qwen3_5", 9}};
  for (const auto& [type, seed] : cases) {
    SCOPED_TRACE(type);
    const auto shape = visionShape(type, seed);
    const auto directory = kivo::test::makeTempDirectory("vl");
    models::writeRandomModel(directory, shape);
    {
      std::ofstream preprocessor(directory / "preprocessor_config.json");
      preprocessor << R"({"min_pixels": 64, "max_pixels": 4096, "patch_size": 4, "temporal_patch_size": 2,)"
                   << R"( "merge_size": 2, "image_mean": [0.5, 0.4, 0.3], "image_std": [0.2, 0.25, 0.3]})";
    }
    const auto image = randomImage(24, 16, 11);
    const auto png = directory / "picture.png";
    writePNG(png, image);
    const auto reference = referencePatches(directory, image);
    ASSERT_TRUE(reference);
    const auto& referencePatches = *reference;
    const auto ours = prepareImage(png, ImageProcessorSettings::read(directory, {}), {});
    EXPECT_EQ(ours.grid.rows, 4);
    EXPECT_EQ(ours.grid.columns, 6);
    ASSERT_EQ(ours.values.size(), referencePatches.size());
    EXPECT_LE(largestDifference(ours.values, referencePatches), 1e-5f);

    const auto container = load(directory);
    // The prompt as the template writes it, the placeholder widened to the image's merged tokens.
    std::vector<TokenID> expected{models::kTurnStart};
    const auto text = [&](std::string_view bytes) {
      for (const char c : bytes) expected.push_back(static_cast<unsigned char>(c));
    };
    text("user\n");
    expected.push_back(models::kVisionStart);
    expected.insert(expected.end(), 6, models::kImagePad);
    expected.push_back(models::kVisionStart + 1);
    text("What is it?");
    expected.insert(expected.end(), {models::kTurnEnd, '\n', models::kTurnStart});
    text("assistant\n");
    answersAsTheReference(container, directory, expected, referencePatches, png);
  }
}

// mistral3 with a Pixtral tower: the generated model (Ministral 3's YaRN and query scale by
// position, a short original context so that the prompt reaches its second step), a tower of two
// blocks and the patch merger.
models::RandomModel pixtralShape(std::uint32_t seed) {
  models::RandomModel shape;
  shape.modelType = "mistral3";
  shape.pixtralTower = true;
  shape.tiedEmbeddings = false;
  shape.seed = seed;
  shape.ropeScalingJSON =
      R"({"rope_type": "yarn", "type": "yarn", "factor": 16.0, "original_max_position_embeddings": 6, )"
      R"("beta_fast": 32.0, "beta_slow": 1.0, "mscale": 1.0, "mscale_all_dim": 0.5, "llama_4_scaling_beta": 0.1})";
  return shape;
}

// An image's tokens as the Pixtral processor lays them out: each row of merged patches as [IMG]s,
// [IMG_BREAK] after every row but the last, [IMG_END] after it.
std::vector<TokenID> pixtralImageTokens(std::int64_t rows, std::int64_t columns) {
  std::vector<TokenID> tokens;
  for (std::int64_t r = 0; r < rows; ++r) {
    tokens.insert(tokens.end(), static_cast<std::size_t>(columns), models::kPixtralImage);
    tokens.push_back(r + 1 < rows ? models::kPixtralImage + 1 : models::kPixtralImage + 2);
  }
  return tokens;
}

// mistral3's tower on one image of 4 x 6 patches (2 x 3 merged tokens, so that rows and columns
// differ in both the rotary positions and the merger): the features and every position's logits
// within 1e-3 of the largest value of the reference, the prompt in chunks of five (the image's
// tokens straddling them) and the last three tokens decoded one at a time.
TEST_F(VisionLanguageTest, PixtralTowerAndLogitsMatchMLX) {
  const auto directory = kivo::test::makeTempDirectory("pixtral");
  models::writeRandomModel(directory, pixtralShape(1));
  const auto container = load(directory);
  ASSERT_TRUE(container->configuration().acceptsImages);
  const auto& model = container->model();
  ASSERT_TRUE(model.vision);
  const auto& tower = *model.vision;
  const ImageGrid grid{1, 4, 6};
  const auto patches = randomPatches(grid.patches() * tower.settings().patchValues(), 7);
  std::vector<TokenID> tokens{models::kTurnStart, 'H', 'i'};
  const auto image = pixtralImageTokens(2, 3);
  tokens.insert(tokens.end(), image.begin(), image.end());
  for (const char c : std::string_view("what?\nOk!")) tokens.push_back(static_cast<unsigned char>(c));

  expectFeaturesAndLogits(model, directory, tokens, patches, grid);
}

// The Pixtral processor's sizes: the longest side brought within longest_edge (rounded down),
// then each side rounded up to patch_size * merge_size. Gemma 4's: the largest multiples of
// patch_size * pooling_kernel_size within the patch budget keeping the aspect, a side that would
// vanish taking one multiple and the other the ratio's whole multiples up to the longest side the
// budget allows.
TEST(ImagePreprocessingTest, FitsPixtralAndGemmaSizes) {
  ImageProcessorSettings pixtral;
  pixtral.pixtral = true;
  pixtral.patchSize = 14;
  pixtral.longestEdge = 1540;
  ImageProcessorSettings gemma;
  gemma.gemma = true;
  gemma.patchSize = 16;
  gemma.mergeSize = 3;
  gemma.maxSoftTokens = 280;
  const struct {
    bool gemma;
    std::int64_t height, width, fittedHeight, fittedWidth;
  } cases[] = {{false, 480, 640, 504, 644}, {false, 3000, 2000, 1540, 1036}, {false, 10, 20, 28, 28},
               {false, 1540, 28, 1540, 28}, {false, 1, 5000, 28, 1540},      {true, 480, 640, 672, 912},
               {true, 100, 100, 768, 768},   {true, 10, 2000, 48, 11328},     {true, 5, 2000, 48, 13440},
               {true, 2000, 3, 13440, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE((c.gemma ? "gemma4 " : "pixtral ") + std::to_string(c.height) + " x " + std::to_string(c.width));
    EXPECT_EQ(c.gemma ? patchBudgetSize(c.height, c.width, gemma) : longestEdgeSize(c.height, c.width, pixtral),
              std::pair(c.fittedHeight, c.fittedWidth));
  }
}

// An image prompt through a chat session on the generated mistral3 model: the PNG shrunk within
// the longest edge and laid out in the reference processor's patches, the template's [IMG]
// widened into the image's rows of [IMG] with [IMG_BREAK] and [IMG_END], and the reply's first
// token the reference model's most likely one after that prompt.
TEST_F(VisionLanguageTest, AnswersAnImagePromptToMistral3ThroughAChatSession) {
  const auto directory = kivo::test::makeTempDirectory("pixtral");
  models::writeRandomModel(directory, pixtralShape(2));
  {
    std::ofstream preprocessor(directory / "preprocessor_config.json");
    preprocessor << R"({"image_processor_type": "PixtralImageProcessor", "patch_size": {"height": 4, "width": 4},)"
                 << R"( "size": {"longest_edge": 24}, "image_mean": [0.5, 0.4, 0.3], "image_std": [0.2, 0.25, 0.3]})";
  }
  // 30 x 20 shrinks to 24 x 16: 4 x 6 patches, 2 x 3 merged tokens.
  const auto image = randomImage(30, 20, 11);
  const auto png = directory / "picture.png";
  writePNG(png, image);
  const auto resized = resizeBicubic(image, 24, 16);
  const auto reference = referencePatches(directory, resized);
  ASSERT_TRUE(reference);
  const auto& referencePatches = *reference;
  const auto container = load(directory);
  ASSERT_TRUE(container->configuration().acceptsImages);
  const auto settings = ImageProcessorSettings::read(directory, {}, true, 2);
  const auto ours = prepareImage(png, settings, {});
  EXPECT_EQ(ours.grid.rows, 4);
  EXPECT_EQ(ours.grid.columns, 6);
  ASSERT_EQ(ours.values.size(), referencePatches.size());
  EXPECT_LE(largestDifference(ours.values, referencePatches), 1e-5f);

  // The prompt as the template writes it, [IMG] widened as the processor widens it.
  std::vector<TokenID> expected{models::kTurnStart};
  const auto text = [&](std::string_view bytes) {
    for (const char c : bytes) expected.push_back(static_cast<unsigned char>(c));
  };
  text("user\n");
  const auto placed = expected.size();
  expected.push_back(models::kPixtralImage);
  text("What is it?");
  expected.insert(expected.end(), {models::kTurnEnd, '\n', models::kTurnStart});
  text("assistant\n");
  auto widened = expected;
  const auto prompted = expandPromptImages(container->model(), widened, {png}, directory, {});
  EXPECT_TRUE(prompted.positions.positions.empty());
  const auto imageTokens = pixtralImageTokens(2, 3);
  expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(placed));
  expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(placed), imageTokens.begin(), imageTokens.end());
  EXPECT_EQ(widened, expected);

  answersAsTheReference(container, directory, expected, referencePatches, png);
}

// gemma4 with its tower on one image of 6 x 9 patches (pooled by 3 into 2 x 3 tokens, fewer than
// the tower's 8, so that the reference pads and masks patches), in E2B's layout (per-layer inputs,
// sliding layers, the last two on earlier caches) and in the larger rows' (values from the keys on
// full layers, an image's tokens seeing one another in the sliding layers): the features and every
// position's logits within 1e-3 of the largest value of the reference, the prompt in chunks of five
// (the larger rows' whole: their image cannot be cut) and the last three tokens decoded one at a
// time; then the image through a chat session (chunks of five, so that the larger rows' chunks
// stretch over the image), its processor's patches as the reference's and its reply the
// reference's most likely token.
TEST_F(VisionLanguageTest, GemmaTowerAndLogitsMatchMLX) {
  models::RandomModel e2b;
  e2b.modelType = "gemma4";
  e2b.layers = 6;
  e2b.keyValueHeads = 1;
  e2b.slidingWindow = 4;
  e2b.gemmaTower = true;
  auto larger = e2b;
  larger.layers = 3;
  larger.kvSharedLayers = 0;
  larger.perLayerInputWidth = 0;
  larger.keysAsValues = true;
  larger.slidingWindow = 8;
  larger.extraConfigJSON = R"({"use_bidirectional_attention": "vision"})";
  for (const auto& [name, shape] : {std::pair{"E2B layout", e2b}, std::pair{"larger rows' layout", larger}}) {
    SCOPED_TRACE(name);
    const bool whole = shape.extraConfigJSON.has_value();
    const auto directory = kivo::test::makeTempDirectory("vl");
    models::writeRandomModel(directory, shape);
    const auto container = load(directory);
    ASSERT_TRUE(container->configuration().acceptsImages);
    const auto& model = container->model();
    const ImageGrid grid{1, 6, 9};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::vector<float> patches(static_cast<std::size_t>(grid.patches() * model.vision->settings().patchValues()));
    for (auto& v : patches) v = level(random);
    constexpr TokenID kImageStart = models::kFirstExtraToken, kImage = models::kFirstExtraToken + 1;
    std::vector<TokenID> tokens{models::kTurnStart, 'H', 'i', kImageStart};
    tokens.insert(tokens.end(), 6, kImage);
    tokens.push_back(kImageStart + 2);
    for (const char c : std::string_view("what?\nOk!")) tokens.push_back(static_cast<unsigned char>(c));
    expectFeaturesAndLogits(model, directory, tokens, patches, grid, whole ? tokens.size() : 5);
    // A chat session's chunk that would end inside the image (tokens 4 to 9) goes on to the
    // image's end for the larger rows.
    for (const std::size_t end : {5u, 9u, 10u, 11u}) {
      EXPECT_EQ(model.chunkEnd(tokens, end), whole && end < 10 ? 10u : end) << "a chunk ending at " << end;
    }

    {
      std::ofstream preprocessor(directory / "preprocessor_config.json");
      preprocessor << R"({"image_processor_type": "Gemma4ImageProcessor", "patch_size": 4, "pooling_kernel_size": 3,)"
                   << R"( "max_soft_tokens": 6, "do_normalize": false})";
    }
    const auto image = randomImage(36, 24, 13);
    const auto png = directory / "picture.png";
    writePNG(png, image);
    const auto processed = referencePatches(directory, image);
    ASSERT_TRUE(processed);
    const auto ours = prepareImage(png, ImageProcessorSettings::readGemma(directory), {});
    EXPECT_EQ(ours.grid.rows, 6);
    EXPECT_EQ(ours.grid.columns, 9);
    ASSERT_EQ(ours.values.size(), processed->size());
    EXPECT_LE(largestDifference(ours.values, *processed), 1e-6f);
    std::vector<TokenID> expected{models::kTurnStart};
    const auto text = [&](std::string_view bytes) {
      for (const char c : bytes) expected.push_back(static_cast<unsigned char>(c));
    };
    text("user\n");
    expected.push_back(kImageStart);
    expected.insert(expected.end(), 6, kImage);
    expected.push_back(kImageStart + 2);
    text("What is it?");
    expected.insert(expected.end(), {models::kTurnEnd, '\n', models::kTurnStart});
    text("assistant\n");
    answersAsTheReference(container, directory, expected, *processed, png, ours.grid);
  }
}

}  // namespace
}  // namespace kivo::kit_local_lm
