/*
 * Draws a button that copies text and briefly confirms it. A click asks the content provider for
 * the text, writes it to the current clipboard and, on success, sets the caller's feedback
 * binding; a delayed job on the main actor clears it again. The button's look follows that
 * binding, so a caller that sets it also shows the confirmation.
 */
#include "KivoUI/Controls/CopyMessageButton.hpp"

#include <chrono>

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

// Adapts the platform's general pasteboard to the `Clipboard` interface; it holds no state, so one
// instance serves all callers.
class ProcessPasteboard final : public Clipboard {
 public:
  bool writeText(const std::string& text) override {
    auto& board = platform::pasteboard::Pasteboard::general();
    // The old contents are cleared first, so no other type of an earlier copy stays beside the new
    // text. They are gone even when `setString` then reports failure.
    board.clearContents();
    return board.setString(text, platform::pasteboard::Pasteboard::stringType);
  }
  std::optional<std::string> readText() const override {
    return platform::pasteboard::Pasteboard::general().string(platform::pasteboard::Pasteboard::stringType);
  }
};

// Created on the first call and kept in a static, so every fallback returns the same object.
const std::shared_ptr<Clipboard>& processPasteboard() {
  static const std::shared_ptr<Clipboard> clipboard = std::make_shared<ProcessPasteboard>();
  return clipboard;
}

}  // namespace

// Wraps the fixed text in a provider, so both constructors lead to the same click path.
CopyMessageButton::CopyMessageButton(std::string text, Binding<bool> showFeedback)
    : CopyMessageButton([text = std::move(text)] { return text; }, std::move(showFeedback)) {}

CopyMessageButton::CopyMessageButton(std::function<std::string()> contentProvider, Binding<bool> showFeedback)
    : contentProvider_(std::move(contentProvider)), showFeedback_(std::move(showFeedback)) {}

void CopyMessageButton::setClipboard(std::shared_ptr<Clipboard> clipboard) { Clipboard::install(std::move(clipboard)); }

// An installed clipboard takes precedence. The choice is made on every call, so one installed
// after a button was built is used by its next click.
std::shared_ptr<Clipboard> CopyMessageButton::clipboard() {
  auto installed = Clipboard::installed();
  return installed ? installed : processPasteboard();
}

AnyView CopyMessageButton::body(ViewContext& context) const {
  const auto reading = detail::readControl(context);
  const KivoUITheme& theme = *reading.theme;
  const bool hovered = reading.hovered.get(), confirming = showFeedback_.get();
  const Color secondary = theme.textSecondary(), success = theme.success();
  // Confirmation outranks hovering in all three colours: while it lasts, the pointer changes
  // neither fill nor border.
  const Color foreground = confirming ? success : secondary.withOpacity(0.8);
  const Color fill = confirming ? success.withOpacity(0.1) : secondary.withOpacity(hovered ? 0.12 : 0.08);
  const Color border = confirming ? success.withOpacity(0.2) : (hovered ? secondary.withOpacity(0.14) : clearColor);
  const Font font = Font::system(10, FontWeight::medium);
  const ShapeOutline outline = ShapeOutline::roundedRectangle(8);
  const std::optional<Animation> feedbackAnimation =
      reading.reducesMotion ? std::nullopt : std::optional(KivoMotion::easeOutStandard);

  const AnyView label = HStack({Symbol(confirming ? "checkmark" : "doc.on.doc").font(font).frame(14.0, 14.0),
                                confirming ? Text(localizedUIString("Copied")).font(font) : AnyView()},
                               {.spacing = 4})
                            .foregroundColor(foreground)
                            .padding(6)
                            .background(Shape(outline, fill))
                            .overlay(Shape(outline, std::nullopt, border, StrokeStyle{}))
                            .contentShape(outline)
                            .scaleEffect(detail::hoverScale(hovered, reading.reducesMotion));
  // The action captures copies of the provider and binding, not the button, so it stays valid
  // after this value is gone. The provider runs at click time and so delivers the content as it is
  // then.
  auto copy = [provider = contentProvider_, feedback = showFeedback_, feedbackAnimation] {
    // A failed write ends here: no confirmation appears and no reset is queued. Successful copies
    // at 0 s and 1 s queue separate resets, at 2 s and 3 s.
    if (!clipboard()->writeText(provider())) return;
    KivoMotion::withOptionalAnimation(feedbackAnimation, [&] { feedback.set(true); });
    // Never cancelled: each copy ends the confirmation two seconds after itself.
    platform::async::MainActor::executor()->postAfter(
        std::chrono::duration_cast<platform::async::Duration>(std::chrono::duration<double>(feedbackSeconds)),
        [feedback, feedbackAnimation] { KivoMotion::withOptionalAnimation(feedbackAnimation, [&] { feedback.set(false); }); });
  };
  return Button(label, std::move(copy))
      .help(localizedUIString("Copy message content"))
      .onHover(detail::hoverSetter(reading))
      .animation(feedbackAnimation, confirming);
}

}  // namespace kivo::kivo_ui
