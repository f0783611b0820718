/*
 * Turns a model's record, download status and selection into one row of the model list, in two
 * steps. modelListItemContent decides the texts, tags and flags, and ModelListItem::body then
 * gives that result its colours, fonts and layout. The download status can come from
 * ModelDownloadStatus::fromState, which narrows a provider's download state to one model;
 * downloadTag and sizeText both depend on it. No state is kept between calls, so a row reflects
 * the inputs it was built with.
 */
#include "PluginModelSelector/ModelListItem.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "KitLLM/Records/TokenCountText.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Foundation/ByteCountFormatter.hpp"
#include "PluginModelSelector/ModelSelectorLocalization.hpp"

namespace kivo::plugin_model_selector {

namespace {

using Kind = ModelDownloadStatus::Kind;

// The format must take exactly one double. snprintf ends the text within the buffer, so a result
// longer than 63 characters is cut.
std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

ModelDownloadStatus ModelDownloadStatus::fromState(const kit_llm::LLMModelDownloadState& state,
                                                   const std::string& modelID) {
  // The state describes one current download besides the set of models on disk, so its progress
  // and status count for a row just when the ids match.
  if (state.modelID == modelID) {
    // Not-a-number is tested first because std::clamp would pass it through, its comparisons being
    // false. Otherwise 1.2 becomes 1 and -0.5 becomes 0.
    const double fraction =
        std::isnan(state.progress.fractionCompleted) ? 0.0 : std::clamp(state.progress.fractionCompleted, 0.0, 1.0);
    switch (state.status.kind) {
      case kit_llm::LLMModelDownloadStatus::Kind::downloading:
        return {Kind::downloading, fraction};
      case kit_llm::LLMModelDownloadStatus::Kind::paused:
        return {Kind::paused, fraction};
      case kit_llm::LLMModelDownloadStatus::Kind::failed:
        // The progress is dropped, so two failed downloads compare equal however far they got.
        return {Kind::failed, 0};
      default:
        break;
    }
  }
  // Reached for another model's download and for the remaining status kinds. A current download
  // that is running, paused or failed has returned above and so takes precedence over the copy on
  // disk. The kind unavailable does not come from here; it is the default of a status that was not
  // filled in.
  return {state.downloadedModelIDs.contains(modelID) ? Kind::downloaded : Kind::notDownloaded, 0};
}

std::string percentageText(double progress) {
  if (std::isnan(progress)) return "0%";
  // Rounding comes before printing because "%.0f" usually rounds halves to even: 0.125 gives 12.5,
  // which becomes 13 here, while printing alone would give 12.
  const double percent = std::round(progress * 100.0);  // halves away from zero
  return formatted("%.0f", percent) + "%";
}

std::optional<ModelListTag> downloadTag(const ModelDownloadStatus& status) {
  switch (status.kind) {
    case Kind::downloading:
      return ModelListTag{modelSelectorLocalized("Downloading") + " " + percentageText(status.progress),
                          "arrow.down.circle", std::nullopt};
    case Kind::paused:
      return ModelListTag{modelSelectorLocalized("Paused") + " " + percentageText(status.progress), "pause.circle",
                          std::nullopt};
    // Such a row has no download to report, so it goes without a tag instead of showing an empty
    // one.
    case Kind::unavailable:
      return std::nullopt;
    case Kind::notDownloaded:
      return ModelListTag{modelSelectorLocalized("Not downloaded"), "arrow.down.circle", std::nullopt};
    case Kind::downloaded:
      return ModelListTag{modelSelectorLocalized("Downloaded"), "externaldrive.fill", std::nullopt};
    case Kind::failed:
      return ModelListTag{modelSelectorLocalized("Download failed"), "exclamationmark.triangle", std::nullopt};
  }
  return std::nullopt;
}

std::optional<std::string> sizeText(const std::optional<kit_llm::LLMModelInfo>& modelInfo,
                                    const ModelDownloadStatus& status) {
  // The record is checked before its field is read. A size of zero or less is treated like an
  // unknown one.
  if (!modelInfo || !modelInfo->downloadSizeBytes || *modelInfo->downloadSizeBytes <= 0) return std::nullopt;
  // The size tells what a download would fetch, so it disappears once one is running, paused or
  // complete.
  if (status.kind != Kind::notDownloaded && status.kind != Kind::failed) return std::nullopt;
  // The phrase is looked up with its placeholder still in it, so a translation can put the size
  // where its grammar needs it.
  return localization_kit::KivoLocalization::fillingPlaceholders(modelSelectorLocalized("About %@"),
                                                                 {fileStyleByteCount(*modelInfo->downloadSizeBytes)});
}

ModelListItemContent modelListItemContent(const std::string& displayName, const std::string& model, bool isSelected,
                                          const std::optional<kit_llm::LLMModelInfo>& modelInfo, bool isUtilityModel,
                                          const ModelDownloadStatus& downloadStatus) {
  ModelListItemContent content;
  content.accessibilityIdentifier = "kivo.model-selector.model." + model;
  content.displayName = displayName;
  content.model = model;
  // A model without a record counts as not retired.
  const bool retired = modelInfo && modelInfo->isRetired;
  // Selection outranks retirement for the colour: a selected retired model gets the primary colour
  // but keeps its strike-through and its "Retired" tag.
  content.nameColor = isSelected ? ModelListItemContent::NameColor::primary
                      : retired  ? ModelListItemContent::NameColor::textSecondary
                                 : ModelListItemContent::NameColor::textPrimary;
  content.nameStruckThrough = retired;
  // The tags are drawn in the order they are added, so moving these blocks changes the row.
  if (auto tag = downloadTag(downloadStatus)) content.titleTags.push_back(std::move(*tag));
  if (isUtilityModel) {
    content.titleTags.push_back(
        {modelSelectorLocalized("Lightweight"), "bolt.fill",
         modelSelectorLocalized("Used for background tasks such as conversation titles and context summaries")});
  }
  if (retired) {
    content.titleTags.push_back({modelSelectorLocalized("Retired"), "clock.badge.xmark",
                                 modelSelectorLocalized("This model is no longer offered by the provider")});
  }
  content.showsCheckmark = isSelected;

  // Without a record the capability fields keep their empty defaults, and the row shows just its
  // title line.
  if (modelInfo) {
    content.sizeText = sizeText(modelInfo, downloadStatus);
    if (modelInfo->supportsVision) content.capabilityTags.push_back({modelSelectorLocalized("Vision"), "eye", {}});
    if (modelInfo->supportsTools)
      content.capabilityTags.push_back({modelSelectorLocalized("Tools"), "wrench.and.screwdriver", {}});
    // The context size does not open this row by itself. A model with a window of 128000 tokens
    // but no vision, tools or size text shows no second line; with tools it shows the tag and the
    // window.
    content.showsCapabilityRow = !content.capabilityTags.empty() || content.sizeText.has_value();
    if (content.showsCapabilityRow && modelInfo->contextWindowSize)
      content.contextText = kit_llm::tokenCountText(*modelInfo->contextWindowSize);
  }
  return content;
}

}  // namespace kivo::plugin_model_selector

namespace kivo::plugin_model_selector {

namespace {

// Help is attached just where the tag carries one, so the others get no empty help text.
ui_core::AnyView tagView(const ModelListTag& tag) {
  ui_core::AnyView view(kivo_ui::AppTag(tag.title, tag.systemImage, kivo_ui::AppTag::Style::subtle));
  return tag.help ? view.help(*tag.help) : view;
}

}  // namespace

ui_core::AnyView ModelListItem::body(ui_core::ViewContext& context) const {
  using namespace ui_core;
  namespace typography = kivo_ui::AppTypography;
  const auto theme = kivo_ui::observeTheme(context);
  const auto content = modelListItemContent(displayName, model, isSelected, modelInfo, isUtilityModel, downloadStatus);

  // The content names a colour role and the theme's colour is looked up here, which keeps the
  // content comparable without a theme.
  const Color nameColor = content.nameColor == ModelListItemContent::NameColor::primary         ? theme->primary()
                          : content.nameColor == ModelListItemContent::NameColor::textSecondary ? theme->textSecondary()
                                                                                                : theme->textPrimary();
  AnyView name = Text(content.displayName).font(typography::footnoteMedium).foregroundColor(nameColor);
  // A retired model's name is struck through: a hairline across the middle of the text.
  if (content.nameStruckThrough) {
    // The line is given a height but no width, so it can span the name. Hit testing is off so that
    // a press on it still reaches the row.
    name = name.overlay(Rectangle(theme->textTertiary()).frame(std::nullopt, 1).allowsHitTesting(false));
  }
  // The name is moved into the stack here and must not be used afterwards. The spacer pushes the
  // tags and check mark that follow to the trailing end.
  std::vector<AnyView> title{
      VStack({std::move(name), Text(content.model).font(typography::caption2).foregroundColor(theme->textTertiary())},
             {.alignment = HorizontalAlignment::leading, .spacing = 2}),
      Spacer()};
  for (const auto& tag : content.titleTags) title.push_back(tagView(tag));
  if (content.showsCheckmark) {
    title.push_back(
        Symbol("checkmark.circle.fill").font(Font::system(14, FontWeight::regular)).foregroundColor(theme->primary()));
  }
  // The title line is moved from here, so whatever belongs in it has to be added above.
  std::vector<AnyView> rows{HStack(std::move(title))};

  if (content.showsCapabilityRow) {
    std::vector<AnyView> capabilities;
    for (const auto& tag : content.capabilityTags) capabilities.push_back(tagView(tag));
    // The theme is captured by reference, so this helper must stay within body.
    const auto small = [&](const std::string& text) {
      return Text(text).font(typography::caption2Medium).foregroundColor(theme->textTertiary());
    };
    if (content.sizeText) capabilities.push_back(small(*content.sizeText));
    // The spacer splits the line: capability tags and size lead, the context size trails. It is
    // added even without a context size, so the tags stay at the leading side.
    capabilities.push_back(Spacer());
    if (content.contextText) capabilities.push_back(small(*content.contextText));
    rows.push_back(HStack(std::move(capabilities), {.spacing = 6}));
  }
  // The selected state goes to the list row as well as into the content, so its highlight agrees
  // with the check mark. The identifier is put on the finished row, outside its texts and tags.
  return AnyView(
             kivo_ui::AppListRow(isSelected, std::nullopt, onSelect,
                                 VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 4})))
      .accessibilityIdentifier(content.accessibilityIdentifier);
}

}  // namespace kivo::plugin_model_selector
