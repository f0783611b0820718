/*
 * Draws a response as a column: the header if asked for, the status line if there is a code, and
 * then either the body panel or a placeholder. The trimmed body is computed once per call and
 * decides which of those two appears, whether the pretty/raw switch is offered and when the mode
 * is reset. Two pieces of state outlast a call, the display mode and the copy confirmation. The
 * callbacks capture handles to that state, so they can read and change it after body has returned.
 */
#include "KivoUI/Content/AppHTTPResponseView.hpp"

#include <chrono>

#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

// Redirects share the primary colour with informational codes, and both error classes share the
// error colour. An unknown tone leaves the switch and takes the secondary text colour.
Color httpStatusToneColor(AppHTTPStatusTone tone, const KivoUITheme& theme) {
  switch (tone) {
    case AppHTTPStatusTone::success: return theme.success();
    case AppHTTPStatusTone::redirect:
    case AppHTTPStatusTone::informational: return theme.primary();
    case AppHTTPStatusTone::clientError:
    case AppHTTPStatusTone::serverError: return theme.error();
    case AppHTTPStatusTone::unknown: break;
  }
  return theme.textSecondary();
}

AnyView AppHTTPResponseView::body(ViewContext& context) const {
  using Mode = BodyDisplayMode;
  // Starts as pretty even for text that is not JSON; the mode counts only together with the json
  // test below.
  const auto mode = context.state(Mode::pretty);
  const auto showCopyFeedback = context.state(false);
  const KivoTheme theme = observeTheme(context);
  const bool reduced = motionReduced(context);
  const std::string trimmed = response.trimmedBody();
  // Tests the same trimmed text that formattedBody works on, so the switch is offered exactly when
  // pretty-printing can succeed.
  const bool json = AppHTTPResponse::isJSON(trimmed);
  const auto caption = DesignTokens::Typography::caption;

  std::vector<AnyView> sections;
  if (showsHeader) {
    const bool copied = showCopyFeedback.get();
    // The closure keeps its own copy of the response, so a press does not depend on this view
    // value still existing. The motion setting is likewise the one read when the view was drawn.
    auto copy = [response = response, showCopyFeedback, reduced] {
      std::string text = platform::unicode::trimWhitespaceAndNewlines(response.copyText());
      // Without a code and without body text there is nothing to copy, and a dash goes to the
      // clipboard instead of an empty string.
      if (text.empty()) text = "-";
      // Confirm only what the clipboard took.
      if (!CopyMessageButton::clipboard()->writeText(text)) return;
      // Under reduced motion the animation is absent, and the confirmation appears and disappears
      // without easing. The delayed reset uses the same choice.
      const auto animation = reduced ? std::nullopt : std::optional<Animation>(KivoMotion::easeOutStandard);
      KivoMotion::withOptionalAnimation(animation, [&] { showCopyFeedback.set(true); });
      // Each copy schedules its own reset; none is cancelled, so the first one ends the confirmation.
      platform::async::MainActor::executor()->postAfter(std::chrono::seconds(2), [showCopyFeedback, animation] {
        KivoMotion::withOptionalAnimation(animation, [&] { showCopyFeedback.set(false); });
      });
    };
    const auto feedbackAnimation = reduced ? std::nullopt : std::optional<Animation>(KivoMotion::easeOutStandard);
    sections.push_back(
        HStack({Text(title ? *title : localizedUIString("HTTP Response"))
                    .font(DesignTokens::Typography::calloutMedium.weighted(FontWeight::semibold))
                    .foregroundColor(theme->textPrimary()),
                Spacer(),
                AnyView(AppIconButton(copied ? "checkmark" : "doc.on.doc",
                                      copied ? std::optional<std::string>(localizedUIString("Copied")) : std::nullopt,
                                      copied ? theme->success() : theme->textSecondary(), AppIconButton::Size::compact, false, copy))
                    .help(localizedUIString("Copy"))
                    .animation(feedbackAnimation, copied)
                    .accessibilityIdentifier("httpResponse.copy")},
               {.spacing = 8}));
  }
  // Tests for presence, not for the value: a code of 0 still gets a badge, with "Unknown Status"
  // beside it.
  if (response.statusCode) {
    const std::int64_t code = *response.statusCode;
    // One tone colours the digits, the fill at 12% opacity and the outline at 28%, so the three
    // always match.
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
  // The body sits on the subtle surface, without an outline.
  auto onSurface = [](AnyView view) { return appSurface(std::move(view), AppSurfaceStyle::of(AppSurfaceStyle::Kind::subtle), 8, std::nullopt, 1); };
  if (!trimmed.empty()) {
    std::vector<AnyView> header{Text(localizedUIString("Response Body")).font(caption).foregroundColor(theme->textSecondary()), Spacer(0.0)};
    if (json) {
      // Translates between the control's index and the mode: 0 is pretty and 1 is raw. The labels
      // and the identifiers below are listed in that order and must stay so.
      const Binding<int> selection([mode] { return mode.get() == Mode::pretty ? 0 : 1; },
                                   [mode](int index) { mode.set(index == 0 ? Mode::pretty : Mode::raw); });
      header.push_back(AnyView(AppSegmentedControl({localizedUIString("Pretty"), localizedUIString("Raw")}, selection, std::nullopt,
                                                   std::vector<std::string>{"httpResponse.pretty", "httpResponse.raw"}))
                           .frame(132.0, std::nullopt));
    }
    // The json test keeps the initial pretty mode from causing a second, useless parse of plain
    // text. For JSON in pretty mode the text is parsed again here to print it.
    const std::string shown = response.formattedBody(json && mode.get() == Mode::pretty);
    sections.push_back(
        VStack({HStack(std::move(header), {.spacing = 8}),
                onSurface(ScrollView(SelectableText(shown)
                               .font(Font::system(11, FontWeight::regular, FontDesign::monospaced))
                               .foregroundColor(theme->textPrimary())
                               .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
                               .fixedSize(false, true)
                               .padding(8)
                               .accessibilityIdentifier("httpResponse.body"))
                    .frame(FlexibleFrame{.maxWidth = infinity})
                    .frame(FlexibleFrame{.minHeight = bodyMinHeight}))},
               {.alignment = HorizontalAlignment::leading, .spacing = 8}));
  } else {
    // Reached for a missing body and also for one made only of white space, since the trimmed text
    // is tested. It has the same minimum height as the body panel, so both forms reserve the same
    // least space.
    sections.push_back(onSurface(Text(localizedUIString("No response body"))
                           .font(caption)
                           .foregroundColor(theme->textTertiary())
                           .accessibilityIdentifier("httpResponse.empty")
                           .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = bodyMinHeight, .alignment = Alignment::topLeading()}))
                           .padding(EdgeSet::top, 4));
  }
  // A new body opens in its natural form: pretty for JSON, raw otherwise.
  auto resetMode = [mode, json] { mode.set(json ? Mode::pretty : Mode::raw); };
  // Appearing sets the mode for the first body and the change hook for later ones. The hook
  // watches the trimmed text, so a choice of Raw survives a new status code or a change in outer
  // white space, but not a different body.
  return VStack(std::move(sections), {.alignment = HorizontalAlignment::leading, .spacing = 16})
      .padding(16)
      .onAppear(resetMode)
      .onChange(trimmed, resetMode);
}

}  // namespace kivo::kivo_ui
