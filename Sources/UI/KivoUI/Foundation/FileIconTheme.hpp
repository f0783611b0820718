#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kivo::kivo_ui {

// What a file browser knows of an entry when it asks a file-icon theme for its icon.
struct KivoFileIconContext {
  std::filesystem::path url;
  std::string fileName;
  // Without the dot.
  std::string fileExtension;
  bool isDirectory = false;
  bool isExpanded = false;
  // Decided by the caller.
  bool isSwiftPackageDirectory = false;
  std::string projectRootPath;
};

// An icon: a symbol of the platform's set, or an image asset of a resource bundle (none: the
// application's own resources).
struct KivoFileIcon {
  struct SystemImage {
    std::string name;
    bool operator==(const SystemImage&) const = default;
  };
  struct AssetImage {
    std::string name;
    std::optional<std::filesystem::path> bundle;
    bool operator==(const AssetImage&) const = default;
  };

  std::variant<SystemImage, AssetImage> image;

  static KivoFileIcon systemImage(std::string name) { return {SystemImage{std::move(name)}}; }
  static KivoFileIcon assetImage(std::string name, std::optional<std::filesystem::path> bundle = std::nullopt) {
    return {AssetImage{std::move(name), std::move(bundle)}};
  }

  bool operator==(const KivoFileIcon&) const = default;
};

struct KivoFolderFileIcon {
  KivoFileIcon collapsed;
  KivoFileIcon expanded;

  // Two symbols, the collapsed one first.
  static KivoFolderFileIcon symbols(std::string collapsed, std::string expanded) {
    return {KivoFileIcon::systemImage(std::move(collapsed)), KivoFileIcon::systemImage(std::move(expanded))};
  }
  const KivoFileIcon& icon(bool isExpanded) const { return isExpanded ? expanded : collapsed; }

  bool operator==(const KivoFolderFileIcon&) const = default;
};

// A file-icon theme. Computed in memory from the entry's facts; nothing touches the file system.
class KivoFileIconThemeContributor {
 public:
  virtual ~KivoFileIconThemeContributor() = default;

  virtual const std::string& id() const = 0;
  virtual const std::string& displayName() const = 0;
  // The theme's own icon for the entry, or none: the caller then shows the defaults below.
  virtual std::optional<KivoFileIcon> icon(const KivoFileIconContext& context) const = 0;
  virtual KivoFileIcon defaultFileIcon() const = 0;
  virtual KivoFileIcon defaultFolderIcon(bool isExpanded) const = 0;
};

// A theme of three lookup tables. Lookups lower-case the entry's name and extension, so only
// lower-case keys can ever match; keys are taken as given.
class KivoRuleBasedFileIconThemeContributor final : public KivoFileIconThemeContributor {
 public:
  KivoRuleBasedFileIconThemeContributor(std::string id, std::string displayName,
                                        std::map<std::string, KivoFileIcon> fileNameIcons,
                                        std::map<std::string, KivoFileIcon> extensionIcons,
                                        std::map<std::string, KivoFolderFileIcon> folderIcons, KivoFileIcon defaultFile,
                                        KivoFolderFileIcon defaultFolder);

  const std::string& id() const override { return id_; }
  const std::string& displayName() const override { return displayName_; }
  // A file: by whole name, then by extension. A folder: a package folder gets "shippingbox" (or
  // "shippingbox.fill" expanded) before anything else, any other folder the table of its name.
  std::optional<KivoFileIcon> icon(const KivoFileIconContext& context) const override;
  KivoFileIcon defaultFileIcon() const override { return defaultFile_; }
  KivoFileIcon defaultFolderIcon(bool isExpanded) const override { return defaultFolder_.icon(isExpanded); }

 private:
  std::string id_;
  std::string displayName_;
  std::map<std::string, KivoFileIcon> fileNameIcons_;
  std::map<std::string, KivoFileIcon> extensionIcons_;
  std::map<std::string, KivoFolderFileIcon> folderIcons_;
  KivoFileIcon defaultFile_;
  KivoFolderFileIcon defaultFolder_;
};

// The built-in file-icon theme: twelve file names, twenty-eight extensions and the folders
// ".github", "source", "sources", "src", "test" and "tests", with "doc" for files and
// "folder" / "folder.fill" for folders.
class KivoDefaultFileIconThemeContributor final : public KivoFileIconThemeContributor {
 public:
  KivoDefaultFileIconThemeContributor(std::string id, std::string displayName);

  const std::string& id() const override { return id_; }
  const std::string& displayName() const override { return displayName_; }
  std::optional<KivoFileIcon> icon(const KivoFileIconContext& context) const override { return rules_.icon(context); }
  KivoFileIcon defaultFileIcon() const override { return rules_.defaultFileIcon(); }
  KivoFileIcon defaultFolderIcon(bool isExpanded) const override { return rules_.defaultFolderIcon(isExpanded); }
  const KivoRuleBasedFileIconThemeContributor& rules() const { return rules_; }

  // The default tables with the overrides merged in: an override's key is lower-cased (of two that
  // coincide then, the later in key order wins) and replaces the default row of that key or adds
  // one. The source folders show `defaultFolder`.
  static KivoRuleBasedFileIconThemeContributor makeRules(std::string id, std::string displayName,
                                                         KivoFileIcon defaultFile, KivoFolderFileIcon defaultFolder,
                                                         const std::map<std::string, KivoFolderFileIcon>& folderIcons,
                                                         const std::map<std::string, KivoFileIcon>& fileNameIcons,
                                                         const std::map<std::string, KivoFileIcon>& extensionIcons);
  // The default table's symbol for an extension (of any case), or none.
  static std::optional<std::string> symbolName(std::string_view fileExtension);

 private:
  std::string id_;
  std::string displayName_;
  KivoRuleBasedFileIconThemeContributor rules_;
};

}  // namespace kivo::kivo_ui
