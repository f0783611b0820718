// The gallery scenes against their golden images, the gallery command, and the server's freedom
// from Qt.

#include <gtest/gtest.h>

#include <filesystem>

#include "KivoUIGallery/Gallery.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "GoldenImage.hpp"
#include "QtTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::ui_qt {
namespace {

// Renders named scenes in this process and compares them with kept pictures, runs the gallery
// executable as a child process for its exit statuses and its file, and lists another executable's
// libraries with ldd. Both picture tests take one path: a scene looked up by name and colour
// scheme, then renderView with the editing set-up of the same name, then a QImage. They need the
// application and a scoped main actor in place before they render. The golden folder lies in the
// source tree, so an update run rewrites the kept pictures there.
const std::filesystem::path goldenFolder = std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "KivoUIQtTests" / "Golden";

TEST(Gallery, ScenesMatchTheirGoldenImages) {
  testing::ensureApplication();
  platform::async::ScopedMainActor main;
  struct Case {
    // Picks the scene and also its editing set-up, so both lookups must know the name.
    const char* scene;
    // Goes to the scene lookup and to the renderer alike; the two must agree.
    ui_core::ColorScheme scheme;
    const char* golden;
  };
  for (const Case& c : {Case{"gallery", ui_core::ColorScheme::light, "gallery-light.png"},
                        Case{"gallery", ui_core::ColorScheme::dark, "gallery-dark.png"},
                        Case{"content", ui_core::ColorScheme::light, "content-light.png"},
                        Case{"content", ui_core::ColorScheme::dark, "content-dark.png"},
                        Case{"content-midnight", ui_core::ColorScheme::dark, "content-midnight.png"},
                        Case{"content-latte", ui_core::ColorScheme::light, "content-latte.png"},
                        Case{"notices", ui_core::ColorScheme::light, "notices-light.png"},
                        Case{"notices", ui_core::ColorScheme::dark, "notices-dark.png"},
                        Case{"notices-midnight", ui_core::ColorScheme::dark, "notices-midnight.png"},
                        Case{"notices-latte", ui_core::ColorScheme::light, "notices-latte.png"},
                        Case{"bubbles", ui_core::ColorScheme::light, "bubbles-light.png"},
                        Case{"bubbles", ui_core::ColorScheme::dark, "bubbles-dark.png"},
                        Case{"surfaces", ui_core::ColorScheme::light, "surfaces-light.png"},
                        Case{"surfaces", ui_core::ColorScheme::dark, "surfaces-dark.png"},
                        Case{"controls", ui_core::ColorScheme::light, "controls-light.png"},
                        Case{"controls", ui_core::ColorScheme::dark, "controls-dark.png"},
                        Case{"panels", ui_core::ColorScheme::light, "panels-light.png"},
                        Case{"panels", ui_core::ColorScheme::dark, "panels-dark.png"},
                        Case{"controls-midnight", ui_core::ColorScheme::dark, "controls-midnight.png"},
                        Case{"controls-latte", ui_core::ColorScheme::light, "controls-latte.png"},
                        Case{"panels-midnight", ui_core::ColorScheme::dark, "panels-midnight.png"},
                        Case{"panels-latte", ui_core::ColorScheme::light, "panels-latte.png"},
                        Case{"charts", ui_core::ColorScheme::light, "charts-light.png"},
                        Case{"charts", ui_core::ColorScheme::dark, "charts-dark.png"},
                        Case{"glassviews", ui_core::ColorScheme::light, "glassviews-light.png"},
                        Case{"glassviews", ui_core::ColorScheme::dark, "glassviews-dark.png"},
                        Case{"settings", ui_core::ColorScheme::light, "settings-light.png"},
                        Case{"settings", ui_core::ColorScheme::dark, "settings-dark.png"}}) {
    // Names the picture on every failure, as the size check in expectMatchesGolden does not print
    // the path.
    SCOPED_TRACE(c.golden);
    const auto scene = galleryScene(c.scene, c.scheme);
    // Guards the dereference below; an unknown name ends the whole test, leaving the later cases
    // unrun.
    ASSERT_TRUE(scene);
    const QImage image = renderView(*scene, {900, 600}, {.colorScheme = c.scheme, .prepareEditing = galleryEditing(c.scene)});
    // A fatal failure inside the helper returns only from the helper, so the remaining scenes are
    // still compared.
    testing::expectMatchesGolden(image, goldenFolder / c.golden);
  }
}

TEST(Gallery, TheCommandWritesAPNGOrExplainsItsUse) {
  const auto folder = test::makeTempDirectory("gallery");
  // Three of the cases name this file but only the first should write it. It is read after all of
  // them, so a refused run that overwrote it would show up in the pixel comparison.
  const std::string out = (folder / "card.png").string();
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
  };
  // Status 2 stands for arguments that are refused (an unknown scene, a width of 0), status 1 for
  // a valid request whose file cannot be written because its folder does not exist.
  const Case cases[] = {
      {{"card", out, "--dark", "--size", "400x300", "--scale", "2"}, 0},
      {{"no-such-scene", out}, 2},
      {{"card", out, "--size", "0x300"}, 2},
      {{"card", (folder / "missing" / "x.png").string()}, 1},
  };
  for (const auto& c : cases) {
    // The offscreen platform lets the child run without a display.
    const auto result = test::runProcess(KIVO_UI_GALLERY, {.arguments = c.arguments, .environment = {{"QT_QPA_PLATFORM", "offscreen"}}});
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.arguments[0] << ": " << result.standardError;
  }
  // The file holds the very pixels the frame was painted with.
  testing::ensureApplication();
  platform::async::ScopedMainActor main;
  // QImage equality also compares formats, so both pictures are brought to the same one. A file
  // that is missing loads as a null image and fails the size check.
  const QImage written = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // 400x300 points at scale 2 give 800x600 pixels.
  EXPECT_EQ(written.size(), QSize(800, 600));
  const auto scene = galleryScene("card", ui_core::ColorScheme::dark);
  ASSERT_TRUE(scene);
  // Repeats the size, scale and scheme of the first case; a change there must be made here too.
  const QImage painted =
      renderView(*scene, {400, 300}, {.scale = 2, .colorScheme = ui_core::ColorScheme::dark, .prepareEditing = galleryEditing("card")});
  EXPECT_TRUE(written == painted.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(Gallery, TheServerDoesNotLinkQt) {
  const auto result = test::runProcess("/usr/bin/ldd", {.arguments = {KIVO_ACP_EXECUTABLE}});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  // Shows that ldd really printed a library list, so that finding no Qt below cannot come from
  // empty output.
  EXPECT_NE(result.standardOutput.find("libc.so"), std::string::npos);
  EXPECT_EQ(result.standardOutput.find("libQt"), std::string::npos) << result.standardOutput;
}

}  // namespace
}  // namespace kivo::ui_qt
