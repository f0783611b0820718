#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "KernelCore/PluginStatePersisting.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::platform::defaults {
class UserDefaults;
}

namespace kivo::provider_storage {

// The kernel's store of per-plugin enabled overrides: "plugin-enabled-overrides.plist" in the given
// directory, a binary property list from plugin id to Boolean, written through on every change.
// On first use it takes over the overrides an earlier version kept in the user defaults under
// "com.vorlane.kivo.pluginEnabledOverrides".
//
// Whatever is at the file's place but cannot be read, or cannot be read as such a dictionary, is
// moved aside before anything new is written, so a damaged file is never silently replaced. A failed save is logged;
// the change stays in memory for the rest of the run. With a background writer running, the file is
// written on its thread (the change is seen here at once).
class PluginEnabledStateStore final : public kernel_core::PluginStatePersisting,
                                      public logging_kit::SuperLog<PluginEnabledStateStore> {
 public:
  static constexpr const char* fileName = "plugin-enabled-overrides.plist";
  static constexpr const char* legacyDefaultsKey = "com.vorlane.kivo.pluginEnabledOverrides";

  explicit PluginEnabledStateStore(const std::filesystem::path& directory,
                                   std::shared_ptr<platform::defaults::UserDefaults> defaults = nullptr);

  std::optional<bool> enabledOverride(const std::string& pluginID) override;
  void setEnabledOverride(bool enabled, const std::string& pluginID) override;
  void removeEnabledOverride(const std::string& pluginID) override;

  const std::filesystem::path& fileURL() const { return fileURL_; }
  const std::map<std::string, bool>& overrides() const { return overrides_; }

 private:
  void load();
  void importLegacyOverrides();
  // Writes the overrides to the file (see Platform/Paths' writeFileAtomicallyInBackground); `saved`
  // runs once they are in it.
  void save(std::function<void()> saved = {});

  std::filesystem::path fileURL_;
  std::shared_ptr<platform::defaults::UserDefaults> defaults_;
  std::map<std::string, bool> overrides_;
  bool fileNeedsMovingAside_ = false;
};

}  // namespace kivo::provider_storage
