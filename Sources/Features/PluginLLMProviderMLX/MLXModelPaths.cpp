/*
 * Maps model ids to folders under one configurable root and inspects those folders to tell whether
 * a model is present. Each path is derived from rootDirectory() at the time of the call, so
 * changing the root affects later lookups but not paths already handed out. The root is shared by
 * the whole process and guarded by a mutex.
 */
#include "PluginLLMProviderMLX/MLXModelPaths.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <system_error>
#include <vector>

#include "KitTestIsolation/IsolatedDirectoryGuard.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::plugin_llm_provider_mlx {

namespace fs = std::filesystem;

namespace {

std::mutex& rootMutex() {
  static std::mutex mutex;
  return mutex;
}

// Read and write this only while holding rootMutex(); empty means that no root was configured.
std::optional<fs::path>& injectedRoot() {
  static std::optional<fs::path> root;
  return root;
}

const fs::path& fallbackRoot() {
  static const fs::path root = [] {
    const auto support = platform::paths::applicationSupportDirectory();
    return (support ? *support : platform::paths::temporaryDirectory()) / "com.vorlane.kivo" / "LLMProviderMLX";
  }();
  return root;
}

// Takes unsigned char because std::isspace is undefined for negative char values.
bool isTrimmed(unsigned char c) { return std::isspace(c) != 0; }

// Trimming comes before the dot check, so " .. " is caught as ".." and becomes "_" instead of
// climbing out of the models folder.
std::string sanitizedPiece(std::string piece) {
  const auto first = std::find_if_not(piece.begin(), piece.end(), isTrimmed);
  const auto last = std::find_if_not(piece.rbegin(), piece.rend(), isTrimmed).base();
  // For an all-blank piece first is the end and last the beginning, so the reversed range must not
  // reach the string constructor.
  piece = first < last ? std::string(first, last) : std::string();
  if (piece.empty() || piece == "." || piece == "..") return "_";
  std::replace(piece.begin(), piece.end(), '\\', '_');
  return piece;
}

}  // namespace

fs::path MLXModelPaths::rootDirectory() {
  std::optional<fs::path> injected;
  {
    // Copies the value and releases the lock before the guard resolves it.
    std::lock_guard lock(rootMutex());
    injected = injectedRoot();
  }
  return kit_test_isolation::IsolatedDirectoryGuard::resolve(injected, "MLXModelPaths", "rootDirectory",
                                                             [] { return fallbackRoot(); });
}

fs::path MLXModelPaths::modelsDirectory() { return rootDirectory() / "models"; }

void MLXModelPaths::configureRootDirectory(const fs::path& directory) {
  {
    std::lock_guard lock(rootMutex());
    injectedRoot() = directory;
  }
  std::error_code ignored;
  platform::paths::createDirectories(directory, ignored);
}

std::vector<std::string> MLXModelPaths::pieces(const std::string& text) {
  std::vector<std::string> found;
  std::size_t start = 0;
  // The bound is inclusive: after a trailing slash start equals the size, find returns npos and
  // the loop breaks. "a//b/" gives "a" and "b".
  while (start <= text.size()) {
    const auto slash = text.find('/', start);
    const auto end = slash == std::string::npos ? text.size() : slash;
    if (end > start) found.push_back(text.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return found;
}

fs::path MLXModelPaths::directory(const std::string& modelID) {
  fs::path result = modelsDirectory();
  // An id such as "../x" ends up as models/_/x.
  for (auto& piece : pieces(modelID)) result /= sanitizedPiece(std::move(piece));
  return result;
}

bool MLXModelPaths::isNonEmptyRegularFile(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(fs::status(file, error)) || error) return false;
  const auto size = fs::file_size(file, error);
  return !error && size > 0;
}

bool MLXModelPaths::isModelDownloaded(const fs::path& directory) {
  std::error_code error;
  // symlink_status does not follow links, so a marker that is a link counts even if its target is
  // gone.
  if (!fs::exists(fs::symlink_status(directory / completionMarkerName, error))) return false;
  if (!isNonEmptyRegularFile(directory / "config.json")) return false;
  if (!isNonEmptyRegularFile(directory / "tokenizer.json")) return false;
  fs::recursive_directory_iterator it(directory, error), end;
  if (error) return false;
  for (; it != end; it.increment(error)) {
    if (error) return false;
    const fs::path& path = it->path();
    if (path.filename().string().starts_with(".")) {
      // Must run before the loop's increment, which would otherwise descend into the hidden
      // folder.
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    // The first match ends the walk; the number of weight files is not compared with anything.
    if (platform::unicode::lowercasedASCII(path.extension().string()) == ".safetensors" && isNonEmptyRegularFile(path)) return true;
  }
  return false;
}

// Checks none of the model's files itself, so call it after they are in place.
void MLXModelPaths::markComplete(const fs::path& directory) {
  platform::paths::writeFileAtomically(directory / completionMarkerName, completionMarkerContent);
}

}  // namespace kivo::plugin_llm_provider_mlx
