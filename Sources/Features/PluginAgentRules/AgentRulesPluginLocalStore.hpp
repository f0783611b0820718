#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Defaults/DefaultsValue.hpp"

namespace kivo::plugin_agent_rules {

// The feature's own key-value settings: one property list, "AgentRules.plist", in the plugin's
// settings directory. Every operation reads the file again and runs under one lock, so calls from
// any thread are serialised (an operation must not be called from inside another). Writes replace
// the file through "AgentRules.tmp" (binary format); an unreadable file is moved aside as
// "AgentRules.corrupt.plist" (only the latest survives) and reading starts from an empty
// dictionary. Nothing throws: reads fall back, writes answer false, details go to the log.
//
// No component defines a key yet; the plugin's migration copies an older file into place.
class AgentRulesPluginLocalStore final : public logging_kit::SuperLog<AgentRulesPluginLocalStore> {
 public:
  static constexpr const char* fileName = "AgentRules.plist";
  static constexpr const char* corruptFileName = "AgentRules.corrupt.plist";
  static constexpr const char* temporaryFileName = "AgentRules.tmp";

  // Over AgentRulesRuntime::settingsDirectory() at the moment of the first use.
  static AgentRulesPluginLocalStore& shared();

  // Creates the directory (a failure is logged; the store stays usable).
  explicit AgentRulesPluginLocalStore(std::filesystem::path settingsDirectory);
  // Over AgentRulesRuntime::settingsDirectory().
  AgentRulesPluginLocalStore();

  const std::filesystem::path& settingsDirectory() const noexcept { return settingsDirectory_; }
  const std::filesystem::path& settingsFileURL() const noexcept { return settingsFileURL_; }
  const std::filesystem::path& corruptSettingsFileURL() const noexcept { return corruptSettingsFileURL_; }

  // Stores the value under the key, or removes the key when there is none; true when the file was
  // written.
  bool set(const std::optional<platform::defaults::DefaultsValue>& value, const std::string& key);
  std::optional<platform::defaults::DefaultsValue> value(const std::string& key);
  std::optional<std::string> string(const std::string& key);
  // False when missing or not a Boolean.
  bool boolean(const std::string& key);
  // 0 when missing or not an integer.
  std::int64_t integer(const std::string& key);

 private:
  platform::defaults::DefaultsDictionary load() const;
  void quarantine() const;
  bool persist(const platform::defaults::DefaultsDictionary& settings) const;

  std::filesystem::path settingsDirectory_;
  std::filesystem::path settingsFileURL_;
  std::filesystem::path corruptSettingsFileURL_;
  std::mutex queue_;
};

}  // namespace kivo::plugin_agent_rules
