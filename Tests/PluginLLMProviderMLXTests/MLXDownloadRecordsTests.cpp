/*
 * Checks the parts of downloading that need no transfer: the pending queue, progress and error
 * texts, the mapping of foreign exceptions to MLXDownloadError, listing decoding, file selection
 * and hub URLs. Each test feeds in fixed values and compares the results directly, so no server or
 * main actor is involved.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "KitDownload/DownloadTask.hpp"
#include "Platform/Http/URLError.hpp"
#include "Platform/Json/JsonError.hpp"
#include "PluginLLMProviderMLX/MLXDownloadManager.hpp"
#include "PluginLLMProviderMLX/MLXDownloadRecords.hpp"

namespace kivo::plugin_llm_provider_mlx {
namespace {

using platform::http::URLError;

// Takes the error by value with its concrete type, because `make_exception_ptr` stores the static
// type and a base reference would slice it. An empty result means that the error has no case of
// its own.
template <class E>
std::optional<MLXDownloadError> normalized(E error) {
  return normalizedError(std::make_exception_ptr(std::move(error)));
}

TEST(MLXDownloadRecordsTests, TheQueueMovesAnIdToTheFrontOnce) {
  MLXDownloadQueue queue{{"a", "b", "c", "b"}};
  // Both copies of "b" are removed before one is put in front, so a, b, c, b becomes b, a, c.
  queue.moveToFront("b");
  EXPECT_EQ(queue.pending, (std::vector<std::string>{"b", "a", "c"}));
  // An id that isn't queued is inserted, not ignored. Appending one that is already queued, as
  // below, changes nothing.
  queue.moveToFront("z");
  EXPECT_EQ(queue.pending, (std::vector<std::string>{"z", "b", "a", "c"}));
  queue.append("a");
  EXPECT_EQ(queue.pending.size(), 4u);
  EXPECT_EQ(queue.removeFirst(), "z");
}

TEST(MLXDownloadRecordsTests, ProgressAndErrorsHaveTheirTexts) {
  // The percentage is cut, not rounded: 99.9 shows as 99%, so 100% appears only when the fraction
  // reaches 1.
  EXPECT_EQ((MLXDownloadProgress{0.999}).percentText(), "99%");
  EXPECT_EQ((MLXDownloadProgress{1.0}).percentText(), "100%");
  // An unknown, zero or negative speed gives an empty text.
  for (const auto speed : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-1.0)})
    EXPECT_EQ((MLXDownloadProgress{0, 0, 0, 0, 0, speed}).speedText(), "");
  // A required amount of 0 selects the text without figures, even though 99 bytes are given as
  // available. Sizes use decimal units: 2,500,000,000 bytes read as 2.5 GB.
  const std::vector<std::pair<MLXDownloadError, std::string>> cases{
      {MLXDownloadError::invalidModelID("x"), "无效的模型 ID：x"},
      {MLXDownloadError::httpError(404), "Hugging Face 请求失败（HTTP 404）"},
      {MLXDownloadError::incompleteFile("a.bin"), "模型文件未完整下载：a.bin"},
      {MLXDownloadError::insufficientDiskSpace(0, 99), "磁盘空间不足，下载已中断。请清理磁盘后重试。"},
      {MLXDownloadError::insufficientDiskSpace(2'500'000'000, 1'500'000),
       "磁盘空间不足：还需要 2.5 GB，可用仅 1.5 MB。请清理磁盘后重试。"},
      {MLXDownloadError::invalidResponse(), "无法读取 Hugging Face 模型文件列表"},
      {MLXDownloadError::noFilesAvailable(), "模型没有可下载的文件"},
      {MLXDownloadError::missingRequiredFiles(), "模型缺少 MLX 所需的配置文件"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.what(), text);
}

TEST(MLXDownloadRecordsTests, NetworkAndDiskFailuresNormaliseToTheirCases) {
  EXPECT_EQ(std::string(normalized(URLError(URLError::timedOut))->what()),
            "无法连接 Hugging Face（连接超时）。请检查网络或代理设置后重试。");
  EXPECT_EQ(normalized(URLError(URLError::cannotConnectToHost)),
            MLXDownloadError::networkUnreachable("无法解析或连接 Hugging Face"));
  EXPECT_EQ(normalized(URLError(URLError::networkConnectionLost)), MLXDownloadError::networkUnreachable("网络未连接或已断开"));
  EXPECT_EQ(normalized(URLError(URLError::secureConnectionFailed))->kind(), MLXDownloadError::Kind::networkUnreachable);
  const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
  // A full disk can arrive as a filesystem error or wrapped in the kit's own error. Both map to
  // the same case with zero amounts, which yields the text without figures.
  EXPECT_EQ(normalized(std::filesystem::filesystem_error("write", full)), MLXDownloadError::insufficientDiskSpace(0, 0));
  EXPECT_EQ(normalized(kit_download::DownloadError::unknown("disk", full)), MLXDownloadError::insufficientDiskSpace(0, 0));
  EXPECT_EQ(normalized(MLXDownloadError::noFilesAvailable()), MLXDownloadError::noFilesAvailable());
  // Errors without a mapping give no value, even this HTTP one, so the caller has to deal with
  // them itself.
  EXPECT_EQ(normalized(kit_download::DownloadError::httpError(500)), std::nullopt);
  EXPECT_EQ(normalized(std::runtime_error("x")), std::nullopt);
}

TEST(MLXDownloadRecordsTests, ListingEntriesNeedTypeAndPath) {
  // A null size and an absent one both decode to no value, and an unknown key such as "lfs" is
  // ignored.
  const auto entries = decodeFileEntries(R"([{"type":"file","path":"a","size":null},{"type":"file","path":"b"},
                                            {"type":"file","path":"c","size":7,"lfs":{}}])");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].size, std::nullopt);
  EXPECT_EQ(entries[1].size, std::nullopt);
  EXPECT_EQ(entries[2].size, 7);
  EXPECT_THROW(decodeFileEntries(R"([{"type":"file"}])"), platform::json::JsonError);
  // The top level must be an array; an object is refused even when empty.
  EXPECT_ANY_THROW(decodeFileEntries("{}"));
}

TEST(MLXDownloadRecordsTests, OnlyTheFilesAnOnDeviceModelNeedsAreSelected) {
  // Subfolders are allowed and the extension is matched without regard to case, as File.JSON
  // shows.
  for (const char* kept : {"config.json", "tokenizer.json", "tokenizer_config.json", "model.safetensors",
                           "model.safetensors.index.json", "tokenizer.model", "chat_template.jinja", "vocab.txt",
                           "sub/dir/File.JSON", "LICENSE.txt", "modeling.py", "x.tiktoken"})
    EXPECT_TRUE(MLXDownloadManager::shouldDownload(kept)) << kept;
  // LICENSE is dropped while LICENSE.txt is kept, so the extension counts, not the name. Any "."
  // or ".." piece rules a path out, even sub/../x.json, which would still end inside the folder.
  for (const char* dropped : {"README.md", "LICENSE", "onnx/model.onnx", "pytorch_model.bin", "tf_model.h5",
                              "flax_model.msgpack", "x/.git/config.json", "images/logo.png", "../config.json",
                              "sub/../x.json", "./a.json"})
    EXPECT_FALSE(MLXDownloadManager::shouldDownload(dropped)) << dropped;
}

TEST(MLXDownloadRecordsTests, HubURLsNeedAnOwnerAndANameAndEncodeTheirPieces) {
  auto manager = MLXDownloadManager::make({});
  manager->setEndpointBaseURL(MLXEndpoint::mirror, "http://127.0.0.1:9");
  EXPECT_EQ(manager->treeURL("o/n", MLXEndpoint::official), "https://huggingface.co/api/models/o/n/tree/main?recursive=true");
  // Empty pieces from the leading and doubled slashes vanish, and each remaining piece is encoded
  // alone. A bare # would start a URL fragment and cut off the rest of the name.
  EXPECT_EQ(manager->fileURL(MLXEndpoint::mirror, "o/n", "/sub//a b#.json"),
            "http://127.0.0.1:9/o/n/resolve/main/sub/a%20b%23.json?download=true");
  // Exactly two non-empty parts are accepted; "//" has the separators but no parts.
  for (const char* bad : {"", "mlx-community", "a/b/c", "//"})
    EXPECT_THROW(MLXDownloadManager::repoComponents(bad), MLXDownloadError) << bad;
}

}  // namespace
}  // namespace kivo::plugin_llm_provider_mlx
