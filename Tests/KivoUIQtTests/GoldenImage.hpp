#pragma once

// Golden images of what the views draw: a picture written when KIVO_UPDATE_GOLDEN is set, else
// compared with the one kept.
//
// Tolerance: a pixel differs when a channel is off by more than 24 of 255; at most 0.5 % of the
// pixels may differ (antialiasing and font rasterisation across machines), and the mean channel
// difference stays under 1.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>

namespace kivo::ui_qt::testing {

struct ImageDifference {
  double differingShare = 0;
  double meanChannel = 0;
};

inline ImageDifference compareImages(const QImage& a, const QImage& b) {
  ImageDifference d;
  long differing = 0;
  double total = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int channels[] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                              std::abs(qAlpha(p) - qAlpha(q))};
      int worst = 0;
      for (int c : channels) {
        total += c;
        worst = std::max(worst, c);
      }
      if (worst > 24) ++differing;
    }
  const double pixels = double(a.width()) * a.height();
  d.differingShare = double(differing) / pixels;
  d.meanChannel = total / (pixels * 4);
  return d;
}

// Writes `image` to `path` under KIVO_UPDATE_GOLDEN; otherwise expects it to match the file.
inline void expectMatchesGolden(const QImage& rendered, const std::filesystem::path& path) {
  const QImage image = rendered.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (qEnvironmentVariableIsSet("KIVO_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return;
  }
  const QImage golden = QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ASSERT_FALSE(golden.isNull()) << path << " (KIVO_UPDATE_GOLDEN=1 writes it)";
  ASSERT_EQ(golden.size(), image.size());
  const ImageDifference d = compareImages(image, golden);
  EXPECT_LE(d.differingShare, 0.005) << path;
  EXPECT_LT(d.meanChannel, 1.0) << path;
}

}  // namespace kivo::ui_qt::testing
