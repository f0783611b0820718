/*
 * Tests the theme runtime from the order of a store's write, through the registry that publishes a
 * catalog, to the window appearances, desktop observers and chrome modifiers that depend on it.
 * The registry tests share a fixture with a store and a registry of its own over a fake desktop,
 * while the active chrome theme, the resolved scheme and the installed sources belong to the whole
 * process and are held in scopes. Work posted to the main actor waits until a test drains it, so
 * several tests check the state on both sides of runUntilIdle. Counters of change signals and sync
 * notifications show which steps ran.
 */
#include <gtest/gtest.h>

#include <functional>

#include "KivoUI/Foundation/AppThemeVM.hpp"
#include "KivoUI/Foundation/ChromeDecorations.hpp"
#include "KivoUI/Foundation/ChromeToUIThemeAdapter.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceHooks.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceSync.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUITests/ThemeRuntimeFakes.hpp"
#include "KivoUITests/ThemeTestSupport.hpp"
#include "KivoUITests/ViewTreeSupport.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace kivo::kivo_ui {
namespace {

using platform::async::ScopedMainActor;
using platform::notifications::NotificationCenter;
using test::ActiveThemeScope;
using test::FakeAppearanceSource;
using test::FakeWindow;
using test::FakeWindowSystem;
using test::hex;
using test::ScopedAppearanceSource;
using test::ScopedWindowSystem;

// A chrome theme with a chosen identifier and appearance.
class IdChromeTheme final : public StoredIdentityChromeTheme {
 public:
  // The texts derive from the identifier, so a test can tell which theme it got: \"ocean\" gives
  // \"Name ocean\" and \"About ocean\".
  IdChromeTheme(const std::string& id, ThemeAppearanceKind kind)
      : StoredIdentityChromeTheme({id, "Name " + id, id, "About " + id, "circle", hex("123456"), kind}) {}
  ChromeThemes::AccentColors accentColors() const override { return {hex("0A0B0C"), hex("1A1B1C"), hex("2A2B2C")}; }
  ChromeThemes::AtmosphereColors atmosphereColors() const override {
    return {hex("3A3B3C"), hex("4A4B4C"), hex("5A5B5C")};
  }
  // The nine accent, atmosphere and glow colours are all different, so a modifier that picked the
  // wrong one would show it. The glow test at the end expects the second of these three.
  ChromeThemes::GlowColors glowColors() const override { return {hex("6A6B6C"), hex("7A7B7C"), hex("8A8B8C")}; }
};

// An empty sort id means that the theme's own id is used for sorting. Passing another one
// separates the two, which is how two themes with different ids can tie in the order. Without a UI
// theme the contribution leaves the registry to wrap the chrome theme in an adapter.
KivoUIThemeContribution contribution(const std::string& id, std::int64_t order,
                                     ThemeAppearanceKind kind = ThemeAppearanceKind::dark, UIThemePtr ui = nullptr,
                                     const std::string& sortId = "") {
  return {ThemeSortKey{order, sortId.empty() ? id : sortId}, std::make_shared<const IdChromeTheme>(id, kind),
          "editor-" + id, std::move(ui)};
}

std::vector<std::string> ids(const std::vector<KivoUIThemeContribution>& themes) {
  std::vector<std::string> result;
  for (const auto& theme : themes) result.push_back(theme.id());
  return result;
}

// Counts the sync notifications of the default centre while it lives.
struct SyncCounter {
  int posts = 0;
  // The callback holds the counter's address, so a counter must stay where it was created. The
  // token comes after `posts`, so the count exists before the first notification can arrive and
  // outlives the token.
  platform::notifications::ObserverToken token = NotificationCenter::defaultCenter().addObserver(
      kivoThemeDidSyncWindowAppearances, [this](const auto&) { ++posts; });
};

// A registry over a store of its own, the placeholder active, a desktop that says light, and the
// process-wide theme state put back afterwards.
class ThemeRegistryTest : public ::testing::Test {
 protected:
  // Members are built from top to bottom and destroyed in reverse, and the order matters. The main
  // actor and the fake desktop have to be in place before the registry, which reads the desktop's
  // scheme while it is constructed.
  ScopedMainActor mainActor;
  ActiveThemeScope activeTheme{ActiveChromeTheme::current(), ColorScheme::light};
  std::shared_ptr<FakeAppearanceSource> desktop = [] {
    auto source = std::make_shared<FakeAppearanceSource>();
    // An explicit light answer, not an absent one. The animations answer is left empty, as on a
    // desktop that has said nothing about it.
    source->dark = false;
    return source;
  }();
  ScopedAppearanceSource installedDesktop{desktop};
  std::shared_ptr<KivoUIThemeStore> store = std::make_shared<KivoUIThemeStore>(std::make_shared<KivoDefaultTheme>());
  std::shared_ptr<KivoUIThemeRegistry> registry = std::make_shared<KivoUIThemeRegistry>(store);
  int registryWillChange = 0;
  // The handle is kept as a member so that the observation lasts for the whole test. The counter
  // it increments is declared first and therefore outlives it.
  std::shared_ptr<platform::observation::ObservationHandle> registryObservation =
      registry->observeWillChange([this] { ++registryWillChange; });
};

// A write signals first, then publishes the new theme, and stores it last. A subscriber has to use
// the value it is handed, because theme() still returns the old one at that moment. A bare
// notifyChange() signals without publishing, so three themes are received against three signals:
// one of them is the replay on subscribing.
TEST(KivoUIThemeStore, AWriteSignalsThenPublishesThenStores) {
  ScopedMainActor mainActor;
  const UIThemePtr first = std::make_shared<KivoDefaultTheme>();
  const UIThemePtr second = std::make_shared<KivoDefaultTheme>();
  KivoUIThemeStore store(first);
  std::vector<std::string> events;
  // Compares pointers, since both themes are of the same class and differ only in identity. The
  // callbacks use it to record what the store held when they were called.
  const auto seen = [&] { return store.theme() == first ? std::string("first") : std::string("second"); };
  auto willChange = store.observeWillChange([&] { events.push_back("will-change, holding " + seen()); });
  std::vector<UIThemePtr> received;
  auto subscription = store.themePublisher().subscribe([&](const UIThemePtr& theme) {
    received.push_back(theme);
    events.push_back("published, holding " + seen());
  });

  store.setTheme(second);
  store.setTheme(second);  // the same theme signals again
  store.notifyChange();
  EXPECT_EQ(events, (std::vector<std::string>{"published, holding first",  // the current theme, on subscribing
                                              "will-change, holding first", "published, holding first",
                                              "will-change, holding second", "published, holding second",
                                              "will-change, holding second"}));
  EXPECT_EQ(received, (std::vector<UIThemePtr>{first, second, second}));
  EXPECT_EQ(store.theme(), second);
}

TEST(ThemeSortKey, OrdersByPluginOrderThenByTheComposedThemeId) {
  const ThemeSortKey composedE{5, "\xC3\xA9"};     // é as one scalar
  const ThemeSortKey decomposedE{5, "e\xCC\x81"};  // e and a combining acute accent
  // The plugin order decides first, even where the ids point the other way, and the id breaks
  // ties. The order is signed, so -1 comes before 0.
  EXPECT_LT((ThemeSortKey{10, "z"}), (ThemeSortKey{20, "a"}));
  EXPECT_LT((ThemeSortKey{20, "a"}), (ThemeSortKey{20, "b"}));
  EXPECT_LT((ThemeSortKey{-1, "z"}), (ThemeSortKey{0, "a"}));
  EXPECT_EQ(composedE, decomposedE);
  // Equal keys must have equal hashes, or a hashed container could keep both spellings of one id
  // as separate entries. The hash therefore has to use the composed form as well.
  EXPECT_EQ(std::hash<ThemeSortKey>{}(composedE), std::hash<ThemeSortKey>{}(decomposedE));
  // By bytes the decomposed form would sort before "f"; composed, é (U+00E9) comes after it.
  EXPECT_GT(decomposedE, (ThemeSortKey{5, "f"}));
  EXPECT_NE((ThemeSortKey{5, "a"}), (ThemeSortKey{6, "a"}));
}

TEST(KivoUIThemeContribution, ReadsTheChromeThemeOnceAndSortsLastByDefault) {
  const auto chrome = std::make_shared<const IdChromeTheme>("ocean", ThemeAppearanceKind::light);
  const KivoUIThemeContribution plain(chrome, "xcode-light");
  EXPECT_EQ(plain.id(), "ocean");
  // Without a key of its own a contribution takes the chrome theme's id and the last plugin order.
  EXPECT_EQ(plain.sortKey(), (ThemeSortKey{KivoUIThemeContribution::lastPluginOrder, "ocean"}));
  EXPECT_EQ(plain.displayName(), "Name ocean");
  EXPECT_EQ(plain.description(), "About ocean");
  EXPECT_EQ(plain.iconColor(), hex("123456"));
  EXPECT_EQ(plain.uiTheme(), nullptr);
  EXPECT_EQ(plain.appearanceKind(), ThemeAppearanceKind::light);
  const auto copy = plain;
  EXPECT_EQ(copy.chromeTheme(), plain.chromeTheme());

  // An explicit key affects sorting alone: its id may differ from the theme's, and id() still
  // comes from the chrome theme.
  const KivoUIThemeContribution keyed(ThemeSortKey{3, "another"}, chrome, "x", nullptr);
  EXPECT_EQ(keyed.sortKey().themeId, "another");
  EXPECT_EQ(keyed.id(), "ocean");
}

TEST(KivoUIThemeContribution, TheFallbackIsMadeAnewUnderTheAppearanceOfTheMoment) {
  const auto underPlaceholder = KivoUIThemeContribution::fallback();
  EXPECT_EQ(underPlaceholder.id(), "kivo-fallback");
  EXPECT_EQ(underPlaceholder.compactName(), "Kivo");
  EXPECT_EQ(underPlaceholder.iconName(), "circle.hexagonpath.fill");
  EXPECT_EQ(underPlaceholder.editorThemeId(), "xcode-dark");
  // The order is the largest signed 64-bit value, so a contribution with any smaller order sorts
  // ahead of the fallback, whatever its id.
  EXPECT_EQ(underPlaceholder.sortKey(), (ThemeSortKey{9223372036854775807, "kivo-fallback"}));
  EXPECT_EQ(underPlaceholder.appearanceKind(), ThemeAppearanceKind::system);
  EXPECT_EQ(underPlaceholder.iconColor(), hex("0A84FF"));
  EXPECT_EQ(underPlaceholder.iconColor(), underPlaceholder.chromeTheme()->iconColor());
  EXPECT_EQ(underPlaceholder.uiTheme()->id(), "kivo-default");
  EXPECT_EQ(underPlaceholder.uiTheme()->primary(), hex("34D399"));
  EXPECT_FALSE(underPlaceholder.attachments().editorThemeContributor);

  ActiveThemeScope light(ThemeAppearanceKind::light);
  const auto underLight = KivoUIThemeContribution::fallback();
  EXPECT_EQ(underLight.uiTheme()->primary(), hex("059669"));
  EXPECT_EQ(underLight.iconColor(), hex("007AFF"));
  EXPECT_EQ(underPlaceholder.uiTheme()->primary(), hex("34D399"));  // made earlier: kept
}

TEST(KivoFallbackChromeTheme, FillsBothBackdropCirclesWithItsRadialGradient) {
  const KivoFallbackChromeTheme fallback;
  const auto decoration = fallback.backgroundDecoration({1000, 800});
  ASSERT_EQ(decoration.layers.size(), 2U);
  // Both layers use the one gradient, which fades from 0.35 opacity through 0.22 and 0.12 to
  // clear. For a size of 1000 by 800 the second circle is centred on the corner at (1000, 800).
  EXPECT_EQ(decoration.layers[0].fill, fallback.atmosphereRadialGradient());
  EXPECT_EQ(decoration.layers[1].fill, fallback.atmosphereRadialGradient());
  EXPECT_EQ(fallback.atmosphereRadialGradient().colors,
            (std::vector<Color>{hex("5E5CE6", 0.35), hex("0A84FF", 0.22), hex("0A84FF", 0.12), clearColor}));
  EXPECT_EQ(decoration.layers[1].diameter, 500);
  EXPECT_EQ(decoration.layers[1].center, (Point{1000, 800}));
}

TEST_F(ThemeRegistryTest, StartsUnconfigured) {
  EXPECT_FALSE(registry->catalog());
  EXPECT_EQ(registry->chromeTheme()->identifier(), "__unconfigured__");
  EXPECT_EQ(registry->uiTheme()->id(), "kivo-default");
  EXPECT_EQ(registry->systemColorScheme(), ColorScheme::light);
  EXPECT_TRUE(registry->themes().empty());
  EXPECT_EQ(registry->selectedThemeId(), std::nullopt);
  EXPECT_EQ(registry->resolvedEditorSyntax(ColorScheme::dark), std::nullopt);
  EXPECT_EQ(registry->resolvedEditorThemeId(ColorScheme::light), std::nullopt);
  // The other questions answer with an empty value while there is no catalog, but this one returns
  // a plain id and has to throw.
  EXPECT_THROW(registry->firstThemeId(), ThemeError);
  // The scheme is read when a registry is constructed. A second one made after the desktop's
  // answer changed therefore starts dark, over the same store.
  desktop->dark = true;
  EXPECT_EQ(std::make_shared<KivoUIThemeRegistry>(store)->systemColorScheme(), ColorScheme::dark);
}

TEST_F(ThemeRegistryTest, PublishesCatalogChromeSchemeUIThemeAndStoreThenSyncsTheWindows) {
  auto windows = std::make_shared<FakeWindowSystem>();
  // One ordinary window, one at the status level and one without a content view, so that a single
  // sync covers the three ways a window can be treated.
  windows->list = {std::make_shared<FakeWindow>(0, std::nullopt),
                   std::make_shared<FakeWindow>(WindowSystem::statusWindowLevel, WindowAppearance::light),
                   std::make_shared<FakeWindow>(3, WindowAppearance::light, false)};
  ScopedWindowSystem installedWindows(windows);
  // The registry read a light desktop when it was built. Turning it dark now makes the system
  // scheme change while the catalog is applied, since the theme below follows the system.
  desktop->dark = true;
  const auto initialUI = registry->uiTheme();
  const auto chrome = std::make_shared<const IdChromeTheme>("dusk", ThemeAppearanceKind::system);

  std::vector<std::string> steps;
  // A signal comes before its own value is written, so the step about to happen is the first one
  // whose value is still old. At the first signal there is no catalog yet; at the second the
  // catalog is there but the chrome theme is old; at the third the resolved scheme is already dark
  // while the active chrome theme is not yet replaced. A \"?\" marks a state that breaks the
  // order.
  auto registrySteps = registry->observeWillChange([&] {
    if (!registry->catalog())
      steps.push_back("catalog");
    else if (registry->chromeTheme() != chrome)
      steps.push_back("chromeTheme");
    else if (ActiveChromeTheme::current() != chrome)
      steps.push_back(ResolvedSystemColorScheme::current() == ColorScheme::dark ? "systemColorScheme" : "?");
    else if (registry->uiTheme() == initialUI)
      steps.push_back("uiTheme");
    else
      steps.push_back("?");
  });
  // The store comes after the registry's own UI theme: when it signals, the registry holds the new
  // theme and the store still holds the old one.
  auto storeSteps = store->observeWillChange([&] {
    steps.push_back(registry->uiTheme() != initialUI && store->theme() != registry->uiTheme() ? "store" : "?");
  });
  // The sync is posted last, once registry and store agree, and it carries neither an object nor
  // user info. Listeners have to read the state themselves.
  auto syncSteps =
      NotificationCenter::defaultCenter().addObserver(kivoThemeDidSyncWindowAppearances, [&](const auto& note) {
        steps.push_back(store->theme() == registry->uiTheme() && !note.object && !note.userInfo ? "sync" : "?");
      });

  registry->applyCatalog({KivoUIThemeContribution(ThemeSortKey{1, "dusk"}, chrome, "editor", nullptr)});
  EXPECT_EQ(steps,
            (std::vector<std::string>{"catalog", "chromeTheme", "systemColorScheme", "uiTheme", "store", "sync"}));
  EXPECT_EQ(registry->selectedThemeId(), "dusk");
  EXPECT_EQ(registry->systemColorScheme(), ColorScheme::dark);
  EXPECT_EQ(ResolvedSystemColorScheme::current(), ColorScheme::dark);
  EXPECT_EQ(ActiveChromeTheme::current(), chrome);
  // Without a UI theme of its own the chrome theme is shown through the adapter.
  const auto* adapter = dynamic_cast<const ChromeToUIThemeAdapter*>(registry->uiTheme().get());
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->chrome, chrome);
  // The adapter's text is the dark column's white: a dark look for every window but the status one.
  EXPECT_EQ(windows->list[0]->appearance(), WindowAppearance::dark);
  EXPECT_EQ(windows->list[0]->redisplays, 1);
  EXPECT_EQ(windows->list[1]->appearance(), WindowAppearance::light);
  EXPECT_EQ(windows->list[1]->appearanceWrites, 0);
  EXPECT_EQ(windows->list[2]->appearance(), WindowAppearance::dark);
  // The window still got its new appearance above. Without a content view there is just nothing to
  // redraw.
  EXPECT_EQ(windows->list[2]->redisplays, 0);  // no content view
}

TEST_F(ThemeRegistryTest, SortsStablyAndKeepsASelectionThatSurvives) {
  // Order 10 puts \"z\" first, and \"a\" and \"b\" tie at 20 and sort by id. The twins share their
  // whole sort key, so they keep the order in which they were passed. With nothing selected
  // before, the first of the sorted list is selected.
  registry->applyCatalog({contribution("b", 20), contribution("z", 10), contribution("a", 20),
                          contribution("twin-1", 30, ThemeAppearanceKind::dark, nullptr, "twin"),
                          contribution("twin-2", 30, ThemeAppearanceKind::dark, nullptr, "twin")});
  EXPECT_EQ(ids(registry->themes()), (std::vector<std::string>{"z", "a", "b", "twin-1", "twin-2"}));
  EXPECT_EQ(registry->selectedThemeId(), "z");
  EXPECT_EQ(registry->firstThemeId(), "z");

  registry->selectTheme("b");
  registry->applyCatalog({contribution("b", 50), contribution("first", 1)});
  EXPECT_EQ(registry->selectedThemeId(), "b");  // still there, though "first" now leads
  EXPECT_EQ(registry->chromeTheme()->identifier(), "b");
  registry->applyCatalog({contribution("c", 5), contribution("d", 1)});
  EXPECT_EQ(registry->selectedThemeId(), "d");  // gone: the first of the new list

  // Applying \"dusk\" in the test above gave four registry signals. A theme with a fixed
  // appearance leaves the system scheme alone, which makes it one fewer here.
  const int before = registryWillChange;
  registry->selectTheme("d");                 // selecting the selected theme again runs every step
  EXPECT_EQ(registryWillChange - before, 3);  // catalog, chrome theme, UI theme (a dark theme)
}

// The error a call throws, or none.
template <class Call>
std::optional<ThemeError> refusal(Call call) {
  // Catches ThemeError and nothing else, so another exception fails the test by itself. A call
  // that goes through returns nullopt, which is unequal to the error a caller expects.
  try {
    call();
  } catch (const ThemeError& error) {
    return error;
  }
  return std::nullopt;
}

TEST_F(ThemeRegistryTest, RefusalsComeBeforeAnyChange) {
  // Selecting without a catalog and applying an empty list are refused with the same error, and
  // neither sends a signal.
  EXPECT_EQ(refusal([&] { registry->selectTheme("a"); }), ThemeError::noThemesRegistered());
  EXPECT_EQ(refusal([&] { registry->applyCatalog({}); }), ThemeError::noThemesRegistered());
  EXPECT_EQ(registryWillChange, 0);

  registry->applyCatalog({contribution("a", 1), contribution("b", 2)});
  // The catalog, theme and signal count are taken here, after one valid catalog, and compared once
  // the refusals are over. A refused call has to leave the earlier catalog fully in place.
  const auto catalog = registry->catalog();
  const auto theme = store->theme();
  const int before = registryWillChange;
  // Sorted by key the two themes named \"a\" stand at 1 and 3 with \"b\" between them, so
  // comparing neighbours in the sorted list would not find this duplicate.
  EXPECT_EQ(refusal([&] {
              registry->applyCatalog({contribution("a", 1), contribution("b", 2), contribution("a", 3)});
            }),
            ThemeError::duplicateThemeId("a"));
  // Duplicates are judged by id alone, whatever the sort keys say.
  EXPECT_EQ(refusal([&] {
              registry->applyCatalog({contribution("c", 1, ThemeAppearanceKind::dark, nullptr, "x"),
                                      contribution("c", 2, ThemeAppearanceKind::dark, nullptr, "y")});
            }),
            ThemeError::duplicateThemeId("c"));
  EXPECT_EQ(refusal([&] { registry->selectTheme("nope"); }), ThemeError::unknownThemeId("nope"));
  EXPECT_EQ(registryWillChange, before);
  EXPECT_EQ(registry->catalog(), catalog);
  EXPECT_EQ(ids(registry->themes()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(store->theme(), theme);
  EXPECT_STREQ(ThemeError::unknownThemeId("x").what(), "unknownThemeId");
}

TEST_F(ThemeRegistryTest, AFixedAppearanceSetsTheResolvedSchemeAndKeepsTheSystemOne) {
  const UIThemePtr own = std::make_shared<KivoDefaultTheme>();
  desktop->dark = true;  // not asked for fixed themes
  registry->applyCatalog({contribution("day", 1, ThemeAppearanceKind::light, own), contribution("night", 2)});
  // A contribution with a UI theme of its own is published as the very same object, with no
  // adapter around it.
  EXPECT_EQ(registry->uiTheme(), own);  // published unchanged
  EXPECT_EQ(store->theme(), own);
  // The theme is light, so the resolved scheme is light although the desktop says dark. The
  // registry's system scheme is light for another reason: it was read at construction and a fixed
  // theme does not refresh it.
  EXPECT_EQ(ResolvedSystemColorScheme::current(), ColorScheme::light);
  EXPECT_EQ(registry->systemColorScheme(), ColorScheme::light);
  // A theme record's colour asked without a scheme (the theme list's icons) follows the application.
  const provider_theme::ThemeHexPair icon("FFFFFF", "000000");
  EXPECT_EQ(icon.color(), icon.color(ColorScheme::light));
  // Here the two schemes part: the resolved one follows the dark theme, while the system one keeps
  // its earlier value.
  registry->selectTheme("night");
  EXPECT_EQ(ResolvedSystemColorScheme::current(), ColorScheme::dark);
  EXPECT_EQ(registry->systemColorScheme(), ColorScheme::light);
  EXPECT_EQ(icon.color(), icon.color(ColorScheme::dark));
}

TEST_F(ThemeRegistryTest, ASystemSwitchRefreshesOnlyAThemeThatFollowsTheSystem) {
  SyncCounter syncs;
  int callbacks = 0;
  registry->setOnSystemAppearanceDidChange([&] { ++callbacks; });

  registry->handleSystemAppearanceChange();  // no catalog: the dark placeholder ignores it
  registry->applyCatalog({contribution("night", 1), contribution("day", 2, ThemeAppearanceKind::light),
                          contribution("auto", 3, ThemeAppearanceKind::system)});
  // For a fixed theme the switch queues no job and sends no signal. The desktop goes back to light
  // at the end of a round so that the next one again sees a real change.
  for (const auto* fixed : {"night", "day"}) {
    registry->selectTheme(fixed);
    const int before = registryWillChange;
    desktop->dark = true;
    registry->handleSystemAppearanceChange();
    EXPECT_EQ(mainActor.runUntilIdle(), 0U) << fixed;
    EXPECT_EQ(registryWillChange, before);
    desktop->dark = false;
  }
  EXPECT_EQ(callbacks, 0);

  registry->selectTheme("auto");
  // Kept to compare by pointer. The refresh builds a new adapter over the same chrome theme, so
  // the identity tells that it ran where the theme's id would not.
  const auto published = registry->uiTheme();
  int storeWrites = 0;
  // Observed and reset after the selection, which itself writes the store and posts a sync. The
  // counts below then belong to the system switch alone.
  auto storeObservation = store->observeWillChange([&] { ++storeWrites; });
  syncs.posts = 0;
  desktop->dark = true;
  registry->handleSystemAppearanceChange();
  EXPECT_EQ(registry->systemColorScheme(), ColorScheme::light);  // the work is a job of its own
  EXPECT_EQ(mainActor.runUntilIdle(), 1U);
  EXPECT_EQ(registry->systemColorScheme(), ColorScheme::dark);
  EXPECT_EQ(ResolvedSystemColorScheme::current(), ColorScheme::dark);
  EXPECT_NE(registry->uiTheme(), published);  // a new adapter over the same chrome theme
  EXPECT_EQ(store->theme(), registry->uiTheme());
  EXPECT_EQ(storeWrites, 1);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(syncs.posts, 2);  // once with the UI theme, once more at the end
}

TEST_F(ThemeRegistryTest, ADesktopAnswerThatChangesNothingTheViewsReadIsNotAnnounced) {
  SyncCounter syncs;
  int callbacks = 0;
  registry->setOnSystemAppearanceDidChange([&] { ++callbacks; });
  registry->applyCatalog({contribution("auto", 1, ThemeAppearanceKind::system), contribution("night", 2)});
  int storeWrites = 0;
  auto storeObservation = store->observeWillChange([&] { ++storeWrites; });
  // Each answer in turn, from a desktop that said light and nothing about animations.
  struct Answer {
    const char* what;
    std::optional<bool> dark, animations;
    bool announced;
    ColorScheme scheme;
    bool reducesMotion;
  };
  const Answer answers[] = {
      {"the first answer, as assumed", false, true, false, ColorScheme::light, false},
      {"animations off", false, false, true, ColorScheme::light, true},
      {"the same again", false, false, false, ColorScheme::light, true},
      {"dark", true, false, true, ColorScheme::dark, true},
      {"animations back on", true, true, true, ColorScheme::dark, false},
  };
  for (const auto& answer : answers) {
    // The counters keep running through all rows, so a row is judged by the difference from its
    // own start.
    const int before = registryWillChange, writesBefore = storeWrites, callbacksBefore = callbacks;
    const auto published = registry->uiTheme();
    syncs.posts = 0;
    desktop->dark = answer.dark;
    desktop->animations = answer.animations;
    registry->handleSystemAppearanceChange();
    // For a theme that follows the system, a job is queued for every call, even when the answer
    // repeats. Whether there is anything to announce is decided while the job runs.
    EXPECT_EQ(mainActor.runUntilIdle(), 1U) << answer.what;
    EXPECT_EQ(registryWillChange > before, answer.announced) << answer.what;
    EXPECT_EQ(storeWrites > writesBefore, answer.announced) << answer.what;
    EXPECT_EQ(registry->uiTheme() != published, answer.announced) << answer.what;
    EXPECT_EQ(registry->systemColorScheme(), answer.scheme) << answer.what;
    EXPECT_EQ(ResolvedSystemColorScheme::current(), answer.scheme) << answer.what;
    EXPECT_EQ(registry->reducesMotion(), answer.reducesMotion) << answer.what;
    // The callback runs with or without an announcement. So does the sync at the end of the job,
    // which is why an unchanged answer still posts one and a changed answer posts two.
    EXPECT_EQ(callbacks, callbacksBefore + 1) << answer.what;
    EXPECT_EQ(syncs.posts, answer.announced ? 2 : 1) << answer.what;
  }

  // Changed and changed back before the refresh ran: the views read the registry's value, which
  // never changed, so nothing is announced.
  const int before = registryWillChange;
  // Two calls queue two jobs, and both run after the answer has gone back to its start. Off and on
  // again within one turn therefore leaves the preference at false with no signal.
  desktop->animations = false;
  registry->handleSystemAppearanceChange();
  desktop->animations = true;
  registry->handleSystemAppearanceChange();
  EXPECT_FALSE(registry->reducesMotion());
  EXPECT_EQ(mainActor.runUntilIdle(), 2U);
  EXPECT_EQ(registryWillChange, before);
  EXPECT_FALSE(registry->reducesMotion());

  // A theme that does not follow the desktop keeps its look and is not refreshed; the motion
  // preference is stored for the views' next evaluation.
  registry->selectTheme("night");
  // With a fixed theme the preference is stored during the call itself, since no job is queued
  // that could do it later. It changes without a signal.
  const int fixedBefore = registryWillChange;
  desktop->animations = false;
  registry->handleSystemAppearanceChange();
  EXPECT_EQ(mainActor.runUntilIdle(), 0U);
  EXPECT_EQ(registryWillChange, fixedBefore);
  EXPECT_TRUE(registry->reducesMotion());
}

TEST_F(ThemeRegistryTest, ResolvesTheEditorSyntaxOfTheSelectedTheme) {
  registry->applyCatalog({contribution("night", 1), contribution("auto", 2, ThemeAppearanceKind::system)});
  const auto& night = *registry->selectedTheme()->chromeTheme();
  const auto forLight = registry->resolvedEditorSyntax(ColorScheme::light);
  ASSERT_TRUE(forLight);
  // A dark theme counts as dark even when the light scheme is asked for, but the palette is still
  // the one for the requested scheme.
  EXPECT_EQ(*forLight, (ResolvedEditorSyntax{"editor-night", night.editorSyntaxPalette(ColorScheme::light), true}));
  EXPECT_EQ(registry->resolvedEditorThemeId(ColorScheme::dark), "editor-night");

  registry->selectTheme("auto");
  // For a theme that follows the system, the scheme passed in decides, and not the desktop's
  // answer, which is light throughout this test.
  EXPECT_TRUE(registry->resolvedEditorSyntax(ColorScheme::dark)->isDark);
  EXPECT_FALSE(registry->resolvedEditorSyntax(ColorScheme::light)->isDark);
  EXPECT_EQ(registry->resolvedEditorSyntax(ColorScheme::light)->palette.selectionAlpha, 0.4);
}

TEST(ThemeCatalog, EqualByTheIdsInOrderAndTheSelection) {
  // The catalog takes the list as it is given and does not sort it. Below, \"a\" with order 9 and
  // \"b\" with order 8 still equal the list \"a\", \"b\".
  const auto list = [](std::vector<KivoUIThemeContribution> themes) {
    return std::make_shared<const std::vector<KivoUIThemeContribution>>(std::move(themes));
  };
  const ThemeCatalog one(list({contribution("a", 1), contribution("b", 2)}), "a");
  // Orders and appearance differ from the first catalog, yet the two are equal because neither
  // takes part in the comparison. Code that needs to notice such a change cannot rely on catalog
  // equality.
  const ThemeCatalog sameIds(list({contribution("a", 9, ThemeAppearanceKind::light), contribution("b", 8)}), "a");
  EXPECT_EQ(one, sameIds);
  EXPECT_NE(one, ThemeCatalog(list({contribution("a", 1), contribution("b", 2)}), "b"));
  EXPECT_NE(one, ThemeCatalog(list({contribution("b", 1), contribution("a", 2)}), "a"));
  EXPECT_NE(one, ThemeCatalog(list({contribution("a", 1)}), "a"));
  EXPECT_EQ(one.selectedTheme()->id(), "a");
  // A selection that is not in the list yields null and does not fall back to the first theme, so
  // a caller has to check the pointer.
  EXPECT_EQ(ThemeCatalog(list({contribution("a", 1)}), "zz").selectedTheme(), nullptr);
  EXPECT_EQ(ThemeCatalog(list({}), "a").firstThemeId(), std::nullopt);
}

TEST(ThemeWindowAppearanceSync, LeavesStatusWindowsAloneAndAlwaysPosts) {
  ScopedMainActor mainActor;
  SyncCounter syncs;
  ActiveThemeScope light(ThemeAppearanceKind::light);
  const KivoUIThemeStore lightStore(std::make_shared<KivoDefaultTheme>());
  // The store's theme was made under the light scope and has dark text, which calls for a light
  // window.
  EXPECT_EQ(windowAppearance(*lightStore.theme()), WindowAppearance::light);  // dark text
  ThemeWindowAppearanceSync::syncWindowAppearances(lightStore);               // no application object
  ThemeWindowAppearanceSync::clearStatusWindowAppearances();
  // With no window system installed the sync still posts its notification, while clearing the
  // status windows posts none. That accounts for the single post.
  EXPECT_EQ(syncs.posts, 1);

  auto windows = std::make_shared<FakeWindowSystem>();
  windows->list = {std::make_shared<FakeWindow>(WindowSystem::statusWindowLevel, WindowAppearance::dark),
                   std::make_shared<FakeWindow>(WindowSystem::statusWindowLevel, std::nullopt),
                   std::make_shared<FakeWindow>(0, WindowAppearance::dark)};
  ScopedWindowSystem installed(windows);
  ThemeWindowAppearanceSync::syncWindowAppearances(lightStore);
  // The sync passes over the status window and keeps its dark appearance, while the ordinary
  // window changes from dark to light.
  EXPECT_EQ(windows->list[0]->appearance(), WindowAppearance::dark);
  EXPECT_EQ(windows->list[2]->appearance(), WindowAppearance::light);
  EXPECT_EQ(windows->list[2]->redisplays, 1);
  EXPECT_EQ(syncs.posts, 2);

  // Clearing works the other way round: it removes the appearance from status windows and leaves
  // ordinary ones alone. The second status window had none to remove, so it gets no write.
  ThemeWindowAppearanceSync::clearStatusWindowAppearances();
  EXPECT_EQ(windows->list[0]->appearance(), std::nullopt);
  EXPECT_EQ(windows->list[0]->redisplays, 1);
  EXPECT_EQ(windows->list[1]->appearanceWrites, 0);  // followed the system already
  EXPECT_EQ(windows->list[2]->appearance(), WindowAppearance::light);
  EXPECT_EQ(syncs.posts, 2);
}

TEST(SystemAppearanceObserver, FollowsTheSourceAndObservesTheApplicationOnce) {
  ScopedMainActor mainActor;
  auto desktop = std::make_shared<FakeAppearanceSource>();
  // The source has to be installed before the observer is made, because the observer starts it
  // during construction, as the start count below shows.
  ScopedAppearanceSource installedDesktop(desktop);
  int switches = 0;
  SystemAppearanceObserver observer([&] { ++switches; });
  EXPECT_TRUE(observer.followsSystemAppearanceSource());
  EXPECT_EQ(desktop->starts, 1);
  desktop->change(true);
  // The source posts its change to the main actor, so the callback has not run until the queue is
  // drained.
  mainActor.runUntilIdle();
  EXPECT_EQ(switches, 1);

  // Launching without a window system installs nothing; with one, one observation for good.
  NotificationCenter::defaultCenter().post(applicationDidFinishLaunchingNotification);
  EXPECT_FALSE(observer.observesEffectiveAppearance());
  auto windows = std::make_shared<FakeWindowSystem>();
  ScopedWindowSystem installedWindows(windows);
  // Other observers alive in this process (the shared theme registry's, once an earlier test made
  // it) install theirs on the same notification, so this one's share is what the first launch added
  // and no later launch or request adds to it.
  NotificationCenter::defaultCenter().post(applicationDidFinishLaunchingNotification);
  EXPECT_TRUE(observer.observesEffectiveAppearance());
  const int installed = windows->observations;
  EXPECT_GE(installed, 1);
  NotificationCenter::defaultCenter().post(applicationDidFinishLaunchingNotification);
  observer.installEffectiveAppearanceObservationOnce();  // a themed window host arriving later
  EXPECT_EQ(windows->observations, installed);
  // This change reaches the observer directly, without a turn of the main actor, and raises the
  // count from 1 to 2.
  windows->changeEffectiveAppearance();
  EXPECT_EQ(switches, 2);
}

TEST(SystemAppearanceObserver, AsksNothingWithoutAnInstalledSource) {
  // Installing null takes away any source an earlier scope left in place and puts it back at the
  // end of the test.
  ScopedAppearanceSource none(nullptr);
  SystemAppearanceObserver observer([] {});
  EXPECT_FALSE(observer.followsSystemAppearanceSource());
  EXPECT_FALSE(observer.observesEffectiveAppearance());
}

TEST(SystemAppearanceResolver, AnInstalledSourceThatAnsweredDecides) {
  auto desktop = std::make_shared<FakeAppearanceSource>();
  ScopedAppearanceSource installed(desktop);
  // A source that is installed but has not answered counts as light and as motion allowed.
  EXPECT_EQ(SystemAppearanceResolver::colorScheme(), ColorScheme::light);  // no answer yet: the defaults
  EXPECT_FALSE(SystemAppearanceResolver::reducesMotion());
  desktop->dark = true;
  // The preference is the opposite of the desktop's answer: animations disabled means reduced
  // motion. The resolver asks the source again on each call, so the new answers show at once.
  desktop->animations = false;
  EXPECT_EQ(SystemAppearanceResolver::colorScheme(), ColorScheme::dark);
  EXPECT_EQ(AppThemeAppearanceResolver::systemColorScheme(), ColorScheme::dark);
  EXPECT_TRUE(SystemAppearanceResolver::reducesMotion());
  desktop->animations = true;
  EXPECT_FALSE(SystemAppearanceResolver::reducesMotion());
}

TEST_F(ThemeRegistryTest, TheThemeModelAnnouncesEachRegistryChangeOneTurnLaterAndNothingOnceReleased) {
  auto model = AppThemeVM::make(registry);
  EXPECT_EQ(model->registry(), registry);
  int announced = 0;
  auto watching = model->observeWillChange([&] { ++announced; });
  registry->applyCatalog({contribution("a", 1), contribution("b", 2)});
  EXPECT_EQ(model->chromeTheme(), registry->chromeTheme());
  // Taken before the queue is drained, so it holds the number of registry signals for this one
  // catalog. The model must match it exactly and may not merge several signals into one.
  const int changes = registryWillChange;
  ASSERT_GT(changes, 0);
  // The registry signals before it writes. By announcing a turn later, the model lets its
  // observers read the finished values.
  EXPECT_EQ(announced, 0) << "not inside the registry's change";
  mainActor.runUntilIdle();
  EXPECT_EQ(announced, changes);

  registry->selectTheme("b");
  // The selection has queued announcements that are still waiting. Running them after the model is
  // gone must neither touch it nor call its observer, so the count stays at the earlier number.
  model.reset();  // released between the announcement and its task
  mainActor.runUntilIdle();
  EXPECT_EQ(announced, changes);
}

TEST_F(ThemeRegistryTest, TheWindowBridgeGivesItsWindowTheThemesAppearanceOnEntryAndAtEachUpdate) {
  auto windows = std::make_shared<FakeWindowSystem>();
  ScopedWindowSystem installedWindows(windows);
  const auto window = std::make_shared<FakeWindow>(0, std::nullopt);
  const auto other = std::make_shared<FakeWindow>(0, std::nullopt);
  store->setTheme(std::make_shared<KivoDefaultTheme>());  // light text: a dark window
  ThemeWindowAppearanceHostView host(store), second(store);
  // Entering a window applies the theme's appearance at once, without waiting for an update.
  host.moveToWindow(window);
  EXPECT_EQ(window->appearance(), WindowAppearance::dark);
  EXPECT_EQ(window->redisplays, 1);
  second.moveToWindow(other);
  // The bound is at most one, not exactly one, because the shared observer lives as long as the
  // process. If an earlier test already installed its observation on another window system, this
  // one sees none.
  EXPECT_LE(windows->observations, 1) << "a second host view installs no second observation";
  EXPECT_TRUE(SystemAppearanceObserver::shared().observesEffectiveAppearance());

  store->setTheme(test::themeOf(ThemeAppearanceKind::light, "112233"));
  host.update();
  // The expected appearance is worked out from the theme's preferred scheme, so the check does not
  // depend on how the support code builds that theme.
  EXPECT_EQ(window->appearance(), preferredColorScheme(*store->theme()) == ColorScheme::dark ? WindowAppearance::dark
                                                                                               : WindowAppearance::light);
  const int writes = window->appearanceWrites;
  host.update();  // the same appearance is not written again
  EXPECT_EQ(window->appearanceWrites, writes);
  // A null window means that the view has left its window. The store then gets a different theme,
  // so an update that still reached the old window would raise its write count.
  host.moveToWindow(nullptr);
  store->setTheme(std::make_shared<KivoDefaultTheme>());
  host.update();  // out of its window: nothing to touch
  EXPECT_EQ(window->appearanceWrites, writes);
}

TEST(ChromeDecorations, GlowAndSheenBorderTakeTheActiveChromeThemesColours) {
  platform::async::ScopedMainActor main;
  const auto chrome = std::make_shared<const IdChromeTheme>("glow", ThemeAppearanceKind::dark);
  ActiveThemeScope scope(chrome, ColorScheme::dark);
  const auto box = ui_core::Fill(clearColor).frame(40, 40);
  ui_core::ViewGraph glowing(chromeGlow(box, 0.4));
  glowing.layout({100, 100});
  std::vector<ui_core::ShadowStyle> shadows;
  std::vector<const ui_core::ShapeSpec*> strokes;
  // A std::function, because the lambda calls itself for the children. It adds to both vectors on
  // each visit, and the stroke pointers it collects point into a graph, so that graph has to stay
  // alive while they are read.
  std::function<void(const ui_core::Node&)> visit = [&](const ui_core::Node& node) {
    for (const auto& effect : node.effects)
      if (effect.kind == ui_core::Effect::Kind::shadow) shadows.push_back(effect.shadow);
    if (const auto* shape = node.payloadAs<ui_core::ShapeSpec>(); shape && shape->stroke) strokes.push_back(shape);
    for (const auto& child : node.children) visit(*child);
  };
  visit(glowing.root());
  // The glow takes the second glow colour at the opacity passed in, here 0.4. Comparing the whole
  // vector also checks that exactly one shadow is drawn.
  EXPECT_EQ(shadows, (std::vector{ui_core::ShadowStyle{hex("7A7B7C").withOpacity(0.4), 12, 0, 0}}));

  ui_core::ViewGraph bordered(chromeSheenBorder(box, 10));
  bordered.layout({100, 100});
  visit(bordered.root());
  // The vector was filled by both visits, so one stroke in total means that the glow adds no
  // outline and the border adds a single one.
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0]->stroke->paint, ui_core::Paint(chrome->sheenGradient()));
  EXPECT_EQ(strokes[0]->stroke->style.lineWidth, 1.5);
  // The radius is the one passed in, while the line width of 1.5 and the continuous corners come
  // from the modifier itself.
  EXPECT_EQ(strokes[0]->outline, ui_core::ShapeOutline::roundedRectangle(10, ui_core::RoundedCornerStyle::continuous));
}

}  // namespace
}  // namespace kivo::kivo_ui
