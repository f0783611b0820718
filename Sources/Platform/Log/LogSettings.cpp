#include "Platform/Log/LogSettings.hpp"

#include <atomic>
#include <cstdlib>

namespace kivo::platform::log {
namespace {

constexpr int nothing = -1;

int encode(std::optional<Level> level) { return level ? static_cast<int>(*level) : nothing; }

int levelFromEnvironment() {
  const char* value = std::getenv("KIVO_LOG_LEVEL");
  if (value == nullptr) return encode(Level::info);
  std::string_view text(value);
  if (text == "off") return nothing;
  if (text == "debug" || text == "info" || text == "error") return encode(levelFromString(text));
  return encode(Level::info);
}

std::atomic<int>& minimumLevelStorage() {
  static std::atomic<int> storage{levelFromEnvironment()};
  return storage;
}

std::atomic<bool> revealPrivate{false};

}  // namespace

void setRevealPrivateData(bool reveal) { revealPrivate.store(reveal, std::memory_order_relaxed); }

bool revealsPrivateData() { return revealPrivate.load(std::memory_order_relaxed); }

std::optional<Level> minimumLevel() {
  int value = minimumLevelStorage().load(std::memory_order_relaxed);
  if (value == nothing) return std::nullopt;
  return static_cast<Level>(value);
}

void setMinimumLevel(std::optional<Level> level) { minimumLevelStorage().store(encode(level), std::memory_order_relaxed); }

}  // namespace kivo::platform::log
