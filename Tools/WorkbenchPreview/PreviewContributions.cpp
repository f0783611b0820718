/*
 * Supplies the sample content of a workbench: rail tabs, toolbar items, activity bar entries and
 * the pane around the chat column. The rail and toolbar items carry factories that build their
 * view when called, while the activity entries hold a ready-made page and hand it to the content
 * provider on activation. The views here observe the theme inside body and take their colours from
 * it there, rather than storing colours. Callbacks that reach the toast or content service lock a
 * weak pointer first and do nothing once the service is gone.
 */
#include "WorkbenchPreview/PreviewContributions.hpp"

#include <string>
#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoThemePack/ThemeSettingsPage.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "ProviderContentView/ContentViewProviding.hpp"
#include "ProviderDocsView/DocsViewProviding.hpp"
#include "ProviderTheme/ThemeProviding.hpp"
#include "ProviderToast/ToastProviding.hpp"
#include "WorkbenchPreview/PreviewWorkbench.hpp"

namespace kivo::workbench_preview {

using namespace ui_core;
namespace typography = kivo_ui::AppTypography;

namespace {

// A list of labelled rows with a symbol each, as a file list or an outline shows them.
struct SampleList {
  std::string heading;
  std::vector<std::pair<std::string, std::string>> rows;  // symbol, title
  bool operator==(const SampleList&) const = default;
  // The heading goes in first, then the rows in their given order; with no rows, just the heading
  // is left at the top.
  AnyView body(ViewContext& context) const {
    const auto theme = kivo_ui::observeTheme(context).wrappedValue();
    std::vector<AnyView> items{Text(heading).font(typography::captionMedium).foregroundColor(theme->textSecondary()).padding(EdgeInsets{12, 12, 6, 12})};
    // The fixed symbol width makes the titles start at the same place even though symbols differ
    // in width. A long title is held to one line so that the row height stays even.
    for (const auto& [symbol, title] : rows)
      items.push_back(HStack({Symbol(symbol).foregroundColor(theme->primary()).frame(18.0, std::nullopt),
                              Text(title).font(typography::subheadline).foregroundColor(theme->textPrimary()).lineLimit(1), Spacer()},
                             {.spacing = 8})
                          .padding(EdgeInsets{5, 12, 5, 12}));
    items.push_back(Spacer());
    return VStack(std::move(items), {.alignment = HorizontalAlignment::leading, .spacing = 0})
        .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
  }
};

// A page of the sample workspace: a title, a line of explanation and a few paragraphs, in the
// scripts a workbench has to lay out (Latin, CJK, right-to-left).
struct SampleWorkspacePage {
  bool operator==(const SampleWorkspacePage&) const = default;
  AnyView body(ViewContext& context) const {
    const auto theme = kivo_ui::observeTheme(context).wrappedValue();
    // The width stays flexible while the height follows the text, so a paragraph wraps onto more
    // lines instead of being cut when the column is narrow. The theme is captured by reference, so
    // the lambda must not outlive this body call.
    auto paragraph = [&](std::string text) {
      return Text(std::move(text)).font(typography::subheadline).foregroundColor(theme->textSecondary()).fixedSize(false, true);
    };
    // The inner frame widens the content to the scroll view, which keeps short text at the leading
    // edge instead of centred.
    return ScrollView(VStack({Text("main.cpp").font(kivo_ui::AppTypography::title2Semibold).foregroundColor(theme->textPrimary()),
                              paragraph("The workbench hosts one page per activity: pick one in the bar on the left, resize "
                                        "the side rail and the assistant column by their dividers."),
                              AnyView(kivo_ui::AppDivider{Axis::horizontal}),
                              paragraph("工作台为每个活动显示一个页面。"),
                              paragraph("مساحة العمل تعرض صفحة لكل نشاط."),
                              RoundedRectangle(8, theme->primary().withOpacity(0.10))
                                  .frame(std::nullopt, 96.0)
                                  .overlay(Text("int main() { return 0; }")
                                               .font(Font::monospaced(TextStyle::callout))
                                               .foregroundColor(theme->textPrimary()))},
                             {.alignment = HorizontalAlignment::leading, .spacing = 14})
                          .padding(24)
                          .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()}))
        .accessibilityIdentifier("preview.workspace");
  }
};

// The trailing column: the chat column on the theme's surface.
struct ChatColumnPane {
  // Built by the caller; this pane adds only the frame, the background and an identifier.
  AnyView column;
  AnyView body(ViewContext& context) const {
    const auto theme = kivo_ui::observeTheme(context).wrappedValue();
    // The frame comes before the background so that the surface colour fills the whole pane, even
    // where the column itself is smaller.
    return column.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})
        .background(ColorView(theme->surface()))
        .accessibilityIdentifier("preview.assistant");
  }
};

// A toolbar control: a symbol, optionally with a title.
struct SampleToolbarButton {
  std::string symbol;
  std::string title;
  bool operator==(const SampleToolbarButton&) const = default;
  AnyView body(ViewContext& context) const {
    const auto theme = kivo_ui::observeTheme(context).wrappedValue();
    // An empty title puts an empty view in the text's place, leaving the symbol alone.
    return HStack({Symbol(symbol).foregroundColor(theme->textSecondary()),
                   title.empty() ? AnyView() : Text(title).font(typography::subheadlineMedium).foregroundColor(theme->textPrimary())},
                  {.spacing = 6})
        .padding(EdgeSet::horizontal, 6);
  }
};

// The docs registry's pages: a list of the about and manual pages beside the chosen one.
struct SampleDocsPage {
  // Must not be null, since body dereferences it unchecked; sampleActivityBarItems makes this page
  // only when the registry was found. Equality compares the pointer, so two pages are equal when
  // they share one registry, whatever its entries are.
  std::shared_ptr<provider_docs_view::DocsViewProviding> docs;
  bool operator==(const SampleDocsPage&) const = default;
  AnyView body(ViewContext& context) const {
    const auto theme = kivo_ui::observeTheme(context).wrappedValue();
    const auto chosen = context.state<std::string>("");
    // Collected anew on each body call, about pages first. The prefix keeps keys distinct when
    // both lists use the same id: "intro" becomes "about:intro" and "manual:intro".
    std::vector<std::pair<std::string, provider_docs_view::DocsEntry>> pages;
    for (const auto& entry : docs->aboutEntries()) pages.emplace_back("about:" + entry.id, entry);
    for (const auto& entry : docs->manualEntries()) pages.emplace_back("manual:" + entry.id, entry);
    // Has to return before pages.front() is read below, which is undefined on an empty vector.
    if (pages.empty()) return AnyView(kivo_ui::AppEmptyState::make("doc.text", kivo_ui::ContentText::verbatim("No pages"), std::nullopt,
                                                                   kivo_ui::AppEmptyState::Size::regular));
    // As long as the stored key is empty, the first page is shown without being written to the
    // state.
    const std::string shown = chosen.get().empty() ? pages.front().first : chosen.get();
    std::vector<AnyView> list;
    AnyView page;
    for (const auto& [key, entry] : pages) {
      const bool selected = key == shown;
      // Only the selected entry's view is built; the others contribute just a title. An entry
      // without a makeView function leaves the page blank.
      if (selected && entry.makeView) page = entry.makeView();
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // "about:manual:x" still counts as an about page.
      const std::string title = (key.rfind("manual:", 0) == 0 ? "Manual · " : "About · ") + entry.name;
      // The action takes its own copy of the key, because the pages vector is gone by the time the
      // button is pressed.
      list.push_back(Button(Text(title)
                                .font(typography::subheadline)
                                .foregroundColor(selected ? theme->primary() : theme->textPrimary())
                                .padding(EdgeInsets{6, 12, 6, 12})
                                .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()}),
                            [chosen, key = key] { chosen.set(key); })
                         .id(key));
    }
    // Equal minimum and maximum widths pin the list at 200, and the page takes the rest. Using the
    // shown key as the scroll view's id gives each page its own identity, so one page's scroll
    // position is not carried to the next.
    return HStack({VStack(std::move(list), {.alignment = HorizontalAlignment::leading, .spacing = 2}).padding(EdgeSet::vertical, 12)
                       .frame(FlexibleFrame{.minWidth = 200, .maxWidth = 200, .maxHeight = infinity, .alignment = Alignment::top()}),
                   AnyView(kivo_ui::AppDivider{Axis::vertical}),
                   ScrollView(page.padding(24).frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()}))
                       .id(shown)},
                  {.spacing = 0})
        .accessibilityIdentifier("preview.docs");
  }
};

}  // namespace

// The factories capture nothing, so the returned items can be kept for as long as the caller
// likes.
std::vector<provider_rail_view::RailTabItem> sampleRailTabs() {
  using provider_rail_view::RailTabItem;
  using provider_rail_view::RailViewCategory;
  return {
      RailTabItem{"kivo-preview.files", RailViewCategory::fileTree, "Files", "folder", 0,
                  [] {
                    return AnyView(SampleList{"Files", {{"doc.text", "main.cpp"}, {"doc.text", "Workbench.cpp"}, {"folder", "Tests"},
                                                        {"doc.text", "README.md"}}});
                  }},
      RailTabItem{"kivo-preview.outline", RailViewCategory::general, "Outline", "list.bullet", 1,
                  [] { return AnyView(SampleList{"Outline", {{"function", "main"}, {"function", "boot"}}}); }},
  };
}

std::vector<provider_toolbar::ToolbarItem> sampleToolbarItems(std::shared_ptr<provider_toast::ToastProviding> toasts) {
  using provider_toolbar::ToolbarItem;
  using provider_toolbar::ToolbarItemCategory;
  using provider_toolbar::ToolbarPlacement;
  return {
      ToolbarItem{"kivo-preview.project", "Project", ToolbarPlacement::leading, ToolbarItemCategory::global, std::nullopt, 0,
                  [] { return AnyView(SampleToolbarButton{"folder", "kivo"}); }},
      ToolbarItem{"kivo-preview.search", "Search", ToolbarPlacement::center, ToolbarItemCategory::global, std::nullopt, 0,
                  [] { return AnyView(SampleToolbarButton{"magnifyingglass", "Search"}); }},
      ToolbarItem{"kivo-preview.settings", "Settings", ToolbarPlacement::trailing, ToolbarItemCategory::global, std::nullopt, 300,
                  [toasts] {
                    // The button's action holds the service weakly, so a button still on screen
                    // does not keep it alive. With a null service the lock fails and a press does
                    // nothing.
                    std::weak_ptr<provider_toast::ToastProviding> weak = toasts;
                    return Button(AnyView(SampleToolbarButton{"gearshape", ""}), [weak] {
                             if (const auto target = weak.lock())
                               target->show("Settings", std::string("The desktop application opens its settings window."),
                                            provider_toast::KivoToastStyle::info, std::nullopt);
                           })
                        .accessibilityLabel("Settings");
                  }},
  };
}

AnyView trailingChatPane(AnyView chatColumn) { return AnyView(ChatColumnPane{std::move(chatColumn)}); }

// The kernel must not be null, as it is dereferenced here. Providers are looked up once, during
// this call, so they have to be registered beforehand.
std::vector<provider_activity_bar::ActivityBarItem> sampleActivityBarItems(
    const std::shared_ptr<provider_content_view::ContentViewProviding>& content,
    const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) {
  using provider_activity_bar::ActivityBarItem;
  std::weak_ptr<provider_content_view::ContentViewProviding> weakContent = content;
  // Returns a handler that carries its page by value, so every activation of an entry sets the
  // same page again.
  auto showing = [weakContent](AnyView page) {
    return [weakContent, page](ActivityBarItem::ActivationState state) {
      const auto target = weakContent.lock();
      // Other state changes are ignored: leaving an entry clears nothing, and its page stays until
      // another entry's handler replaces it.
      if (target && state == ActivityBarItem::ActivationState::activated) target->setContentView(page);
    };
  };
  ActivityBarItem workspace{PreviewWorkbench::workbenchEntry, "Workspace", "folder", 0};
  workspace.onActivationChanged = showing(AnyView(SampleWorkspacePage{}));
  ActivityBarItem themes{PreviewWorkbench::themesEntry, "Themes", "paintpalette", 10};
  themes.onActivationChanged =
      showing(AnyView(kivo_theme_pack::ThemeSettingsDetailView{kernel->resolveProvider<provider_theme::ThemeProviding>()}));
  ActivityBarItem docs{PreviewWorkbench::docsEntry, "Docs", "doc.text", 20};
  // Without a docs registry the entry still appears in the bar but gets no handler here, so
  // choosing it leaves the current page in place.
  if (const auto registry = kernel->resolveProvider<provider_docs_view::DocsViewProviding>())
    docs.onActivationChanged = showing(AnyView(SampleDocsPage{registry}));
  return {std::move(workspace), std::move(themes), std::move(docs)};
}

}  // namespace kivo::workbench_preview
