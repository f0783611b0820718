/*
 * Draws the proposal card from the view model and sends edits and button presses back to it; the
 * card keeps no state of its own. The body observes the model, so a published change leads to a
 * new drawing with the current fields, model list and phase. Text fields work through bindings,
 * buttons and menu items through closures, and both hold the model weakly. The phase decides which
 * actions appear, and the checks on what was typed are left to the model's save.
 */
#include "PluginToolLLMProvider/LLMProviderProposalCard.hpp"

#include <utility>

#include "KivoUI/Content/ActivitySpinner.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Controls/AppInputField.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginToolLLMProvider/LLMProviderProposalViewModel.hpp"
#include "PluginToolLLMProvider/ToolLLMProviderLocalization.hpp"

namespace kivo::plugin_tool_llm_provider {

using namespace ui_core;
namespace typography = kivo_ui::AppTypography;
using Model = LLMProviderProposalViewModel;

namespace {

// The English text is itself the lookup key, so changing a wording here also changes the key that
// the translations must have.
std::string text(std::string_view key) { return toolLLMProviderLocalized(key); }

// Gives the spelling used in a proposal's apiFormatRawValue, which the card also shows
// untranslated. The views point to string literals and so stay valid. The last return serves
// openAI and any value outside the enumeration; a new format needs its own case or it would be
// shown as "openAI".
std::string_view rawValue(kit_llm::LLMProviderAPIFormat format) {
  switch (format) {
    case kit_llm::LLMProviderAPIFormat::anthropic:
      return "anthropic";
    case kit_llm::LLMProviderAPIFormat::responses:
      return "responses";
    case kit_llm::LLMProviderAPIFormat::openAI:
      break;
  }
  return "openAI";
}

// A binding to one of the model's text fields.
Binding<std::string> bound(const std::weak_ptr<Model>& weak, const std::string& (Model::*get)() const,
                           void (Model::*set)(std::string)) {
  // The weak pointer keeps a binding from prolonging the model's life. Once the model is gone,
  // reading gives an empty string and writing does nothing. The getter returns a reference into
  // the model, but the binding hands out a copy, so the text does not depend on the model after
  // the lock ends.
  return Binding<std::string>(
      [weak, get] {
        const auto model = weak.lock();
        return model ? ((*model).*get)() : std::string();
      },
      [weak, set](std::string value) {
        if (const auto model = weak.lock()) ((*model).*set)(std::move(value));
      });
}

AnyView field(std::string label, Binding<std::string> value, kivo_ui::AppInputField::FieldType type = kivo_ui::AppInputField::FieldType::plain) {
  return AnyView(kivo_ui::AppInputField(std::move(label), std::move(value), type, kivo_ui::AppInputField::Size::regular));
}

// Puts a small caption above a control. The spacing is the gap between the two; the model list
// asks for 6 instead of 4.
AnyView group(const std::string& label, AnyView control, const kivo_ui::UIThemePtr& ui, double spacing = 4) {
  return VStack({Text(label).font(typography::caption2).foregroundColor(ui->textSecondary()), std::move(control)},
                {.alignment = HorizontalAlignment::leading, .spacing = spacing});
}

AnyView note(std::string line, const kivo_ui::UIThemePtr& ui) {
  return Text(std::move(line)).font(typography::caption2).foregroundColor(ui->textSecondary()).fixedSize(false, true);
}

kivo_ui::AppButton smallButton(std::string title, std::string symbol, kivo_ui::AppButton::Style style, std::function<void()> action) {
  return kivo_ui::AppButton(std::move(title), std::move(symbol), style, kivo_ui::AppButton::Size::small, false, std::move(action));
}

// Shows either the hint or one row for each model, then always the row for adding another id. The
// rows are built from the list as it is now; adding or removing publishes a new list, and the
// observing body builds them again.
AnyView modelList(const std::shared_ptr<Model>& model, const kivo_ui::UIThemePtr& ui) {
  std::weak_ptr<Model> weak = model;
  std::vector<AnyView> parts;
  if (model->models().empty()) {
    parts.push_back(note(text("No models yet — add at least one model id."), ui));
  } else {
    std::vector<AnyView> rows;
    for (const auto& entry : model->models()) {
      // The closure owns a copy of the id. removeModel still reads its argument after it has
      // replaced the list, so a reference into the old entry would dangle there.
      AnyView remove = Button(Symbol("xmark.circle.fill").font(Font::system(10, FontWeight::regular)).foregroundColor(ui->textSecondary()),
                              [weak, id = entry.id] {
                                if (const auto m = weak.lock()) m->removeModel(id);
                              })
                           .accessibilityLabel(text("Remove"))
                           .accessibilityIdentifier("kivo.llm-provider.remove-model." + entry.id);
      // The row is identified by its model id, not by its position, so removing the first of three
      // leaves the other two with the identity they had. addPendingModel refuses an id that is
      // already listed.
      rows.push_back(HStack({Text(entry.id).font(typography::caption2).foregroundColor(ui->textPrimary()), Spacer(0), remove}, {.spacing = 6})
                         .id(entry.id));
    }
    parts.push_back(VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 4}));
  }
  // The button passes no text: the field writes to the model's pending id and addPendingModel
  // takes it from there. Emptying that id afterwards clears the field through the same binding.
  parts.push_back(HStack({field(text("Model ID"), bound(weak, &Model::pendingModelID, &Model::setPendingModelID)),
                          AnyView(smallButton(text("Add"), "plus", kivo_ui::AppButton::Style::tonal, [weak] {
                            if (const auto m = weak.lock()) m->addPendingModel();
                          }))},
                         {.spacing = 6}));
  return VStack(std::move(parts), {.alignment = HorizontalAlignment::leading, .spacing = 4});
}

AnyView formatPicker(const std::shared_ptr<Model>& model, const kivo_ui::UIThemePtr& ui) {
  std::weak_ptr<Model> weak = model;
  std::vector<MenuItem> items;
  // This order is the order in the menu. A new format must be added here as well as in rawValue to
  // be selectable.
  for (const auto format : {kit_llm::LLMProviderAPIFormat::openAI, kit_llm::LLMProviderAPIFormat::anthropic,
                            kit_llm::LLMProviderAPIFormat::responses}) {
    MenuItem item;
    item.title = std::string(rawValue(format));
    item.symbol = model->apiFormat() == format ? "checkmark" : "";
    // The format is captured by value because the action runs long after the loop variable has
    // gone.
    item.action = [weak, format] {
      if (const auto m = weak.lock()) m->setAPIFormat(format);
    };
    items.push_back(std::move(item));
  }
  return Menu(HStack({Text(std::string(rawValue(model->apiFormat()))), Symbol("chevron.up.chevron.down").font(Font::system(9, FontWeight::regular))},
                     {.spacing = 4}),
              std::move(items))
      .font(typography::caption)
      .foregroundColor(ui->textPrimary())
      .accessibilityLabel(text("API Format"));
}

// Chooses the bottom row by phase. Saving and saved return their own rows; editing and failed
// share the save row, so a failed save can be tried again with the fields as they stand.
AnyView actions(const std::shared_ptr<Model>& model, const kivo_ui::UIThemePtr& ui) {
  std::weak_ptr<Model> weak = model;
  switch (model->phase().kind) {
    case Model::Phase::Kind::saving:
      // There is no button in this phase, and save() also ignores a call while one is running.
      return HStack({AnyView(kivo_ui::ActivitySpinner{}).frame(12.0, 12.0), note(text("Saving…"), ui)}, {.spacing = 6});
    case Model::Phase::Kind::saved:
      // If useProvider fails it publishes the failed phase, and the card then goes back to the
      // save row with the message above it.
      return HStack({HStack({Symbol("checkmark.circle.fill"), Text(text("Added"))}, {.spacing = 4})
                         .font(typography::caption2)
                         .foregroundColor(ui->success()),
                     Spacer(0), AnyView(smallButton(text("Use This Provider"), "checkmark.circle", kivo_ui::AppButton::Style::tonal, [weak] {
                       if (const auto m = weak.lock()) m->useProvider();
                     }))},
                    {.spacing = 8});
    case Model::Phase::Kind::editing:
    case Model::Phase::Kind::failed:
      break;
  }
  // Only an empty model list disables the button. A bad name, endpoint or identifier is found by
  // save() and shown as a failure.
  std::vector<AnyView> lines{
      HStack({AnyView(smallButton(text("Add Provider"), "plus.circle.fill", kivo_ui::AppButton::Style::primary, [weak] {
                if (const auto m = weak.lock()) m->save();
              }).disabled(model->models().empty())),
              note(text("The API key is stored in the system keyring only."), ui)},
             {.spacing = 8})};
  // Worked out again at each drawing from the edited endpoint, so the line about a moved endpoint
  // can come and go while the user types.
  if (model->store())
    if (const auto notice = model->replacementNotice()) lines.push_back(note(*notice, ui));
  return VStack(std::move(lines), {.alignment = HorizontalAlignment::leading, .spacing = 6});
}

}  // namespace

AnyView LLMProviderProposalCard::body(ViewContext& context) const {
  // Without this subscription the model's changes would not redraw the card. The view model must
  // not be null, since the body reads it directly.
  context.observe(viewModel);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  std::weak_ptr<Model> weak = viewModel;

  AnyView header = HStack({Symbol("server.rack").font(Font::system(11, FontWeight::semibold)).foregroundColor(ui->primary()),
                           Text(text("Add LLM Provider")).font(typography::caption).foregroundColor(ui->textSecondary()), Spacer(0),
                           Text(std::string(rawValue(viewModel->apiFormat()))).font(typography::caption2).foregroundColor(ui->textSecondary())},
                          {.spacing = 6});
  // Each binding pairs a getter with the setter of the same field; a mixed pair would show one
  // value and change another. The fields remain in place in every phase, and only the key field is
  // of the secure type.
  AnyView fields = VStack(
      {group(text("Provider Name"), field(text("Provider Name"), bound(weak, &Model::displayName, &Model::setDisplayName)), ui),
       group(text("Endpoint"), field(text("Endpoint"), bound(weak, &Model::baseURL, &Model::setBaseURL)), ui),
       group(text("API Format"), formatPicker(viewModel, ui), ui),
       group(text("Default Model"), field(text("Default Model"), bound(weak, &Model::defaultModel, &Model::setDefaultModel)), ui),
       group(text("Models"), modelList(viewModel, ui), ui, 6),
       group(text("API Key"), field(text("API Key"), bound(weak, &Model::apiKey, &Model::setAPIKey), kivo_ui::AppInputField::FieldType::secure), ui)},
      {.alignment = HorizontalAlignment::leading, .spacing = 8});

  std::vector<AnyView> blocks{header, fields};
  // The message comes after the fields and before the actions, and goes away with the next phase,
  // such as saving on a new attempt.
  if (viewModel->phase().kind == Model::Phase::Kind::failed)
    blocks.push_back(HStack({Symbol("exclamationmark.triangle.fill"), Text(viewModel->phase().message).fixedSize(false, true)}, {.spacing = 4})
                         .font(typography::caption2)
                         .foregroundColor(ui->error()));
  blocks.push_back(actions(viewModel, ui));
  return AnyView(kivo_ui::AppCard{.style = kivo_ui::AppCardStyle::subtle,
                                  .cornerRadius = 12,
                                  .padding = {16, 16, 16, 16},
                                  .borderIntensity = 0.06,
                                  .content = VStack(std::move(blocks), {.alignment = HorizontalAlignment::leading, .spacing = 10})
                                                 .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})});
}

}  // namespace kivo::plugin_tool_llm_provider
