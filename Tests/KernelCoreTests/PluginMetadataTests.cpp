#include <gtest/gtest.h>

#include "KernelCore/PluginMetadata.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kernel_core {
namespace {

PluginMetadata sample(std::vector<PluginPermission> permissions = {{"files", "reads the workspace"},
                                                                   {"network", "talks to models"}}) {
  return PluginMetadata("com.vorlane.kivo.plugin.sample", "Sample", "A sample", "1.2.0", PluginCategory::chat,
                        PluginStage::preview, PluginEnablePolicy::disabledByDefault, std::move(permissions));
}

TEST(PluginMetadataTest, NameDefaultsToIdButAnEmptyNameStaysEmpty) {
  const PluginMetadata unnamed("acp", std::nullopt, "", "1", PluginCategory::core, PluginStage::stable,
                               PluginEnablePolicy::required, {});
  const PluginMetadata empty("acp", std::string(), "", "1", PluginCategory::core, PluginStage::stable,
                             PluginEnablePolicy::required, {});
  EXPECT_EQ(unnamed.name, "acp");
  EXPECT_EQ(empty.name, "");
}

TEST(PluginMetadataTest, RawValuesMatchCaseNamesExactly) {
  EXPECT_EQ(pluginCategoryFromString("chat"), PluginCategory::chat);
  EXPECT_EQ(pluginCategoryFromString("Chat"), std::nullopt);
  EXPECT_EQ(pluginStageFromString("deprecated"), PluginStage::deprecated);
  EXPECT_EQ(pluginEnablePolicyFromString("alwaysOn"), PluginEnablePolicy::alwaysOn);
  EXPECT_EQ(pluginEnablePolicyFromString("alwayson"), std::nullopt);
  for (auto category : {PluginCategory::core, PluginCategory::integration, PluginCategory::general}) {
    EXPECT_EQ(pluginCategoryFromString(toString(category)), category);
  }
  EXPECT_EQ(toString(PluginEnablePolicy::disabledByDefault), "disabledByDefault");
}

TEST(PluginMetadataTest, PolicyFlags) {
  struct Row {
    PluginEnablePolicy policy;
    bool allowsOverride;
    bool enabledByDefault;
  };
  for (const auto& row :
       {Row{PluginEnablePolicy::required, false, true}, Row{PluginEnablePolicy::alwaysOn, false, true},
        Row{PluginEnablePolicy::enabledByDefault, true, true}, Row{PluginEnablePolicy::disabledByDefault, true, false},
        Row{PluginEnablePolicy::disabled, false, false}}) {
    SCOPED_TRACE(std::string(toString(row.policy)));
    EXPECT_EQ(allowsUserOverride(row.policy), row.allowsOverride);
    EXPECT_EQ(isEnabledByDefault(row.policy), row.enabledByDefault);
  }
}

TEST(PluginMetadataTest, PermissionOrderTakesPartInEquality) {
  auto reversed = sample({{"network", "talks to models"}, {"files", "reads the workspace"}});
  EXPECT_EQ(sample(), sample());
  EXPECT_NE(sample(), reversed);
  EXPECT_EQ(std::hash<PluginPermission>{}({"a", "b"}), std::hash<PluginPermission>{}({"a", "b"}));
}

TEST(PluginMetadataTest, JsonRoundTripUsesRawTexts) {
  const nlohmann::json encoded = sample();
  EXPECT_EQ(encoded.at("category"), "chat");
  EXPECT_EQ(encoded.at("policy"), "disabledByDefault");
  EXPECT_EQ(encoded.at("permissions").at(1).at("reason"), "talks to models");
  EXPECT_EQ(encoded.get<PluginMetadata>(), sample());
}

TEST(PluginMetadataTest, DecodingRequiresEveryKeyAndKnownCases) {
  const nlohmann::json valid = sample();
  auto withoutPermissions = valid;
  withoutPermissions.erase("permissions");
  auto unknownStage = valid;
  unknownStage["stage"] = "Stable";
  auto wrongType = valid;
  wrongType["version"] = 2;
  auto permissionWithoutReason = valid;
  permissionWithoutReason["permissions"][0].erase("reason");
  for (const auto& broken : {withoutPermissions, unknownStage, wrongType, permissionWithoutReason}) {
    SCOPED_TRACE(broken.dump());
    EXPECT_THROW(broken.get<PluginMetadata>(), platform::json::JsonError);
  }
}

}  // namespace
}  // namespace kivo::kernel_core
