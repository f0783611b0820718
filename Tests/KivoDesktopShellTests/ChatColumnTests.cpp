// The desktop's chat column over the in-memory conversation manager and the chat section service:
// the pane it puts into the root layout and its width kept in a file, and the chat section's
// context following the selected conversation from a start with none, one or several
// conversations, and after a change of project.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostChatColumn.hpp"
#include "KivoUICore/OwnerLengthFile.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"
#include "ProviderRootView/DefaultRootViewProviding.hpp"
#include "ProviderRootView/RootViewPane.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kivo_desktop {
namespace {

namespace fs = std::filesystem;
using provider_chat_section::ChatContext;

struct Column {
  platform::async::ScopedMainActor main;
  std::shared_ptr<kernel_core::KernelCoreContainer> kernel = std::make_shared<kernel_core::KernelCoreContainer>();
  std::shared_ptr<provider_chat_section::DefaultChatSectionProviding> chat =
      std::make_shared<provider_chat_section::DefaultChatSectionProviding>();
  std::shared_ptr<provider_conversation::DefaultConversationManager> conversations =
      std::make_shared<provider_conversation::DefaultConversationManager>();
  std::shared_ptr<provider_root_view::DefaultRootViewProviding> root = std::make_shared<provider_root_view::DefaultRootViewProviding>();
  std::shared_ptr<provider_project::DefaultProjectProvider> projects = std::make_shared<provider_project::DefaultProjectProvider>();
  fs::path widthFile = test::makeTempDirectory("chat-column") / "desktop" / "chat-column-width.plist";

  Column() {
    kernel->registerHostProvider<provider_chat_section::ChatSectionProviding>(chat);
    kernel->registerHostProvider<provider_conversation::ConversationManaging>(conversations);
    kernel->registerHostProvider<provider_root_view::RootViewProviding>(root);
    kernel->registerHostProvider<provider_project::ProjectProviding>(projects);
    chat->bind(*conversations);
  }
  void install() { HostChatColumn::install(*kernel, widthFile); }
};

TEST(ChatColumn, AStartWithoutConversationsOpensANewOneAndTheSectionFollowsIt) {
  Column c;
  c.install();
  ASSERT_EQ(c.conversations->conversations().size(), 1u);
  const auto selected = c.conversations->selectedConversationID();
  ASSERT_TRUE(selected);
  EXPECT_TRUE(c.chat->isContextActive());
  EXPECT_TRUE(c.chat->isHeaderVisible());
  ASSERT_TRUE(c.chat->activeContext());
  EXPECT_EQ(c.chat->activeContext()->id, selected->uuidString());
  EXPECT_EQ(c.chat->activeContext()->title, c.conversations->currentTitle());
  // A new title, no selection, then another conversation.
  ASSERT_TRUE(c.conversations->updateConversationTitle("发布说明", *selected));
  EXPECT_EQ(c.chat->activeContext()->title, "发布说明");
  c.conversations->deselectConversation();
  EXPECT_FALSE(c.chat->isContextActive());
  EXPECT_EQ(c.chat->activeContext(), ChatContext::defaultContext());
  const auto other = c.conversations->createConversation(std::string("ملاحظات"), std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(c.chat->isContextActive());
  EXPECT_EQ(c.chat->activeContext()->id, other.uuidString());
  EXPECT_EQ(c.chat->activeContext()->title, "ملاحظات");
}

TEST(ChatColumn, AStartWithConversationsAndNoSelectionOpensTheMostRecentAndCreatesNone) {
  Column c;
  const auto older = c.conversations->createConversation(std::string("Older"), std::nullopt, std::nullopt, std::nullopt);
  const auto newer = c.conversations->createConversation(std::string("Newer"), std::nullopt, std::nullopt, std::nullopt);
  c.conversations->markConversationActive(older, platform::foundation::Date::now());
  c.conversations->deselectConversation();
  c.install();
  EXPECT_EQ(c.conversations->conversations().size(), 2u);
  // The one with the latest message, not the one made last.
  EXPECT_EQ(c.conversations->selectedConversationID(), older);
  EXPECT_NE(c.conversations->selectedConversationID(), newer);
  EXPECT_EQ(c.chat->activeContext()->title, "Older");
  // A selection the start found stays.
  Column kept;
  const auto chosen = kept.conversations->createConversation(std::string("Chosen"), std::nullopt, std::nullopt, std::nullopt);
  kept.conversations->createConversation(std::string("Later"), std::nullopt, std::nullopt, std::nullopt);
  kept.conversations->selectConversation(chosen);
  kept.install();
  EXPECT_EQ(kept.conversations->selectedConversationID(), chosen);
  EXPECT_EQ(kept.chat->activeContext()->title, "Chosen");
}

// The conversation manager lets go of the selection when the project changes; the column then
// opens the new project's latest conversation, or the one it showed before when the project has
// none.
TEST(ChatColumn, AfterTheProjectChangesItOpensTheProjectsLatestConversationElseTheOneShownBefore) {
  Column c;
  const auto ofTheProject = c.conversations->createConversation(std::string("In the project"), std::string("/work/app"),
                                                               std::nullopt, std::nullopt);
  const auto shown = c.conversations->createConversation(std::string("Notes"), std::nullopt, std::nullopt, std::nullopt);
  // What the conversation manager does.
  const auto manager = c.projects->observe([&](const provider_project::ProjectProvidingEvent& event) {
    if (std::holds_alternative<provider_project::CurrentProjectChanged>(event)) c.conversations->deselectConversation();
  });
  c.install();
  ASSERT_EQ(c.conversations->selectedConversationID(), shown);
  auto changeProject = [&](const std::string& path) {
    test::await(c.main, c.projects->selectProject(path, provider_project::ProjectChangeReason::externalOpen));
  };
  changeProject("/work/other");
  EXPECT_EQ(c.conversations->selectedConversationID(), shown);
  EXPECT_TRUE(c.chat->isContextActive());
  EXPECT_EQ(c.chat->activeContext()->title, "Notes");
  changeProject("/work/app");
  EXPECT_EQ(c.conversations->selectedConversationID(), ofTheProject);
  EXPECT_EQ(c.chat->activeContext()->title, "In the project");
  EXPECT_EQ(c.conversations->conversations().size(), 2u) << "none was made";
}

TEST(ChatColumn, ThePaneFollowsTheSectionsVisibilityAndItsWidthIsKeptForTheNextStart) {
  Column c;
  c.install();
  const auto pane = c.root->trailingPane();
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->id(), HostChatColumn::paneID);
  EXPECT_TRUE(pane->isVisible());
  c.chat->setVisible(false);
  EXPECT_FALSE(pane->isVisible());
  c.chat->setVisible(true);
  // A drag of the pane's edge reaches the section, which keeps the width in the file.
  pane->resize(412);
  EXPECT_EQ(c.chat->chatSectionWidth().idealWidth(), 412);
  EXPECT_EQ(pane->idealWidth(), 412);
  EXPECT_EQ(ui_core::OwnerLengthFile(c.widthFile).value(HostChatColumn::widthOwnerID), 412);
  // The next start takes it back.
  Column next;
  next.widthFile = c.widthFile;
  next.install();
  EXPECT_EQ(next.chat->chatSectionWidth().idealWidth(), 412);
}

}  // namespace
}  // namespace kivo::kivo_desktop
