/*
 * Builds a panel for one HTTP response: an optional title row with a copy button, a status badge,
 * and the body text or a placeholder. Each evaluation collects the parts that apply into one list,
 * top to bottom, and stacks them. Two view states drive the changes: the display mode and whether
 * the copy confirmation shows. Button actions, the delayed reset and the appear and change
 * handlers write those states, and a later evaluation reads them.
 */
#include "KivoUI/AppHTTPResponseView.hpp"

#include <chrono>

#include "KivoUI/ContentViewSupport.hpp"
#include "KivoUI/CopyMessageButton.hpp"
#include "KivoUI/DesignTokens.hpp"
#include "KivoUI/KivoMotion.hpp"
#include "KivoUI/KivoUILocalization.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

// Redirects share the primary colour with informational codes, and client errors share the error
// colour with server errors, so colour alone does not separate the members of a pair.
Color httpStatusToneColor(AppHTTPStatusTone tone, const KivoUITheme& theme) {
  switch (tone) {
    case AppHTTPStatusTone::success: return theme.success();
    case AppHTTPStatusTone::redirect:
    case AppHTTPStatusTone::informational: return theme.primary();
    case AppHTTPStatusTone::clientError:
    case AppHTTPStatusTone::serverError: return theme.error();
    // Leaves the switch for the secondary text colour below. With no default label, compilers can
    // warn when a new tone is not handled here.
    case AppHTTPStatusTone::unknown: break;
  }
  return theme.textSecondary();
}

AnyView AppHTTPResponseView::body(ViewContext& context) const {
  using Mode = BodyDisplayMode;
  // Pretty is only the starting value; resetMode at the end picks the real one when the view
  // appears.
  const auto mode = context.state(Mode::pretty);
  const auto showCopyFeedback = context.state(false);
  const KivoTheme theme = observeTheme(context);
  const bool reduced = motionReduced(context);
  // The trimmed text decides emptiness, JSON detection and when the mode resets. The text on
  // screen comes from formattedBody instead.
  const std::string trimmed = response.trimmedBody();
  const bool json = AppHTTPResponse::isJSON(trimmed);
  const auto caption = DesignTokens::Typography::caption;

  std::vector<AnyView> sections;
  if (showsHeader) {
    // Read once, so that the tint, symbol, label and animation trigger of one evaluation agree.
    const bool copied = showCopyFeedback.get();
    // The closure holds its own copy of the response because a click comes after this call has
    // returned.
    auto copy = [response = response, showCopyFeedback, reduced] {
      std::string text = platform::unicode::trimWhitespaceAndNewlines(response.copyText());
      // A copy text that is blank after trimming becomes "-", so a click still has something to
      // write.
      if (text.empty()) text = "-";
      // Confirm only what the clipboard took.
      if (!CopyMessageButton::clipboard()->writeText(text)) return;
      // Chosen once and copied into the delayed reset, so the confirmation appears and disappears
      // under the same motion setting.
      const auto animation = reduced ? std::nullopt : std::optional<Animation>(KivoMotion::easeOutStandard);
      KivoMotion::withOptionalAnimation(animation, [&] { showCopyFeedback.set(true); });
      // Each copy schedules its own reset; none is cancelled, so the first one ends the confirmation.
      platform::async::MainActor::executor()->postAfter(std::chrono::seconds(2), [showCopyFeedback, animation] {
        KivoMotion::withOptionalAnimation(animation, [&] { showCopyFeedback.set(false); });
      });
    };
    const Color tint = copied ? theme->success() : theme->textSecondary();
    std::vector<AnyView> label{Symbol(copied ? "checkmark" : "doc.on.doc").font(Font::system(12, FontWeight::regular)).foregroundColor(tint)};
    if (copied) label.push_back(Text(localizedUIString("Copied")).font(caption).foregroundColor(tint));
    // The default heading is used only when title holds no value; an empty title is shown as it
    // is.
    sections.push_back(
        HStack({Text(title ? *title : localizedUIString("HTTP Response"))
                    .font(DesignTokens::Typography::calloutMedium.weighted(FontWeight::semibold))
                    .foregroundColor(theme->textPrimary()),
                Spacer(),
                Button(HStack(std::move(label), {.spacing = 4}).padding(EdgeInsets::symmetric(6, 4)).frame(FlexibleFrame{.minHeight = 26}), copy)
                    .help(localizedUIString("Copy"))
                    .animation(reduced ? std::nullopt : std::optional<Animation>(KivoMotion::easeOutStandard), copied)
                    .accessibilityIdentifier("httpResponse.copy")},
               {.spacing = 8}));
  }
  // Without a status code the whole row is left out, not shown with a blank badge.
  if (response.statusCode) {
    const std::int64_t code = *response.statusCode;
    // One tone colours three layers of the badge: the digits as they are, the fill at opacity 0.12
    // and the outline at 0.28.
    const Color tone = httpStatusToneColor(httpStatusTone(code), *theme.wrappedValue());
    const ShapeOutline badge = ShapeOutline::roundedRectangle(8);
    sections.push_back(HStack({Text(std::to_string(code))
                                   .font(Font::system(12, FontWeight::bold, FontDesign::monospaced))
                                   .foregroundColor(tone)
                                   .padding(EdgeInsets::symmetric(8, 4))
                                   .background(Shape(badge, tone.withOpacity(0.12)))
                                   .overlay(outlineOverlay(badge, tone.withOpacity(0.28)))
                                   .accessibilityIdentifier("httpResponse.code"),
                               Text(AppHTTPResponse::reasonPhrase(code)).font(caption).foregroundColor(theme->textSecondary()).lineLimit(1),
                               Spacer(0.0)},
                              {.spacing = 8}));
  }
  // Shared by both branches below, so the body and its placeholder sit on the same surface.
  const ShapeOutline surface = ShapeOutline::roundedRectangle(8);
  const Color surfaceFill = theme->textSecondary().withOpacity(0.06);
  // A body of nothing but white space is empty once trimmed and gets the placeholder.
  if (!trimmed.empty()) {
    std::vector<AnyView> header{Text(localizedUIString("Response Body")).font(caption).foregroundColor(theme->textSecondary()), Spacer(0.0)};
    if (json) {
      // Capturing by reference is enough here because segment is called only while the header is
      // built. The button's action runs later, so it copies mode and value.
      auto segment = [&](Mode value, const char* word) {
        const bool selected = mode.get() == value;
        return Button(Text(localizedUIString(word))
                          .font(caption.weighted(FontWeight::medium))
                          .foregroundColor(selected ? theme->textPrimary() : theme->textSecondary())
                          .frame(FlexibleFrame{.maxWidth = infinity})
                          .padding(EdgeInsets::symmetric(0, 3))
                          .background(RoundedRectangle(5, selected ? theme->surface() : clearColor)),
                      [mode, value] { mode.set(value); })
            .accessibilityIdentifier(value == Mode::pretty ? "httpResponse.pretty" : "httpResponse.raw");
      };
      header.push_back(HStack({segment(Mode::pretty, "Pretty"), segment(Mode::raw, "Raw")}, {.spacing = 2})
                           .padding(2)
                           .background(RoundedRectangle(7, theme->textSecondary().withOpacity(0.1)))
                           .frame(132.0, std::nullopt));
    }
    // The mode can still be pretty for a body that is not JSON, as in the first evaluation before
    // resetMode has run. Testing json as well makes plain text such as "OK" ask for the raw form
    // even then.
    const std::string shown = response.formattedBody(json && mode.get() == Mode::pretty);
    // The text follows the available width but keeps its full height, so a long body scrolls
    // instead of being squeezed.
    sections.push_back(
        VStack({HStack(std::move(header), {.spacing = 8}),
                ScrollView(SelectableText(shown)
                               .font(Font::system(11, FontWeight::regular, FontDesign::monospaced))
                               .foregroundColor(theme->textPrimary())
                               .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
                               .fixedSize(false, true)
                               .padding(8)
                               .accessibilityIdentifier("httpResponse.body"))
                    .frame(FlexibleFrame{.maxWidth = infinity})
                    .frame(FlexibleFrame{.minHeight = bodyMinHeight})
                    .background(Shape(surface, surfaceFill))},
               {.alignment = HorizontalAlignment::leading, .spacing = 8}));
  } else {
    // Uses the same minimum height as the body's scroll area. The top padding comes after the
    // background, so it adds space above the fill, not inside it.
    sections.push_back(Text(localizedUIString("No response body"))
                           .font(caption)
                           .foregroundColor(theme->textTertiary())
                           .accessibilityIdentifier("httpResponse.empty")
                           .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = bodyMinHeight, .alignment = Alignment::topLeading()})
                           .background(Shape(surface, surfaceFill))
                           .padding(EdgeSet::top, 4));
  }
  // A new body opens in its natural form: pretty for JSON, raw otherwise.
  auto resetMode = [mode, json] { mode.set(json ? Mode::pretty : Mode::raw); };
  // The change handler watches the trimmed body, so a new status code, or a change only in
  // surrounding white space, keeps the mode the user picked.
  return VStack(std::move(sections), {.alignment = HorizontalAlignment::leading, .spacing = 16})
      .padding(16)
      .onAppear(resetMode)
      .onChange(trimmed, resetMode);
}

}  // namespace kivo::kivo_ui
