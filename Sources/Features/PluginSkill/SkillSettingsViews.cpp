/*
 * Draws the skills settings page from the view model's current state. body() subscribes to the
 * theme and the model, turns skillsColumn() into the detail view, and hands that with the project
 * list and two header buttons to the split page. User actions go back to the model through
 * closures that hold it by shared pointer, and the model's published changes are what the page
 * observes in return. section() draws one titled group of skills and is used for both the
 * project's skills and the shared ones.
 */
#include <utility>
#include <vector>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Settings/AppProjectSplitPage.hpp"
#include "KivoUI/Settings/AppSettingsContentScaffold.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginSkill/SkillChatToolbar.hpp"
#include "PluginSkill/SkillLocalization.hpp"
#include "PluginSkill/SkillSettings.hpp"

namespace kivo::plugin_skill {

using namespace ui_core;
using platform::async::Task;

namespace {

struct Section {
  const char* title;
  const char* subtitle;
  const char* emptyText;
  // Refers to the model's list without copying it, so a Section must not outlive that list. body()
  // creates each one as a temporary for a single call of section().
  const std::vector<SkillMetadata>& skills;
};

AnyView section(const Section& s, const kivo_ui::KivoUITheme& ui) {
  // The count is put in front of the translated title, so three project skills read "3 Project
  // Skills" in English. It is the size of this one list, before any merging.
  AnyView heading = HStack({Text(std::to_string(s.skills.size()) + " " + localizedSkillString(s.title))
                                .font(Font::system(12, FontWeight::semibold)),
                            Text(localizedSkillString(s.subtitle))
                                .font(Font::system(11, FontWeight::regular))
                                .foregroundColor(ui.textSecondary())},
                           {.spacing = 8});
  AnyView content;
  if (s.skills.empty()) {
    content = Text(localizedSkillString(s.emptyText))
                  .font(Font::system(12, FontWeight::regular))
                  .foregroundColor(ui.textSecondary())
                  .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
                  .padding(EdgeSet::vertical, 6);
  } else {
    std::vector<AnyView> rows;
    // Each row is identified by its skill's id rather than by its position in the list.
    for (const auto& skill : s.skills) rows.push_back(AnyView(SkillRowView{skill}).id(skill.id));
    content = VStack(std::move(rows), {.spacing = 4});
  }
  return VStack({std::move(heading), std::move(content)}, {.alignment = HorizontalAlignment::leading, .spacing = 6});
}

}  // namespace

AnyView SkillSettingsView::body(ViewContext& context) const {
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  // Subscribes to the model; without this the page would not follow a finished load or a new
  // selection.
  context.observe(viewModel);
  // A local copy of the shared pointer for the closures below, so they keep the model alive
  // without capturing this view.
  const auto model = viewModel;

  AnyView skills;
  switch (skillsColumn()) {
    case SkillsColumn::loading:
      skills = kivo_ui::AppProjectSplitPage::loadingDetail();
      break;
    case SkillsColumn::error:
      // The dereference relies on skillsColumn() returning error only when a message is set, and
      // on nothing changing the model between the two calls.
      skills = kivo_ui::AppProjectSplitPage::emptyDetail("exclamationmark.triangle", *model->errorMessage());
      break;
    case SkillsColumn::sections:
      // Both lists are shown unmerged, so a shared skill hidden by a project skill of the same
      // name still has its row. With 3 project skills and 5 shared ones, one name in common and
      // otherwise distinct, the headings say 3 and 5 while the page title counts 7.
      skills = ScrollView(VStack({section({"Project Skills", "From .kivo/skills directory", "No project skills yet",
                                           model->projectSkills()},
                                          *ui),
                                  section({"Built-in & Plugin Skills", "Contributed by the app and plugins",
                                           "No shared skills", model->baseSkills()},
                                          *ui)},
                                 {.alignment = HorizontalAlignment::leading, .spacing = 18})
                              .padding(22)
                              // Headings and row titles in the scheme's primary text colour.
                              .foregroundColor(ui->textPrimary()))
                   .frame(FlexibleFrame{.maxHeight = infinity});
      break;
    case SkillsColumn::noSkills:
      skills = kivo_ui::AppProjectSplitPage::emptyDetail("sparkles", localizedSkillString("No Skills"));
      break;
    case SkillsColumn::selectProject:
      skills = kivo_ui::AppProjectSplitPage::emptyDetail("folder", localizedSkillString("Select a project"));
      break;
  }

  std::vector<kivo_ui::AppProjectSplitPage::Project> projects;
  // Only the display is sorted by name; the model's own list keeps its order.
  for (const auto& project : model->sortedProjects()) projects.push_back({project.name, project.path});
  const auto selected = model->selectedProject();
  AnyView refresh =
      AnyView(kivo_ui::AppButton(
                  localizedSkillString("Refresh"), "arrow.clockwise", kivo_ui::AppButton::Style::secondary,
                  kivo_ui::AppButton::Size::small, false,
                  [model] { platform::async::spawn([model]() -> Task<void> { co_await model->refresh(); }); }))
          .accessibilityIdentifier("kivo.skills.settings.refresh");
  AnyView open = AnyView(kivo_ui::AppButton(localizedSkillString("Open Skills Directory"), "folder",
                                            kivo_ui::AppButton::Style::secondary, kivo_ui::AppButton::Size::small,
                                            false, [model] { model->openSkillsDirectory(); }))
                     .accessibilityIdentifier("kivo.skills.settings.open");
  kivo_ui::AppProjectSplitPage page{
      .projects = std::move(projects),
      .selectedPath = model->selectedProjectPath(),
      .selectedName = selected ? std::optional(selected->name) : std::nullopt,
      .noProjectsText = localizedSkillString("No projects yet"),
      .choose = [model](const std::string& path) { model->chooseProject(path); },
      .headerButtons = {std::move(refresh), std::move(open)},
      .detailSymbol = "sparkles",
      .detailTitle = localization_kit::KivoLocalization::withCount("%lld skills",
                                                                   static_cast<long long>(model->totalSkillCount())),
      .detail = std::move(skills),
      .identifier = "kivo.skills.settings",
  };
  // The appear handler can run after this view value is gone, so it captures a copy, which shares
  // the same model.
  const SkillSettingsView self = *this;
  return AnyView(kivo_ui::AppSettingsContentScaffold{.scrollsContent = false, .content = AnyView(std::move(page))})
      .environment<kivo_ui::AppSettingsCardStyleOverrideKey>(kivo_ui::AppCardStyle::subtle)
      .onAppear([self] { self.onAppear(); });
}

}  // namespace kivo::plugin_skill
