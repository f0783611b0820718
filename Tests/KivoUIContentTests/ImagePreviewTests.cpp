// The image preview grid, its sheet's zoom and the shared cache of decoded pictures.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ContentTestSupport.hpp"
#include "KivoUI/Content/AppImagePreviewGrid.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {
namespace {

using namespace ui_core;
using namespace content_test;
using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(KIVO_CONTENT_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The small PNG with `n` bytes after its end: another file, the same picture.
Bytes variant(std::size_t n) {
  Bytes bytes = fixture("small.png");
  bytes.insert(bytes.end(), n, std::uint8_t(0));
  return bytes;
}

TEST(ImagePreview, CacheKeepsPicturesByTheirBytesFirstInFirstOut) {
  ImagePreviewCache cache(3);
  const auto first = cache.image(variant(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 8u);
  EXPECT_EQ(cache.image(variant(0)), first);  // the same bytes: one entry, decoded once
  EXPECT_EQ(cache.count(), 1u);

  const Bytes junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_FALSE(cache.image(junk));
  EXPECT_FALSE(cache.contains(junk));  // not remembered: tried again next time
  EXPECT_FALSE(cache.image(fixture("huge-header.png")));  // beyond the pixel cap

  cache.image(variant(1));
  cache.image(variant(2));
  EXPECT_EQ(cache.image(variant(0)), first);  // a hit does not make it younger
  cache.image(variant(3));
  EXPECT_FALSE(cache.contains(variant(0)));
  EXPECT_EQ(cache.count(), 3u);
  EXPECT_NE(cache.image(variant(0)), first);  // decoded again, evicting the then oldest
  EXPECT_FALSE(cache.contains(variant(1)));
  EXPECT_TRUE(cache.contains(variant(2)));
}

TEST(ImagePreview, CacheStaysWithinItsByteBudget) {
  const std::size_t one = variant(0).size() + 8 * 6 * 4;  // its bytes and its pixels
  ImagePreviewCache cache(128, 2 * one + 10);
  for (std::size_t i = 0; i < 5; ++i) cache.image(variant(i));
  EXPECT_LE(cache.byteCount(), 2 * one + 10);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_TRUE(cache.contains(variant(4)));
  EXPECT_FALSE(cache.contains(variant(2)));
  ImagePreviewCache tiny(128, 10);
  EXPECT_TRUE(tiny.image(variant(0)));  // larger than the whole budget: handed out, not kept
  EXPECT_EQ(tiny.count(), 0u);
}

TEST(ImagePreview, ZoomStaysWithinItsBounds) {
  struct Case {
    double from;
    void (ImagePreviewZoom::*action)();
    double to;
    bool canZoomOut, canZoomIn;
  };
  const Case cases[] = {
      {0.5, &ImagePreviewZoom::zoomOut, 0.5, false, true},  {0.6, &ImagePreviewZoom::zoomOut, 0.5, false, true},
      {4.9, &ImagePreviewZoom::zoomIn, 5.0, true, false},   {1.0, &ImagePreviewZoom::zoomIn, 1.25, true, true},
      {3.2, &ImagePreviewZoom::reset, 1.0, true, true},
  };
  for (const auto& c : cases) {
    ImagePreviewZoom zoom{c.from, c.from};
    (zoom.*c.action)();
    EXPECT_DOUBLE_EQ(zoom.scale, c.to) << c.from;
    EXPECT_DOUBLE_EQ(zoom.committedScale, c.to) << c.from;
    EXPECT_EQ(zoom.canZoomOut(), c.canZoomOut) << c.from;
    EXPECT_EQ(zoom.canZoomIn(), c.canZoomIn) << c.from;
  }
  ImagePreviewZoom pinch{2.0, 2.0};
  pinch.pinchChanged(3.0);
  EXPECT_EQ(pinch.scale, 5.0);
  EXPECT_EQ(pinch.committedScale, 2.0);  // the base stays while the pinch runs
  EXPECT_EQ(pinch.percentText(), "500%");
  pinch.pinchEnded();
  EXPECT_EQ(pinch.committedScale, 5.0);
  pinch.pinchChanged(std::nan(""));
  EXPECT_EQ(pinch.scale, 5.0);
  EXPECT_EQ((ImagePreviewZoom{1.237, 1.0}).percentText(), "123%");
}

TEST(ImagePreview, GridLeavesOutWhatDoesNotDecodeAndPreviewsInASheet) {
  const Bytes junk{'x', 'y', 'z'};
  Harness h(AnyView(AppImagePreviewGrid{{imageBytes(fixture("small.png")), imageBytes(junk), imageBytes(fixture("small.jpg")),
                                         imageBytes(fixture("small.png"))}}),
            {640, 400});
  const Node* first = h.graph.findByIdentifier("imagePreview.thumbnail.0");
  ASSERT_TRUE(first);
  EXPECT_EQ(h.graph.findByIdentifier("imagePreview.thumbnail.1"), nullptr);
  const Node* third = h.graph.findByIdentifier("imagePreview.thumbnail.2");
  ASSERT_TRUE(third);
  ASSERT_TRUE(h.graph.findByIdentifier("imagePreview.thumbnail.3"));
  // Side by side in the next column, 180 × 120 whatever the column's width.
  EXPECT_EQ(third->frame().minY(), first->frame().minY());
  EXPECT_GT(third->frame().minX(), first->frame().minX());
  const Node* picture = findNode(*first, [](const Node& node) { return std::holds_alternative<ImageSpec>(node.payload); });
  ASSERT_TRUE(picture && picture->parent);
  EXPECT_EQ(picture->parent->frame().size(), (ui_core::Size{180, 120}));
  EXPECT_TRUE(h.graph.presentedSurfaces().empty());
  // In columns narrower than the thumbnail it keeps its size and its column's leading edge.
  Harness narrow(AnyView(AppImagePreviewGrid{{imageBytes(fixture("small.png"))}}), {260, 300});
  const Node* alone = findNode(narrow.graph.root(), [](const Node& node) { return std::holds_alternative<ImageSpec>(node.payload); });
  ASSERT_TRUE(alone && alone->parent);
  EXPECT_EQ(alone->parent->frame().size(), (ui_core::Size{180, 120}));
  EXPECT_EQ(alone->parent->frame().minX(), 0);

  h.click("imagePreview.thumbnail.2");
  auto surfaces = h.graph.presentedSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].kind, PresentedSurface::Kind::sheet);
  {
    Harness sheet(surfaces[0].content, {640, 480});
    auto shows = [&](const char* percent) {
      return findNode(*sheet.graph.findByIdentifier("imagePreview.reset"), [&](const Node& node) {
               const auto* text = std::get_if<TextSpec>(&node.payload);
               return text && text->text == percent;
             }) != nullptr;
    };
    sheet.click("imagePreview.zoomIn");
    EXPECT_TRUE(shows("125%"));
    // A pinch over the picture: recognised past 1 % of change, multiplying the magnification it began at.
    const Rect viewport = sheet.graph.findByIdentifier("imagePreview.viewport")->frame();
    const Point middle{viewport.midX(), viewport.midY()};
    EXPECT_TRUE(sheet.graph.magnificationChanged(middle, 1.005));
    sheet.refresh();
    EXPECT_TRUE(shows("125%"));
    sheet.graph.magnificationChanged(middle, 2.0);
    sheet.refresh();
    EXPECT_TRUE(shows("250%"));
    sheet.graph.magnificationEnded(2.0);
    sheet.graph.magnificationChanged(middle, 1.5);  // the next pinch starts from 250 %
    sheet.graph.magnificationEnded(1.5);
    sheet.refresh();
    EXPECT_TRUE(shows("375%"));
    EXPECT_TRUE(sheet.graph.keyPressed({Key::escape(), KeyModifier::none}));  // Close
  }
  h.refresh();
  EXPECT_TRUE(h.graph.presentedSurfaces().empty());

  // Each presentation starts at 100 %.
  h.click("imagePreview.thumbnail.0");
  surfaces = h.graph.presentedSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  Harness again(surfaces[0].content, {640, 480});
  EXPECT_TRUE(findNode(again.graph.root(), [](const Node& node) {
    const auto* text = std::get_if<TextSpec>(&node.payload);
    return text && text->text == "100%";
  }));
}

TEST(ImagePreview, OnlyCellsInViewDecodeAndARedrawOfTheSameBuffersDecodesNothingAgain) {
  // Pictures no other test uses, so the shared cache has none of them yet.
  std::vector<ImageBytes> pictures;
  for (std::size_t i = 0; i < 60; ++i) pictures.push_back(imageBytes(variant(1000 + i)));
  Harness h(AnyView(ScrollView(AnyView(AppImagePreviewGrid{pictures}))), {400, 300});
  std::size_t shown = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const bool inView = h.graph.findByIdentifier("imagePreview.thumbnail." + std::to_string(i)) != nullptr;
    EXPECT_EQ(ImagePreviewCache::shared().contains(*pictures[i]), inView) << i;
    shown += inView;
  }
  ASSERT_GT(shown, 0u);
  ASSERT_LT(shown, pictures.size()) << "a few rows in view, the rest not built";

  // Evaluated again over the same buffers: every cell keeps its picture.
  const Node* before = findNode(*h.graph.findByIdentifier("imagePreview.thumbnail.0"),
                                [](const Node& node) { return std::holds_alternative<ImageSpec>(node.payload); });
  ASSERT_TRUE(before);
  const auto picture = std::get<ImageSpec>(before->payload).bitmap;
  h.graph.setRoot(AnyView(ScrollView(AnyView(AppImagePreviewGrid{pictures}))));
  h.refresh();
  const Node* after = findNode(*h.graph.findByIdentifier("imagePreview.thumbnail.0"),
                               [](const Node& node) { return std::holds_alternative<ImageSpec>(node.payload); });
  ASSERT_TRUE(after);
  EXPECT_EQ(std::get<ImageSpec>(after->payload).bitmap, picture);
}

}  // namespace
}  // namespace kivo::kivo_ui
