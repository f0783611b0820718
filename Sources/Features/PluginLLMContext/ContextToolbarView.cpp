/*
 * Draws the context button and keeps its figures current. ContextToolbarView holds a
 * ContextToolbarData in view state and subscribes to the shared ContextToolbarState while on
 * screen. An event changes the selection or a revision counter; both are part of the key of the
 * reload task, so a new key starts a fresh reload. What the loads publish makes the body run
 * again, where ContextButtonLabel::make turns the figures into text, tint and tooltip for
 * ContextButtonFace.
 */
#include "PluginLLMContext/ContextToolbarView.hpp"

#include <utility>
#include <vector>

#include "KitLLM/Records/TokenCountText.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUICore/LocalizedKeys.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/Sleep.hpp"
#include "PluginLLMContext/ContextLocalization.hpp"
#include "PluginLLMContext/ContextPopover.hpp"
#include "PluginLLMContext/ContextToolbarData.hpp"
#include "PluginLLMContext/ContextToolbarState.hpp"

namespace kivo::plugin_llm_context {

using llm_context_fitting::ContextWindowUsageSnapshot;
using platform::async::Task;
using namespace ui_core;

// A declared window wins, even when the fallback flag is set. The effective window counts only
// under that flag; with neither, the result is none and the label reads as unknown.
std::optional<std::int64_t> contextWindow(const ContextWindowUsageSnapshot& usage) {
  if (usage.contextWindowTokens) return usage.contextWindowTokens;
  if (usage.usesFallbackWindow) return usage.effectiveContextWindowTokens;
  return std::nullopt;
}

std::string contextWindowText(const ContextWindowUsageSnapshot& usage, std::int64_t window) {
  return kit_llm::tokenCountText(window) + (usage.usesFallbackWindow ? "*" : "");
}

// Text, tint and tooltip are chosen separately, each from the same window and estimate. An
// estimate of 12,300 tokens gives "13K/" followed by the window, with "*" at the end when the
// window is a fallback.
ContextButtonLabel ContextButtonLabel::make(const std::optional<ContextWindowUsageSnapshot>& usage,
                                            std::size_t compactionCount) {
  ContextButtonLabel label;
  const auto window = usage ? contextWindow(*usage) : std::nullopt;
  const auto estimate = usage ? usage->estimatedInputTokens : std::nullopt;

  // A window exists only when usage does, so the branches below can dereference usage once this
  // test has failed.
  if (!window || *window < 1) {
    label.text = localized("Context: Unknown", "上下文：未知");
  } else if (!estimate || *estimate < 1) {
    label.text = contextWindowText(*usage, *window);
    label.monospacedDigits = true;
  } else {
    // Both figures through the application's table, as "%@/%@".
    label.text = kivo_ui::detail::fillFormat(localizedKeyText("%@/%@"),
                                             {kiloTokenCount(*estimate), contextWindowText(*usage, *window)});
    label.monospacedDigits = true;
  }

  // Any compaction sets the warning tint, however full the budget is; the ratio is looked at only
  // when there were none.
  if (compactionCount > 0) {
    label.tint = Tint::warning;
  } else if (estimate && *estimate >= 1 && usage->inputTokenLimit >= 1) {
    // Against the input budget, not the window.
    const double ratio = static_cast<double>(*estimate) / static_cast<double>(usage->inputTokenLimit);
    // The higher threshold is tested first. With a limit of 100,000, an estimate of 90,000 gives
    // 0.9 and red, 75,000 gives 0.75 and warning, and 74,000 stays secondary. The limit test above
    // keeps the division away from zero.
    label.tint = ratio >= 0.9 ? Tint::red : ratio >= 0.75 ? Tint::warning : Tint::textSecondary;
  }

  if (usage && window && estimate) {
    label.tooltip = kivo_ui::detail::fillFormat(
        localized("Estimated input: %@ / %@ context window", "估算输入：%@ / %@ 上下文窗口"),
        {kiloTokenCount(*estimate), contextWindowText(*usage, *window)});
  } else if (usage && window) {
    label.tooltip = kivo_ui::detail::fillFormat(localized("Context window: %@ tokens", "上下文窗口：%@ tokens"),
                                                {contextWindowText(*usage, *window)});
  } else {
    label.tooltip = localized("Context window size is unknown", "上下文窗口大小未知");
  }
  return label;
}

namespace {

// The reload after a change: the usage and the compaction events, and while the popover is open
// also the history and the background entries. Replaced by the next change before it ends.
Task<void> refreshAfterQuiet(std::shared_ptr<ContextToolbarData> data, State<bool> presented) {
  // A new key cancels the task while it sleeps here, so a burst of changes ends in one reload
  // after the last of them.
  if (!co_await platform::async::sleepUnlessCancelled(ContextToolbarView::refreshDelay)) co_return;
  const bool popoverOpen = presented.get();
  // Taken once, so that all loads below ask for the same conversation. If the selection moves on
  // meanwhile, ContextToolbarData drops their results.
  const auto conversationID = data->selectedConversationID();
  co_await data->refreshUsage(conversationID);
  co_await data->loadEvents(conversationID);
  if (popoverOpen) {
    co_await data->loadHistory(conversationID);
    co_await data->loadAuxiliaryEntries(conversationID);
  }
}

// Loads just the two figures that the button itself does not need; usage and events come from
// refreshAfterQuiet.
Task<void> loadPopoverFigures(std::shared_ptr<ContextToolbarData> data) {
  const auto conversationID = data->selectedConversationID();
  co_await data->loadHistory(conversationID);
  co_await data->loadAuxiliaryEntries(conversationID);
}

Color tintColor(ViewContext& context, const kivo_ui::KivoTheme& theme, ContextButtonLabel::Tint tint) {
  switch (tint) {
    case ContextButtonLabel::Tint::warning:
      return theme->warning();
    case ContextButtonLabel::Tint::red:
      return kivo_ui::detail::platformColor(context, kivo_ui::detail::redColor());
    case ContextButtonLabel::Tint::textSecondary:
      break;
  }
  return theme->textSecondary();
}

}  // namespace

AnyView ContextButtonFace::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context);
  const Font font = Font::system(10, FontWeight::medium);
  const Font digits = font.monospacedDigit();
  std::vector<AnyView> parts{Symbol("text.viewfinder").font(Font::system(10, FontWeight::regular)),
                             Text(label.text).font(label.monospacedDigits ? digits : font)};
  // The dot and the count appear only after a compaction, and set their own colour instead of
  // taking the tint of the whole row.
  if (compactionCount > 0) {
    parts.push_back(Symbol("circle.fill")
                        .font(Font::system(3, FontWeight::regular))
                        .foregroundColor(theme->warning())
                        .padding(EdgeInsets{0, 1, 0, 0}));
    parts.push_back(Text(kivo_ui::detail::fillFormat(localizedKeyText("%lld"), {std::to_string(compactionCount)}))
                        .font(digits)
                        .foregroundColor(theme->warning()));
  }
  const auto shape = ShapeOutline::roundedRectangle(8);
  return HStack(std::move(parts), {.spacing = 4})
      .foregroundColor(tintColor(context, theme, label.tint))
      .padding(EdgeInsets{3, 6, 3, 6})
      .background(Shape(shape, Paint(theme->textSecondaryFill10())))
      .contentShape(shape);
}

AnyView ContextToolbarView::body(ViewContext& context) const {
  if (!state || !provider || !messages) return EmptyView();
  // These slots outlive one evaluation of the body, and the closures below capture them by value
  // to read and write the same state later.
  const auto dataSlot = context.state(std::shared_ptr<ContextToolbarData>());
  const auto presented = context.state(false);
  const auto revision = context.state(std::int64_t{0});
  const auto handle = context.state(std::shared_ptr<platform::observation::ObservationHandle>());
  // The first evaluation makes the data; it stays while the item keeps its place in the bar.
  auto data = dataSlot.get();
  if (!data) {
    data = std::make_shared<ContextToolbarData>(provider, messages);
    dataSlot.set(data);
  }
  // Makes each change published by the data evaluate this body again, which also hands new figures
  // to an open popover.
  context.observe(data);

  const auto label = ContextButtonLabel::make(data->usage(), data->events().size());
  AnyView content(ContextButtonFace{label, data->events().size()});

  const auto& selected = data->selectedConversationID();
  // The task restarts when this text changes: a new selection changes the id part, while a message
  // or an LLM event raises the number, as from "nil-0" to "nil-1".
  std::string key = (selected ? selected->uuidString() : std::string("nil")) + "-" + std::to_string(revision.get());

  auto subscribe = [state = state, data, presented, revision, handle] {
    // A handle still held means the subscription is running, so a repeated appearance does not add
    // a second one.
    if (handle.get()) return;
    // Events sent while the button was off screen did not reach it, so the current selection is
    // copied before subscribing.
    data->setSelectedConversationID(state->selectedConversationID());
    // The state keeps the handler, so a strong pointer here would keep the data alive for as long
    // as the subscription lasts.
    std::weak_ptr<ContextToolbarData> weakData = data;
    handle.set(state->observe([weakData, presented, revision](const ContextToolbarState::Event& event) {
      const auto data = weakData.lock();
      if (!data) return;
      switch (event.kind) {
        case ContextToolbarState::Event::Kind::selectedConversationChanged:
          data->setSelectedConversationID(event.conversationID);
          // An open popover belongs to the conversation that was left, so it closes. The revision
          // needs no step here, because the new id already changes the task's key.
          presented.set(false);
          break;
        case ContextToolbarState::Event::Kind::messagesChanged:
          if (event.conversationID == data->selectedConversationID()) revision.set(revision.get() + 1);
          break;
        case ContextToolbarState::Event::Kind::llmChanged:
          revision.set(revision.get() + 1);
          break;
      }
    }));
  };
  auto unsubscribe = [handle] {
    // Releasing the handle would not end the subscription, so it is cancelled explicitly. Clearing
    // the slot then lets the next appearance subscribe again.
    if (const auto current = handle.get()) current->cancel();
    handle.set(nullptr);
  };

  // The popover shows the figures of the moment; while it is on screen its own task loads the
  // history and the background calls.
  AnyView popover;
  // Built only while presented; otherwise the empty view is passed on and no popover task exists.
  if (presented.get()) {
    popover = AnyView(ContextPopover{data->usage(), data->history(), data->events(), data->auxiliaryEntries()})
                  .task([data]() -> Task<void> { return loadPopoverFigures(data); });
  }

  // The figure alone does not say what it counts; the tooltip does, and names the button.
  return Button(std::move(content), [presented] { presented.set(!presented.get()); })
      .help(label.tooltip)
      .accessibilityLabel(label.tooltip)
      .popover(presented.binding(), std::move(popover), Edge::bottom)
      .task(std::move(key), [data, presented] { return refreshAfterQuiet(data, presented); })
      .onAppear(std::move(subscribe))
      .onDisappear(std::move(unsubscribe))
      .accessibilityIdentifier("kivo.context.toolbar");
}

}  // namespace kivo::plugin_llm_context
