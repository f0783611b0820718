/*
 * Draws a row of session tabs above a stack of terminal screens, both built from the sessions held
 * in a shared view model. The model and each of its sessions are observed, so a change in either
 * builds the body again, while clicks and keys go back to the model through weak pointers. The two
 * wrapper views at the end feed in the observed project path and choose between the main and the
 * bottom-panel model. That path then goes to the model when the view appears, when it changes and
 * when a tab is added.
 */
#include "TerminalPlugin/TerminalMainView.hpp"

#include <limits>
#include <vector>

#include "KitTerminalCore/TerminalSessionViews.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "TerminalPlugin/TerminalPlugin.hpp"

namespace kivo::terminal_plugin {

namespace {

using namespace ui_core;
using kit_terminal_core::TerminalSessionContainerView;
using kivo_ui::AppSurfaceStyle;

constexpr double infinity = std::numeric_limits<double>::infinity();

// Used for both the empty message and the session stack, so the area below the tabs takes the same
// room in either case.
FlexibleFrame filling() {
  FlexibleFrame frame;
  frame.maxWidth = infinity;
  frame.maxHeight = infinity;
  return frame;
}

// Also true for the empty string, since nothing is found there either: "" and " \n" are blank, "
// a" is not. Only ASCII white space counts.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos; }

// The tab keys of this desktop's terminals, taken before the shell sees them: Ctrl+Shift+T opens a
// tab, Ctrl+Shift+W closes the selected one and Alt+1 to Alt+9 select the first nine (the back end
// reports Ctrl as the command modifier and Alt as the option one).
constexpr KeyboardShortcut newTabKey{Key::character_(U't'), KeyModifier::command | KeyModifier::shift};
// Attached to the selected tab alone, so one close key at most is present at a time.
constexpr KeyboardShortcut closeTabKey{Key::character_(U'w'), KeyModifier::command | KeyModifier::shift};
// The index counts from zero and must stay below 9: 0 gives '1', 8 gives '9', while 9 would
// already give ':'.
KeyboardShortcut selectTabKey(std::size_t index) { return {Key::character_(U'1' + char32_t(index)), KeyModifier::option}; }

// A view that takes no room and does `action` on `shortcut`, for a key without a control of its own.
AnyView keyOnly(KeyboardShortcut shortcut, std::function<void()> action) {
  // Hidden from accessibility because the tab it sits behind already offers the same selection,
  // and an empty extra element would only confuse.
  return Rectangle(clearColor).frame(0, 0).onTapGesture(std::move(action)).keyboardShortcut(shortcut).accessibilityHidden();
}

}  // namespace

std::optional<std::string> TerminalMainView::resolvedProjectPath() const {
  std::optional<std::string> path = projectPath;
  // The provider is asked only when no fixed path is set. A fixed path of "  " therefore ends as
  // no path, without falling back to the provider.
  if (!path && projectProvider) path = projectProvider->currentProjectPath();
  if (!path || blank(*path)) return std::nullopt;
  return path;
}

AnyView TerminalTabItem::body(ViewContext& context) const {
  const kivo_ui::KivoTheme theme = kivo_ui::observeTheme(context);
  AnyView label = Text(title)
                      .font(kivo_ui::AppTypography::caption)
                      .foregroundColor(isSelected ? theme->textPrimary() : theme->textSecondary())
                      .lineLimit(1)
                      .frame(FlexibleFrame{.maxWidth = infinity})
                      .padding(EdgeInsets{6, 10, 6, 10});
  if (isSelected)
    label = kivo_ui::appSurface(label, AppSurfaceStyle::of(AppSurfaceStyle::Kind::glassUltraThick), 8, std::nullopt, 1);
  // The closure gets its own copy of the callback, so it does not depend on this view value still
  // existing when the click comes.
  auto select = onSelect;
  return label.contentShape(ShapeOutline::rectangle())
      .onTapGesture([select] {
        // Calling an empty std::function throws, so a tab without a select callback ignores the
        // click.
        if (select) select();
      })
      .contextMenu({MenuItem{.title = localized("Close Tab"), .symbol = "xmark", .action = onClose}})
      .accessibilityRole(AccessibilityRole::tab)
      .accessibilityLabel(title)
      .accessibilitySelected(isSelected);
}

AnyView TerminalMainView::body(ViewContext& context) const {
  const kivo_ui::KivoTheme theme = kivo_ui::observeTheme(context);
  context.observe(viewModel);
  const auto& sessions = viewModel->sessions();
  // The tabs show each session's title as its shell reports it: the running command, or the
  // shell's name at the prompt.
  for (const auto& session : sessions) context.observe(session);
  const auto resolved = resolvedProjectPath();
  // The closures below live on in the view tree. Holding the model weakly keeps them from
  // extending its life, and once it is gone the actions do nothing.
  const std::weak_ptr<kit_terminal_core::TerminalTabsViewModel> weak = viewModel;

  std::vector<AnyView> strip;
  for (std::size_t index = 0; index < sessions.size(); ++index) {
    const auto& session = sessions[index];
    // Actions name the session by id, not by index: closing an earlier tab shifts the indices, but
    // the id still means the same session.
    const auto id = session->id();
    const auto select = [weak, id] {
      if (const auto model = weak.lock()) model->selectSession(id);
    };
    const auto close = [weak, id] {
      if (const auto model = weak.lock()) model->closeSession(id);
    };
    const bool selected = viewModel->isSelected(id);
    // Tab items compare equal without regard to their callbacks, so these capture nothing but the
    // model and the id. With ten tabs, index 9 gets an empty background instead of a number key.
    strip.push_back(AnyView(TerminalTabItem{id, session->title(), selected, select, close})
                        .background(index < 9 ? keyOnly(selectTabKey(index), select) : AnyView())
                        .background(selected ? keyOnly(closeTabKey, close) : AnyView())
                        .id(id.uuidString()));
    // Dividers go between tabs and not after the last one: three tabs get two.
    if (index + 1 < sessions.size())
      strip.push_back(Rectangle(theme->divider()).frame(1, 14).padding(EdgeInsets{0, 2, 0, 2}));
  }
  strip.push_back(kivo_ui::appSurface(Symbol("plus").frame(24, 24), AppSurfaceStyle::of(AppSurfaceStyle::Kind::glass), 8,
                                      std::nullopt, 1)
                      .onTapGesture([weak, resolved] {
                        // The directory is the one resolved in this pass of the body, and may be
                        // none when no project path is known.
                        if (const auto model = weak.lock()) model->addSession(resolved);
                      })
                      .keyboardShortcut(newTabKey)
                      .accessibilityRole(AccessibilityRole::button)
                      .accessibilityLabel("New Terminal")
                      .padding(EdgeInsets{0, 4, 0, 0}));
  AnyView tabs = kivo_ui::appSurface(HStack(std::move(strip), {.alignment = VerticalAlignment::center, .spacing = 0})
                                         .padding(6),
                                     AppSurfaceStyle::of(AppSurfaceStyle::Kind::glass), 0, std::nullopt, 1)
                     .fixedSize(false, true);

  AnyView area;
  if (sessions.empty()) {
    area = Text(localized("No open terminals"))
               .font(kivo_ui::AppTypography::subheadline)
               .foregroundColor(theme->textSecondary())
               .frame(filling());
  } else {
    std::vector<AnyView> layers;
    for (const auto& session : sessions) {
      // Every session gets a layer, and selection merely changes its opacity and whether it takes
      // clicks. Building just the selected one would take the other screens out of the view tree.
      const bool selected = viewModel->isSelected(session->id());
      const kit_terminal_core::TerminalSessionPresentation presentation{selected};
      layers.push_back(AnyView(TerminalSessionContainerView{session})
                           .opacity(presentation.opacity())
                           .allowsHitTesting(selected)
                           // Neither a screen reader nor Tab reaches the sessions behind.
                           .accessibilityHidden(!selected)
                           .id(session->id().uuidString()));
    }
    area = ZStack(std::move(layers)).frame(filling());
  }

  // Appearing and a change of path are handled apart: the first asks the model to ensure a
  // session, the second merely hands over a new default directory, so switching projects opens no
  // tab from here.
  return VStack({tabs, area}, {.spacing = 0})
      .onAppear([weak, resolved] {
        if (const auto model = weak.lock()) model->ensureSession(resolved);
      })
      .onChange(resolved, [weak, resolved] {
        if (const auto model = weak.lock()) model->setDefaultWorkingDirectory(resolved);
      });
}

// Observing the project observer is what rebuilds this view when the path changes. The path is
// handed on as a fixed one, so the provider branch of resolvedProjectPath is not used.
AnyView TerminalV2BottomPanelView::body(ViewContext& context) const {
  context.observe(projectObserver);
  return TerminalMainView::withProjectPath(projectObserver->currentPath(), TerminalPluginBridge::sharedBottomPanelViewModel());
}

// Same path as the bottom panel but another model, so tabs opened here do not show up there.
ui_core::AnyView TerminalV2MainView::body(ViewContext& context) const {
  context.observe(projectObserver);
  return TerminalMainView::withProjectPath(projectObserver->currentPath(), TerminalPluginBridge::sharedMainViewModel());
}

}  // namespace kivo::terminal_plugin
