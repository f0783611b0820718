/*
 * Runs the image reading tool on small sample files and checks the note, the attached bytes and
 * the error texts. Calls go mostly through the result form, where a refusal comes back as a result
 * marked as an error instead of an exception, so one helper expects an image and the other an
 * error. Broken, oversized and special files are made in a temporary directory. Messages are
 * compared whole, so a change of wording in the tool has to be made here too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BuiltInFileTools/ReadImageTool.hpp"
#include "BuiltInToolTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::built_in_file_tools;
using namespace kivo::built_in_file_tools::testing;
namespace fs = std::filesystem;

namespace {

// The samples are only read. Tests that need a changed or renamed image work on a copy in their
// own directory.
const fs::path images = KIVO_TEST_IMAGES;

struct ReadImageToolTest : ToolTest {
  fs::path directory = kivo::test::makeTempDirectory("image");
  ReadImageTool tool;

  ToolCallResult read(const fs::path& file) { return run(tool.executeResult(arguments({{"path", file.string()}}))); }

  // The error text of a call; a test failure when it succeeds.
  std::string refusal(const Json& call) {
    // Besides the error mark, a refused call must not carry an image.
    const ToolCallResult result = run(tool.executeResult(arguments(call)));
    EXPECT_TRUE(result.isError) << result.content;
    EXPECT_TRUE(result.images.empty());
    return result.content;
  }
  std::string refusal(const fs::path& file) { return refusal(Json{{"path", file.string()}}); }
};

}  // namespace

TEST_F(ReadImageToolTest, AttachesEachFormatWithItsLargestRepresentation) {
  struct Case {
    const char* file;
    const char* mimeType;
    const char* dimensions;
  };
  // The size is the largest found in the file. In frames.gif the second frame, 5×4, exceeds the
  // 2×2 screen. In pages.tiff the width comes from the 8×2 page and the height from the 3×9 page,
  // giving 8×9.
  const std::vector<Case> cases = {
      {"tiny.png", "image/png", "3×2"},        {"photo.jpg", "image/jpeg", "4×3"}, {"frames.gif", "image/gif", "5×4"},
      {"canvas.webp", "image/webp", "6×5"},    {"bitmap.bmp", "image/bmp", "7×6"}, {"pages.tiff", "image/tiff", "8×9"},
      {"picture.heic", "image/heic", "64×48"},
  };
  for (const auto& item : cases) {
    const ToolCallResult result = read(images / item.file);
    EXPECT_FALSE(result.isError) << result.content;
    EXPECT_EQ(result.content, std::string("已读取图片：") + item.file + "（" + item.dimensions +
                                  "）。图片已附加到工具结果，可直接查看。");
    ASSERT_EQ(result.images.size(), 1u) << item.file;
    EXPECT_EQ(result.images[0].mimeType, item.mimeType);
    EXPECT_EQ(result.images[0].fileName, item.file);
    // The attachment is the file byte for byte, not a re-encoded picture.
    EXPECT_EQ(result.images[0].data, kivo::platform::foundation::toBytes(readBytes(images / item.file)));

    // Cut to its first 20 bytes, the same file keeps its signature but is no image any more.
    const fs::path cut = directory / (std::string("cut-") + item.file);
    writeBytes(cut, readBytes(images / item.file).substr(0, 20));
    EXPECT_EQ(refusal(cut), "Error: Invalid or unreadable image: " + cut.string());
  }
}

TEST_F(ReadImageToolTest, ExtensionDecidesBeforeTheFileIsTouched) {
  // Extensions match in any letter case, and the type reported is the usual one.
  fs::copy_file(images / "tiny.png", directory / "SHOUT.PNG");
  const ToolCallResult capitals = read(directory / "SHOUT.PNG");
  ASSERT_EQ(capitals.images.size(), 1u);
  EXPECT_EQ(capitals.images[0].mimeType, "image/png");

  fs::copy_file(images / "tiny.png", directory / "image.txt");
  writeBytes(directory / "text.png", "just some words");
  // A missing .svg is refused for its format, not its absence, and a real PNG named .txt is
  // refused as well. The message keeps the extension's letter case, and a name without one gives
  // "unknown". Only with a supported extension do the contents or a missing file matter.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "Error: Missing 'path' argument"},
      {{{"path", ""}}, "Error: Missing 'path' argument"},
      {{{"path", 7}}, "Error: Missing 'path' argument"},
      {{{"path", (directory / "missing.svg").string()}}, "Error: Unsupported image format: svg"},
      {{{"path", (directory / "Drawing.SVG").string()}}, "Error: Unsupported image format: SVG"},
      {{{"path", (directory / "README").string()}}, "Error: Unsupported image format: unknown"},
      {{{"path", (directory / "image.txt").string()}}, "Error: Unsupported image format: txt"},
      {{{"path", (directory / "missing.png").string()}},
       "Error reading image: " + (directory / "missing.png").string() + ": No such file or directory"},
      {{{"path", (directory / "text.png").string()}},
       "Error: Invalid or unreadable image: " + (directory / "text.png").string()},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(refusal(call), expected) << call.dump();
}

TEST_F(ReadImageToolTest, ReadsAtMostTenMebibytes) {
  const std::string png = readBytes(images / "tiny.png");
  const fs::path exact = directory / "exact.png";
  // Zero bytes after the end of the PNG data leave it readable, so the file can be grown to
  // exactly the limit, which is still accepted.
  writeBytes(exact, png + std::string(ReadImageTool::maxImageBytes - png.size(), '\0'));
  EXPECT_EQ(read(exact).images.at(0).data.size(), std::size_t(ReadImageTool::maxImageBytes));
  const fs::path over = directory / "over.png";
  writeBytes(over, png + std::string(ReadImageTool::maxImageBytes - png.size() + 1, '\0'));
  // The limit is 10 * 1024 * 1024 = 10485760, and this file is one byte longer.
  const std::string tooLarge = "Error: Image is too large (10485761 bytes; maximum is 10485760 bytes).";
  EXPECT_EQ(refusal(over), tooLarge);

  // A device reports no size and never ends; a FIFO without a writer has nothing to give.
  fs::create_symlink("/dev/zero", directory / "zero.png");
  // The same number for an endless device shows that reading stops one byte past the limit.
  EXPECT_EQ(refusal(directory / "zero.png"), tooLarge);
  // Opening the FIFO must not wait for a writer, or the test would hang. It yields no bytes, and
  // so no image.
  ASSERT_EQ(::mkfifo((directory / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(refusal(directory / "pipe.png"),
            "Error: Invalid or unreadable image: " + (directory / "pipe.png").string());
}

TEST_F(ReadImageToolTest, PlainExecutionGivesTheNoteAndRelativePathsStartAtTheProjectOrTheRoot) {
  fs::create_directories(directory / "project");
  fs::create_directories(directory / "root");
  fs::copy_file(images / "tiny.png", directory / "root" / "tiny.png");
  // A JPEG under the PNG's name: the size in the note, 4×3 or 3×2, tells which of the two files
  // was read.
  fs::copy_file(images / "photo.jpg", directory / "project" / "tiny.png");
  fs::copy_file(images / "tiny.png", directory / "current.png");
  const ReadImageTool rooted([this] { return std::optional<std::string>((directory / "root").string()); });
  // The folder "sub" does not exist, so the path has to be normalized before the file is opened.
  EXPECT_EQ(run(rooted.execute(arguments({{"path", "./sub/../tiny.png"}}))),
            "已读取图片：tiny.png（3×2）。图片已附加到工具结果，可直接查看。");
  // The project has precedence over the root, although both hold a tiny.png.
  const ToolCallResult inProject = run(rooted.executeWithContext(contextWithProject((directory / "project").string()),
                                                                 arguments({{"path", "tiny.png"}})));
  EXPECT_EQ(inProject.content, "已读取图片：tiny.png（4×3）。图片已附加到工具结果，可直接查看。");
  EXPECT_EQ(inProject.images.size(), 1u);

  // The server's own working directory is never where a relative path starts.
  const fs::path previous = fs::current_path();
  // A readable current.png lies here, so starting from the working directory would succeed instead
  // of being refused.
  fs::current_path(directory);
  const ToolCallResult unrooted = run(tool.executeResult(arguments({{"path", "current.png"}})));
  // Restored right after the call, because the working directory is shared by the whole process.
  fs::current_path(previous);
  EXPECT_TRUE(unrooted.isError);
  EXPECT_EQ(unrooted.content, std::string("Error: ") + noWorkspaceRootReason);
  EXPECT_EQ(tool.displaySummary(arguments({{"path", "/a/b/cat.jpg"}})), "查看图片 cat.jpg");
  EXPECT_EQ(tool.displaySummary({}), "读取图片");
}
