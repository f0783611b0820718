#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "Platform/Json/Json.hpp"
#include "Platform/Log/LogSink.hpp"
#include "ProviderSkill/DefaultSkillProvider.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::provider_skill {
namespace {

using Names = std::vector<std::string>;

class FixedContributor final : public SkillContributing {
 public:
  FixedContributor(std::string id, Names names) : id_(std::move(id)) {
    for (auto& name : names)
      skills_.push_back(SkillMetadata::make(std::nullopt, name, "T " + name, "D", {}, "1.0.0", id_));
  }
  std::string id() const override { return id_; }
  std::vector<SkillMetadata> skills() const override { return skills_; }

 private:
  std::string id_;
  std::vector<SkillMetadata> skills_;
};

std::shared_ptr<SkillContributing> contributor(std::string id, Names names) {
  return std::make_shared<FixedContributor>(std::move(id), std::move(names));
}

Names names(const std::vector<SkillMetadata>& skills) {
  Names result;
  for (const auto& skill : skills) result.push_back(skill.name);
  return result;
}

class SkillRegistryTest : public ::testing::Test {
 protected:
  std::vector<std::string> errorLines() {
    std::lock_guard lock(logMutex);
    return logLines;
  }

  DefaultSkillProvider provider;
  int events = 0;
  std::shared_ptr<SkillProvidingObserverHandle> handle = provider.addObserver([this](SkillProvidingEvent event) {
    EXPECT_EQ(event, SkillProvidingEvent::contributorsChanged);
    ++events;
  });
  std::mutex logMutex;
  std::vector<std::string> logLines;
  platform::log::SinkToken sink = platform::log::addSink([this](const platform::log::Record& record) {
    if (record.subsystem != "com.vorlane.kivo.provider-skill" || record.category != "Skill") return;
    std::lock_guard lock(logMutex);
    logLines.push_back(record.text);
  });
};

TEST_F(SkillRegistryTest, TheFirstContributorOfAnIdStaysAndADuplicateIsLoggedWithoutAnEvent) {
  const auto first = contributor("builtin", {"a"});
  provider.registerContributor(first);
  provider.registerContributor(contributor("builtin", {"b"}));
  EXPECT_EQ(events, 1);
  ASSERT_EQ(provider.contributors().size(), 1u);
  EXPECT_EQ(provider.contributors()[0], first);
  EXPECT_TRUE(provider.hasContributor("builtin"));
  EXPECT_FALSE(provider.hasContributor("Builtin"));
  const auto lines = errorLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Skip duplicate Skill contributor 'builtin'"), std::string::npos) << lines[0];

  provider.unregisterContributor("unknown");
  EXPECT_EQ(events, 1);
  provider.unregisterContributor("builtin");
  EXPECT_EQ(events, 2);
  EXPECT_TRUE(provider.contributors().empty());
}

TEST_F(SkillRegistryTest, FlatteningKeepsTheFirstOfANameWhileGroupingKeepsEveryNamedSkill) {
  provider.registerContributor(contributor("one", {"review", "Review", " review", "review", ""}));
  provider.registerContributor(contributor("blank", {"  ", "\n"}));
  provider.registerContributor(contributor("two", {"review", "docs"}));

  const auto all = provider.allSkills();
  EXPECT_EQ(names(all), (Names{"review", "Review", " review", "docs"}));
  EXPECT_EQ(all[0].contentPath, "one");  // the first contributor's record

  const auto grouped = provider.skillsByContributor();
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_EQ(grouped[0].contributorID, "one");
  EXPECT_EQ(names(grouped[0].skills), (Names{"review", "Review", " review", "review"}));
  EXPECT_EQ(grouped[1].contributorID, "two");
  EXPECT_EQ(names(grouped[1].skills), (Names{"review", "docs"}));
  EXPECT_EQ(provider.contributors().size(), 3u);
}

TEST_F(SkillRegistryTest, AReleasedOrCancelledHandleHearsNothingMore) {
  int second = 0;
  auto other = provider.addObserver([&](SkillProvidingEvent) { ++second; });
  provider.registerContributor(contributor("a", {}));
  EXPECT_EQ(events, 1);
  EXPECT_EQ(second, 1);

  handle.reset();
  other->cancel();
  other->cancel();
  provider.registerContributor(contributor("b", {}));
  EXPECT_EQ(events, 1);
  EXPECT_EQ(second, 1);
}

TEST(SkillMetadataJson, ReadsTheRequiredKeysWithDefaultsAndWritesExactlyFive) {
  const auto skill =
      platform::json::parse(R"({"name":"n","title":"t","description":"d","extra":1})").get<SkillMetadata>();
  EXPECT_EQ(skill.id, "n");
  EXPECT_TRUE(skill.triggers.empty());
  EXPECT_EQ(skill.version, "1.0.0");
  EXPECT_EQ(skill.contentPath, "");
  EXPECT_EQ(skill.content, std::nullopt);
  EXPECT_EQ(platform::json::parse(R"({"name":"n","title":"t","description":"d","triggers":null,"version":null})")
                .get<SkillMetadata>()
                .version,
            "1.0.0");

  for (const char* text : {R"({"name":"n","description":"d"})", R"({"name":"n","title":null,"description":"d"})",
                           R"({"name":"n","title":"t","description":"d","triggers":"x"})",
                           R"({"name":1,"title":"t","description":"d"})"}) {
    EXPECT_THROW(platform::json::parse(text).get<SkillMetadata>(), std::exception) << text;
  }

  auto full = SkillMetadata::make("id", "a/b", "T", "D", {"x"}, "2.0", "/p/SKILL.md", "body");
  EXPECT_EQ(encodedMetadataFile(full),
            "{\n  \"description\": \"D\",\n  \"name\": \"a\\/b\",\n  \"title\": \"T\",\n  \"triggers\": [\n"
            "    \"x\"\n  ],\n  \"version\": \"2.0\"\n}");
  full.triggers.clear();
  EXPECT_NE(encodedMetadataFile(full).find("\"triggers\": []"), std::string::npos);
}

TEST(SkillMetadataContent, HeldTextWinsAndAnEmptyOneReadsTheFileAfreshEachTime) {
  const auto file = test::makeTempDirectory("skill") / "SKILL.md";
  std::ofstream(file) << "from disk";
  auto skill = SkillMetadata::make(std::nullopt, "n", "t", "d", {}, "1.0.0", file.string(), "held");
  EXPECT_EQ(skill.resolvedContent(), "held");
  skill.content = "";
  EXPECT_EQ(skill.resolvedContent(), "from disk");
  std::ofstream(file) << "changed";
  EXPECT_EQ(skill.resolvedContent(), "changed");
  std::ofstream(file) << "\xFF\xFE";
  EXPECT_EQ(skill.resolvedContent(), std::nullopt);
  skill.contentPath = (file.parent_path() / "missing").string();
  EXPECT_EQ(skill.resolvedContent(), std::nullopt);
  skill.contentPath.clear();
  EXPECT_EQ(skill.resolvedContent(), std::nullopt);
}

}  // namespace
}  // namespace kivo::provider_skill
