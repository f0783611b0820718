#include "KitTestIsolation/IsolatedDirectoryGuard.hpp"

#include <unistd.h>

#include <cstdlib>

#include "KitTestIsolation/TestProcessDetector.hpp"
#include "Platform/Foundation/WriteAll.hpp"

namespace kivo::kit_test_isolation {

namespace {

[[noreturn]] void stopProcess(const std::string& message) {
  platform::foundation::writeAll(STDERR_FILENO, "Fatal error: " + message + "\n");
  std::abort();
}

}  // namespace

std::filesystem::path IsolatedDirectoryGuard::resolve(const std::optional<std::filesystem::path>& injected,
                                                      std::string_view owner, std::string_view member,
                                                      const Fallback& fallback) {
  auto result = outcome(injected, owner, member, fallback);
  if (auto* refused = std::get_if<Refused>(&result)) stopProcess(refused->reason);
  return std::move(std::get<Resolved>(result).directory);
}

IsolatedDirectoryGuard::Outcome IsolatedDirectoryGuard::outcome(const std::optional<std::filesystem::path>& injected,
                                                                std::string_view owner, std::string_view member,
                                                                const Fallback& fallback) {
  if (injected) return Resolved{*injected};
  if (!TestProcessDetector::isTestProcess()) return Resolved{fallback()};
  return Refused{refusalMessage(owner, member)};
}

std::string IsolatedDirectoryGuard::refusalMessage(std::string_view owner, std::string_view member) {
  std::string text = "[TestIsolation] ";
  text.append(owner).append(".").append(member).append(" 在测试进程中被调用，但运行时目录从未注入。\n");
  text +=
      "测试不得读写本机真实数据目录（否则会污染开发者数据，并让断言受历史残留影响）。\n"
      "\n"
      "修复方式：用临时目录注入，而不是依赖回退。\n"
      "  // 1) 有 Runtime.configure(...) 的插件：\n"
      "  const auto directory = makeTemporaryDirectory();  // KitTestSupport 提供\n"
      "  std::shared_ptr<void> removeDirectory(nullptr, [&](void*) { std::filesystem::remove_all(directory); });\n"
      "  XxxRuntime::configure({.settingsDirectory = directory});\n"
      "\n"
      "  // 2) 需要真实持久化行为（SQLite、对象持久化框架、迁移）的插件：\n"
      "  //    用临时目录作为 StorageProviding 的根，目录形状与生产一致：\n"
      "  const auto root = makeTemporaryDirectory();\n"
      "  auto storage = std::make_shared<DefaultStorageProvider>(root);\n"
      "  kernel.registerProvider<StorageProviding>(storage);";
  return text;
}

}  // namespace kivo::kit_test_isolation
