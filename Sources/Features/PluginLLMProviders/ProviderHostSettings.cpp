/*
 * Reads the user's host file and answers which API origin a provider uses. load() keeps only
 * entries that are asked for and that origin() accepts, and host() then prefers such an override
 * to the built-in value. Any failure along the way leaves the override out, so the built-in host
 * applies.
 */
#include "PluginLLMProviders/ProviderHostSettings.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <system_error>

#include "Platform/Http/LoopbackHost.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::plugin_llm_providers {

namespace {

using platform::log::pub;

}  // namespace

std::optional<std::filesystem::path> ProviderHostSettings::defaultFile() {
  auto root = platform::paths::preferencesDirectory();
  if (!root) return std::nullopt;
  return *root / "com.vorlane.Kivo" / fileName;
}

std::optional<std::string> ProviderHostSettings::origin(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return std::nullopt;
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed) return std::nullopt;
  const auto& url = *parsed;
  if (url.has_userinfo() || url.has_query() || url.has_fragment()) return std::nullopt;
  // Only an empty path or a lone slash passes, since the endpoint path is appended to the result
  // later. The slash itself is not copied into the result.
  if (!url.encoded_path().empty() && url.encoded_path() != "/") return std::nullopt;
  const std::string scheme = platform::unicode::lowercasedASCII(url.scheme());
  std::string host = platform::unicode::lowercasedASCII(url.encoded_host());
  // The host is examined in its encoded form, so one with a percent escape is refused rather than
  // decoded.
  if (host.empty() || host.find('%') != std::string::npos) return std::nullopt;
  std::string bareHost = host;
  // An IPv6 host arrives in brackets. The loopback test gets it without them, [::1] as ::1, while
  // the result keeps them so that a port can follow.
  if (url.host_type() == boost::urls::host_type::ipv6) bareHost = host.substr(1, host.size() - 2);
  if (scheme != "https" && !(scheme == "http" && platform::http::isLoopbackHost(bareHost))) return std::nullopt;
  std::string result = scheme + "://" + host;
  if (url.has_port()) {
    // A colon with no digits after it counts as a port that is empty, and is refused.
    if (url.port().empty()) return std::nullopt;
    result += ":" + std::string(url.port());
  }
  return result;
}

ProviderHostSettings ProviderHostSettings::load(const std::optional<std::filesystem::path>& file,
                                                const std::vector<CloudProviderRecord>& providers,
                                                const platform::log::Logger& logger, const std::string& logPrefix) {
  std::vector<std::string> ids;
  ids.reserve(providers.size());
  // Copies the ids into strings, the form the other overload compares with.
  for (const auto& provider : providers) ids.emplace_back(provider.id);
  return load(file, ids, logger, logPrefix);
}

ProviderHostSettings ProviderHostSettings::load(const std::optional<std::filesystem::path>& file,
                                                const std::vector<std::string>& entryNames,
                                                const platform::log::Logger& logger, const std::string& logPrefix) {
  ProviderHostSettings settings;
  if (!file) return settings;
  std::error_code error;
  auto text = platform::paths::readFile(*file, error);
  if (!text) {
    // A missing file is the normal case and stays silent; other read errors are logged, and both
    // give no overrides.
    if (error != std::errc::no_such_file_or_directory) {
      logger.error(pub(logPrefix), "Cannot read provider hosts ", pub(file->string()), ": ", pub(error.message()));
    }
    return settings;
  }
  auto json = platform::json::tryParse(*text);
  if (!json || !json->is_object()) {
    logger.error(pub(logPrefix),
                 "Provider hosts file is not a JSON object, built-in hosts stay: ", pub(file->string()));
    return settings;
  }
  for (const auto& [providerID, value] : json->items()) {
    const bool ours = std::find(entryNames.begin(), entryNames.end(), providerID) != entryNames.end();
    // Skipped before validation, so a bad entry of another plugin is not reported here.
    if (!ours) continue;
    std::optional<std::string> host;
    // A value that is not a string leaves host empty and is rejected like a malformed origin.
    if (value.is_string()) host = origin(value.get<std::string>());
    if (!host) {
      logger.error(pub(logPrefix), "Ignoring the host of provider ", pub(providerID),
                   ": not an https origin (plain http only to loopback)");
      continue;
    }
    // Stores the normalised origin, not the text from the file.
    settings.overrides_[providerID] = *host;
  }
  return settings;
}

std::optional<std::string> ProviderHostSettings::apiHost(const CloudProviderRecord& provider) const {
  return host(provider.id, provider.defaultAPIHost);
}

std::optional<std::string> ProviderHostSettings::host(std::string_view entryName,
                                                      std::optional<std::string_view> builtIn) const {
  // The map's std::less<> comparator lets a string_view be looked up without building a string.
  // builtIn is returned as given, without passing through origin().
  if (auto found = overrides_.find(entryName); found != overrides_.end()) return found->second;
  if (builtIn) return std::string(*builtIn);
  return std::nullopt;
}

}  // namespace kivo::plugin_llm_providers
