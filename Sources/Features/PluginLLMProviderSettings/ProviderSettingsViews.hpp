#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_llm_provider_settings {

class CustomCloudProviderEditor;
class ProviderDetailViewModel;
class ProviderModelDownloadViewModel;
class ProviderSettingsPageViewModel;
class ProviderSettingsScopeViewModel;
class ModelDownloadCapability;

// The provider settings page: the scope shown (cloud or local) picks the page model, whose
// selection is repaired whenever the scope changes.
struct ProviderSettingsPage {
  std::shared_ptr<ProviderSettingsScopeViewModel> viewModel;
  bool operator==(const ProviderSettingsPage&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One scope's page: the count header with the add button (cloud only) and the scope switcher, a
// 300-point searchable provider list and the selected provider's detail, edge to edge under the
// header. The add button opens the editor in add mode over the capability's store.
struct ProviderSettingsPageContent {
  std::shared_ptr<ProviderSettingsPageViewModel> viewModel;
  std::shared_ptr<ProviderSettingsScopeViewModel> scope;
  bool operator==(const ProviderSettingsPageContent&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One provider: header (symbol, name, website, edit and remove for a user-defined provider, the
// model refresh), description and id, the API key section of a cloud provider, the download view of
// a local provider that downloads its models or else the plain model list, and the error banners.
// The removal asks for confirmation in a sheet; the editor opens in a sheet of its own.
struct ProviderDetailView {
  std::shared_ptr<ProviderDetailViewModel> viewModel;
  bool operator==(const ProviderDetailView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The sheet that adds or edits a user-defined cloud provider over its editor model; `dismiss` closes
// the sheet after a successful save or on cancel.
struct CustomCloudProviderEditorSheet {
  std::shared_ptr<CustomCloudProviderEditor> editor;
  std::function<void()> dismiss;
  bool operator==(const CustomCloudProviderEditorSheet& other) const { return editor == other.editor; }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A local provider's models with their download state: the device section, the speed limit, and one
// row per model with its progress and the buttons of its state (download; pause and cancel; resume
// and cancel; delete, confirmed). A click on a downloaded model selects it.
struct ProviderModelDownloadView {
  std::shared_ptr<ModelDownloadCapability> capability;
  std::shared_ptr<ProviderDetailViewModel> detail;
  std::shared_ptr<ProviderModelDownloadViewModel> viewModel;
  bool operator==(const ProviderModelDownloadView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_llm_provider_settings
