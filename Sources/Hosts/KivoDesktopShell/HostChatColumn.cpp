/*
 * Places the chat section in the root layout as a trailing pane and keeps its context in step with
 * the selected conversation. install builds the pane first, then a column object that observes the
 * conversation manager and, if there is one, the project service. Selection, title and list events
 * lead to update, which reads the manager's current state instead of trusting the event's content.
 * The observers hold the column weakly, and the kernel's registration is what keeps it alive.
 */
#include "KivoDesktopShell/HostChatColumn.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUICore/OwnerLengthFile.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginRootView/RootTrailingPane.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderProject/ProjectProviding.hpp"
#include "ProviderRootView/RootViewProviding.hpp"

namespace kivo::kivo_desktop {

using provider_chat_section::ChatContext;
using provider_conversation::ConversationEvent;

namespace {

// The logger is created at the first call and then shared by the later ones.
const platform::log::Logger& columnLog() {
  static const platform::log::Logger logger("com.vorlane.kivo", "chat-column");
  return logger;
}

// The column on the theme's surface, filling the pane.
struct ChatColumnPane {
  ui_core::AnyView column;
  ui_core::AnyView body(ui_core::ViewContext& context) const {
    const auto theme = kivo_ui::observeTheme(context).wrappedValue();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The frame is applied before the background, so the surface colour fills the whole pane and
    // not just the column's own size.
    return column.frame(ui_core::FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})
        .background(ui_core::ColorView(theme->surface()))
        .accessibilityIdentifier("kivo.chat");
  }
};

}  // namespace

// Nothing is observed yet. follow is a separate step because weak_from_this gives an empty pointer
// until a shared_ptr owns the object.
HostChatColumn::HostChatColumn(std::shared_ptr<provider_chat_section::ChatSectionProviding> chat,
                               std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                               std::shared_ptr<provider_project::ProjectProviding> projects)
    : chat_(std::move(chat)), conversations_(std::move(conversations)), projects_(std::move(projects)) {}

HostChatColumn::~HostChatColumn() {
  // The handles are null when follow never ran, and the project handle also when there is no
  // project service.
  if (selectionHandle_) selectionHandle_->cancel();
  if (eventHandle_) eventHandle_->cancel();
  if (projectHandle_) projectHandle_->cancel();
}

void HostChatColumn::install(kernel_core::KernelCoreContainer& kernel, const std::filesystem::path& widthFile) {
  const auto chat = kernel.resolveProvider<provider_chat_section::ChatSectionProviding>();
  const auto root = kernel.resolveProvider<provider_root_view::RootViewProviding>();
  if (!chat || !root) {
    columnLog().error("No chat section or root view service; the window shows no chat column");
    return;
  }
  // The width owner is activated before the pane is built, because the pane's constructor is given
  // the section's current width.
  chat->activateWidthOwner(widthOwnerID, std::make_shared<ui_core::OwnerLengthFile>(widthFile),
                           provider_chat_section::ChatSectionWidth::defaultWidth());
  auto pane = std::make_shared<plugin_root_view::RootTrailingPane>(
      paneID, chat->chatSectionWidth(), chat->isVisible(), ui_core::AnyView(ChatColumnPane{chat->makeChatSectionView()}), 0, 0, 0);
  pane->bindVisibility(chat);
  // The width callback is kept by the pane, so it refers to the chat section weakly and adds no
  // owner of its own.
  std::weak_ptr<provider_chat_section::ChatSectionProviding> weak = chat;
  pane->bindWidth(chat, [weak](double width) {
    if (const auto target = weak.lock()) target->resizeChatSection(width);
  });
  root->setTrailingPane(pane);

  const auto conversations = kernel.resolveProvider<provider_conversation::ConversationManaging>();
  // The pane is already in place here: without a conversation manager the column is still shown,
  // but nothing follows a selection.
  if (!conversations) return;
  auto column = std::make_shared<HostChatColumn>(chat, conversations, kernel.resolveProvider<provider_project::ProjectProviding>());
  // Observing starts before a conversation is opened, so that the selection made by the next call
  // reaches the observers.
  column->follow();
  column->openAConversationIfNoneIsSelected();
  // The kernel keeps the column (and with it its observations) for its life.
  kernel.unregisterProvider<HostChatColumn>();
  // Moves the last local reference into the kernel. The observers hold only weak ones, so without
  // this registration the column would be destroyed when install returns.
  kernel.registerHostProvider<HostChatColumn>(std::move(column));
}

void HostChatColumn::follow() {
  // The column owns the handles, so a strong reference in the callbacks could form a cycle that
  // keeps it alive.
  const std::weak_ptr<HostChatColumn> weak = weak_from_this();
  selectionHandle_ = conversations_->addSelectedConversationObserver([weak](const std::optional<platform::foundation::UUID>& selected) {
    const auto self = weak.lock();
    if (!self) return;
    // Only a real selection is recorded. When the selection is cleared the last ID stays, and
    // reopenAfterTheProjectChanged can fall back on it.
    if (selected) self->lastShown_ = *selected;
    self->update();
  });
  // The conversation manager lets go of the selection when the project changes, while it tells its
  // own observers: the column opens one once that is over.
  if (projects_)
    projectHandle_ = projects_->observe([weak](const provider_project::ProjectProvidingEvent& event) {
      if (!std::holds_alternative<provider_project::CurrentProjectChanged>(event)) return;
      platform::async::MainActor::post([weak] {
        if (const auto self = weak.lock()) self->reopenAfterTheProjectChanged();
      });
    });
  eventHandle_ = conversations_->addConversationObserver([weak](const ConversationEvent& event) {
    const auto self = weak.lock();
    if (!self) return;
    if (event.kind == ConversationEvent::Kind::listChanged && self->waitsForTheList_) {
      // Cleared before the call, because that call sets the flag again if the list is still
      // loading.
      self->waitsForTheList_ = false;
      self->openAConversationIfNoneIsSelected();
    }
    // An updated event can carry a new title, which is part of the context.
    if (event.kind == ConversationEvent::Kind::updated || event.kind == ConversationEvent::Kind::listChanged) self->update();
  });
  // Applies the selection that already exists, for which no event may come.
  update();
}

void HostChatColumn::update() {
  const auto selected = conversations_->selectedConversationID();
  if (!selected) {
    // The context is switched off before the default one is set, while below it is set before
    // being switched on. So this method does not pass through a state where the default context is
    // active.
    chat_->setContextActive(false);
    chat_->setActiveContext(ChatContext::defaultContext());
    return;
  }
  chat_->setActiveContext(ChatContext{selected->uuidString(), conversations_->currentTitle(), std::nullopt,
                                      std::string("bubble.left.and.bubble.right")});
  chat_->setContextActive(true);
  chat_->setHeaderVisible(true);
}

void HostChatColumn::reopenAfterTheProjectChanged() {
  // This runs one turn after the project event, so a conversation may have been selected in
  // between; that choice is kept.
  if (conversations_->selectedConversationID() || conversations_->isLoadingConversations()) return;
  const auto listed = conversations_->sortedConversations();
  const auto project = projects_->currentProjectPath();
  // Takes the first match in sorted order: with A in project p1, then B and C in p2, a change to
  // p2 picks B. Without a current project nothing matches here.
  auto chosen = std::find_if(listed.begin(), listed.end(), [&](const auto& summary) {
    return project && summary.projectPath == project;
  });
  // An empty lastShown_ equals no ID, so this search then fails too and the general rule below
  // decides.
  if (chosen == listed.end())
    chosen = std::find_if(listed.begin(), listed.end(), [&](const auto& summary) { return summary.id == lastShown_; });
  if (chosen == listed.end()) {
    openAConversationIfNoneIsSelected();
    return;
  }
  conversations_->selectConversation(chosen->id);
}

void HostChatColumn::openAConversationIfNoneIsSelected() {
  if (conversations_->selectedConversationID()) return;
  if (conversations_->isLoadingConversations()) {
    // The next listChanged event sees this flag and calls this method again.
    waitsForTheList_ = true;
    return;
  }
  const auto listed = conversations_->sortedConversations();
  if (!listed.empty()) {
    conversations_->selectConversation(listed.front().id);
    return;
  }
  // A failure is logged and goes no further, since this also runs inside observer callbacks. The
  // column then stays without a selection.
  try {
    conversations_->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  } catch (const std::exception& error) {
    columnLog().error("Could not open a new conversation: ", platform::log::priv(std::string(error.what())));
  }
}

}  // namespace kivo::kivo_desktop
