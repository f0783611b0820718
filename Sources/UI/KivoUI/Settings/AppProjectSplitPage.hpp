#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The label of a settings list row: `systemImage` at 13 semibold (the accent colour when
// `accented`, else the secondary one) on a 24-point tile of the primary colour at 6 %, the title
// (13 medium, primary colour, one line) over the subtitle (11, secondary, one line) and a spacer.
struct AppTiledRowLabel {
  std::string systemImage;
  std::string title;
  std::string subtitle;
  bool accented = false;
  bool operator==(const AppTiledRowLabel&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A settings page of the workspace's projects: a header bar (the selected project's name under a
// folder symbol, a spacer, `headerButtons`), a divider, then a 300-point projects column beside a
// detail column headed by `detailSymbol` and `detailTitle` over `detail`. The page reaches across
// the scaffold's side margins to both edges; callers wrap it in their scaffold.
struct AppProjectSplitPage {
  struct Project {
    std::string name;
    std::string path;
  };

  std::vector<Project> projects;  // in the order shown
  std::optional<std::string> selectedPath;
  std::optional<std::string> selectedName;  // the header's label; none without a listed selection
  std::string noProjectsText;
  std::function<void(const std::string& path)> choose;
  std::vector<ui_core::AnyView> headerButtons;
  std::string detailSymbol;
  std::string detailTitle;
  ui_core::AnyView detail;
  std::string identifier;  // prefix of the page's accessibility identifiers

  // What the detail column shows in place of its rows: a small spinner, or an empty state of the
  // regular size without description, each filling the column.
  static ui_core::AnyView loadingDetail();
  static ui_core::AnyView emptyDetail(std::string systemImage, std::string title);

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
