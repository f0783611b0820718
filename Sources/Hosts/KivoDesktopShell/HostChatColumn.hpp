#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderConversation/ConversationObserverHandles.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}
namespace kivo::provider_chat_section {
class ChatSectionProviding;
}
namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_project {
class ProjectProviding;
}
namespace kivo::provider_root_view {
class RootViewProviding;
}

namespace kivo::kivo_desktop {

// The chat column of a window that shows the workbench: the chat section's column as the root
// layout's trailing pane (it opens, closes and resizes with the chat section, its width kept in
// `widthFile`), and the column on the selected conversation. While a conversation is selected the
// chat section's active context is that conversation (its id, its title) and the context is
// active with its header shown, so the header row and the toolbar strip appear; without one the
// context is the default one and inactive. A column that starts without a selection opens the
// most recent conversation, or a new one where there is none yet. When the current project changes
// (the conversation manager then lets go of the selection), the column opens, one main-actor turn
// later and unless something was selected meanwhile, the most recent conversation of the new
// project, else the one it showed before, else as at the start. Main actor.
class HostChatColumn : public std::enable_shared_from_this<HostChatColumn> {
 public:
  static constexpr const char* paneID = "com.vorlane.kivo.desktop.chat";
  static constexpr const char* widthOwnerID = "com.vorlane.kivo.desktop.chat";

  // Puts the column into the kernel's root layout and keeps it there for the kernel's life (the
  // column is held by the kernel). Nothing happens without a chat section or a root-view service.
  static void install(kernel_core::KernelCoreContainer& kernel, const std::filesystem::path& widthFile);

  // Without a project service the column does not follow projects.
  HostChatColumn(std::shared_ptr<provider_chat_section::ChatSectionProviding> chat,
                 std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                 std::shared_ptr<provider_project::ProjectProviding> projects = nullptr);
  ~HostChatColumn();
  HostChatColumn(const HostChatColumn&) = delete;
  HostChatColumn& operator=(const HostChatColumn&) = delete;

  // Follows the conversation manager's selection and its titles from now on (held by a shared_ptr).
  void follow();
  // The chat section's context from the selection now.
  void update();
  // Opens a conversation when none is selected: the most recent one, else a new one.
  void openAConversationIfNoneIsSelected();

 private:
  // After a change of project: the project's most recent conversation, else the last one shown.
  void reopenAfterTheProjectChanged();

  std::shared_ptr<provider_chat_section::ChatSectionProviding> chat_;
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::shared_ptr<provider_project::ProjectProviding> projects_;
  std::shared_ptr<provider_conversation::SelectedConversationObserverHandle> selectionHandle_;
  std::shared_ptr<provider_conversation::ConversationObserverHandle> eventHandle_;
  std::shared_ptr<platform::observation::ObservationHandle> projectHandle_;
  std::optional<platform::foundation::UUID> lastShown_;
  bool waitsForTheList_ = false;
};

}  // namespace kivo::kivo_desktop
