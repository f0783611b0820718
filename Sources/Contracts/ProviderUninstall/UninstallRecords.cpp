/*
 * Gives the uninstall records their JSON form, their display texts and their small computed
 * values. The encodeJson and decodeJson templates describe each record once for both JSON types,
 * and the coding macros at the end tie the records to the to_json and from_json functions declared
 * in the header. Target kinds travel as their case names, through toString and
 * uninstallTargetKindFromString. Error texts are built in one function, which serves both the
 * exception's fixed description and the text for a chosen branding.
 */
#include "ProviderUninstall/UninstallRecords.hpp"

#include <array>

#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Json/JsonCoding.hpp"

namespace kivo::provider_uninstall {

namespace json = platform::json;

namespace {

// Parsing searches only this list, so a new kind has to be added here as well as in toString. The
// size is explicit: an eighth entry fails to compile until it is raised, while a dropped entry
// would silently become a second applicationData.
constexpr std::array<UninstallTargetKind, 7> allKinds{
    UninstallTargetKind::applicationData, UninstallTargetKind::legacyData,  UninstallTargetKind::caches,
    UninstallTargetKind::appGroup,        UninstallTargetKind::preferences, UninstallTargetKind::keychain,
    UninstallTargetKind::application};

template <class BasicJson>
void encodeJson(BasicJson& value, const UninstallTarget& target) {
  value = BasicJson::object();
  value["id"] = target.id;
  // Uses the to_json overload for the kind that the header declares, so the field holds text such
  // as "caches", not a number.
  value["kind"] = target.kind;
  value["location"] = target.location;
  value["sizeInBytes"] = target.sizeInBytes;
  value["isSensitive"] = target.isSensitive;
}

// Fields are overwritten one after another in the caller's object, so a read that fails midway
// leaves the earlier ones already changed.
template <class BasicJson>
void decodeJson(const BasicJson& value, UninstallTarget& target) {
  target.id = json::require<std::string>(value, "id");
  target.kind = json::require<UninstallTargetKind>(value, "kind");
  target.location = json::require<std::string>(value, "location");
  target.sizeInBytes = json::require<std::int64_t>(value, "sizeInBytes");
  target.isSensitive = json::require<bool>(value, "isSensitive");
}

template <class BasicJson>
void encodeJson(BasicJson& value, const UninstallScan& scan) {
  value = BasicJson::object();
  // Only the targets are written; the total size and the keychain count are computed from them
  // again after reading.
  value["targets"] = scan.targets;
}

template <class BasicJson>
void decodeJson(const BasicJson& value, UninstallScan& scan) {
  scan.targets = json::require<std::vector<UninstallTarget>>(value, "targets");
}

template <class BasicJson>
void encodeJson(BasicJson& value, const UninstallFailure& failure) {
  value = BasicJson::object();
  value["targetID"] = failure.targetID;
  value["location"] = failure.location;
  value["message"] = failure.message;
}

template <class BasicJson>
void decodeJson(const BasicJson& value, UninstallFailure& failure) {
  failure.targetID = json::require<std::string>(value, "targetID");
  failure.location = json::require<std::string>(value, "location");
  failure.message = json::require<std::string>(value, "message");
}

template <class BasicJson>
void encodeJson(BasicJson& value, const UninstallResult& result) {
  value = BasicJson::object();
  value["removedTargetIDs"] = result.removedTargetIDs;
  value["failures"] = result.failures;
  // isComplete() is not written because it follows from the failures being empty.
  value["applicationMovedToTrash"] = result.applicationMovedToTrash;
}

template <class BasicJson>
void decodeJson(const BasicJson& value, UninstallResult& result) {
  result.removedTargetIDs = json::require<std::vector<std::string>>(value, "removedTargetIDs");
  result.failures = json::require<std::vector<UninstallFailure>>(value, "failures");
  result.applicationMovedToTrash = json::require<bool>(value, "applicationMovedToTrash");
}

}  // namespace

// These texts are part of the JSON form, so renaming one makes data written earlier unreadable.
// There is no default case, which lets the compiler warn about an unhandled kind; the final return
// serves only values outside the enumeration.
std::string_view toString(UninstallTargetKind kind) noexcept {
  switch (kind) {
    case UninstallTargetKind::applicationData:
      return "applicationData";
    case UninstallTargetKind::legacyData:
      return "legacyData";
    case UninstallTargetKind::caches:
      return "caches";
    case UninstallTargetKind::appGroup:
      return "appGroup";
    case UninstallTargetKind::preferences:
      return "preferences";
    case UninstallTargetKind::keychain:
      return "keychain";
    case UninstallTargetKind::application:
      return "application";
  }
  return "applicationData";
}

// Text that names no kind gives nullopt.
std::optional<UninstallTargetKind> uninstallTargetKindFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allKinds, text);
}

// Only the data and application names depend on the branding; the other labels are the same for
// both applications. A value outside the enumeration gives an empty text.
std::string displayName(UninstallTargetKind kind, const UninstallBranding& branding) {
  switch (kind) {
    case UninstallTargetKind::applicationData:
      return branding.applicationDataDisplayName;
    case UninstallTargetKind::legacyData:
      return "旧版本数据";
    case UninstallTargetKind::caches:
      return "缓存";
    case UninstallTargetKind::appGroup:
      return "文件管理器扩展数据";
    case UninstallTargetKind::preferences:
      return "偏好设置";
    case UninstallTargetKind::keychain:
      return "密钥环凭据";
    case UninstallTargetKind::application:
      return branding.applicationDisplayName;
  }
  return {};
}

// An empty scan gives 0. Keychain targets are created with size 0, so sizes of 4096, 0 and 1000
// give 5096.
std::int64_t UninstallScan::totalSizeInBytes() const {
  std::int64_t total = 0;
  for (const UninstallTarget& target : targets) total += target.sizeInBytes;
  return total;
}

std::int64_t UninstallScan::keychainTargetCount() const {
  std::int64_t count = 0;
  for (const UninstallTarget& target : targets) count += target.kind == UninstallTargetKind::keychain ? 1 : 0;
  return count;
}

// Refers to a string inside the static branding, so the reference does not dangle.
const std::string& UninstallOptions::requiredConfirmation() { return UninstallBranding::kivo().confirmationPhrase; }

namespace {

// The path appears only in the refusal text; for a wrong confirmation it is ignored.
std::string errorText(UninstallError::Kind kind, const std::string& path, const UninstallBranding& branding) {
  if (kind == UninstallError::Kind::invalidConfirmation) return "确认文本不正确，未执行卸载。";
  return "拒绝删除不属于 " + branding.whitelistDescriptionName + " 白名单的路径：" + path;
}

}  // namespace

// The base class is initialized before the members, so errorText still reads the full path before
// it is moved into path_. The description is fixed here with the product's branding.
UninstallError::UninstallError(Kind kind, std::string path)
    : std::runtime_error(errorText(kind, path, UninstallBranding::kivo())), kind_(kind), path_(std::move(path)) {}

// Builds the text anew from the stored kind and path, so it can name another application than
// what() does.
std::string UninstallError::message(const UninstallBranding& branding) const {
  return errorText(kind_, path_, branding);
}

// The macros stand after the templates and outside the unnamed namespace, since the functions the
// header declares belong to the enclosing namespace.
KIVO_JSON_RAW_VALUE_CODING(UninstallTargetKind, uninstallTargetKindFromString)
KIVO_JSON_CODING(UninstallTarget)
KIVO_JSON_CODING(UninstallScan)
KIVO_JSON_CODING(UninstallFailure)
KIVO_JSON_CODING(UninstallResult)

}  // namespace kivo::provider_uninstall
