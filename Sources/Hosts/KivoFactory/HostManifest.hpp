#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KivoFactory/AnyView.hpp"
#include "KivoFactory/HostFeatures.hpp"
#include "KivoFactory/HostIdentity.hpp"
#include "KivoFactory/HostStorageConfiguration.hpp"
#include "KivoFactory/HostThemeConfiguration.hpp"
#include "KivoFactory/RootViewLayoutConfiguration.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
class SuperPlugin;
}  // namespace kivo::kernel_core

namespace kivo::provider_root_view {
class RootViewProviding;
}

namespace kivo::kivo_factory {

// The description of one host process: who it is, which plugins it runs, where its data lives,
// which themes it offers, which legacy plugin ids it honours, how its root view and services are
// made, how the kernel is wired after start, and which desktop features it has. A plain value; the
// closures run on the main actor.
struct HostManifest {
  using PluginList = std::vector<std::shared_ptr<kernel_core::SuperPlugin>>;

  HostIdentity identity;
  // Builds the plugin list; called once per boot, after registerProviders.
  std::function<PluginList()> makePlugins;
  // When present, plugins it rejects are dropped before data migration and start.
  std::function<bool(const kernel_core::SuperPlugin&)> pluginFilter;
  HostStorageConfiguration storage;
  HostThemeConfiguration theme;
  // Current plugin id to the id an older version used; copied into the kernel.
  std::unordered_map<std::string, std::string> legacyPluginIDAliases;
  RootViewLayoutConfiguration rootViewLayout;
  // When present its result is the root-view service; else the assembler's fallback from rootViewLayout.
  std::function<std::shared_ptr<provider_root_view::RootViewProviding>()> makeRootViewProvider;
  // Called after the host's default services are registered; an error fails the boot.
  std::function<void(const std::shared_ptr<kernel_core::KernelCoreContainer>&)> registerProviders;
  // Called last, after every plugin has started.
  std::function<void(const std::shared_ptr<kernel_core::KernelCoreContainer>&)> wireKernel;
  std::function<AnyView(kernel_core::KernelCoreContainer&)> makeMainView;
  std::function<AnyView()> makeLoadingBrandOverlay;
  HostFeatures features;

  // makePlugins() without the plugins the filter rejects, in the returned order.
  PluginList filteredPlugins() const;
};

}  // namespace kivo::kivo_factory
