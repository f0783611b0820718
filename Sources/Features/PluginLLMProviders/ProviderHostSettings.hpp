#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Log/Logger.hpp"
#include "PluginLLMProviders/CloudProviderCatalogue.hpp"

namespace kivo::plugin_llm_providers {

// Where each catalogue provider sends its requests: the built-in API host of the catalogue, unless
// the user's file names another one for the provider id:
//
//   <preferences root>/com.vorlane.Kivo/provider-hosts.json
//   {"<provider id>": "https://host[:port]", ...}
//
// A host is an origin only (scheme, host, optional port; a trailing "/" is allowed). It must use
// https, or http to a loopback host (localhost, 127.0.0.0/8, ::1): a key never travels in the
// clear beyond this machine. An entry that is not such an origin is logged and the built-in host
// stays; a file that is not a JSON object is logged and ignored as a whole.
class ProviderHostSettings {
 public:
  static constexpr std::string_view fileName = "provider-hosts.json";

  // The file's place, absent when the system has no preferences root.
  static std::optional<std::filesystem::path> defaultFile();

  // The file's hosts of the given providers (entries of other ids are left to their own plugins,
  // so each bad entry is logged once); no file at `file` (or no file at all) gives the built-in
  // hosts.
  static ProviderHostSettings load(const std::optional<std::filesystem::path>& file,
                                   const std::vector<CloudProviderRecord>& providers,
                                   const platform::log::Logger& logger, const std::string& logPrefix);
  // The same for the given entry names: providers outside the catalogue, whose plugins keep their
  // own built-in hosts (and may read more than one host, under names of their own).
  static ProviderHostSettings load(const std::optional<std::filesystem::path>& file,
                                   const std::vector<std::string>& entryNames, const platform::log::Logger& logger,
                                   const std::string& logPrefix);

  // "scheme://host[:port]" with scheme and host in lower case, or absent when `text` is not an
  // origin this system sends keys to.
  static std::optional<std::string> origin(std::string_view text);

  // The file's host for the provider, else the catalogue's; absent when neither has one.
  std::optional<std::string> apiHost(const CloudProviderRecord& provider) const;
  // The file's host under `entryName`, else `builtIn`.
  std::optional<std::string> host(std::string_view entryName, std::optional<std::string_view> builtIn) const;

 private:
  std::map<std::string, std::string, std::less<>> overrides_;
};

}  // namespace kivo::plugin_llm_providers
