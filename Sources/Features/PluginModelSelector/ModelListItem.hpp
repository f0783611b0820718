#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Provider/LLMModelDownloadProviding.hpp"
#include "KitLLM/Records/LLMModelInfo.hpp"
#include "KivoUICore/AnyView.hpp"
#include "Platform/Foundation/ByteCountFormatter.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_model_selector {

// Where one model of a download-capable provider stands, as its row shows it.
struct ModelDownloadStatus {
  enum class Kind { downloading, paused, unavailable, notDownloaded, downloaded, failed };
  Kind kind = Kind::unavailable;
  double progress = 0;  // downloading and paused only, 0…1

  // The state's running, paused or failed download when it is this model's (progress clamped to
  // 0…1; not a number counts 0); otherwise downloaded when the model is on disk, else not downloaded.
  static ModelDownloadStatus fromState(const kit_llm::LLMModelDownloadState& state, const std::string& modelID);

  friend bool operator==(const ModelDownloadStatus&, const ModelDownloadStatus&) = default;
};

// A tag of the row: its (looked-up) title, its symbol and, for some, a help text.
struct ModelListTag {
  std::string title;
  std::string systemImage;
  std::optional<std::string> help;

  friend bool operator==(const ModelListTag&, const ModelListTag&) = default;
};

// What one row of the model list shows, worked out from its inputs (ModelListItem draws it).
struct ModelListItemContent {
  enum class NameColor { primary, textSecondary, textPrimary };

  std::string accessibilityIdentifier;  // "kivo.model-selector.model." + the model id, unescaped
  std::string displayName;
  std::string model;
  NameColor nameColor = NameColor::textPrimary;
  bool nameStruckThrough = false;  // a retired model
  // In order: the download tag, "Lightweight", "Retired".
  std::vector<ModelListTag> titleTags;
  bool showsCheckmark = false;
  // The capability row, present with a record that says vision or tools, or with a size text.
  bool showsCapabilityRow = false;
  std::vector<ModelListTag> capabilityTags;  // "Vision", "Tools"
  std::optional<std::string> sizeText;
  std::optional<std::string> contextText;

  friend bool operator==(const ModelListItemContent&, const ModelListItemContent&) = default;
};

ModelListItemContent modelListItemContent(const std::string& displayName, const std::string& model, bool isSelected,
                                          const std::optional<kit_llm::LLMModelInfo>& modelInfo, bool isUtilityModel,
                                          const ModelDownloadStatus& downloadStatus);

// The download tag of a status: "Downloading 43%", "Paused 43%", "Not downloaded", "Downloaded",
// "Download failed" (words looked up); none while unavailable.
std::optional<ModelListTag> downloadTag(const ModelDownloadStatus& status);
// progress × 100 rounded half away from zero, then "%"; a progress that is not a number shows 0%.
std::string percentageText(double progress);
// "About %@" with the byte count in the file style, for a positive download size of a model that is
// not downloaded or whose download failed; none otherwise.
std::optional<std::string> sizeText(const std::optional<kit_llm::LLMModelInfo>& modelInfo,
                                    const ModelDownloadStatus& status);
using platform::foundation::fileStyleByteCount;

// One row of the model list: the model's name over its id, its download, "Lightweight" and
// "Retired" tags and the check mark of the model in use, then a row of its capabilities; the whole
// row a selectable list row that runs `onSelect`. It shows only what it is given.
struct ModelListItem {
  std::string displayName;
  std::string model;
  bool isSelected = false;
  std::optional<kit_llm::LLMModelInfo> modelInfo;
  bool isUtilityModel = false;
  ModelDownloadStatus downloadStatus;
  std::function<void()> onSelect;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_model_selector
