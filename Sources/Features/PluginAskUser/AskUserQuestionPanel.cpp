/*
 * Turns the model's pending question into a view and sends the user's answer back through the card
 * value. The section view decides whether a card is shown, and the card view keeps an
 * AskUserPendingCard in view state and builds either the text row or the option list from it. Both
 * kinds of control answer through CardState::submit, which works on a copy and stores it back, so
 * the lock, the check mark and the send button follow from the same stored value.
 */
#include "PluginAskUser/AskUserQuestionPanel.hpp"

#include <string>
#include <utility>
#include <vector>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::plugin_ask_user {

using namespace ui_core;

namespace {

constexpr const char* bundleName = "KivoChat_PluginAskUser.bundle";
const ShapeOutline smallCorners = ShapeOutline::roundedRectangle(6);

// A card's answer state as its controls read and change it.
struct CardState {
  State<AskUserPendingCard> card;

  // The stored card is not changed in place: a copy takes the answer and set() puts it back, which
  // is what lets the view see the change. Tapping an option and sending a text both end here, so
  // whatever AskUserPendingCard::submit accepts or refuses holds for both.
  void submit(const std::string& text) const {
    AskUserPendingCard next = card.get();
    next.submit(text);
    card.set(std::move(next));
  }
  // Both closures capture the State itself and not this CardState, because the text field goes on
  // using them after body has returned. The setter reads the card afresh at each edit, so it
  // replaces the answer and leaves the card's other fields as they are at that moment.
  Binding<std::string> answer() const {
    return Binding<std::string>([card = card] { return card.get().answer; },
                                [card = card](std::string text) {
                                  AskUserPendingCard next = card.get();
                                  next.answer = std::move(text);
                                  card.set(std::move(next));
                                });
  }
};

AnyView freeTextRow(const CardState& state, const kivo_ui::UIThemePtr& theme) {
  const AskUserPendingCard& card = state.card.get();
  AnyView field = TextField(localization_kit::KivoLocalization::moduleString(askUserFreeTextPlaceholderKey, bundleName),
                            state.answer())
                      .padding(EdgeInsets{7, 10, 7, 10})
                      .background(ColorView(theme->elevatedSurface()))
                      .clipShape(smallCorners)
                      .disabled(card.responded())
                      .accessibilityIdentifier("kivo.ask-user.free-text");
  const Color symbolColor = theme->textOnPrimary();
  AnyView sendLabel = Symbol("paperplane.fill").foregroundColor(symbolColor).padding(8).background(Circle(theme->primary()));
  // The answer is read when the button is pressed. Capturing card.answer here would send the text
  // as it stood when the row was built.
  AnyView send = Button(std::move(sendLabel), [state] { state.submit(state.card.get().answer); })
                     .disabled(!card.canSend())
                     .accessibilityIdentifier("kivo.ask-user.submit");
  return HStack({std::move(field), std::move(send)}, {.spacing = 8});
}

AnyView optionList(const CardState& state, const kivo_ui::UIThemePtr& theme) {
  const AskUserPendingCard& card = state.card.get();
  const auto& options = card.interaction().response.options;
  std::vector<AnyView> rows;
  rows.reserve(options.size());
  for (std::size_t index = 0; index < options.size(); ++index) {
    const AskUserOption& option = options[index];
    std::vector<AnyView> texts{Text(option.label).foregroundColor(theme->textPrimary())};
    if (option.description)
      texts.push_back(Text(*option.description).font(kivo_ui::AppTypography::caption2).foregroundColor(theme->textSecondary()));
    // Badge and check mark are independent, so a chosen option with a badge shows both, badge
    // first. With neither, the column is empty.
    std::vector<AnyView> marks;
    if (option.badge) marks.push_back(AnyView(kivo_ui::AppTag(*option.badge, std::nullopt, kivo_ui::AppTag::Style::subtle)).fixedSize());
    if (card.isChecked(option)) marks.push_back(Symbol("checkmark.circle.fill").foregroundColor(theme->success()));
    AnyView content = HStack({VStack(std::move(texts), {.alignment = HorizontalAlignment::leading, .spacing = 2}),
                              Spacer(0),
                              VStack(std::move(marks), {.alignment = HorizontalAlignment::trailing, .spacing = 4})},
                             {.alignment = VerticalAlignment::top, .spacing = 8})
                          .padding(EdgeInsets{7, 10, 7, 10})
                          .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                                               .alignment = Alignment::leading()})
                          .background(ColorView(theme->elevatedSurface()))
                          .clipShape(smallCorners);
    // The label is copied into the action since option refers into the card's data, while the
    // action runs later. The label is the submitted answer and also the row's id, so labels must
    // differ within one question; the tool refuses duplicates in choice mode. Combining the
    // children makes label, description and badge one accessibility element.
    rows.push_back(Button(std::move(content), [state, label = option.label] { state.submit(label); })
                       .disabled(card.responded())
                       .accessibilityElement(AccessibilityChildBehavior::combine)
                       .accessibilityIdentifier(AskUserPendingCard::optionIdentifier(index))
                       .id(option.label));
  }
  return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 6});
}

}  // namespace

AnyView AskUserChatSectionView::body(ViewContext& context) const {
  if (!model) return EmptyView();
  // Observing comes before the check for a question. After an empty result returned first, nothing
  // would rebuild the section when a question arrives later.
  context.observe(model);
  const auto shown = shownInteraction(*model);
  if (!shown) return EmptyView();
  const std::string identity = AskUserPendingCard(*shown).identity();
  return AnyView(AskUserPendingView{*shown}).id(identity).padding(EdgeInsets{8, 10, 8, 10});
}

AnyView AskUserPendingView::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  // The card built here is only the initial value of the view state; later builds read the stored
  // one, so an answer survives a rebuild. The section's id per question is what brings a fresh
  // state for the next question.
  const CardState state{context.state(AskUserPendingCard(interaction))};
  const AskUserPendingCard& card = state.card.get();
  AnyView header = HStack({Symbol("questionmark.circle.fill").foregroundColor(theme->primary()),
                           Text(interaction.response.question)
                               .font(kivo_ui::AppTypography::caption)
                               .foregroundColor(theme->textPrimary())
                               .accessibilityIdentifier("kivo.ask-user.question")},
                          {.spacing = 8});
  AnyView body = card.showsFreeText() ? freeTextRow(state, theme) : optionList(state, theme);
  const ShapeOutline corners = ShapeOutline::roundedRectangle(10);
  // The border is drawn over the controls, so it must not take hits, or taps meant for the buttons
  // and the field would land on it. Containing the children keeps each control reachable on its
  // own under the card's identifier.
  return VStack({std::move(header), std::move(body)}, {.alignment = HorizontalAlignment::leading, .spacing = 10})
      .padding(12)
      .background(ColorView(theme->surface()))
      .clipShape(corners)
      .overlay(StrokeBorder(corners, theme->primary().withOpacity(0.35), StrokeStyle{1}).allowsHitTesting(false))
      .accessibilityElement(AccessibilityChildBehavior::contain)
      .accessibilityIdentifier("kivo.ask-user.card");
}

}  // namespace kivo::plugin_ask_user
