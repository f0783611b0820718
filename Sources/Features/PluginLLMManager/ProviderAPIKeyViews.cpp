/*
 * Builds the two chat cards for a provider's API key, one for a key that is missing and one for a
 * key that could not be read. Each body starts with readCard, which subscribes to the view model,
 * collects its rows from small helpers, and ends with finish, which adds the frame and the check
 * on appearing. The cards keep only view state of their own, the reveal flag and the open details;
 * key text, errors and progress live in the model. Clicks and typing go to the model through weak
 * pointers, and its change notices raise a counter that the body reads.
 */
#include "PluginLLMManager/ProviderAPIKeyViews.hpp"

#include <utility>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Controls/AppFocusableInputField.hpp"
#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "PluginLLMManager/ProviderAPIKeyViewModel.hpp"

namespace kivo::plugin_llm_manager {

using namespace ui_core;
namespace typography = kivo_ui::AppTypography;
using localization_kit::KivoLocalization;
using Model = ProviderAPIKeyViewModel;

namespace {

// Looks the key up in this module's own bundle, so a new string passed here needs its entry there.
std::string text(std::string_view key) { return KivoLocalization::moduleString(key, "KivoChat_PluginLLMManager.bundle"); }

// Shared by both cards, so that a key that can be read again is announced in the same words.
constexpr const char* readableAgainText = "The API Key is readable again. Resend the message to continue.";

// What both cards share: the model they follow, the theme and the reveal flag.
struct Card {
  // The only owning pointer to the model in a card; closures made from the card take a weak copy
  // of it.
  std::shared_ptr<Model> model;
  // Read once per body pass, so the whole card is drawn with one theme.
  kivo_ui::UIThemePtr ui;
  // A handle to view state, which is why the reveal button can copy it and flip the flag later.
  State<bool> visible;
};

// Follows the model's changes while on screen, and checks the Keychain each time it comes into view.
Card readCard(ViewContext& context, const std::shared_ptr<Model>& model) {
  // The number itself means nothing. The model is not view state, so each of its changes is turned
  // into one here: the body reads the counter and the handler raises it, 0 to 1 to 2.
  const auto revision = context.state<std::int64_t>(0);
  (void)revision.get();
  // The model has a single handler slot, so this replaces the handler of the previous body pass,
  // and of any other card that follows the same model. The changed property is ignored because
  // every change redraws the whole card.
  model->setChangeHandler([revision](Model::Property) { revision.set(revision.get() + 1); });
  // The reveal flag starts as false, so a key is masked until the user asks to see it.
  return Card{model, kivo_ui::observeTheme(context).wrappedValue(), context.state(false)};
}

// Closes a card: stacks the rows in the order given and draws surface, clipping and border from
// one shape so that their corners match. The border lies above the rows, so it must not take hits,
// or it would cover the buttons and the key field.
AnyView finish(const Card& card, std::vector<AnyView> rows) {
  const auto shape = ShapeOutline::roundedRectangle(8);
  // The view tree keeps the closure below; a weak pointer stops that closure from keeping the
  // model alive.
  std::weak_ptr<Model> weak = card.model;
  return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 10})
      .padding(12)
      .background(Shape(shape, card.ui->surface()))
      .clipShape(shape)
      .overlay(Shape(shape, std::nullopt, card.ui->divider()).allowsHitTesting(false))
      .onAppear([weak] {
        // A check that is already running, such as the first read, is not doubled: the model
        // ignores the call then, and also when it has no provider.
        if (const auto m = weak.lock()) m->recheckKeychain();
      });
}

// The pattern's "%@" is replaced by the provider's name. With the model's initial name, "%@ API
// Key required" reads "LLM Provider API Key required".
AnyView headerRow(const Card& card, const char* symbol, Color color, const char* pattern) {
  return HStack({Symbol(symbol).font(typography::footnoteMedium).foregroundColor(color),
                 Text(KivoLocalization::fillingPlaceholders(pattern, {card.model->providerName()}))
                     .font(Font::system(TextStyle::footnote, FontWeight::semibold))
                     .foregroundColor(card.ui->textPrimary()),
                 Spacer(8)},
                {.alignment = VerticalAlignment::firstTextBaseline, .spacing = 8});
}

AnyView caption(std::string line, Color color) { return Text(std::move(line)).font(typography::caption).foregroundColor(color); }

// Gives an empty view when the provider has no website, so callers can place it in their rows
// without a test. The action holds its own copy of the URL and so does not need the model when
// clicked.
AnyView websiteLink(const Card& card) {
  const auto& url = card.model->providerWebsiteURL();
  if (!url) return AnyView();
  return Button(HStack({Symbol("arrow.up.right.square"), Text(text("Open provider website"))}, {.spacing = 4})
                    .font(typography::caption)
                    .foregroundColor(card.ui->primary()),
                [url = *url] {
                  // Only web addresses are handed to the desktop's handler.
                  if (url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0) platform::workspace::openWithXdgOpen(url);
                });
}

// The field edits the model's text directly and keeps no second copy, so when the model empties
// the key after a verified save, the field empties too.
AnyView keyRow(const Card& card) {
  std::weak_ptr<Model> weak = card.model;
  // Once the model is gone the field reads as empty, and the setter below drops what is typed.
  Binding<std::string> key([weak] { const auto m = weak.lock(); return m ? m->apiKey() : std::string(); },
                           [weak](std::string value) {
                             if (const auto m = weak.lock()) m->setAPIKey(std::move(value));
                           });
  // Read once, so that field type, icon, tint and help text agree within a pass. The button's
  // action reads the flag again when clicked instead of using this value.
  const bool visible = card.visible.get();
  return HStack({AnyView(kivo_ui::AppFocusableInputField("Enter API Key", key,
                                                         visible ? kivo_ui::AppFocusableInputField::FieldType::plain
                                                                 : kivo_ui::AppFocusableInputField::FieldType::secure))
                     .disabled(!card.model->providerAvailable()),
                 AnyView(kivo_ui::AppIconButton(visible ? "eye.slash" : "eye", std::nullopt,
                                                visible ? card.ui->textPrimary() : card.ui->textSecondary(),
                                                kivo_ui::AppIconButton::Size::regular, visible,
                                                [flag = card.visible] { flag.set(!flag.get()); }))
                     .help(visible ? "Hide API Key" : "Show API Key")},
                {.spacing = 8});
}

// The button uses the same idea of a blank key as the save, which trims the field: three spaces
// leave it disabled, while a key with a space at its end enables it.
AnyView saveButton(const Card& card) {
  std::weak_ptr<Model> weak = card.model;
  return AnyView(kivo_ui::AppButton(text("Save API Key"), "checkmark", kivo_ui::AppButton::Style::primary, kivo_ui::AppButton::Size::small,
                                    false,
                                    [weak] {
                                      if (const auto m = weak.lock()) m->saveAPIKey();
                                    })
                     .disabled(platform::unicode::trimWhitespaceAndNewlines(card.model->apiKey()).empty()));
}

// Empty until the model reports a verified save, so the row around it needs no condition.
AnyView savedMark(const Card& card) {
  if (!card.model->didSaveAPIKey()) return AnyView();
  return HStack({Symbol("checkmark.circle.fill"), Text(text("Saved"))}, {.spacing = 4}).font(typography::caption).foregroundColor(card.ui->success());
}

// Selectable, so the user can copy the error text; an empty view when there is no error.
AnyView errorLine(const Card& card) {
  const auto& error = card.model->saveError();
  if (!error) return AnyView();
  return SelectableText(*error).font(typography::caption).foregroundColor(card.ui->error());
}

}  // namespace

// The card has two faces. While no key can be read it asks for one; once the key is readable the
// same card tells the user to resend the message.
AnyView ProviderAPIKeyMissingView::body(ViewContext& context) const {
  const Card card = readCard(context, viewModel);
  const auto expanded = context.state(false);
  const bool readable = viewModel->keyIsReadable();
  const Color secondary = card.ui->textSecondary();

  // The key row stays in both states; only the title and the caption change with `readable`.
  std::vector<AnyView> rows{headerRow(card, "key.fill", card.ui->primary(), readable ? "%@ API Key available" : "%@ API Key required"),
                            caption(text(readable ? readableAgainText : "Enter an API Key here, then resend your message."), secondary),
                            websiteLink(card), keyRow(card)};
  // Saving needs a provider to store the key for, and is offered only while the key still cannot
  // be read.
  if (viewModel->providerAvailable() && !readable) rows.push_back(HStack({saveButton(card), savedMark(card)}, {.spacing = 8}));
  rows.push_back(errorLine(card));
  // Without a provider the field is disabled, so this line gives the reason: either the message
  // fits no single provider, or its provider is not registered.
  if (!viewModel->providerAvailable())
    rows.push_back(caption(text(viewModel->requiresManualProviderSelection()
                                    ? "This message does not identify a single provider. Open Settings and set the API key for the right provider."
                                    : "Provider is not registered yet. Open Settings to configure this key."),
                           secondary));
  // The toggle is shown even when the message carries no raw error; opening it then adds nothing
  // below.
  std::vector<AnyView> details{
      Button(HStack({Symbol(expanded.get() ? "chevron.down" : "chevron.right").font(Font::system(9, FontWeight::semibold)),
                     Text(text("Details"))},
                    {.spacing = 4})
                 .font(typography::caption)
                 .foregroundColor(secondary),
             [expanded] { expanded.set(!expanded.get()); })};
  if (expanded.get() && message.rawErrorDetail && !message.rawErrorDetail->empty())
    details.push_back(SelectableText(*message.rawErrorDetail).font(typography::caption).foregroundColor(secondary).padding(EdgeSet::top, 4));
  rows.push_back(VStack(std::move(details), {.alignment = HorizontalAlignment::leading, .spacing = 0}));
  return finish(card, std::move(rows));
}

// Differs from the missing-key card in that the buttons stay after the key becomes readable, and a
// recheck can be started by hand.
AnyView ProviderAPIKeyAccessFailedView::body(ViewContext& context) const {
  const Card card = readCard(context, viewModel);
  std::weak_ptr<Model> weak = viewModel;
  std::vector<AnyView> rows{
      headerRow(card, "key.slash.fill", card.ui->warning(), "%@ API Key unavailable"),
      caption(text("Kivo could not read the saved API Key from the system keyring. The key was not treated as missing."),
              card.ui->textSecondary()),
      websiteLink(card), keyRow(card)};
  // Both actions work on the provider's stored key, so the whole row is left out without one.
  if (viewModel->providerAvailable())
    rows.push_back(HStack({saveButton(card),
                           AnyView(kivo_ui::AppButton(text("Recheck Keyring"), "arrow.clockwise", kivo_ui::AppButton::Style::secondary,
                                                      kivo_ui::AppButton::Size::small, false,
                                                      [weak] {
                                                        if (const auto m = weak.lock()) m->recheckKeychain();
                                                      })
                                       .disabled(viewModel->isChecking())),
                           savedMark(card), Spacer(0)},
                          {.spacing = 8}));
  rows.push_back(errorLine(card));
  // A readable key wins over everything else. While a check runs neither line is shown, so an
  // earlier failure does not stand there as if it were the new result; it returns if the check
  // ends without a readable key.
  if (viewModel->keyIsReadable())
    rows.push_back(caption(text(readableAgainText), card.ui->success()));
  else if (!viewModel->isChecking())
    rows.push_back(SelectableText(viewModel->details()).font(typography::caption).foregroundColor(card.ui->textSecondary()));
  return finish(card, std::move(rows));
}

}  // namespace kivo::plugin_llm_manager
