#pragma once

// Golden images of whole windows, compared region by region: besides the whole-image tolerance of
// GoldenImage.hpp (0.5 % of the pixels, mean channel under 1), the picture is cut into 32 × 32
// tiles and no tile may have more than 4 % of its pixels off by more than 24 of 255 in a channel.
// A control that vanishes (a 16-point gear is a quarter of a tile) fails the tile it stood in,
// which the whole-image share of a 1000 × 760 window cannot see.

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../KivoUIQtTests/GoldenImage.hpp"

namespace kivo::kivo_desktop::testing {

struct TileDifference {
  int x = 0, y = 0;  // the tile's top-left pixel
  double share = 0;  // of its pixels that differ
};

inline constexpr int tileSize = 32;
inline constexpr double tileTolerance = 0.04;

// The tiles of two images of one size whose share of differing pixels is above the tolerance.
inline std::vector<TileDifference> differingTiles(const QImage& a, const QImage& b) {
  std::vector<TileDifference> found;
  for (int top = 0; top < a.height(); top += tileSize)
    for (int left = 0; left < a.width(); left += tileSize) {
      const int bottom = std::min(top + tileSize, a.height()), right = std::min(left + tileSize, a.width());
      int differing = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
          const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
          const int worst = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                      std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
          if (worst > 24) ++differing;
        }
      const double share = double(differing) / double((bottom - top) * (right - left));
      if (share > tileTolerance) found.push_back({left, top, share});
    }
  return found;
}

// Writes `rendered` to `path` under KIVO_UPDATE_GOLDEN; otherwise expects it to match the file as a
// whole and in every tile, leaving out of the tiles the areas of `machineText` (what the machine
// writes there, such as a shell prompt naming the user, the host and the folder).
inline void expectMatchesGoldenInEveryRegion(const QImage& rendered, const std::filesystem::path& path,
                                             const std::vector<QRect>& machineText = {}) {
  ui_qt::testing::expectMatchesGolden(rendered, path);
  if (qEnvironmentVariableIsSet("KIVO_UPDATE_GOLDEN")) return;
  QImage image = rendered.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage golden = QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (golden.isNull() || golden.size() != image.size()) return;  // reported above
  for (const QRect& area : machineText)
    for (QImage* picture : {&image, &golden})
      for (int y = std::max(0, area.top()); y <= std::min(area.bottom(), picture->height() - 1); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(area.right(), picture->width() - 1); ++x)
          picture->setPixel(x, y, 0);
  const auto tiles = differingTiles(image, golden);
  std::string where;
  for (const auto& tile : tiles)
    where += " (" + std::to_string(tile.x) + "," + std::to_string(tile.y) + ": " + std::to_string(int(tile.share * 100)) + "%)";
  EXPECT_TRUE(tiles.empty()) << path << ": tiles that differ from the golden image:" << where;
  if (!tiles.empty()) {
    // Kept in the test's working folder for a look at what changed.
    const auto seen = std::filesystem::current_path() / ("seen-" + path.filename().string());
    image.save(QString::fromStdString(seen.string()), "PNG");
  }
}

}  // namespace kivo::kivo_desktop::testing
