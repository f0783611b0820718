#include "KitFileTree/FileTreeKitLocalization.hpp"

#include "KitFileSystem/WorkspaceFileKitLocalization.hpp"

namespace kivo::kit_file_tree {

// The file-tree texts sit in the file-system kit's table, so the lookup is the kit's one.
std::string FileTreeKitLocalization::string(std::string_view key, const std::filesystem::path& bundle,
                                            const localization_kit::Locale& locale) {
  return kit_file_system::WorkspaceFileKitLocalization::localized(key, bundle, locale);
}

}  // namespace kivo::kit_file_tree
