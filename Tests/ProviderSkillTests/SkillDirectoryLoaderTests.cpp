/*
 * Runs the skill loader over real temporary directories and checks which folders become skills,
 * with what fields and in what order. load() takes a whole skills directory and loadSkill() a
 * single folder, and several tests compare the two. Loading records where a skill's text lies
 * without reading it in; resolvedContent() reads it later, and makes its own check on where the
 * file leads. The folders are written by the shared helpers, then altered by links, timestamps or
 * padding.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ProviderSkill/SkillDirectoryLoader.hpp"
#include "ProviderSkillTests/SkillFolders.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::provider_skill {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

using test::skillMetadataJSON;
using test::writeSkillFolder;

Names loadedNames(const std::vector<SkillMetadata>& skills) { return test::skillNames(skills); }

const SkillDirectoryLoader loader{};

TEST(SkillDirectoryLoader, OnlyVisibleDirectFoldersWithBothFilesAndANamedTitledRecordLoad) {
  const auto root = test::makeTempDirectory("skills");
  // The folder name differs from the name in the record, so the checks on id and name show that
  // the record decides.
  const auto valid = writeSkillFolder(root, "folder-name", skillMetadataJSON("from-file", "Title", R"(,"other":true)"));
  // Dates SKILL.md two days back while the folder and metadata.json stay new, so the modifiedAt
  // check below shows which file the time comes from.
  fs::last_write_time(valid / "SKILL.md", fs::file_time_type::clock::now() - std::chrono::hours(48));
  fs::create_directories(valid / "nested");
  writeSkillFolder(root, "no-content", skillMetadataJSON("no-content"), false);
  writeSkillFolder(root, "no-metadata", std::nullopt);
  writeSkillFolder(root, ".hidden", skillMetadataJSON("hidden"));
  writeSkillFolder(root, "blank-title", skillMetadataJSON("blank-title", " \n"));
  writeSkillFolder(root, "blank-name", skillMetadataJSON("  "));
  writeSkillFolder(root, "broken", std::string("{not json"));
  writeSkillFolder(root, "empty-description", skillMetadataJSON("empty-description"));
  // "group" holds neither file itself, and its subfolder lies one level too deep to be found.
  writeSkillFolder(root / "group", "deeper", skillMetadataJSON("deeper"));
  // Points at a valid skill, so following it would list "from-file" twice.
  fs::create_directory_symlink(valid, root / "linked");
  std::ofstream(root / "plain-file") << skillMetadataJSON("plain");

  const auto skills = loader.load(root);
  // An empty description is accepted, whereas a blank name or title rejects the folder.
  EXPECT_EQ(loadedNames(skills), (Names{"empty-description", "from-file"}));
  const auto& skill = skills[1];
  EXPECT_EQ(skill.id, "from-file");
  EXPECT_EQ(skill.title, "Title");
  EXPECT_TRUE(skill.triggers.empty());
  EXPECT_EQ(skill.version, "1.0.0");
  EXPECT_EQ(skill.contentPath, (valid / "SKILL.md").string());
  EXPECT_EQ(skill.content, std::nullopt);
  // 48 hours is 172800 seconds, and the 60 seconds of tolerance cover the time the test itself
  // takes.
  EXPECT_NEAR(platform::foundation::Date::now() - skill.modifiedAt, 48 * 3600, 60);

  // A missing directory and a path that is a plain file both give an empty list.
  for (const auto& missing : {root / "absent", root / "plain-file"}) EXPECT_TRUE(loader.load(missing).empty());
}

TEST(SkillDirectoryLoader, NoFileOfASkillIsReadThroughALinkOutOfTheSkillsDirectory) {
  const auto base = test::makeTempDirectory("skills-links");
  const auto root = base / "skills";
  // A complete skill beside the skills directory, so its location is the only reason left to
  // refuse it.
  const auto outside = writeSkillFolder(base, "outside", skillMetadataJSON("outside"), true, "OUTSIDE BODY");
  // metadata.json, SKILL.md or the whole folder, each a link out; links inside the directory stay.
  const auto metadataOut = writeSkillFolder(root, "metadata-out", std::nullopt);
  fs::create_symlink(outside / "metadata.json", metadataOut / "metadata.json");
  const auto contentOut = writeSkillFolder(root, "content-out", skillMetadataJSON("content-out"), false);
  fs::create_symlink(outside / "SKILL.md", contentOut / "SKILL.md");
  fs::create_directory_symlink(outside, root / "folder-out");
  const auto shared = writeSkillFolder(root, "shared", skillMetadataJSON("shared"), true, "SHARED BODY");
  const auto inside = writeSkillFolder(root, "inside", skillMetadataJSON("inside"), false);
  // This link's target stays within the skills directory, so "inside" loads and yields the text of
  // "shared".
  fs::create_symlink(shared / "SKILL.md", inside / "SKILL.md");

  EXPECT_EQ(loadedNames(loader.load(root)), (Names{"inside", "shared"}));
  for (const auto& folder : {metadataOut, contentOut, root / "folder-out"}) {
    EXPECT_EQ(loader.loadSkill(folder), std::nullopt) << folder;
  }
  const auto linkedInside = loader.loadSkill(inside);
  ASSERT_TRUE(linkedInside);
  EXPECT_EQ(linkedInside->resolvedContent(), "SHARED BODY");

  // A SKILL.md that became a link out after the skill was loaded is not read either.
  const auto loaded = loader.loadSkill(shared);
  ASSERT_TRUE(loaded);
  fs::remove(shared / "SKILL.md");
  fs::create_symlink(outside / "SKILL.md", shared / "SKILL.md");
  // The path was acceptable when the skill was loaded, so the refusal has to come from a check
  // made at the time of reading.
  EXPECT_EQ(loaded->resolvedContent(), std::nullopt);
}

TEST(SkillDirectoryLoader, AMetadataFileOfExactlyTheLimitLoadsAndOneByteMoreDoesNot) {
  const auto root = test::makeTempDirectory("skills");
  for (const auto& [folder, size] : {std::pair{"at-limit", 1048576}, std::pair{"over-limit", 1048577}}) {
    auto json = skillMetadataJSON(folder);
    // Spaces go in just before the closing brace, which keeps the JSON valid at any length. For
    // "at-limit" the record has 52 bytes, so 1048524 spaces bring it to 1048576.
    json.insert(json.size() - 1, std::string(size - json.size(), ' '));
    ASSERT_EQ(json.size(), static_cast<std::size_t>(size));
    writeSkillFolder(root, folder, json);
  }
  EXPECT_EQ(loadedNames(loader.load(root)), (Names{"at-limit"}));
  EXPECT_TRUE(loader.loadSkill(root / "at-limit"));
  EXPECT_FALSE(loader.loadSkill(root / "over-limit"));
}

TEST(SkillDirectoryLoader, CapsTheCountBeforeSortingByCodePointAndKeepsDuplicateNames) {
  const auto root = test::makeTempDirectory("skills");
  // With 150 folders the cap leaves 100. Directory iteration has no specified order, so the test
  // checks the count and the sorting but not which skills were kept.
  for (int index = 0; index < 150; ++index)
    writeSkillFolder(root, "s" + std::to_string(index), skillMetadataJSON("s" + std::to_string(index)));
  const auto capped = loader.load(root);
  ASSERT_EQ(capped.size(), 100u);
  EXPECT_TRUE(
      std::is_sorted(capped.begin(), capped.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));

  const auto mixed = test::makeTempDirectory("skills");
  for (const auto& [folder, name] :
       {std::pair{"1", "beta"}, std::pair{"2", "Zulu"}, std::pair{"3", "alpha"}, std::pair{"4", "beta"}})
    writeSkillFolder(mixed, folder, skillMetadataJSON(name));
  // Upper case sorts before lower case by code point, so "Zulu" comes before "alpha". Both "beta"
  // folders stay, because names are not made unique.
  EXPECT_EQ(loadedNames(loader.load(mixed)), (Names{"Zulu", "alpha", "beta", "beta"}));
}

}  // namespace
}  // namespace kivo::provider_skill
