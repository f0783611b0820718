/*
 * Draws the context popover and saves the same content as a PNG picture. PopoverParts builds the
 * header and sections for both: the body puts them in scroll views with an export button, the
 * picture lays them out in full without one. A click on the button sets the exporting state and
 * spawns a task that renders, asks for a destination, then encodes and writes on a worker. The
 * state is cleared when that chain returns, which enables the button again.
 */
#include "PluginLLMContext/ContextPopover.hpp"

#include <cstddef>
#include <span>
#include <system_error>
#include <utility>

#include "KitLLM/Records/TokenCountText.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUICore/SavePanel.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewImageRenderer.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMContext/CompactionTimelineRow.hpp"
#include "PluginLLMContext/ContextLocalization.hpp"
#include "PluginLLMContext/ContextToolbarData.hpp"
#include "PluginLLMContext/ContextUsageViews.hpp"
#include "PluginLLMContext/LLMContextPlugin.hpp"

namespace kivo::plugin_llm_context {

using platform::async::Task;
using platform::log::pub;
using provider_llm_context::LLMAuxiliaryOverhead;
using provider_llm_context::LLMAuxiliaryPurpose;
using namespace ui_core;
namespace typography = kivo_ui::AppTypography;

// The star marks a fallback figure. It is added to a known window too when the usage has the
// fallback flag set; without a known window the effective size is shown, and only if that flag is
// set. All else reads as unknown.
std::string ContextPopover::contextWindowLabel() const {
  if (!usage) return localized("Unknown", "未知");
  if (usage->contextWindowTokens)
    return kit_llm::tokenCountText(*usage->contextWindowTokens) + (usage->usesFallbackWindow ? "*" : "");
  if (usage->usesFallbackWindow) return kit_llm::tokenCountText(usage->effectiveContextWindowTokens) + "*";
  return localized("Unknown", "未知");
}

// Microcompaction leaves the switch and shares the final return, so a value outside the
// enumerators gets that title as well. A new purpose needs its own case to be told apart.
std::string ContextPopover::overheadTitle(LLMAuxiliaryPurpose purpose) {
  switch (purpose) {
    case LLMAuxiliaryPurpose::compaction:
      return localized("Compaction summaries", "压缩摘要");
    case LLMAuxiliaryPurpose::title:
      return localized("Conversation titles", "对话标题");
    case LLMAuxiliaryPurpose::microcompaction:
      break;
  }
  return localized("Microcompaction", "微压缩");
}

// Microcompaction is measured by what it cleared, with a missing count shown as 0, while the other
// purposes are measured by what they spent. There a missing figure reads as unavailable instead,
// so it is not mistaken for a free call.
std::string ContextPopover::overheadValue(const LLMAuxiliaryOverhead& overhead) {
  if (overhead.purpose == LLMAuxiliaryPurpose::microcompaction) {
    return kivo_ui::detail::fillFormat(localized("%@ tokens cleared", "清理 %@"),
                                       {kiloTokenCount(overhead.clearedTokens.value_or(0))});
  }
  if (!overhead.spentTokens) return localized("Usage unavailable", "用量不可用");
  const std::string figure = kiloTokenCount(*overhead.spentTokens);
  if (!overhead.hasEstimatedUsage) return figure;
  return kivo_ui::detail::fillFormat(localized("~%@ (estimated)", "~%@（估算）"), {figure});
}

namespace {

const Font headerSymbolFont = Font::system(15, FontWeight::medium);
const Font headline = Font::system(TextStyle::headline);

// What the popover and its picture share: the header and the sections, drawn with one theme.
class PopoverParts {
 public:
  // The theme is observed once here and shared by all parts, so the header and the sections of one
  // drawing use the same colours.
  PopoverParts(const ContextPopover& popover, ViewContext& context)
      : popover_(popover), context_(context), theme_(kivo_ui::observeTheme(context)) {}

  // The symbol and the title, then the button when there is one.
  AnyView header(AnyView exportButton) const {
    // The button may be an empty view, which is how the picture drops it while keeping the rest of
    // the header the same.
    return HStack({Symbol("text.viewfinder").font(headerSymbolFont).foregroundColor(theme_->primary()),
                   Text(localized("Context", "上下文")).font(headline).fixedSize(), Spacer(8), std::move(exportButton)},
                  {.spacing = 8})
        .padding(EdgeInsets{12, 16, 8, 16});
  }

  // Usage, then background usage and the compaction timeline when there is something to show.
  // The popover builds the timeline's rows as they scroll near; the picture builds them all.
  AnyView sections(bool lazyTimeline) const {
    // Usage is there in every case, so each optional section brings its own divider in front. With
    // both optional sections empty, no divider trails at the end.
    std::vector<AnyView> parts{usageSection()};
    const auto overheads = LLMAuxiliaryOverhead::summaries(popover_.auxiliaryEntries);
    if (!overheads.empty()) {
      parts.emplace_back(kivo_ui::AppDivider{});
      parts.push_back(backgroundSection(overheads));
    }
    if (!popover_.events.empty()) {
      parts.emplace_back(kivo_ui::AppDivider{});
      parts.push_back(compactionSection(lazyTimeline));
    }
    return VStack(std::move(parts), {.alignment = HorizontalAlignment::leading, .spacing = 0});
  }

 private:
  AnyView caption(std::string text, const Font& font = Font::system(TextStyle::caption)) const {
    return Text(std::move(text)).font(font).foregroundColor(theme_->textSecondary());
  }

  AnyView metricRow(std::string label, std::string value) const {
    return HStack({caption(std::move(label)),
                   Text(std::move(value)).font(typography::captionMono).foregroundColor(theme_->textPrimary())},
                  {.spacing = 4});
  }

  AnyView usageSection() const {
    const auto& usage = popover_.usage;
    // An estimate of 0 is treated like a missing one and leads to the text about no data. The test
    // also guards the dereferences in the branch below, which need both the usage and its
    // estimate.
    const bool estimated = usage && usage->estimatedInputTokens && *usage->estimatedInputTokens >= 1;
    std::vector<AnyView> figures;
    if (estimated) {
      figures.push_back(
          metricRow(localized("Estimated input", "估算输入"), kiloTokenCount(*usage->estimatedInputTokens)));
      figures.push_back(metricRow(localized("LLMContext input budget", "LLMContext 输入预算"),
                                  kiloTokenCount(usage->inputTokenLimit)));
    } else {
      figures.push_back(caption(localized("No token usage data yet", "暂无令牌使用数据")));
    }
    // Stands outside the branch, so the number of samples shows even before there is an estimate,
    // as 0 when the history is empty.
    figures.push_back(metricRow(localized("Requests", "请求次数"), std::to_string(popover_.history.samples.size())));

    // The ring is drawn without usage too: it then gets no used count and a limit of 0, and the
    // label in its centre reads as unknown. ContextUsageRing therefore has to accept a limit of 0.
    const ContextUsageRing ring{.usedTokens = usage ? usage->estimatedInputTokens : std::nullopt,
                                .limitTokens = usage ? usage->inputTokenLimit : 0,
                                .centerText = popover_.contextWindowLabel(),
                                .diameter = 72,
                                .lineWidth = 7};
    AnyView ringColumn =
        VStack({AnyView(ring), caption(localized("Context Window", "上下文窗口"), typography::caption2)},
               {.alignment = HorizontalAlignment::center, .spacing = 4});

    std::vector<AnyView> rows{
        HStack({VStack(std::move(figures), {.alignment = HorizontalAlignment::leading, .spacing = 6}), Spacer(0),
                std::move(ringColumn)},
               {.spacing = 16})};
    // Spells out what the star in the ring's label stands for, and depends on the same flag, so
    // the two should change together.
    if (usage && usage->usesFallbackWindow) {
      rows.push_back(caption(kivo_ui::detail::fillFormat(
          localized("Model window unknown; using a %@ fallback.", "模型窗口未知，使用 %@ 作为估算值。"),
          {kit_llm::tokenCountText(usage->effectiveContextWindowTokens)})));
    }
    rows.emplace_back(kivo_ui::AppDivider{});
    rows.emplace_back(ContextUsageTrendView{popover_.history});
    return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 10})
        .padding(EdgeInsets{12, 16, 12, 16});
  }

  AnyView backgroundSection(const std::vector<LLMAuxiliaryOverhead>& overheads) const {
    std::vector<AnyView> rows{HStack(
        {Symbol("gauge.with.dots.needle.67percent").font(headerSymbolFont).foregroundColor(theme_->textSecondary()),
         Text(localized("Background usage", "幕后调用开销")).font(headline)},
        {.spacing = 8})};
    // Each row is identified by its purpose, not by its position, so a purpose keeps its identity
    // when another one appears before it or its figures change.
    for (const auto& overhead : overheads) {
      rows.push_back(HStack({Text(ContextPopover::overheadTitle(overhead.purpose))
                                 .font(typography::caption)
                                 .foregroundColor(theme_->textPrimary()),
                             caption(kivo_ui::detail::fillFormat(localized("%lld calls", "%lld 次"),
                                                                 {std::to_string(overhead.callCount)}),
                                     typography::caption2),
                             Spacer(0), caption(ContextPopover::overheadValue(overhead), typography::captionMono)},
                            {.alignment = VerticalAlignment::firstTextBaseline, .spacing = 8})
                         .id(Identity(std::string(provider_llm_context::toString(overhead.purpose)))));
    }
    rows.push_back(
        caption(localized("Summaries and titles run outside the conversation turn, so they are not part of the "
                          "context curve above.",
                          "摘要与标题在对话回合之外运行，不计入上方的上下文曲线。"))
            .fixedSize(false, true));
    return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 8})
        .padding(EdgeInsets{12, 16, 12, 16});
  }

  AnyView compactionSection(bool lazyTimeline) const {
    const auto& events = popover_.events;
    AnyView title =
        HStack({Symbol("arrow.triangle.2.circlepath").font(headerSymbolFont).foregroundColor(theme_->warning()),
                Text(localized("Context compaction", "上下文压缩")).font(headline), Spacer(0),
                Text(kivo_ui::detail::fillFormat(localized("%lld compactions", "%lld 次压缩"),
                                                 {std::to_string(events.size())}))
                    .font(typography::caption)
                    .foregroundColor(theme_->warning())},
               {.spacing = 8})
            .padding(EdgeInsets{0, 16, 4, 16});
    std::vector<CompactionTimelineRow> items;
    items.reserve(events.size());
    // Only the final event is marked as last, which drops the line and the spacing below it. For
    // three events the flags are false, false and true. Each row holds its own copy of the
    // message.
    for (std::size_t i = 0; i < events.size(); ++i) items.push_back({events[i], i + 1 == events.size()});
    // The rows are moved into the ForEach and the two functions capture nothing. A lazy stack can
    // therefore build a row after this PopoverParts and the popover it refers to are gone. The
    // message id serves as identity, so ids must be distinct within the list.
    AnyView rows = ForEach(
        std::move(items), [](const CompactionTimelineRow& row) { return Identity(row.message.id.uuidString()); },
        [](const CompactionTimelineRow& row) { return AnyView(row); });
    const VStackOptions options{.alignment = HorizontalAlignment::leading, .spacing = 0};
    // Both stacks get the same options and padding, so the picture and the popover space their
    // rows alike and differ only in when the rows are built.
    AnyView timeline = (lazyTimeline ? LazyVStack(std::move(rows), options) : VStack({std::move(rows)}, options))
                           .padding(EdgeInsets{8, 16, 8, 16});
    return VStack({std::move(title), std::move(timeline)}, {.alignment = HorizontalAlignment::leading, .spacing = 0})
        .padding(EdgeInsets{12, 0, 0, 0});
  }

  // A reference, not a copy: the popover must outlive this object. Both users keep it as a local
  // inside their body function, so anything that is to run later has to take copies instead.
  const ContextPopover& popover_;
  ViewContext& context_;
  kivo_ui::KivoTheme theme_;
};

// The saved picture: the header without its button and every section, not scrolled.
struct ContextPopoverPicture {
  // Held by value, because the picture is passed on as a view of its own and is drawn apart from
  // the popover that created it.
  ContextPopover popover;
  bool operator==(const ContextPopoverPicture&) const = default;
  AnyView body(ViewContext& context) const {
    const PopoverParts parts(popover, context);
    const auto theme = kivo_ui::observeTheme(context);
    return VStack({parts.header(AnyView()), parts.sections(false)},
                  {.alignment = HorizontalAlignment::leading, .spacing = 0})
        .foregroundColor(theme->textPrimary())
        .frame(ContextPopover::width, std::nullopt, Alignment::topLeading())
        .background(ColorView(theme->background()))
        .background(ColorView(kivo_ui::detail::platformColor(context, kivo_ui::AppTheme::Colors::windowBackground())));
  }
};

// The arguments are taken by value because the task goes on after the click handler has returned,
// while the user may still be choosing a file. The flag is cleared after every normal return of
// renderAndSave, be it an empty render, a cancelled choice or a finished write.
Task<void> exportPicture(ContextPopover popover, State<bool> exporting, EnvironmentValues environment) {
  co_await ContextPopover::renderAndSave(popover.exportContent(), ContextPopover::exportFileName,
                                         std::move(environment));
  exporting.set(false);
}

}  // namespace

AnyView ContextPopover::exportContent() const { return ContextPopoverPicture{*this}; }

// Renders before it asks for a destination, so the user is not asked to name a file when there is
// no picture to save. Without an installed renderer the bitmap is null and takes the same logged
// way out as an empty one.
Task<void> ContextPopover::renderAndSave(AnyView content, std::string fileName, EnvironmentValues environment) {
  const auto renderer = ViewImageRenderer::installed();
  const auto bitmap = renderer ? renderer->render(content, environment, width, exportScale) : nullptr;
  if (!bitmap || bitmap->width == 0 || bitmap->height == 0) {
    LLMContextPlugin::logger().error(pub(LLMContextPlugin::t()), "上下文弹窗导出失败：视图渲染为空");
    co_return;
  }
  const auto destination = co_await chooseDestination(std::move(fileName));
  // No destination ends the export without a log entry, as closing the panel is a choice and not
  // an error. A missing save panel arrives here as the same empty result.
  if (!destination) co_return;
  co_await writePNG(bitmap, *destination);
}

Task<std::optional<std::filesystem::path>> ContextPopover::chooseDestination(std::string fileName) {
  const auto panel = SavePanel::installed();
  if (!panel) co_return std::nullopt;
  SavePanelRequest request{std::move(fileName), {"png"}};
  co_return co_await panel->choose(std::move(request));
}

Task<void> ContextPopover::writePNG(std::shared_ptr<const ImageBitmap> bitmap, std::filesystem::path destination) {
  const auto renderer = ViewImageRenderer::installed();
  // Tells the two failures apart: encoded stays false when no PNG data came out, while error is
  // set by the write. The worker only fills this in, and the coroutine logs after the wait.
  struct Outcome {
    bool encoded = false;
    std::error_code error;
  };
  // Captures the renderer, the bitmap and the path by value, so the job owns what it uses on the
  // worker thread. Encoding and disk access both run there, so neither holds up the thread that
  // started the export.
  auto encodeAndWrite = [renderer, bitmap, destination] {
    Outcome result;
    const auto data = renderer ? renderer->encodePNG(*bitmap) : std::nullopt;
    if (!data) return result;
    result.encoded = true;
    // The user's own file: one already there keeps its permissions; a new one is readable by all.
    using std::filesystem::perms;
    platform::paths::writeFileAtomically(
        destination, std::as_bytes(std::span(data->data(), data->size())), result.error,
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    return result;
  };
  const Outcome outcome =
      co_await platform::async::runBlocking(std::move(encodeAndWrite), platform::async::WorkPriority::userInitiated);
  // Encoding is tested first, because a failed encode returns before any write and leaves error
  // empty. Testing only the error would take that case for a success.
  if (!outcome.encoded) {
    LLMContextPlugin::logger().error(pub(LLMContextPlugin::t()), "上下文弹窗导出失败：无法编码 PNG");
  } else if (outcome.error) {
    LLMContextPlugin::logger().error(pub(LLMContextPlugin::t()), "上下文弹窗导出失败：写入出错 ",
                                     pub(outcome.error.message()));
  }
}

AnyView ContextPopover::body(ViewContext& context) const {
  const PopoverParts parts(*this, context);
  const auto theme = kivo_ui::observeTheme(context);
  // Kept in the view's state rather than in a local, so the value set by the click handler is
  // still there when the body runs again. busy is a snapshot for this one drawing.
  const auto exporting = context.state(false);
  const bool busy = exporting.get();
  const std::string saveTitle = localized("Save as image", "保存为图片");
  AnyView button = Button(Symbol("arrow.down.circle")
                              .font(Font::system(16, FontWeight::regular))
                              .foregroundColor(kivo_ui::detail::secondaryLabel(context))
                              .opacity(busy ? 0.5 : 1),
                          [copy = *this, exporting, environment = context.environment()] {
                            // Reads the live state, not busy: a second click can arrive before the
                            // disabled button is drawn. Setting the flag before the spawn closes
                            // that gap, so one export runs at a time.
                            if (exporting.get()) return;
                            exporting.set(true);
                            platform::async::spawn(exportPicture(copy, exporting, environment));
                          })
                       .disabled(busy)
                       .help(saveTitle)
                       .accessibilityLabel(saveTitle)
                       .accessibilityIdentifier("kivo.context.popover.export");
  // The header stays outside the inner scroll view and so remains in place while the sections
  // move. The sections are asked for with a lazy timeline here, unlike in the picture, where
  // nothing scrolls and every row has to be present.
  AnyView panel = VStack({parts.header(std::move(button)), ScrollView(parts.sections(true))},
                         {.alignment = HorizontalAlignment::leading, .spacing = 0})
                      // The texts without a colour of their own read in the theme's text colour, dark or light.
                      .foregroundColor(theme->textPrimary())
                      .frame(FlexibleFrame{.minWidth = width,
                                           .idealWidth = width,
                                           .maxWidth = width,
                                           .maxHeight = maximumHeight,
                                           .alignment = Alignment::topLeading()})
                      .background(ColorView(theme->background()))
                      .accessibilityIdentifier("kivo.context.popover");
  // The panel is as tall as its sections up to its maximum, not as tall as the room it is offered:
  // the fitting scroll view asks it for its own size (360 wide, the sections at that width) and
  // takes no more, so the sections' scroll view gets what the header leaves of it. Where the screen
  // leaves less room than that, the whole panel scrolls.
  return FittingScrollView(std::move(panel), infinity, {true, true}, false);
}

}  // namespace kivo::plugin_llm_context
