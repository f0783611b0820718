#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kivo::kit_test_isolation {

// Resolves the directory a store or plugin runtime keeps its files in. An injected directory is
// used as it is; without one the fallback gives the real directory under the user's data root,
// except inside a test process (TestProcessDetector), where taking the fallback would let a test
// read or write the developer's own data: there the process stops with a message that says how to
// inject a temporary directory instead. The caller names itself by an owner and a member text.
struct IsolatedDirectoryGuard {
  IsolatedDirectoryGuard() = delete;

  using Fallback = std::function<std::filesystem::path()>;

  struct Resolved {
    std::filesystem::path directory;
    bool operator==(const Resolved&) const = default;
  };
  struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
  };
  using Outcome = std::variant<Resolved, Refused>;

  // The injected directory when there is one (neither the fallback nor the detector is asked);
  // else the fallback's directory outside test processes, asked again on every call; else the
  // process ends with the refusal text on standard error.
  static std::filesystem::path resolve(const std::optional<std::filesystem::path>& injected, std::string_view owner,
                                       std::string_view member, const Fallback& fallback);

  // The same steps, answering `Refused` instead of stopping the process.
  static Outcome outcome(const std::optional<std::filesystem::path>& injected, std::string_view owner,
                         std::string_view member, const Fallback& fallback);

  static std::string refusalMessage(std::string_view owner, std::string_view member);
};

}  // namespace kivo::kit_test_isolation
