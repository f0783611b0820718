#pragma once

#include <memory>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "ProviderActivityBar/ActivityBarItem.hpp"
#include "ProviderRailView/RailViewItems.hpp"
#include "ProviderToolbar/ToolbarItem.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}
namespace kivo::provider_content_view {
class ContentViewProviding;
}
namespace kivo::provider_toast {
class ToastProviding;
}

namespace kivo::workbench_preview {

// The preview's sample contributions, so that every region of the window shows something: two
// rail tabs, a toolbar item in each group, the trailing pane's column, and two activity-bar
// entries (a sample workspace page and the theme settings page) that put their page into the
// content area when they become active.
std::vector<provider_rail_view::RailTabItem> sampleRailTabs();
// The trailing settings item shows a toast through `toasts` when there is one.
std::vector<provider_toolbar::ToolbarItem> sampleToolbarItems(std::shared_ptr<provider_toast::ToastProviding> toasts);
// The trailing pane: the chat column the chat section service draws, on the theme's surface.
ui_core::AnyView trailingChatPane(ui_core::AnyView chatColumn);
std::vector<provider_activity_bar::ActivityBarItem> sampleActivityBarItems(
    const std::shared_ptr<provider_content_view::ContentViewProviding>& content,
    const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel);

}  // namespace kivo::workbench_preview
