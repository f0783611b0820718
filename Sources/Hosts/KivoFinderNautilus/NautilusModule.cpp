// The file manager's side of the extension: a Nautilus 4 extension module whose menu provider adds
// the configured items to the menu of selected files and folders and to the menu of a folder's
// background. Nautilus has no toolbar items, so the background menu also stands for the toolbar's.
// Only the three nautilus_module_* functions are exported; nothing unwinds into Nautilus.
#include <dlfcn.h>
#include <glib-object.h>

// The header declares the entry points without C linkage of their own.
extern "C" {
#include <nautilus-extension.h>
}

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoFinder/FinderBundle.hpp"
#include "KivoFinder/FinderSync.hpp"
#include "KivoFinderNautilus/DesktopServices.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kivo_finder::FinderMenuItem;
using kivo::kivo_finder::FinderSync;
using kivo::kivo_finder::MenuRequest;
using kivo::kivo_finder::MenuSnapshot;

GType menuProviderType = 0;

// The one principal object of the process; absent while a built-in value is unusable.
std::shared_ptr<FinderSync> principal() {
  static const std::shared_ptr<FinderSync> finderSync = []() -> std::shared_ptr<FinderSync> {
    const auto& group = kivo::kivo_finder::appGroupIdentifier();
    const auto& scheme = kivo::kivo_finder::appURLScheme();
    if (!group || !scheme) return nullptr;
    return std::make_shared<FinderSync>(kivo::kivo_finder_nautilus::makeDesktopServices(),
                                        kivo::kivo_finder::configFileURL(*group), *scheme);
  }();
  return finderSync;
}

// The local path of a file the file manager shows; absent for other locations (trash://, sftp://…).
std::optional<fs::path> localPath(NautilusFileInfo* info) {
  GFile* location = nautilus_file_info_get_location(info);
  if (!location) return std::nullopt;
  std::optional<fs::path> result;
  if (g_file_has_uri_scheme(location, "file")) {
    if (char* path = g_file_get_path(location)) {
      result = fs::path(path);
      g_free(path);
    }
  }
  g_object_unref(location);
  return result;
}

// What one chosen item runs, bound to the snapshot of the menu it belongs to.
struct Activation {
  std::shared_ptr<const MenuSnapshot> snapshot;
  kivo::kivo_finder::RClickActionType action;
  std::optional<std::size_t> tag;
};

gboolean runActivation(gpointer data) {
  const auto* activation = static_cast<const Activation*>(data);
  try {
    if (auto finderSync = principal()) finderSync->perform(activation->action, *activation->snapshot, activation->tag);
  } catch (...) {
    // an action that throws has done what it could; Nautilus must not see the exception
  }
  return G_SOURCE_REMOVE;
}

void deleteActivation(gpointer data) { delete static_cast<Activation*>(data); }
void deleteActivationClosure(gpointer data, GClosure*) { deleteActivation(data); }

// The item only queues its action for the main loop's next idle turn and returns.
void onActivate(NautilusMenuItem*, gpointer data) {
  try {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, runActivation, new Activation(*static_cast<const Activation*>(data)),
                    deleteActivation);
  } catch (...) {
    // out of memory: the item does nothing
  }
}

// Nautilus shows the labels in GTK menus, which read "_" as the mark of a mnemonic (the next letter
// underlined, the "_" not shown): doubled, it shows as itself.
std::string withLiteralUnderscores(const std::string& title) {
  std::string escaped;
  escaped.reserve(title.size());
  for (char character : title) {
    escaped += character;
    if (character == '_') escaped += '_';
  }
  return escaped;
}

NautilusMenuItem* makeItem(const FinderMenuItem& item, const std::string& name,
                           const std::shared_ptr<const MenuSnapshot>& snapshot) {
  NautilusMenuItem* menuItem =
      nautilus_menu_item_new(name.c_str(), withLiteralUnderscores(item.title).c_str(), nullptr, item.iconName.c_str());
  if (!item.submenu.empty() || !item.submenuTitle.empty()) {
    NautilusMenu* submenu = nautilus_menu_new();
    for (std::size_t index = 0; index < item.submenu.size(); ++index) {
      NautilusMenuItem* child = makeItem(item.submenu[index], name + "-" + std::to_string(index), snapshot);
      nautilus_menu_append_item(submenu, child);
      g_object_unref(child);
    }
    nautilus_menu_item_set_submenu(menuItem, submenu);
    g_object_unref(submenu);
  }
  if (item.action) {
    g_signal_connect_data(menuItem, "activate", G_CALLBACK(onActivate),
                          new Activation{snapshot, *item.action, item.tag}, deleteActivationClosure, GConnectFlags(0));
  }
  return menuItem;
}

// Nautilus keeps one action per item name for every menu of a window, so names must differ between
// the selection's menu and the background's, and between entries: "KivoFinder-<menu>-<type>-<n>",
// n counting the entries of that type, and "-<index>" after it for a template item.
GList* menuItems(const MenuRequest& request, std::string_view menuName) {
  auto finderSync = principal();
  if (!finderSync) return nullptr;
  const auto menu = finderSync->menu(request);
  std::map<std::string, int> occurrences;
  GList* items = nullptr;
  for (const auto& item : menu.items) {
    const std::string type(kivo::kivo_finder::toString(item.action.value_or(kivo::kivo_finder::RClickActionType::newFile)));
    const std::string name = "KivoFinder-" + std::string(menuName) + "-" + type + "-" + std::to_string(occurrences[type]++);
    items = g_list_append(items, makeItem(item, name, menu.snapshot));
  }
  return items;
}

GList* getFileItems(NautilusMenuProvider*, GList* files) {
  try {
    MenuRequest request;
    for (GList* node = files; node; node = node->next) {
      auto path = localPath(NAUTILUS_FILE_INFO(node->data));
      if (!path) return nullptr;
      request.selectedURLs.push_back(std::move(*path));
    }
    if (request.selectedURLs.empty()) return nullptr;
    request.targetedURL = request.selectedURLs.front().parent_path();
    return menuItems(request, "selection");
  } catch (...) {
    return nullptr;
  }
}

GList* getBackgroundItems(NautilusMenuProvider*, NautilusFileInfo* currentFolder) {
  try {
    auto folder = currentFolder ? localPath(currentFolder) : std::nullopt;
    if (!folder) return nullptr;
    return menuItems(MenuRequest{.selectedURLs = {}, .targetedURL = std::move(*folder)}, "background");
  } catch (...) {
    return nullptr;
  }
}

void initializeMenuProvider(gpointer interface, gpointer) {
  auto* menuProvider = static_cast<NautilusMenuProviderInterface*>(interface);
  menuProvider->get_file_items = getFileItems;
  menuProvider->get_background_items = getBackgroundItems;
}

// Nautilus may unload a module whose types are unused; this one keeps its code (and the principal
// object's state) for the life of the process.
void stayResident() {
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&stayResident), &self) && self.dli_fname) {
    ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void nautilus_module_initialize(GTypeModule* module) {
  stayResident();
  static const GTypeInfo info = {
      sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr, sizeof(GObject), 0, nullptr, nullptr,
  };
  menuProviderType = g_type_module_register_type(module, G_TYPE_OBJECT, "KivoFinderMenuProvider", &info, GTypeFlags(0));
  static const GInterfaceInfo menuProviderInfo = {initializeMenuProvider, nullptr, nullptr};
  g_type_module_add_interface(module, menuProviderType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProviderInfo);
}

__attribute__((visibility("default"))) void nautilus_module_shutdown(void) {}

__attribute__((visibility("default"))) void nautilus_module_list_types(const GType** types, int* count) {
  static GType list[1];
  list[0] = menuProviderType;
  *types = list;
  *count = 1;
}

}  // extern "C"
