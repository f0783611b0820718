/*
 * Draws the selected conversation's queued messages as a compact list, one row for each message
 * with its own cancel button. Each evaluation of the body asks pendingMessageRows for fresh rows
 * and hands them to the row builder, so no copy of the queue is kept here between evaluations.
 * Changes come back through a subscription to the view model, whose callback bumps the observed
 * revision. The closures made here hold the view model weakly, so the drawn views don't keep it
 * alive through them.
 */
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginConversationPendingMessage/ConversationPendingMessagePlugin.hpp"

namespace kivo::plugin_conversation_pending_message {

using namespace ui_core;

namespace {

constexpr const char* bundleName = "KivoChat_PluginConversationPendingMessage.bundle";

// Built on the first call and reused afterwards, so evaluating the body again makes no new logger.
const platform::log::Logger& listLogger() {
  static const platform::log::Logger instance(ConversationPendingMessagePlugin::pluginID, "PendingMessageListView");
  return instance;
}

// The first 8 characters of the id's upper-case text, or "nil".
std::string shortID(const std::optional<UUID>& id) { return id ? id->uuidString().substr(0, 8) : "nil"; }

// Identifiers are built from the position, not the message id: the second row is
// "kivo.pending-message.row.2", and the same message becomes row 1 once the one ahead of it has
// left the queue.
AnyView row(const PendingMessageRow& entry, const std::weak_ptr<PendingMessageViewModel>& model,
            const kivo_ui::UIThemePtr& theme) {
  using kivo_ui::AppTag;
  std::vector<AnyView> items;
  if (entry.isNumbered) {
    items.push_back(AnyView(AppTag(std::to_string(entry.position), "list.number", AppTag::Style::accent)));
  } else {
    items.push_back(Symbol("clock.fill").font(kivo_ui::AppTypography::caption2Medium).foregroundColor(theme->textTertiary()));
  }
  items.push_back(Text(entry.text).font(kivo_ui::AppTypography::caption).lineLimit(1).foregroundColor(theme->textPrimary()));
  // A zero count gets no tag: a message with 2 images and no files shows only the photo tag.
  if (entry.imageCount > 0) items.push_back(AnyView(AppTag(std::to_string(entry.imageCount), "photo", AppTag::Style::subtle)));
  if (entry.fileCount > 0) items.push_back(AnyView(AppTag(std::to_string(entry.fileCount), "doc", AppTag::Style::subtle)));
  // Takes up the free width, so the cancel button sits at the trailing edge however short the text
  // is.
  items.push_back(Spacer(0));
  items.push_back(AnyView(kivo_ui::AppIconButton("xmark", std::nullopt, theme->error().withOpacity(0.8),
                                                 kivo_ui::AppIconButton::Size::compact, false,
                                                 [model, id = entry.messageID] {
                                                   // The closure carries the message id rather than an
                                                   // index, so a tap still names the right message
                                                   // after the queue has shifted. Once the view model
                                                   // is gone, the tap does nothing.
                                                   if (const auto held = model.lock()) held->cancel(id);
                                                 }))
                      .help(localization_kit::KivoLocalization::moduleString("Cancel Pending Message", bundleName))
                      .accessibilityIdentifier("kivo.pending-message.cancel." + std::to_string(entry.position)));
  AnyView content = HStack(std::move(items), {.spacing = 8}).padding(EdgeInsets{6, 8, 6, 8});
  return kivo_ui::appSurface(std::move(content), kivo_ui::AppSurfaceStyle::of(kivo_ui::AppSurfaceStyle::Kind::listRow), 8,
                             std::nullopt, 1)
      .accessibilityIdentifier("kivo.pending-message.row." + std::to_string(entry.position));
}

}  // namespace

AnyView PendingMessageListView::body(ViewContext& context) const {
  if (!viewModel) return EmptyView();
  const ObservedRevision observation(context);
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  std::weak_ptr<PendingMessageViewModel> weak = viewModel;
  // The revision decides when to call this, so the view model is locked again at that point; if it
  // is gone, nothing is observed and the handle is null.
  ObservedRevision::Subscribe subscribe = [weak](std::function<void()> bump) -> ObservedRevision::Handle {
    const auto model = weak.lock();
    return model ? model->observe(std::move(bump)) : nullptr;
  };
  const auto rows = pendingMessageRows(*viewModel);
  AnyView content;
  if (!rows.empty()) {
    listLogger().debug("body evaluated: conversation=", platform::log::pub(shortID(viewModel->selectedConversationID())),
                       ", pending=", platform::log::pub(static_cast<long>(rows.size())));
    // Rows are identified by message id: when the first of three messages leaves, the other two
    // keep their identity though their positions become 1 and 2.
    AnyView list = ForEach(rows, [](const PendingMessageRow& entry) { return entry.messageID.uuidString(); },
                           [weak, theme](const PendingMessageRow& entry) { return row(entry, weak, theme); });
    content = kivo_ui::appSurface(VStack({std::move(list)}, {.alignment = HorizontalAlignment::leading, .spacing = 4})
                                      .padding(EdgeInsets{4, 8, 4, 8}),
                                  kivo_ui::AppSurfaceStyle::of(kivo_ui::AppSurfaceStyle::Kind::panel), 0, std::nullopt, 1)
                  .onAppear([weak] {
                    // Attached to the panel, which exists only when there are rows, so an empty
                    // queue logs no appearance. The selection is read at this moment and may
                    // differ from the one the body saw.
                    const auto model = weak.lock();
                    listLogger().info("view appeared: selectedConversation=",
                                      platform::log::pub(shortID(model ? model->selectedConversationID() : std::nullopt)));
                  })
                  .accessibilityIdentifier("kivo.pending-message.list");
  }
  // The subscription sits on a view that is always there, so an empty list still hears the next queue.
  return observation.follow(VStack({std::move(content)}, {.spacing = 0}), std::move(subscribe));
}

}  // namespace kivo::plugin_conversation_pending_message
