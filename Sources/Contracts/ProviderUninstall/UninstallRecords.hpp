#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderUninstall/UninstallBranding.hpp"

namespace kivo::provider_uninstall {

enum class UninstallTargetKind { applicationData, legacyData, caches, appGroup, preferences, keychain, application };

// The raw text is the case's name ("applicationData", …).
std::string_view toString(UninstallTargetKind kind) noexcept;
std::optional<UninstallTargetKind> uninstallTargetKindFromString(std::string_view text) noexcept;
// "旧版本数据", "缓存", "Finder 扩展数据", "偏好设置", "Keychain 凭据", and the branding's data and
// application names; without a branding the product's.
std::string displayName(UninstallTargetKind kind, const UninstallBranding& branding = UninstallBranding::kivo());

// One thing an uninstall removes: a folder or file (`location` is its path), or a keychain service
// (`location` is "Keychain service <name>").
struct UninstallTarget {
  std::string id;
  UninstallTargetKind kind = UninstallTargetKind::applicationData;
  std::string location;
  std::int64_t sizeInBytes = 0;
  bool isSensitive = true;  // false only for the application bundle
  friend bool operator==(const UninstallTarget&, const UninstallTarget&) = default;
};

struct UninstallScan {
  std::vector<UninstallTarget> targets;

  std::int64_t totalSizeInBytes() const;
  bool hasTargets() const { return !targets.empty(); }
  std::int64_t keychainTargetCount() const;
  friend bool operator==(const UninstallScan&, const UninstallScan&) = default;
};

struct UninstallOptions {
  std::string confirmation;
  bool removeKeychainCredentials = false;
  bool removeApplication = false;

  // The product's confirmation phrase, "删除 Kivo 数据".
  static const std::string& requiredConfirmation();
  friend bool operator==(const UninstallOptions&, const UninstallOptions&) = default;
};

struct UninstallFailure {
  std::string targetID;
  std::string location;
  std::string message;
  friend bool operator==(const UninstallFailure&, const UninstallFailure&) = default;
};

struct UninstallResult {
  std::vector<std::string> removedTargetIDs;
  std::vector<UninstallFailure> failures;
  bool applicationMovedToTrash = false;

  bool isComplete() const { return failures.empty(); }
  friend bool operator==(const UninstallResult&, const UninstallResult&) = default;
};

// A refused path, or a wrong confirmation. The description is the text with the product's branding.
class UninstallError : public std::runtime_error {
 public:
  enum class Kind { unsafeTarget, invalidConfirmation };

  static UninstallError unsafeTarget(std::string path) { return {Kind::unsafeTarget, std::move(path)}; }
  static UninstallError invalidConfirmation() { return {Kind::invalidConfirmation, {}}; }

  Kind kind() const noexcept { return kind_; }
  const std::string& path() const noexcept { return path_; }
  // "拒绝删除不属于 <whitelist name> 白名单的路径：<path>" or "确认文本不正确，未执行卸载。".
  std::string message(const UninstallBranding& branding) const;

  friend bool operator==(const UninstallError& lhs, const UninstallError& rhs) noexcept {
    return lhs.kind_ == rhs.kind_ && lhs.path_ == rhs.path_;
  }

 private:
  UninstallError(Kind kind, std::string path);
  Kind kind_;
  std::string path_;
};

// Keyed objects whose keys are the field names, every key required when reading.
void to_json(platform::json::OrderedJson& value, const UninstallTargetKind& kind);
void to_json(platform::json::Json& value, const UninstallTargetKind& kind);
void from_json(const platform::json::OrderedJson& value, UninstallTargetKind& kind);
void from_json(const platform::json::Json& value, UninstallTargetKind& kind);
void to_json(platform::json::OrderedJson& value, const UninstallTarget& target);
void to_json(platform::json::Json& value, const UninstallTarget& target);
void from_json(const platform::json::OrderedJson& value, UninstallTarget& target);
void from_json(const platform::json::Json& value, UninstallTarget& target);
void to_json(platform::json::OrderedJson& value, const UninstallScan& scan);
void to_json(platform::json::Json& value, const UninstallScan& scan);
void from_json(const platform::json::OrderedJson& value, UninstallScan& scan);
void from_json(const platform::json::Json& value, UninstallScan& scan);
void to_json(platform::json::OrderedJson& value, const UninstallFailure& failure);
void to_json(platform::json::Json& value, const UninstallFailure& failure);
void from_json(const platform::json::OrderedJson& value, UninstallFailure& failure);
void from_json(const platform::json::Json& value, UninstallFailure& failure);
void to_json(platform::json::OrderedJson& value, const UninstallResult& result);
void to_json(platform::json::Json& value, const UninstallResult& result);
void from_json(const platform::json::OrderedJson& value, UninstallResult& result);
void from_json(const platform::json::Json& value, UninstallResult& result);

}  // namespace kivo::provider_uninstall
