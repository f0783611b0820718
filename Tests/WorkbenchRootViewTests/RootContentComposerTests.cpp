// What a root layout's content region shows and whether its toolbar does, and the compact
// activity bar's model.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KivoUICore/EmptyView.hpp"
#include "WorkbenchRootView/ConfigurableRootViewProviding.hpp"
#include "WorkbenchRootView/RootContentComposer.hpp"
#include "Support/NamedView.hpp"

using namespace kivo::workbench_root_view;
using kivo::provider_activity_bar::ActivityBarItem;
using kivo::provider_root_view::RootOverlayItem;
using kivo::provider_root_view::RootViewRegion;
using kivo::ui_core::AnyView;

namespace {

AnyView text(std::string name) { return kivo::testing::namedView(std::move(name)); }

// Relies on separately made empty views comparing equal, so a hidden region prints as "empty" and
// a named view falls through to its test name.
std::string describe(const AnyView& view) {
  if (view == kivo::ui_core::makeEmptyView()) return "empty";
  return kivo::testing::nameOf(view);
}

// Builds an overlay whose output spells out its nesting: wrapping the view named "content" with id
// "A" gives a view named "A(content)", and wrapping that with "B" gives "B(A(content))". The id is
// captured by value because the closure runs after this function has returned.
RootOverlayItem around(std::string id, std::int64_t order) {
  return RootOverlayItem{id, order, [id](AnyView inner) { return text(id + "(" + describe(inner) + ")"); }};
}

struct ComposerTest : ::testing::Test {
  std::shared_ptr<ConfigurableRootViewProviding> root =
      std::make_shared<ConfigurableRootViewProviding>(RootViewLayoutConfiguration::defaultConfiguration());
};

}  // namespace

TEST_F(ComposerTest, AHiddenContentComposesToAnEmptyViewStillWrapped) {
  root->setContentView(text("content"));
  // The overlay with the lower order ends up innermost: A at 0 wraps the content first, then B at
  // 1 wraps the result.
  root->registerOverlays({around("A", 0), around("B", 1)});
  EXPECT_EQ(describe(RootContentComposer::compose(*root, "title")), "B(A(content))");

  // Hiding swaps out the innermost view and leaves the overlays in place, so both wrappers still
  // show around "empty".
  root->setContentViewHidden(true);
  EXPECT_EQ(RootContentComposer::source(*root), RootContentSource::hidden);
  EXPECT_EQ(describe(RootContentComposer::compose(*root, "title")), "B(A(empty))");
  root->setContentViewHidden(false);
  // The view's own hidden flag is cleared first, so this proves that the region flag hides the
  // content by itself.
  root->setRegionHidden(true, RootViewRegion::content);
  EXPECT_TRUE(RootContentComposer::isContentHidden(*root));
}

TEST_F(ComposerTest, NoContentViewShowsTheSparklesEmptyState) {
  EXPECT_EQ(RootContentComposer::source(*root), RootContentSource::emptyState);
  const auto content = RootContentComposer::baseContent(*root, "Nothing");
  auto state = content.as<RootEmptyStateView>();
  EXPECT_EQ(state->systemImage, "sparkles");
  EXPECT_EQ(state->title, "Nothing");
}

// Walks through the combinations of the two conditions: hidden without a view, hidden with one,
// shown with one, and shown after the view is removed. Just the third counts as visible.
TEST_F(ComposerTest, TheToolbarShowsOnlyWithAViewInAShownRegion) {
  root->setRegionHidden(true, RootViewRegion::toolbar);
  EXPECT_FALSE(RootContentComposer::hasVisibleToolbar(*root));
  root->setToolbarView(text("bar"));
  EXPECT_FALSE(RootContentComposer::hasVisibleToolbar(*root));
  // The stored view is withheld while its region is hidden, so a caller can test this result for
  // null instead of checking the region as well.
  EXPECT_EQ(RootContentComposer::visibleToolbarView(*root), nullptr);
  root->setRegionHidden(false, RootViewRegion::toolbar);
  EXPECT_TRUE(RootContentComposer::hasVisibleToolbar(*root));
  root->setToolbarView(nullptr);
  EXPECT_FALSE(RootContentComposer::hasVisibleToolbar(*root));
}

TEST(MobileActivityBarModelTest, SortsStablyAndNeverShowsASingleEntry) {
  auto entry = [](std::string id, std::int64_t order) {
    return ActivityBarItem{std::move(id), "", "", order, std::nullopt, false, false, {}};
  };
  // X and Y share order 1 and must keep their input order, while "two" moves from first to last.
  // The active ID matches no entry and is still kept as given.
  MobileActivityBarModel model({entry("two", 2), entry("X", 1), entry("Y", 1)}, "nobody", true);
  EXPECT_EQ(model.items[0].id, "X");
  EXPECT_EQ(model.items[1].id, "Y");
  EXPECT_EQ(model.items[2].id, "two");
  EXPECT_EQ(model.activeItemID, "nobody");
  EXPECT_TRUE(model.shouldShow());
  // One entry stays hidden although the last argument is true; on the next line two entries stay
  // hidden because it is false. Both conditions are needed.
  EXPECT_FALSE(MobileActivityBarModel({entry("one", 0)}, std::nullopt, true).shouldShow());
  EXPECT_FALSE(MobileActivityBarModel({entry("a", 0), entry("b", 1)}, std::nullopt, false).shouldShow());
}
