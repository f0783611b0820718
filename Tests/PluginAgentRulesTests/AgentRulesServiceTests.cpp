/*
 * Exercises a rules service against real folders, from parsing one Markdown text up to listing,
 * reading, creating and loading the rules of a project. Two folders feed it: `.kivo/rules` comes
 * first and hides a document of the same name in `.agent/rules`. Listing, reading and creating
 * report problems by throwing, whereas loading definitions leaves out what it cannot use and
 * returns the rest. The state is on disk, so within a test the order of writes, removals and calls
 * decides what each check sees.
 */
#include <gtest/gtest.h>

#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginAgentRules/AgentRulesService.hpp"
#include "PluginAgentRulesTests/RuleFolders.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_agent_rules {
namespace {

namespace fs = std::filesystem;
using Kind = AgentRulesError::Kind;
using Names = std::vector<std::string>;
using test::writeRule;

// The parser looks for a first-level heading for the title and for the first run of plain lines
// for the description. Each part has its own fallback text, so a document can have one without the
// other.
TEST(AgentRuleDocument, TitleAndDescriptionComeFromTheFirstHeadingAndParagraph) {
  // Long enough that one line fits in the 200-character limit and two do not: 150 characters, a
  // joining space and 49 more make exactly 200. The five-line case stays under the limit at 154,
  // so there it is the line count that cuts, after the third line.
  const std::string longLine(150, 'x');
  const struct {
    const char* name;
    std::string text;
    std::string title;
    std::string description;
  } cases[] = {
      {"no heading", "First paragraph\nstill first.\n\nSecond.", "Untitled Rule", "First paragraph still first."},
      {"second-level only", "## Section\nBody text", "Untitled Rule", "Body text"},
      {"indented title", "   #  Style Guide \t \nUse tabs.", "Style Guide", "Use tabs."},
      {"five-line paragraph", "# T\n" + longLine + "\nb\nc\nd\ne", "T", longLine + " b c"},
      {"cut to 200 characters", "# T\n" + longLine + "\n" + longLine, "T", longLine + " " + std::string(49, 'x')},
      {"heading before the paragraph", "# T\n\n## Part\n\nFirst.\n## Next\nNot this.", "T", "First."},
      {"blank line ends it", "# T\nOne\n\nTwo", "T", "One"},
      {"only a title", "# Lonely\n", "Lonely", "No description available"},
      {"CR LF ends each line twice", "# T\r\nLine one\r\nLine two\r\n", "T", "Line one"},
      {"emoji counted as one character", "# T\n" + std::string(199, 'a') + "👍🏽tail", "T",
       std::string(199, 'a') + "👍🏽"},
  };
  // In the CR LF case the pair counts as two line ends, which puts an empty line after `Line one`
  // and ends the paragraph there. In the emoji case 199 letters and one thumb with a skin tone
  // make 200: its two code points are kept together and `tail` is dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [title, description] = AgentRulesService::extractTitleAndDescription(c.text);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(description, c.description);
  }
}

TEST(AgentRuleDocument, ComposingPutsTheTitleHeadingFirstUnlessTheContentHasOne) {
  EXPECT_EQ(AgentRulesService::composeDocument("Style", ""), "# Style\n\n");
  EXPECT_EQ(AgentRulesService::composeDocument("Style", "Body"), "# Style\n\nBody");
  EXPECT_EQ(AgentRulesService::composeDocument("Style", "# Own\nBody"), "# Own\nBody");
  // A line break in the title is not removed. The composed text is `# Two`, then `lines`, so
  // reading it back gives a shorter title and turns the remainder into the description.
  const auto [title, description] =
      AgentRulesService::extractTitleAndDescription(AgentRulesService::composeDocument("Two\nlines", ""));
  EXPECT_EQ(title, "Two");
  EXPECT_EQ(description, "lines");
}

class AgentRulesServiceTest : public ::testing::Test {
 protected:
  static Names filenames(const std::vector<AgentRuleMetadata>& rules) {
    Names names;
    for (const auto& rule : rules) names.push_back(rule.filename);
    return names;
  }
  // Joins id and content into one string, so a comparison covers the order, the names and which
  // folder's text was taken.
  static Names definitionIDs(const std::vector<AgentRuleDefinition>& rules) {
    Names ids;
    for (const auto& rule : rules) ids.push_back(rule.id + "=" + rule.content);
    return ids;
  }
  // Catches just the service's own error type; any other exception leaves the helper and fails the
  // test. When nothing is thrown it records a failure and returns a dummy, because the callers
  // need a value to compare.
  static AgentRulesError errorOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const AgentRulesError& error) {
      return error;
    }
    ADD_FAILURE() << "no AgentRulesError";
    return AgentRulesError(Kind::invalidFileFormat, "");
  }

  // Spaces and non-ASCII letters in the path on purpose.
  fs::path project = test::makeTempDirectory("my projekt ü");
  fs::path primary = project / ".kivo/rules";
  fs::path legacy = project / ".agent/rules";
};

TEST_F(AgentRulesServiceTest, ListingReadsBothDirectoriesNewestFirstAndOnlyMarkdownDocuments) {
  // The last argument sets the file's age. With 1, 2, 3 and 5 hours across both folders, the
  // expected order shows that the folders are merged before sorting and not listed one after the
  // other.
  writeRule(primary, "old.md", "# Old\nFirst.", std::chrono::hours(5));
  writeRule(primary, "new.md", "# New\nSecond.", std::chrono::hours(1));
  writeRule(primary, "same-a.md", "a", std::chrono::hours(3));
  writeRule(primary, "SHOUT.MD", "# no");
  writeRule(primary, ".hidden.md", "# no");
  writeRule(primary, "notes.txt", "# no");
  // A directory whose name ends in `.md`: the extension alone does not make an entry a rule.
  fs::create_directories(primary / "folder.md");
  // Same name as the primary document, so it must not appear a second time, and the title checked
  // below must come from the primary one.
  writeRule(legacy, "new.md", "# Legacy New");
  writeRule(legacy, "legacy-only.md", "# Legacy", std::chrono::hours(2));

  const auto rules = AgentRulesService::listRulesNow(project.string());
  EXPECT_EQ(filenames(rules), (Names{"new.md", "legacy-only.md", "same-a.md", "old.md"}));
  EXPECT_EQ(rules[0].title, "New");
  EXPECT_EQ(rules[0].id, "new");
  EXPECT_EQ(rules[0].description, "Second.");
  // Counted in bytes: `# New` is 5, the line break 1 and `Second.` 7, together 13.
  EXPECT_EQ(rules[0].fileSize, 13);
  EXPECT_EQ(rules[0].filePath, (primary / "new.md").string());
  EXPECT_EQ(rules[1].filePath, (legacy / "legacy-only.md").string());
}

TEST_F(AgentRulesServiceTest, ListingFailuresNameTheDirectory) {
  // With both folders missing, listing throws and names the primary one with a trailing slash,
  // while loading definitions treats the same state as no rules.
  EXPECT_EQ(errorOf([&] { AgentRulesService::listRulesNow(project.string()); }).errorDescription(),
            "Rules directory not found: " + primary.string() + "/");
  EXPECT_TRUE(AgentRulesService::loadRuleDefinitionsNow(project.string()).empty());

  fs::create_directories(primary);
  // An existing but empty primary folder is no error, even though the legacy one is still missing.
  EXPECT_TRUE(AgentRulesService::listRulesNow(project.string()).empty());

  fs::create_directories(legacy.parent_path());
  // Makes `.agent/rules` a regular file. Listing fails as a whole although the primary folder is
  // fine; loading definitions still returns the primary rule.
  writeRule(legacy.parent_path(), "rules", "a file");
  writeRule(primary, "style.md", "# Style\nBody");
  EXPECT_EQ(errorOf([&] { AgentRulesService::listRulesNow(project.string()); }),
            AgentRulesError(Kind::notADirectory, legacy.string()));
  EXPECT_EQ(definitionIDs(AgentRulesService::loadRuleDefinitionsNow(project.string())), (Names{"style=# Style\nBody"}));

  // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so the text does not decode.
  // The blocking legacy file is removed next, which leaves this document as the sole cause of the
  // listing error.
  writeRule(primary, "broken.md", "\xc3\x28 not UTF-8");
  fs::remove(legacy);
  EXPECT_THROW(AgentRulesService::listRulesNow(project.string()), fs::filesystem_error);
  EXPECT_EQ(definitionIDs(AgentRulesService::loadRuleDefinitionsNow(project.string())), (Names{"style=# Style\nBody"}));
}

TEST_F(AgentRulesServiceTest, RuleFileNamesThatLeaveTheDirectoryAreRefused) {
  fs::create_directories(primary);
  fs::create_directories(project / "outside");
  // Gives the table a path with no `..` in it that still leads out of the folder, so a check on
  // the text of the name alone would miss it.
  fs::create_symlink(project / "outside", primary / "link");
  fs::create_directories(primary / "sub");
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {"style.md", false},   {"sub/x.md", false},    {"a/../b.md", true}, {"..", true},
      {"/etc/passwd", true}, {"link/evil.md", true}, {"", true},          {"sub/../../x.md", true},
  };
  // `a/../b.md` is refused although it would end up inside the folder: a parent component is
  // enough. Accepted names need not exist, since neither `style.md` nor `sub/x.md` has been
  // written, and they come back as a plain join.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) {
      EXPECT_EQ(errorOf([&] { AgentRulesService::resolveRuleFileURL(primary, c.name); }),
                AgentRulesError(Kind::pathTraversal, c.name));
    } else {
      EXPECT_EQ(AgentRulesService::resolveRuleFileURL(primary, c.name), primary / c.name);
    }
  }
  // Reading runs the same guard, in each directory.
  writeRule(project, "secret.md", "# Secret");
  // From `.kivo/rules` two steps up is the project itself, where the file really exists. The error
  // must therefore be about the path and not about a missing file.
  EXPECT_EQ(errorOf([&] { AgentRulesService::readRuleNow(project.string(), "../../secret.md"); }).kind(),
            Kind::pathTraversal);
}

TEST_F(AgentRulesServiceTest, CreatingWritesANewDocumentUnderTheNormalisedName) {
  const struct {
    std::string given;
    std::string written;
  } names[] = {{"style", "style.md"}, {"naming.md", "naming.md"}, {"loud.MD", "loud.MD.md"}};
  // The ending is compared with case, so `loud.MD` does not count as having it and becomes
  // `loud.MD.md`.
  for (const auto& name : names) {
    const auto rule = AgentRulesService::createRuleNow(project.string(), name.given, "Title", "");
    EXPECT_EQ(rule.filename, name.written);
    EXPECT_EQ(test::readBytes(primary / name.written), "# Title\n\n");
    EXPECT_EQ(rule.description, "No description available");
  }
  const auto read = AgentRulesService::readRuleNow(project.string(), "style.md");
  EXPECT_EQ(read.title, "Title");
  EXPECT_EQ(read.content, "# Title\n\n");
  // Creating adds the ending but reading does not: `style` is looked up as given and is not found.
  EXPECT_EQ(errorOf([&] { AgentRulesService::readRuleNow(project.string(), "style"); }),
            AgentRulesError(Kind::fileNotFound, (primary / "style").string()));

  writeRule(primary, "kept.md", "original");
  EXPECT_EQ(errorOf([&] { AgentRulesService::createRuleNow(project.string(), "kept", "T", "new"); }),
            AgentRulesError(Kind::fileAlreadyExists, (primary / "kept.md").string()));
  // The existing file must be refused before it is opened for writing, or its content would be
  // lost.
  EXPECT_EQ(test::readBytes(primary / "kept.md"), "original");

  // A legacy document of the name does not block a new one, which then hides it.
  writeRule(legacy, "shadow.md", "# Legacy");
  AgentRulesService::createRuleNow(project.string(), "shadow", "Primary", "Body");
  EXPECT_EQ(AgentRulesService::readRuleNow(project.string(), "shadow.md").title, "Primary");
  writeRule(legacy, "legacy-only.md", "# Only Legacy");
  EXPECT_EQ(AgentRulesService::readRuleNow(project.string(), "legacy-only.md").filePath,
            (legacy / "legacy-only.md").string());
}

TEST_F(AgentRulesServiceTest, CreatingRefusesHiddenNamesAndWritesNothingInASubfolderItDoesNotList) {
  // An empty name counts as hidden, as it would become just `.md` once the ending is added. The
  // message ends with the name as given, here nothing.
  EXPECT_EQ(errorOf([&] { AgentRulesService::createRuleNow(project.string(), "", "T", ""); }).errorDescription(),
            "Invalid file format: Rule filename must not be hidden (no path component may start with '.'): ");
  EXPECT_EQ(errorOf([&] { AgentRulesService::createRuleNow(project.string(), "sub/.x", "T", ""); }).kind(),
            Kind::invalidFileFormat);
  // This name also starts with a dot, yet it is reported as traversal, so that check takes
  // precedence over the one for hidden names.
  EXPECT_EQ(errorOf([&] { AgentRulesService::createRuleNow(project.string(), "../x", "T", ""); }).kind(),
            Kind::pathTraversal);
  // A missing subfolder is not made on demand.
  EXPECT_THROW(AgentRulesService::createRuleNow(project.string(), "missing/x", "T", ""), std::exception);

  fs::create_directories(primary / "sub");
  AgentRulesService::createRuleNow(project.string(), "sub/x", "T", "");
  EXPECT_TRUE(fs::exists(primary / "sub/x.md"));
  // Neither listing nor loading descends into subfolders, so the file exists on disk and still
  // belongs to no result.
  EXPECT_TRUE(AgentRulesService::listRulesNow(project.string()).empty());
  EXPECT_TRUE(AgentRulesService::loadRuleDefinitionsNow(project.string()).empty());
}

TEST_F(AgentRulesServiceTest, DefinitionsComeInNameOrderPrimaryFirstAndLargeDocumentsAreCut) {
  writeRule(primary, "b.md", "# B\nbee");
  writeRule(primary, "a.md", "# A\nay");
  // A primary document that does not decode does not hide the legacy one of its name; the expected
  // list takes `undecodable` from the legacy folder, whereas `a` comes from the primary one.
  writeRule(primary, "undecodable.md", "\xc3\x28");
  writeRule(legacy, "a.md", "# Legacy A");
  writeRule(legacy, "undecodable.md", "# From legacy");
  writeRule(legacy, "c.md", "# C");
  EXPECT_EQ(definitionIDs(AgentRulesService::loadRuleDefinitionsNow(project.string())),
            (Names{"a=# A\nay", "b=# B\nbee", "c=# C", "undecodable=# From legacy"}));
  const auto first = AgentRulesService::loadRuleDefinitionsNow(project.string()).front();
  EXPECT_EQ(first.title, "A");
  EXPECT_EQ(first.version, "project");

  // One byte over the cap: the first MiB (ending inside no character) and the marker.
  const std::string big = "# Big\n" + std::string(AgentRulesService::maxDefinitionBytes - 7, 'x') + "é";
  // The size is 6 bytes for the heading line, the cap minus 7 letters and 2 bytes for `é`, which
  // is the cap plus 1. Cutting at the cap would split `é`, so both its bytes go and the kept text
  // is one byte shorter than the cap.
  writeRule(primary, "big.md", big);
  const auto definitions = AgentRulesService::loadRuleDefinitionsNow(project.string());
  // Name order puts `big` after `a` and `b` and before `c`, hence index 2; the assertion on the id
  // guards that assumption.
  const auto& cut = definitions[2];
  ASSERT_EQ(cut.id, "big");
  EXPECT_EQ(cut.content, big.substr(0, big.size() - 2) + "\n… (rules truncated to fit the context budget)");
}

TEST_F(AgentRulesServiceTest, DefinitionsFollowLinksInsideTheRulesFolderOnly) {
  writeRule(primary, "a.md", "# A");
  const auto outside = writeRule(project / "elsewhere", "secret.md", "# Secret");
  // A relative link to a neighbour is followed and listed under the link's own name, so the same
  // text appears under two ids.
  fs::create_symlink("a.md", primary / "alias.md");
  fs::create_symlink(outside, primary / "planted.md");
  fs::create_directories(legacy);
  // Resolves to `elsewhere/secret.md` within the project. It is still left out, so the boundary
  // for a linked document is the rules folder and not the project.
  fs::create_symlink("../../elsewhere/secret.md", legacy / "relative.md");
  EXPECT_EQ(definitionIDs(AgentRulesService::loadRuleDefinitionsNow(project.string())),
            (Names{"a=# A", "alias=# A"}));
}

TEST_F(AgentRulesServiceTest, ARulesFolderThatIsALinkOutOfTheProjectIsNeitherReadNorWritten) {
  const auto outside = test::makeTempDirectory("outside rules");
  // Two layouts for the two links below: `rules` is the target when the rules folder itself is the
  // link, and `kivo` contains a `rules` folder for the case where `.kivo` is.
  writeRule(outside / "rules", "foreign.md", "# Foreign");
  writeRule(outside / "kivo" / "rules", "foreign.md", "# Foreign");
  writeRule(legacy, "own.md", "# Own");
  const auto primaryPath = (primary / "").string();

  // `.kivo/rules` a link out, then `.kivo` itself one: only the legacy folder inside counts.
  for (const auto& [link, target] :
       {std::pair{primary, outside / "rules"}, std::pair{project / ".kivo", outside / "kivo"}}) {
    SCOPED_TRACE(link.string());
    // Clears the previous round. When `.kivo` is a link, `remove_all` deletes the link and leaves
    // its target alone, so the outside files survive.
    fs::remove_all(project / ".kivo");
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(target, link);
    // The folder that leads out is treated as absent instead of as an error, so the legacy rule is
    // still served.
    EXPECT_EQ(definitionIDs(AgentRulesService::loadRuleDefinitionsNow(project.string())), (Names{"own=# Own"}));
    EXPECT_EQ(filenames(AgentRulesService::listRulesNow(project.string())), (Names{"own.md"}));
    EXPECT_EQ(errorOf([&] { AgentRulesService::readRuleNow(project.string(), "foreign.md"); }).kind(),
              Kind::fileNotFound);
    // Creating does not fall back to the legacy folder. It fails with the primary path as it reads
    // inside the project, with its trailing slash, and not with the resolved target.
    EXPECT_EQ(errorOf([&] { AgentRulesService::createRuleNow(project.string(), "new", "New", ""); }),
              AgentRulesError(Kind::outsideProject, primaryPath));
    // The two checks cover both rounds: a written file would land directly in the target in the
    // first round and in its `rules` subfolder in the second.
    EXPECT_FALSE(fs::exists(target / "rules" / "new.md"));
    EXPECT_FALSE(fs::exists(target / "new.md"));
  }
  fs::remove(project / ".kivo");
  fs::remove_all(legacy);
  fs::create_directory_symlink(outside / "rules", legacy);
  // With `.kivo` gone and the legacy folder a link out, no usable folder is left, and the result
  // is the same error as for missing folders.
  EXPECT_EQ(errorOf([&] { AgentRulesService::listRulesNow(project.string()); }).kind(), Kind::directoryNotFound);

  // A document that is a link out is not read by name either.
  fs::remove(legacy);
  writeRule(primary, "a.md", "# A");
  fs::create_symlink(outside / "rules" / "foreign.md", primary / "planted.md");
  fs::create_symlink("a.md", primary / "alias.md");
  // The name itself is harmless; the refusal comes from where the link leads. The alias below
  // stays readable because its target lies in the same folder.
  EXPECT_EQ(errorOf([&] { AgentRulesService::readRuleNow(project.string(), "planted.md"); }),
            AgentRulesError(Kind::pathTraversal, "planted.md"));
  EXPECT_EQ(AgentRulesService::readRuleNow(project.string(), "alias.md").content, "# A");
}

TEST_F(AgentRulesServiceTest, ABlankProjectPathReadsTheHomeDirectory) {
  const auto home = platform::paths::homeDirectory();
  ASSERT_TRUE(home);
  // An empty project path is taken as the home directory, so the rule has to be placed there. Both
  // comparisons expect this single rule and hold only if home has no others.
  const auto file = writeRule(*home / ".kivo/rules", "home-rule.md", "# Home");
  EXPECT_EQ(definitionIDs(AgentRulesService::loadRuleDefinitionsNow("")), (Names{"home-rule=# Home"}));
  EXPECT_EQ(filenames(AgentRulesService::listRulesNow("")), (Names{"home-rule.md"}));
  fs::remove_all(*home / ".kivo");
}

}  // namespace
}  // namespace kivo::plugin_agent_rules
