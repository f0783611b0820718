#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMModelInfo.hpp"
#include "PluginLLMProviderSettings/LocalDeviceInfo.hpp"
#include "PluginLLMProviderSettings/ProviderModelDownloadViewModel.hpp"

namespace kivo::plugin_llm_provider_settings {

// What a local provider's download section shows, worked out from the download model's state; the
// drawing comes with the view library. Texts are looked up in the module's table where the page
// does so.

// Where one model stands. The state concerns the model when its `modelID` is the model's id.
struct ProviderModelDownloadFlags {
  bool downloading = false;
  bool paused = false;
  bool failed = false;
  bool queued = false;      // the download model's queue holds the id
  bool downloaded = false;  // on disk and neither downloading nor paused
  bool selected = false;

  static ProviderModelDownloadFlags of(const std::string& modelID, const ProviderModelDownloadViewModel& viewModel,
                                       bool isSelected);
  friend bool operator==(const ProviderModelDownloadFlags&, const ProviderModelDownloadFlags&) = default;
};

// One model's row.
struct ProviderModelDownloadRow {
  // The trailing buttons, the first case that applies: delete (downloaded), pause and cancel
  // (downloading), resume and cancel (paused), none (queued), download (any other, a failed one too).
  enum class Buttons { remove, pauseAndCancel, resumeAndCancel, none, download };

  std::string title;        // the model's display name
  std::string systemImage;  // a check mark when selected, else the status's symbol
  // The status text ("正在下载...", "已暂停", "下载失败", "排队中", "已下载", else the model's id), the
  // minimum memory ("最低 %lld GB 内存") and the disk size ("%@ 磁盘" exact, "约 %@ 磁盘" estimated),
  // the present ones joined with " · ".
  std::string description;
  // Downloading or paused only: the percentage and the bar's value.
  std::optional<std::string> percentText;
  std::optional<double> progress;
  // Downloading only, with a finite speed above 0: whole bytes in the file style, then "/s".
  std::optional<std::string> speedText;
  // The download model's error for this model, else the failed state's message.
  std::optional<std::string> errorText;
  Buttons buttons = Buttons::download;
  bool selectsOnClick = false;  // a click selects a downloaded model

  static ProviderModelDownloadRow make(const kit_llm::LLMModelInfo& model,
                                       const ProviderModelDownloadViewModel& viewModel, bool isSelected);
};

// The integer part of the completed share × 100, then "%": the share is held to 0…1 and one that is
// not a number shows "0%".
std::string downloadPercentText(double fractionCompleted);
// The bar's value: the share held to 0…1, 0 for one that is not a number.
double downloadProgressValue(double fractionCompleted);
// A finite speed above 0 as whole bytes in the file style followed by "/s"; none otherwise.
std::optional<std::string> downloadSpeedText(std::optional<double> bytesPerSecond);
// Rounded up to whole units of 2^30 bytes (0 for none).
std::int64_t wholeGigabytes(std::int64_t bytes);

// The speed-limit picker's options in order (the "no limit" label looked up), the label of a value
// ("自定义" for one not offered) and the limit a chosen value sets (none below 1).
struct SpeedLimitOption {
  std::string label;
  std::int64_t bytesPerSecond;
};
std::vector<SpeedLimitOption> speedLimitOptions();
std::string speedLimitLabel(std::int64_t bytesPerSecond);
std::optional<std::int64_t> speedLimitToSet(std::int64_t chosenBytesPerSecond);

// The message of the delete confirmation, for a model that is or is not the selected one.
std::string deleteConfirmationMessage(bool modelIsSelected);

// The device section's texts.
struct DeviceInfoTexts {
  std::string chipDescription;  // "%lld 核 CPU"
  std::string memoryValue;      // "%lld GB", rounded up
  std::optional<std::string> diskValue;  // available space, only when known
  std::optional<std::string> diskDescription;  // "共 %@" of the total, only with the disk row and a total
  static DeviceInfoTexts of(const LocalDeviceInfo& info);
};

}  // namespace kivo::plugin_llm_provider_settings
