/*
 * Checks how skills are created, updated, loaded and deleted on disk, and which error each refusal
 * carries. The first tests call the pure parts, name normalisation and document composition, with
 * tables of input and result. The others use a fixture with a new temporary project and drive the
 * service's tasks to their end on a scoped main actor, then compare the files left behind.
 * Failures are caught as values by a helper, so kind, path and sizes can be compared in one step.
 * Several tests put symbolic links in the way to show that writes and deletes stay within the
 * project.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginSkill/SkillCreationService.hpp"
#include "ProviderSkillTests/SkillFolders.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_skill {
namespace {

namespace fs = std::filesystem;
using Kind = SkillCreationError::Kind;

std::string read(const fs::path& file) { return platform::paths::readFile(file); }

// Runs the task to its end and returns the error it threw. Only SkillCreationError is caught;
// another exception, such as a filesystem_error, passes through and fails the test.
template <class T>
SkillCreationError failure(platform::async::ScopedMainActor& mainActor, platform::async::Task<T> task) {
  try {
    test::await(mainActor, std::move(task));
  } catch (const SkillCreationError& error) {
    return error;
  }
  // ADD_FAILURE records the failure but does not leave the function, so a stand-alone value still
  // has to be returned below.
  ADD_FAILURE() << "no SkillCreationError";
  return SkillCreationError::invalidName("none");
}

TEST(SkillCreationService, NormalisesNamesStepByStep) {
  // The order of the steps shows in the odd results. Separators become hyphens, runs shrink to one
  // and the ends are trimmed before other characters are dropped, so "a-!-b" keeps both hyphens as
  // "a--b" and "a-!" keeps its last one as "a-". Letters outside ASCII survive and are lowercased
  // where they have a case: "Ü" becomes "ü".
  const struct {
    const char* given;
    const char* normalized;
  } cases[] = {
      {"  My Skill  ", "my-skill"},
      {"docs/API.2", "docs-api-2"},
      {"a__b  c", "a-b-c"},
      {"--x--", "x"},
      {"代码 审查", "代码-审查"},
      {"!!!", ""},
      {"a-!-b", "a--b"},
      {"a-!", "a-"},
      {"Ünïcode\\Path..x", "ünïcode-path-x"},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillCreationService::normalizedName(c.given), c.normalized) << c.given;
}

TEST(SkillCreationService, ComposesANewDocumentFromTheContent) {
  const auto skill = SkillMetadata::make(std::nullopt, "n", "Title", "Does n.");
  // Missing and blank content give the front matter and a heading from the title. Plain text is
  // trimmed and put under that heading, while text starting with its own heading replaces it.
  // Content that starts with "---" once trimmed is taken as a complete document, so no second
  // front matter is added. Each result ends in one newline.
  const struct {
    std::optional<std::string> content;
    std::string document;
  } cases[] = {
      {std::nullopt, "---\nname: n\ndescription: Does n.\n---\n\n# Title\n"},
      {"  \n", "---\nname: n\ndescription: Does n.\n---\n\n# Title\n"},
      {"\nSteps.\n", "---\nname: n\ndescription: Does n.\n---\n\n# Title\n\nSteps.\n"},
      {"# Own heading\nText", "---\nname: n\ndescription: Does n.\n---\n\n# Own heading\nText\n"},
      {" ---\nname: x\n---\nBody ", "---\nname: x\n---\nBody\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillCreationService::skillDocument(skill, c.content), c.document);
}

TEST(SkillCreationError, DescriptionsAndEquality) {
  const struct {
    SkillCreationError error;
    std::string description;
  } cases[] = {
      {SkillCreationError::invalidName("x"), "Invalid skill name: x"},
      {SkillCreationError::invalidFile("/p"), "Skill metadata is missing or unreadable: /p"},
      {SkillCreationError::alreadyExists("/p"), "Skill already exists: /p"},
      {SkillCreationError::notFound("/p"), "Skill not found: /p"},
      {SkillCreationError::directoryUnavailable("r"), "Skills directory is not available: r"},
      {SkillCreationError::metadataTooLarge("/m.json", 1048577, 1048576),
       "Skill metadata is too large (1048577 bytes, limit 1048576): /m.json. Shorten the description or triggers so "
       "the skill stays loadable."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.what(), c.description);
  EXPECT_EQ(SkillCreationError::notFound("/p"), SkillCreationError::notFound("/p"));
  // The same path with another kind is a different error, and so is the same kind and path with
  // another size.
  EXPECT_FALSE(SkillCreationError::notFound("/p") == SkillCreationError::invalidFile("/p"));
  EXPECT_FALSE(SkillCreationError::metadataTooLarge("/m", 2, 1) == SkillCreationError::metadataTooLarge("/m", 3, 1));
}

class SkillCreationTest : public ::testing::Test {
 protected:
  // Creates a skill in the fixture's project with the single trigger "t". The empty default title
  // makes the service fall back to the normalised name.
  SkillMetadata create(const std::string& name, const std::string& title = "", const std::string& description = "D",
                       std::optional<std::string> content = std::nullopt) {
    return test::await(mainActor, service.createSkill(project.string(), name, title, description, {"t"}, content));
  }
  // Only builds the path where a created skill is expected; nothing is made on disk.
  fs::path folder(const std::string& name) { return project / ".kivo/skills" / name; }

  platform::async::ScopedMainActor mainActor;
  fs::path project = test::makeTempDirectory("project");
  SkillCreationService service;
};

TEST_F(SkillCreationTest, CreatesBothFilesUnderThePrimaryDirectoryWithTheUmaskModes) {
  const auto skill = create("  Code Review ", "", "Reviews code.", "Check it.");
  EXPECT_EQ(skill.name, "code-review");
  EXPECT_EQ(skill.id, "code-review");
  EXPECT_EQ(skill.title, "code-review");
  EXPECT_EQ(skill.triggers, std::vector<std::string>{"t"});
  EXPECT_EQ(skill.contentPath, (folder("code-review") / "SKILL.md").string());
  // The whole text is compared, which pins the key order, the two-space indent, the starting
  // version and the absence of a final newline.
  EXPECT_EQ(read(folder("code-review") / "metadata.json"),
            "{\n  \"description\": \"Reviews code.\",\n  \"name\": \"code-review\",\n  \"title\": \"code-review\",\n"
            "  \"triggers\": [\n    \"t\"\n  ],\n  \"version\": \"1.0.0\"\n}");
  EXPECT_EQ(read(skill.contentPath),
            "---\nname: code-review\ndescription: Reviews code.\n---\n\n# code-review\n\nCheck it.\n");
  struct stat status {};
  ASSERT_EQ(::stat(skill.contentPath.c_str(), &status), 0);
  // POSIX umask() can only be read by setting it, so it is set to 0 and put back at once. With a
  // mask of 022 the expected mode is 0644; a file left with a private temporary file's mode would
  // fail here.
  const auto mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
  // Only an empty title falls back to the name; one made of spaces is kept as given.
  EXPECT_EQ(create("blank-title", "  ").title, "  ");
}

TEST_F(SkillCreationTest, RefusesExistingEntriesBlankProjectsAndOversizedMetadata) {
  // The existing skill sits in the second directory, `.agent/skills`, while new ones go to
  // `.kivo/skills`. "Legacy" normalises to "legacy" and must still be refused, with the path of
  // the entry found.
  test::writeSkillFolder(project / ".agent/skills", "legacy", test::skillMetadataJSON("legacy"));
  EXPECT_EQ(failure(mainActor, service.createSkill(project.string(), "Legacy", "", "D", {}, std::nullopt)),
            SkillCreationError::alreadyExists((project / ".agent/skills/legacy").string()));
  EXPECT_EQ(failure(mainActor, service.createSkill(" ", "fresh-name-xyz", "", "D", {}, std::nullopt)),
            SkillCreationError::invalidName("project path is empty"));
  EXPECT_EQ(failure(mainActor, service.createSkill(project.string(), "!!!", "", "D", {}, std::nullopt)),
            SkillCreationError::invalidName("name is empty after normalization"));

  // Gives the file size for a description of that many bytes. The other fields must equal what
  // createSkill will write for "big", title and trigger included, or the boundary below shifts.
  const auto encodedSize = [](std::size_t descriptionSize) {
    return provider_skill::encodedMetadataFile(
               SkillMetadata::make(std::nullopt, "big", "big", std::string(descriptionSize, 'x'), {"t"}))
        .size();
  };
  // An 'x' needs no JSON escape, so each adds one byte: the limit minus the size with an empty
  // description is the longest description that fits.
  const auto fitting = 1048576 - (encodedSize(0));
  ASSERT_EQ(encodedSize(fitting), 1048576u);
  // One byte more gives 1048577. The refusal must come without leaving a folder, since the same
  // name is created again below.
  const auto tooLarge = failure(
      mainActor, service.createSkill(project.string(), "big", "", std::string(fitting + 1, 'x'), {"t"}, std::nullopt));
  EXPECT_EQ(tooLarge,
            SkillCreationError::metadataTooLarge((folder("big") / "metadata.json").string(), 1048577, 1048576));
  EXPECT_FALSE(fs::exists(folder("big")));
  // A file of exactly 1048576 bytes is accepted, so the limit is inclusive.
  EXPECT_EQ(create("big", "", std::string(fitting, 'x')).name, "big");
}

TEST_F(SkillCreationTest, AFailedDocumentWriteLeavesNothingThatBlocksTheNextCreate) {
  // The injected writer fails for the document alone and hands other files to the real one, which
  // leaves the skill half written at the moment of the failure.
  SkillCreationService failing([](const fs::path& file, std::string_view bytes) {
    if (file.filename() == "SKILL.md")
      throw fs::filesystem_error("disk full", file, std::make_error_code(std::errc::no_space_on_device));
    platform::paths::writeFileAtomically(file, bytes);
  });
  EXPECT_THROW(test::await(mainActor, failing.createSkill(project.string(), "half", "", "D", {}, "body")),
               fs::filesystem_error);
  // A leftover folder would make the next create with this name fail with alreadyExists.
  EXPECT_FALSE(fs::exists(folder("half")));
  EXPECT_EQ(create("half").name, "half");

  // An update restores the metadata it rewrote when the document cannot be written.
  const auto before = read(folder("half") / "metadata.json");
  EXPECT_THROW(
      test::await(mainActor, failing.updateSkill(project.string(), "half", "New", std::nullopt, std::nullopt, "x")),
      fs::filesystem_error);
  EXPECT_EQ(read(folder("half") / "metadata.json"), before);
}

TEST_F(SkillCreationTest, UpdatesOnlyWhatIsGivenAndNeverRenames) {
  const auto created = create("keep", "Keep", "Old.", "Body");
  const auto document = read(created.contentPath);
  // "Keep" is normalised to find the folder "keep". An empty trigger list is a given value and
  // clears the triggers, whereas nullopt leaves a field as it was; with no content given, the
  // document keeps its bytes.
  const auto triggersOnly =
      test::await(mainActor, service.updateSkill(project.string(), "Keep", std::nullopt, std::nullopt,
                                                 std::vector<std::string>{}, std::nullopt));
  EXPECT_EQ(triggersOnly.title, "Keep");
  EXPECT_EQ(triggersOnly.description, "Old.");
  EXPECT_TRUE(triggersOnly.triggers.empty());
  EXPECT_EQ(read(created.contentPath), document);

  // On an update the content replaces the document as it stands: no front matter, heading or final
  // newline is added, unlike on a create.
  const auto replaced = test::await(
      mainActor, service.updateSkill(project.string(), "keep", std::nullopt, std::nullopt, std::nullopt, "only this"));
  EXPECT_EQ(read(created.contentPath), "only this");
  EXPECT_EQ(replaced.name, "keep");
  EXPECT_EQ(replaced.version, "1.0.0");

  // A directory in the document's place cannot be replaced by a file, and the error names that
  // path.
  fs::remove(created.contentPath);
  fs::create_directory(created.contentPath);
  EXPECT_EQ(
      failure(mainActor, service.updateSkill(project.string(), "keep", std::nullopt, std::nullopt, std::nullopt, "x")),
      SkillCreationError::invalidFile(created.contentPath));

  // A lone "{" is not valid JSON. A skill whose metadata cannot be parsed counts as not found,
  // even though its folder exists.
  test::writeSkillFolder(project / ".kivo/skills", "broken", std::string("{"));
  EXPECT_EQ(failure(mainActor,
                    service.updateSkill(project.string(), "broken", "T", std::nullopt, std::nullopt, std::nullopt)),
            SkillCreationError::notFound(folder("broken").string()));
}

TEST_F(SkillCreationTest, WritesAndDeletesStayInsideTheSkillsDirectory) {
  const auto outside = test::makeTempDirectory("config");
  test::writeSkillFolder(outside, "target", test::skillMetadataJSON("x"));
  fs::create_directories(project / ".agent/skills");
  // Here the skills directory is real and just the entry "x" is a link, leading to a folder in
  // another temporary directory.
  fs::create_directory_symlink(outside / "target", project / ".agent/skills/x");
  const auto before = read(outside / "target/metadata.json");

  // Both the metadata and the document are offered for change, so the two reads below show that
  // neither was written through the link.
  const auto refused =
      failure(mainActor, service.updateSkill(project.string(), "x", "Hijacked", std::nullopt, std::nullopt, "pwned"));
  EXPECT_EQ(refused.kind(), Kind::directoryUnavailable);
  EXPECT_EQ(read(outside / "target/metadata.json"), before);
  EXPECT_EQ(read(outside / "target/SKILL.md"), "# body");

  // Deleting removes the link, never what it leads to.
  EXPECT_EQ(test::await(mainActor, service.deleteSkill(project.string(), "x")), project / ".agent/skills/x");
  // symlink_status looks at the link itself. A plain exists() would follow it and could not tell a
  // removed link from a dangling one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(project / ".agent/skills/x")));
  EXPECT_TRUE(fs::exists(outside / "target/SKILL.md"));

  std::ofstream(project / ".kivo/skills/plain") << "file";
  EXPECT_EQ(failure(mainActor, service.deleteSkill(project.string(), "plain")),
            SkillCreationError::notFound(folder("plain").string()));
  EXPECT_EQ(failure(mainActor, service.deleteSkill(project.string(), "absent")),
            SkillCreationError::notFound(folder("absent").string()));
  create("gone");
  // Deleting normalises the name too, so "Gone" removes the folder "gone", and the returned path
  // is the one removed.
  EXPECT_EQ(test::await(mainActor, service.deleteSkill(project.string(), "Gone")), folder("gone"));
  EXPECT_FALSE(fs::exists(folder("gone")));
  EXPECT_EQ(test::await(mainActor, service.loadSkill(project.string(), "gone")), std::nullopt);
}

TEST_F(SkillCreationTest, ASkillsFolderThatIsALinkOutOfTheProjectIsNeitherReadNorWritten) {
  const auto outside = test::makeTempDirectory("linked-skills");
  test::writeSkillFolder(outside, "foreign", test::skillMetadataJSON("foreign"));
  const auto before = read(outside / "foreign/metadata.json");
  fs::create_directories(project / ".kivo");
  // This time the whole skills directory is the link, so each path below it looks like a project
  // path but resolves outside.
  fs::create_directory_symlink(outside, project / ".kivo/skills");

  EXPECT_EQ(test::await(mainActor, service.loadSkill(project.string(), "foreign")), std::nullopt);
  // The create is refused before the new folder is made, and the message adds the reason to the
  // path.
  EXPECT_EQ(failure(mainActor, service.createSkill(project.string(), "new", "", "D", {}, std::nullopt)),
            SkillCreationError::directoryUnavailable(folder("new").string() + " leads outside the project"));
  EXPECT_FALSE(fs::exists(outside / "new"));
  // Update and delete report notFound, because a lookup that does not read through the link finds
  // no such skill. This differs from a single linked entry, where the update gives
  // directoryUnavailable.
  EXPECT_EQ(
      failure(mainActor, service.updateSkill(project.string(), "foreign", "Hijacked", std::nullopt, std::nullopt, "x"))
          .kind(),
      Kind::notFound);
  EXPECT_EQ(failure(mainActor, service.deleteSkill(project.string(), "foreign")).kind(), Kind::notFound);
  EXPECT_EQ(read(outside / "foreign/metadata.json"), before);
  EXPECT_EQ(read(outside / "foreign/SKILL.md"), "# body");
}

}  // namespace
}  // namespace kivo::plugin_skill
