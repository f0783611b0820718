/*
 * Builds the settings page, with the executable path and one block per app guide, and the sheet
 * that walks through a guide's steps. The page's state holds the id of the open guide: a guide's
 * button sets it, the page resolves it to a guide and attaches the sheet, and dismissing clears it
 * again. The sheet keeps its own step index, from which the dots, the counter, the content and the
 * buttons are derived on each pass. Button actions capture state handles rather than the view, and
 * changes go through those handles.
 */
#include "PluginACP/ACPSettingsView.hpp"

#include <chrono>
#include <utility>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Settings/AppSettingSection.hpp"
#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Settings/PluginSettingsScaffold.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"
#include "PluginACP/ACPGuideIllustrations.hpp"
#include "PluginACP/ACPLocalization.hpp"

namespace kivo::plugin_acp {

using namespace ui_core;
using kivo_ui::AppButton;
namespace typography = kivo_ui::AppTypography;

namespace {

// Texts go through the plugin's own table; names and paths that must appear as they are bypass
// this helper.
std::string text(std::string_view key) { return ACPLocalization::string(key); }

const FlexibleFrame fullWidth{.maxWidth = infinity, .alignment = Alignment::leading()};

// A box of selectable monospaced text on the surface colour with a hairline outline.
AnyView codeBox(const kivo_ui::KivoUITheme& ui, const std::string& content, Font font, double padding) {
  // One outline serves both the fill and the hairline, so their rounded corners coincide.
  const ShapeOutline outline = ShapeOutline::roundedRectangle(6);
  return SelectableText(content)
      .font(font)
      .foregroundColor(ui.textPrimary())
      .frame(fullWidth)
      .padding(padding)
      .background(Shape(outline, ui.surface()))
      .overlay(Shape(outline, std::nullopt, ui.divider(), StrokeStyle{.lineWidth = 0.5}));
}

// `trailing` decides how the row ends: a spacer pushes the title to the leading edge, while a
// guide's row passes a spacer and its requirement tag.
AnyView headerRow(const kivo_ui::KivoUITheme& ui, const std::string& symbol, const std::string& title, AnyView trailing) {
  return HStack({Symbol(symbol).foregroundColor(ui.primary()).frame(18.0, 18.0),
                 Text(title).font(typography::subheadlineMedium).foregroundColor(ui.textPrimary()), std::move(trailing)},
                {.spacing = 8});
}

AnyView section(AnyView content) {
  return AnyView(kivo_ui::AppSettingSection{.content = std::move(content)});
}

}  // namespace

ACPSettingsView::ACPSettingsView() : ACPSettingsView(currentExecutablePath) {}

// The guides are built once, from the path known at construction, while body() asks for the path
// again on each pass.
ACPSettingsView::ACPSettingsView(std::function<std::filesystem::path()> locateExecutable)
    : locateExecutable_(std::move(locateExecutable)), appGuides_(acpAppGuides(executablePath())) {}

AnyView ACPSettingsView::body(ViewContext& context) const {
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  // Holds the id of the guide whose sheet is open, and is empty when there is none.
  const auto activeGuide = context.state<std::optional<std::string>>(std::nullopt);
  const auto pathCopied = context.state(false);
  const std::string path = executablePath();

  // The path is located again at the press, not taken from the text on screen. The locator and the
  // state are captured by value, so the action does not need this view to be alive.
  auto copy = [locate = locateExecutable_, pathCopied] {
    // "Copied" only when the clipboard took the path.
    if (!kivo_ui::CopyMessageButton::clipboard()->writeText(acpExecutablePath(locate()))) return;
    pathCopied.set(true);
    // Never cancelled: the button comes back 1.5 s after the copy even when the page has gone.
    platform::async::MainActor::executor()->postAfter(
        std::chrono::duration_cast<platform::async::Duration>(std::chrono::duration<double>(copyFeedbackSeconds)),
        [pathCopied] { pathCopied.set(false); });
  };
  // While it reads "Copied" the button is disabled and has an empty action, so a second press
  // cannot start another timer and have the first one end its feedback early.
  AnyView copyButton = pathCopied.get()
                           ? AnyView(AppButton(text("Copied"), "checkmark", AppButton::Style::primary, AppButton::Size::small, false, [] {})
                                         .disabled(true))
                           : AnyView(AppButton(text("Copy ACP path"), "doc.on.doc", AppButton::Style::secondary,
                                               AppButton::Size::small, false, std::move(copy)));
  // The path block comes first, followed by the guides in their list order.
  std::vector<AnyView> blocks;
  blocks.push_back(section(VStack({headerRow(*ui, "terminal", text("ACP executable path"), Spacer()),
                                   codeBox(*ui, path, Font::monospaced(TextStyle::caption), 8).accessibilityIdentifier("acp.path"),
                                   copyButton.accessibilityIdentifier("acp.copy")},
                                  {.alignment = HorizontalAlignment::leading, .spacing = 10})));
  for (const auto& guide : appGuides_) {
    AnyView summary = Text(text(guide.summaryKey))
                          .font(typography::subheadline)
                          .foregroundColor(ui->textSecondary())
                          .fixedSize(false, true);
    // A guide without a platform note gets an empty view, so the stack below can list the same
    // children for each guide.
    AnyView note = guide.platformNoteKey ? Text(text(*guide.platformNoteKey))
                                               .font(typography::caption)
                                               .foregroundColor(ui->textSecondary())
                                               .fixedSize(false, true)
                                         : AnyView();
    // Each guide has this button: its name says whose steps it shows.
    AnyView open = AnyView(AppButton(text("Show setup steps"), std::nullopt, AppButton::Style::primary, AppButton::Size::medium,
                                     false, [activeGuide, id = guide.id] { activeGuide.set(id); }))
                       .accessibilityLabel(localization_kit::KivoLocalization::fillingPlaceholders(text("Show setup steps for %@"), {guide.name}))
                       .accessibilityIdentifier("acp.guide." + guide.id);
    // The guide's id also identifies its block, which ties the block to the guide rather than to
    // its position on the page.
    blocks.push_back(
        section(VStack({headerRow(*ui, guide.systemImage, guide.name,
                                  HStack({Spacer(8), AnyView(kivo_ui::AppTag(text(guide.requirementKey)))}, {.spacing = 0})),
                        summary, note, open},
                       {.alignment = HorizontalAlignment::leading, .spacing = 10}))
            .id(guide.id));
  }

  AnyView content = VStack(std::move(blocks), {.alignment = HorizontalAlignment::leading, .spacing = 24}).frame(fullWidth);
  // The title and subtitle are passed verbatim because text() has already translated them.
  AnyView page = AnyView(kivo_ui::PluginSettingsScaffold{.title = kivo_ui::ContentText::verbatim(text("ACP")),
                                                          .subtitle = kivo_ui::ContentText::verbatim(text("Connect Kivo to external editors")),
                                                          .showHeader = true,
                                                          .scrollsContent = true,
                                                          .content = std::move(content)});

  // The stored id is resolved against the guide list on each pass. An id that matches no guide
  // leaves this null, and the page is then shown without a sheet.
  const ACPAppGuide* shown = nullptr;
  if (const auto& id = activeGuide.get())
    for (const auto& guide : appGuides_)
      if (guide.id == *id) shown = &guide;
  if (!shown) return page;
  // Whether the sheet is presented is derived from the guide id, so there is no second flag to
  // keep in step. Setting it to false clears the id; setting it to true does nothing, as it would
  // not say which guide to show.
  Binding<bool> presented([activeGuide] { return activeGuide.get().has_value(); },
                          [activeGuide](bool on) {
                            if (!on) activeGuide.set(std::nullopt);
                          });
  // The sheet's own dismiss action clears the same state as the binding, so both ways of closing
  // end alike.
  return page.sheet(presented, AnyView(ACPGuideSetupSheetView{*shown, [activeGuide] { activeGuide.set(std::nullopt); }}));
}

AnyView ACPGuideSetupSheetView::body(ViewContext& context) const {
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  // Zero-based; one is added only for the counter shown to the user.
  const auto stepIndex = context.state(0);
  const int count = static_cast<int>(guide.steps.size());
  // The inner max keeps the upper bound from falling below the lower one when there are no steps,
  // which std::clamp does not allow. With 4 steps a stored 5 becomes 3. The index may be used only
  // after the check for an empty guide below.
  const int index = std::clamp(stepIndex.get(), 0, std::max(count - 1, 0));
  if (count == 0) return EmptyView();
  const ACPGuideStep& step = guide.steps[static_cast<std::size_t>(index)];

  AnyView header = HStack({Symbol(guide.systemImage).foregroundColor(ui->primary()),
                           Text(guide.name).font(typography::subheadlineMedium).foregroundColor(ui->textPrimary()), Spacer(),
                           AnyView(AppButton(text("Done"), std::nullopt, AppButton::Style::ghost, AppButton::Size::small, false, dismiss))
                               .accessibilityIdentifier("acp.sheet.close")},
                          {.spacing = 8})
                       .padding(EdgeInsets{14, 20, 14, 20});

  std::vector<AnyView> dots;
  // One dot per step, with the current one in the primary colour.
  for (int i = 0; i < count; ++i) dots.push_back(Circle(i == index ? ui->primary() : ui->divider()).frame(8.0, 8.0).id(i));
  using localization_kit::KivoLocalization;
  // The inner call fills the first placeholder and its result is the format for the outer one, so
  // the order matters: index 1 of 4 steps reads "Step 2 / 4" in English.
  const std::string counter =
      KivoLocalization::withCount(KivoLocalization::withCount(text("Step %lld / %lld"), index + 1), count);
  AnyView stepContent =
      VStack({HStack(std::move(dots), {.spacing = 6}).accessibilityIdentifier("acp.sheet.dots"),
              Text(counter).font(typography::caption).foregroundColor(ui->textSecondary()),
              Text(text(step.titleKey)).font(Font::system(17, FontWeight::semibold)).foregroundColor(ui->textPrimary()),
              Text(text(step.bodyKey)).font(typography::subheadline).foregroundColor(ui->textSecondary()).fixedSize(false, true),
              // A step with text to copy shows that text in place of its picture, which would show it
              // again (with a placeholder path) and push the copyable box below the footer.
              step.code ? codeBox(*ui, *step.code, Font::monospaced(TextStyle::body), 10).accessibilityIdentifier("acp.sheet.code")
                        : AnyView(ACPGuideIllustration{guide.id, index})},
             {.alignment = HorizontalAlignment::leading, .spacing = 12})
          .padding(20);

  // A guide with a single step is first and last at once: "Previous" is disabled and the forward
  // button is already "Done".
  const bool last = index >= count - 1;
  // "Next" reads the state when pressed, not the index of this pass, and stops at count - 1, so
  // quick presses cannot run past the last step.
  AnyView forward = last ? AnyView(AppButton(text("Done"), std::nullopt, AppButton::Style::primary, AppButton::Size::medium, false, dismiss))
                         : AnyView(AppButton(text("Next"), std::nullopt, AppButton::Style::primary, AppButton::Size::medium, false,
                                             [stepIndex, count] { stepIndex.set(std::min(stepIndex.get() + 1, count - 1)); }));
  // Going back stops at 0 in the action as well, so the bound does not rest on the button being
  // disabled in time.
  AnyView footer =
      HStack({AnyView(AppButton(text("Previous"), std::nullopt, AppButton::Style::secondary, AppButton::Size::medium, false,
                                [stepIndex] { stepIndex.set(std::max(stepIndex.get() - 1, 0)); })
                          .disabled(index == 0))
                  .accessibilityIdentifier("acp.sheet.previous"),
              Spacer(), forward.accessibilityIdentifier(last ? "acp.sheet.done" : "acp.sheet.next")})
          .padding(EdgeInsets{14, 20, 14, 20});

  // Only the step content is inside the scroll view, so the header and the navigation buttons stay
  // in place however long a step is. The fixed frame keeps the sheet the same size from step to
  // step.
  return VStack({header, AnyView(kivo_ui::AppDivider{Axis::horizontal}), ScrollView(stepContent),
                 AnyView(kivo_ui::AppDivider{Axis::horizontal}), footer},
                {.spacing = 0})
      .foregroundColor(ui->textPrimary())
      .frame(width, height);
}

}  // namespace kivo::plugin_acp
