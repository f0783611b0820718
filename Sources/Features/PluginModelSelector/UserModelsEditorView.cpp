/*
 * Draws the sheet that edits one provider's models and turns the typed text into a model record.
 * The texts and ticks live in states of the view context, while the models themselves stay in the
 * selector model. A click on Add Model reads the states afresh, passes the form's record to the
 * model and resets the fields. Delete and reset also go through the model, reset after a
 * confirmation whose visibility is a state here.
 */
#include "PluginModelSelector/UserModelsEditorView.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <utility>

#include "KitLLM/Records/TokenCountText.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Controls/AppInputField.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Controls/AppToggleRow.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Settings/SettingsPageParts.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Unicode/LocalizedComparison.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginModelSelector/ConfirmationDialog.hpp"
#include "PluginModelSelector/ModelSelectorLocalization.hpp"
#include "PluginModelSelector/ModelSelectorViewModel.hpp"

namespace kivo::plugin_model_selector {

using kit_llm::LLMModelInfo;
using platform::unicode::trimWhitespaceAndNewlines;
using namespace ui_core;
namespace typography = kivo_ui::AppTypography;

// Checks the characters first and converts second: "+8192" gives 8192 and "-4" gives -4, while
// "8k", "1.5" and "-" give none.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  // from_chars accepts a leading minus but not a leading plus, so the plus has to go before the
  // conversion.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  // from_chars stops quietly at the first character it cannot use, so "8192k" would otherwise
  // start out as a valid 8192. The empty test catches an empty text and a lone sign.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::int64_t value = 0;
  // After the digit test, the failure left is a value out of range, such as 9223372036854775808.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The id alone decides. A context window that is not a number does not block the form; the record
// is then made without one.
bool UserModelForm::canAddModel() const { return !trimWhitespaceAndNewlines(modelID).empty(); }

// An id " my-model ", a blank name and the window "128000" give the id "my-model", no name and
// 128000. With "128k" as the window, the record has none. The id is not checked here, so callers
// test canAddModel first.
LLMModelInfo UserModelForm::record() const {
  const std::string name = trimWhitespaceAndNewlines(displayName);
  // The arguments are positional and several neighbours share a type, so the compiler would not
  // notice vision and tools being swapped.
  return LLMModelInfo(trimWhitespaceAndNewlines(modelID), name.empty() ? std::nullopt : std::optional(name),
                      wholeNumber(trimWhitespaceAndNewlines(contextWindow)), std::nullopt, std::nullopt, true,
                      supportsVision, supportsTools, false, std::nullopt);
}

// The sort is stable, so models whose names compare equal, for example when they differ only in
// case, keep the order in which the map gave them.
std::vector<LLMModelInfo> UserModelsEditorView::sortedModels(const ModelSelectorViewModel& viewModel,
                                                             const std::string& providerID) {
  std::vector<LLMModelInfo> models;
  for (auto& [id, info] : viewModel.modelInfoMap(providerID)) models.push_back(std::move(info));
  std::ranges::stable_sort(models, [](const LLMModelInfo& a, const LLMModelInfo& b) {
    return platform::unicode::localizedCaseInsensitiveCompare(a.displayName, b.displayName) < 0;
  });
  return models;
}

namespace {

// Short name for the localized lookup; the keys are the English texts themselves.
std::string text(std::string_view key) { return modelSelectorLocalized(key); }

// The close and delete buttons: the symbol alone in a 24-point square that takes clicks whole.
AnyView iconButton(const kivo_ui::KivoTheme& theme, const char* symbol, std::function<void()> action) {
  return Button(Symbol(symbol)
                    .font(Font::system(12, FontWeight::medium))
                    .foregroundColor(theme->textSecondary())
                    .frame(24.0, 24.0)
                    .contentShape(ShapeOutline::rectangle()),
                std::move(action));
}

// The label goes to the switch as well as into the text beside it, so the two cannot drift apart.
AnyView toggle(const kivo_ui::KivoTheme& theme, const State<bool>& isOn, const std::string& label) {
  return HStack({AnyView(kivo_ui::AppSwitch{isOn.binding(), label}),
                 Text(label).font(typography::caption).foregroundColor(theme->textPrimary()).lineLimit(1)},
                {.spacing = 6});
}

}  // namespace

AnyView UserModelsEditorView::body(ViewContext& context) const {
  if (!viewModel) return EmptyView();
  context.observe(viewModel);
  const auto theme = kivo_ui::observeTheme(context);
  const auto modelID = context.state(std::string());
  const auto displayName = context.state(std::string());
  const auto contextWindow = context.state(std::string());
  const auto supportsVision = context.state(false);
  // Tools start ticked and vision does not. The same defaults stand in UserModelForm and in the
  // reset at the end of addModel, so change the three together.
  const auto supportsTools = context.state(true);
  const auto showResetConfirmation = context.state(false);
  const auto model = viewModel;
  const std::string provider = providerID;
  // Shared by the header's cross and the Done button. The test is needed because calling an empty
  // std::function throws.
  const auto close = [dismiss = dismiss] {
    if (dismiss) dismiss();
  };

  // The provider may be unknown to the model; its id then stands in for the name in the header.
  const auto info = model->providerInfo(provider);
  AnyView header = HStack(
      {VStack({Text(text("Edit Models")).font(typography::subheadlineMedium).foregroundColor(theme->textPrimary()),
               Text(info ? info->displayName : provider)
                   .font(typography::caption)
                   .foregroundColor(theme->textSecondary())},
              {.alignment = HorizontalAlignment::leading, .spacing = 2}),
       Spacer(), iconButton(theme, "xmark", close).accessibilityLabel(text("Done"))});

  // Taken once per drawing, to disable the reset button while the user has no models of their own
  // to remove.
  const std::set<std::string> userIDs = model->userModelIDs(provider);
  // Rows are keyed by model id, because display names may repeat.
  AnyView rows = ForEach(
      sortedModels(*model, provider), [](const LLMModelInfo& record) { return record.id; },
      [model, provider, theme](const LLMModelInfo& record) {
        // Looked up afresh for every row, so a change of the provider's own list shows at once.
        const bool isUser = model->userModelIDs(provider).contains(record.id);
        // A person symbol in the primary colour marks the user's own models, a box in a fainter
        // colour the others.
        std::vector<AnyView> row{
            Symbol(isUser ? "person.crop.circle" : "shippingbox")
                .foregroundColor(isUser ? theme->primary() : theme->textTertiary())
                .frame(18.0, std::nullopt),
            VStack({Text(record.displayName).font(typography::footnoteMedium).foregroundColor(theme->textPrimary()),
                    Text(record.id).font(typography::caption).foregroundColor(theme->textTertiary())},
                   {.alignment = HorizontalAlignment::leading, .spacing = 2}),
            Spacer()};
        // Models without a known context window show no figure, rather than a zero.
        if (record.contextWindowSize) {
          row.push_back(Text(kit_llm::tokenCountText(*record.contextWindowSize))
                            .font(typography::caption)
                            .foregroundColor(theme->textTertiary()));
        }
        // The delete button is added for the user's own models only. Its closure copies the id,
        // because it runs on a later click, when the record passed to this row may be gone.
        if (isUser) {
          row.push_back(
              iconButton(theme, "trash", [model, provider, id = record.id] { model->removeUserModel(provider, id); })
                  .help(text("Delete Model"))
                  .accessibilityLabel(text("Delete Model") + " " + record.displayName)
                  .accessibilityIdentifier("kivo.model-selector.user-models.delete." + record.id));
        }
        return kivo_ui::appSurfaceClip(HStack(std::move(row), {.spacing = 8})
                                           .padding(EdgeInsets{6, 8, 6, 8})
                                           .background(ColorView(theme->surface())),
                                       8)
            .accessibilityIdentifier("kivo.model-selector.user-models.row." + record.id);
      });
  // Over clear space that takes the sheet's spare height: a stack measures an open frame with an
  // unbounded offer, at which it reports only its content's height.
  constexpr double infinity = std::numeric_limits<double>::infinity();
  // The clear layer fills the frame and the scroll view lies at its top, so a short list starts at
  // the upper edge. The minimum of 180 keeps the list usable beside the form.
  AnyView list =
      ZStack({ColorView(clearColor), ScrollView(LazyVStack(std::move(rows), {.spacing = 6}), Axes{false, true}, true)},
             Alignment::top())
          .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 180, .maxHeight = infinity})
          .layoutPriority(1);

  // A copy of the fields at drawing time, used to decide whether the Add Model button is disabled.
  const UserModelForm form{modelID.get(), displayName.get(), contextWindow.get(), supportsVision.get(),
                           supportsTools.get()};
  // Captures the state handles, not the values, so a click works with what the fields hold at that
  // moment and not with the copy above.
  auto addModel = [model, provider, modelID, displayName, contextWindow, supportsVision, supportsTools] {
    const UserModelForm filled{modelID.get(), displayName.get(), contextWindow.get(), supportsVision.get(),
                               supportsTools.get()};
    // Repeats the button's condition at click time, since the drawn state may be older than the
    // fields. Without it a blank id could reach saveUserModel.
    if (!filled.canAddModel()) return;
    model->saveUserModel(provider, filled.record());
    // Emptying the id also makes canAddModel false, so the button is disabled again and a second
    // click does not save the same model twice.
    modelID.set("");
    displayName.set("");
    contextWindow.set("");
    supportsVision.set(false);
    supportsTools.set(true);
  };
  // The field writes each edit straight into its state through the binding; no submit step is
  // needed before addModel reads it.
  const auto field = [](const std::string& placeholder, const State<std::string>& value) {
    return AnyView(kivo_ui::AppInputField(placeholder, value.binding(), kivo_ui::AppInputField::FieldType::plain,
                                          kivo_ui::AppInputField::Size::compact));
  };
  AnyView formView = VStack(
      {Text(text("Add Model")).font(typography::captionMedium).foregroundColor(theme->textPrimary()),
       HStack({field(text("Model ID"), modelID), field(text("Display Name"), displayName)}, {.spacing = 8}),
       HStack({field(text("Context Window"), contextWindow), toggle(theme, supportsVision, text("Supports Vision")),
               toggle(theme, supportsTools, text("Supports Tools"))},
              {.spacing = 8}),
       HStack(
           {AnyView(kivo_ui::smallButton(text("Add Model"), std::nullopt, kivo_ui::AppButton::Style::primary, addModel)
                        .disabled(!form.canAddModel()))
                .accessibilityIdentifier("kivo.model-selector.user-models.add")
                .disabled(!form.canAddModel()),
            AnyView(kivo_ui::smallButton(text("Reset to Default"), std::nullopt, kivo_ui::AppButton::Style::secondary,
                                         [showResetConfirmation] { showResetConfirmation.set(true); })
                        .disabled(userIDs.empty()))
                .accessibilityIdentifier("kivo.model-selector.user-models.reset")
                .disabled(userIDs.empty()),
            Spacer()},
           {.spacing = 8})},
      {.alignment = HorizontalAlignment::leading, .spacing = 8});

  // The plain Return key is bound to Done, not to Add Model, so it closes the sheet.
  AnyView footer = HStack(
      {Spacer(), AnyView(kivo_ui::smallButton(text("Done"), std::nullopt, kivo_ui::AppButton::Style::primary, close))
                     .keyboardShortcut(KeyboardShortcut{Key::returnKey(), KeyModifier::none})});

  // The destructive button alone touches the models. Cancel has an empty action, and the last
  // closure lowers the flag that shows the dialog.
  ConfirmationDialog reset{text("Reset to Default"),
                           text("Reset custom models to the built-in list?"),
                           {{text("Reset to Default"), kivo_ui::AppButton::Style::destructive,
                             [model, provider] { model->resetUserModels(provider); }},
                            {text("Cancel"), kivo_ui::AppButton::Style::secondary, {}}},
                           [showResetConfirmation] { showResetConfirmation.set(false); }};

  // The padding is applied before the frame and so counts towards the fixed size: of 480 by 520,
  // the content gets 448 by 488.
  return VStack({std::move(header), AnyView(kivo_ui::AppDivider{}), std::move(list), AnyView(kivo_ui::AppDivider{}),
                 std::move(formView), std::move(footer)},
                {.alignment = HorizontalAlignment::leading, .spacing = 12})
      .padding(16)
      .frame(width, height)
      .background(ColorView(theme->background()))
      .accessibilityElement(AccessibilityChildBehavior::contain)
      .accessibilityIdentifier("kivo.model-selector.user-models")
      .sheet(showResetConfirmation.binding(), AnyView(std::move(reset)));
}

}  // namespace kivo::plugin_model_selector
