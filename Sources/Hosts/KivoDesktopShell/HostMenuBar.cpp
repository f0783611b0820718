/*
 * Turns the registered command groups into menus and keeps them current. buildHostMenus() takes
 * the registry's groups and the host's own actions and returns finished menus, whose entries look
 * their command up again when chosen. Check marks are read while building, so the menus have to be
 * rebuilt when a state changes; HostCommandStateWatch polls for that by comparing signatures, and
 * HostCommandMenuModel merges its signal with the registry's events into one announcement.
 * HostMenuBarView observes the model and builds the menus anew each time its body runs.
 */
#include "KivoDesktopShell/HostMenuBar.hpp"

#include <chrono>
#include <utility>

#include "KivoFactory/KivoFactoryBundle.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "ProviderCommand/CommandProviding.hpp"

namespace kivo::kivo_desktop {

using namespace ui_core;
using provider_command::CommandItem;
using provider_command::CommandMenuGroup;
using provider_command::CommandMenuPlacement;
using provider_command::CommandModifiers;
using provider_command::CommandProviding;

namespace {

// The plugins' Command modifier is Ctrl here, as everywhere on this desktop; their Control takes
// the Super key, which nothing else claims.
std::optional<KeyboardShortcut> shortcutOf(const CommandItem& item) {
  if (!item.shortcut || item.shortcut->empty()) return std::nullopt;
  // One character only: a shortcut of several keys has no key to press.
  const auto decoded = platform::unicode::decodeUTF8(*item.shortcut, 0);
  // The first character must use up the whole string, counted in bytes. "F5" decodes to F with
  // length 1 of 2 and gets no shortcut, while a single accented letter of two bytes is accepted.
  if (!decoded.valid || decoded.length != item.shortcut->size()) return std::nullopt;
  unsigned modifiers = 0;
  if (item.modifiers.contains(CommandModifiers::command)) modifiers |= unsigned(KeyModifier::command);
  if (item.modifiers.contains(CommandModifiers::shift)) modifiers |= unsigned(KeyModifier::shift);
  if (item.modifiers.contains(CommandModifiers::option)) modifiers |= unsigned(KeyModifier::option);
  if (item.modifiers.contains(CommandModifiers::control)) modifiers |= unsigned(KeyModifier::control);
  char32_t key = decoded.value;
  // Only the letters A to Z are lowered, so "S" and "s" name the same key. A capital does not add
  // Shift; that comes from the modifiers alone.
  if (key >= U'A' && key <= U'Z') key = key - U'A' + U'a';
  return KeyboardShortcut{Key::character_(key), KeyModifier(modifiers)};
}

// Runs the item registered now under (group id, item id): never a closure kept from an older group.
void performLive(const std::weak_ptr<CommandProviding>& weak, const std::string& groupID, const std::string& itemID) {
  // The entries hold the registry weakly, so a menu that outlives it neither keeps it alive nor
  // runs anything.
  const auto provider = weak.lock();
  if (!provider) return;
  for (const auto& group : provider->allCommandGroups()) {
    if (group.id != groupID) continue;
    for (const auto& item : group.items)
      if (item.id == itemID && item.action) {
        const auto action = item.action;  // the registry may change while it runs
        action();
        return;
      }
    // The search ends at the first group with this id, even if the item is no longer in it or has
    // no action.
    return;
  }
}

// The items of a group as menu entries. Only a top-level menu shows the items' on/off marks.
std::vector<MenuItem> itemsOf(const std::shared_ptr<CommandProviding>& provider, const CommandMenuGroup& group, bool marks) {
  std::vector<MenuItem> items;
  const std::weak_ptr<CommandProviding> weak = provider;
  for (const auto& item : group.items) {
    MenuItem entry;
    entry.title = item.title;
    // Asked once, at build time: the entry keeps the mark it got here until the menus are built
    // again.
    if (marks && item.stateProvider && item.stateProvider() == provider_command::CommandState::on) entry.symbol = "checkmark";
    entry.shortcut = shortcutOf(item);
    // Captures the two ids and not the item's action, which is what lets performLive() find the
    // current one.
    entry.action = [weak, groupID = group.id, itemID = item.id] { performLive(weak, groupID, itemID); };
    items.push_back(std::move(entry));
  }
  return items;
}

// The items of every group of `placement`, one after the other: these menus show neither the
// groups' names nor lines between them nor the items' marks.
std::vector<MenuItem> placedItems(const std::shared_ptr<CommandProviding>& provider, const std::vector<CommandMenuGroup>& groups,
                                  CommandMenuPlacement placement) {
  std::vector<MenuItem> items;
  for (const auto& group : groups)
    if (group.placement == placement)
      for (auto& item : itemsOf(provider, group, false)) items.push_back(std::move(item));
  return items;
}

}  // namespace

std::vector<HostMenu> buildHostMenus(const std::shared_ptr<CommandProviding>& provider, const std::string& appName,
                                     const HostMenuActions& actions) {
  // Read once, so that all menus of one build come from the same set of groups. Without a registry
  // the list is empty and the application menu still gets the host's own entries.
  const std::vector<CommandMenuGroup> groups = provider ? provider->allCommandGroups() : std::vector<CommandMenuGroup>{};
  // The application menu in the desktop's usual sections: what belongs to the application itself
  // (Check for Updates... and the plugins' items), its settings, and Quit.
  std::vector<std::vector<MenuItem>> sections(1);
  if (actions.checkForUpdates) {
    MenuItem update;
    update.title = kivo_factory::kivoFactoryLocalizedString("Check for Updates...");
    update.action = actions.checkForUpdates;
    sections[0].push_back(std::move(update));
  }
  for (auto& item : placedItems(provider, groups, CommandMenuPlacement::appMenu)) sections[0].push_back(std::move(item));
  if (actions.openSettings) {
    MenuItem settings;
    settings.title = kivo_factory::kivoFactoryLocalizedString("Settings...");
    settings.shortcut = KeyboardShortcut{Key::character_(U','), KeyModifier::command};
    settings.action = actions.openSettings;
    sections.push_back({});
    sections.back().push_back(std::move(settings));
  }
  MenuItem quit;
  quit.title = kivo_factory::kivoFactoryLocalizedString("Quit");
  quit.shortcut = KeyboardShortcut{Key::character_(U'q'), KeyModifier::command};
  quit.action = actions.quit;
  sections.push_back({});
  sections.back().push_back(std::move(quit));
  HostMenu app{appName, {}};
  for (auto& section : sections) {
    // The first section exists even with nothing in it. Skipping empty ones, and adding a line
    // only after earlier items, avoids a leading or doubled divider: with only Settings and Quit
    // present the menu reads Settings, line, Quit.
    if (section.empty()) continue;
    if (!app.items.empty()) app.items.push_back(MenuItem::divider());
    for (auto& item : section) app.items.push_back(std::move(item));
  }

  std::vector<HostMenu> menus{std::move(app)};
  HostMenu view{kivo_factory::kivoFactoryLocalizedString("View"), placedItems(provider, groups, CommandMenuPlacement::toolbar)};
  if (!view.items.empty()) menus.push_back(std::move(view));
  // Every top-level group has its menu, an empty one too.
  for (const auto& group : groups)
    if (group.placement == CommandMenuPlacement::topLevelMenu) menus.push_back({group.name, itemsOf(provider, group, true)});
  return menus;
}

std::string commandStateSignature(const std::shared_ptr<CommandProviding>& provider) {
  std::string signature;
  if (!provider) return signature;
  // Lengths before the ids, so that no two lists read alike.
  for (const auto& group : provider->allCommandGroups()) {
    if (group.placement != CommandMenuPlacement::topLevelMenu) continue;
    signature += std::to_string(group.id.size()) + ':' + group.id + '[';
    for (const auto& item : group.items) {
      // A group "edit" with "cut" on and "copy" off reads "4:edit[3:cut14:copy0]". An item without
      // a state provider counts as off. Titles are not part of the text, so a changed title alone
      // does not alter it.
      const bool on = item.stateProvider && item.stateProvider() == provider_command::CommandState::on;
      signature += std::to_string(item.id.size()) + ':' + item.id + (on ? '1' : '0');
    }
    signature += ']';
  }
  return signature;
}

// The state lives apart from the watch so that the timer's callback can hold it weakly: a tick
// that comes after the watch has gone finds nothing and does not arm another.
struct HostCommandStateWatch::Shared {
  std::weak_ptr<CommandProviding> provider;
  std::function<void()> changed;
  std::string last;
  std::shared_ptr<platform::async::TimerToken> timer;

  static void schedule(const std::shared_ptr<Shared>& self) {
    // Without a main actor executor no timer is armed, and the watch then reports nothing.
    if (!platform::async::MainActor::executor()) return;
    self->timer = platform::async::MainActor::executor()->postAfter(
        std::chrono::duration_cast<platform::async::Duration>(interval), [weak = std::weak_ptr<Shared>(self)] {
          const auto shared = weak.lock();
          if (!shared) return;
          std::string now = commandStateSignature(shared->provider.lock());
          // Armed again before `changed` is called: if that call releases the watch, its
          // destructor finds the current timer and cancels it. It also precedes the comparison, so
          // that an unchanged read keeps the polling going.
          schedule(shared);
          // Only the two reads are compared, so an item turned on and off again between them goes
          // unreported.
          if (now == shared->last) return;
          shared->last = std::move(now);
          const auto changed = shared->changed;  // may release the watch
          if (changed) changed();
        });
  }
};

HostCommandStateWatch::HostCommandStateWatch(std::weak_ptr<CommandProviding> provider, std::function<void()> changed)
    : shared_(std::make_shared<Shared>()) {
  shared_->provider = std::move(provider);
  shared_->changed = std::move(changed);
  // The starting point is read before the first tick, so that tick reports only what changed since
  // construction and not the initial states.
  shared_->last = commandStateSignature(shared_->provider.lock());
  Shared::schedule(shared_);
}

HostCommandStateWatch::~HostCommandStateWatch() {
  if (shared_->timer) shared_->timer->cancel();
}

std::shared_ptr<HostCommandMenuModel> HostCommandMenuModel::follow(std::shared_ptr<CommandProviding> provider) {
  auto model = std::shared_ptr<HostCommandMenuModel>(new HostCommandMenuModel);
  model->provider_ = std::move(provider);
  // Without a registry the model is still valid but never announces anything. Both callbacks below
  // hold it weakly, since it owns the observation and the watch and a strong capture would keep it
  // alive in a cycle.
  if (model->provider_) {
    std::weak_ptr<HostCommandMenuModel> weak = model;
    model->observation_ = model->provider_->observe([weak](provider_command::CommandProvidingEvent) {
      if (const auto self = weak.lock()) self->announceWillChange();
    });
    // A mark that changes without a registry event shows within the watch's interval.
    model->states_ = std::make_unique<HostCommandStateWatch>(model->provider_, [weak] {
      if (const auto self = weak.lock()) self->announceWillChange();
    });
  }
  return model;
}

HostMenuBarView::HostMenuBarView(std::shared_ptr<HostCommandMenuModel> model, std::string appName, HostMenuActions actions,
                                 bool showsMenus)
    : model_(std::move(model)), appName_(std::move(appName)), actions_(std::move(actions)), showsMenus_(showsMenus) {}

AnyView HostMenuBarView::body(ViewContext& context) const {
  // Ties the bar to the model's announcements, so that both new groups and changed marks lead to a
  // rebuild.
  context.observe(model_);
  const Color label = kivo_ui::detail::primaryLabel(context);
  std::vector<AnyView> buttons;
  // The items' shortcuts work while their menus are closed: one hidden button for each.
  std::vector<AnyView> shortcuts;
  for (auto& menu : buildHostMenus(model_->provider(), appName_, actions_)) {
    // Must come before the items are moved into the Menu below, which leaves the vector without
    // them. Dividers, disabled entries and entries without an action get no button.
    for (const auto& entry : menu.items)
      if (entry.shortcut && entry.action && entry.isEnabled)
        shortcuts.push_back(Button(EmptyView(), entry.action).keyboardShortcut(*entry.shortcut).frame(0, 0).accessibilityHidden());
    buttons.push_back(Menu(Text(menu.title).font(Font::system(13, FontWeight::regular)).foregroundColor(label).padding(
                               EdgeInsets::symmetric(8, 4)),
                           std::move(menu.items)));
  }
  // The menu buttons built above are dropped here; only the shortcut buttons go into the view.
  if (!showsMenus_) return ZStack(std::move(shortcuts)).frame(0, 0).accessibilityHidden();
  // Takes up the remaining width, which keeps the menus together at the leading edge.
  buttons.push_back(Spacer());
  // The shortcut buttons go into the background, not the row, so they add nothing to its layout.
  return HStack(std::move(buttons), {.spacing = 0})
      .padding(EdgeSet::horizontal, 4)
      .frame(std::nullopt, 26)
      .background(ZStack(std::move(shortcuts)))
      .accessibilityElement(AccessibilityChildBehavior::contain)
      .accessibilityRole(AccessibilityRole::group)
      .accessibilityLabel(kivo_factory::kivoFactoryLocalizedString("Menu Bar"));
}

}  // namespace kivo::kivo_desktop
