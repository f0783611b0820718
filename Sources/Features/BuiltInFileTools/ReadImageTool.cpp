/*
 * Turns a path argument into an image attachment with a short note. A call enters through
 * executeResult, which passes it to the inherited runCall; that settles the workspace root and
 * calls perform, which resolves the path and runs readImage on a blocking worker. readImage goes
 * from cheap checks to costly ones: extension, size by stat, bounded read, then a probe of the
 * bytes. What it finds wrong comes back as a result with isError set, so perform treats both
 * outcomes alike. The tool adds no state of its own to the base class.
 */
#include "BuiltInFileTools/ReadImageTool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "BuiltInFileTools/BuiltInToolArguments.hpp"
#include "BuiltInFileTools/ImageProbe.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::built_in_file_tools {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ImageAttachment;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionCapability;
using platform::async::Task;
using platform::foundation::Bytes;
using platform::json::Json;

namespace {

// Starts from successfulResult so that an error differs from a success only in its text and its
// flag.
ToolCallResult errorResult(std::string text) {
  ToolCallResult result = successfulResult(std::move(text));
  result.isError = true;
  return result;
}

// `error` is an errno value, so the caller has to pick it up before another system call can
// overwrite it.
std::string systemDescription(const std::string& path, int error) {
  return path + ": " + std::system_category().message(error);
}

// The extension as written: what follows the last "." of the last component, unless that "." starts
// the name.
std::string extensionOf(const std::string& file) {
  const std::string name = lastPathComponent(file);
  const std::size_t dot = name.rfind('.');
  // "a.tar.png" gives "png", while ".png" and "photo." both give an empty extension, which
  // readImage reports as "unknown".
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// At most `limit` bytes of the file. The open never waits for a FIFO's writer, and a device that
// never ends is read no further than the limit.
std::optional<Bytes> readAtMost(const std::string& path, std::size_t limit, std::string& failure) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    failure = systemDescription(path, errno);
    return std::nullopt;
  }
  // Sized for the whole limit up front, so the loop can read straight into it; the resize at the
  // end cuts it to the bytes that arrived.
  Bytes data(limit);
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t count = ::read(descriptor, data.data() + filled, limit - filled);
    // A signal that interrupts the read before any byte arrives is no failure: the same read is
    // tried again.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // Described before the close, which may change errno.
      failure = systemDescription(path, errno);
      ::close(descriptor);
      return std::nullopt;
    }
    // Zero is the end of the file. A short count is not, so the loop goes on until the end or the
    // limit.
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  data.resize(filled);
  return data;
}

// Serves both size checks of readImage. After a bounded read the number is the count of bytes
// read, 10485761 at most, and not the full length of the file.
std::string tooLarge(std::int64_t size) {
  return "Error: Image is too large (" + std::to_string(size) + " bytes; maximum is " +
         std::to_string(ReadImageTool::maxImageBytes) + " bytes).";
}

}  // namespace

// Takes the extension without its dot. This list is also the gate for readImage, which refuses a
// file when no type comes back.
std::optional<std::string> ReadImageTool::mimeType(const std::string& extension) {
  const std::string lower = platform::unicode::lowercased(extension);
  if (lower == "png") return "image/png";
  if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
  if (lower == "gif") return "image/gif";
  if (lower == "webp") return "image/webp";
  if (lower == "bmp") return "image/bmp";
  if (lower == "heic") return "image/heic";
  if (lower == "tif" || lower == "tiff") return "image/tiff";
  return std::nullopt;
}

namespace {

// The low level is not the last word: WorkspaceTool::riskLevelInProject can still answer high for
// a target outside the workspace or a sensitive one.
BuiltInToolDefinition readImageToolDefinition() {
  return BuiltInToolDefinition{
      .name = "read_image",
      .description = "Read a local image file and return it as a visual attachment so the model can inspect the image.",
      .inputSchema = std::make_shared<const Json>(
          Json{{"type", "object"},
               {"properties",
                {{"path",
                  {{"type", "string"},
                   {"description", "Absolute path to a local PNG, JPEG, GIF, WebP, BMP, HEIC, or TIFF image."}}}}},
               {"required", Json::array({"path"})}}),
      .riskLevel = CommandRiskLevel::low,
      .executionCapability = ToolExecutionCapability::parallelReadOnly,
  };
}

}  // namespace

ReadImageTool::ReadImageTool(WorkspaceRootProvider workspaceRootProvider)
    : WorkspaceTool(readImageToolDefinition(), std::move(workspaceRootProvider)) {}

std::string ReadImageTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const auto path = stringArgument("path", arguments);
  return path ? "查看图片 " + lastPathComponent(*path) : "读取图片";
}

// The risk and approval checks of WorkspaceTool and perform all get the file from here, so the
// path that is judged is built the same way as the one that is opened.
std::optional<std::string> ReadImageTool::targetPath(const ToolArgumentDictionary& arguments,
                                                     const std::optional<std::string>& root) const {
  const auto path = stringArgument("path", arguments);
  if (!path || path->empty()) return std::nullopt;
  const auto file = resolveToolPath(*path, root);
  return file ? std::optional<std::string>(standardizedPath(*file)) : std::nullopt;
}

ToolCallResult ReadImageTool::readImage(const std::string& file) {
  const std::string extension = extensionOf(file);
  const auto mime = mimeType(extension);
  if (!mime) return errorResult("Error: Unsupported image format: " + (extension.empty() ? "unknown" : extension));

  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return errorResult("Error reading image: " + systemDescription(file, errno));
  // Refuses a large file before any of it is read.
  if (status.st_size > maxImageBytes) return errorResult(tooLarge(status.st_size));
  std::string failure;
  // One byte more than allowed, so that a file which grew after the stat, or one whose reported
  // size is not its real length, still shows itself: 10485760 bytes pass, 10485761 do not.
  auto data = readAtMost(file, static_cast<std::size_t>(maxImageBytes) + 1, failure);
  if (!data) return errorResult("Error reading image: " + failure);
  if (static_cast<std::int64_t>(data->size()) > maxImageBytes) return errorResult(tooLarge(std::int64_t(data->size())));

  const auto size = ImageProbe::probe(*data);
  if (!size) return errorResult("Error: Invalid or unreadable image: " + file);
  // A probed size below 1 does not refuse the image; only the note changes.
  const std::string dimensions = size->width < 1 || size->height < 1
                                     ? "unknown dimensions"
                                     : std::to_string(size->width) + "×" + std::to_string(size->height);
  const std::string name = lastPathComponent(file);
  ToolCallResult result =
      successfulResult("已读取图片：" + name + "（" + dimensions + "）。图片已附加到工具结果，可直接查看。");
  // The bytes are moved out, so `data` must not be used after this. The type is the one found from
  // the extension.
  result.images.push_back(ImageAttachment{
      .id = platform::foundation::UUID::random(), .data = std::move(*data), .mimeType = *mime, .fileName = name});
  return result;
}

// The empty ProjectCall names no project path, which leaves the root to the provider.
Task<ToolCallResult> ReadImageTool::executeResult(ToolArgumentDictionary arguments) const {
  auto running = runCall(std::move(arguments), ProjectCall{});
  co_return co_await std::move(running);
}

Task<ToolCallResult> ReadImageTool::perform(ToolArgumentDictionary arguments, WorkspaceCall call) const {
  const auto path = stringArgument("path", arguments);
  // Checked before targetPath, which answers none for this case too. After this line, none can
  // only mean that the path did not resolve against the root.
  if (!path || path->empty()) co_return errorResult("Error: Missing 'path' argument");
  auto file = targetPath(arguments, call.root);
  if (!file) co_return errorResult(std::string("Error: ") + noWorkspaceRootReason);
  // The closure owns its copy of the path, so the worker does not depend on this coroutine's
  // locals.
  auto reading = [file = std::move(*file)] { return readImage(file); };
  auto blocking = platform::async::runBlocking(std::move(reading), platform::async::WorkPriority::userInitiated);
  ToolCallResult result = co_await std::move(blocking);
  // Set once the worker is done, for a failed read as well as a good one.
  result.executedAt = platform::foundation::Date::now();
  co_return result;
}

}  // namespace kivo::built_in_file_tools
