// The width record's normalisation and the binary property-list width store.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Platform/Defaults/PropertyList.hpp"
#include "ProviderChatSection/ChatContext.hpp"
#include "ProviderChatSection/ChatSectionWidth.hpp"
#include "ProviderChatSection/ChatSectionWidthStoring.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::provider_chat_section;
namespace defaults = kivo::platform::defaults;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::nan("");

// Gives each test its own directory. The nested folder of the file path is not created up front,
// so a store that writes must create it, and a test that expects no write can check that the file
// is absent.
struct WidthStoreTest : ::testing::Test {
  std::filesystem::path directory = kivo::test::makeTempDirectory("chat-width");
  std::filesystem::path file = directory / "nested" / "widths.plist";

  void writeBytes(const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // a store opens the file.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  void writeValue(const defaults::DefaultsValue& value) {
    std::filesystem::create_directories(file.parent_path());
    defaults::writePropertyListFile(file, value);
  }
};

}  // namespace

TEST(ChatSectionWidthTest, NormalisesEveryInput) {
  // The inputs come first, then the three values they must turn into. The expected values are
  // already normal, so passing them through the constructor again leaves them unchanged.
  struct Case {
    double min, ideal, max;
    double expectedMin, expectedIdeal, expectedMax;
  };
  // In the first row the minimum -10 rises to 0 and the infinite ideal falls back to that minimum.
  // In the second the maximum 200 is below the minimum 300, so it is raised to 300 and the ideal
  // follows. A maximum of NaN or minus infinity means unbounded, whereas the finite -5 in the last
  // row is raised to the minimum, 100.
  for (const auto& c : std::vector<Case>{{-10, infinity, 200, 0, 0, 200},
                                         {300, 100, 200, 300, 300, 300},
                                         {280, 320, notANumber, 280, 320, infinity},
                                         {280, 500, 400, 280, 400, 400},
                                         {notANumber, notANumber, -infinity, 0, 0, infinity},
                                         {100, 50, -5, 100, 100, 100}}) {
    const ChatSectionWidth width(c.min, c.ideal, c.max);
    EXPECT_EQ(width, ChatSectionWidth(c.expectedMin, c.expectedIdeal, c.expectedMax))
        << c.min << " " << c.ideal << " " << c.max;
    // The accessors are compared with plain numbers because the comparison above normalises both
    // sides and could hide a mistake common to both.
    EXPECT_EQ(width.minWidth(), c.expectedMin);
    EXPECT_EQ(width.idealWidth(), c.expectedIdeal);
    EXPECT_EQ(width.maxWidth(), c.expectedMax);
  }
  EXPECT_EQ(ChatSectionWidth::defaultWidth(), ChatSectionWidth(280, 320, infinity));
  EXPECT_NE(ChatSectionWidth::defaultWidth(), ChatSectionWidth(280, 320, 400));

  const ChatSectionWidth bounded(280, 320, 400);
  // An ideal above the maximum is cut to it, 1000 to 400, while one that is not a number falls
  // back to the minimum, 280.
  EXPECT_EQ(bounded.withIdealWidth(1000), ChatSectionWidth(280, 400, 400));
  EXPECT_EQ(bounded.withIdealWidth(notANumber), ChatSectionWidth(280, 280, 400));
  EXPECT_EQ(bounded.clamped(10), 280);
  // Infinity does not clamp to the maximum: a value that is not finite gives the minimum, just as
  // it does for an ideal width.
  EXPECT_EQ(bounded.clamped(infinity), 280);
  EXPECT_EQ(bounded.clamped(350), 350);
}

TEST(ChatContextTest, DefaultContextAndScopes) {
  const auto& context = ChatContext::defaultContext();
  EXPECT_EQ(context.id, "com.vorlane.kivo.chat.default");
  EXPECT_EQ(context.title, "Chat");
  EXPECT_EQ(context.subtitle, std::nullopt);
  EXPECT_EQ(context.systemImage, "bubble.left.and.bubble.right");

  EXPECT_EQ(ChatSectionScope::global(), ChatSectionScope::global());
  EXPECT_EQ(ChatSectionScope::context("a"), ChatSectionScope::context("a"));
  EXPECT_NE(ChatSectionScope::context("a"), ChatSectionScope::context("b"));
  EXPECT_NE(ChatSectionScope::context("a"), ChatSectionScope::global());
}

TEST_F(WidthStoreTest, ReadsOnlyPositiveFiniteWidthsOfADictionary) {
  // "whole" is stored as an integer and must still be read as 300.0. The zero and negative entries
  // are present in the file but read as if they were absent.
  writeValue(defaults::DefaultsDictionary{{"owner", 420.0}, {"zero", 0.0}, {"negative", -5.0}, {"whole", 300}});
  FileChatSectionWidthStore store(file);
  EXPECT_EQ(store.value("owner"), 420.0);
  EXPECT_EQ(store.value("whole"), 300.0);
  EXPECT_EQ(store.value("other"), std::nullopt);
  EXPECT_EQ(store.value("zero"), std::nullopt);
  EXPECT_EQ(store.value("negative"), std::nullopt);
}

TEST_F(WidthStoreTest, AnythingButADictionaryOfNumbersIsAnEmptyStore) {
  // Three ways for a file to be unusable: an array at the root, a dictionary whose value is text,
  // and bytes that are no property list. Each must read as no value and not throw.
  for (const auto& bytes : {defaults::serializeBinaryPropertyList(defaults::DefaultsArray{420.0}),
                            defaults::serializeBinaryPropertyList(defaults::DefaultsDictionary{{"owner", "wide"}}),
                            std::string("not a property list")}) {
    writeBytes(bytes);
    FileChatSectionWidthStore store(file);
    EXPECT_EQ(store.value("owner"), std::nullopt);
  }
  // Takes the file away together with its folders, so the last check covers a path that does not
  // exist.
  std::filesystem::remove_all(directory);
  EXPECT_EQ(FileChatSectionWidthStore(file).value("owner"), std::nullopt);
}

TEST_F(WidthStoreTest, RefusedValuesWriteNothingAndAcceptedOnesWriteABinaryPlist) {
  FileChatSectionWidthStore store(file);
  // The values refused on writing are those that would be ignored on reading. An empty owner is
  // refused as well, and removing an absent owner must not create a file.
  for (double refused : {0.0, -1.0, infinity, notANumber}) store.setValue(refused, "owner");
  store.setValue(350, "");
  store.removeValue("owner");
  EXPECT_FALSE(std::filesystem::exists(file));

  store.setValue(350, "owner");
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Binary property lists begin with these eight bytes; an XML one would fail here even if its
  // contents matched.
  EXPECT_EQ(bytes.substr(0, 8), "bplist00");
  EXPECT_EQ(defaults::parsePropertyList(bytes),
            defaults::DefaultsValue(defaults::DefaultsDictionary{{"owner", 350.0}}));
  // A second store on the same path proves that the width came from disk and not from the first
  // store's memory.
  EXPECT_EQ(FileChatSectionWidthStore(file).value("owner"), 350.0);

  // Removing the last owner leaves a file with an empty dictionary; the file itself is not
  // deleted.
  store.removeValue("owner");
  EXPECT_EQ(defaults::readPropertyListFile(file), defaults::DefaultsValue(defaults::DefaultsDictionary{}));
}
