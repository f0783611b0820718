#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivo::plugin_llm_provider_mlx {

// Where downloaded models live and when a download counts as complete:
// <root>/models/<owner>/<name>/ with the marker ".kivo-mlx-complete".
struct MLXModelPaths {
  MLXModelPaths() = delete;

  static constexpr const char* completionMarkerName = ".kivo-mlx-complete";
  static constexpr const char* completionMarkerContent = "Kivo MLX model cache\n";

  // The configured root, else <application support>/com.vorlane.kivo/LLMProviderMLX.
  static std::filesystem::path rootDirectory();
  static std::filesystem::path modelsDirectory();
  // Makes `directory` the root (created with its parents; a failure is ignored).
  static void configureRootDirectory(const std::filesystem::path& directory);

  // The non-empty pieces of a "/"-separated model id or repository path, in order.
  static std::vector<std::string> pieces(const std::string& text);
  // modelsDirectory() followed by each non-empty piece of the id, trimmed, with "/" and "\" made
  // "_" and an empty, "." or ".." piece made "_". An id without pieces maps to modelsDirectory().
  static std::filesystem::path directory(const std::string& modelID);

  // The marker, a non-empty config.json and tokenizer.json, and a non-empty *.safetensors below the
  // directory (hidden files and folders skipped). Never throws.
  static bool isModelDownloaded(const std::filesystem::path& directory);
  // Writes the marker atomically; throws the file system's error.
  static void markComplete(const std::filesystem::path& directory);
  // A regular file whose size is known and above 0 (a link is followed); false on any error.
  static bool isNonEmptyRegularFile(const std::filesystem::path& file);
};

}  // namespace kivo::plugin_llm_provider_mlx
