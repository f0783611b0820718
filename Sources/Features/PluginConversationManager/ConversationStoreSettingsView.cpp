/*
 * Builds the conversation manager's settings page: a total with a popover, a daily chart, and
 * below them the conversation list beside the details of the selected conversation. The free
 * functions turn the model's current state into views and keep no state themselves. While the page
 * is shown, the model reports changes through a handler that raises a revision counter held as
 * view state, so body runs again and reads the model anew. Actions travel the other way through
 * weak references: selecting a row, asking for more conversations at the end of the list, and
 * loading messages when the selection changes.
 */
#include "PluginConversationManager/ConversationStoreSettingsView.hpp"

#include <utility>

#include "KitLLM/Records/LLMModelID.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Content/ActivitySpinner.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Settings/AppSettingRow.hpp"
#include "KivoUI/Settings/AppSettingSection.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Charts/ChartDateFormat.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Settings/PluginSettingsScaffold.hpp"
#include "KivoUI/Settings/SettingsPageParts.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/Spawn.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "Platform/Unicode/LocaleFormatting.hpp"
#include "PluginConversationManager/ConversationDailyCountChart.hpp"
#include "PluginConversationManager/ConversationStoreSettingsViewModel.hpp"

namespace kivo::plugin_conversation_manager {

using namespace ui_core;
namespace typography = kivo_ui::AppTypography;
using localization_kit::KivoLocalization;
using Model = ConversationStoreSettingsViewModel;

namespace {

using kivo_ui::settingsDivider;
using kivo_ui::settingsPanel;

// The English wording doubles as the lookup key, so editing a literal at a call also changes which
// entry is looked up.
std::string text(std::string_view key) { return KivoLocalization::moduleString(key, "KivoChat_PluginConversationManager.bundle"); }
// The format is looked up first and filled in second, so the key has to contain the placeholder as
// written, as in "Peak (%lld)".
std::string counted(std::string_view format, std::int64_t count) { return KivoLocalization::withCount(text(format), count); }

// Takes all the space offered and pins smaller content to the top leading corner; fillWidth does
// the same for the width alone.
const FlexibleFrame fillAll{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()};
const FlexibleFrame fillWidth{.maxWidth = infinity, .alignment = Alignment::leading()};
const char* const conversationsSymbol = "bubble.left.and.bubble.right";

// The date part is medium for all callers, who choose just the time part: medium in the list rows,
// short in the detail pane.
std::string dateTime(platform::foundation::Date date, kivo_ui::ChartDateFormat::Style time) {
  return kivo_ui::ChartDateFormat::styles(kivo_ui::ChartDateFormat::Style::medium, time).format(date);
}

AnyView loadingIndicator(const kivo_ui::UIThemePtr& ui) {
  return HStack({AnyView(kivo_ui::ActivitySpinner{}).frame(14.0, 14.0), Text(text("Loading…"))}, {.spacing = 6})
      .font(typography::caption)
      .foregroundColor(ui->textSecondary());
}

// Until the total is known the button shows a dash and the popover leaves out its large figure, so
// a missing total is not mistaken for zero.
AnyView header(const std::shared_ptr<Model>& model, const kivo_ui::UIThemePtr& ui, const State<bool>& popover) {
  const auto total = model->totalConversationCount();
  const std::string title = total ? std::to_string(*total) : "—";
  std::vector<AnyView> details{Text(text("Total conversations")).font(typography::subheadlineMedium)};
  if (total)
    details.push_back(Text(platform::unicode::integerText(*total)).font(Font::system(28, FontWeight::semibold, FontDesign::rounded).monospacedDigit()).foregroundColor(ui->textPrimary()));
  details.push_back(Text(text("The number of conversations currently stored locally, including child conversations."))
                        .font(typography::caption)
                        .foregroundColor(ui->textSecondary()));
  // The accessibility label names what is counted and the value carries the number, since the
  // button's own title is just a figure. The action captures its own copy of the state handle
  // because it runs after this function has returned.
  AnyView button = AnyView(kivo_ui::AppButton(title, conversationsSymbol, kivo_ui::AppButton::Style::secondary, kivo_ui::AppButton::Size::small,
                                              false, [popover] { popover.set(!popover.get()); }))
                       .accessibilityLabel(text("Total conversations"))
                       .accessibilityValue(title)
                       .help(text("Show total conversation details"))
                       .popover(popover.binding(),
                                VStack(std::move(details), {.alignment = HorizontalAlignment::leading, .spacing = 10})
                                    .padding(14)
                                    .frame(300.0, std::nullopt, Alignment::leading()));
  // The leading spacer pushes the spinner and the button to the trailing edge; the spinner is
  // there just while an import is active.
  std::vector<AnyView> row{Spacer()};
  if (model->isMigrationActive()) row.push_back(AnyView(kivo_ui::ActivitySpinner{}).frame(14.0, 14.0));
  row.push_back(button);
  return HStack(std::move(row), {.spacing = 8}).padding(EdgeInsets{0, 24, 12, 24});
}

// The peak is taken from the same series that the chart draws, so the two agree. The chart keeps a
// height of 132 whatever the number of days.
AnyView dailyBlock(const std::shared_ptr<Model>& model, const kivo_ui::UIThemePtr& ui) {
  const auto& series = model->dailyCountSeries();
  return VStack({HStack({HStack({Symbol("chart.xyaxis.line"), Text(text("Daily conversations"))}, {.spacing = 4})
                             .font(typography::captionMedium)
                             .foregroundColor(ui->textPrimary()),
                         Spacer(0),
                         Text(counted("Peak (%lld)", series.peakCount())).font(typography::caption2.monospacedDigit()).foregroundColor(ui->textSecondary())},
                        {.alignment = VerticalAlignment::firstTextBaseline})
                     .padding(EdgeSet::bottom, 10),
                 AnyView(ConversationDailyCountChart{series}).frame(std::nullopt, 132.0)},
                {.alignment = HorizontalAlignment::leading, .spacing = 0})
      .frame(fillWidth)
      .padding(EdgeInsets{12, 24, 12, 24});
}

// Builds one list row. Its callbacks hold the model weakly and take the conversation's id by
// value, so they neither keep the model alive nor depend on the summary reference after the row is
// built.
AnyView conversationRow(const std::shared_ptr<Model>& model, const provider_conversation::ConversationSummary& conversation,
                        const kivo_ui::UIThemePtr& ui) {
  std::weak_ptr<Model> weak = model;
  const auto found = model->messageCounts().find(conversation.id);
  // A conversation without an entry has a count that is not known yet. Keeping it as nullopt makes
  // the label read as loading instead of claiming zero messages.
  const auto count = found == model->messageCounts().end() ? std::nullopt : std::optional<std::int64_t>(found->second);
  AnyView content = VStack(
      {HStack({Text(conversation.displayTitle()).font(typography::captionMedium).foregroundColor(ui->textPrimary()).lineLimit(1), Spacer(0),
               Text(conversationMessageCountLabel(count)).font(typography::caption2).foregroundColor(ui->textSecondary()).lineLimit(1)},
              {.alignment = VerticalAlignment::firstTextBaseline, .spacing = 8}),
       Text(dateTime(conversation.updatedAt, kivo_ui::ChartDateFormat::Style::medium))
           .font(typography::caption2)
           .foregroundColor(ui->textSecondary())
           .lineLimit(2)},
      {.alignment = HorizontalAlignment::leading, .spacing = 4});
  // The emptiness check protects back(), which is undefined on an empty list. The flag is fixed
  // when the row is built; once a further page has been added, the next evaluation gives the role
  // to the new last row.
  const bool isLast = !model->conversations().empty() && model->conversations().back().id == conversation.id;
  return AnyView(kivo_ui::AppListRow(model->selectedConversationID() == conversation.id, std::nullopt,
                                     [weak, id = conversation.id] {
                                       if (const auto m = weak.lock()) m->selectConversation(id);
                                     },
                                     std::move(content)))
      .onAppear([weak, isLast] {
        // The appearance of the last row is what asks for the next page, so the list grows as the
        // user scrolls. Other rows do nothing here.
        if (!isLast) return;
        if (const auto m = weak.lock()) platform::async::spawn(m->loadMoreConversations());
      })
      .id(conversation.id.uuidString());
}

// Shows one of three states. The loading indicator and the empty state both require an empty list,
// so rows already loaded stay on screen during a reload.
AnyView listColumn(const std::shared_ptr<Model>& model, const kivo_ui::UIThemePtr& ui) {
  AnyView contents;
  if (model->conversations().empty() && model->isLoadingConversations()) {
    contents = loadingIndicator(ui).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
  } else if (model->conversations().empty()) {
    contents = AnyView(kivo_ui::AppEmptyState::make(conversationsSymbol, kivo_ui::ContentText::verbatim(text("No conversations")),
                                                    std::nullopt, kivo_ui::AppEmptyState::Size::regular))
                   .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
  } else {
    std::vector<AnyView> rows;
    for (const auto& conversation : model->conversations()) rows.push_back(conversationRow(model, conversation, ui));
    // The scroll view takes the height that is left, and the spinner for a further page sits below
    // it, outside the scrolled content, where it stays visible at any scroll position.
    std::vector<AnyView> column{ScrollView(VStack(std::move(rows), {.spacing = 4}).padding(8)).frame(FlexibleFrame{.maxHeight = infinity})};
    if (model->isLoadingMoreConversations())
      column.push_back(AnyView(kivo_ui::ActivitySpinner{}).frame(14.0, 14.0).padding(EdgeSet::bottom, 8));
    contents = VStack(std::move(column), {.spacing = 0});
  }
  // The first frame fixes the width at 300 and the second lets the column take the full height,
  // leaving the remaining width to the detail pane.
  return settingsPanel(contents).frame(300.0, std::nullopt).frame(FlexibleFrame{.maxHeight = infinity});
}

// A selected conversation is shown even while the list is loading; the placeholder appears just
// when nothing is selected.
AnyView detailPane(const std::shared_ptr<Model>& model, const kivo_ui::UIThemePtr& ui) {
  if (const auto selected = model->selectedConversation())
    return settingsPanel(ScrollView(AnyView(ConversationDetailPane{*selected, model->messagesForSelected()})).frame(fillAll)).frame(fillAll);
  // The order of the tests matters: loading comes first, so an empty list that is still being read
  // is not announced as having no conversations. Asking the user to select makes sense only when
  // there are rows.
  const char* title = model->isLoadingConversations() ? "Loading…" : !model->conversations().empty() ? "Select a conversation" : "No conversations";
  AnyView empty = AnyView(kivo_ui::AppEmptyState::make(conversationsSymbol, kivo_ui::ContentText::verbatim(text(title)), std::nullopt,
                                                       kivo_ui::AppEmptyState::Size::regular));
  if (model->isLoadingConversations()) empty = empty.overlay(loadingIndicator(ui));
  return settingsPanel(empty.frame(fillAll)).frame(fillAll);
}

// ---- detail ----

std::string valueOrUnassigned(const std::optional<std::string>& value) {
  // An empty string counts as unassigned in the same way as nullopt.
  return value && !value->empty() ? *value : text("Unassigned");
}

// The copy button of the row titled `title`; its tooltip (and so its name) says what it copies.
AnyView copyButton(std::string_view title, const std::optional<std::string>& value) {
  // Uses the same test as valueOrUnassigned, so a row that shows the placeholder gets an empty
  // view in place of a button.
  if (!value || value->empty()) return AnyView();
  // The text is copied into the action, because the button is pressed long after the referenced
  // value may have gone.
  return AnyView(kivo_ui::AppIconButton("doc.on.doc", std::nullopt, std::nullopt, kivo_ui::AppIconButton::Size::compact, false,
                                        [copied = *value] { kivo_ui::KivoPasteboard::copy(copied); }))
      .help(KivoLocalization::fillingPlaceholders(text("Copy %@"), {text(title)}));
}

// The title is a lookup key and is translated here, while the value is shown as given. Callers
// must pass a value that is ready for display.
AnyView infoRow(std::string_view title, std::string value, std::string symbol, AnyView content = {}) {
  return AnyView(kivo_ui::AppSettingRow{.title = text(title), .description = std::move(value), .icon = std::move(symbol), .content = std::move(content)});
}

AnyView rows(std::vector<AnyView> items) {
  std::vector<AnyView> out;
  for (auto& item : items) {
    // A divider goes in front of each item but the first, so three items produce five views and a
    // single item has no divider.
    if (!out.empty()) out.push_back(settingsDivider().padding(EdgeSet::vertical, 8));
    out.push_back(std::move(item));
  }
  return VStack(std::move(out), {.spacing = 0});
}

AnyView section(std::string_view title, AnyView content) {
  return AnyView(kivo_ui::AppSettingSection{.title = text(title), .content = std::move(content)});
}

// The switch has no default label, which lets a compiler warn when a new value is not handled. The
// return after it covers a value outside the named ones.
std::string verbosityLabel(const std::optional<provider_conversation::ResponseVerbosity>& verbosity) {
  using V = provider_conversation::ResponseVerbosity;
  if (!verbosity) return text("Default");
  switch (*verbosity) {
    case V::brief: return text("Brief");
    case V::standard: return text("Standard");
    case V::detailed: return text("Detailed");
    case V::dovuv: return text("DOvuv");
    case V::chatGPT: return text("ChatGPT");
    case V::standardNoHeader: return text("No Header");
  }
  return text("Default");
}

// The status role has no colour of its own and leaves the switch for the grey at the end, which
// also serves a value outside the named roles.
Color roleColor(provider_message::MessageRole role) {
  using R = provider_message::MessageRole;
  switch (role) {
    case R::system: return {0.69, 0.32, 0.87, 1};
    case R::user: return {0.0, 0.48, 1.0, 1};
    case R::assistant: return {0.20, 0.78, 0.35, 1};
    case R::tool: return {1.0, 0.58, 0.0, 1};
    case R::error: return {1.0, 0.23, 0.19, 1};
    case R::status: break;
  }
  return {0.56, 0.56, 0.58, 1};
}

AnyView roleBadge(provider_message::MessageRole role) {
  std::string name(provider_message::toString(role));
  // Only the first byte is raised to upper case. The cast to unsigned char is needed because
  // std::toupper is undefined for negative values other than EOF, and the check keeps an empty
  // name from being indexed.
  if (!name.empty()) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
  const Color color = roleColor(role);
  return Text(name)
      .font(Font::system(TextStyle::caption2, FontWeight::semibold))
      .foregroundColor(color)
      .padding(EdgeInsets{2, 6, 2, 6})
      .background(Capsule(color.withOpacity(0.15)));
}

// The padding comes before the background, so the rounded shape also covers the inset around the
// content.
AnyView box(AnyView content, double inset, const kivo_ui::UIThemePtr& ui) {
  return content.padding(inset).background(RoundedRectangle(6, ui->surface().withOpacity(0.6)));
}

}  // namespace

// Tells three cases apart: unknown, exactly one and any other number. Zero takes the counted form,
// and one has a key of its own for the singular.
std::string conversationMessageCountLabel(std::optional<std::int64_t> count) {
  if (!count) return text("Loading…");
  if (*count == 1) return text("1 message");
  return counted("%lld messages", *count);
}

AnyView ConversationDetailPane::body(ViewContext& context) const {
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  const auto shortTime = kivo_ui::ChartDateFormat::Style::shortStyle;
  // The stored id is one raw value that holds both the provider and the model. If it is absent or
  // does not parse, both parts become nullopt, and their rows read as unassigned and have no copy
  // button.
  const auto model = conversation.modelID ? kit_llm::LLMModelID::fromRawValue(*conversation.modelID) : std::nullopt;
  const std::optional<std::string> provider = model ? std::optional(model->providerID()) : std::nullopt;
  const std::optional<std::string> modelPart = model ? std::optional(model->modelID()) : std::nullopt;

  std::string language = text("Default");
  // Language names are shown in their own language and are not looked up; just the default for a
  // missing setting is translated.
  if (conversation.language)
    language = *conversation.language == provider_conversation::ConversationLanguage::english ? "English" : "中文";
  std::string level = text("Default");
  std::string levelSymbol = "gearshape.2";
  // Without a level the row keeps the default label and the gear symbol. Each case sets both label
  // and symbol, so they can't come from different levels.
  if (conversation.automationLevel) switch (*conversation.automationLevel) {
      case provider_conversation::AutomationLevel::chat: level = "对话", levelSymbol = conversationsSymbol; break;
      case provider_conversation::AutomationLevel::build: level = "构建", levelSymbol = "hammer.fill"; break;
      case provider_conversation::AutomationLevel::autonomous: level = "自主", levelSymbol = "bolt.shield.fill"; break;
    }

  const std::string id = conversation.id.uuidString();
  // Content that is too long is cut by line limits, two lines for the title and four for the
  // preview. A conversation without a preview gets a placeholder, so the box keeps both parts.
  AnyView overview = VStack(
      {Text(text("Read-only summary of the selected conversation")).font(typography::caption).foregroundColor(ui->textSecondary()).padding(EdgeSet::leading, 4),
       box(VStack({SelectableText(conversation.displayTitle()).font(typography::subheadlineMedium).foregroundColor(ui->textPrimary()).lineLimit(2),
                   SelectableText(conversation.preview.empty() ? text("No preview available") : conversation.preview)
                       .font(typography::caption)
                       .foregroundColor(ui->textSecondary())
                       .lineLimit(4)},
                  {.alignment = HorizontalAlignment::leading, .spacing = 6})
               .frame(fillWidth),
           12, ui)},
      {.alignment = HorizontalAlignment::leading, .spacing = 8});
  // The id is passed to the row and to its copy button as the same string, so what is copied
  // matches what is shown.
  AnyView basic = rows({infoRow("Conversation ID", id, "number", copyButton("Conversation ID", id)), infoRow("Title", conversation.displayTitle(), "text.cursor"),
                        infoRow("Created At", dateTime(conversation.createdAt, shortTime), "calendar.badge.plus"),
                        infoRow("Updated At", dateTime(conversation.updatedAt, shortTime), "calendar.badge.clock")});
  // The copy buttons receive the optional itself, not the text of the row, so the translated word
  // for an unassigned value can't reach the pasteboard.
  AnyView routing = rows({infoRow("Message List Style", verbosityLabel(conversation.verbosity), "text.quote"),
                          infoRow("Language", language, "character.book.closed"), infoRow("Automation Level", level, levelSymbol),
                          infoRow("Provider", valueOrUnassigned(provider), "cloud", copyButton("Provider", provider)),
                          infoRow("Model", valueOrUnassigned(modelPart), "cpu", copyButton("Model", modelPart)),
                          infoRow("Project Path", valueOrUnassigned(conversation.projectPath), "folder", copyButton("Project Path", conversation.projectPath))});

  // The number is how many messages were handed to this pane, which is separate from the count
  // shown in the conversation's list row.
  std::vector<AnyView> messageLines{Text(counted("Showing %lld of the most recent messages (read-only)", std::int64_t(messages.size())))
                                        .font(typography::caption)
                                        .foregroundColor(ui->textSecondary())
                                        .padding(EdgeSet::leading, 4)};
  if (messages.empty()) {
    messageLines.push_back(Text(text("No messages in this conversation")).font(typography::footnoteMedium).foregroundColor(ui->textSecondary()));
  } else {
    std::vector<AnyView> cards;
    // Cards keep the order in which the messages were given. The badge colour follows the role,
    // while the text turns to the error colour by isError, so the two can differ on one card. The
    // message id identifies each card across evaluations.
    for (const auto& message : messages)
      cards.push_back(box(VStack({HStack({roleBadge(message.role), Spacer(0),
                                          Text(dateTime(message.createdAt, shortTime)).font(typography::caption2).foregroundColor(ui->textSecondary())},
                                         {.alignment = VerticalAlignment::firstTextBaseline, .spacing = 8}),
                                  SelectableText(message.content.empty() ? text("(empty)") : message.content)
                                      .font(typography::footnoteMedium)
                                      .foregroundColor(message.isError ? ui->error() : ui->textSecondary())
                                      .frame(fillWidth)},
                                 {.alignment = HorizontalAlignment::leading, .spacing = 6}),
                          10, ui)
                          .id(message.id.uuidString()));
    messageLines.push_back(VStack(std::move(cards), {.spacing = 10}));
  }
  return VStack({section("Overview", overview), section("Basic Info", basic), section("Routing", routing),
                 section("Messages", VStack(std::move(messageLines), {.alignment = HorizontalAlignment::leading, .spacing = 8}))},
                {.alignment = HorizontalAlignment::leading, .spacing = 18})
      .padding(22)
      .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()});
}

// Reading the revision, although its value is discarded, is what ties this page to the counter, so
// that raising it leads to a new evaluation.
AnyView ConversationStoreSettingsView::body(ViewContext& context) const {
  // The model announces each published change; the page reads it again at the next evaluation.
  const auto revision = context.state<std::int64_t>(0);
  (void)revision.get();
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  const auto popover = context.state(false);
  std::weak_ptr<Model> weak = viewModel;

  AnyView layout = VStack({header(viewModel, ui, popover), settingsDivider(), dailyBlock(viewModel, ui), settingsDivider(),
                           HStack({listColumn(viewModel, ui), settingsDivider(Axis::vertical), detailPane(viewModel, ui)}, {.spacing = 0})
                               .frame(FlexibleFrame{.maxHeight = infinity})},
                          {.alignment = HorizontalAlignment::leading, .spacing = 0});
  AnyView page = GeometryReader([layout](Size size) {
    // Widens the page by 24 on each side beyond the space offered: at a width of 600 the layout is
    // 648 wide and runs from -24 to 624. The header and the chart block carry side insets of 24,
    // which bring their content back to the original edges, while the dividers reach across.
    return layout.frame(size.width + 48, std::nullopt, Alignment::topLeading()).offset(-24, 0).frame(fillAll);
  });
  // These ids are the value that onChange compares below, so a changed title or date alone does
  // not touch the selection.
  const auto ids = viewModel->conversationIDs();
  // Set at the first appearance and not reset afterwards.
  const auto shownOnce = context.state(false);
  return AnyView(kivo_ui::PluginSettingsScaffold{.title = kivo_ui::ContentText::verbatim(text("Conversation Manager")),
                                                 .subtitle = kivo_ui::ContentText::verbatim(text("Browse and inspect stored conversations")),
                                                 .showHeader = false,
                                                 .scrollsContent = false,
                                                 .content = page})
      .onAppear([weak, revision, shownOnce] {
        const auto m = weak.lock();
        if (!m) return;
        // The handler is installed first, so changes reported by the two calls that follow already
        // lead to a new evaluation. It captures the state handle and not the model, which avoids
        // the model owning a reference to itself.
        m->setChangeHandler([revision](Model::Property) { revision.set(revision.get() + 1); });
        m->seedSelectionIfNeeded();
        m->setSettingsVisible(true);
        shownOnce.set(true);
      })
      .onDisappear([weak] {
        if (const auto m = weak.lock()) {
          // Visibility is switched off while the handler is still attached, and the handler is
          // then cleared so that a hidden page's counter is no longer raised.
          m->setSettingsVisible(false);
          m->setChangeHandler({});
        }
      })
      .task(std::string("load"), [weak]() -> platform::async::Task<void> {
        // The key of this task is constant, so a new evaluation of the page does not start the
        // load again. The locked pointer lives in the coroutine and keeps the model alive until
        // the load ends.
        if (const auto m = weak.lock()) co_await m->loadOnAppear();
      })
      .task(viewModel->selectedConversationID() ? viewModel->selectedConversationID()->uuidString() : std::string(),
            [weak]() -> platform::async::Task<void> {
              // This task is keyed by the selected id, so choosing another conversation starts a
              // load for it without any call from the row itself.
              if (const auto m = weak.lock()) co_await m->loadMessagesForSelected();
            })
      .onChange(ids, [weak, shownOnce] {
        // Before the first appearance the ids may change while the selection has not been set up;
        // skipping those changes leaves the first choice to seedSelectionIfNeeded.
        if (!shownOnce.get()) return;
        if (const auto m = weak.lock()) m->reconcileSelection();
      });
}

}  // namespace kivo::plugin_conversation_manager
