/*
 * Composes three complete landing pages from the landing blocks, each a hero followed by two
 * further blocks. A body fills plain block values with fixed Chinese copy and takes the sentences
 * that contain a name from LandingPageCopy. It then wraps titled blocks with section() and hands
 * all three to page(), which stacks and staggers them. Blocks are moved into their AnyView, so
 * they must be filled completely before that point.
 */
#include "KivoUI/Landing/LandingPages.hpp"

#include <utility>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Landing/Landing.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

// The delays of 0, 0.05 and 0.1 s make the page appear from the top down. Blocks that stagger
// their own parts, such as the feature grid, do so inside this.
AnyView page(AnyView hero, AnyView second, AnyView third) {
  return VStack({landingAppear(std::move(hero), 0), landingAppear(std::move(second), 0.05), landingAppear(std::move(third), 0.1)},
                {.alignment = HorizontalAlignment::leading, .spacing = 22});
}

// Takes the icon before the title, while LandingSection wants the title first; both are strings,
// so a swap would still compile. The 14 repeats the struct's default because content comes after
// it in the positional list.
AnyView section(std::string icon, std::string title, AnyView content) {
  return AnyView(LandingSection{std::move(title), std::move(icon), std::nullopt, 14, std::move(content)});
}

}  // namespace

// The spaces around the name belong to the literals, so an empty name leaves two spaces in a row
// here.
std::string LandingPageCopy::providerTagline(const std::string& displayName) {
  return "把 " + displayName + " 接入 Kivo:驱动对话与 Agent 工具调用,流式响应、按需切换模型。";
}
std::string LandingPageCopy::providerSecondStep(const std::string& displayName) {
  return "在模型选择里选用 " + displayName + "。";
}
std::string LandingPageCopy::openInTitle(const std::string& displayName) { return "在 " + displayName + " 中打开当前项目"; }
std::string LandingPageCopy::themeTagline(const std::string& displayName) {
  return displayName + " 为应用与编辑器提供一套协调的配色,含语法高亮调色板,一键切换即刻生效。";
}
std::string LandingPageCopy::themeMessage(const std::string& displayName) {
  return displayName + " 同时覆盖应用界面与编辑器,确保两边视觉协调统一。";
}

AnyView LLMProviderLandingPage::body() const {
  LandingHero hero{icon, std::nullopt, LandingPageCopy::providerTagline(displayName), {"对话", "Agent", "流式响应", "多模型"},
                   {{"多", "模型可选"}, {"流式", "实时输出"}, {"API", "密钥配置"}}};
  // The 210 equals the grid's default minimum. With 12 between columns, two columns need 432
  // points and four need 876.
  LandingFeatureGrid features{{{.icon = "bubble.left.and.bubble.right", .title = "对话补全", .description = "为聊天与多轮对话提供大模型能力。"},
                               {.icon = "wrench.and.screwdriver", .title = "Agent 工具调用", .description = "支持工具调用,驱动 Agent 自动完成任务。"},
                               {.icon = "waveform", .title = "流式响应", .description = "逐字流式输出,响应即时可见。"},
                               {.icon = "rectangle.stack", .title = "多模型切换", .description = "在不同模型之间按需切换。"}},
                              210};
  // Only the first step has an icon; the others show their position in the badge, so the order of
  // this list is visible to the reader.
  LandingStepFlow steps{{{.title = "填入密钥", .description = "在设置中配置该提供商的 API 密钥。", .icon = "key.fill"},
                         {.title = "选择提供商", .description = LandingPageCopy::providerSecondStep(displayName)},
                         {.title = "开始使用", .description = "即可在对话与 Agent 中调用。"}}};
  return page(AnyView(std::move(hero)), section("square.grid.2x2", "核心能力", AnyView(std::move(features))),
              section("arrow.triangle.branch.and.merge", "上手三步", AnyView(std::move(steps))));
}

AnyView OpenInLandingPage::body() const {
  LandingHero hero{icon, std::nullopt, appDescription, {"头部按钮", "一键打开", "当前项目"}, {{"1", "键点击"}, {"当前", "项目"}, {"外部", "应用"}}};
  // The empty braces are an empty trailing function, so nothing follows the message.
  LandingSpotlight spotlight{"arrow.up.right.square", std::nullopt, LandingPageCopy::openInTitle(displayName),
                             "识别当前项目路径,点击头部按钮即可在外部应用中打开,无需手动定位。", {}};
  LandingStepFlow steps{{{.title = "识别项目", .description = "读取当前正在编辑的项目路径。", .icon = "folder"},
                         {.title = "点击按钮", .description = "在头部点击对应的打开按钮。"},
                         {.title = "外部打开", .description = "在外部应用中直接打开该项目。"}}};
  return page(AnyView(std::move(hero)), AnyView(std::move(spotlight)), section("gearshape.2", "工作原理", AnyView(std::move(steps))));
}

AnyView ThemeLandingPage::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  LandingHero hero{icon, std::nullopt, LandingPageCopy::themeTagline(displayName), {"应用配色", "编辑器配色", "语法高亮"},
                   {{"全局", "应用与编辑器"}, {"调色板", "语法高亮"}, {"即时", "切换生效"}}};
  // Identified by position: two roles may share a colour.
  std::vector<AnyView> swatches;
  const Color divider = theme->divider();
  // The id is computed before push_back appends, so the swatches get 0 to 4. The outline keeps a
  // swatch visible when its colour is close to the card behind it.
  for (const Color colour : {theme->primary(), theme->info(), theme->success(), theme->warning(), theme->error()})
    swatches.push_back(Circle(colour).frame(18.0, 18.0).overlay(StrokeBorder(ShapeOutline::circle(), divider)).id(std::int64_t(swatches.size())));
  // The swatches are captured by copy because the spotlight calls this function after body has
  // returned, and again at later evaluations.
  LandingSpotlight spotlight{"paintpalette", std::nullopt, "一键切换整体外观", LandingPageCopy::themeMessage(displayName),
                             [swatches] { return HStack(swatches, {.spacing = 8}).padding(EdgeSet::top, 6); }};
  LandingFeatureGrid features{{{.icon = "rectangle.on.rectangle.angled", .title = "应用界面配色", .description = "为整个应用界面提供协调的色彩方案。"},
                               {.icon = "doc.richtext", .title = "编辑器配色", .description = "为代码编辑器提供配套的外观。"},
                               {.icon = "textformat", .title = "语法高亮调色板", .description = "为各类语法元素提供清晰的色彩区分。"},
                               {.icon = "bolt.fill", .title = "即时生效", .description = "选择后立即应用,无需重启。"}},
                              210};
  return page(AnyView(std::move(hero)), AnyView(std::move(spotlight)), section("square.grid.2x2", "核心能力", AnyView(std::move(features))));
}

}  // namespace kivo::kivo_ui
