#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "../Support/TestEnvironment.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "ProviderTheme/BuiltinThemes.hpp"
#include "ProviderTheme/DefaultThemeProviding.hpp"
#include "ProviderTheme/ThemeSelectionFile.hpp"

namespace kivo::provider_theme {
namespace {

namespace fs = std::filesystem;
namespace defaults = platform::defaults;

KivoTheme theme(const std::string& id, std::int64_t sortOrder, ThemeAppearanceKind kind = ThemeAppearanceKind::dark) {
  const ThemeHexPair p("000000");
  return KivoTheme(id, sortOrder, id, std::nullopt, "", "", p, kind, {p, p, p, p, p, p, p, p, p});
}

std::vector<std::string> idsOf(const std::vector<KivoTheme>& themes) {
  std::vector<std::string> ids;
  for (const auto& item : themes) ids.push_back(item.id);
  return ids;
}

std::string describe(const ThemeProvidingEvent& event) {
  if (event.kind == ThemeProvidingEvent::Kind::themesChanged) return "themes";
  return "selection:" + event.themeID.value_or("none");
}

class DefaultThemeProvidingTests : public ::testing::Test {
 protected:
  std::shared_ptr<DefaultThemeProviding> make(std::vector<KivoTheme> themes) {
    auto registry = std::make_shared<DefaultThemeProviding>(directory, std::move(themes), "unused", writer);
    handle = registry->observe([this](const ThemeProvidingEvent& event) { events.push_back(describe(event)); });
    return registry;
  }
  void writeFile(const defaults::DefaultsValue& root) {
    fs::create_directories(directory);
    defaults::writePropertyListFile(file(), root);
  }
  fs::path file() const { return directory / "theme-selection.plist"; }
  // Waits for the writes posted so far.
  void flushWrites() {
    writer->dispatchSync([] {});
  }
  std::optional<defaults::DefaultsValue> writtenFile() {
    flushWrites();
    if (!fs::exists(file())) return std::nullopt;
    const std::string bytes = platform::paths::readFile(file());
    EXPECT_TRUE(bytes.starts_with("<?xml")) << bytes;
    return defaults::parsePropertyList(bytes);
  }
  static defaults::DefaultsValue selection(const char* id) {
    return defaults::DefaultsDictionary{{"selectedThemeID", id}};
  }

  fs::path directory = test::makeTempDirectory("themes") / "store";
  std::shared_ptr<platform::async::SerialExecutor> writer = platform::async::SerialExecutor::make("test-writer");
  std::vector<std::string> events;
  std::shared_ptr<ThemeProvidingObserverHandle> handle;
};

TEST_F(DefaultThemeProvidingTests, BuiltinsInOrderWithTheFirstSelectedAndNothingWritten) {
  auto registry = make(BuiltinThemes::all());
  EXPECT_EQ(idsOf(registry->themes()), (std::vector<std::string>{"kivo", "kivo-system", "kivo-dark", "kivo-light"}));
  EXPECT_EQ(registry->selectedThemeId(), "kivo");
  EXPECT_EQ(registry->selectedTheme()->id, "kivo");
  EXPECT_EQ(writtenFile(), std::nullopt);
  EXPECT_TRUE(events.empty());
}

TEST_F(DefaultThemeProvidingTests, StoredSelectionIsReadInAnyFormatAndOnlyAsText) {
  struct Case {
    const char* name;
    defaults::DefaultsValue root;
    bool xml;
    const char* selected;
  };
  const Case cases[] = {
      {"binary", selection("kivo-dark"), false, "kivo-dark"},
      {"xml", selection("kivo-dark"), true, "kivo-dark"},
      {"unregistered id", selection("nord"), false, "kivo"},
      {"number", defaults::DefaultsDictionary{{"selectedThemeID", 7}}, false, "kivo"},
      {"another key holds a number", defaults::DefaultsDictionary{{"selectedThemeID", "kivo-dark"}, {"other", 1}},
       false, "kivo"},
      {"array root", defaults::DefaultsArray{"kivo-dark"}, false, "kivo"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    if (testCase.xml) {
      fs::create_directories(directory);
      platform::paths::writeFileAtomically(file(), ThemeSelectionFile::serialize("kivo-dark"));
    } else {
      writeFile(testCase.root);
    }
    const std::string before = platform::paths::readFile(file());
    auto registry = make(BuiltinThemes::all());
    EXPECT_EQ(registry->selectedThemeId(), testCase.selected);
    flushWrites();
    EXPECT_EQ(platform::paths::readFile(file()), before);
  }
  fs::create_directories(directory);
  platform::paths::writeFileAtomically(file(), "not a property list");
  EXPECT_EQ(make(BuiltinThemes::all())->selectedThemeId(), "kivo");
}

TEST_F(DefaultThemeProvidingTests, EmptyAndDuplicateCreation) {
  auto empty = make({});
  EXPECT_TRUE(empty->themes().empty());
  EXPECT_EQ(empty->selectedThemeId(), std::nullopt);
  EXPECT_THROW(empty->select("kivo"), ThemeProvidingError);

  auto twice = make({theme("a", 1), theme("a", 5)});
  ASSERT_EQ(twice->themes().size(), 1u);
  EXPECT_EQ(twice->themes()[0].sortOrder, 5);
}

TEST_F(DefaultThemeProvidingTests, SelectWritesAndAnnouncesOnlyAChange) {
  auto registry = make(BuiltinThemes::all());
  registry->select("kivo");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(writtenFile(), std::nullopt);

  registry->select("kivo-dark");
  EXPECT_EQ(events, std::vector<std::string>{"selection:kivo-dark"});
  EXPECT_EQ(writtenFile(), selection("kivo-dark"));

  try {
    registry->select("nord");
    FAIL();
  } catch (const ThemeProvidingError& error) {
    EXPECT_EQ(error, ThemeProvidingError::unknownThemeId("nord"));
  }
  EXPECT_EQ(registry->selectedThemeId(), "kivo-dark");

  // The next start reads the choice back.
  EXPECT_EQ(make(BuiltinThemes::all())->selectedThemeId(), "kivo-dark");
}

TEST_F(DefaultThemeProvidingTests, QuickSelectionsLeaveTheLaterOnDisk) {
  auto registry = make(BuiltinThemes::all());
  for (const char* id : {"kivo-dark", "kivo-light", "kivo-system", "kivo-dark", "kivo-light"}) registry->select(id);
  EXPECT_EQ(writtenFile(), selection("kivo-light"));
}

TEST_F(DefaultThemeProvidingTests, RegisterReplacesByIdAndNeverSelects) {
  auto registry = make({theme("a", 1), theme("b", 2), theme("c", 3)});
  registry->select("a");
  events.clear();
  registry->registerTheme(theme("a", 10));
  EXPECT_EQ(idsOf(registry->themes()), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(registry->selectedThemeId(), "a");
  registry->registerTheme(theme("a", 10));
  EXPECT_EQ(events, (std::vector<std::string>{"themes", "themes"}));

  auto empty = make({});
  empty->registerTheme(theme("x", 1));
  EXPECT_EQ(empty->selectedThemeId(), std::nullopt);
}

// Registered one at a time, in any order and again under a new sort order, the list comes in the
// order a registry made with the same themes gives: by sort order, equal ones by id.
TEST_F(DefaultThemeProvidingTests, RegisteredThemesTakeTheOrderOfARegistryMadeWithThem) {
  struct Case {
    std::vector<KivoTheme> made;
    std::vector<KivoTheme> registered;
  };
  const std::vector<Case> cases{
      {{}, {theme("c", 1), theme("a", 1), theme("b", 1)}},
      {{theme("b", 2)}, {theme("a", 2), theme("c", 2), theme("d", 1), theme("e", 3)}},
      {{theme("a", 1), theme("b", 2), theme("c", 3)}, {theme("c", 0), theme("a", 2), theme("a", 2), theme("d", 2)}},
      {{theme("a", 5), theme("b", 5)}, {theme("a", 5), theme("b", 4), theme("b", 6), theme("0", 5)}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    auto registry = make(cases[index].made);
    std::map<std::string, KivoTheme> final;
    for (const auto& made : cases[index].made) final.insert_or_assign(made.id, made);
    for (const auto& registered : cases[index].registered) {
      registry->registerTheme(registered);
      final.insert_or_assign(registered.id, registered);
    }
    std::vector<KivoTheme> all;
    for (const auto& [id, kept] : final) all.push_back(kept);
    const auto expected = make(all);
    EXPECT_EQ(registry->themes(), expected->themes()) << "case " << index;
  }
}

TEST_F(DefaultThemeProvidingTests, UnregisteringTheSelectedThemeMovesAndStoresTheSelection) {
  auto registry = make({theme("a", 1), theme("b", 2)});
  registry->unregisterTheme("missing");
  registry->unregisterTheme("b");
  EXPECT_EQ(events, std::vector<std::string>{"themes"});
  EXPECT_EQ(writtenFile(), std::nullopt);

  registry->registerTheme(theme("b", 2));
  events.clear();
  registry->unregisterTheme("a");
  EXPECT_EQ(events, (std::vector<std::string>{"themes", "selection:b"}));
  EXPECT_EQ(writtenFile(), selection("b"));

  events.clear();
  registry->unregisterTheme("b");
  EXPECT_EQ(events, (std::vector<std::string>{"themes", "selection:none"}));
  EXPECT_EQ(writtenFile(), defaults::DefaultsValue(defaults::DefaultsDictionary{}));
}

TEST_F(DefaultThemeProvidingTests, ReplaceThemesRefusesBadListsUnchanged) {
  auto registry = make({theme("x", 1)});
  try {
    registry->replaceThemes({theme("a", 1), theme("b", 2), theme("a", 3)});
    FAIL();
  } catch (const ThemeProvidingError& error) {
    EXPECT_EQ(error, ThemeProvidingError::duplicateThemeId("a"));
  }
  try {
    registry->replaceThemes({});
    FAIL();
  } catch (const ThemeProvidingError& error) {
    EXPECT_EQ(error.kind(), ThemeProvidingError::Kind::noThemesRegistered);
  }
  EXPECT_EQ(idsOf(registry->themes()), std::vector<std::string>{"x"});
  EXPECT_TRUE(events.empty());
}

TEST_F(DefaultThemeProvidingTests, ReplaceThemesKeepsTheSelectionOrFallsBackToTheStoredThenTheFirst) {
  writeFile(selection("s"));
  auto registry = make({theme("a", 1), theme("b", 2)});
  ASSERT_EQ(registry->selectedThemeId(), "a");

  registry->replaceThemes({theme("c", 0), theme("a", 1)});
  EXPECT_EQ(events, std::vector<std::string>{"themes"});
  EXPECT_EQ(registry->selectedThemeId(), "a");

  events.clear();
  registry->replaceThemes({theme("c", 0), theme("s", 5)});
  EXPECT_EQ(events, (std::vector<std::string>{"themes", "selection:s"}));

  events.clear();
  registry->replaceThemes({theme("d", 3), theme("e", 1)});
  EXPECT_EQ(events, (std::vector<std::string>{"themes", "selection:e"}));
  flushWrites();
  EXPECT_EQ(defaults::readPropertyListFile(file()), selection("s"));
}

TEST_F(DefaultThemeProvidingTests, SetStorageDirectoryReloadsWithoutWriting) {
  auto registry = make(BuiltinThemes::all());
  const fs::path other = test::makeTempDirectory("themes-other");
  defaults::writePropertyListFile(other / "theme-selection.plist", selection("kivo-light"));
  registry->setStorageDirectory(other);
  EXPECT_EQ(registry->storageURL(), other / "theme-selection.plist");
  EXPECT_EQ(registry->selectedThemeId(), "kivo-light");
  registry->setStorageDirectory(other);
  EXPECT_EQ(events, std::vector<std::string>{"selection:kivo-light"});
  EXPECT_EQ(writtenFile(), std::nullopt);
}

TEST_F(DefaultThemeProvidingTests, FollowsSystemAppearanceForSystemThemesOnly) {
  auto registry = make(BuiltinThemes::all());
  const std::pair<const char*, bool> cases[] = {
      {"kivo", true}, {"kivo-system", true}, {"kivo-dark", false}, {"kivo-light", false}};
  for (const auto& [id, follows] : cases) {
    registry->select(id);
    EXPECT_EQ(registry->followsSystemAppearance(), follows) << id;
  }
  EXPECT_FALSE(make({})->followsSystemAppearance());
}

TEST_F(DefaultThemeProvidingTests, ReleasedAndCancelledObservationsHearNothing) {
  auto registry = make({theme("a", 1)});
  int released = 0;
  int cancelled = 0;
  auto releasedHandle = registry->observe([&](const ThemeProvidingEvent&) { ++released; });
  auto cancelledHandle = registry->observe([&](const ThemeProvidingEvent&) { ++cancelled; });
  registry->registerTheme(theme("b", 2));
  releasedHandle.reset();
  cancelledHandle->cancel();
  cancelledHandle->cancel();
  registry->registerTheme(theme("c", 3));
  EXPECT_EQ(released, 1);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(events.size(), 2u);
}

TEST(DefaultThemeStorageDirectoryTests, LiesInTheDataRootUnderTheBundleID) {
  EXPECT_EQ(DefaultThemeProviding::defaultStorageDirectory("com.vorlane.kivo.plugin.theme-manager"),
            fs::path(std::getenv("XDG_DATA_HOME")) / "com.vorlane.Kivo" / "com.vorlane.kivo.plugin.theme-manager");
}

}  // namespace
}  // namespace kivo::provider_theme
