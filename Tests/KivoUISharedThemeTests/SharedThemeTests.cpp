#include <gtest/gtest.h>

#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUITests/ThemeTestSupport.hpp"
#include "Platform/Appearance/SystemAppearanceSource.hpp"
#include "Platform/Async/ManualExecutor.hpp"

// The process-wide store, registry and observer, in a process of their own: the first use of each
// is part of what is tested.
namespace kivo::kivo_ui {
namespace {

using test::hex;

TEST(SharedTheme, ViewsReadTheSharedStoreAndFollowBothSharedObjects) {
  platform::async::ScopedMainActor mainActor;
  ASSERT_EQ(platform::appearance::installedSystemAppearanceSource(), nullptr);  // as in the headless server
  // The first read makes the store with a default theme under the dark placeholder.
  const auto first = KivoUIThemeStore::current();
  EXPECT_EQ(first->id(), "kivo-default");
  EXPECT_EQ(first->name(), "Kivo Default");
  EXPECT_EQ(first->primary(), hex("34D399"));

  const KivoTheme one;
  const KivoTheme two;
  EXPECT_EQ(one.store(), two.store());
  EXPECT_EQ(one.registry(), KivoUIThemeRegistry::shared());
  EXPECT_EQ(one.wrappedValue(), first);
  EXPECT_FALSE(SystemAppearanceObserver::shared().followsSystemAppearanceSource());  // nothing asked

  int evaluations = 0;
  std::vector<std::shared_ptr<platform::observation::ObservationHandle>> observations;
  for (const auto& object : one.observedObjects())
    observations.push_back(object->observeWillChange([&] { ++evaluations; }));

  const UIThemePtr written = std::make_shared<KivoDefaultTheme>();
  KivoUIThemeStore::setCurrent(written);
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(two.wrappedValue(), written);
  EXPECT_EQ(two->id(), "kivo-default");

  // A registry publication alone evaluates the view again, whatever it does to the theme.
  test::ActiveThemeScope keep(ActiveChromeTheme::current());
  evaluations = 0;
  KivoUIThemeRegistry::shared()->applyCatalog({KivoUIThemeContribution::fallback()});
  EXPECT_EQ(evaluations, 5);  // catalog, chrome theme, system scheme, UI theme, then the store
  EXPECT_EQ(one.wrappedValue(), KivoUIThemeRegistry::shared()->uiTheme());
}

}  // namespace
}  // namespace kivo::kivo_ui
