// The skills and rules settings pages as the Qt back end paints them, light and dark, against
// golden images (tolerance: GoldenImage.hpp): projects with Chinese and Arabic names, the selected
// project's skill sections and rule rows, and the page without projects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../KivoUIQtTests/GoldenImage.hpp"
#include "../KivoUIQtTests/QtTestSupport.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginAgentRules/AgentRulesViews.hpp"
#include "PluginSkill/SkillService.hpp"
#include "PluginSkill/SkillSettings.hpp"

using namespace kivo::ui_core;
namespace fs = std::filesystem;

namespace {

// Taken from the source tree through a compile-time definition, so the images are found whatever
// the working directory of the test run is.
const fs::path goldenFolder = fs::path(KIVO_TEST_SOURCE_DIR) / "PluginAgentRulesTests" / "Golden";
// Fixed paths: the project rows show them.
const fs::path root = "/tmp/kivo-project-settings-golden";

// Theme and colour scheme are process-wide current values, not arguments of the view. They have to
// be set before each rendering, or the dark image would be painted with the state left by the
// light one.
void useDefaultTheme(ColorScheme scheme) {
  kivo::kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo::kivo_ui::KivoFallbackChromeTheme>());
  kivo::kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
  kivo::kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo::kivo_ui::KivoDefaultTheme>());
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// scanned right after the call.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Lays out a skill as the folder `.kivo/skills/<name>` with its two files. The JSON is joined from
// the arguments without escaping, so they must not contain quotes or backslashes.
void addSkill(const fs::path& project, const std::string& name, const std::string& title, const std::string& description) {
  const auto folder = project / ".kivo/skills" / name;
  write(folder / "metadata.json", R"({"name":")" + name + R"(","title":")" + title + R"(","description":")" + description + R"("})");
  write(folder / "SKILL.md", "# " + title + "\n");
}

// The Arabic project has a Latin folder name, so its display name and its path differ in script
// within one row. The order here is the order given to the view models.
std::vector<kivo::provider_project::ProjectInfo> projects() {
  return {{"web-app", (root / "web-app").string(), std::nullopt},
          {"示例项目", (root / "示例项目").string(), std::nullopt},
          {"مشروع", (root / "mashru").string(), std::nullopt}};
}

// Builds the project files anew for each test and removes them afterwards, so both pages are
// painted from the same content on disk.
class ProjectSettingsGolden : public ::testing::Test {
 protected:
  // The application is set up before any rendering. Removing the root next clears what an aborted
  // run may have left, which would otherwise show up as extra rows in the images.
  ProjectSettingsGolden() {
    kivo::ui_qt::testing::ensureApplication();
    fs::remove_all(root);
    for (const auto& project : projects()) fs::create_directories(project.path);
    addSkill(root / "web-app", "release", "Release notes", "Writes the notes of a release from the merged changes");
    addSkill(root / "web-app", "review", "Code review", "Reviews a change for faults and style");
    write(root / "web-app/.kivo/rules/style.md", "# Code style\n\nFour spaces.\n");
    write(root / "web-app/.kivo/rules/tests.md", "# 测试规则\n\nEvery fault gets a test.\n");
  }
  ~ProjectSettingsGolden() override { fs::remove_all(root); }

  // Renders the view twice and compares it with `<name>-light.png` and `<name>-dark.png`. The
  // trace names the image, since both rounds fail at the same statement.
  void expectGolden(const AnyView& view, const std::string& name) {
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
      useDefaultTheme(scheme);
      const std::string golden = name + (scheme == ColorScheme::light ? "-light.png" : "-dark.png");
      SCOPED_TRACE(golden);
      // Brings the page to rest before it is painted. Work run on the main actor can change the
      // models, the update and layout that follow can queue more work, and so the steps repeat;
      // six rounds keep the loop bounded.
      auto settle = [this](ViewGraph& graph, kivo::ui_qt::TextEditing&) {
        for (int round = 0; round < 6; ++round) {
          main.runUntilIdle();
          graph.update();
          graph.layout(size);
        }
      };
      kivo::ui_qt::testing::expectMatchesGolden(kivo::ui_qt::renderView(view, size, {.colorScheme = scheme, .prepareEditing = settle}),
                                                goldenFolder / golden);
    }
  }

  // Runs queued work only when the settling steps ask for it, so what has been loaded at the time
  // of painting does not depend on timing.
  kivo::platform::async::ScopedMainActor main;
  // Used for the layout while settling and for the final picture. The two must agree, or the
  // painted page would be laid out differently from the settled one.
  const Size size{1000, 600};
};

}  // namespace

TEST_F(ProjectSettingsGolden, TheSkillsPageMatchesItsGoldenImages) {
  using namespace kivo::plugin_skill;
  // The catalog is built without a folder, so the built-in entries on the page are those handed to
  // the model below and do not depend on an installation.
  const auto service = std::make_shared<SkillService>(30.0, 50, std::make_shared<SkillScanner>(),
                                                      std::make_shared<BuiltinSkillCatalog>(std::nullopt, "none"));
  const auto model = std::make_shared<SkillSettingsViewModel>(service);
  model->setProjects(projects());
  // `review` also exists as a skill of the web-app project, so the page is painted with one name
  // present both as a base skill and as a project skill.
  model->setBaseSkills({SkillMetadata::make(std::nullopt, "review", "Code review", "The built-in review"),
                        SkillMetadata::make(std::nullopt, "plan", "Planning", "Breaks a task into steps")});
  // Comes after the projects are set, because a selection can be settled only against a known
  // list; the selected project's sections are part of the image.
  model->reconcileSelection();
  expectGolden(AnyView(SkillSettingsView{model}), "skills");
}

TEST_F(ProjectSettingsGolden, TheRulesPageMatchesItsGoldenImages) {
  using namespace kivo::plugin_agent_rules;
  const auto model = std::make_shared<AgentRulesViewModel>();
  model->setProjects(projects());
  // Needs the project list from the line above to choose from. The rule rows belong to the
  // selected project, and one of them has a Chinese title.
  model->ensureValidSelection();
  expectGolden(AnyView(AgentRulesSettingsView{model}), "rules");
  // Without projects: both columns' empty states and no project in the header.
  expectGolden(AnyView(AgentRulesSettingsView{std::make_shared<AgentRulesViewModel>()}), "rules-empty");
}
