// A right-click's items as Nautilus asks for them: the built module opened with g_module_open, its
// menu provider asked for the items of one selected file (a small NautilusFileInfo type over a local
// path) and the returned list freed, with each configuration file of FinderBenchmarkConfigurations.
// Nautilus asks for the items at every change of the selection, on its main thread.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>
#include <unistd.h>

extern "C" {
#include <nautilus-extension.h>
}

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FinderBenchmarkConfigurations.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kivo::kivo_finder;

struct BenchFileInfo {
  GObject parent;
  GFile* location;
};
struct BenchFileInfoClass {
  GObjectClass parent;
};

GType benchFileInfoType();

GFile* fileLocation(NautilusFileInfo* info) {
  return G_FILE(g_object_ref(G_TYPE_CHECK_INSTANCE_CAST(info, benchFileInfoType(), BenchFileInfo)->location));
}

void initializeFileInfo(gpointer interface, gpointer) {
  static_cast<NautilusFileInfoInterface*>(interface)->get_location = fileLocation;
}

void finalizeFileInfo(GObject* object) {
  g_object_unref(reinterpret_cast<BenchFileInfo*>(object)->location);
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void initializeFileInfoClass(gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = finalizeFileInfo; }

GType benchFileInfoType() {
  static const GType type = [] {
    static const GTypeInfo info = {
        sizeof(BenchFileInfoClass), nullptr, nullptr, initializeFileInfoClass, nullptr, nullptr,
        sizeof(BenchFileInfo),      0,       nullptr, nullptr,
    };
    GType registered = g_type_register_static(G_TYPE_OBJECT, "KivoBenchFileInfo", &info, GTypeFlags(0));
    static const GInterfaceInfo fileInfo = {initializeFileInfo, nullptr, nullptr};
    g_type_add_interface_static(registered, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
    return registered;
  }();
  return type;
}

// ---- the module, loaded as Nautilus loads it ----

struct Loader {
  GTypeModule parent;
};
struct LoaderClass {
  GTypeModuleClass parent;
};

void (*listTypes)(const GType**, int*) = nullptr;

gboolean loadModule(GTypeModule* typeModule) {
  GModule* library = g_module_open(KIVO_FINDER_MODULE, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  gpointer initialize = nullptr;
  gpointer list = nullptr;
  if (!library || !g_module_symbol(library, "nautilus_module_initialize", &initialize) ||
      !g_module_symbol(library, "nautilus_module_list_types", &list)) {
    return FALSE;
  }
  listTypes = reinterpret_cast<void (*)(const GType**, int*)>(list);
  reinterpret_cast<void (*)(GTypeModule*)>(initialize)(typeModule);
  return TRUE;
}

void unloadModule(GTypeModule*) {}

void initializeLoaderClass(gpointer klass, gpointer) {
  G_TYPE_MODULE_CLASS(klass)->load = loadModule;
  G_TYPE_MODULE_CLASS(klass)->unload = unloadModule;
}

// A private configuration folder (set before the module first reads where its file lies), the
// module's menu provider and one selected file.
struct Nautilus {
  fs::path root = fs::temp_directory_path() / ("kivo-finder-bench-nautilus-" + std::to_string(::getpid()));
  fs::path config = root / "config" / "group.com.vorlane.kivo" / "RClickConfig.json";
  fs::path selected = root / "notes.txt";
  NautilusMenuProvider* provider = nullptr;
  int configured = -1;

  Nautilus() {
    fs::create_directories(config.parent_path());
    std::ofstream(selected) << "x";
    g_setenv("XDG_CONFIG_HOME", (root / "config").c_str(), TRUE);
    g_setenv("GIO_USE_VFS", "local", TRUE);
    static const GTypeInfo info = {
        sizeof(LoaderClass), nullptr, nullptr, initializeLoaderClass, nullptr, nullptr, sizeof(Loader), 0, nullptr,
        nullptr,
    };
    GType loaderType = g_type_register_static(G_TYPE_TYPE_MODULE, "KivoBenchModuleLoader", &info, GTypeFlags(0));
    auto* loader = G_TYPE_MODULE(g_object_new(loaderType, nullptr));
    if (!g_type_module_use(loader)) return;
    const GType* types = nullptr;
    int count = 0;
    listTypes(&types, &count);
    for (int index = 0; index < count; ++index) {
      if (g_type_is_a(types[index], NAUTILUS_TYPE_MENU_PROVIDER)) {
        provider = NAUTILUS_MENU_PROVIDER(g_object_new(types[index], nullptr));
      }
    }
  }
  ~Nautilus() { fs::remove_all(root); }

  // Written once per configuration: google-benchmark runs a benchmark several times over.
  void configure(Configuration kind) {
    if (configured == static_cast<int>(kind)) return;
    configured = static_cast<int>(kind);
    fs::remove(config);
    if (kind != Configuration::none) std::ofstream(config) << configurationText(kind);
  }
};

Nautilus& nautilus() {
  static Nautilus instance;
  return instance;
}

void RightClickItems(benchmark::State& state) {
  auto& host = nautilus();
  if (!host.provider) {
    state.SkipWithError("the module could not be loaded");
    return;
  }
  host.configure(static_cast<Configuration>(state.range(0)));
  GList* files = g_list_append(nullptr, g_object_new(benchFileInfoType(), nullptr));
  reinterpret_cast<BenchFileInfo*>(files->data)->location = g_file_new_for_path(host.selected.c_str());
  // The first request after the file was written reads it; the benchmark measures the ones after.
  nautilus_menu_item_list_free(nautilus_menu_provider_get_file_items(host.provider, files));
  std::size_t items = 0;
  for (auto _ : state) {
    GList* list = nautilus_menu_provider_get_file_items(host.provider, files);
    items = g_list_length(list);
    nautilus_menu_item_list_free(list);
  }
  g_list_free_full(files, g_object_unref);
  state.counters["top_level_items"] = static_cast<double>(items);
}
BENCHMARK(RightClickItems)
    ->ArgName("configuration")
    ->Arg(static_cast<int>(Configuration::none))
    ->Arg(static_cast<int>(Configuration::largestAccepted))
    ->Arg(static_cast<int>(Configuration::threeThousandEntries))
    ->Arg(static_cast<int>(Configuration::seventeenMegabytes))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
