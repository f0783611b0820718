#include "Platform/Log/LogSettings.hpp"

#include <atomic>
#include <cstdlib>

namespace kivo::platform::log {
namespace {

constexpr int nothing = -1;

int encode(std::optional<Level> level) { return level ? static_cast<int>(*level) : nothing; }

int levelFromEnvironment(Level fallback) {
  const char* value = std::getenv("KIVO_LOG_LEVEL");
  if (value == nullptr) return encode(fallback);
  std::string_view text(value);
  if (text == "off") return nothing;
  if (text == "debug" || text == "info" || text == "error") return encode(levelFromString(text));
  return encode(fallback);
}

std::atomic<int>& minimumLevelStorage() {
  static std::atomic<int> storage{levelFromEnvironment(Level::info)};
  return storage;
}

std::atomic<int>& standardErrorLevelStorage() {
  static std::atomic<int> storage{levelFromEnvironment(Level::error)};
  return storage;
}

std::optional<Level> decode(int value) {
  if (value == nothing) return std::nullopt;
  return static_cast<Level>(value);
}

std::atomic<bool> revealPrivate{false};

}  // namespace

void setRevealPrivateData(bool reveal) { revealPrivate.store(reveal, std::memory_order_relaxed); }

bool revealsPrivateData() { return revealPrivate.load(std::memory_order_relaxed); }

std::optional<Level> minimumLevel() { return decode(minimumLevelStorage().load(std::memory_order_relaxed)); }

void setMinimumLevel(std::optional<Level> level) {
  minimumLevelStorage().store(encode(level), std::memory_order_relaxed);
}

std::optional<Level> standardErrorLevel() {
  return decode(standardErrorLevelStorage().load(std::memory_order_relaxed));
}

void setStandardErrorLevel(std::optional<Level> level) {
  standardErrorLevelStorage().store(encode(level), std::memory_order_relaxed);
}

}  // namespace kivo::platform::log
