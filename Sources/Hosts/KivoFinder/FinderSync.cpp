/*
 * Carries out the menu's actions, reaching the desktop through the services given at construction.
 * A chosen action comes back with its own menu's snapshot, and its paths and templates are taken
 * from there, not from the current configuration. Failures are logged, then shown in an alert
 * whose text is put together by free functions from plain values. Only the Trash confirmation acts
 * on its answer: the move runs in the alert's completion, after the call that asked for it has
 * returned.
 */
#include "KivoFinder/FinderSync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "KivoFinder/FinderRequests.hpp"
#include "KivoFinder/HiddenFiles.hpp"
#include "Platform/Foundation/WriteAll.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::kivo_finder {
namespace {

namespace fs = std::filesystem;
using platform::log::priv;
using platform::log::pub;

// Limits the hide and unhide summaries as well, since both kinds of summary go through
// `failureList`.
constexpr std::size_t listedTrashFailures = 5;

std::string lastComponent(const fs::path& item) {
  // The trailing slash has to go first: `filename()` of "/a/b/" is empty, that of "/a/b" is "b".
  return middleTruncated(fs::path(standardizedPath(item)).filename().string());
}

// What the advice after a failure's reason tells apart, in the order the advice is given.
enum class Cause { permission, readOnly, space, nameLength, missing, other };

Cause causeOf(const std::error_code& error) {
  const auto condition = error.default_error_condition();
  // The code is first mapped to its portable condition, so an errno value is recognized whether it
  // came in the system or the generic category. No error, or one from another category, counts as
  // `other`.
  if (!error || condition.category() != std::generic_category()) return Cause::other;
  switch (condition.value()) {
    case EACCES:
    case EPERM:
      return Cause::permission;
    case EROFS:
      return Cause::readOnly;
    case ENOSPC:
    case EDQUOT:
      return Cause::space;
    case ENAMETOOLONG:
      return Cause::nameLength;
    case ENOENT:
    case ENOTDIR:
      return Cause::missing;
    default:
      return Cause::other;
  }
}

// The new-file alert's advice, about the folder, by cause.
constexpr std::array<std::string_view, 5> folderAdvice = {
    "请检查你对该文件夹是否有写入权限。",                    // permission
    "该文件夹所在的文件系统是只读的，无法在其中新建文件。",  // readOnly
    "磁盘空间不足：请先腾出一些空间再试。",                  // space
    "文件名超出了文件系统允许的长度：请把模板的名称改短。",  // nameLength
    "该文件夹已不存在，可能已被移动或删除。",                // missing
};

// The summaries' advice, about the items, by cause.
constexpr std::array<std::string_view, 5> itemAdvice = {
    "请检查你对这些项目所在的文件夹是否有写入权限。",  // permission
    "这些项目所在的文件系统是只读的。",                // readOnly
    "磁盘空间不足：请先腾出一些空间再试。",            // space
    "名称超出了文件系统允许的长度。",                  // nameLength
    "已不存在的项目可能已被移动、改名或删除。",        // missing
};

// The advice for each cause among the failures, once each.
std::string adviceFor(std::span<const ItemFailure> failures) {
  // The extra slot takes `Cause::other`, which has no advice and is not read by the loop below.
  // The enum's order is both the index into the texts and their order in the result: failures with
  // ENOSPC, EACCES and EACCES give the permission text once, then the space text.
  std::array<bool, itemAdvice.size() + 1> seen{};
  for (const auto& failure : failures) seen[static_cast<std::size_t>(causeOf(failure.second.code))] = true;
  std::string advice;
  for (std::size_t cause = 0; cause < itemAdvice.size(); ++cause) {
    if (seen[cause]) advice += itemAdvice[cause];
  }
  return advice;
}

// "共 N 项，n 项失败。" and the first five failures by name, one a line, with "…以及另外 k 项" for more.
std::string failureList(std::span<const ItemFailure> failures, std::size_t total) {
  const std::size_t count = failures.size();
  std::string text = "共 " + std::to_string(total) + " 项，" + std::to_string(count) + " 项失败。\n";
  for (std::size_t index = 0; index < std::min(count, listedTrashFailures); ++index) {
    if (index > 0) text += '\n';
    text += "• " + lastComponent(failures[index].first) + "：" + failures[index].second.description;
  }
  // With seven failures the first five are named and this line counts the other 2.
  if (count > listedTrashFailures) text += "\n…以及另外 " + std::to_string(count - listedTrashFailures) + " 项";
  return text;
}

// The selected items, else the menu's folder alone.
std::vector<fs::path> itemsOrTarget(std::vector<fs::path> items, const MenuSnapshot& snapshot) {
  // With neither a selection nor a target folder the result stays empty, which the callers treat
  // as nothing to do.
  if (items.empty() && snapshot.targetURL) items.push_back(*snapshot.targetURL);
  return items;
}

std::vector<fs::path> folders(const std::vector<fs::path>& items) {
  std::vector<fs::path> result;
  std::copy_if(items.begin(), items.end(), std::back_inserter(result), isFolder);
  return result;
}

// Takes an unsigned byte on purpose: as a signed `char`, the bytes of a multi-byte UTF-8 character
// would be negative and pass for control characters.
bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// A control character as $'…' writes it: \n and the other C escapes, else three octal digits.
std::string escapedControl(unsigned char byte) {
  static constexpr std::string_view named = "abtnvfr";  // 7 to 13
  if (byte >= 7 && byte <= 13) return std::string{'\\', named[byte - 7]};
  // The three digits are the byte's top two, middle three and low three bits: 0x1B gives \033 and
  // 0x7F gives \177.
  return std::string{'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                     static_cast<char>('0' + (byte & 7))};
}

// The text as `ls` quotes a name with control characters: the runs without them in single quotes
// (a quote inside as '\''), each run of control characters in $'…'.
std::string shellQuoted(std::string_view text) {
  enum class Run { none, plain, control } run = Run::none;
  std::string quoted;
  for (const char character : text) {
    const bool control = isControlByte(static_cast<unsigned char>(character));
    const Run next = control ? Run::control : Run::plain;
    // Quotes change only where the kind of run changes. For /a/x, a newline and y the result is
    // '/a/x'$'\n''y': the plain run closes, $' opens for the escape, and a new plain run follows.
    // An empty text gives no quotes at all.
    if (run != next) {
      if (run != Run::none) quoted += '\'';
      quoted += control ? "$'" : "'";
      run = next;
    }
    if (control) {
      quoted += escapedControl(static_cast<unsigned char>(character));
    } else if (character == '\'') {
      quoted += "'\\''";
    } else {
      quoted += character;
    }
  }
  if (run != Run::none) quoted += '\'';
  return quoted;
}

}  // namespace

const platform::log::Logger& finderLogger() {
  // Created at the first call and shared by every later one, the checks of the built-in values
  // included.
  static const platform::log::Logger logger("com.vorlane.kivo", "finder");
  return logger;
}

Alert trashConfirmation(std::span<const fs::path> items) {
  // A single item is named; otherwise only the number is given. The caller turns away an empty
  // selection before asking.
  std::string informative = items.size() == 1 ? "Move \"" + lastComponent(items.front()) + "\" to Trash?"
                                              : "Move " + std::to_string(items.size()) + " items to Trash?";
  // The order of the buttons matters to `deleteFile`, which takes index 0 as consent.
  return Alert{.message = "Confirm Move to Trash",
               .informative = std::move(informative),
               .buttons = {"Move to Trash", "Cancel"}};
}

Alert trashFailureSummary(std::span<const ItemFailure> failures, std::size_t total) {
  const std::size_t count = failures.size();
  std::string informative = failureList(failures, total) + "\n\n失败的项目仍留在原处。" + adviceFor(failures);
  // `total` is the number of items the action was asked to handle, so equality means that none of
  // them was moved.
  return Alert{.message = count == total ? "无法移至回收站" : "部分项目未能移至回收站",
               .informative = std::move(informative),
               .buttons = {"好"}};
}

Alert createFileFailure(const fs::path& file, const std::error_code& error) {
  // Standardizing first makes `parent_path()` and `filename()` split the path cleanly. The folder
  // is shown in full, while the file name is cut to the shown length.
  const fs::path standardized = standardizedPath(file);
  std::string informative = "无法在「" + standardized.parent_path().string() + "」中创建「" +
                            middleTruncated(standardized.filename().string()) + "」。\n\n原因：" + error.message();
  // `folderAdvice` has no entry for `other`, so this test also keeps the index inside the array;
  // the system's message then stands alone.
  if (const Cause cause = causeOf(error); cause != Cause::other) {
    informative += "\n\n" + std::string(folderAdvice[static_cast<std::size_t>(cause)]);
  }
  return Alert{.message = "无法新建文件", .informative = std::move(informative), .buttons = {"好"}};
}

Alert launchFailure(std::string_view action, const LaunchRequest& request, const LaunchFailure& failure) {
  std::string informative;
  if (failure.notFound) {
    // A request without a desktop entry, as the terminal's is, must not claim that one was looked
    // for, so only PATH is mentioned.
    informative = request.desktopID.empty() ? "找不到程序「" + request.program + "」：PATH 中没有它。"
                                            : "找不到程序「" + request.program + "」：没有桌面项「" +
                                                  request.desktopID + "」，PATH 中也没有「" + request.program + "」。";
    informative += "\n\n请安装它，或把它所在的文件夹加进 PATH。";
  } else {
    informative = "「" + request.program + "」没能启动。\n\n原因：" + failure.reason;
  }
  return Alert{.message = "无法" + std::string(action), .informative = std::move(informative), .buttons = {"好"}};
}

Alert requestFailure(std::string_view message, std::string_view reason) {
  return Alert{.message = std::string(message),
               .informative = "没能把请求交给 Kivo。\n\n原因：" + std::string(reason) +
                              "\n\n请确认 Kivo 已经安装，并登记为 kivo:// 链接的处理程序。",
               .buttons = {"好"}};
}

Alert hiddenFailureSummary(std::span<const ItemFailure> failures, std::size_t total, bool hidden) {
  const bool all = failures.size() == total;
  std::string message = hidden ? (all ? "无法隐藏" : "部分项目未能隐藏") : (all ? "无法取消隐藏" : "部分项目未能取消隐藏");
  return Alert{.message = std::move(message),
               .informative = failureList(failures, total) + "\n\n失败的项目保持原样。" + adviceFor(failures),
               .buttons = {"好"}};
}

FinderSync::FinderSync(FinderServices services, std::optional<fs::path> configFile, std::string urlScheme)
    : services_(std::move(services)), configuration_(std::move(configFile)), urlScheme_(std::move(urlScheme)) {}

FinderMenu FinderSync::menu(const MenuRequest& request) {
  auto configuration = configuration_.current();
  // The enabled templates are gathered again only when the configuration is a different object
  // from the last one. The list must be made before the move below, which gives `configuration`
  // away. Menus built earlier keep the old list through their snapshots.
  if (configuration != offeredFor_) {
    offered_ = offeredTemplates(*configuration);
    offeredFor_ = std::move(configuration);
  }
  return buildMenu(*offeredFor_, offered_, request);
}

bool FinderSync::launch(std::string_view action, const LaunchRequest& request) {
  // The result tells the caller whether to go on; the failure has already been logged and shown by
  // then. The program's name is logged as public, the system's reason as private.
  const auto failure = services_.launcher->launch(request);
  if (!failure) return true;
  if (failure->notFound) {
    finderLogger().error(pub(t()), "启动 ", pub(request.program), " 失败: 找不到程序");
  } else {
    finderLogger().error(pub(t()), "启动 ", pub(request.program), " 失败: ", priv(failure->reason));
  }
  services_.alerts->present(launchFailure(action, request, *failure), [](std::size_t) {});
  return false;
}

void FinderSync::openRequest(const std::optional<std::string>& url, std::string_view message,
                             std::string_view unformedLog, std::string_view failedLog) {
  // An absent URL means that the scheme did not pass `isURLScheme`. Nothing is handed to the
  // opener then, and the alert gives a fixed reason in place of the system's.
  if (!url) {
    finderLogger().error(pub(t()), pub(std::string(unformedLog)));
    services_.alerts->present(requestFailure(message, "请求的地址无法生成"), [](std::size_t) {});
    return;
  }
  if (auto error = services_.urlOpener->open(*url)) {
    finderLogger().error(pub(t()), pub(std::string(failedLog)));
    services_.alerts->present(requestFailure(message, *error), [](std::size_t) {});
  }
}

void FinderSync::perform(RClickActionType action, const MenuSnapshot& snapshot, std::optional<std::size_t> tag) {
  switch (action) {
    case RClickActionType::newFile:
      // The tag picks the template; `newFile` without one has nothing to create and does nothing.
      if (tag) createNewFileFromTemplate(*tag, snapshot);
      return;
    case RClickActionType::copyPath:
      return copyPath(snapshot);
    case RClickActionType::openInTerminal:
      return openInTerminal(snapshot);
    case RClickActionType::openInVSCode:
      return openInVSCode(snapshot);
    case RClickActionType::openInKivo:
      return openInKivo(snapshot);
    case RClickActionType::deleteFile:
      return deleteFile(snapshot);
    case RClickActionType::hideFile:
      return hideFile(snapshot);
    case RClickActionType::unhideFile:
      return unhideFile(snapshot);
    case RClickActionType::showHiddenFiles:
      return requestHiddenFilesVisibility(true);
    case RClickActionType::hideHiddenFiles:
      return requestHiddenFilesVisibility(false);
  }
}

void FinderSync::openInVSCode(const MenuSnapshot& snapshot) {
  const auto items = itemsOrTarget(snapshot.selectedURLs, snapshot);
  if (items.empty()) return;
  // The "--" ends the options, so that no path after it can be read as one. The paths are given
  // twice, as `files` for the desktop entry and as arguments for the program, because the launcher
  // may use either.
  LaunchRequest request{.desktopID = "code.desktop", .program = "code", .arguments = {"--"}, .files = items};
  for (const auto& item : items) request.arguments.push_back(standardizedPath(item));
  // The menu's folder is preferred. Without one the list can only have come from the selection, so
  // the first item's parent folder is used.
  request.workingDirectory = snapshot.targetURL ? *snapshot.targetURL : items.front().parent_path();
  launch(defaultTitle(RClickActionType::openInVSCode), request);
}

void FinderSync::openInTerminal(const MenuSnapshot& snapshot) {
  // One terminal per folder; once one could not start, the others would fail alike: one alert.
  for (const auto& folder : itemsOrTarget(folders(snapshot.selectedURLs), snapshot)) {
    // Selected files are dropped before the fallback applies: a selection of files alone opens one
    // terminal in the menu's folder, while two folders and a file open two terminals.
    const LaunchRequest request{.program = "x-terminal-emulator", .workingDirectory = folder};
    if (!launch(defaultTitle(RClickActionType::openInTerminal), request)) return;
  }
}

void FinderSync::openInKivo(const MenuSnapshot& snapshot) {
  const auto selectedFolders = folders(snapshot.selectedURLs);
  // Checked again here although the menu offers the entry only with a folder selected: the folder
  // may have gone since the menu was built. When several are selected, only the first is opened.
  if (selectedFolders.empty()) return;
  openRequest(makeOpenProjectURL(urlScheme_, selectedFolders.front()), "无法在 Kivo 中打开",
              "无法生成「在 Kivo 中打开」请求", "无法请求 Kivo 主应用打开项目");
}

void FinderSync::requestHiddenFilesVisibility(bool show) {
  openRequest(makeShowHiddenURL(urlScheme_, show), show ? "无法显示隐藏文件" : "无法不显示隐藏文件",
              "无法生成文件管理器隐藏文件显示请求", "无法请求 Kivo 主应用更新文件管理器隐藏文件显示设置");
}

std::string copiedPaths(std::span<const fs::path> items) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += '\n';
    const std::string path = standardizedPath(item);
    // Paths are separated by newlines, so a newline inside a name would read as two paths. Only a
    // path with a control character is quoted; one with spaces or quotes is copied as it is.
    const bool plain =
        std::none_of(path.begin(), path.end(), [](char c) { return isControlByte(static_cast<unsigned char>(c)); });
    text += plain ? path : shellQuoted(path);
  }
  return text;
}

void FinderSync::copyPath(const MenuSnapshot& snapshot) {
  const auto items = itemsOrTarget(snapshot.selectedURLs, snapshot);
  if (items.empty()) return;
  services_.clipboard->setText(copiedPaths(items));
}

void FinderSync::deleteFile(const MenuSnapshot& snapshot) {
  // A copy, because the answer comes later, when the snapshot's reference may no longer be valid.
  // The confirmation is built from it before the list is moved into the completion.
  std::vector<fs::path> items = snapshot.selectedURLs;
  if (items.empty()) return;
  Alert confirmation = trashConfirmation(items);
  services_.alerts->present(std::move(confirmation),
                            [self = shared_from_this(), items = std::move(items)](std::size_t button) {
                              // Cancel is index 1 and `dismissed` is the largest `std::size_t`, so
                              // closing the alert, or failing to show it, deletes nothing.
                              if (button != 0) return;
                              std::vector<ItemFailure> failures;
                              for (const auto& item : items) {
                                auto error = self->services_.trash->moveToTrash(item);
                                // One failure does not stop the rest: each item is tried, and the
                                // failures are gathered for a single summary.
                                if (!error) continue;
                                finderLogger().error(pub(t()), "移至回收站失败: ", priv(item.string()),
                                                     "，错误: ", priv(error->description));
                                failures.emplace_back(item, std::move(*error));
                              }
                              if (failures.empty()) return;
                              self->services_.alerts->present(trashFailureSummary(failures, items.size()),
                                                              [](std::size_t) {});
                            });
}

void FinderSync::hideFile(const MenuSnapshot& snapshot) { changeHidden(snapshot, true); }

void FinderSync::unhideFile(const MenuSnapshot& snapshot) { changeHidden(snapshot, false); }

void FinderSync::changeHidden(const MenuSnapshot& snapshot, bool hidden) {
  if (snapshot.selectedURLs.empty()) return;
  const auto change = setHidden(snapshot.selectedURLs, hidden);
  // The views are told before any failure is reported, and about the changed items only, so a
  // partial success shows at once.
  if (!change.changed.empty() && services_.folderViews) services_.folderViews->hiddenChanged(change.changed);
  if (change.failures.empty()) return;
  for (const auto& [item, reason] : change.failures) {
    finderLogger().error(pub(t()), pub(std::string(hidden ? "隐藏失败: " : "取消隐藏失败: ")), priv(item.string()),
                         "，原因: ", priv(reason.description));
  }
  services_.alerts->present(hiddenFailureSummary(change.failures, snapshot.selectedURLs.size(), hidden),
                            [](std::size_t) {});
}

void FinderSync::createNewFileFromTemplate(std::size_t tag, const MenuSnapshot& snapshot) {
  // The tag is an index into this snapshot's own list, so a configuration changed since the menu
  // was built cannot shift it. A snapshot without a list, or a tag past its end, creates nothing.
  if (!snapshot.templates || tag >= snapshot.templates->size()) return;
  const auto& chosen = (*snapshot.templates)[tag];
  createNewFile(chosen.name, chosen.extensionName, chosen.content, snapshot.targetURL);
}

void FinderSync::createNewFile(std::string_view name, std::string_view extensionName, std::string_view content,
                               const std::optional<fs::path>& folder) {
  if (!folder) return;
  const std::string base = cleanedTemplateName(name);
  const std::string extension = cleanedTemplateExtension(extensionName);
  fs::path candidate = *folder / (base + "." + extension);
  int descriptor = -1;
  // O_EXCL takes a name only while nothing at all is there: a file, a folder or a link, one that
  // leads nowhere included, makes the call fail with EEXIST and the next number is tried.
  for (unsigned long long number = 1;; ++number) {
    descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only EEXIST leads to another try; any other error, such as a missing permission, would meet
    // the next name too and ends the loop.
    if (descriptor >= 0 || errno != EEXIST) break;
    // The number always goes onto the original base, not onto the last candidate: "Note.md", then
    // "Note 1.md", then "Note 2.md".
    candidate = *folder / (base + " " + std::to_string(number) + "." + extension);
  }
  // `errno` is read before any other call can change it. Once the file is open, the error comes
  // from `writeAll`, where 0 means that the whole content was written.
  int error = descriptor < 0 ? errno : platform::foundation::writeAll(descriptor, content);
  if (descriptor >= 0) {
    // A failing `close` can be the first sign that the data was not stored, so it counts as a
    // failure, but it does not replace an earlier write error.
    if (::close(descriptor) != 0 && error == 0) error = errno;
    // Removes the incomplete file. This happens only with a descriptor in hand, so a file that
    // merely stood in the way is never removed.
    if (error != 0) ::unlink(candidate.c_str());
  }
  if (error == 0) return;
  // `candidate` now holds the last name tried, so the log and the alert may show a numbered name.
  const std::error_code failure(error, std::system_category());
  finderLogger().error(pub(t()), "新建文件失败: ", priv(candidate.string()), "，错误: ", priv(failure.message()));
  services_.alerts->present(createFileFailure(candidate, failure), [](std::size_t) {});
}

}  // namespace kivo::kivo_finder
