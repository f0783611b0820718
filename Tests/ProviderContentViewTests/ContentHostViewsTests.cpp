// The content area's own views: the placeholder's texts from the module's table beside the
// executable (found, so nothing is logged), and the loading indicator content can show.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "ProviderContentView/ContentViews.hpp"
#include "Support/LogCapture.hpp"

using namespace kivo::provider_content_view;
using namespace kivo::ui_core;
using kivo::localization_kit::KivoLocalization;
using kivo::localization_kit::Locale;
using kivo::ui_core::testing::GraphHarness;

namespace {

void collect(const Node& node, const std::function<void(const Node&)>& visit) {
  visit(node);
  for (const auto& child : node.children) collect(*child, visit);
}

std::vector<const TextSpec*> textsIn(const Node& root) {
  std::vector<const TextSpec*> texts;
  collect(root, [&](const Node& node) {
    if (const auto* text = node.payloadAs<TextSpec>()) texts.push_back(text);
  });
  return texts;
}

}  // namespace

TEST(ContentPlaceholderTest, TextsComeFromTheModulesTableAndNothingIsLogged) {
  const kivo::test::LogCapture log{kivo::test::LogCapture::subsystem("com.vorlane.kivo.provider-content-view")};
  const char* keys[] = {"No plugin view registered", "A plugin must register a main content view for this workspace."};
  const auto bundle = KivoLocalization::existingBundleBesideExecutable("KivoProviders_ProviderContentView.bundle");
  ASSERT_TRUE(bundle) << "the module's resource folder is not beside the executable";
  for (const char* key : keys)
    EXPECT_EQ(KivoLocalization::findString(key, Locale{"en"}, *bundle, "Localizable"), std::optional<std::string>(key)) << key;

  GraphHarness h(AnyView(ContentPlaceholderView{}), {600, 400});
  const auto texts = textsIn(h.graph.root());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->text, keys[0]);
  EXPECT_EQ(texts[1]->text, keys[1]);
  EXPECT_EQ(texts[1]->multilineAlignment, HorizontalAlignment::center);  // the explanation wraps centred
  EXPECT_TRUE(log.texts().empty()) << log.texts().front();
}

TEST(ContentLoadingIndicatorTest, MessageAsGivenOneElementAndASpinnerSizedByTheControlSize) {
  using Size = ContentLoadingIndicator::ControlSize;
  struct Case {
    Size size;
    double side;
  };
  double previousMessageTop = 0;
  for (const Case& c : {Case{Size::mini, 10}, Case{Size::small, 16}, Case{Size::regular, 20}, Case{Size::large, 30}}) {
    // A message equal to a key of the module's table is shown as written, not looked up.
    GraphHarness h(AnyView(ContentLoadingIndicator{"No plugin view registered", c.size}).accessibilityIdentifier("i"), {400, 200});
    const Node& root = h.find("i");
    const auto texts = textsIn(root);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "No plugin view registered");
    EXPECT_FALSE(texts[0]->isLocalizedKey);
    EXPECT_EQ(texts[0]->font, Font::system(TextStyle::caption));
    EXPECT_EQ(texts[0]->multilineAlignment, HorizontalAlignment::center);
    // The spinner's slot above the message, 6 points apart.
    const Node* message = nullptr;
    collect(root, [&](const Node& node) {
      if (!message && node.payloadAs<TextSpec>()) message = &node;
    });
    EXPECT_DOUBLE_EQ(message->frame().minY() - root.frame().minY(), c.side + 6);
    EXPECT_GT(message->frame().minY() - root.frame().minY(), previousMessageTop);
    previousMessageTop = message->frame().minY() - root.frame().minY();
    // One accessibility element: the message, no separate progress element or text under it.
    const auto dump = h.graph.accessibilityTree().dump();
    EXPECT_NE(dump.find("group \"No plugin view registered\"\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("progress"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("No plugin view registered"), dump.rfind("No plugin view registered")) << dump;
  }
}
