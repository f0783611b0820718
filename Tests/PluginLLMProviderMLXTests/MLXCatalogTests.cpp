/*
 * Checks which MLX models are offered for a given amount of memory, where their files live, and
 * when a download counts as complete. The catalogue filters its rows by whole GiB, the path helper
 * turns a model id into a folder, and the cache index combines both when it scans the disk. The
 * memory override and the models root are process-wide, so a test that depends on one sets it
 * first. No model is loaded: small files in temporary folders stand for the weights.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMProviderMLX/MLXDownloadCacheIndex.hpp"
#include "PluginLLMProviderMLX/MLXModelPaths.hpp"
#include "PluginLLMProviderMLX/MLXProviderCatalog.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_llm_provider_mlx {
namespace {

namespace fs = std::filesystem;
namespace paths = platform::paths;

// Keeps the order of the rows, so comparing the result checks their order as well as their ids.
std::vector<std::string> ids(const std::vector<MLXModelRegistration>& rows) {
  std::vector<std::string> found;
  for (const auto& row : rows) found.push_back(row.id);
  return found;
}

// Ends by clearing the override, not by restoring an earlier one, so two of them should not be
// nested.
struct MemoryOverride {
  explicit MemoryOverride(std::uint64_t bytes) { MLXProviderCatalog::overridePhysicalMemoryBytes(bytes); }
  ~MemoryOverride() { MLXProviderCatalog::overridePhysicalMemoryBytes(std::nullopt); }
};

TEST(MLXCatalogTests, FamiliesOfferTheRowsThatFitTheInstalledMemory) {
  ASSERT_EQ(MLXProviderCatalog::registrations().size(), 49u);
  const std::vector<std::string> families{"mlx-qwen",  "mlx-llama",    "mlx-mistral", "mlx-gemma4",
                                          "mlx-deepseek", "mlx-coder", "mlx-microsoft", "mlx-gptoss",
                                          "mlx-glm",   "mlx-ornith",   "mlx-nemotron"};
  EXPECT_EQ(MLXProviderCatalog::providerIDs(), families);

  // A family with no row small enough gives an empty list and remains in providerIDs().
  EXPECT_TRUE(MLXProviderCatalog::models("mlx-gptoss", 8).empty());
  EXPECT_TRUE(MLXProviderCatalog::models("mlx-glm", 8).empty());
  EXPECT_TRUE(MLXProviderCatalog::models("mlx-ornith", 8).empty());
  EXPECT_TRUE(MLXProviderCatalog::models("mlx-nemotron", 8).empty());
  // The first row depends on memory: Mistral-Nemo leads at 32 GB, further down, but does not fit
  // in 8, so Ministral moves to the front.
  EXPECT_EQ(MLXProviderCatalog::models("mlx-mistral", 8).front().id, "mlx-community/Ministral-3-3B-Instruct-2512-4bit");
  EXPECT_EQ(ids(MLXProviderCatalog::models("mlx-qwen", 8)),
            (std::vector<std::string>{"mlx-community/Qwen3-0.6B-4bit", "mlx-community/Qwen3-1.7B-4bit",
                                      "mlx-community/Qwen3-4B-Instruct-2507-4bit", "mlx-community/Qwen3-VL-2B-Instruct-4bit",
                                      "mlx-community/Qwen3-VL-4B-Instruct-4bit", "mlx-community/Qwen3.5-0.8B-4bit",
                                      "mlx-community/Qwen3.5-4B-MLX-4bit"}));
  EXPECT_EQ(ids(MLXProviderCatalog::models("mlx-ornith", 16)),
            std::vector<std::string>{"mlx-community/Ornith-1.5-9B-OptiQ-4bit"});
  EXPECT_EQ(ids(MLXProviderCatalog::models("mlx-nemotron", 16)),
            std::vector<std::string>{"mlx-community/NVIDIA-Nemotron-3.5-Bolt-E4B-OptiQ-4bit"});
  EXPECT_EQ(MLXProviderCatalog::models("mlx-mistral", 32).front().id, "mlx-community/Mistral-Nemo-Instruct-2407-4bit");
  // Without a family the whole catalogue is filtered, and 96 GB is enough for all 49 rows.
  EXPECT_EQ(MLXProviderCatalog::models(96).size(), 49u);
}

TEST(MLXCatalogTests, MemoryCountsInWholeGiBRoundedDown) {
  {
    // One byte short of 8 GiB rounds down to 7, and no row fits in that. The inner scope ends this
    // override before the next one begins.
    MemoryOverride almost((std::uint64_t{8} << 30) - 1);
    EXPECT_EQ(MLXProviderCatalog::physicalMemoryGB(), 7);
    EXPECT_TRUE(MLXProviderCatalog::availableModels().empty());
  }
  MemoryOverride enough(std::uint64_t{32} << 30);
  // At 32 GiB each of the eleven families has at least one row that fits. Series go by display
  // name here, not by provider id.
  EXPECT_EQ(MLXProviderCatalog::availableSeries(),
            (std::vector<std::string>{"Qwen", "Llama", "Mistral", "Gemma", "DeepSeek", "Coder", "Microsoft", "GPT-OSS",
                                      "GLM", "Ornith", "Nemotron"}));
  EXPECT_EQ(MLXProviderCatalog::modelsInSeries("Llama").size(), 2u);
}

TEST(MLXCatalogTests, InstalledMemoryIsTheSumOfTheOnlineBlocks) {
  const auto blocks = test::makeTempDirectory();
  // The size is hexadecimal without a prefix: 0x8000000 is 134217728 bytes. Read as decimal it
  // would be about 8 MB.
  paths::writeFileAtomically(blocks / "block_size_bytes", "8000000\n");  // 128 MiB
  for (int i = 0; i < 3; ++i) {
    paths::createDirectories(blocks / ("memory" + std::to_string(i)));
    // Blocks 0 and 1 are online and block 2 is not, so the sum is 2 × 128 MiB = 256 MiB.
    paths::writeFileAtomically(blocks / ("memory" + std::to_string(i)) / "online", i == 2 ? "0\n" : "1\n");
  }
  // A folder that is not a memory block must neither add to the sum nor make it fail.
  paths::createDirectories(blocks / "power");
  EXPECT_EQ(MLXProviderCatalog::installedMemoryFromBlocks(blocks), std::uint64_t{2} * 128 * 1024 * 1024);
  // An unreadable place gives no value, which a caller can tell apart from zero bytes.
  EXPECT_EQ(MLXProviderCatalog::installedMemoryFromBlocks(blocks / "missing"), std::nullopt);
  EXPECT_GT(MLXProviderCatalog::physicalMemoryBytes(), 0u);
}

TEST(MLXCatalogTests, ModelFoldersAreSanitisedPiecesBelowTheModelsFolder) {
  const auto root = test::makeTempDirectory();
  MLXModelPaths::configureRootDirectory(root);
  EXPECT_EQ(MLXModelPaths::directory("mlx-community/Qwen3-0.6B-4bit"),
            root / "models" / "mlx-community" / "Qwen3-0.6B-4bit");
  // The id is split at the slash and each piece is cleaned: " .. " becomes "_" and the backslash
  // in "a\b" becomes "_" too. An id therefore cannot climb out of the models folder. In "//" all
  // pieces are empty and dropped, which leaves the models folder itself.
  EXPECT_EQ(MLXModelPaths::directory(" .. /a\\b"), root / "models" / "_" / "a_b");
  EXPECT_EQ(MLXModelPaths::directory("//"), root / "models");
}

TEST(MLXCatalogTests, AModelIsCompleteWithMarkerConfigTokenizerAndVisibleWeights) {
  const auto directory = test::makeTempDirectory();
  // Creates missing parent folders, so nested files can be made in one call, and replaces a file
  // that exists.
  const auto make = [&](const fs::path& file, std::string_view bytes) {
    paths::createDirectories(file.parent_path());
    paths::writeFileAtomically(file, bytes);
  };
  make(directory / "config.json", "{}");
  make(directory / "tokenizer.json", "{}");
  make(directory / "model.safetensors", "");
  EXPECT_FALSE(MLXModelPaths::isModelDownloaded(directory));  // no marker
  MLXModelPaths::markComplete(directory);
  EXPECT_EQ(paths::readFile(directory / ".kivo-mlx-complete"), "Kivo MLX model cache\n");
  EXPECT_FALSE(MLXModelPaths::isModelDownloaded(directory));  // empty weights
  // Neither a hidden weights file nor one inside a hidden folder counts, even with content.
  make(directory / ".hidden.safetensors", "w");
  make(directory / ".cache" / "x.safetensors", "w");
  EXPECT_FALSE(MLXModelPaths::isModelDownloaded(directory));
  // Weights may lie in a subfolder, and the case of the extension does not matter.
  make(directory / "sub" / "W.SAFETENSORS", "w");
  EXPECT_TRUE(MLXModelPaths::isModelDownloaded(directory));
  // The marker is still there, but an emptied tokenizer makes the model incomplete again: the
  // files are checked as well as the marker.
  make(directory / "tokenizer.json", "");
  EXPECT_FALSE(MLXModelPaths::isModelDownloaded(directory));
  EXPECT_FALSE(MLXModelPaths::isModelDownloaded(directory / "missing"));
}

TEST(MLXCatalogTests, TheCacheIndexScansOnceUntilDroppedAndListsOnlyFittingCompleteModels) {
  MemoryOverride small(std::uint64_t{8} << 30);
  const auto root = test::makeTempDirectory();
  MLXModelPaths::configureRootDirectory(root);
  // Each complete model holds 2 + 2 + 4 = 8 bytes. The marker adds bytes on disk but is not part
  // of the sizes expected below.
  const auto complete = [](const std::string& id) {
    const auto directory = MLXModelPaths::directory(id);
    paths::createDirectories(directory);
    paths::writeFileAtomically(directory / "config.json", "{}");
    paths::writeFileAtomically(directory / "tokenizer.json", "{}");
    paths::writeFileAtomically(directory / "model.safetensors", "1234");
    MLXModelPaths::markComplete(directory);
  };
  complete("mlx-community/Qwen3-0.6B-4bit");
  complete("mlx-community/Qwen3-8B-4bit");  // needs 16 GiB
  paths::createDirectories(MLXModelPaths::directory("mlx-community/Qwen3-1.7B-4bit"));
  // A partial download: two bytes and no marker, so it counts towards the cache size but is not
  // listed as a model.
  paths::writeFileAtomically(MLXModelPaths::directory("mlx-community/Qwen3-1.7B-4bit") / "part", "12");

  MLXDownloadCacheIndex index;
  const auto scan = [] { return MLXDownloadCacheIndex::standardScan(MLXProviderCatalog::physicalMemoryGB()); };
  const auto first = index.read(scan);
  // Answered from the first result without running the scan, which the count of 1 confirms.
  index.read(scan);
  EXPECT_EQ(index.scanCount(), 1);
  EXPECT_EQ(first.downloadedModelIDs, std::set<std::string>{"mlx-community/Qwen3-0.6B-4bit"});
  EXPECT_EQ(first.downloadedModelSizesBytes.at("mlx-community/Qwen3-0.6B-4bit"), 8);
  // Two complete models and the partial one: 8 + 8 + 2 = 18. The model too large for this memory
  // is missing from the ids, yet its bytes still take up space.
  EXPECT_EQ(first.cacheSizeBytes, 8 + 8 + 2);
  fs::remove_all(MLXModelPaths::directory("mlx-community/Qwen3-0.6B-4bit"));
  // The index keeps its result until told otherwise, so code that changes the model folders has to
  // call this for the next read to see it.
  index.invalidate();
  EXPECT_TRUE(index.read(scan).downloadedModelIDs.empty());
  // The remaining 8B model and the partial download give 8 + 2 = 10. Both reads after the drop
  // share one new scan, hence a count of 2.
  EXPECT_EQ(index.read(scan).cacheSizeBytes, 10);
  EXPECT_EQ(index.scanCount(), 2);
}

}  // namespace
}  // namespace kivo::plugin_llm_provider_mlx
