/*
 * Turns the download state, the queue and a model's record into the texts, icon and buttons of one
 * row, and formats the speed limits and device figures shown with them.
 * ProviderModelDownloadFlags::of() first reduces the shared state to flags for one model; icon,
 * status text and buttons then each read those flags in their own order of priority. Nothing is
 * kept between calls, so a row is a snapshot that must be made again when the state changes.
 */
#include "PluginLLMProviderSettings/ProviderModelDownloadRow.hpp"

#include <algorithm>
#include <cmath>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Foundation/ByteCountFormatter.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsLocalization.hpp"

namespace kivo::plugin_llm_provider_settings {

using localization_kit::KivoLocalization;
using platform::foundation::fileStyleByteCount;
using Status = kit_llm::LLMModelDownloadStatus::Kind;

namespace {

constexpr std::int64_t gigabyte = std::int64_t{1} << 30;

// The format is localized before the value goes in, so a translation can place the placeholder
// where its grammar needs it.
std::string localizedWith(std::string_view format, const std::string& value) {
  return KivoLocalization::fillingPlaceholders(providerSettingsLocalized(format), {value});
}

std::string statusImage(const ProviderModelDownloadFlags& flags) {
  // The order of the tests is the priority. Selection wins here but is absent from statusText(),
  // so a selected model that is downloading shows the check mark beside the downloading text.
  if (flags.selected) return "checkmark.circle.fill";
  if (flags.downloading) return "arrow.down.circle";
  if (flags.paused) return "pause.circle";
  if (flags.failed) return "exclamationmark.triangle";
  if (flags.queued) return "clock";
  if (flags.downloaded) return "externaldrive.fill";
  return "arrow.down.circle";
}

std::string statusText(const ProviderModelDownloadFlags& flags, const std::string& modelID) {
  if (flags.downloading) return providerSettingsLocalized("正在下载...");
  if (flags.paused) return providerSettingsLocalized("已暂停");
  if (flags.failed) return providerSettingsLocalized("下载失败");
  if (flags.queued) return providerSettingsLocalized("排队中");
  if (flags.downloaded) return providerSettingsLocalized("已下载");
  // With no state to report, the model's id takes the place of the status.
  return modelID;
}

ProviderModelDownloadRow::Buttons buttonsFor(const ProviderModelDownloadFlags& flags) {
  using Buttons = ProviderModelDownloadRow::Buttons;
  // Tested first, so a downloaded model that is also queued or failed still offers removal. A
  // failed model that is neither downloaded nor queued falls through to the download button, which
  // then serves as a retry.
  if (flags.downloaded) return Buttons::remove;
  if (flags.downloading) return Buttons::pauseAndCancel;
  if (flags.paused) return Buttons::resumeAndCancel;
  if (flags.queued) return Buttons::none;
  return Buttons::download;
}

}  // namespace

ProviderModelDownloadFlags ProviderModelDownloadFlags::of(const std::string& modelID,
                                                          const ProviderModelDownloadViewModel& viewModel,
                                                          bool isSelected) {
  const auto& state = viewModel.downloadState();
  // The state describes one model at a time, so downloading, paused and failed are false for the
  // rows of other models. The queue and the downloaded set are looked up by id instead.
  const bool concerns = state.modelID == modelID;
  ProviderModelDownloadFlags flags;
  flags.downloading = concerns && state.status.kind == Status::downloading;
  flags.paused = concerns && state.status.kind == Status::paused;
  flags.failed = concerns && state.status.kind == Status::failed;
  const auto& queue = viewModel.queuedModelIDs();
  flags.queued = std::find(queue.begin(), queue.end(), modelID) != queue.end();
  // A model in the downloaded set that is being fetched again counts as downloading, not
  // downloaded. Its row thus offers pause and cancel rather than removal, and a click does not
  // select it.
  flags.downloaded = !flags.downloading && !flags.paused && state.downloadedModelIDs.contains(modelID);
  flags.selected = isSelected;
  return flags;
}

ProviderModelDownloadRow ProviderModelDownloadRow::make(const kit_llm::LLMModelInfo& model,
                                                        const ProviderModelDownloadViewModel& viewModel,
                                                        bool isSelected) {
  const auto& state = viewModel.downloadState();
  const auto flags = ProviderModelDownloadFlags::of(model.id, viewModel, isSelected);
  ProviderModelDownloadRow row;
  row.title = model.displayName;
  row.systemImage = statusImage(flags);

  std::vector<std::string> parts{statusText(flags, model.id)};
  if (model.minimumMemoryBytes && *model.minimumMemoryBytes > 0) {
    parts.push_back(providerSettingsLocalized("最低 %lld GB 内存", wholeGigabytes(*model.minimumMemoryBytes)));
  }
  // The size from the model's record is an estimate and is labelled as approximate. It gives way
  // to the size on disk when the model is downloaded and that size is known; a missing or zero
  // size adds no part.
  std::optional<std::int64_t> diskBytes = model.downloadSizeBytes;
  bool exact = false;
  if (flags.downloaded) {
    if (const auto found = state.downloadedModelSizesBytes.find(model.id);
        found != state.downloadedModelSizesBytes.end()) {
      diskBytes = found->second;
      exact = true;
    }
  }
  if (diskBytes && *diskBytes > 0) {
    parts.push_back(localizedWith(exact ? "%@ 磁盘" : "约 %@ 磁盘", fileStyleByteCount(*diskBytes)));
  }
  for (const auto& part : parts) row.description += (row.description.empty() ? "" : " · ") + part;

  if (flags.downloading || flags.paused) {
    row.percentText = downloadPercentText(state.progress.fractionCompleted);
    row.progress = downloadProgressValue(state.progress.fractionCompleted);
  }
  if (flags.downloading) row.speedText = downloadSpeedText(state.progress.speedBytesPerSecond);

  // An error the view model holds for this model wins over the status message, and shows even when
  // the status is not failed.
  if (viewModel.errorModelID() == model.id && viewModel.errorMessage()) {
    row.errorText = viewModel.errorMessage();
  } else if (flags.failed) {
    row.errorText = state.status.message;
  }
  row.buttons = buttonsFor(flags);
  row.selectsOnClick = flags.downloaded;
  return row;
}

double downloadProgressValue(double fractionCompleted) {
  // NaN is caught first because clamp would pass it through, and converting it to int for the
  // percentage would be undefined.
  return std::isnan(fractionCompleted) ? 0.0 : std::clamp(fractionCompleted, 0.0, 1.0);
}

std::string downloadPercentText(double fractionCompleted) {
  // Rounded down, so 0.999 shows as 99% and 100% appears only when the fraction reaches 1.
  const double percent = std::floor(downloadProgressValue(fractionCompleted) * 100.0);
  return std::to_string(static_cast<int>(percent)) + "%";
}

std::optional<std::string> downloadSpeedText(std::optional<double> bytesPerSecond) {
  // An absent, infinite, NaN, zero or negative speed gives no text at all.
  if (!bytesPerSecond || !std::isfinite(*bytesPerSecond) || *bytesPerSecond <= 0) return std::nullopt;
  // Clamped before the conversion: a speed beyond the 64-bit range would be undefined there.
  const double whole = std::min(std::floor(*bytesPerSecond), 9.2e18);
  return fileStyleByteCount(static_cast<std::int64_t>(whole)) + "/s";
}

// Not (bytes + 2^30 - 1) / 2^30, which overflows near the top of the range.
std::int64_t wholeGigabytes(std::int64_t bytes) {
  if (bytes <= 0) return 0;
  // A started gigabyte counts as whole: 8,000,000,000 bytes are 7 full units of 2^30 with a
  // remainder, giving 8, while exactly 2^30 bytes give 1.
  return bytes / gigabyte + (bytes % gigabyte != 0 ? 1 : 0);
}

std::vector<SpeedLimitOption> speedLimitOptions() {
  // Zero stands for no limit. The others count in units of 1,024, so 512 KB/s is 512 × 1,024 =
  // 524,288.
  return {{providerSettingsLocalized("不限速"), 0},
          {"512 KB/s", 524288},
          {"1 MB/s", 1048576},
          {"2 MB/s", 2097152},
          {"5 MB/s", 5242880}};
}

std::string speedLimitLabel(std::int64_t bytesPerSecond) {
  for (auto& option : speedLimitOptions()) {
    // The list is a fresh copy made for this loop, so moving the label out harms nothing. A limit
    // that matches no option exactly, such as 1,000,000, gets the custom label.
    if (option.bytesPerSecond == bytesPerSecond) return std::move(option.label);
  }
  return providerSettingsLocalized("自定义");
}

std::optional<std::int64_t> speedLimitToSet(std::int64_t chosenBytesPerSecond) {
  // The unlimited choice, 0, becomes an absent limit here, as does a negative value.
  if (chosenBytesPerSecond < 1) return std::nullopt;
  return chosenBytesPerSecond;
}

std::string deleteConfirmationMessage(bool modelIsSelected) {
  return providerSettingsLocalized(modelIsSelected ? "当前正在使用该模型，删除后下次发送会自动重新下载。"
                                                   : "删除后需要重新下载才能再次使用。");
}

DeviceInfoTexts DeviceInfoTexts::of(const LocalDeviceInfo& info) {
  DeviceInfoTexts texts;
  texts.chipDescription = providerSettingsLocalized("%lld 核 CPU", info.physicalCoreCount);
  // Rounding up hides the memory the system keeps back: 16,600,000,000 reported bytes are about
  // 15.5 units and show as 16 GB.
  texts.memoryValue = std::to_string(wholeGigabytes(info.memoryBytes)) + " GB";
  // The total is shown only beside an available figure; a total on its own leaves both disk texts
  // unset.
  if (info.availableDiskBytes) {
    texts.diskValue = fileStyleByteCount(*info.availableDiskBytes);
    if (info.totalDiskBytes) texts.diskDescription = localizedWith("共 %@", fileStyleByteCount(*info.totalDiskBytes));
  }
  return texts;
}

}  // namespace kivo::plugin_llm_provider_settings
