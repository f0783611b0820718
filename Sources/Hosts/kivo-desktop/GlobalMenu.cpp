/*
 * Puts the application's menus on the session bus in the dbusmenu protocol and tells the menu
 * registrar which windows they belong to. exportFor() first serves a menu built without a kernel,
 * and once the registrar accepts the window, finishExport() attaches a follower that calls
 * Parts::rebuild(). A rebuild replaces the layout, raises the revision and announces it;
 * handleMessage() answers the desktop's queries from that same layout. Clicks come back as Event
 * calls and are posted to the main actor, where they run only if the revision has not moved on.
 */
#include "kivo-desktop/GlobalMenu.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QWindow>

#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostGlobalMenu.hpp"
#include "KivoDesktopShell/HostKernelFollower.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderCommand/CommandProviding.hpp"
#include "kivo-desktop/SessionBus.hpp"

namespace kivo::kivo_desktop {

// The wire forms of the menu protocol: an item with its properties and children (ia{sv}av), and
// an item's properties alone (ia{sv}).
struct DBusMenuLayoutItem {
  // Id 0 is the root, and also what an item has when the requested id is not in the layout.
  int id = 0;
  QVariantMap properties;
  QList<DBusMenuLayoutItem> children;
};
struct DBusMenuItemProperties {
  int id = 0;
  QVariantMap properties;
};

}  // namespace kivo::kivo_desktop

// The declarations stand at global scope and ahead of the code that puts these types into a
// QVariant, which does not compile without them.
Q_DECLARE_METATYPE(kivo::kivo_desktop::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(kivo::kivo_desktop::DBusMenuItemProperties)
Q_DECLARE_METATYPE(QList<kivo::kivo_desktop::DBusMenuItemProperties>)

namespace kivo::kivo_desktop {

// Writes (ia{sv}av). A D-Bus signature cannot refer to itself, so each child is wrapped in a
// variant, and marshalling that variant comes back to this operator for the next level.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  argument.beginArray(qMetaTypeId<QDBusVariant>());
  for (const auto& child : item.children) argument << QDBusVariant(QVariant::fromValue(child));
  argument.endArray();
  argument.endStructure();
  return argument;
}
// The reading half, which qDBusRegisterMetaType() needs beside the writing one. It must take the
// fields in the order they were written. Children are appended, so the item passed in should start
// out empty.
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    // The variant holds a child still in its wire form; the cast decodes it through this same
    // operator, one level deeper.
    item.children.push_back(qdbus_cast<DBusMenuLayoutItem>(child.variant()));
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.endStructure();
  return argument;
}

namespace {

const platform::log::Logger& menuLog() {
  static const platform::log::Logger logger("com.vorlane.kivo", "menu");
  return logger;
}

// The registrar's service name serves as its interface name too, in registration().
constexpr const char* registrarService = "com.canonical.AppMenu.Registrar";
constexpr const char* registrarPath = "/com/canonical/AppMenu/Registrar";
constexpr const char* menuInterface = "com.canonical.dbusmenu";
// The object, the window registration and the LayoutUpdated signal all use this one path; if they
// differed, the desktop would look for the menu where nothing answers.
constexpr const char* menuPath = "/com/vorlane/kivo/MenuBar";

// This only describes the object to whoever introspects it. Calls are dispatched by hand in
// handleMessage(), so a method or signature changed here has to be changed there as well.
const char* introspection = R"xml(<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout"><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/><arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/></method>
  <method name="GetGroupProperties"><arg type="ai" direction="in"/><arg type="as" direction="in"/><arg type="a(ia{sv})" direction="out"/></method>
  <method name="GetProperty"><arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="Event"><arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/><arg type="u" direction="in"/></method>
  <method name="EventGroup"><arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/></method>
  <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
  <method name="AboutToShowGroup"><arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/></method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
  <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  <signal name="ItemActivationRequested"><arg type="i"/><arg type="u"/></signal>
</interface>
)xml";

// An item's properties, those named in `names` only unless it is empty.
QVariantMap propertiesOf(const HostGlobalMenuItem& item, const QStringList& names) {
  // The full set is built first and filtered at the end, so a name the item lacks is simply left
  // out: asking a separator for "label" gives an empty map.
  QVariantMap all;
  if (item.id == 0) {
    // The root holds the menus and shows nothing itself.
  } else if (item.isSeparator) {
    all.insert("type", QStringLiteral("separator"));
  } else {
    all.insert("label", QString::fromStdString(item.label));
    all.insert("enabled", item.isEnabled);
  }
  // Only a checked item carries the toggle properties; an unchecked one is sent like a plain item.
  if (item.isChecked) {
    all.insert("toggle-type", QStringLiteral("checkmark"));
    all.insert("toggle-state", 1);
  }
  // A menu without children is still marked as a submenu, so it does not turn into a clickable
  // entry while it is empty.
  if (!item.children.empty() || item.isMenu) all.insert("children-display", QStringLiteral("submenu"));
  if (!item.shortcut.empty()) {
    QStringList keys;
    for (const auto& key : item.shortcut) keys.push_back(QString::fromStdString(key));
    // The protocol wants a list of key combinations, each a list of keys. The item has one, so
    // keys Control and S go out as [[Control, S]].
    all.insert("shortcut", QVariant::fromValue(QList<QStringList>{keys}));
  }
  if (names.isEmpty()) return all;
  QVariantMap chosen;
  for (const auto& name : names)
    if (all.contains(name)) chosen.insert(name, all.value(name));
  return chosen;
}

// The registrar takes a 32-bit window id, hence the cast. Asking for winId() creates the native
// window if there is none yet.
QDBusMessage registration(QWindow& window) {
  QDBusMessage call = QDBusMessage::createMethodCall(registrarService, registrarPath, registrarService, "RegisterWindow");
  call << uint(window.winId()) << QVariant::fromValue(QDBusObjectPath(menuPath));
  return call;
}

}  // namespace

// The state behind the exported menu and the bus object that serves it. The bus is given a bare
// pointer, so the object must be unregistered before the last shared owner lets go.
struct GlobalMenu::Parts final : QDBusVirtualObject {
  std::string appName;
  HostMenuActions actions;
  HostGlobalMenuLayout layout;
  // Goes up by one with each rebuild. It tells the desktop which layout it holds, and tells a
  // delayed click whether its item ids still belong to the current layout.
  uint revision = 0;
  std::shared_ptr<HostKernelFollower> follower;
  // Set by exportFor() right after construction; without it no click could reach the layout.
  std::weak_ptr<Parts> weakSelf;

  void rebuild() {
    // Without a running kernel the provider is null, and the menus are built from the host's own
    // actions, as in exportFor().
    const auto running = follower ? follower->running() : nullptr;
    const auto provider = running ? running->resolveProvider<provider_command::CommandProviding>() : nullptr;
    layout = HostGlobalMenuLayout::make(buildHostMenus(provider, appName, actions));
    ++revision;
    QDBusMessage signal = QDBusMessage::createSignal(menuPath, menuInterface, "LayoutUpdated");
    // The layout and revision are already the new ones when this goes out, so a GetLayout sent in
    // answer finds them. The 0 names the root: the whole tree is to be fetched again.
    signal << revision << 0;
    QDBusConnection::sessionBus().send(signal);
  }

  // Copies the item and its descendants down to `depth` levels: 0 gives the item alone, a negative
  // depth the whole subtree. From the root, depth 1 gives the menus without their entries, since
  // each menu is asked for with depth 0.
  DBusMenuLayoutItem layoutItem(int id, int depth, const QStringList& names) const {
    DBusMenuLayoutItem out;
    const auto* item = layout.find(id);
    if (!item) return out;
    out.id = id;
    out.properties = propertiesOf(*item, names);
    if (depth != 0)
      for (int child : item->children) out.children.push_back(layoutItem(child, depth < 0 ? -1 : depth - 1, names));
    return out;
  }

  QString introspect(const QString&) const override { return QString::fromUtf8(introspection); }

  // Returning true means a reply has been sent; false leaves it to Qt to answer with an error.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    if (message.interface() == "org.freedesktop.DBus.Properties") {
      QVariantMap properties{{"Version", 3u}, {"TextDirection", QStringLiteral("ltr")}, {"Status", QStringLiteral("normal")},
                             {"IconThemePath", QStringList()}};
      if (member == "GetAll") {
        connection.send(message.createReply(QVariant(properties)));
        return true;
      }
      if (member == "Get" && args.size() == 2 && properties.contains(args[1].toString())) {
        // Get returns a variant by its signature, so the value is wrapped once more; GetAll sends
        // the map as it is.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(args[1].toString())))));
        return true;
      }
      connection.send(message.createErrorReply(QDBusError::UnknownProperty, "No such property"));
      return true;
    }
    if (message.interface() != menuInterface) return false;
    if (member == "GetLayout" && args.size() == 3) {
      const auto item = layoutItem(args[0].toInt(), args[1].toInt(), args[2].toStringList());
      connection.send(message.createReply({QVariant(revision), QVariant::fromValue(item)}));
    } else if (member == "GetGroupProperties" && args.size() == 2) {
      QList<DBusMenuItemProperties> out;
      const QStringList names = args[1].toStringList();
      // Ids that are not in the layout are skipped, so the answer can be shorter than the request.
      for (int id : qdbus_cast<QList<int>>(args[0]))
        if (const auto* item = layout.find(id)) out.push_back({id, propertiesOf(*item, names)});
      connection.send(message.createReply(QVariant::fromValue(out)));
    } else if (member == "GetProperty" && args.size() == 2) {
      const auto* item = layout.find(args[0].toInt());
      const auto properties = item ? propertiesOf(*item, {}) : QVariantMap();
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(args[1].toString())))));
    } else if (member == "Event" && args.size() == 4) {
      if (args[1].toString() == "clicked") {
        // The item as it is now, after the call has been answered.
        const int id = args[0].toInt();
        // A weak pointer, since the menu may be gone by the time the posted call runs.
        std::weak_ptr<Parts> weak = weakSelf;
        // Ids are looked up in the current layout, where a rebuild may have given them to other
        // items. A click taken at revision 4 is dropped if the layout is at 5 when its turn comes.
        const uint shown = revision;
        platform::async::MainActor::post([weak, id, shown] {
          // `self` keeps the layout alive while the action runs, even if that action destroys the
          // GlobalMenu.
          if (const auto self = weak.lock(); self && self->revision == shown) self->layout.activate(id);
        });
      }
      // Events other than clicks are acknowledged too, without any effect.
      connection.send(message.createReply());
    } else if (member == "EventGroup") {
      connection.send(message.createReply(QVariant::fromValue(QList<int>())));
    } else if (member == "AboutToShow") {
      // False means the desktop need not fetch the menu again before showing it: rebuild()
      // announces changes when they happen.
      connection.send(message.createReply(QVariant(false)));
    } else if (member == "AboutToShowGroup") {
      connection.send(message.createReply({QVariant::fromValue(QList<int>()), QVariant::fromValue(QList<int>())}));
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, "No such method"));
    }
    return true;
  }
};

// `exported` receives the menu, or null when the window has to keep its own bar. Without a bus, or
// when the object is refused, it is called before this function returns, so the caller must be
// ready for that.
void GlobalMenu::exportFor(QObject* context, QWindow& window, std::shared_ptr<HostKernelState> kernel, std::string appName,
                           HostMenuActions actions, std::function<void(std::unique_ptr<GlobalMenu>)> exported) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return exported(nullptr);
  // Qt can only marshal these types once they are registered, so this comes before the object can
  // be asked for anything. Repeating it for a later export does no harm.
  qDBusRegisterMetaType<DBusMenuLayoutItem>();
  qDBusRegisterMetaType<DBusMenuItemProperties>();
  qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
  qDBusRegisterMetaType<QList<QStringList>>();
  auto parts = std::make_shared<Parts>();
  parts->weakSelf = parts;
  parts->appName = std::move(appName);
  parts->actions = std::move(actions);
  // The object has a layout from the start, because the desktop may ask for it as soon as the
  // window is registered, before the follower exists.
  parts->layout = HostGlobalMenuLayout::make(buildHostMenus(nullptr, parts->appName, parts->actions));
  if (!bus.registerVirtualObject(menuPath, parts.get())) {
    menuLog().error("The session bus refused the menu object: the window keeps its own menu bar");
    return exported(nullptr);
  }
  // The reply handler holds `parts`, which keeps the registered object alive while the registrar's
  // answer is pending.
  callWithoutWaiting(context, registration(window),
                     [parts, kernel = std::move(kernel), exported = std::move(exported)](const QDBusMessage& reply) mutable {
                       if (reply.type() != QDBusMessage::ReplyMessage) {
                         // The object leaves the bus while the handler still owns it; `parts` is
                         // released afterwards.
                         QDBusConnection::sessionBus().unregisterObject(menuPath);
                         // A desktop without a global menu bar is an ordinary case and is logged
                         // at debug level; any other refusal is an error.
                         if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                             reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
                           menuLog().debug("No menu registrar: the window keeps its own menu bar");
                         else
                           menuLog().error("The menu registrar did not take the window: ",
                                           platform::log::pub(reply.errorMessage().toStdString()));
                         return exported(nullptr);
                       }
                       exported(finishExport(std::move(parts), std::move(kernel)));
                     });
}

std::unique_ptr<GlobalMenu> GlobalMenu::finishExport(std::shared_ptr<Parts> parts, std::shared_ptr<HostKernelState> kernel) {
  // `parts` owns the follower and the follower owns the callback, so a shared pointer captured
  // there would keep all of them alive for good.
  std::weak_ptr<Parts> weak = parts;
  parts->follower = HostKernelFollower::follow(
      kernel,
      [](kernel_core::KernelCoreContainer& running, std::function<void()> notify) { return observeCommandGroups(running, notify); },
      [weak] {
        if (const auto self = weak.lock()) self->rebuild();
      });
  // The follower is stored before it is refreshed, because rebuild() asks the stored one for the
  // running kernel.
  parts->follower->refresh();
  menuLog().info("Menus exported to the desktop's menu bar");
  auto menu = std::unique_ptr<GlobalMenu>(new GlobalMenu);
  menu->parts_ = std::move(parts);
  return menu;
}

// Registers a further window under the same menu path, so all windows share one layout and
// revision. A refusal is only logged and leaves the exported menu as it is.
void GlobalMenu::addWindow(QObject* context, QWindow& window) {
  callWithoutWaiting(context, registration(window), [](const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage)
      menuLog().error("The menu registrar did not take a window: ", platform::log::pub(reply.errorMessage().toStdString()));
  });
}

// The follower goes first, so that no kernel change starts a rebuild during the teardown. Then the
// object leaves the bus, and only after this body does `parts_` release it.
GlobalMenu::~GlobalMenu() {
  parts_->follower.reset();
  QDBusConnection::sessionBus().unregisterObject(menuPath);
}

}  // namespace kivo::kivo_desktop
