#include <gtest/gtest.h>

#include <thread>

#include "KivoLoggingKit/SuperLog.hpp"
#include "KivoLoggingKit/TextWidth.hpp"

using namespace kivo::logging_kit;
using namespace std::chrono_literals;

namespace {

struct DefaultDiskCacheBucket : SuperLog<DefaultDiskCacheBucket> {
  static std::string emoji() { return "📦"; }
};
struct DefaultConversationInputProvider : SuperLog<DefaultConversationInputProvider> {};
struct DefaultPluginManager : SuperLog<DefaultPluginManager> {};
struct KernelBootstrapper : SuperLog<KernelBootstrapper> {};
template <class T>
struct HookBox : SuperLog<HookBox<T>> {};
struct Renamed : SuperLog<Renamed> {
  static std::string author() { return "NetworkProbe"; }
};

template <class F>
std::string onThreadWith(kivo::platform::log::QualityOfService qualityOfService, F f) {
  std::string result;
  std::thread thread([&] {
    kivo::platform::log::setCurrentThreadQualityOfService(qualityOfService);
    result = f();
  });
  thread.join();
  return result;
}

}  // namespace

TEST(SuperLog, PrefixIsMarkerEmojiAndNameFittedTo27) {
  EXPECT_EQ(DefaultDiskCacheBucket::t(), "🔥 | 📦 DefaultDiskCacheBucket      | ");
  EXPECT_EQ(DefaultConversationInputProvider::author(), "DefaultConversationInputProvider");
  EXPECT_EQ(DefaultConversationInputProvider::t(), "🔥 | 📝 DefaultConversationInputPro | ");
  EXPECT_EQ(fitToUtf16Width("😀abc", 4), "😀ab");   // the emoji takes two units
  EXPECT_EQ(fitToUtf16Width("abc😀", 4), "abc ");  // a pair that the cut would split is dropped
}

TEST(SuperLog, DefaultsReachEachOtherThroughTheType) {
  EXPECT_EQ(HookBox<std::string>::author(), "HookBox");
  EXPECT_EQ(HookBox<std::string>::emoji(), "✅");  // "ok" inside "hookbox"
  EXPECT_EQ(DefaultPluginManager::emoji(), "👔");
  EXPECT_EQ(KernelBootstrapper::emoji(), "📝");
  EXPECT_EQ(Renamed::emoji(), "🌐");
  EXPECT_EQ(Renamed::t(), "🔥 | 🌐 NetworkProbe                | ");
  EXPECT_EQ(Renamed().className(), "NetworkProbe");
  EXPECT_EQ(authorFromTypeDescription("kivo::x::Box<std::map<int, kivo::y::Z>>"), "Box");
  EXPECT_EQ(authorFromTypeDescription("<<"), "<<");
}

TEST(SuperLog, HelperTexts) {
  const DefaultDiskCacheBucket bucket;
  EXPECT_EQ(DefaultDiskCacheBucket::onInit(), DefaultDiskCacheBucket::t() + "🚩 Init ");
  EXPECT_EQ(bucket.i(), DefaultDiskCacheBucket::onInit());
  EXPECT_EQ(DefaultDiskCacheBucket::a(), DefaultDiskCacheBucket::t() + "📺 OnAppear ");
  EXPECT_EQ(bucket.r("why"), " ➡️ why");
  EXPECT_EQ(bucket.makeReason("why"), " ➡️ why");
  EXPECT_TRUE(bucket.isMain());
  EXPECT_EQ(DefaultDiskCacheBucket::ms(1500ms), "1500.00");
  EXPECT_EQ(DefaultDiskCacheBucket::ms(std::chrono::nanoseconds(1'234'567)), "1.23");
}

TEST(ContextEmoji, TableOrderDecides) {
  const std::pair<const char*, const char*> cases[] = {
      {"DefaultPluginManager", "👔"},  // "manager" precedes "plugin" in the table
      {"lookup table", "✅"},         {"HTTPClient", "🌐"}, {"保存失败", "❌"},  // "失败" precedes "保存"
      {"KernelBootstrapper", "📝"},   {"", "📝"},           {"ARCHIVE", "💼"},  {"唯一标识符", "🆔"},
      {"warning", "⚠️"},         {"reset", "⚙️"},
  };
  for (const auto& [text, emoji] : cases) EXPECT_EQ(generateContextEmoji(text), emoji) << text;
  EXPECT_EQ(withContextEmoji("load done"), "✅ load done");  // "done" (row 12) before "load" (row 19)
  ASSERT_EQ(keywordEmojiTable().size(), 80u);
  EXPECT_EQ(keywordEmojiTable().front().keyword, "archive");
  EXPECT_EQ(keywordEmojiTable().back().keyword, "警告");
}

TEST(ThreadMarker, MainThreadIsFireElseTheQualityOfService) {
  using QoS = kivo::platform::log::QualityOfService;
  kivo::platform::log::setCurrentThreadQualityOfService(QoS::background);
  EXPECT_EQ(currentQosDescription(), "🔥");
  kivo::platform::log::setCurrentThreadQualityOfService(QoS::unspecified);

  const std::pair<QoS, const char*> cases[] = {
      {QoS::userInteractive, "🔥"}, {QoS::userInitiated, "2️⃣"}, {QoS::default_, "3️⃣"},
      {QoS::utility, "4️⃣"},   {QoS::background, "5️⃣"},    {QoS::unspecified, "3️⃣"},
  };
  for (const auto& [qos, marker] : cases) EXPECT_EQ(onThreadWith(qos, currentQosDescription), marker);
  EXPECT_EQ(onThreadWith(QoS::utility, DefaultDiskCacheBucket::t), "4️⃣ | 📦 DefaultDiskCacheBucket      | ");
}

TEST(ThreadMarker, DescriptionWithAndWithoutName) {
  using QoS = kivo::platform::log::QualityOfService;
  const std::tuple<QoS, const char*, const char*> cases[] = {
      {QoS::userInteractive, "🔥", "🔥 UserInteractive"},   {QoS::userInitiated, "2️⃣", "2️⃣ UserInitiated"},
      {QoS::default_, "3️⃣", "3️⃣ Default"},      {QoS::utility, "4️⃣", "4️⃣ Utility"},
      {QoS::background, "5️⃣", "5️⃣ Background"}, {QoS::unspecified, "6️⃣", "6️⃣ Unknown"},
  };
  for (const auto& [qos, bare, named] : cases) {
    EXPECT_EQ(description(qos, false), bare);
    EXPECT_EQ(description(qos, true), named);
  }
}
