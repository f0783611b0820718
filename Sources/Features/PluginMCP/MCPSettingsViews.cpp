/*
 * Draws the MCP settings page, a searchable server list beside the selected server's details, and
 * the sheet that adds or edits a server. The views read from the page or sheet state on each
 * evaluation, and user actions go back through its change method, which announces before it edits
 * so that the views are evaluated again. Closures hold these states weakly and do nothing once
 * they are gone. Which sheet is open is kept in the page's view state, while the form behind it
 * sits in a holder that survives evaluations, so typed text is not lost on a redraw.
 */
#include "PluginMCP/MCPSettingsViews.hpp"

#include <utility>

#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Controls/AppSearchBar.hpp"
#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Settings/AppSettingRow.hpp"
#include "KivoUI/Settings/AppSettingSection.hpp"
#include "KivoUI/Settings/AppSettingsContentScaffold.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Settings/SettingsPageParts.hpp"
#include "KivoUI/Controls/AppToggleRow.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginMCP/MCPConnectionManager.hpp"
#include "PluginMCP/MCPServerRegistry.hpp"
#include "PluginMCP/MCPServerText.hpp"
#include "PluginMCP/MCPSettingsModels.hpp"
#include "PluginMCP/MCPSettingsViewState.hpp"
#include "PluginMCP/MCPToolAdapter.hpp"

namespace kivo::plugin_mcp {

using namespace ui_core;
using kit_mcp::MCPServerConfig;
namespace typography = kivo_ui::AppTypography;
using State = MCPServerConnectionState;

namespace {

std::string text(std::string_view key) { return MCPLocalization::string(key); }

// A count with its noun: the key for one ("1 server") or the format for any other number.
std::string counted(std::string_view one, std::string_view other, std::size_t count) {
  // The singular text is returned as it is, so its translation must contain the number itself. Any
  // other count, zero included, fills the first "%d": zero tools read "0 tools" in English.
  if (count == 1) return text(one);
  std::string format = text(other);
  if (const auto at = format.find("%d"); at != std::string::npos) format.replace(at, 2, std::to_string(count));
  return format;
}

// fillAll takes all the room both ways and pins its content to the top leading corner; fillWidth
// stretches only sideways and leaves the height to the content.
const FlexibleFrame fillAll{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()};
const FlexibleFrame fillWidth{.maxWidth = infinity, .alignment = Alignment::leading()};

using kivo_ui::smallButton;
AnyView panel(AnyView content) { return kivo_ui::settingsPanel(std::move(content)); }
AnyView divider(Axis axis = Axis::horizontal) { return kivo_ui::settingsDivider(axis); }

// The red box of the failure banner and the connection error.
AnyView errorBox(AnyView content, const kivo_ui::UIThemePtr& ui) {
  // One outline serves both the faint fill and the stronger border, so the two cannot drift apart
  // when the radius changes.
  const auto shape = ShapeOutline::roundedRectangle(8);
  return content.padding(12)
      .background(Shape(shape, ui->error().withOpacity(0.08)))
      .overlay(Shape(shape, std::nullopt, ui->error().withOpacity(0.25)))
      .accessibilityElement(AccessibilityChildBehavior::contain);
}

AnyView statusSymbol(const State& state, const kivo_ui::UIThemePtr& ui) {
  // Only a connected server gets the filled, coloured symbol. Connecting and error look like
  // disconnected here; the pill in the detail pane tells them apart.
  const bool connected = state.kind == State::Kind::connected;
  return Symbol(connected ? "link.circle.fill" : "link.circle").foregroundColor(connected ? ui->success() : ui->textSecondary());
}

AnyView statePill(const State& state, const kivo_ui::UIThemePtr& ui) {
  // The switch picks an English key, translated once below. Disconnected keeps the default colour,
  // and the capsule reuses the chosen colour at 12 percent. A new state needs its own case, or the
  // pill would come out with an empty key.
  std::string label;
  Color colour = ui->textSecondary();
  switch (state.kind) {
    case State::Kind::disconnected: label = "Disconnected"; break;
    case State::Kind::connecting: label = "Connecting"; colour = ui->warning(); break;
    case State::Kind::connected: label = "Running"; colour = ui->success(); break;
    case State::Kind::error: label = "Error"; colour = ui->error(); break;
  }
  return Text(text(label))
      .font(typography::caption)
      .foregroundColor(colour)
      .padding(EdgeInsets{1, 6, 1, 6})
      .background(Capsule(colour.withOpacity(0.12)));
}

// Builds the right-hand pane for one server. The entry is the caller's and need not outlive the
// call, since the closures below copy the entry or its id.
AnyView serverDetail(const std::shared_ptr<MCPSettingsPageState>& page, const MCPServerConfig& server,
                     const kivo_ui::UIThemePtr& ui, const ui_core::State<std::optional<std::string>>& editing) {
  const auto& manager = *page->manager;
  const auto state = manager.state(server.id);
  std::weak_ptr<MCPSettingsPageState> weak = page;
  // The getter returns the value captured in this evaluation, so the switch moves only when the
  // page is evaluated again with the registry's entry. After a failed write it therefore shows the
  // stored value, not the one the user tried to set.
  Binding<bool> enabled([value = server.enabled] { return value; },
                        [weak, server](bool on) {
                          if (const auto p = weak.lock()) p->change([&] { p->model.setServerEnabled(on, server); });
                        });
  // The heading, a divider and the tool count are shown in any state; the error box and the tool
  // list are added after them when there is something to show.
  std::vector<AnyView> sections{
      HStack({statusSymbol(state, ui).font(Font::system(22, FontWeight::regular)),
              VStack({HStack({Text(server.name).font(Font::system(TextStyle::title3, FontWeight::semibold)).foregroundColor(ui->textPrimary()),
                              statePill(state, ui)},
                             {.spacing = 8}),
                      Text(MCPSettingsPageModel::commandLineText(server)).font(typography::caption).foregroundColor(ui->textSecondary())},
                     {.alignment = HorizontalAlignment::leading, .spacing = 4}),
              Spacer(8),
              AnyView(kivo_ui::AppSwitch{enabled, server.name}).accessibilityIdentifier("mcp.server.enabled"),
              AnyView(smallButton("", "pencil", kivo_ui::AppButton::Style::secondary, [editing, id = server.id] { editing.set(id); }))
                  .accessibilityLabel(text("Edit"))
                  .help(text("Edit"))
                  .accessibilityIdentifier("mcp.server.edit"),
              AnyView(smallButton("", "trash", kivo_ui::AppButton::Style::secondary,
                             [weak, server] {
                               // The captured copy matters here: the model still reads the id
                               // after the registry has erased its own entry.
                               if (const auto p = weak.lock()) p->change([&] { p->model.deleteServer(server); });
                             }))
                  .accessibilityLabel(text("Delete"))
                  .help(text("Delete"))
                  .accessibilityIdentifier("mcp.server.delete")},
             {.spacing = 12}),
      divider(),
      Text(counted("1 tool", "%d tools", manager.toolCount(server.id))).font(typography::caption).foregroundColor(ui->textSecondary())};
  // The message comes from the manager's state and is shown as it is, in selectable text so that
  // it can be copied; only the heading is translated.
  if (state.kind == State::Kind::error)
    sections.push_back(errorBox(VStack({HStack({Symbol("exclamationmark.triangle.fill"), Text(text("Connection Error"))}, {.spacing = 4})
                                            .font(typography::captionMedium)
                                            .foregroundColor(ui->error()),
                                        SelectableText(state.message)
                                            .font(Font::monospaced(TextStyle::callout))
                                            .foregroundColor(ui->textPrimary())
                                            .frame(fillWidth)},
                                       {.alignment = HorizontalAlignment::leading, .spacing = 8})
                                    .frame(fillWidth),
                                ui)
                           .frame(fillWidth));
  // A server without an entry in the manager's tools, or with an empty list, gets no section at
  // all instead of an empty one.
  if (const auto tools = manager.registeredTools().find(server.id);
      tools != manager.registeredTools().end() && !tools->second.empty()) {
    std::vector<AnyView> rows;
    for (const auto& tool : tools->second) {
      // A divider goes before each row but the first, so three tools make five views.
      if (!rows.empty()) rows.push_back(divider().padding(EdgeSet::vertical, 8));
      const auto& descriptor = tool->descriptor();
      // The row shows the descriptor's name but is identified by the adapter's own name, so the
      // two may differ.
      rows.push_back(AnyView(kivo_ui::AppSettingRow{.title = descriptor.name(),
                                                    .description = descriptor.description(),
                                                    .icon = "wrench.and.screwdriver"})
                         .id(tool->name()));
    }
    sections.push_back(AnyView(kivo_ui::AppSettingSection{.title = text("Tools"), .content = VStack(std::move(rows), {.spacing = 0})}));
  }
  return VStack(std::move(sections), {.alignment = HorizontalAlignment::leading, .spacing = 18}).padding(22).frame(fillWidth);
}

}  // namespace

// The state is made once here and held by shared pointer, so copies of this view share one model
// and one set of observations.
MCPSettingsView::MCPSettingsView(std::shared_ptr<MCPServerRegistry> registry, std::shared_ptr<MCPConnectionManager> manager)
    : state(MCPSettingsPageState::make(std::move(registry), std::move(manager))) {}

AnyView MCPSettingsView::body(ViewContext& context) const {
  // Subscribes this evaluation to the page state; without it, announcements from the registry, the
  // manager or the model would not redraw the page.
  context.observe(state);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  // These two live in the view's own state and decide which sheet is open. The editing one holds
  // just an id, so the entry is fetched anew from the registry on each evaluation.
  const auto adding = context.state(false);
  const auto editing = context.state<std::optional<std::string>>(std::nullopt);
  const bool reduceMotion = kivo_ui::motionReduced(context);
  auto& model = state->model;
  const auto& registry = *state->registry;
  std::weak_ptr<MCPSettingsPageState> weak = state;

  std::vector<AnyView> column{
      HStack({HStack({Symbol("shippingbox"), Text(text("MCP Servers"))}, {.spacing = 4}),
              Text(counted("1 server", "%d servers", registry.servers().size())), Spacer(),
              AnyView(smallButton(text("Add Server"), "plus", kivo_ui::AppButton::Style::primary, [adding] { adding.set(true); }))
                  .accessibilityIdentifier("mcp.addServer")},
             {.spacing = 10})
          .font(typography::caption)
          .foregroundColor(ui->textSecondary())
          .padding(EdgeInsets{0, 24, 12, 24})};
  // The banner stays until a later write succeeds or the user dismisses it. Dismissing clears the
  // message only and does not repeat the write.
  if (model.persistenceErrorMessage)
    column.push_back(
        errorBox(HStack({Symbol("exclamationmark.triangle.fill").foregroundColor(ui->error()),
                         SelectableText(*model.persistenceErrorMessage).font(typography::caption).foregroundColor(ui->textPrimary()).frame(fillWidth),
                         AnyView(smallButton("", "xmark", kivo_ui::AppButton::Style::secondary,
                                        [weak] {
                                          if (const auto p = weak.lock()) p->change([&] { p->model.persistenceErrorMessage.reset(); });
                                        }))
                             .accessibilityLabel(text("Dismiss"))
                             .accessibilityIdentifier("mcp.banner.dismiss")},
                        {.alignment = VerticalAlignment::top, .spacing = 8}),
                 ui)
            .accessibilityIdentifier("mcp.banner")
            .padding(EdgeInsets{0, 24, 12, 24}));
  column.push_back(divider());

  // Each edit of the search text passes through the page state, so the list below is filtered
  // again at once. If the page is gone, the getter answers with an empty string.
  Binding<std::string> search([weak] { const auto p = weak.lock(); return p ? p->model.searchText : std::string(); },
                              [weak](std::string value) {
                                if (const auto p = weak.lock()) p->change([&] { p->model.searchText = std::move(value); });
                              });
  std::vector<AnyView> rows;
  for (const auto& server : model.filteredServers()) {
    // With nothing selected, the empty optional compares unequal to any id, so no row is marked.
    const bool selected = model.selectedServerID == server.id;
    AnyView content =
        HStack({statusSymbol(state->manager->state(server.id), ui).frame(22.0, 22.0),
                VStack({Text(server.name).font(typography::captionMedium).foregroundColor(ui->textPrimary()).lineLimit(1),
                        Text(MCPSettingsPageModel::commandLineText(server))
                            .font(typography::caption2)
                            .foregroundColor(ui->textSecondary())
                            .lineLimit(1)
                            .truncationMode(TruncationMode::middle)},
                       {.alignment = HorizontalAlignment::leading, .spacing = 3})
                    .frame(fillWidth)},
               {.spacing = 10});
    // The row keeps its own copy of the id because the loop variable is gone by the time of a
    // click. The same id also serves as the row's identity, so rows stay matched to their servers
    // while the search changes the list. With reduced motion, the selection changes without
    // animation.
    rows.push_back(AnyView(kivo_ui::AppListRow(selected, std::nullopt,
                                               [weak, id = server.id] {
                                                 if (const auto p = weak.lock()) p->change([&] { p->model.selectedServerID = id; });
                                               },
                                               std::move(content)))
                       .animation(reduceMotion ? std::nullopt : std::optional(Animation::easeInOut(0.15)), selected)
                       .accessibilityIdentifier("mcp.server." + server.id)
                       .id(server.id));
  }
  // Nothing found for a search, or nothing there to search yet.
  if (rows.empty())
    rows.push_back(Text(text(model.searchText.empty() ? "No servers yet. Add one with Add Server." : "No servers found"))
                       .font(typography::caption)
                       .foregroundColor(ui->textSecondary())
                       .multilineTextAlignment(HorizontalAlignment::center)
                       .padding(EdgeInsets{32, 16, 32, 16}));
  // The search bar sits outside the scroll view and stays in place while the rows scroll. The list
  // has a fixed width of 300, and the detail pane takes the rest.
  AnyView list = panel(VStack({AnyView(kivo_ui::AppSearchBar(search, text("Search servers"))).accessibilityIdentifier("mcp.search").padding(12),
                               divider(),
                               ScrollView(VStack(std::move(rows), {.spacing = 4}).padding(8)).frame(FlexibleFrame{.maxHeight = infinity})},
                              {.spacing = 0}))
                     .frame(300.0, std::nullopt)
                     .frame(FlexibleFrame{.maxHeight = infinity});

  AnyView detail;
  // The selection is resolved through the registry, not through the filtered rows, so a search
  // that hides the selected server leaves its details open. An id the registry does not know falls
  // through to the empty state below.
  const auto selected = model.selectedServerID ? registry.server(*model.selectedServerID) : std::nullopt;
  if (selected)
    detail = ScrollView(serverDetail(state, *selected, ui, editing).id(selected->id)).frame(fillAll);
  else
    detail = AnyView(kivo_ui::AppEmptyState::make("shippingbox", kivo_ui::ContentText::verbatim(text("Select a server")),
                                                  kivo_ui::ContentText::verbatim(text("Choose a server from the list, or add a new one.")),
                                                  kivo_ui::AppEmptyState::Size::regular))
                 .frame(fillAll);
  column.push_back(HStack({list, divider(Axis::vertical), panel(detail.frame(fillAll))}, {.spacing = 0}).frame(FlexibleFrame{.maxHeight = infinity}));

  // The revision is the identity of the whole layout: a switch, a delete or a save raises it, and
  // the layout then counts as a new view instead of an update of the old one.
  AnyView layout = VStack(std::move(column), {.alignment = HorizontalAlignment::leading, .spacing = 0}).id(std::to_string(model.revision));
  // Widens the layout by 24 on each side of the space it is given. For a width of 700 it becomes
  // 748 wide and starts at -24, so the dividers run past the content edges, while the heading's
  // own padding of 24 brings its content back to the range 0 to 700. The padding and these two
  // numbers must change together.
  AnyView page = GeometryReader([layout](Size size) {
    return layout.frame(size.width + 48, std::nullopt, Alignment::topLeading()).offset(-24, 0).frame(fillAll);
  });

  // A sheet's state lives as long as the sheet is open; the edit sheet opens only for a server the
  // registry still holds.
  const auto sheets = context.state(std::make_shared<MCPSettingsSheets>()).get();
  // A save raises the revision, selects the new server when nothing is selected, and closes its sheet.
  auto onSaved = [weak](std::function<void()> close) {
    // Each sheet passes its own way to close. The page is changed first and the sheet closed after
    // it, and the closing happens even if the page state is gone.
    return [weak, close = std::move(close)](const MCPServerConfig& stored) {
      if (const auto p = weak.lock()) p->change([&] {
          ++p->model.revision;
          if (!p->model.selectedServerID) p->model.selectedServerID = stored.id;
        });
      close();
    };
  };
  // The form is made on the first evaluation after opening and reused until the sheet closes.
  // Making it on each evaluation would wipe what the user has typed; dropping it on close makes
  // the next opening start empty.
  if (!adding.get()) sheets->adding.reset();
  else if (!sheets->adding)
    sheets->adding = MCPServerEditSheetState::make(state->registry, state->manager, std::nullopt,
                                                   onSaved([adding] { adding.set(false); }));
  // If the server being edited disappears from the registry, this becomes empty, the form is
  // dropped and the binding below reports the sheet as closed. While the sheet is open, later
  // changes to the entry do not refill the form.
  const auto edited = editing.get() ? registry.server(*editing.get()) : std::nullopt;
  if (!edited) sheets->editing.reset();
  else if (!sheets->editing)
    sheets->editing = MCPServerEditSheetState::make(state->registry, state->manager, *edited,
                                                    onSaved([editing] { editing.set(std::nullopt); }));
  // With no form to show, an empty view stands in, so the sheet views are never built around a
  // null state.
  AnyView addSheet = sheets->adding ? AnyView(MCPServerEditSheet{sheets->adding, [adding] { adding.set(false); }}) : AnyView();
  AnyView editSheet = sheets->editing ? AnyView(MCPServerEditSheet{sheets->editing, [editing] { editing.set(std::nullopt); }}) : AnyView();
  // Only closing is handled: opening needs to know which server, so it happens by setting the id
  // from the edit button.
  Binding<bool> editShown([shown = edited.has_value()] { return shown; }, [editing](bool shown) {
    if (!shown) editing.set(std::nullopt);
  });

  // The scaffold's own scrolling is off because the list and the details each scroll by
  // themselves. Both sheets hang on the scaffold, outside the layout whose identity follows the
  // revision, so a new revision does not replace them.
  return AnyView(kivo_ui::AppSettingsContentScaffold{.scrollsContent = false, .content = page})
      .environment<kivo_ui::AppSettingsCardStyleOverrideKey>(kivo_ui::AppCardStyle::subtle)
      .sheet(adding.binding(), std::move(addSheet))
      .sheet(editShown, std::move(editSheet))
      .onAppear([weak] {
        // The first visit starts with a server selected, if there is one.
        if (const auto p = weak.lock()) p->change([&] { p->model.selectFirstServerIfNeeded(); });
      })
      .onChange(registry.servers().size(), [weak] {
        // Covers servers that arrive or go without a click on this page, such as contributed ones.
        // It fires on the count alone and has no effect while something is selected.
        if (const auto p = weak.lock()) p->change([&] { p->model.selectFirstServerIfNeeded(); });
      });
}

namespace {

// The environment text with every value replaced by dots, so that tokens stay off the screen until
// the user asks for them.
std::string maskedEnvironment(const std::string& environment) {
  std::string masked;
  // The text is parsed, not edited in place, so what shows is what a save would store: lines
  // without "=" vanish, a repeated key appears once, and keys are sorted.
  for (const auto& [key, value] : MCPServerText::parseEnvironment(environment)) {
    if (!masked.empty()) masked += '\n';
    // The row of dots has a fixed length, so it does not give away how long the value is. An empty
    // value shows nothing after the "=", which tells the user that it is unset.
    masked += key + "=" + (value.empty() ? std::string() : std::string("••••••••"));
  }
  return masked;
}

}  // namespace

AnyView MCPServerEditSheet::body(ViewContext& context) const {
  // The fields are read straight from the form model, which does not announce anything by itself,
  // so edits to it must go through the sheet state's change to become visible.
  context.observe(state);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  const auto& model = *state->model;
  std::weak_ptr<MCPServerEditSheetState> weak = state;
  // Makes a two-way binding for any of the form's string fields, named by a member pointer. The
  // field is looked up at each read and write, so the binding holds no reference into the model;
  // once the sheet is gone, reads give an empty string and writes are ignored.
  auto field = [weak](std::string MCPServerEditModel::*member) {
    return Binding<std::string>(
        [weak, member] {
          const auto s = weak.lock();
          return s ? (*s->model).*member : std::string();
        },
        [weak, member](std::string value) {
          if (const auto s = weak.lock()) s->change([&] { (*s->model).*member = std::move(value); });
        });
  };
  auto labelled = [&](std::string_view label, AnyView control) {
    return VStack({Text(text(label)).font(typography::caption).foregroundColor(ui->textSecondary()), std::move(control)},
                  {.alignment = HorizontalAlignment::leading, .spacing = 4});
  };
  // A field under its label, and named by it; its placeholder is an example, its description.
  auto labelledInput = [&](std::string_view label, std::string placeholder, std::string MCPServerEditModel::*member, std::string identifier) {
    // The label serves as the visible caption and as the accessibility name, both translated from
    // one key. The field is built before the placeholder is moved into the hint, since a call
    // chain evaluates its object first.
    return labelled(label, TextField(placeholder, field(member))
                               .accessibilityLabel(text(label))
                               .accessibilityHint(std::move(placeholder))
                               .foregroundColor(ui->textPrimary())
                               .frame(fillWidth)
                               .accessibilityIdentifier(std::move(identifier)));
  };
  // Copied into a local so that the closure owns the callback instead of capturing this view,
  // which may be gone when a button is pressed. Without a callback, closing does nothing.
  const auto dismissSheet = dismiss;
  auto close = [dismissSheet] {
    if (dismissSheet) dismissSheet();
  };

  const bool http = model.transport == kit_mcp::MCPTransport::streamableHTTP;
  // Maps the transport to a segment index and back: 0 is stdio and 1 is Streamable HTTP, in the
  // order of the control's labels below. Reordering the labels means changing both closures.
  Binding<int> transport(
      [weak] {
        const auto s = weak.lock();
        return s && s->model->transport == kit_mcp::MCPTransport::streamableHTTP ? 1 : 0;
      },
      [weak](int index) {
        if (const auto s = weak.lock())
          s->change([&] { s->model->transport = index == 1 ? kit_mcp::MCPTransport::streamableHTTP : kit_mcp::MCPTransport::stdio; });
      });
  std::vector<AnyView> form{
      labelledInput("Name", text("e.g. Filesystem"), &MCPServerEditModel::name, "mcp.sheet.name"),
      labelled("Transport", AnyView(kivo_ui::AppSegmentedControl({"stdio", "Streamable HTTP"}, transport, std::nullopt, std::nullopt))
                                .accessibilityIdentifier("mcp.sheet.transport"))};
  // Only the fields of the chosen transport are shown. The hidden ones keep their text in the
  // model, so switching to HTTP and back brings the typed command and arguments back.
  if (http) {
    form.push_back(labelledInput("URL", "http://localhost:8080/mcp", &MCPServerEditModel::url, "mcp.sheet.url"));
  } else {
    form.push_back(labelledInput("Command", "npx", &MCPServerEditModel::command, "mcp.sheet.command"));
    form.push_back(labelledInput("Arguments (space-separated)", "-y @modelcontextprotocol/server-filesystem ~/projects", &MCPServerEditModel::argumentsText, "mcp.sheet.arguments"));
  }
  const auto editorShape = ShapeOutline::roundedRectangle(6);
  const bool revealed = state->environmentRevealed;
  // Hidden values are shown as plain text, so the masked dots can never be typed over and saved as
  // values; the editable field, bound to the real text, exists only while revealed. Both share one
  // fixed height, so the sheet does not jump when the user toggles.
  AnyView environment =
      (revealed ? TextField("", field(&MCPServerEditModel::environmentText), true)
                      .accessibilityLabel(text("Environment (KEY=VALUE, one per line)"))
                      .foregroundColor(ui->textPrimary())
                : Text(maskedEnvironment(model.environmentText)).foregroundColor(ui->textSecondary()))
          .font(typography::subheadline)
          .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 60, .maxHeight = 60, .alignment = Alignment::topLeading()})
          .padding(4)
          .background(Shape(editorShape, ui->surface()))
          .overlay(Shape(editorShape, std::nullopt, ui->divider(), StrokeStyle{.lineWidth = 0.5}))
          .accessibilityIdentifier("mcp.sheet.environment");
  AnyView reveal = AnyView(smallButton(text(revealed ? "Hide values" : "Show values"), revealed ? "eye.slash" : "eye",
                                  kivo_ui::AppButton::Style::secondary,
                                  [weak, revealed] {
                                    // Sets the opposite of what this evaluation showed and leaves
                                    // the environment text itself untouched.
                                    if (const auto s = weak.lock()) s->change([&] { s->environmentRevealed = !revealed; });
                                  }))
                       .accessibilityIdentifier("mcp.sheet.reveal");
  form.push_back(labelled("Environment (KEY=VALUE, one per line)",
                          VStack({environment, reveal}, {.alignment = HorizontalAlignment::leading, .spacing = 6})));

  std::vector<AnyView> sheet{
      HStack({Text(text(state->isEditing ? "Edit Server" : "Add Server")).font(typography::title2Semibold).foregroundColor(ui->textPrimary()),
              Spacer(),
              AnyView(smallButton("", "xmark", kivo_ui::AppButton::Style::secondary, close))
                  .accessibilityLabel(text("Close"))
                  .accessibilityIdentifier("mcp.sheet.close")}),
      VStack(std::move(form), {.alignment = HorizontalAlignment::leading, .spacing = 10})};
  // Set by a failed check or a failed write and already translated, so it is shown as it is. The
  // sheet stays open with the typed values for another try.
  if (model.errorMessage)
    sheet.push_back(HStack({Symbol("exclamationmark.triangle.fill"), Text(*model.errorMessage).font(typography::caption)}, {.spacing = 6})
                        .foregroundColor(ui->error())
                        .accessibilityIdentifier("mcp.sheet.error"));
  sheet.push_back(HStack({Spacer(),
                          AnyView(smallButton(text("Cancel"), std::nullopt, kivo_ui::AppButton::Style::secondary, close))
                              .accessibilityIdentifier("mcp.sheet.cancel"),
                          AnyView(smallButton(text("Save & Connect"), std::nullopt, kivo_ui::AppButton::Style::secondary,
                                         [weak] {
                                           // The returned handle is dropped: the outcome reaches
                                           // the sheet through the model's saving flag, its error
                                           // message and the saved callback, which closes the
                                           // sheet. The button is disabled while a save runs, and
                                           // a failed one enables it again. The entry is written
                                           // before the reconnect starts, so cancelling during the
                                           // reconnect does not undo the write.
                                           if (const auto s = weak.lock()) s->change([&] { (void)s->model->save(); });
                                         })
                                      .disabled(model.isSaving))
                              .accessibilityIdentifier("mcp.sheet.save")},
                         {.spacing = 8}));
  // The width is fixed at 520 and the height follows the content, so the sheet grows when an error
  // line appears.
  return VStack(std::move(sheet), {.alignment = HorizontalAlignment::leading, .spacing = 14}).padding(20).frame(520.0, std::nullopt);
}

}  // namespace kivo::plugin_mcp
