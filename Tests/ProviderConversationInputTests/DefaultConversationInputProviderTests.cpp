// The input box's state: which writes reach the text and event observers, the file-path insertion,
// clearing, the error log and the observers' lifetime rules during a pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Log/LogSink.hpp"
#include "ProviderConversationInput/DefaultConversationInputProvider.hpp"

using namespace kivo::provider_conversation_input;
namespace plog = kivo::platform::log;

namespace {

struct ConversationInputTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<DefaultConversationInputProvider> input = std::make_shared<DefaultConversationInputProvider>();
  std::vector<std::string> texts;
  std::shared_ptr<TextInputObserverHandle> textHandle =
      input->observeText([this](const std::string& text) { texts.push_back(text); });
  std::vector<std::optional<std::string>> errors;
  std::shared_ptr<ConversationInputProvidingObserverHandle> eventHandle = input->observe(
      [this](const ConversationInputProvidingEvent& event) { errors.push_back(event.value.errorMessage); });
  std::vector<plog::Record> logged;
  plog::SinkToken sink = plog::addSink([this](const plog::Record& record) {
    if (record.subsystem == "com.vorlane.kivo.provider-conversation-input") logged.push_back(record);
  });
};

}  // namespace

TEST_F(ConversationInputTest, StartsEmptyAndKeepsPlainValuesAsWritten) {
  EXPECT_EQ(input->text(), "");
  EXPECT_EQ(input->inputHeight(), 64.0);
  EXPECT_FALSE(input->isInputFocused());
  EXPECT_EQ(input->inputCursorPosition(), 0);
  EXPECT_EQ(input->errorMessage(), std::nullopt);
  EXPECT_FALSE(input->isSending());

  input->setInputHeight(0);
  input->setInputCursorPosition(-3);
  input->setInputFocused(true);
  EXPECT_EQ(input->inputHeight(), 0);
  EXPECT_EQ(input->inputCursorPosition(), -3);
  EXPECT_TRUE(input->isInputFocused());
  EXPECT_TRUE(texts.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(ConversationInputTest, OnlyAChangedTextIsDelivered) {
  input->setText("hello");
  input->setText("hello");
  EXPECT_EQ(texts, (std::vector<std::string>{"hello"}));
}

TEST_F(ConversationInputTest, InsertedFilePathsGoOnLinesOfTheirOwn) {
  struct Case {
    std::string before;
    std::vector<std::filesystem::path> files;
    std::string after;
    std::vector<std::string> delivered;
  };
  const std::string paths = "/a b/c.txt\n/d";
  for (const auto& c : std::vector<Case>{{"abc", {"/a b/c.txt", "/d"}, "abc\n" + paths, {"abc\n", "abc\n" + paths}},
                                         {"", {"/a b/c.txt", "/d"}, paths, {paths}},
                                         {"abc\n", {"/a b/c.txt", "/d"}, "abc\n" + paths, {"abc\n" + paths}},
                                         {"abc", {}, "abc", {}}}) {
    input->setText(c.before);
    texts.clear();
    input->insertFileURLs(c.files);
    EXPECT_EQ(input->text(), c.after) << c.before;
    EXPECT_EQ(texts, c.delivered) << c.before;
  }
}

TEST_F(ConversationInputTest, ANewErrorIsLoggedOnceAndEveryChangeIsSent) {
  input->setErrorMessage("boom");
  input->setErrorMessage("boom");
  input->setErrorMessage(std::nullopt);
  input->setErrorMessage(std::nullopt);
  EXPECT_EQ(errors, (std::vector<std::optional<std::string>>{"boom", std::nullopt}));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, plog::Level::error);
  EXPECT_EQ(logged[0].category, "ConversationInput");
  EXPECT_NE(logged[0].text.find("💬"), std::string::npos);
  EXPECT_NE(logged[0].text.find("error set ➡️ boom"), std::string::npos);

  input->setSending(true);
  input->setSending(true);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].level, plog::Level::info);
  EXPECT_NE(logged[1].text.find("isSending: false ➡️ true"), std::string::npos);
}

TEST_F(ConversationInputTest, ClearResetsTextThenError) {
  input->clear();
  EXPECT_TRUE(texts.empty());
  EXPECT_TRUE(errors.empty());

  std::vector<std::string> order;
  auto textOrder = input->observeText([&](const std::string&) { order.push_back("text"); });
  auto errorOrder = input->observe([&](const ConversationInputProvidingEvent&) { order.push_back("error"); });
  input->setText("draft");
  input->setErrorMessage("boom");
  input->setInputHeight(120);
  order.clear();
  input->clear();
  EXPECT_EQ(order, (std::vector<std::string>{"text", "error"}));
  EXPECT_EQ(texts.back(), "");
  EXPECT_EQ(errors.back(), std::nullopt);
  EXPECT_EQ(input->inputHeight(), 120);
}

TEST_F(ConversationInputTest, APassDeliversOneValueAndSkipsObserversCancelledOnTheWay) {
  std::shared_ptr<TextInputObserverHandle> later;
  std::vector<std::string> laterTexts;
  auto rewriting = input->observeText([&](const std::string& text) {
    if (text == "first") input->setText("second");  // a nested pass
    later->cancel();
  });
  later = input->observeText([&](const std::string& text) { laterTexts.push_back(text); });

  input->setText("first");
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(laterTexts.empty());
  later->cancel();  // twice is harmless
}

TEST_F(ConversationInputTest, AReleasedHandleEndsItsObservationAtOnce) {
  textHandle.reset();
  eventHandle.reset();
  input->setText("x");
  input->setErrorMessage("e");
  EXPECT_TRUE(texts.empty());
  EXPECT_TRUE(errors.empty());
}
