/*
 * Turns a boot failure report into localised text and a set of buttons, draws them as a screen,
 * and runs the button that is pressed. The body derives its words from the stored report through
 * describe each time it is called, so only the open or closed state of the details box lives in
 * the view context. Each drawn button carries its own copy of the view and passes its enum value
 * to perform, which ends in a callback given by the host. The button list's order matters, because
 * the first entry is drawn as the prominent one.
 */
#include "KivoDesktopShell/HostBootstrapFailureView.hpp"

#include <limits>
#include <system_error>
#include <utility>

#include "KivoFactory/BootstrapByteFormat.hpp"
#include "KivoFactory/KivoFactoryBundle.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_desktop {

using namespace ui_core;
using kivo_factory::BootstrapFailureKind;
using kivo_factory::kivoFactoryLocalizedString;

namespace {

// Fills "%@" and "%N$@" placeholders of a localised format, in order or by number.
std::string fill(const std::string& format, const std::vector<std::string>& values) {
  std::string out;
  // Counts the unnumbered placeholders only. A numbered one picks its value directly and leaves
  // this where it was.
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A '%' as the last character has nothing after it and is copied as it is. This check also
    // keeps format[i + 1] within the string further down.
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    // j reads ahead while i stays on the '%', so a sequence that turns out not to be a placeholder
    // loses nothing.
    std::size_t j = i + 1;
    std::size_t number = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') number = number * 10 + std::size_t(format[j++] - '0');
    // For "%2$@" at i = 0, j stops at 2 on the '$', number is 2 and i becomes 3, so the loop goes
    // on after the '@'. Numbers count from 1; number stays 0 when there are no digits, which sends
    // "%@" to the next branch.
    if (number > 0 && j + 1 < format.size() && format[j] == '$' && format[j + 1] == '@') {
      // A number beyond the values adds nothing, and the placeholder itself is still left out of
      // the result.
      if (number <= values.size()) out += values[number - 1];
      i = j + 1;
    } else if (format[i + 1] == '@') {
      if (next < values.size()) out += values[next++];
      i += 1;
    } else {
      // Only the '%' is written here and the following characters go through the loop as usual, so
      // "50% of" comes out unchanged.
      out += format[i];
    }
  }
  return out;
}

// Shared by the message, the disclosure and the box inside it, so that their widths have the same
// limit.
constexpr double detailWidth = 460;

}  // namespace

std::string hostFailureButtonTitle(HostFailureButton button) {
  // There is no default label, so a compiler can warn when a new button has no title here.
  switch (button) {
    case HostFailureButton::openDataDirectory:
      return kivoFactoryLocalizedString("Open Data Directory");
    case HostFailureButton::restart:
      return kivoFactoryLocalizedString("Restart");
    case HostFailureButton::quit:
      return kivoFactoryLocalizedString("Quit");
    case HostFailureButton::retry:
      return kivoFactoryLocalizedString("Retry");
    case HostFailureButton::copyTechnicalDetails:
      return kivoFactoryLocalizedString("Copy Technical Details");
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

// The two detail lines and the technical text are filled for each kind of failure. The switch then
// sets title and message, and the kinds that leave it by break share the button list at the end.
HostFailureText HostFailureText::describe(const kivo_factory::BootstrapFailureReport& failure, const std::string& appName,
                                          bool hasRetry) {
  HostFailureText text;
  text.technicalDetail = failure.technicalDetail();
  // Plugin comes before phase, and a value the report lacks adds no line at all.
  if (failure.pluginID()) text.detailLines.push_back(fill(kivoFactoryLocalizedString("Plugin: %@"), {*failure.pluginID()}));
  if (failure.phase()) text.detailLines.push_back(fill(kivoFactoryLocalizedString("Phase: %@"), {*failure.phase()}));
  const BootstrapFailureKind& kind = failure.kind();
  switch (kind.kind()) {
    case BootstrapFailureKind::Kind::insufficientDiskSpace:
      text.title = kivoFactoryLocalizedString("Insufficient Disk Space");
      // The placeholders are numbered so that a translation can put the name and the two sizes in
      // another order.
      text.message = fill(kivoFactoryLocalizedString(
                              "%1$@ needs at least %2$@ of free disk space to start. Only %3$@ remains. Free up disk "
                              "space and restart \u2014 the data directory often contains large files you can clean up."),
                          {appName, kivo_factory::BootstrapByteFormat::string(kind.requiredBytes()),
                           kivo_factory::BootstrapByteFormat::string(kind.availableBytes())});
      // This kind returns early with its own buttons: hasRetry has no effect here, and the
      // technical details start closed with no copy button beside them.
      text.buttons = {HostFailureButton::openDataDirectory, HostFailureButton::restart, HostFailureButton::quit};
      text.showsTechnicalDetailInitially = false;
      return text;
    case BootstrapFailureKind::Kind::pluginBootFailed:
      text.title = kivoFactoryLocalizedString("Plugin Failed to Start");
      // The plugin ID is quoted when known, else a localised phrase takes its place. The phase is
      // inserted as the report gives it, or as "boot" when it has none.
      text.message = fill(kivoFactoryLocalizedString("Plugin %1$@ failed during the %2$@ phase. The original error is in "
                                                     "the technical details below; copy it to investigate."),
                          {failure.pluginID() ? "\"" + *failure.pluginID() + "\"" : kivoFactoryLocalizedString("a plugin"),
                           failure.phase().value_or("boot")});
      break;
    case BootstrapFailureKind::Kind::unknown:
      text.title = fill(kivoFactoryLocalizedString("%@ Failed to Start"), {appName});
      text.message = kivoFactoryLocalizedString(
          "An unexpected error occurred during startup. The original error is in the technical details below; copy it "
          "to investigate.");
      break;
  }
  // Pushed first so that Retry becomes the prominent button: the order is then Retry, Copy
  // Technical Details, Quit. Without a retry the copy button moves to the front.
  if (hasRetry) text.buttons.push_back(HostFailureButton::retry);
  text.buttons.push_back(HostFailureButton::copyTechnicalDetails);
  text.buttons.push_back(HostFailureButton::quit);
  text.showsTechnicalDetailInitially = true;
  return text;
}

// An empty onRetry means that the host offers no retry: the body then passes hasRetry as false and
// no such button appears.
HostBootstrapFailureView::HostBootstrapFailureView(kivo_factory::BootstrapFailureReport failure, std::string appName,
                                                   std::filesystem::path dataDirectory, std::function<void()> onRetry,
                                                   HostFailureActions actions)
    : failure_(std::move(failure)),
      appName_(std::move(appName)),
      dataDirectory_(std::move(dataDirectory)),
      onRetry_(std::move(onRetry)),
      actions_(std::move(actions)) {}

// Each callback is tested before the call, since calling an empty std::function throws. A button
// whose callback the host left out does nothing.
void HostBootstrapFailureView::perform(HostFailureButton button) const {
  switch (button) {
    case HostFailureButton::openDataDirectory: {
      std::error_code ignored;  // a read-only volume: the folder is still handed over
      // The error_code overload reports a failure instead of throwing, and a folder that already
      // exists is not an error.
      std::filesystem::create_directories(dataDirectory_, ignored);
      if (actions_.openDirectory) actions_.openDirectory(dataDirectory_);
      return;
    }
    case HostFailureButton::restart:
      if (actions_.restart) actions_.restart();
      return;
    case HostFailureButton::quit:
      if (actions_.quit) actions_.quit();
      return;
    case HostFailureButton::retry:
      if (onRetry_) onRetry_();
      return;
    case HostFailureButton::copyTechnicalDetails:
      // Hands over the report's technical text alone; the separate plugin and phase lines shown
      // above it are not added.
      if (actions_.copyText) actions_.copyText(failure_.technicalDetail());
      return;
  }
}

AnyView HostBootstrapFailureView::body(ViewContext& context) const {
  const HostFailureText text = HostFailureText::describe(failure_, appName_, static_cast<bool>(onRetry_));
  // The failure's kind chooses only the starting value. The disclosure button below writes the
  // later ones.
  const auto expanded = context.state(text.showsTechnicalDetailInitially);
  const Color primary = kivo_ui::detail::primaryLabel(context);
  const Color secondary = kivo_ui::detail::secondaryLabel(context);
  const Color orange{1, 149.0 / 255, 0, 1};
  const Color red{1, 59.0 / 255, 48.0 / 255, 1};

  // Drawn from back to front: a blurred glow, the gradient disc, the exclamation mark. The glow
  // ignores clicks, and the whole icon is hidden from accessibility because the title below
  // carries the meaning.
  const AnyView icon =
      ZStack({Symbol("exclamationmark.triangle.fill")
                  .font(Font::system(132, FontWeight::regular))
                  .foregroundColor(orange.withOpacity(0.1))
                  .blur(10)
                  .offset(0, 4)
                  .allowsHitTesting(false),
              Circle(LinearGradient::diagonal({orange, red}))
                  .overlay(StrokeBorder(ShapeOutline::circle(), whiteColor.withOpacity(0.25)))
                  .frame(96, 96)
                  .shadow(ShadowStyle{red.withOpacity(0.28), 18, 0, 8}),
              Text("!").font(Font::system(44, FontWeight::bold)).foregroundColor(whiteColor)})
          .accessibilityHidden();

  // The platform's bordered buttons, the first one prominent: drawn in the platform's colours, for
  // the screen may show before any theme exists.
  const ColorScheme scheme = context.environment().colorScheme;
  std::vector<AnyView> buttons;
  for (std::size_t i = 0; i < text.buttons.size(); ++i) {
    const HostFailureButton button = text.buttons[i];
    const bool prominent = i == 0;
    // This local colour hides the placeholder function of the same name inside the loop.
    const Color fill = prominent ? kivo_ui::AppTheme::Colors::accent().resolved(scheme)
                                 : kivo_ui::KivoPlatform::controlBackground().resolved(scheme);
    // The prominent button keeps its border at zero opacity, so both looks are built from the same
    // layers.
    const AnyView label = Text(hostFailureButtonTitle(button))
                              .font(Font::system(13, FontWeight::regular))
                              .foregroundColor(prominent ? whiteColor : primary)
                              .padding(EdgeInsets::symmetric(12, 5))
                              .background(RoundedRectangle(6, fill))
                              .overlay(StrokeBorder(ShapeOutline::roundedRectangle(6), primary.withOpacity(prominent ? 0 : 0.15)));
    // The action holds a copy of the view, not a pointer to it, so it stays valid after this
    // object is gone.
    buttons.push_back(Button(
        label, [view = *this, button] { view.perform(button); }, ButtonRole::none,
        [](const AnyView& content, bool pressed) { return content.opacity(pressed ? 0.75 : 1.0); }));
  }

  std::vector<AnyView> detail;
  for (const auto& line : text.detailLines)
    detail.push_back(SelectableText(line).font(Font::system(11, FontWeight::regular, FontDesign::monospaced)).foregroundColor(secondary));
  // Comes last, below any plugin and phase lines. The unlimited width with leading alignment lets
  // short text fill the box from its left edge.
  detail.push_back(SelectableText(text.technicalDetail)
                       .font(Font::system(12, FontWeight::regular, FontDesign::monospaced))
                       .foregroundColor(primary)
                       .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading()}));
  // Read once, so the chevron, the box and the toggle agree: a click sets the opposite of what was
  // drawn.
  const bool open = expanded.get();
  // The box is passed to If as a finished view, so it is built even while closed, and the detail
  // list is moved from either way. Its border's opacity is 0.6 * 0.3 = 0.18.
  const AnyView disclosure = VStack(
      {Button(HStack({Symbol(open ? "chevron.down" : "chevron.right").font(Font::system(11, FontWeight::semibold)),
                      Symbol("doc.text.magnifyingglass").font(Font::system(11, FontWeight::semibold)),
                      Text(kivoFactoryLocalizedString("Technical Details")).font(Font::system(11, FontWeight::semibold))},
                     {.spacing = 4})
                  .foregroundColor(secondary),
              [expanded, open] { expanded.set(!open); }),
       If(open, VStack(std::move(detail), {.alignment = HorizontalAlignment::leading, .spacing = 8})
                    .padding(16)
                    .frame(FlexibleFrame{.maxWidth = detailWidth})
                    // The material, tinted with the scheme's control colour so that the text on it
                    // reads in dark as in light.
                    .background(ZStack({Material(BlurMaterial::regular, ShapeOutline::roundedRectangle(12)),
                                        RoundedRectangle(12, kivo_ui::KivoPlatform::controlBackground().resolved(scheme).withOpacity(0.6))}))
                    .overlay(StrokeBorder(ShapeOutline::roundedRectangle(12), secondary.withOpacity(0.6 * 0.3))))},
      {.alignment = HorizontalAlignment::leading, .spacing = 8})
                                .frame(FlexibleFrame{.maxWidth = detailWidth, .alignment = Alignment::leading()});

  // The buttons vector is moved into its row here, so nothing after this can use it. The outer
  // frame has no upper limit and lets the screen take all the space it is offered.
  return VStack({icon, Text(text.title).font(Font::system(22, FontWeight::semibold)).foregroundColor(primary),
                 Text(text.message)
                     .font(Font::system(13, FontWeight::regular))
                     .foregroundColor(secondary)
                     .frame(FlexibleFrame{.maxWidth = detailWidth, .alignment = Alignment::leading()}),
                 HStack(std::move(buttons), {.spacing = 12}), disclosure},
                {.alignment = HorizontalAlignment::center, .spacing = 24})
      .padding(40)
      .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                           .maxHeight = std::numeric_limits<double>::infinity()});
}

}  // namespace kivo::kivo_desktop
