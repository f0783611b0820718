#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KitKeychainTests/FakeKeychainBackend.hpp"
#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::test::minimax {

// A main actor, a fake keychain holding the test's keys, and the log lines of the MiniMax module.
class MiniMaxEnvironment {
 public:
  platform::async::ScopedMainActor mainActor;
  std::filesystem::path root = makeTempDirectory("minimax");
  std::shared_ptr<platform::defaults::UserDefaults> defaults =
      std::make_shared<platform::defaults::UserDefaults>("minimax-test", root / "defaults.plist");
  std::shared_ptr<FakeKeychainBackend> keychain = std::make_shared<FakeKeychainBackend>();
  kit_llm::VendorAPIKeyTools::ScopedEnvironment keys{{
      [this](bool) -> std::shared_ptr<kit_keychain::KeychainBackend> { return keychain; },
      defaults,
      [](std::uint64_t) {},
      [] { return platform::foundation::Date::now(); },
  }};
  // The key tools remember keys and misses process-wide: every test starts without a MiniMax key.
  bool startsWithoutKey = (kit_llm::VendorAPIKeyTools::deleteAPIKey("Halverd_ApiKey_MiniMax"), true);
  std::vector<std::string> logLines;
  platform::log::SinkToken sink = platform::log::addSink([this](const platform::log::Record& record) {
    if (record.subsystem.starts_with("com.vorlane.kivo")) logLines.push_back(record.text);
  });

  // Put in the keychain as it stands (a read trims it).
  void storeKey(const std::string& key) {
    keychain->put(kit_llm::VendorAPIKeyTools::serviceName(), "Halverd_ApiKey_MiniMax", key);
  }
  // Saved through the key tools, which also replace a remembered miss.
  static void saveKey(const std::string& key) { kit_llm::VendorAPIKeyTools::saveAPIKey(key, "Halverd_ApiKey_MiniMax"); }

  // One attempt per request, so that an error status is final at once.
  static std::shared_ptr<kit_llm::VendorAPIService> singleAttemptService() {
    return std::make_shared<kit_llm::VendorAPIService>(std::nullopt, nullptr, 1, 0);
  }

  // Runs the main actor until the spawned task has ended (its work may be on other threads).
  template <class T>
  void finish(const platform::async::TaskHandle<T>& handle) {
    while (!handle.isFinished()) mainActor.runUntilIdle();
  }
  template <class T>
  T run(platform::async::Task<T> task) {
    auto handle = platform::async::spawn(std::move(task));
    finish(handle);
    return handle.result();
  }

  std::size_t linesContaining(const std::string& text) const {
    std::size_t count = 0;
    for (const auto& line : logLines) count += line.find(text) != std::string::npos;
    return count;
  }
};

}  // namespace kivo::test::minimax
