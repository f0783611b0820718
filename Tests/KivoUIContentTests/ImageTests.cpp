#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "KivoUICore/ContentImage.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/ViewGraph.hpp"

namespace kivo::kivo_ui {
namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(KIVO_CONTENT_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ContentImages, DecodesWithinThePixelCapReadFromTheHeader) {
  struct Case {
    const char* file;
    std::size_t cap;
    bool decodes;
  };
  const Case cases[] = {
      {"small.png", defaultImagePixelCap, true}, {"small.jpg", defaultImagePixelCap, true},
      {"small.png", 48, true},                   {"small.png", 47, false},
      {"small.jpg", 47, false},
      // Headers of 10^10 and 3.6·10^9 pixels: refused before any pixel memory is taken.
      {"huge-header.png", defaultImagePixelCap, false}, {"huge-header.jpg", defaultImagePixelCap, false},
  };
  for (const auto& c : cases) {
    const auto bytes = fixture(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    const auto image = decodeImage(bytes, c.cap);
    ASSERT_EQ(image.has_value(), c.decodes) << c.file << " cap " << c.cap;
    EXPECT_EQ(probeImage(bytes, c.cap), c.decodes) << c.file << " cap " << c.cap;  // the header alone says the same
    if (!image) continue;
    EXPECT_EQ(image->width, 8u);
    EXPECT_EQ(image->height, 6u);
    ASSERT_EQ(image->rgba.size(), 8u * 6 * 4);
    const bool png = std::string(c.file).ends_with(".png");
    EXPECT_NEAR(image->rgba[0], png ? 255 : 0, 3) << c.file;  // red PNG, blue JPEG
    EXPECT_NEAR(image->rgba[2], png ? 0 : 255, 3) << c.file;
    EXPECT_EQ(image->rgba[3], 255);
  }
}

TEST(ContentImages, DamagedOrUnknownDataIsNotAnImage) {
  auto png = fixture("small.png");
  auto jpeg = fixture("small.jpg");
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      {'G', 'I', 'F', '8', '9', 'a'},
      std::vector<std::uint8_t>(png.begin(), png.begin() + 40),
      std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 30),
  };
  for (const auto& bytes : cases) EXPECT_FALSE(decodeImage(bytes).has_value()) << bytes.size();
  // Cut short in the header, none passes the probe either.
  for (const auto& bytes : cases) EXPECT_FALSE(probeImage(bytes)) << bytes.size();
}

TEST(PlatformImages, AFileIsAnImageOnlyWhenItReadsAndDecodes) {
  const std::string fixtures = KIVO_CONTENT_FIXTURES;
  const auto shownSize = [](const ui_core::AnyView& view) {
    ui_core::ViewGraph graph(view);
    graph.layout({100, 100});
    return graph.root().frame().size();
  };
  const auto png = KivoPlatform::image(std::filesystem::path(fixtures) / "small.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(shownSize(*png), (ui_core::Size{8, 6}));
  EXPECT_TRUE(KivoPlatform::image(std::filesystem::path(fixtures) / "small.jpg"));
  // Missing, a folder, damaged: absent rather than an empty picture.
  EXPECT_FALSE(KivoPlatform::image(std::filesystem::path(fixtures) / "missing.png"));
  EXPECT_FALSE(KivoPlatform::image(std::filesystem::path(fixtures)));
  EXPECT_FALSE(KivoPlatform::image(std::filesystem::path(fixtures) / "huge-header.png"));
  // A decoded picture is shown at its own size.
  auto decoded = decodeImage(fixture("small.png"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(shownSize(KivoPlatform::image(std::make_shared<const DecodedImage>(std::move(*decoded)))), (ui_core::Size{8, 6}));
  EXPECT_EQ(KivoPlatform::constantFlags, (std::array<bool, 8>{true, false, false, false, true, false, true, true}));
}

TEST(ContentImages, CacheKeepsTheRecentlyUsedWithinItsByteBudget) {
  int loads = 0;
  auto picture = [&](std::size_t bytes) {
    return [&loads, bytes]() -> std::optional<DecodedImage> {
      ++loads;
      return DecodedImage{bytes / 4, 1, std::vector<std::uint8_t>(bytes)};
    };
  };
  ImageCache cache(400);
  ASSERT_TRUE(cache.image("a", picture(192)));
  ASSERT_TRUE(cache.image("b", picture(192)));
  cache.image("a", picture(192));  // kept: no load, and now the most recent
  EXPECT_EQ(loads, 2);
  cache.image("c", picture(192));  // b goes
  EXPECT_TRUE(cache.contains("a"));
  EXPECT_FALSE(cache.contains("b"));
  EXPECT_TRUE(cache.contains("c"));
  EXPECT_EQ(cache.byteCount(), 384u);

  // Larger than the whole budget: handed out, not kept, and nothing else is dropped for it.
  const auto big = cache.image("big", picture(800));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->byteCount(), 800u);
  EXPECT_FALSE(cache.contains("big"));
  EXPECT_EQ(cache.count(), 2u);

  // A failed load is not kept and is tried again.
  int failures = 0;
  auto failing = [&]() -> std::optional<DecodedImage> {
    ++failures;
    return std::nullopt;
  };
  EXPECT_FALSE(cache.image("bad", failing));
  EXPECT_FALSE(cache.image("bad", failing));
  EXPECT_EQ(failures, 2);
  EXPECT_LE(cache.byteCount(), 400u);
}

}  // namespace
}  // namespace kivo::kivo_ui
