#include "ProviderChatSection/ChatSectionHostView.hpp"

#include <limits>
#include <utility>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/AppViewModifiers.hpp"
#include "KivoUI/Controls/AppPanelBar.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Controls/AppToolbarContainer.hpp"
#include "KivoUICore/Paint.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"

namespace kivo::provider_chat_section {

using namespace ui_core;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

AnyView made(const AnyViewFactory& make) { return make ? make() : AnyView(); }

std::vector<AnyView> controls(const std::vector<ChatSectionBarItem>& items) {
  std::vector<AnyView> views;
  views.reserve(items.size());
  for (const auto& item : items) views.push_back(made(item.makeView).id(item.id));
  return views;
}

AnyView divider() { return AnyView(kivo_ui::AppDivider{Axis::horizontal}); }

kivo_ui::AppSurfaceStyle panel() { return kivo_ui::AppSurfaceStyle::of(kivo_ui::AppSurfaceStyle::Kind::panel); }

// The 40-point header bar: leading controls, a spacer, trailing controls; shown also when empty.
struct ChatHeaderRow {
  std::vector<ChatSectionBarItem> leading;
  std::vector<ChatSectionBarItem> trailing;
  AnyView body() const {
    std::vector<AnyView> row = controls(leading);
    row.push_back(Spacer(0));
    for (auto& view : controls(trailing)) row.push_back(std::move(view));
    AnyView content = HStack(std::move(row), {.spacing = 8});
    return kivo_ui::appBottomDivider(AnyView(kivo_ui::AppToolbarContainer(40, panel(), EdgeInsets{8, 10, 8, 10}, [content] { return content; })))
        .accessibilityIdentifier("chat.header");
  }
};

// The sections of the main stack. Expanding entries (the fillers, or the first one when there is
// none) take the spare height between them; the others keep their own height.
struct ChatStackView {
  std::vector<ChatStackEntry> entries;
  AnyView body() const {
    AnyView rows = ForEach(entries, [](const ChatStackEntry& entry) { return entry.item.id; },
                           [](const ChatStackEntry& entry) {
                             AnyView section = made(entry.item.makeView)
                                                   .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::top()})
                                                   .frame(entry.expands ? FlexibleFrame{.maxHeight = infinity,
                                                                                        .alignment = Alignment::top()}
                                                                        : FlexibleFrame{.alignment = Alignment::top()})
                                                   .layoutPriority(entry.expands ? 1 : 0);
                             if (!entry.showsTrailingDivider) return section;
                             return Group({std::move(section), divider()});
                           });
    // Over blank space that takes the spare height: the core's stacks measure a frame's
    // flexibility with an unbounded offer, at which an open frame reports only its content's
    // height, so without it the column would shrink to its content (also when empty).
    return ZStack({ColorView(clearColor), VStack({std::move(rows)}, {.spacing = 0})
                                              .frame(FlexibleFrame{.maxHeight = infinity, .alignment = Alignment::top()})},
                  Alignment::top());
  }
};

// The pinned sections at the column's foot, each its own height.
struct ChatBottomFixedView {
  std::vector<ChatBottomFixedEntry> entries;
  AnyView body() const {
    AnyView rows = ForEach(entries, [](const ChatBottomFixedEntry& entry) { return entry.item.id; },
                           [](const ChatBottomFixedEntry& entry) {
                             AnyView section = made(entry.item.makeView)
                                                   .frame(FlexibleFrame{.maxWidth = infinity,
                                                                        .alignment = Alignment::bottom()});
                             if (!entry.showsTrailingDivider) return section;
                             return Group({std::move(section), divider()});
                           });
    return VStack({std::move(rows)}, {.spacing = 0});
  }
};

// The 44-point bar under the column; nothing at all without controls.
struct ChatActionBarView {
  std::vector<ChatSectionBarItem> leading;
  std::vector<ChatSectionBarItem> trailing;
  AnyView body() const {
    if (leading.empty() && trailing.empty()) return EmptyView();
    std::vector<AnyView> row = controls(leading);
    row.push_back(Spacer(0));
    row.push_back(HStack(controls(trailing), {.spacing = 12}));
    AnyView content = HStack(std::move(row), {.spacing = 12})
                          .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
    return kivo_ui::appTopDivider(AnyView(kivo_ui::AppToolbarContainer(44, panel(), EdgeInsets{6, 10, 6, 10}, [content] { return content; })))
        .accessibilityIdentifier("chat.actionBar");
  }
};

}  // namespace

AnyView ChatToolbarRow::body() const {
  // The core's scroll view never overscrolls, so a strip that fits stays put and only a wider one
  // moves: the size-based bounce needs no modifier here.
  AnyView strip = ScrollView(HStack(controls(items), {.spacing = 8}).fixedSize(true, false), Axes{true, false}, false);
  return AnyView(kivo_ui::AppPanelBar([strip] { return strip; })).accessibilityIdentifier("chat.toolbar");
}

AnyView ChatSectionHostView::body(ViewContext& context) const {
  context.observe(provider);
  const auto layout = provider->hostLayout();
  AnyView column;
  if (layout.showsContent) {
    std::vector<AnyView> rows;
    if (layout.showsHeaderRow) {
      rows.push_back(AnyView(ChatHeaderRow{layout.headerLeading, layout.headerTrailing}));
      rows.push_back(AnyView(ChatToolbarRow{layout.toolbarStrip}));
    }
    rows.push_back(AnyView(ChatStackView{layout.stack}).frame(FlexibleFrame{.maxHeight = infinity}));
    if (layout.showsDividerAboveBottomFixed) rows.push_back(divider());
    rows.push_back(AnyView(ChatBottomFixedView{layout.bottomFixed}));
    rows.push_back(AnyView(ChatActionBarView{layout.actionLeading, layout.actionTrailing}));
    column = VStack(std::move(rows), {.spacing = 0})
                 .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})
                 .accessibilityElement(AccessibilityChildBehavior::contain)
                 .accessibilityIdentifier("chat.column");
    // A screen reader meets the column as a group named after the chat's context.
    if (const auto context = provider->activeContext()) column = column.accessibilityLabel(context->title);
  } else {
    column = EmptyView();
  }
  return layout.wrap(std::move(column));
}

}  // namespace kivo::provider_chat_section
