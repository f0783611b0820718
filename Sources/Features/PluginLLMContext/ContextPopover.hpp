#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Node.hpp"
#include "LLMContextFitting/ContextWindowUsage.hpp"
#include "Platform/Async/Task.hpp"
#include "PluginLLMContext/ContextUsageHistory.hpp"
#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::ui_core {
class ViewContext;
struct EnvironmentValues;
}  // namespace kivo::ui_core

namespace kivo::plugin_llm_context {

// The panel behind the context button: a header with the save-as-picture button, the window gauge
// with the estimated input, the input budget and the number of requests, a note when the window
// is a fallback, the usage trend, the background calls made outside the conversation's turns, and
// the timeline of compactions (newest first). A pure view of the figures it is built with; 360
// points wide, at most 520 high, the rest scrolls under the header.
struct ContextPopover {
  std::optional<llm_context_fitting::ContextWindowUsageSnapshot> usage;
  ContextUsageHistory history;
  // The conversation's actual compaction rows, newest first.
  std::vector<provider_message::Message> events;
  std::vector<provider_llm_context::LLMAuxiliaryUsageEntry> auxiliaryEntries;

  static constexpr double width = 360;
  static constexpr double maximumHeight = 520;
  static constexpr const char* exportFileName = "llm-context.png";
  // Pixels per point of the saved picture: 720 pixels wide.
  static constexpr double exportScale = 2;

  // The ring's centre: the declared window ("*" when it is a fallback), else the fallback window
  // with "*", else "Unknown".
  std::string contextWindowLabel() const;
  static std::string overheadTitle(provider_llm_context::LLMAuxiliaryPurpose purpose);
  // Cleared tokens for microcompaction; else the spent tokens, "~… (estimated)" when some are
  // estimates, or "Usage unavailable".
  static std::string overheadValue(const provider_llm_context::LLMAuxiliaryOverhead& overhead);

  // What the picture shows: the header without the button and every section unscrolled, 360
  // points wide on the theme's background.
  ui_core::AnyView exportContent() const;

  // The export of the picture, step by step: draws `content` at twice its size with the installed
  // renderer, asks the installed save panel where it goes and writes it there off the main actor.
  // Failures are logged; a cancelled panel ends it quietly. Main actor.
  static platform::async::Task<void> renderAndSave(ui_core::AnyView content, std::string fileName,
                                                   ui_core::EnvironmentValues environment);
  // The installed save panel with the name preset and PNG the only type; none when the user
  // cancels or no panel is installed.
  static platform::async::Task<std::optional<std::filesystem::path>> chooseDestination(std::string fileName);
  // Encodes the bitmap and writes it to `destination` through a temporary file beside it, so a
  // failure leaves a file already there as it was; on the worker pool.
  static platform::async::Task<void> writePNG(std::shared_ptr<const ui_core::ImageBitmap> bitmap,
                                              std::filesystem::path destination);

  bool operator==(const ContextPopover&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_llm_context
