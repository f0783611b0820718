#include "KitTestIsolation/TestProcessDetector.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kivo::kit_test_isolation {

namespace {

constexpr std::string_view bundleSuffix = ".xctest";

std::atomic<bool>& markFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::string_view lastPathComponent(std::string_view argument) {
  while (!argument.empty() && argument.back() == '/') argument.remove_suffix(1);
  const auto slash = argument.rfind('/');
  return slash == std::string_view::npos ? argument : argument.substr(slash + 1);
}

std::vector<std::string> commandLineArguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < bytes.size()) {
    auto end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    arguments.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  return arguments;
}

std::string executableDirectory() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : executable.parent_path().string();
}

}  // namespace

void TestProcessDetector::markTestProcess() noexcept { markFlag().store(true, std::memory_order_relaxed); }

bool TestProcessDetector::isTestProcess() { return isTestProcess(currentSignals()); }

bool TestProcessDetector::isTestProcess(const Signals& signals) {
  if (signals.marked) return true;
  if (signals.mainBundlePath.ends_with(bundleSuffix)) return true;
  const std::string_view component =
      signals.arguments.empty() ? std::string_view() : lastPathComponent(signals.arguments.front());
  return component.ends_with(bundleSuffix) || component == packageTestRunnerName;
}

TestProcessDetector::Signals TestProcessDetector::currentSignals() {
  return Signals{markFlag().load(std::memory_order_relaxed), executableDirectory(), commandLineArguments()};
}

}  // namespace kivo::kit_test_isolation
