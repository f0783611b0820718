/*
 * Builds the provider settings page: a header with the scope switcher, a searchable provider list,
 * the selected provider's detail, and sheets for adding, editing and deleting.
 * ProviderSettingsPage picks the local or cloud view model, its content embeds ProviderDetailView,
 * and that embeds either the download view or a plain model list. Each body observes its view
 * model or editor, builds fresh views from it and sends user actions back through callbacks. Flags
 * that open sheets live in context state, which outlasts one evaluation. Many callbacks hold the
 * model weakly and do nothing once it is gone.
 */
#include <chrono>
#include <utility>

#include "KitLLM/Records/TokenCountText.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Content/AppErrorBanner.hpp"
#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUI/Controls/AppInputField.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Controls/AppSearchBar.hpp"
#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Settings/AppSettingRow.hpp"
#include "KivoUI/Settings/AppSettingSection.hpp"
#include "KivoUI/Settings/AppSettingsContentScaffold.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUI/Settings/SettingsPageParts.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Foundation/ByteCountFormatter.hpp"
#include "Platform/Async/Spawn.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "PluginLLMProviderSettings/CustomCloudProviderEditor.hpp"
#include "PluginLLMProviderSettings/LocalDeviceInfo.hpp"
#include "PluginLLMProviderSettings/ProviderDetailViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderModelDownloadRow.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsAccessibility.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsLocalization.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsPageViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsViews.hpp"

namespace kivo::plugin_llm_provider_settings {

using namespace ui_core;
namespace typography = kivo_ui::AppTypography;
namespace tokens = kivo_ui::DesignTokens::Typography;
using A = ProviderSettingsAccessibility;

namespace {

using kivo_ui::settingsDivider;
using kivo_ui::settingsPanel;
using kivo_ui::smallButton;

// Looks the text up again on each call. A key without a translation shows as the Chinese key
// itself, so the keys have to be readable texts.
std::string text(std::string_view key) { return providerSettingsLocalized(key); }
// Accessibility identifiers go through this and not through text, because they must stay the same
// in each language.
std::string id(std::string_view identifier) { return std::string(identifier); }
std::string trimmed(const std::string& value) { return platform::unicode::trimWhitespaceAndNewlines(value); }

// Both frames take the full width offered. fillAll also takes the height and pins its content to
// the top leading corner, while fillWidth leaves the height to the content.
const FlexibleFrame fillAll{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()};
const FlexibleFrame fillWidth{.maxWidth = infinity, .alignment = Alignment::leading()};

// Opens a website with the desktop's handler; only web addresses are handed on.
void openWebsite(const std::string& url) {
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return;
  platform::workspace::openWithXdgOpen(url);
}

// The editor of an open sheet, kept across evaluations.
struct EditorHolder {
  // Null while the sheet is closed. The state stores the pointer to the holder, so the body can
  // fill or clear this field during an evaluation without setting the state itself.
  std::shared_ptr<CustomCloudProviderEditor> editor;
};

// A setting row that lays its parts out side by side from 520 points of width on and stacked below
// that; it starts stacked and measures itself.
AnyView detailSettingRow(ViewContext& context, std::string title, std::optional<std::string> description,
                         std::optional<std::string> icon, AnyView content) {
  // The width measured by the background below. It is 0 until the first layout has reported, which
  // selects the stacked form.
  const auto width = context.state<double>(0);
  AnyView form;
  // A width of 519 stacks the parts and 520 puts them side by side. The branch that runs moves the
  // title, the description and the icon away, so they must not be read after it.
  if (width.get() >= 520) {
    form = AnyView(kivo_ui::AppSettingRow{.title = std::move(title), .description = std::move(description),
                                          .icon = std::move(icon), .content = std::move(content)});
  } else {
    std::vector<AnyView> titles{Text(std::move(title)).font(Font::system(TextStyle::body))};
    if (description)
      titles.push_back(Text(std::move(*description)).font(Font::system(TextStyle::caption)).foregroundColor(kivo_ui::detail::secondaryLabel(context)));
    std::vector<AnyView> line;
    if (icon)
      line.push_back(Symbol(std::move(*icon)).font(Font::system(20, FontWeight::regular)).foregroundColor(kivo_ui::detail::secondaryLabel(context)).frame(24.0, 24.0));
    line.push_back(VStack(std::move(titles), {.alignment = HorizontalAlignment::leading, .spacing = 4}));
    // The content gets a line of its own over the full width and sits at its trailing edge, so
    // controls stay at the same side as in the wide form.
    form = VStack({HStack(std::move(line), {.spacing = 16}),
                   content.frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::trailing()})},
                  {.alignment = HorizontalAlignment::leading, .spacing = 12})
               .padding(EdgeInsets{4, 8, 4, 8});
  }
  // A transparent fill takes the size of the row without drawing anything. It reports the width
  // once when it appears and again on each change, and the new state value then picks the form.
  AnyView measure = GeometryReader([width](Size size) {
    return Fill(Color{0, 0, 0, 0}).onAppear([width, size] { width.set(size.width); }).onChange(size.width, [width, size] {
      width.set(size.width);
    });
  });
  // The background is attached after the full-width frame, so it measures the space the parent
  // offers and not the form just chosen. Measuring the form itself could make the two layouts
  // switch each other back and forth.
  return form.frame(fillWidth).background(measure);
}

// ---- detail view ----

AnyView modelRow(const std::shared_ptr<ProviderDetailViewModel>& model, const kit_llm::LLMModelInfo& info,
                 const kivo_ui::UIThemePtr&) {
  // Selection decides the icon before vision does: a selected vision model shows the check mark
  // circle and carries both tags, an unselected one shows the eye, and an unselected model without
  // vision shows "cpu".
  const bool selected = model->isModelSelected(info.id);
  std::vector<AnyView> tags;
  if (info.supportsVision) tags.push_back(AnyView(kivo_ui::AppTag(text("视觉"), "eye", kivo_ui::AppTag::Style::accent)));
  if (selected) tags.push_back(AnyView(kivo_ui::AppTag(text("当前"), "checkmark", kivo_ui::AppTag::Style::accent)));
  std::optional<std::string> description;
  // The window size is optional, and without it the row has no description. The number is filled
  // in after the translation, so each language can put it where its sentence needs it.
  if (info.contextWindowSize)
    description = localization_kit::KivoLocalization::fillingPlaceholders(text("上下文 %@"),
                                                                          {kit_llm::tokenCountText(*info.contextWindowSize)});
  // The tap handler outlives this call. It therefore holds the model weakly and captures a copy of
  // the id, since info is only a reference.
  std::weak_ptr<ProviderDetailViewModel> weak = model;
  return AnyView(kivo_ui::AppSettingRow{
                     .title = info.displayName,
                     .description = std::move(description),
                     .icon = selected ? "checkmark.circle.fill" : (info.supportsVision ? "eye" : "cpu"),
                     .content = HStack(std::move(tags), {.spacing = 6})})
      .contentShape(ShapeOutline::rectangle())
      .onTapGesture([weak, modelID = info.id] {
        if (const auto m = weak.lock()) m->selectModel(modelID);
      });
}

AnyView headerBlock(const std::shared_ptr<ProviderDetailViewModel>& model, const kivo_ui::UIThemePtr& ui,
                    const State<bool>& editing, const State<bool>& confirming) {
  // The Spacer ends the fixed part of the line and pushes the buttons added below to the trailing
  // edge, in the order in which they are added.
  std::vector<AnyView> title{Symbol(model->isLocal() ? "cpu" : "cloud.fill").font(Font::system(TextStyle::title3)).foregroundColor(ui->primary()),
                             Text(model->displayName()).font(typography::title2Semibold).foregroundColor(ui->textPrimary()), Spacer()};
  if (const auto& site = model->websiteURL())
    title.push_back(Button(AnyView(kivo_ui::AppTag(text("访问官网"), "arrow.up.right.square", kivo_ui::AppTag::Style::accent)),
                           [url = *site] { openWebsite(url); }));
  // Only user-defined providers get these two buttons. Each one merely sets a flag;
  // ProviderDetailView::body owns both flags and binds a sheet to each, so nothing is changed or
  // removed from here.
  if (model->isCustomProvider()) {
    title.push_back(AnyView(smallButton(text("编辑"), "pencil", kivo_ui::AppButton::Style::secondary, [editing] { editing.set(true); }))
                        .accessibilityIdentifier(id(A::editProvider)));
    title.push_back(AnyView(smallButton(text("删除"), "trash", kivo_ui::AppButton::Style::destructive, [confirming] { confirming.set(true); })));
  }
  if (model->supportsModelRefresh()) {
    std::weak_ptr<ProviderDetailViewModel> weak = model;
    // Read once, so that the label and the disabled state agree. During a refresh the button stays
    // in place with another label and takes no clicks, so a second refresh can't be started from
    // it.
    const bool refreshing = model->isRefreshingModels();
    title.push_back(AnyView(smallButton(text(refreshing ? "刷新中…" : "刷新模型列表"), "arrow.clockwise", kivo_ui::AppButton::Style::secondary,
                                   [weak] {
                                     // The click handler returns at once and the refresh goes on
                                     // as a spawned task. A failure comes back through
                                     // modelRefreshError, which the body shows as a banner.
                                     if (const auto m = weak.lock()) platform::async::spawn(m->refreshModels());
                                   })
                                .disabled(refreshing))
                        .help(text("从供应商拉取最新的模型列表"))
                        .accessibilityIdentifier(id(A::refreshModels)));
  }
  std::vector<AnyView> lines{HStack(std::move(title), {.spacing = 10})};
  if (!model->providerDescription().empty())
    lines.push_back(Text(model->providerDescription()).font(typography::caption).foregroundColor(ui->textSecondary()));
  lines.push_back(SelectableText(model->providerID()).font(typography::caption2).foregroundColor(ui->textTertiary()));
  return VStack(std::move(lines), {.alignment = HorizontalAlignment::leading, .spacing = 6});
}

// This is a lookup key like the other texts. It is translated when the error row is built, so it
// can stay a plain constant.
constexpr const char* unreadableKeyText = "无法从密钥环读取 API Key：密钥环没有应答或拒绝了读取。保存一个新的 Key 时会再试一次。";

// The line under the key's actions: what the keychain holds, or that it is being asked.
const char* keyStatus(ProviderDetailViewModel::KeyState state, bool changing, bool saved) {
  using KeyState = ProviderDetailViewModel::KeyState;
  // The order of the tests is the priority. While the key is being changed, that message hides
  // both the reading and the unreadable state; saved matters only when none of the three applies.
  // The results are keys, and the caller passes them through text.
  if (changing) return "正在更新密钥环…";
  if (state == KeyState::reading) return "正在读取密钥环…";
  if (state == KeyState::unreadable) return "无法读取 API Key";
  return saved ? "已保存 API Key" : "尚未保存 API Key";
}

// Copies the key and shows the copied look for two seconds.
void copyAPIKey(const std::string& key, const State<bool>& copied) {
  // An empty key leaves both the pasteboard and the button's look as they were.
  if (key.empty()) return;
  kivo_ui::KivoPasteboard::copy(key);
  copied.set(true);
  // The state handle is captured by value, because the reset runs after this function has
  // returned.
  platform::async::MainActor::executor()->postAfter(std::chrono::seconds(2), [copied] { copied.set(false); });
}

AnyView apiKeySection(ViewContext& context, const std::shared_ptr<ProviderDetailViewModel>& model,
                      const kivo_ui::UIThemePtr& ui, const State<bool>& copied) {
  std::weak_ptr<ProviderDetailViewModel> weak = model;
  // The typed text lives in the view model and not in the field, so it survives each new
  // evaluation. Once the model is gone, the binding reads as empty and drops what is written.
  Binding<std::string> key([weak] { const auto m = weak.lock(); return m ? m->apiKey() : std::string(); },
                           [weak](std::string value) {
                             if (const auto m = weak.lock()) m->setAPIKey(std::move(value));
                           });
  // The field holds only what the user types here: a stored key is never read into it, so reveal
  // and copy act on the typed key alone, and an empty field keeps the stored one.
  const bool stored = model->hasStoredAPIKey();
  const std::string prompt = text(stored ? "留空以保留已保存的 Key" : "输入 API Key");
  // Both kinds of field use the same binding, so revealing the key swaps the control and keeps the
  // typed text.
  AnyView field = (model->isAPIKeyRevealed() ? TextField(prompt, key) : SecureField(prompt, key))
                      .font(typography::subheadline)
                      .foregroundColor(ui->textPrimary())
                      .frame(260.0, std::nullopt);
  const std::string& typed = model->apiKey();
  // The trimmed text decides whether there is a key to act on. " abc " gives "abc", which is also
  // what the copy button hands on; a field of blanks gives an empty string, which hides reveal and
  // copy and disables the save button.
  const std::string copyable = trimmed(typed);
  const bool changing = model->isChangingKey();
  // The save button also waits while an earlier save or deletion is still changing the keychain,
  // so that two changes are not started on top of each other from here.
  const bool canSave = !copyable.empty() && !changing;
  using KeyState = ProviderDetailViewModel::KeyState;
  const KeyState state = model->keyState();

  std::vector<AnyView> actions;
  if (!copyable.empty()) {
    // The action asks for the opposite of the state drawn here instead of toggling the current
    // one. Two clicks on the same drawn button therefore make the same request twice and don't
    // cancel each other.
    const bool revealed = model->isAPIKeyRevealed();
    actions.push_back(AnyView(kivo_ui::AppIconButton(revealed ? "eye.slash" : "eye", std::nullopt, std::nullopt,
                                                     kivo_ui::AppIconButton::Size::compact, false,
                                                     [weak, revealed] {
                                                       if (const auto m = weak.lock()) m->setAPIKeyRevealed(!revealed);
                                                     }))
                          .help(text(revealed ? "隐藏 API Key" : "显示 API Key")));
  }
  // The action captures the trimmed key as it was at this evaluation, and the copied flag drives
  // the symbol, the tint and the help text together.
  if (!copyable.empty())
    actions.push_back(AnyView(kivo_ui::AppIconButton(copied.get() ? "checkmark" : "doc.on.doc", std::nullopt,
                                                     copied.get() ? std::optional<Color>(ui->success()) : std::nullopt,
                                                     kivo_ui::AppIconButton::Size::compact, false,
                                                     [copyable, copied] { copyAPIKey(copyable, copied); }))
                          .help(text(copied.get() ? "已复制" : "复制 API Key"))
                          .accessibilityIdentifier(id(A::copyAPIKey)));
  actions.push_back(AnyView(smallButton(text("保存"), "checkmark", kivo_ui::AppButton::Style::primary, [weak] {
                              if (const auto m = weak.lock()) m->saveAPIKey();
                            }).disabled(!canSave)));
  // Deletion concerns the stored key, so the button depends on that alone and shows whatever the
  // field holds. It is disabled during a change for the same reason as the save button.
  if (stored)
    actions.push_back(AnyView(smallButton(text("删除"), "trash", kivo_ui::AppButton::Style::destructive, [weak] {
      if (const auto m = weak.lock()) m->deleteAPIKey();
    }).disabled(changing)));
  // The mark goes away as soon as something is typed, because the field then holds text that is
  // not what was saved. It tests the untrimmed text, so a single blank hides it too.
  if (stored && typed.empty())
    actions.push_back(HStack({Symbol("checkmark.circle.fill"), Text(text("已保存"))}, {.spacing = 4})
                          .font(typography::caption)
                          .foregroundColor(ui->success()));

  // The elements of a braced list are evaluated from left to right, so the two detailSettingRow
  // calls ask the context for their width state in the same order at each evaluation. The actions
  // are moved into the second row and must not be used below.
  std::vector<AnyView> rows{
      detailSettingRow(context, "API Key", text("配置访问凭证"), "key", HStack({field}, {.spacing = 6})),
      settingsDivider().padding(EdgeSet::vertical, 8),
      detailSettingRow(context, text("操作"), text(keyStatus(state, changing, stored)), std::nullopt,
                       HStack(std::move(actions), {.spacing = 8}))};
  // A key that can't be read doesn't block the section: the field and the buttons above stay, and
  // this row explains the state under them.
  if (state == KeyState::unreadable) {
    rows.push_back(settingsDivider().padding(EdgeSet::vertical, 8));
    rows.push_back(AnyView(kivo_ui::AppSettingRow{.title = text("错误"), .description = text(unreadableKeyText)}).foregroundColor(ui->error()));
  }
  // This message comes from the model and is shown as it is, without a lookup. It is separate from
  // the row above, so both can be on screen together.
  if (const auto& error = model->apiKeySaveError()) {
    rows.push_back(settingsDivider().padding(EdgeSet::vertical, 8));
    rows.push_back(AnyView(kivo_ui::AppSettingRow{.title = text("错误"), .description = *error}).foregroundColor(ui->error()));
  }
  return AnyView(kivo_ui::AppSettingSection{.title = text("API 密钥"), .content = VStack(std::move(rows), {.spacing = 0})});
}

AnyView modelList(const std::shared_ptr<ProviderDetailViewModel>& model, const kivo_ui::UIThemePtr& ui) {
  std::vector<AnyView> entries;
  for (const auto& info : model->models()) {
    AnyView row = modelRow(model, info, ui);
    // Each row but the first brings the divider above it along, so three models give two dividers
    // and an empty list gives none. The id is attached last and covers the divider and the row as
    // one entry.
    if (!entries.empty()) row = VStack({settingsDivider().padding(EdgeSet::vertical, 4), row}, {.spacing = 0});
    entries.push_back(row.id(info.id));
  }
  return AnyView(kivo_ui::AppSettingSection{.title = text("可用模型"), .content = VStack(std::move(entries), {.spacing = 0})});
}

// A confirmation in a sheet: the title, the message, then "取消" and the destructive "删除".
AnyView confirmationSheet(const kivo_ui::UIThemePtr& ui, std::string title, std::string message, std::function<void()> cancel,
                          std::function<void()> confirm) {
  // The sheet only runs the two actions it is given. It has no access to the state that presents
  // it, so cancel and confirm must both close it themselves.
  return VStack({Text(std::move(title)).font(typography::title2Semibold).foregroundColor(ui->textPrimary()),
                 Text(std::move(message)).font(typography::caption).foregroundColor(ui->textSecondary()),
                 HStack({Spacer(), AnyView(smallButton(text("取消"), std::nullopt, kivo_ui::AppButton::Style::secondary, std::move(cancel))),
                         AnyView(smallButton(text("删除"), std::nullopt, kivo_ui::AppButton::Style::destructive, std::move(confirm)))},
                        {.spacing = 8})},
                {.alignment = HorizontalAlignment::leading, .spacing = 12})
      .padding(24)
      .frame(360.0, std::nullopt);
}

// The removal of a user-defined provider asks first.
AnyView removeConfirmation(const std::shared_ptr<ProviderDetailViewModel>& model, const kivo_ui::UIThemePtr& ui,
                           const State<bool>& confirming) {
  std::weak_ptr<ProviderDetailViewModel> weak = model;
  return confirmationSheet(ui, text("删除自定义供应商？"), text("这会移除供应商配置和对应的 API Key。"),
                           [confirming] { confirming.set(false); },
                           [weak, confirming] {
                             // The sheet closes before the removal starts. This uncovers the
                             // detail page, which is where a failed removal shows up as a banner
                             // through customProviderRemoveError.
                             confirming.set(false);
                             if (const auto m = weak.lock()) m->removeCustomProvider();
                           });
}

}  // namespace

// Stacks the header, the key section, the models and the error banners of one provider. The three
// flags made here are passed down to the builders, whose buttons set them; editing and confirming
// are also bound to the sheets at the end, so a button in the header opens a sheet without knowing
// about it.
AnyView ProviderDetailView::body(ViewContext& context) const {
  context.observe(viewModel);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  const auto editing = context.state(false);
  const auto confirming = context.state(false);
  const auto copied = context.state(false);

  std::vector<AnyView> blocks{headerBlock(viewModel, ui, editing, confirming)};
  // A local provider has no key section, so the copied flag is used for the other providers only.
  // The state is still requested above in both cases.
  if (!viewModel->isLocal()) blocks.push_back(apiKeySection(context, viewModel, ui, copied));
  // The download view needs both the view model and the capability. If either is missing, the
  // plain list takes its place, whose rows can select a model but offer no download.
  if (viewModel->downloadViewModel() && viewModel->downloadCapability())
    blocks.push_back(AnyView(ProviderModelDownloadView{viewModel->downloadCapability(), viewModel, viewModel->downloadViewModel()}));
  else
    blocks.push_back(modelList(viewModel, ui));
  // The two errors are independent. Each has its own banner below the models, and both can show at
  // once.
  if (const auto& error = viewModel->modelRefreshError()) blocks.push_back(AnyView(kivo_ui::AppErrorBanner{.message = *error}));
  if (const auto& error = viewModel->customProviderRemoveError())
    blocks.push_back(AnyView(kivo_ui::AppErrorBanner{.message = *error}));

  // The editor is made when the sheet opens, so each sheet starts from the stored configuration.
  const auto editor = context.state(std::make_shared<EditorHolder>()).get();
  // Once the flag is cleared, by the sheet's buttons or through the binding, the next evaluation
  // drops the editor together with unsaved input. While the sheet is open the existing editor must
  // be kept, because a new one at each evaluation would throw away what the user has typed.
  if (!editing.get()) editor->editor.reset();
  else if (!editor->editor) editor->editor = viewModel->makeEditor();
  // The sheet modifier takes its content at each evaluation, also while the sheet is closed; an
  // empty view fills that place. The closure passed to the sheet is its way to close: it clears
  // the flag bound below.
  AnyView sheetContent = editor->editor ? AnyView(CustomCloudProviderEditorSheet{editor->editor, [editing] { editing.set(false); }})
                                            .frame(580.0, 640.0)
                                      : AnyView();
  std::weak_ptr<ProviderDetailViewModel> weak = viewModel;
  return VStack(std::move(blocks), {.alignment = HorizontalAlignment::leading, .spacing = 24})
      .sheet(editing.binding(), std::move(sheetContent))
      .sheet(confirming.binding(), removeConfirmation(viewModel, ui, confirming))
      .onAppear([weak] {
        // The model is told for local providers too, although they show no key section. keyHidden
        // is the counterpart when the view leaves the screen.
        if (const auto m = weak.lock()) m->keyShown();
      })
      .onDisappear([weak] {
        if (const auto m = weak.lock()) m->keyHidden();
      });
}

// ---- downloads ----

namespace {

AnyView valueText(std::string value, const kivo_ui::UIThemePtr& ui) {
  return Text(std::move(value)).font(typography::subheadline).foregroundColor(ui->textSecondary());
}

AnyView deviceInfoSection(const LocalDeviceInfo& info, const kivo_ui::UIThemePtr& ui) {
  const auto texts = DeviceInfoTexts::of(info);
  std::vector<AnyView> rows{
      AnyView(kivo_ui::AppSettingRow{.title = text("处理器"), .description = texts.chipDescription, .icon = "cpu",
                                     .content = valueText(info.chipName, ui)}),
      settingsDivider().padding(EdgeSet::vertical, 8),
      AnyView(kivo_ui::AppSettingRow{.title = text("内存"), .icon = "memorychip", .content = valueText(texts.memoryValue, ui)})};
  // Free disk space may be unknown. The divider is added together with the row, so that none is
  // left hanging under the memory row.
  if (texts.diskValue) {
    rows.push_back(settingsDivider().padding(EdgeSet::vertical, 8));
    rows.push_back(AnyView(kivo_ui::AppSettingRow{.title = text("可用磁盘"), .description = texts.diskDescription,
                                                  .icon = "internaldrive", .content = valueText(*texts.diskValue, ui)}));
  }
  return AnyView(kivo_ui::AppSettingSection{.title = text("设备信息"),
                                            .footer = text("内存决定能运行多大的模型，可用磁盘决定还能下载多少模型。"),
                                            .content = VStack(std::move(rows), {.spacing = 0})});
}

kivo_ui::AppButton iconButton(std::string symbol, kivo_ui::AppButton::Style style, std::function<void()> action) {
  return kivo_ui::AppButton::iconOnly(std::move(symbol), style, kivo_ui::AppButton::Size::small, std::move(action));
}

AnyView downloadButtons(const ProviderModelDownloadRow& row, const ProviderModelDownloadView& view,
                        const std::string& modelID, const State<std::optional<std::string>>& pendingDelete) {
  // Both are copied out of the view, because a button's action can run after the view value it was
  // built from is gone.
  const auto capability = view.capability;
  const auto model = view.viewModel;
  // Built ahead of the switch because the running and the paused state both offer it. The other
  // states leave it unused.
  auto cancel = AnyView(iconButton("xmark", kivo_ui::AppButton::Style::ghost, [model, capability] { model->cancel(*capability); }))
                    .help(text("取消下载"));
  switch (row.buttons) {
    // The button only records which model is meant. The confirmation sheet reads the id from the
    // same state, and the deletion starts there after the user agrees.
    case ProviderModelDownloadRow::Buttons::remove:
      return AnyView(smallButton(text("删除"), "trash", kivo_ui::AppButton::Style::destructive,
                            [pendingDelete, modelID] { pendingDelete.set(modelID); }));
    // Pausing goes straight to the capability and names no model, whereas resuming goes through
    // the view model with the model's id and runs as a spawned task.
    case ProviderModelDownloadRow::Buttons::pauseAndCancel:
      return HStack({AnyView(iconButton("pause.fill", kivo_ui::AppButton::Style::tonal, [capability] { capability->pauseDownload(); }))
                         .help(text("暂停下载")),
                     cancel},
                    {.spacing = 6});
    case ProviderModelDownloadRow::Buttons::resumeAndCancel:
      return HStack({AnyView(iconButton("play.fill", kivo_ui::AppButton::Style::tonal,
                                        [model, capability, modelID] { platform::async::spawn(model->resume(modelID, capability)); }))
                         .help(text("继续下载")),
                     cancel},
                    {.spacing = 6});
    case ProviderModelDownloadRow::Buttons::none:
      return AnyView();
    // Leaves the switch for the return after it. That return also serves a value outside the
    // listed cases, so the function gives back a view on each path.
    case ProviderModelDownloadRow::Buttons::download:
      break;
  }
  return AnyView(smallButton(text("下载"), "arrow.down.circle", kivo_ui::AppButton::Style::primary,
                        [model, capability, modelID] { platform::async::spawn(model->download(modelID, capability)); }));
}

AnyView downloadModelRow(const ProviderModelDownloadView& view, const kit_llm::LLMModelInfo& info, const kivo_ui::UIThemePtr& ui,
                         const State<std::optional<std::string>>& pendingDelete) {
  // The row value decides what is shown: texts, buttons, progress and whether a click selects. The
  // code below only lays it out, so a change to those rules belongs in make.
  const auto row = ProviderModelDownloadRow::make(info, *view.viewModel, view.detail->isModelSelected(info.id));
  std::vector<AnyView> trailing;
  // The speed is shown only under a percentage. Without a percentage neither figure appears, even
  // if a speed is set.
  if (row.percentText) {
    std::vector<AnyView> figures{Text(*row.percentText).font(typography::caption2).foregroundColor(ui->textSecondary())};
    if (row.speedText) figures.push_back(Text(*row.speedText).font(typography::caption2).foregroundColor(ui->textSecondary()));
    trailing.push_back(VStack(std::move(figures), {.alignment = HorizontalAlignment::trailing, .spacing = 2}));
  }
  trailing.push_back(downloadButtons(row, view, info.id, pendingDelete));
  AnyView settingRow = AnyView(kivo_ui::AppSettingRow{.title = row.title, .description = row.description, .icon = row.systemImage,
                                                      .content = HStack(std::move(trailing), {.spacing = 6})});
  // The content shape makes the blank space between the texts part of the click target. The
  // handler is attached before the progress bar and the error text are added, so those two don't
  // select the model.
  if (row.selectsOnClick) {
    std::weak_ptr<ProviderDetailViewModel> weak = view.detail;
    settingRow = settingRow.contentShape(ShapeOutline::rectangle()).onTapGesture([weak, modelID = info.id] {
      if (const auto m = weak.lock()) m->selectModel(modelID);
    });
  }
  std::vector<AnyView> parts{settingRow};
  if (row.progress) {
    // A fraction of the track's width: 0.25 on a track of 200 points draws a bar of 50. It is
    // copied because the reader's closure runs at layout, when row no longer exists.
    const double value = *row.progress;
    // The faint capsule is the full track and the colored one lies over it from the leading edge.
    // For accessibility the two shapes are ignored and the whole reads as one progress indicator
    // with the percentage as its value.
    parts.push_back(ZStack({Capsule(ui->textSecondary().withOpacity(0.15)),
                            GeometryReader([value, color = ui->primary()](Size size) {
                              return Capsule(color).frame(size.width * value, size.height, Alignment::leading());
                            })},
                           Alignment::leading())
                        .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 4, .maxHeight = 4})
                        .accessibilityElement(AccessibilityChildBehavior::ignore)
                        .accessibilityRole(AccessibilityRole::progressIndicator)
                        .accessibilityValue(downloadPercentText(value))
                        .padding(EdgeInsets{0, 16, 4, 16}));
  }
  // The error goes below the bar, with the same side insets of 16, and can appear with or without
  // it.
  if (row.errorText)
    parts.push_back(Text(*row.errorText).font(typography::caption2).foregroundColor(ui->error()).padding(EdgeInsets{0, 16, 4, 16}));
  return VStack(std::move(parts), {.alignment = HorizontalAlignment::leading, .spacing = 0});
}

AnyView deleteConfirmation(const ProviderModelDownloadView& view, const kivo_ui::UIThemePtr& ui,
                           const State<std::optional<std::string>>& pendingDelete) {
  // The sheet's content is built at each evaluation, also when no deletion is pending. The test
  // before the dereference covers that case, and selected is then false.
  const auto pending = pendingDelete.get();
  const bool selected = pending && view.detail->isModelSelected(*pending);
  return confirmationSheet(ui, text("删除模型？"), deleteConfirmationMessage(selected),
                           [pendingDelete] { pendingDelete.set(std::nullopt); },
                           [pendingDelete, model = view.viewModel, capability = view.capability] {
                             // The id is read at the click and copied before the state is cleared,
                             // since clearing it is what closes the sheet. A second click finds no
                             // id and returns, so one confirmation deletes one model once.
                             const auto id = pendingDelete.get();
                             if (!id) return;
                             pendingDelete.set(std::nullopt);
                             model->deleteModel(*id, *capability);
                           });
}

}  // namespace

// Shows the device figures, the download settings and a row for each model. The view model
// supplies the download state, the capability carries out file and speed changes, and detail
// supplies the models and the selection. The rows share one pendingDelete, so a single sheet
// serves the whole list.
AnyView ProviderModelDownloadView::body(ViewContext& context) const {
  context.observe(viewModel);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  const auto& state = viewModel->downloadState();
  // An absent limit is held as 0 on this page. The stored limit is only the starting value; after
  // that the state follows the choices made in the menu below.
  const auto speedLimit = context.state<std::int64_t>(state.speedLimitBytesPerSecond.value_or(0));
  const auto pendingDelete = context.state<std::optional<std::string>>(std::nullopt);
  // Read again each time the models come on screen; until then read for this evaluation only.
  const auto deviceInfo = context.state<std::optional<LocalDeviceInfo>>(std::nullopt);
  const LocalDeviceInfo device = deviceInfo.get() ? *deviceInfo.get() : LocalDeviceInfo::current(capability->modelsDirectory());

  std::vector<MenuItem> limits;
  for (const auto& option : speedLimitOptions()) {
    MenuItem item;
    item.title = option.label;
    item.symbol = option.bytesPerSecond == speedLimit.get() ? "checkmark" : "";
    item.action = [speedLimit, capability = capability, value = option.bytesPerSecond] {
      // Choosing the current limit again does nothing. For another choice the state is set first,
      // which moves the check mark and the labels, and the capability then gets the value in the
      // form that speedLimitToSet gives it.
      if (speedLimit.get() == value) return;
      speedLimit.set(value);
      capability->setSpeedLimit(speedLimitToSet(value));
    };
    limits.push_back(std::move(item));
  }
  // The closed menu reads the same state as the check marks and the description of the row below,
  // so the three agree.
  AnyView picker = Menu(HStack({Text(speedLimitLabel(speedLimit.get())), Spacer(), Symbol("chevron.up.chevron.down").font(Font::system(9, FontWeight::regular))},
                               {.spacing = 4}),
                        std::move(limits))
                       .foregroundColor(ui->textPrimary())
                       .frame(120.0, std::nullopt);
  // The path is held in a local, so the open button captures a copy of it and not the view.
  const auto directory = capability->modelsDirectory();
  AnyView downloads = AnyView(kivo_ui::AppSettingSection{
      .title = text("模型下载"),
      .content = VStack(
          {AnyView(kivo_ui::AppSettingRow{.title = text("缓存占用"),
                                          .description = platform::foundation::fileStyleByteCount(state.cacheSizeBytes),
                                          .icon = "internaldrive",
                                          .content = AnyView(smallButton(text("打开"), "folder", kivo_ui::AppButton::Style::secondary,
                                                                    [directory] { platform::workspace::revealInFileManager(directory); }))}),
           settingsDivider().padding(EdgeSet::vertical, 8),
           AnyView(kivo_ui::AppSettingRow{.title = text("下载限速"), .description = speedLimitLabel(speedLimit.get()),
                                          .icon = "speedometer", .content = picker})},
          {.spacing = 0})});

  std::vector<AnyView> entries;
  for (const auto& info : detail->models()) {
    AnyView row = downloadModelRow(*this, info, ui, pendingDelete);
    // Dividers and ids follow the same pattern as in modelList: the divider belongs to the row
    // under it, and both share the model's id.
    if (!entries.empty()) row = VStack({settingsDivider().padding(EdgeSet::vertical, 4), row}, {.spacing = 0});
    entries.push_back(row.id(info.id));
  }
  // The sheet works with a bool while the state holds an optional id: an id means shown. A false
  // written when the sheet closes drops the id, and a true is ignored because it names no model to
  // delete.
  Binding<bool> confirming([pendingDelete] { return pendingDelete.get().has_value(); },
                           [pendingDelete](bool shown) {
                             if (!shown) pendingDelete.set(std::nullopt);
                           });
  AnyView models = AnyView(kivo_ui::AppSettingSection{.title = text("可用模型"), .content = VStack(std::move(entries), {.spacing = 0})})
                       .onAppear([capability = capability, deviceInfo] {
                         // The download state and the device figures are read again on appearance,
                         // since files and free space can change while the page is away. Setting
                         // deviceInfo ends the reading at each evaluation above.
                         capability->refreshDownloadState();
                         deviceInfo.set(LocalDeviceInfo::current(capability->modelsDirectory()));
                       })
                       .sheet(confirming, deleteConfirmation(*this, ui, pendingDelete));
  return VStack({deviceInfoSection(device, ui), downloads, models}, {.alignment = HorizontalAlignment::leading, .spacing = 24});
}

// ---- editor ----

AnyView CustomCloudProviderEditorSheet::body(ViewContext& context) const {
  // The sheet keeps no copy of the form. The bindings below read from and write to the observed
  // editor, which also supplies the title, the error and whether saving is possible.
  context.observe(editor);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  std::weak_ptr<CustomCloudProviderEditor> weak = editor;
  // Makes a two-way binding for one string of the form, chosen by a pointer to member, so the text
  // inputs share the same reading and writing code.
  auto field = [weak](std::string CustomCloudProviderForm::*member) {
    return Binding<std::string>(
        [weak, member] {
          const auto e = weak.lock();
          return e ? e->form().*member : std::string();
        },
        [weak, member](std::string value) {
          const auto e = weak.lock();
          if (!e) return;
          // The form is copied, changed in one field and set as a whole. The change thus passes
          // through setForm, and the other fields keep their current values.
          auto form = e->form();
          form.*member = std::move(value);
          e->setForm(std::move(form));
        });
  };
  // The capture by reference is good only inside this body, which is the only place where the
  // lambda is called. The bindings it hands out capture a weak pointer and the member by value and
  // may live longer.
  auto input = [&](std::string_view placeholder, std::string CustomCloudProviderForm::*member, std::string_view identifier) {
    return AnyView(kivo_ui::AppInputField(std::string(placeholder), field(member), kivo_ui::AppInputField::FieldType::plain,
                                          kivo_ui::AppInputField::Size::regular))
        .accessibilityIdentifier(id(identifier));
  };

  // Copied so that the button actions hold the closing function and not this view. It may be
  // unset, hence the test before each call.
  const auto dismissSheet = dismiss;
  AnyView header =
      HStack({VStack({Text(editor->title()).font(typography::title2Semibold).foregroundColor(ui->textPrimary()),
                      Text(text("配置兼容的 API 端点和模型列表")).font(tokens::caption).foregroundColor(ui->textSecondary())},
                     {.alignment = HorizontalAlignment::leading, .spacing = 4}),
              Spacer(),
              HStack({AnyView(smallButton(text("取消"), std::nullopt, kivo_ui::AppButton::Style::secondary, [dismissSheet] {
                        if (dismissSheet) dismissSheet();
                      })).accessibilityIdentifier(id(A::customProviderCancel)),
                      AnyView(smallButton(text("保存"), std::nullopt, kivo_ui::AppButton::Style::primary, [weak, dismissSheet] {
                        const auto e = weak.lock();
                        // The order matters: save runs only if the editor still exists, and the
                        // sheet closes only if save returns true. After a failure the sheet stays
                        // open with the user's input.
                        if (e && e->save() && dismissSheet) dismissSheet();
                      }).disabled(!editor->canSave()))
                          .accessibilityIdentifier(id(A::customProviderSave))},
                     {.spacing = 8})})
          .padding(EdgeInsets{16, 24, 16, 24});

  std::vector<MenuItem> formats;
  for (const auto format : {kit_llm::LLMProviderAPIFormat::openAI, kit_llm::LLMProviderAPIFormat::anthropic,
                            kit_llm::LLMProviderAPIFormat::responses}) {
    MenuItem item;
    item.title = CustomCloudProviderEditor::apiFormatLabel(format);
    // The check mark follows the form being edited, so it shows a choice that has not been saved
    // yet.
    item.symbol = editor->form().apiFormat == format ? "checkmark" : "";
    item.action = [weak, format] {
      const auto e = weak.lock();
      if (!e) return;
      // Like the text fields, the format is changed in a copy of the whole form, which then goes
      // through setForm.
      auto form = e->form();
      form.apiFormat = format;
      e->setForm(std::move(form));
    };
    formats.push_back(std::move(item));
  }
  AnyView picker = Menu(HStack({Text(CustomCloudProviderEditor::apiFormatLabel(editor->form().apiFormat)),
                                Symbol("chevron.up.chevron.down").font(Font::system(9, FontWeight::regular))},
                               {.spacing = 4}),
                        std::move(formats))
                       .foregroundColor(ui->textPrimary())
                       .fixedSize()
                       .accessibilityIdentifier(id(A::customProviderAPIFormat));

  // One outline serves both the fill and the border, so the two follow the same corners.
  const auto editorShape = ShapeOutline::roundedRectangle(8);
  // The ids are edited as one text with an id on each line; splitting it is not done here. A
  // minimum height of 90 and a padding of 8 on each side make the box at least 106 points high,
  // and it grows with its content.
  AnyView modelsEditor = TextField("", field(&CustomCloudProviderForm::modelIDsText), true)
                             .accessibilityLabel(text("模型 ID（每行一个）"))
                             .font(Font::monospaced(TextStyle::subheadline))
                             .foregroundColor(ui->textPrimary())
                             .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 90, .alignment = Alignment::topLeading()})
                             .padding(8)
                             .background(Shape(editorShape, ui->textSecondaryFill5()))
                             .overlay(kivo_ui::outlineOverlay(editorShape, ui->dividerStrong()))
                             .accessibilityIdentifier(id(A::customProviderModels));

  std::vector<AnyView> sections{
      AnyView(kivo_ui::AppSettingSection{
          .title = text("基本信息"),
          .content = VStack({input(text("供应商名称"), &CustomCloudProviderForm::displayName, A::customProviderName),
                             input(text("描述（可选）"), &CustomCloudProviderForm::description, A::customProviderDescription),
                             input(text("官网（可选）"), &CustomCloudProviderForm::websiteURL, A::customProviderWebsite)},
                            {.spacing = 12})}),
      AnyView(kivo_ui::AppSettingSection{
          .content = VStack({HStack({Text(text("连接")).font(Font::system(TextStyle::headline)).foregroundColor(kivo_ui::detail::secondaryLabel(context)),
                                     Spacer(), picker})
                                 .padding(EdgeSet::bottom, 8),
                             input("API Endpoint URL", &CustomCloudProviderForm::baseURL, A::customProviderBaseURL)},
                            {.spacing = 0})}),
      AnyView(kivo_ui::AppSettingSection{
          .title = text("模型"),
          .content = VStack({Text(text("模型 ID（每行一个）")).font(tokens::caption).foregroundColor(ui->textSecondary()), modelsEditor},
                            {.alignment = HorizontalAlignment::leading, .spacing = 4})})};
  // The error is the last section of the scrolling part, below the inputs, and exists only while
  // the editor has a message.
  if (const auto& message = editor->errorMessage())
    sections.push_back(AnyView(kivo_ui::AppErrorBanner{.message = *message}).accessibilityIdentifier(id(A::customProviderError)));

  // The header and its divider stay outside the scroll view, so cancel and save remain in reach
  // however long the list of model ids gets.
  return VStack({header, settingsDivider(),
                 ScrollView(VStack(std::move(sections), {.spacing = 16}).padding(EdgeInsets{16, 24, 16, 24}))},
                {.spacing = 0});
}

// ---- page ----

AnyView ProviderSettingsPage::body(ViewContext& context) const {
  context.observe(viewModel);
  // The two scopes have separate page view models, so each keeps its own search text and selection
  // while the other is shown.
  const auto& shown = viewModel->scope() == ProviderSettingsScope::local ? viewModel->localViewModel() : viewModel->cloudViewModel();
  // The scope is part of the view's identity. Switching it makes the content start with fresh
  // state, so an open add sheet, for example, doesn't carry over from the cloud scope to the local
  // one.
  return AnyView(ProviderSettingsPageContent{shown, viewModel}).id(std::string(toString(viewModel->scope())));
}

// Lays out one scope. The search text narrows the list, a click in the list sets the selected id,
// and the detail is built from that id, so the view model is the link between the two panels. The
// scope switcher is the exception: it acts on the outer scope model, which replaces this whole
// view.
AnyView ProviderSettingsPageContent::body(ViewContext& context) const {
  context.observe(viewModel);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  const auto adding = context.state(false);
  const bool local = viewModel->isLocal();
  const bool reduceMotion = kivo_ui::motionReduced(context);
  const char* scopeSymbol = local ? "cpu" : "cloud";
  std::weak_ptr<ProviderSettingsPageViewModel> weak = viewModel;

  // Counts the models of the selected provider only, and stays 0 when none is selected.
  std::size_t modelCount = 0;
  if (const auto selected = viewModel->selectedProvider()) modelCount = selected->models().size();

  std::vector<AnyView> header{
      HStack({Symbol(scopeSymbol), Text(viewModel->providerCountText())}, {.spacing = 4})
          .accessibilityElement(AccessibilityChildBehavior::combine)
          .accessibilityIdentifier(id(A::providerCount)),
      Text(providerSettingsLocalized("%lld 个模型", static_cast<std::int64_t>(modelCount))), Spacer()};
  // Providers can be added in the cloud scope only, so the flag for the add sheet has no button
  // that sets it in the local one.
  if (!local)
    header.push_back(AnyView(smallButton(text("添加供应商"), "plus", kivo_ui::AppButton::Style::primary, [adding] { adding.set(true); }))
                         .accessibilityIdentifier(id(A::addProvider)));
  std::vector<std::string> scopes;
  for (const auto scope : allProviderSettingsScopes) scopes.push_back(title(scope));
  std::weak_ptr<ProviderSettingsScopeViewModel> weakScope = scope;
  // Index 1 means the local scope and 0 the other one, so the order of allProviderSettingsScopes,
  // which also orders the titles, must keep local second. A click on segment 1 stores the entry at
  // 1, and the getter then answers 1. An index other than 1 counts as 0, which keeps the access
  // within the first two entries.
  Binding<int> scopeIndex(
      [weakScope] {
        const auto s = weakScope.lock();
        return s && s->scope() == ProviderSettingsScope::local ? 1 : 0;
      },
      [weakScope](int index) {
        if (const auto s = weakScope.lock()) s->setScope(allProviderSettingsScopes[index == 1 ? 1 : 0]);
      });
  header.push_back(AnyView(kivo_ui::AppSegmentedControl(std::move(scopes), scopeIndex, infinity, std::nullopt))
                       .frame(140.0, 27.0)
                       .accessibilityIdentifier(id(A::scopeSwitcher)));

  // The search text belongs to the view model, which applies it in filteredProviders, so the field
  // and the rows below come from the same value.
  Binding<std::string> search([weak] { const auto m = weak.lock(); return m ? m->searchText() : std::string(); },
                              [weak](std::string value) {
                                if (const auto m = weak.lock()) m->setSearchText(std::move(value));
                              });
  std::vector<AnyView> rows;
  for (const auto& provider : viewModel->filteredProviders()) {
    const auto info = provider->providerInfo();
    // The selected id is optional. An empty one equals no provider's id, so no row is marked.
    const bool selected = viewModel->selectedProviderID() == info.id;
    // The second line falls back to the id when the provider has no description, so it is filled
    // from one of the two.
    AnyView content =
        HStack({Symbol(scopeSymbol).font(typography::subheadline).foregroundColor(selected ? ui->primary() : ui->textSecondary()).frame(22.0, 22.0),
                VStack({Text(info.displayName).font(typography::captionMedium).foregroundColor(ui->textPrimary()).lineLimit(1),
                        Text(info.description.empty() ? info.id : info.description)
                            .font(typography::caption2)
                            .foregroundColor(ui->textSecondary())
                            .lineLimit(2)},
                       {.alignment = HorizontalAlignment::leading, .spacing = 3})
                    .frame(fillWidth)},
               {.alignment = VerticalAlignment::top, .spacing = 10});
    // The animation is tied to the selected flag and not to other changes of the row. With reduced
    // motion no animation is passed, and the selection changes at once.
    rows.push_back(AnyView(kivo_ui::AppListRow(selected, std::nullopt,
                                               [weak, providerID = info.id] {
                                                 if (const auto m = weak.lock()) m->setSelectedProviderID(providerID);
                                               },
                                               std::move(content)))
                       .animation(reduceMotion ? std::nullopt : std::optional(Animation::easeInOut(0.2)), selected)
                       .accessibilityIdentifier(A::provider(info.id))
                       .id(info.id));
  }
  // The message takes the place of the rows when the filter leaves none. The search bar is built
  // separately below, so the user can still change the search that led here.
  if (rows.empty())
    rows.push_back(AnyView(kivo_ui::AppEmptyState::make("magnifyingglass", kivo_ui::ContentText::verbatim(text("未找到供应商")),
                                                        std::nullopt, kivo_ui::AppEmptyState::Size::regular))
                       .padding(EdgeSet::vertical, 32));
  // The search bar stays above the scroll view and doesn't move with the rows. The first frame
  // fixes the width at 300, and the second lets the panel take the full height.
  AnyView list = settingsPanel(VStack({AnyView(kivo_ui::AppSearchBar(search, text("搜索供应商"))).accessibilityIdentifier(id(A::search)).padding(12),
                               settingsDivider(),
                               ScrollView(VStack(std::move(rows), {.spacing = 4}).padding(8)).frame(FlexibleFrame{.maxHeight = infinity})},
                              {.spacing = 0}))
                     .frame(300.0, std::nullopt)
                     .frame(FlexibleFrame{.maxHeight = infinity});

  AnyView detail;
  // The provider id becomes the identity of the detail view. Choosing another provider therefore
  // starts with fresh flags and no open editor, instead of carrying over those of the provider
  // shown before.
  if (const auto& selectedID = viewModel->selectedProviderID())
    detail = ScrollView(AnyView(ProviderDetailView{viewModel->detailViewModel(*selectedID)})
                            .padding(22)
                            .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()})
                            .id(*selectedID))
                 .frame(fillAll);
  else
    detail = AnyView(kivo_ui::AppEmptyState::make(scopeSymbol, kivo_ui::ContentText::verbatim(text("选择一个供应商")), std::nullopt,
                                                  kivo_ui::AppEmptyState::Size::regular))
                 .frame(fillAll);

  // The header brings its own side padding of 24, while the divider and the panels run to the
  // edges. The wider frame below relies on this.
  AnyView layout =
      VStack({HStack(std::move(header), {.spacing = 10})
                  .font(typography::caption)
                  .foregroundColor(ui->textSecondary())
                  .padding(EdgeInsets{0, 24, 12, 24}),
              settingsDivider(),
              HStack({list, settingsDivider(Axis::vertical), settingsPanel(detail.frame(fillAll))}, {.spacing = 0}).frame(FlexibleFrame{.maxHeight = infinity})},
             {.alignment = HorizontalAlignment::leading, .spacing = 0});
  // The layout is drawn 24 points past both sides of the space given. At a width of 900 it gets
  // 948 and moves left by 24, so it spans -24 to 924, and the header's padding puts its content
  // back at 0 to 900. The two numbers belong together: 48 is twice 24.
  AnyView page = GeometryReader([layout](Size size) {
    return layout.frame(size.width + 48, std::nullopt, Alignment::topLeading()).offset(-24, 0).frame(fillAll);
  });

  // The add sheet's editor lives as long as the sheet is open.
  const auto editor = context.state(std::make_shared<EditorHolder>()).get();
  // As in ProviderDetailView, the editor is kept while the sheet is open and dropped after it
  // closes. The store may be missing; then no editor is made and the sheet has an empty view.
  // std::nullopt is passed because there is no existing provider to edit.
  if (!adding.get()) editor->editor.reset();
  else if (!editor->editor)
    if (const auto store = viewModel->userProviderStore())
      editor->editor = std::make_shared<CustomCloudProviderEditor>(store, std::nullopt);
  AnyView sheetContent = editor->editor ? AnyView(CustomCloudProviderEditorSheet{editor->editor, [adding] { adding.set(false); }})
                                            .frame(560.0, 620.0)
                                      : AnyView();

  // The scaffold's own scrolling is turned off because the list and the detail each scroll by
  // themselves and need a bounded height to do so.
  return AnyView(kivo_ui::AppSettingsContentScaffold{.scrollsContent = false, .content = page})
      .environment<kivo_ui::AppSettingsCardStyleOverrideKey>(kivo_ui::AppCardStyle::subtle)
      .sheet(adding.binding(), std::move(sheetContent))
      .onAppear([weak] {
        if (const auto m = weak.lock()) m->ensureSelection();
      })
      .onChange(viewModel->customProviderRevision(), [weak] {
        // A change to the custom providers can take away the selected one or bring in a new one,
        // so the selection is checked again here just as on appearance.
        if (const auto m = weak.lock()) m->ensureSelection();
      });
}

}  // namespace kivo::plugin_llm_provider_settings
