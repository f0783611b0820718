// The built extension module as Nautilus loads it: opened with g_module_open, its types registered
// through a GTypeModule, its menu provider asked for the items of NautilusFileInfo objects (of a
// small type implementing the extension library's interface over local files), and its items
// activated on a GLib main loop. The services behind the actions are the real GIO ones: the URL goes
// to the application a temporary desktop entry registers for the scheme, the Trash is the
// freedesktop Trash of the test's private home.
#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>
#include <gtest/gtest.h>

extern "C" {
#include <nautilus-extension.h>
}

#include <chrono>
#include <fstream>

#include "KivoFinderNautilus/DesktopServices.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;

// ---- NautilusFileInfo over a local path -------------------------------------------------------

struct TestFileInfo {
  // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
  // parent.
  GObject parent;
  // An owned reference, taken over in fileInfoFor and dropped in finalizeFileInfo.
  GFile* location;
};
struct TestFileInfoClass {
  GObjectClass parent;
};

// Declared ahead because the checked cast below needs the type before its registration code
// appears.
GType testFileInfoType();

TestFileInfo* asTestFileInfo(NautilusFileInfo* info) {
  return G_TYPE_CHECK_INSTANCE_CAST(info, testFileInfoType(), TestFileInfo);
}

// The caller of get_location unrefs what it gets, so it is handed a new reference and the object
// keeps its own.
GFile* infoLocation(NautilusFileInfo* info) { return G_FILE(g_object_ref(asTestFileInfo(info)->location)); }
char* infoURI(NautilusFileInfo* info) { return g_file_get_uri(asTestFileInfo(info)->location); }
char* infoScheme(NautilusFileInfo* info) { return g_file_get_uri_scheme(asTestFileInfo(info)->location); }
char* infoName(NautilusFileInfo* info) { return g_file_get_basename(asTestFileInfo(info)->location); }
// Asks the disk at each call and follows symbolic links; a path that does not exist counts as no
// directory.
gboolean infoIsDirectory(NautilusFileInfo* info) {
  return g_file_query_file_type(asTestFileInfo(info)->location, G_FILE_QUERY_INFO_NONE, nullptr) ==
         G_FILE_TYPE_DIRECTORY;
}

void initializeFileInfo(gpointer interface, gpointer) {
  auto* fileInfo = static_cast<NautilusFileInfoInterface*>(interface);
  fileInfo->get_location = infoLocation;
  fileInfo->get_uri = infoURI;
  fileInfo->get_uri_scheme = infoScheme;
  fileInfo->get_name = infoName;
  fileInfo->is_directory = infoIsDirectory;
}

// Releases the location, then chains up so that GObject can finish its own part. The parent class
// is looked up from the instance's class, which works as long as no type derives from this one.
void finalizeFileInfo(GObject* object) {
  g_object_unref(reinterpret_cast<TestFileInfo*>(object)->location);
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void initializeFileInfoClass(gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = finalizeFileInfo; }

// Registers the type on the first call and returns the same GType afterwards; a type name can be
// registered once per process. The interface is added before the type is handed out, so no
// instance exists without it.
GType testFileInfoType() {
  static const GType type = [] {
    static const GTypeInfo info = {
        sizeof(TestFileInfoClass), nullptr, nullptr, initializeFileInfoClass, nullptr, nullptr, sizeof(TestFileInfo),
        0, nullptr, nullptr,
    };
    GType registered = g_type_register_static(G_TYPE_OBJECT, "KivoTestFileInfo", &info, GTypeFlags(0));
    static const GInterfaceInfo fileInfo = {initializeFileInfo, nullptr, nullptr};
    g_type_add_interface_static(registered, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
    return registered;
  }();
  return type;
}

// Takes over the caller's reference to the location and returns an object whose single reference
// belongs to the caller.
NautilusFileInfo* fileInfoFor(GFile* location) {
  auto* info = static_cast<TestFileInfo*>(g_object_new(testFileInfoType(), nullptr));
  info->location = location;
  return NAUTILUS_FILE_INFO(info);
}
NautilusFileInfo* fileInfoFor(const fs::path& path) { return fileInfoFor(g_file_new_for_path(path.c_str())); }

// ---- the module, loaded as Nautilus loads it ---------------------------------------------------

struct LoadedModule {
  GModule* library = nullptr;
  void (*initialize)(GTypeModule*) = nullptr;
  void (*listTypes)(const GType**, int*) = nullptr;
};

// Shared state between loadModule, which receives nothing but the GTypeModule, and menuProvider,
// which needs the function pointers afterwards.
LoadedModule& loadedModule() {
  static LoadedModule module;
  return module;
}

// GTypeModule leaves loading and unloading to a subclass; this one adds no fields and supplies the
// two callbacks.
struct ModuleLoader {
  GTypeModule parent;
};
struct ModuleLoaderClass {
  GTypeModuleClass parent;
};

// Runs inside g_type_module_use, and returning FALSE makes that call fail. The three entry points
// are looked up before the first of them is called, so a library lacking one is rejected without
// having been initialised.
gboolean loadModule(GTypeModule* typeModule) {
  auto& module = loadedModule();
  module.library = g_module_open(KIVO_FINDER_MODULE, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (!module.library) return FALSE;
  gpointer initialize = nullptr;
  gpointer listTypes = nullptr;
  // Looked up to prove that the module exports it; nothing here calls it.
  gpointer shutdown = nullptr;
  if (!g_module_symbol(module.library, "nautilus_module_initialize", &initialize) ||
      !g_module_symbol(module.library, "nautilus_module_list_types", &listTypes) ||
      !g_module_symbol(module.library, "nautilus_module_shutdown", &shutdown)) {
    return FALSE;
  }
  module.initialize = reinterpret_cast<void (*)(GTypeModule*)>(initialize);
  module.listTypes = reinterpret_cast<void (*)(const GType**, int*)>(listTypes);
  // Has to happen during the load, with this type module, because the module registers its dynamic
  // types on it.
  module.initialize(typeModule);
  return TRUE;
}

// Leaves the library mapped, so the function pointers and the code behind the registered types
// stay valid until the process ends.
void unloadModule(GTypeModule*) {}

void initializeLoaderClass(gpointer klass, gpointer) {
  G_TYPE_MODULE_CLASS(klass)->load = loadModule;
  G_TYPE_MODULE_CLASS(klass)->unload = unloadModule;
}

// The module's menu provider, created once per process as Nautilus creates its providers.
NautilusMenuProvider* menuProvider() {
  // The lambda runs once and its result is kept, a null one included: after a failed load later
  // calls return null without trying again.
  static NautilusMenuProvider* provider = []() -> NautilusMenuProvider* {
    static const GTypeInfo info = {
        sizeof(ModuleLoaderClass), nullptr, nullptr, initializeLoaderClass, nullptr, nullptr, sizeof(ModuleLoader),
        0, nullptr, nullptr,
    };
    GType loaderType = g_type_register_static(G_TYPE_TYPE_MODULE, "KivoTestModuleLoader", &info, GTypeFlags(0));
    auto* loader = G_TYPE_MODULE(g_object_new(loaderType, nullptr));
    // Triggers loadModule. Neither this use nor the loader object is given up, since the types
    // registered on the loader depend on it.
    if (!g_type_module_use(loader)) return nullptr;
    const GType* types = nullptr;
    int count = 0;
    loadedModule().listTypes(&types, &count);
    for (int index = 0; index < count; ++index) {
      // Takes the first listed type that implements the menu provider interface; g_type_is_a holds
      // for interfaces as well as for base types.
      if (g_type_is_a(types[index], NAUTILUS_TYPE_MENU_PROVIDER)) {
        return NAUTILUS_MENU_PROVIDER(g_object_new(types[index], nullptr));
      }
    }
    return nullptr;
  }();
  return provider;
}

// ---- reading the items ------------------------------------------------------------------------

struct Item {
  std::string name;
  std::string label;
  // Empty for an item without a submenu.
  std::vector<Item> submenu;
  NautilusMenuItem* object = nullptr;  // owned by the list the test keeps
};

// g_object_get hands out a copy of a string property, which is freed here; a null property reads
// as an empty string.
std::string stringProperty(GObject* object, const char* property) {
  gchar* value = nullptr;
  g_object_get(object, property, &value, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

// Reads a list recursively. The items borrow their menu objects, so the list has to outlive what
// is returned.
std::vector<Item> readItems(GList* list) {
  std::vector<Item> items;
  for (GList* node = list; node; node = node->next) {
    auto* menuItem = NAUTILUS_MENU_ITEM(node->data);
    Item item{stringProperty(G_OBJECT(menuItem), "name"), stringProperty(G_OBJECT(menuItem), "label"), {}, menuItem};
    NautilusMenu* submenu = nullptr;
    // Returns a new reference to the submenu, hence the unref below. The menu item still holds the
    // submenu, which keeps the children's pointers in item.submenu valid.
    g_object_get(menuItem, "menu", &submenu, nullptr);
    if (submenu) {
      GList* children = nautilus_menu_get_items(submenu);
      item.submenu = readItems(children);
      nautilus_menu_item_list_free(children);  // the submenu keeps its own references
      g_object_unref(submenu);
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<std::string> labels(const std::vector<Item>& items) {
  std::vector<std::string> result;
  for (const auto& item : items) result.push_back(item.label);
  return result;
}

// Returns a reference into the given list, so callers pass a list that outlives its use. A missing
// label records a test failure and yields an empty item with a null object; of equal labels the
// first wins.
const Item& itemLabelled(const std::vector<Item>& items, const std::string& label) {
  for (const auto& item : items) {
    if (item.label == label) return item;
  }
  ADD_FAILURE() << "no item " << label;
  static const Item none;
  return none;
}

// Runs the default main context until the condition holds (a guard against a hang, not a timing).
template <class Condition>
bool iterateUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Polls without blocking and sleeps 10 ms when nothing was dispatched. A blocking iteration
    // could wait past the moment the condition holds, because a file written by another process
    // wakes no source here.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10'000);
  }
  return true;
}

// Every byte but the unreserved characters as %XX.
std::string strictlyEncoded(const std::string& text) {
  std::string encoded;
  // Unsigned, because std::isalnum accepts no negative values and %02X would widen a negative char
  // to eight digits. The two bytes of é become %C3%A9 and a slash becomes %2F.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

// A file that does not exist reads as empty, which lets it serve in a wait condition.
std::string readAll(const fs::path& file) {
  std::ifstream input(file);
  return std::string(std::istreambuf_iterator<char>(input), {});
}

struct NautilusModuleTest : ::testing::Test {
  // Runs before the suite's first test, so the configuration is in place when the provider is
  // created and asked for items. XDG_CONFIG_HOME has to be set.
  static void SetUpTestSuite() {
    // Local files only: no GVfs daemons are asked for anything.
    g_setenv("GIO_USE_VFS", "local", TRUE);
    const fs::path config = fs::path(g_getenv("XDG_CONFIG_HOME")) / "group.com.vorlane.kivo";
    fs::create_directories(config);
    std::string items;
    // This order is the order the label lists below expect. The VS Code and terminal items are
    // left out on purpose of the configuration and still appear, at the end of the menu.
    for (const char* type : {"newFile", "openInKivo", "copyPath", "deleteFile", "listHiddenFiles"}) {
      if (!items.empty()) items += ',';
      items += std::string(R"({"id":"","type":")") + type + R"(","isEnabled":true})";
    }
    // A second item of a type already listed, with its own id and title: item names built from the
    // type alone would collide.
    items += R"(,{"id":"again","type":"copyPath","isEnabled":true,"customTitle":"再复制路径"})";
    std::ofstream(config / "RClickConfig.json")
        << R"({"items":[)" << items
        << R"(],"fileTemplates":[{"id":"n","name":"笔记","extensionName":"md","content":"# 笔记\n","isEnabled":true}]})";
  }

  fs::path folder = kivo::test::makeTempDirectory("nautilus");

  // Drops the file objects as soon as the provider has answered, so the items have to work without
  // the test's references when they are activated later.
  std::vector<Item> fileItems(const std::vector<fs::path>& paths) {
    GList* files = nullptr;
    for (const auto& path : paths) files = g_list_append(files, fileInfoFor(path));
    GList* list = nautilus_menu_provider_get_file_items(menuProvider(), files);
    g_list_free_full(files, g_object_unref);
    return keep(list);
  }
  std::vector<Item> backgroundItems(const fs::path& path) {
    NautilusFileInfo* current = fileInfoFor(path);
    GList* list = nautilus_menu_provider_get_background_items(menuProvider(), current);
    g_object_unref(current);
    return keep(list);
  }
  // Holds the list until TearDown, which keeps the object pointers in the returned items usable
  // for the whole test.
  std::vector<Item> keep(GList* list) {
    lists.push_back(list);
    return readItems(list);
  }
  void TearDown() override {
    for (GList* list : lists) nautilus_menu_item_list_free(list);
  }
  std::vector<GList*> lists;
};

const std::vector<std::string> withoutKivo = {"新建文件",          "复制路径",     "删除文件", "不显示隐藏文件",
                                              "再复制路径",        "在 VS Code 中打开", "在终端中打开"};
const std::vector<std::string> withKivo = {"新建文件",       "在 Kivo 中打开", "复制路径",          "删除文件",
                                           "不显示隐藏文件", "再复制路径",     "在 VS Code 中打开", "在终端中打开"};

// Walks depth first, so a submenu's entries are counted along with the items that open them.
void collectNames(const std::vector<Item>& items, std::vector<std::string>& names) {
  for (const auto& item : items) {
    names.push_back(item.name);
    collectNames(item.submenu, names);
  }
}

TEST_F(NautilusModuleTest, OffersItemsForFilesFoldersAndTheBackground) {
  ASSERT_NE(menuProvider(), nullptr) << g_module_error();
  const fs::path file = folder / "a.txt";
  std::ofstream(file) << "a";
  fs::create_directory(folder / "project");

  EXPECT_EQ(labels(fileItems({file})), withoutKivo);
  EXPECT_EQ(labels(fileItems({folder / "project"})), withKivo);
  // One folder in a mixed selection is enough for the item that opens it in Kivo.
  EXPECT_EQ(labels(fileItems({file, folder / "project"})), withKivo);
  // The background's menu has no selection to move to the Trash.
  const auto background = backgroundItems(folder);
  EXPECT_EQ(labels(background), (std::vector<std::string>{"新建文件", "复制路径", "不显示隐藏文件", "再复制路径",
                                                          "在 VS Code 中打开", "在终端中打开"}));
  EXPECT_EQ(background[0].name, "KivoFinder-background-newFile-0");
  EXPECT_EQ(labels(background[0].submenu), std::vector<std::string>{"笔记 (.md)"});

  // Nautilus keeps one action per item name across a window's menus: no name may stand for two items
  // of the selection's and the background's menus together.
  std::vector<std::string> names;
  // The background adds seven names, six items and one template entry. A name used twice would
  // make the set smaller than the vector.
  collectNames(fileItems({folder / "project"}), names);
  collectNames(background, names);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

  // Places that are not local folders get nothing.
  GList* remote = g_list_append(nullptr, fileInfoFor(g_file_new_for_uri("trash:///a.txt")));
  // A null GList is the empty list, so there is nothing to keep or free.
  EXPECT_EQ(nautilus_menu_provider_get_file_items(menuProvider(), remote), nullptr);
  g_list_free_full(remote, g_object_unref);
}

TEST_F(NautilusModuleTest, ActivatingAnItemRunsItsActionOnThatMenusSelection) {
  ASSERT_NE(menuProvider(), nullptr) << g_module_error();
  // The desktop application's stand-in: a desktop entry for the scheme whose program records its URL.
  const fs::path recorded = folder / "recorded-urls";
  const fs::path recorder = folder / "record-url";
  // Appends its first argument as one line, so a second launch would show up as a second line in
  // the comparison below.
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << recorded.string() << "'\n";
  // Includes the execute bit, without which the desktop entry could not start the script.
  fs::permissions(recorder, fs::perms::owner_all);
  const fs::path applications = fs::path(g_get_user_data_dir()) / "applications";
  fs::create_directories(applications);
  std::ofstream(applications / "kivo-url-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Kivo URL recorder\nExec=" << recorder.string()
      << " %u\nMimeType=x-scheme-handler/kivo;\nNoDisplay=true\n";
  std::ofstream(fs::path(g_get_user_config_dir()) / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/kivo=kivo-url-recorder.desktop\n";

  // The space in the name makes the encoding matter: it has to arrive as %20.
  const fs::path project = folder / "my project";
  fs::create_directory(project);
  const auto projectMenu = fileItems({project});
  const auto background = backgroundItems(folder);
  const auto laterMenu = backgroundItems(project);  // built after: changes nothing of the others

  nautilus_menu_item_activate(itemLabelled(projectMenu, "在 Kivo 中打开").object);
  nautilus_menu_item_activate(background[0].submenu.at(0).object);
  // The items only queue their actions: nothing has happened before the main loop runs.
  EXPECT_FALSE(fs::exists(folder / "笔记.md"));
  // The template file and the URL are written independently, so both are awaited. The recording
  // has to be non-empty, not just present, because the shell creates it before printf writes.
  ASSERT_TRUE(iterateUntil([&] { return fs::exists(folder / "笔记.md") && !readAll(recorded).empty(); }));
  EXPECT_EQ(readAll(folder / "笔记.md"), "# 笔记\n");
  EXPECT_EQ(readAll(recorded), "kivo://finder/open-project?path=" + strictlyEncoded(project.string()) + "\n");
  // The new file went to the folder the background menu was opened on, not to the one the later
  // menu was built for.
  EXPECT_TRUE(fs::is_empty(project));
  (void)laterMenu;
}

TEST(FinderDesktopServicesTest, TrashIsTheFreedesktopTrashOfTheHome) {
  // Set again because this test runs outside the fixture and may be the first to use GIO.
  g_setenv("GIO_USE_VFS", "local", TRUE);
  const auto services = kivo::kivo_finder_nautilus::makeDesktopServices();
  const fs::path folder = kivo::test::makeTempDirectory("trash");
  const fs::path file = folder / "old notes.txt";
  std::ofstream(file) << "bye";

  EXPECT_EQ(services.trash->moveToTrash(file), std::nullopt);
  // The freedesktop layout: the item itself lies under files, and a .trashinfo file of the same
  // name under info records where it came from.
  const fs::path trash = fs::path(g_get_user_data_dir()) / "Trash";
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(readAll(trash / "files" / "old notes.txt"), "bye");
  EXPECT_NE(readAll(trash / "info" / "old notes.txt.trashinfo").find("Path="), std::string::npos);

  const auto error = services.trash->moveToTrash(folder / "missing");
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->description.empty());
  // Comparing error codes compares their categories too, so the error has to arrive in the generic
  // category and not just with the same number.
  EXPECT_EQ(error->code, std::make_error_code(std::errc::no_such_file_or_directory));  // for the advice
}

}  // namespace
