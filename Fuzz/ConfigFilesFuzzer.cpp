// Configuration files a user edits by hand; the first input byte picks the file, the rest is its
// text. RClickConfig.json (the file manager's menu) decodes strictly or not at all, what it decodes
// is written and decoded back as itself, and its normalised menu has no entry without an id. provider-hosts.json is read from a file as the providers read it, and every host it
// yields is an origin this system sends keys to.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "KivoFinder/RClickConfig.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"

namespace {

void readMenuConfig(std::string_view text) {
  const auto config = kivo::kivo_finder::decodeRClickConfig(text);
  if (!config) return;
  if (!(kivo::kivo_finder::decodeRClickConfig(kivo::kivo_finder::encodeRClickConfig(*config)) == config)) std::abort();
  const auto menu = kivo::kivo_finder::normalizedConfiguration(*config);
  for (const auto& item : menu.items) {
    if (item.id.empty()) std::abort();
  }
}

void readProviderHosts(std::string_view text) {
  using kivo::plugin_llm_providers::ProviderHostSettings;
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kivo-fuzz-" + std::to_string(getpid()) + "-provider-hosts.json");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::close(fd);
  static const kivo::platform::log::Logger logger("fuzz", "provider-hosts", kivo::platform::log::Logger::Echo::none);
  static const std::vector<std::string> names{"openai", "anthropic", "deepseek", "custom"};
  const ProviderHostSettings settings = ProviderHostSettings::load(path, names, logger, "fuzz");
  for (const std::string& name : names) {
    if (const auto host = settings.host(name, std::nullopt)) {
      if (ProviderHostSettings::origin(*host) != host) std::abort();
    }
  }
  if (const auto origin = ProviderHostSettings::origin(text)) {
    if (ProviderHostSettings::origin(*origin) != origin) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    readMenuConfig(text);
  } else {
    readProviderHosts(text);
  }
  return 0;
}
