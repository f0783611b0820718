// What a theme swap costs without any view work: the registry selects another theme of the theme
// pack's 31 and publishes catalog, chrome theme, UI theme (a new adapter over the chrome theme) and
// the store's theme to one will-change observer and one theme subscriber each, then runs the window
// appearance sync (no windows: only its notification).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "KivoThemePack/KivoPaletteChromeTheme.hpp"
#include "KivoThemePack/KivoThemeCatalog.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "Platform/Appearance/SystemAppearanceSource.hpp"
#include "Platform/Async/ManualExecutor.hpp"

using namespace kivo::kivo_ui;
using kivo::provider_theme::ColorScheme;
using kivo::provider_theme::ThemeAppearanceKind;

namespace {

// The pack's themes as registry contributions, each with its chrome colours for the dark scheme.
std::vector<KivoUIThemeContribution> packContributions() {
  std::vector<KivoUIThemeContribution> contributions;
  for (const auto& theme : kivo::kivo_theme_pack::KivoThemeCatalog::all()) {
    auto chrome = std::make_shared<const kivo::kivo_theme_pack::KivoPaletteChromeTheme>(theme, ColorScheme::dark);
    contributions.emplace_back(ThemeSortKey{theme.sortOrder, theme.id}, std::move(chrome), "xcode-dark", nullptr);
  }
  return contributions;
}

// Two ids of the pack with the given appearance.
std::vector<std::string> twoOfKind(ThemeAppearanceKind kind) {
  std::vector<std::string> ids;
  for (const auto& theme : kivo::kivo_theme_pack::KivoThemeCatalog::all())
    if (theme.appearanceKind == kind && ids.size() < 2) ids.push_back(theme.id);
  return ids;
}

// A desktop that has answered dark, as the desktop reader keeps it.
struct AnsweredDesktop final : kivo::platform::appearance::SystemAppearanceSource {
  std::optional<bool> prefersDark() const override { return true; }
  std::optional<bool> animationsEnabled() const override { return true; }
  void start(std::function<void()>) override {}
};

void swapBetween(benchmark::State& state, ThemeAppearanceKind kind, bool desktop) {
  kivo::platform::async::ScopedMainActor main;
  const auto previousSource = kivo::platform::appearance::installSystemAppearanceSource(
      desktop ? std::make_shared<AnsweredDesktop>() : nullptr);
  auto store = std::make_shared<KivoUIThemeStore>(std::make_shared<KivoDefaultTheme>());
  auto registry = std::make_shared<KivoUIThemeRegistry>(store);
  registry->applyCatalog(packContributions());
  int signals = 0;
  auto registryObservation = registry->observeWillChange([&] { ++signals; });
  auto storeObservation = store->observeWillChange([&] { ++signals; });
  auto subscription = store->themePublisher().subscribe([&](const UIThemePtr&) { ++signals; });
  const auto ids = twoOfKind(kind);
  std::size_t next = 0;
  for (auto _ : state) {
    registry->selectTheme(ids[next]);
    next ^= 1;
  }
  benchmark::DoNotOptimize(signals);
  kivo::platform::appearance::installSystemAppearanceSource(previousSource);
}

}  // namespace

static void BM_SwapDarkThemes(benchmark::State& state) { swapBetween(state, ThemeAppearanceKind::dark, false); }
BENCHMARK(BM_SwapDarkThemes);

// A theme that follows the system also reads the system's scheme: from the desktop reader's answer
// on a desktop, from the interface-style defaults (two property-list reads) without one.
static void BM_SwapSystemThemesOnADesktop(benchmark::State& state) {
  swapBetween(state, ThemeAppearanceKind::system, true);
}
BENCHMARK(BM_SwapSystemThemesOnADesktop);

static void BM_SwapSystemThemesHeadless(benchmark::State& state) {
  swapBetween(state, ThemeAppearanceKind::system, false);
}
BENCHMARK(BM_SwapSystemThemesHeadless);

// Handing the registry the whole pack again (checks, stable sort, selection kept, apply).
static void BM_ApplyThePacksCatalog(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  auto store = std::make_shared<KivoUIThemeStore>(std::make_shared<KivoDefaultTheme>());
  auto registry = std::make_shared<KivoUIThemeRegistry>(store);
  const auto contributions = packContributions();
  registry->applyCatalog(contributions);
  registry->selectTheme(twoOfKind(ThemeAppearanceKind::dark).front());
  for (auto _ : state) registry->applyCatalog(contributions);
}
BENCHMARK(BM_ApplyThePacksCatalog);

BENCHMARK_MAIN();
