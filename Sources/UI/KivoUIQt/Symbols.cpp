/*
 * Turns a symbol name into a picture in two steps: a fixed table gives the name's icon file below
 * one theme folder, and that SVG is rendered and recoloured. symbolIconPath() does the lookup and
 * the check on disk; renderSymbol() calls it and paints. A name that is not in the table, a file
 * that is not installed and an SVG that does not load all end in the same framed square, so
 * callers of renderSymbol() need no error path. The one state kept between calls is the set of
 * names already logged.
 */
#include "KivoUIQt/Symbols.hpp"

#include <QFile>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QtDebug>

#include <string_view>
#include <utility>

namespace kivo::ui_qt {
namespace {

// Symbol name → the Adwaita icon (without "-symbolic.svg") and the theme folder that holds it.
constexpr std::pair<std::string_view, std::string_view> table[] = {
    {"gear", "emblems/emblem-system"},
    {"chart.bar", "status/network-cellular-signal-excellent"},  // four rising bars
    {"xmark", "ui/window-close"},
    {"xmark.circle.fill", "actions/edit-clear"},
    {"plus", "actions/list-add"},
    {"minus", "actions/list-remove"},
    {"trash", "places/user-trash"},
    {"magnifyingglass", "actions/system-search"},
    {"doc.text.magnifyingglass", "actions/system-search"},
    {"doc.on.doc", "actions/edit-copy"},
    {"doc.on.clipboard", "actions/edit-paste"},
    {"folder", "places/folder"},
    {"doc", "mimetypes/text-x-generic"},
    {"doc.text", "mimetypes/text-x-generic"},
    {"photo", "mimetypes/image-x-generic"},
    {"chevron.right", "actions/go-next"},
    {"arrow.right", "actions/go-next"},
    {"chevron.left", "actions/go-previous"},
    {"chevron.down", "ui/pan-down"},
    {"chevron.up", "ui/pan-up"},
    {"checkmark", "actions/object-select"},
    {"exclamationmark.triangle", "status/dialog-warning"},
    {"exclamationmark.triangle.fill", "status/dialog-warning"},
    {"info.circle", "status/dialog-information"},
    {"questionmark.circle", "status/dialog-question"},
    {"terminal", "legacy/utilities-terminal"},
    {"arrow.clockwise", "actions/view-refresh"},
    {"paperplane", "actions/mail-send"},
    {"pencil", "actions/document-edit"},
    {"square.and.arrow.down", "actions/document-save"},
    {"star", "status/starred"},
    {"person", "status/avatar-default"},
    {"eye", "actions/view-reveal"},
    {"globe", "legacy/web-browser"},
    {"lock", "status/changes-prevent"},
    {"ellipsis", "actions/view-more"},
    {"sidebar.left", "actions/sidebar-show"},
    {"stop.fill", "actions/media-playback-stop"},
    {"play.fill", "actions/media-playback-start"},
    {"backward.fill", "actions/media-skip-backward"},
    {"forward.fill", "actions/media-skip-forward"},
    {"power", "actions/system-shutdown"},
    {"mic", "devices/audio-input-microphone"},
    {"link", "actions/insert-link"},
    // The content views' status and row symbols.
    {"checkmark.circle.fill", "emblems/emblem-ok"},
    {"xmark.octagon.fill", "status/dialog-error"},
    {"info.circle.fill", "status/dialog-information"},
    {"key.fill", "status/dialog-password"},
    {"lock.shield", "status/security-high"},
    {"bolt.shield.fill", "status/channel-secure"},
    {"bubble.left", "actions/chat-message-new"},
    {"sparkles", "status/starred"},  // no sparkles among the installed icons: a star is the nearest
    {"cpu", "devices/computer"},
    {"person.fill", "status/avatar-default"},
    {"gearshape.2.fill", "categories/preferences-system"},
    {"wrench.and.screwdriver", "categories/applications-engineering"},
    {"clock", "actions/document-open-recent"},
    {"curlybraces", "mimetypes/application-x-executable"},
    {"tray.and.arrow.down.fill", "places/folder-download"},
    // The glass and settings views' symbols.
    {"eye.slash", "actions/view-conceal"},
    {"lightbulb.fill", "categories/emoji-objects"},
    {"film", "mimetypes/video-x-generic"},
    {"chart.bar.fill", "status/network-cellular-signal-excellent"},
    {"square.dashed", "actions/selection-mode"},
    {"chevron.up.chevron.down", "ui/pan-down"},
    {"server.rack", "places/network-server"},
    {"cloud", "status/weather-overcast"},
    {"moon", "status/weather-clear-night"},
    {"paintbrush", "categories/applications-graphics"},
    {"macwindow", "ui/window-new"},
    // The workbench window's symbols.
    {"gearshape", "emblems/emblem-system"},
    {"paintpalette", "legacy/preferences-color"},
    {"paintbrush.fill", "categories/applications-graphics"},
    {"list.bullet", "actions/view-list-bullet"},
    {"list.bullet.rectangle", "actions/view-list-bullet"},
    {"square.grid.2x2", "actions/view-grid"},
    {"textformat", "actions/format-text-rich"},
    {"rectangle.center.inset.filled", "actions/view-restore"},
    {"circle", "ui/radio"},
    {"slider.horizontal.3", "actions/document-properties"},
    {"function", "actions/view-paged"},
    {"keyboard", "devices/input-keyboard"},
    // The editor setup guides' symbols.
    {"hammer", "categories/applications-engineering"},
    {"text.cursor", "actions/insert-text"},
    {"arrow.up.circle.fill", "actions/go-up"},
    {"person.crop.circle", "status/avatar-default"},
    {"bolt", "status/weather-storm"},
    {"arrow.left.arrow.right", "actions/object-flip-horizontal"},
    {"textformat.size", "mimetypes/font-x-generic"},
    {"arrow.triangle.branch", "emblems/emblem-shared"},
    {"square.stack.3d.up", "mimetypes/package-x-generic"},
    {"ellipsis.circle", "actions/view-more-horizontal"},
    {"plus.circle", "actions/list-add"},
    {"plus.circle.fill", "actions/list-add"},
    {"sidebar.leading", "actions/sidebar-show"},
    {"wand.and.stars", "status/starred"},
    {"folder.fill", "places/folder"},
    {"swift", "mimetypes/text-x-generic"},
    // The plugin manager's symbols.
    {"puzzlepiece.extension", "mimetypes/application-x-addon"},
    {"cube", "mimetypes/package-x-generic"},
    {"bubble.left.and.bubble.right", "actions/mail-message-new"},
    {"chevron.left.forwardslash.chevron.right", "mimetypes/text-x-generic"},
    {"desktopcomputer", "devices/computer"},
    {"arrow.up.right.square", "actions/send-to"},
    {"checkmark.seal", "emblems/emblem-ok"},
    {"number.circle", "actions/view-list-ordered"},
    {"hand.raised", "status/dialog-warning"},
    {"checkmark.shield", "status/security-high"},
    {"lock.fill", "status/changes-prevent"},
    {"minus.circle", "actions/list-remove"},
    {"xmark.circle", "ui/window-close"},
    // The provider settings page's symbols.
    {"cloud.fill", "status/weather-overcast"},
    {"key", "status/dialog-password"},
    {"memorychip", "devices/drive-multidisk"},
    {"internaldrive", "devices/drive-harddisk"},
    {"externaldrive.fill", "devices/drive-harddisk"},
    {"speedometer", "status/power-profile-performance"},
    {"arrow.down.circle", "places/folder-download"},
    {"pause.fill", "actions/media-playback-pause"},
    // The MCP settings page's symbols: a server's link, coloured by its state.
    {"shippingbox", "mimetypes/package-x-generic"},
    {"link.circle", "actions/insert-link"},
    {"link.circle.fill", "actions/insert-link"},
    // The conversation page's detail rows and the context button.
    {"number", "legacy/accessories-calculator"},
    {"text.quote", "actions/format-justify-left"},
    {"character.book.closed", "legacy/accessories-dictionary"},
    {"calendar.badge.clock", "actions/document-open-recent"},
    {"calendar.badge.plus", "mimetypes/x-office-calendar"},
    {"chart.xyaxis.line", "mimetypes/x-office-spreadsheet"},
    {"gearshape.2", "categories/preferences-system"},
    {"hammer.fill", "categories/applications-engineering"},
    {"text.viewfinder", "actions/edit-find"},
    {"app.dashed", "actions/view-app-grid"},
    // The context popover's section and note symbols.
    {"gauge.with.dots.needle.67percent", "status/power-profile-balanced"},
    {"exclamationmark.circle", "status/dialog-warning"},
    // The tool manager's pages.
    {"checkmark.circle", "emblems/emblem-ok"},
    {"arrow.triangle.2.circlepath", "emblems/emblem-synchronizing"},
    {"shield", "status/security-medium"},
    {"calendar", "mimetypes/x-office-calendar"},
    {"play.circle", "actions/media-playback-start"},
    {"list.bullet.rectangle.portrait", "actions/view-list-bullet"},
    {"chart.bar.xaxis", "status/network-cellular-signal-excellent"},
    {"percent", "mimetypes/x-office-spreadsheet"},
    {"arrow.turn.up.right", "actions/go-jump"},
    // The model selector's tags and its edit button.
    {"bolt.fill", "status/weather-storm"},
    {"clock.badge.xmark", "legacy/preferences-system-time"},
    {"pause.circle", "actions/media-playback-pause"},
    {"square.and.pencil", "actions/document-edit"},
    // The settings sidebar's providers page, the context button's compaction dot and the ask-user
    // card's symbols.
    {"network", "places/network-workgroup"},
    {"circle.fill", "ui/radio-checked"},
    {"paperplane.fill", "actions/mail-send"},
    {"questionmark.circle.fill", "status/dialog-question"},
    {"clock.fill", "actions/document-open-recent"},
    // The themes' icons, by what they picture: weather and times of day, nature, drinks, tools.
    {"circle.lefthalf.filled", "status/night-light"},
    {"sun.max.fill", "status/weather-clear"},
    {"moon.fill", "status/weather-clear-night"},
    {"moon.stars.fill", "legacy/preferences-desktop-screensaver"},
    {"moon.haze.fill", "status/weather-fog"},
    {"cloud.sun.fill", "status/weather-few-clouds"},
    {"cloud.moon.fill", "status/weather-few-clouds-night"},
    {"cloud.snow.fill", "status/weather-snow"},
    {"snowflake", "status/weather-snow"},
    {"sun.horizon.fill", "status/daytime-sunset"},
    {"sunrise.fill", "status/daytime-sunrise"},
    {"wind", "status/weather-windy"},
    {"drop.fill", "status/weather-showers-scattered"},
    {"water.waves", "status/weather-fog"},
    {"flame.fill", "status/weather-clear"},
    {"circle.hexagonpath.fill", "categories/emoji-nature"},
    {"circle.hexagongrid", "categories/emoji-symbols"},
    {"leaf.fill", "categories/emoji-nature"},
    {"tree.fill", "categories/emoji-nature"},
    {"camera.macro", "categories/emoji-nature"},
    {"bird.fill", "categories/emoji-nature"},
    {"apple.logo", "categories/emoji-nature"},  // an orchard's
    {"mountain.2.fill", "legacy/preferences-desktop-wallpaper"},
    {"cup.and.saucer.fill", "categories/emoji-food"},
    {"mug.fill", "categories/emoji-food"},
    {"paintpalette.fill", "legacy/preferences-color"},
    {"terminal.fill", "legacy/utilities-terminal"},
    // The about pages' features and steps.
    {"command", "devices/input-keyboard"},
    {"text.magnifyingglass", "actions/edit-find"},
    {"doc.richtext", "actions/format-text-rich"},
    {"rectangle.on.rectangle", "actions/tab-new"},
    {"rectangle.on.rectangle.angled", "actions/view-dual"},
    {"rectangle.stack", "actions/view-continuous"},
    {"rectangle.topthird.inset.filled", "ui/focus-top-bar"},
    {"rectangle.compress.vertical", "actions/zoom-out"},
    {"arrow.up.to.line", "actions/go-top"},
    {"bell.badge", "legacy/preferences-system-notifications"},
    {"timer", "status/alarm"},
    {"waveform", "status/audio-volume-high"},
};

// An absolute folder, so the icons come from here whichever icon theme the desktop has chosen;
// where it is not installed, symbols fall back to the placeholder. The trailing slash matters, as
// the table's entries start without one.
constexpr std::string_view iconRoot = "/usr/share/icons/Adwaita/scalable/";

}  // namespace

// Joins root, table entry and suffix: "gear" gives
// /usr/share/icons/Adwaita/scalable/emblems/emblem-system-symbolic.svg. Nothing is remembered
// between calls, so an icon installed while the program runs is found at the next call, at the
// price of a table scan and a disk check each time.
std::optional<QString> symbolIconPath(const std::string& name) {
  // A linear scan for the exact name: "gear" does not match "gearshape". The first entry with the
  // name decides, so a second one added further down would not be reached. Several names may share
  // one icon, as "doc" and "doc.text" do.
  for (const auto& [symbol, icon] : table)
    if (symbol == name) {
      // A string_view need not end in a null character, so both parts are converted with their
      // explicit sizes.
      const QString path = QString::fromUtf8(iconRoot.data(), qsizetype(iconRoot.size())) +
                           QString::fromUtf8(icon.data(), qsizetype(icon.size())) + QStringLiteral("-symbolic.svg");
      if (QFile::exists(path)) return path;
      // A known name without its file gives the same empty result as an unknown name; the caller
      // cannot tell the two apart.
      return std::nullopt;
    }
  return std::nullopt;
}

// Draws into a fresh image on each call and caches nothing. The image keeps a device pixel ratio
// of 1, so a caller that paints on a scaled display has to ask for the larger pixel size itself.
QImage renderSymbol(const std::string& name, QSize size, const QColor& color) {
  // A side of zero or less is raised to one pixel, because QPainter cannot paint on a null image:
  // 0 by 16 becomes 1 by 16. The format needs an alpha channel, since the recolouring below reads
  // the icon's coverage from it.
  QImage image(size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels. They must start fully transparent, or the leftovers
  // would count as coverage and take on the colour too.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const auto path = symbolIconPath(name);
  QSvgRenderer svg;
  // load() also fails on a file that is not valid SVG, so such an icon takes the placeholder path
  // just like a missing one.
  if (path && svg.load(*path)) {
    // The icon fills the whole rectangle: with QSvgRenderer's default aspect mode, a size that is
    // not square stretches it.
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    // Symbolic icons are one-colour shapes: keep their coverage, paint it in the text's colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the colour by the alpha already in each pixel and drops the icon's own
    // colour. A half-covered pixel becomes the colour at half its opacity and an empty one stays
    // empty; with a colour of opacity 0.5 the half-covered pixel ends at 0.25. The fill has to
    // come after the render and cover the whole image, or parts would keep the SVG's colour.
    p.fillRect(image.rect(), color);
    return image;
  }
  // Kept for the life of the program, so a view that redraws the same missing symbol on every
  // frame gives one line in the log. It grows by one entry per failing name.
  static QSet<QString> logged;
  const QString qname = QString::fromStdString(name);
  if (!logged.contains(qname)) {
    logged.insert(qname);
    // Reached for all three failures: the message can also mean that the table has the name but
    // its icon is not installed or did not load.
    qWarning("no icon for the symbol \"%s\": drawing a placeholder", qPrintable(qname));
  }
  // The frame's measures follow the width alone, each at least one pixel. At 16 by 16 the inset is
  // 2 and the pen 1.33 wide, giving a 12 by 12 square from 2 to 14; at 6 wide the inset would be
  // 0.75 and is raised to 1. The inset stays larger than half the pen, which keeps the stroke from
  // being cut off at the image's edge.
  const double inset = std::max(1.0, size.width() / 8.0);
  p.setPen(QPen(color, std::max(1.0, size.width() / 12.0)));
  // No brush is set, so only the outline is drawn and the middle stays transparent. The inset
  // doubles as the corner radius.
  p.drawRoundedRect(QRectF(image.rect()).adjusted(inset, inset, -inset, -inset), inset, inset);
  return image;
}

}  // namespace kivo::ui_qt
