/*
 * Checks the data side of the uninstaller: which candidates a scope yields for given locations,
 * the texts tied to a branding, and the JSON form of results and scans. Candidates are worked out
 * from names and roots, so paths such as /r need not exist. The scope supplies the names, the
 * locations supply the roots, and the running program's identifier can turn a legacy folder into
 * live application data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Json/Json.hpp"
#include "ProviderUninstall/UninstallNotification.hpp"
#include "ProviderUninstall/UninstallTargetRules.hpp"

namespace kivo::provider_uninstall {
namespace {

namespace json = platform::json;
namespace fs = std::filesystem;

UninstallLocations locationsBelow(const fs::path& root, std::optional<fs::path> bundle = std::nullopt) {
  return UninstallLocations(root / "support", root / "groups", root / "caches", root / "state", root / "preferences",
                            root / "webkit", root / "containers", root / "cookies", std::move(bundle));
}

std::vector<std::string> ids(const std::vector<UninstallCandidate>& candidates) {
  std::vector<std::string> found;
  for (const auto& candidate : candidates) found.push_back(candidate.target.id);
  return found;
}

// The id has to be present, because the end iterator would be dereferenced otherwise. The result
// refers into the given vector, which must outlive it.
const UninstallCandidate& byID(const std::vector<UninstallCandidate>& candidates, const std::string& id) {
  return *std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) { return c.target.id == id; });
}

TEST(UninstallModelTests, ReleaseAndDebugScopesGiveTheirCandidates) {
  const auto locations = locationsBelow("/r", fs::path("/apps/Kivo.app"));
  const auto release =
      uninstallCandidates(UninstallScope::standard(), locations, UninstallBranding::kivo(), std::nullopt);
  EXPECT_EQ(release.size(), 23u);
  EXPECT_EQ(ids(release).front(), "application-support.com.vorlane.kivo");
  EXPECT_EQ(ids(release).back(), "application");
  // The id and the location differ: .savedState is added to the location only, as is
  // .binarycookies for the cookie file.
  EXPECT_EQ(byID(release, "saved-state.com.vorlane.Kivo").target.location, "/r/state/com.vorlane.Kivo.savedState");
  EXPECT_EQ(byID(release, "cookie.com.vorlane.kivo").target.location, "/r/cookies/com.vorlane.kivo.binarycookies");
  // A keychain target has no path, so its location is a readable text and cannot be used as one.
  EXPECT_EQ(byID(release, "keychain.com.kit.llm.apikey").target.location, "Keyring service com.kit.llm.apikey");
  EXPECT_EQ(byID(release, "preferences.com.vorlane.Kivo").target.location, "/r/preferences/com.vorlane.Kivo");
  EXPECT_FALSE(byID(release, "application").target.isSensitive);
  EXPECT_EQ(byID(release, "application-support.KivoMinimal").target.kind, UninstallTargetKind::legacyData);
  EXPECT_EQ(byID(release, "application-support.com.vorlane.kivo").target.kind, UninstallTargetKind::applicationData);
  EXPECT_EQ(byID(release, "application-support.com.vorlane.Kivo").target.kind, UninstallTargetKind::legacyData);

  // The running program keeps its data under "com.vorlane.Kivo": that folder is its data.
  const auto live = uninstallCandidates(UninstallScope::standard(), locations, UninstallBranding::kivo(),
                                        std::string("com.vorlane.Kivo"));
  EXPECT_EQ(byID(live, "application-support.com.vorlane.Kivo").target.kind, UninstallTargetKind::applicationData);

  const auto debug =
      uninstallCandidates(UninstallScope::debug(), locationsBelow("/r"), UninstallBranding::kivo(), std::nullopt);
  EXPECT_EQ(debug.size(), 10u);
  for (const auto& candidate : debug) EXPECT_NE(candidate.target.kind, UninstallTargetKind::legacyData);

  // The boolean selects the debug variant. Drumel has no app groups or keychain services in either
  // variant, and its debug scope has no legacy folders.
  const UninstallScope drumel(UninstallBranding::drumel(), false);
  EXPECT_TRUE(drumel.appGroupIdentifiers.empty());
  EXPECT_TRUE(drumel.keychainServices.empty());
  const UninstallScope drumelDebug(UninstallBranding::drumel(), true);
  EXPECT_TRUE(drumelDebug.legacyApplicationSupportDirectories.empty());
  EXPECT_TRUE(drumelDebug.appGroupIdentifiers.empty());
  EXPECT_TRUE(drumelDebug.keychainServices.empty());
}

TEST(UninstallModelTests, EntriesThatAreNoSinglePathComponentGiveNoCandidate) {
  // Names are joined to a root, so .. below /r/support would mean /r itself, and a/b would reach
  // two levels down. Such entries are dropped one by one without an error, which is why ok
  // survives beside its neighbours.
  const UninstallScope scope({"", ".", "..", "a/b", "ok"}, {"/"}, {".."}, {""}, {"."}, {""});
  EXPECT_EQ(ids(uninstallCandidates(scope, locationsBelow("/r"), UninstallBranding::kivo(), std::nullopt)),
            (std::vector<std::string>{"application-support.ok"}));
}

TEST(UninstallModelTests, ScopeChoiceAndNames) {
  // The addresses are compared, so the scopes have to be shared objects returned by reference and
  // not built anew per call.
  EXPECT_EQ(&UninstallScope::forBundleIdentifier("com.vorlane.kivo.debug"), &UninstallScope::debug());
  // The match is exact: the capital K in com.vorlane.Kivo.debug already gives the standard scope,
  // as does a missing identifier.
  for (const std::optional<std::string>& other :
       {std::optional<std::string>("com.vorlane.Kivo.debug"), std::optional<std::string>("com.vorlane.kivo"),
        std::optional<std::string>()}) {
    EXPECT_EQ(&UninstallScope::forBundleIdentifier(other), &UninstallScope::standard());
  }
  EXPECT_EQ(UninstallBranding::willUninstallNotificationNameFor("Kivo"),
            UninstallBranding::kivo().willUninstallNotificationName);
  EXPECT_EQ(UninstallBranding::willUninstallNotificationNameFor("Drumel"),
            UninstallBranding::drumel().willUninstallNotificationName);
  EXPECT_EQ(willUninstallNotification(), UninstallBranding::kivo().willUninstallNotificationName);
  EXPECT_EQ(UninstallOptions::requiredConfirmation(), "删除 Kivo 数据");

  EXPECT_EQ(displayName(UninstallTargetKind::applicationData), "Kivo 数据");
  EXPECT_EQ(displayName(UninstallTargetKind::application, UninstallBranding::drumel()), "Drumel 应用");
  EXPECT_EQ(displayName(UninstallTargetKind::appGroup), "文件管理器扩展数据");
  EXPECT_EQ(displayName(UninstallTargetKind::keychain), "密钥环凭据");

  // what() takes no argument and carries the Kivo wording; message() builds the same sentence for
  // another branding.
  EXPECT_STREQ(UninstallError::unsafeTarget("").what(), "拒绝删除不属于 Kivo 白名单的路径：");
  EXPECT_EQ(UninstallError::unsafeTarget("/x").message(UninstallBranding::drumel()),
            "拒绝删除不属于 Drumel 白名单的路径：/x");
  EXPECT_STREQ(UninstallError::invalidConfirmation().what(), "确认文本不正确，未执行卸载。");
}

TEST(UninstallModelTests, RecordsReadBackAndRequireEveryKey) {
  const UninstallResult result{{"cache.x"}, {{"app-group.y", "/g/y", "no"}}, false};
  // The ordered form keeps keys in the order they were written, so the whole dump can be compared
  // as one string.
  const json::OrderedJson encoded = result;
  EXPECT_EQ(
      json::dump(encoded),
      R"({"removedTargetIDs":["cache.x"],"failures":[{"targetID":"app-group.y","location":"/g/y","message":"no"}],"applicationMovedToTrash":false})");
  EXPECT_EQ(json::decode<UninstallResult>(encoded), result);
  // applicationMovedToTrash is left out, and decoding throws instead of assuming false.
  EXPECT_THROW(json::decode<UninstallResult>(json::parse(R"({"removedTargetIDs":[],"failures":[]})")), json::JsonError);

  // The sizes add up to 0 + 40 = 40, and only the first target is of the keychain kind.
  const UninstallScan scan{{{"keychain.s", UninstallTargetKind::keychain, "Keychain service s", 0, true},
                            {"cache.c", UninstallTargetKind::caches, "/c", 40, true}}};
  EXPECT_EQ(json::decode<UninstallScan>(json::Json(scan)), scan);
  EXPECT_EQ(scan.totalSizeInBytes(), 40);
  EXPECT_EQ(scan.keychainTargetCount(), 1);
  // All five keys are present here; the unknown kind alone makes decoding fail.
  EXPECT_THROW(json::decode<UninstallTarget>(
                   json::parse(R"({"id":"a","kind":"trash","location":"/a","sizeInBytes":0,"isSensitive":true})")),
               json::JsonError);
}

TEST(UninstallModelTests, LocationsAreComparedInStandardizedForm) {
  // x and .. cancel out, so /r/x/../support equals /r/support although the texts differ.
  EXPECT_EQ(locationsBelow("/r/x/.."), locationsBelow("/r"));
  EXPECT_NE(locationsBelow("/r", fs::path("/a/K.app")), locationsBelow("/r"));
}

}  // namespace
}  // namespace kivo::provider_uninstall
