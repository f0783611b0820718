// The footer height record's normalisation and its file store (the same property-list file as the
// rail widths', checked there in full).
#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "ProviderRootView/ContentFooterHeight.hpp"
#include "RootViewTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::provider_root_view;
using kivo::test::inf;

namespace {
// Checks how a footer height repairs its three numbers and that the file store hands a height on
// to a later store on the same path. Unlike the rail width, the default height has no upper limit,
// which gives infinity two roles: a valid maximum and an unusable ideal.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

std::tuple<double, double, double> fields(const ContentFooterHeight& height) {
  return {height.minHeight(), height.idealHeight(), height.maxHeight()};
}
}  // namespace

TEST(ContentFooterHeightTest, TheConstructorNormalisesAndClampedLimits) {
  struct Case {
    double min, ideal, max;
    std::tuple<double, double, double> expected;
  };
  // In the third case the infinite maximum stands while the infinite ideal falls to the minimum of
  // 100. In the last a missing maximum becomes infinity, so the ideal of 500 is kept.
  const Case cases[] = {
      {-10, 50, 20, {0, 20, 20}},
      {100, 50, 80, {100, 100, 100}},
      {100, inf, inf, {100, 100, inf}},
      {100, 500, notANumber, {100, 500, inf}},
  };
  for (const auto& c : cases) EXPECT_EQ(fields(ContentFooterHeight(c.min, c.ideal, c.max)), c.expected) << c.min;

  const auto standard = ContentFooterHeight::defaultHeight();
  EXPECT_EQ(standard, ContentFooterHeight(100, 280, inf));
  EXPECT_EQ(standard.clamped(50), 100);
  EXPECT_EQ(standard.clamped(5000), 5000);
  // Infinity is not treated as very tall: it yields the lower bound, although 5000 passes through
  // unchanged.
  EXPECT_EQ(standard.clamped(inf), 100);
}

TEST(ContentFooterHeightTest, TheFileStoreKeepsHeightsAcrossInstances) {
  const auto file = kivo::test::makeTempDirectory("footer") / "dir" / "footer.plist";
  FileContentFooterHeightStore store(file);
  store.setValue(0, "terminal");
  // Zero is refused, so not even the folder is created.
  EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
  store.setValue(320, "terminal");
  EXPECT_EQ(FileContentFooterHeightStore(file).value("terminal"), 320);
  store.removeValue("terminal");
  EXPECT_EQ(FileContentFooterHeightStore(file).value("terminal"), std::nullopt);
}
