// The custom provider form in both directions, the device snapshot and the row identifiers.
#include <gtest/gtest.h>

#include <regex>

#include "PluginLLMProviderSettings/CustomCloudProviderForm.hpp"
#include "PluginLLMProviderSettings/LocalDeviceInfo.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsAccessibility.hpp"

using namespace kivo::plugin_llm_provider_settings;
using kivo::kit_llm::LLMProviderAPIFormat;
using kivo::plugin_llm_manager::UserDefinedCloudModel;
using kivo::plugin_llm_manager::UserDefinedCloudProviderConfiguration;

namespace {

CustomCloudProviderForm withModels(std::string text) {
  CustomCloudProviderForm form;
  form.modelIDsText = std::move(text);
  return form;
}

UserDefinedCloudProviderConfiguration stored() {
  return UserDefinedCloudProviderConfiguration::make(
      "user-1", "Acme", "mine", "https://api.acme.example/v1", LLMProviderAPIFormat::anthropic, "a",
      {{"a", "Model A", 8000, true, true}, {"b", "Model B", std::nullopt, false, false}}, "https://acme.example");
}

}  // namespace

TEST(CustomCloudProviderFormTest, SplitsModelIDsOnLineFeedsAndCommasOnly) {
  const struct {
    const char* text;
    std::vector<std::string> ids;
  } cases[] = {
      {"a, b\n\nc  ,", {"a", "b", "c"}},
      {"a\na", {"a", "a"}},
      {"a\r\nb", {"a\r\nb"}},  // a carriage return and line feed are one character, no separator
      {" \n , ", {}},
      {"", {}},
      {"x\ty", {"x\ty"}},
  };
  for (const auto& c : cases) EXPECT_EQ(withModels(c.text).modelIDs(), c.ids) << c.text;
}

TEST(CustomCloudProviderFormTest, AnEditKeepsTheAttributesOfListedModels) {
  auto form = CustomCloudProviderForm(stored());
  EXPECT_EQ(form.modelIDsText, "a\nb");
  EXPECT_EQ(form.apiFormat, LLMProviderAPIFormat::anthropic);
  EXPECT_EQ(form.websiteURL, "https://acme.example");
  // Unchanged, the form gives the configuration back.
  EXPECT_EQ(form.makeConfiguration(stored()), stored());

  form.modelIDsText = "b\nc";
  form.websiteURL = "  \n";
  form.displayName = " Acme 2 ";
  const auto edited = form.makeConfiguration(stored());
  EXPECT_EQ(edited.id, "user-1");
  EXPECT_EQ(edited.displayName, " Acme 2 ");  // the store trims
  EXPECT_EQ(edited.models, (std::vector<UserDefinedCloudModel>{{"b", "Model B", std::nullopt, false, false},
                                                               {"c", "c", std::nullopt, false, true}}));
  EXPECT_EQ(edited.defaultModel, "b");  // the old default is gone
  EXPECT_EQ(edited.websiteURLString, std::nullopt);
  form.modelIDsText = " ";
  EXPECT_EQ(form.makeConfiguration(stored()).defaultModel, "");

  auto unknown = stored();
  unknown.apiFormatRawValue = "gemini";
  EXPECT_EQ(CustomCloudProviderForm(unknown).makeConfiguration(unknown).apiFormatRawValue, "openAI");
  unknown.apiFormatRawValue = "responses";
  EXPECT_EQ(CustomCloudProviderForm(unknown).apiFormat, LLMProviderAPIFormat::responses);
}

TEST(CustomCloudProviderFormTest, ANewProviderGetsAUserPrefixedLowerCaseUUID) {
  auto form = withModels("m");
  const auto made = form.makeConfiguration(std::nullopt);
  EXPECT_TRUE(std::regex_match(made.id, std::regex("user-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << made.id;
  EXPECT_NE(form.makeConfiguration(std::nullopt).id, made.id);
  EXPECT_EQ(made.defaultModel, "m");
  EXPECT_EQ(made.apiFormatRawValue, "openAI");
}

TEST(LocalDeviceInfoTest, ReadingsFallBackWhereTheSystemSaysNothing) {
  using Readings = LocalDeviceInfo::Readings;
  const auto big = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* label;
    Readings readings;
    LocalDeviceInfo info;
  } cases[] = {
      {"all read", {" Ryzen 7 \n", 8, 16, 100, 200, 300}, {"Ryzen 7", 8, 16, 100, 300}},
      {"no important usage", {"Chip", 1, 2, std::nullopt, 200, 300}, {"Chip", 1, 2, 200, 300}},
      {"no volume", {std::nullopt, 1, big, std::nullopt, std::nullopt, std::nullopt},
       {"未知处理器", 1, std::numeric_limits<std::int64_t>::max(), std::nullopt, std::nullopt}},
      {"blank chip", {" ", 1, 2, std::nullopt, std::nullopt, 5}, {"未知处理器", 1, 2, std::nullopt, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalDeviceInfo::fromReadings(c.readings), c.info) << c.label;

  const auto machine = LocalDeviceInfo::current(std::filesystem::temp_directory_path());
  EXPECT_GT(machine.physicalCoreCount, 0);
  EXPECT_GT(machine.memoryBytes, 0);
  ASSERT_TRUE(machine.totalDiskBytes);
  EXPECT_LE(*machine.availableDiskBytes, *machine.totalDiskBytes);
  EXPECT_FALSE(LocalDeviceInfo::current("/no/such/volume").totalDiskBytes);
}

TEST(ProviderSettingsAccessibilityTest, ARowIsThePrefixAndTheID) {
  EXPECT_EQ(ProviderSettingsAccessibility::provider("user-1"), "kivo.provider-settings.provider.user-1");
  EXPECT_EQ(ProviderSettingsAccessibility::customProviderSave, "kivo.provider-settings.custom-provider.save");
}
