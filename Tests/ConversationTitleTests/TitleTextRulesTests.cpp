// The title text rules: source texts, reminder blocks, placeholder and generated titles.
#include <gtest/gtest.h>

#include "Platform/Log/LogSink.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "PluginConversationTitle/TitleTextRules.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"

using kivo::platform::unicode::graphemeCount;
using kivo::plugin_conversation_title::TitleTextRules;
using kivo::provider_message::Message;
using kivo::provider_message::UserAttachmentMetadata;
using kivo::provider_message::UserFileAttachment;
using kivo::provider_message::UserImageAttachment;

namespace {

// Builds a message whose attachments sit in its metadata, encoded by the same helper the message
// provider offers. A missing image name stands for an image without a file name.
Message withAttachments(std::string content, std::vector<std::string> files,
                        std::vector<std::optional<std::string>> images) {
  Message message;
  message.content = std::move(content);
  std::vector<UserFileAttachment> fileAttachments;
  for (auto& name : files) {
    UserFileAttachment file;
    file.fileName = std::move(name);
    fileAttachments.push_back(file);
  }
  std::vector<UserImageAttachment> imageAttachments;
  for (auto& name : images) {
    UserImageAttachment image;
    image.fileName = std::move(name);
    imageAttachments.push_back(image);
  }
  message.metadata.merge(UserAttachmentMetadata::encodeFileAttachments(fileAttachments));
  message.metadata.merge(UserAttachmentMetadata::encodeImageAttachments(imageAttachments));
  return message;
}

}  // namespace

TEST(TitleTextRules, TheSourceTextIsTheTrimmedContentOrTheAttachmentNames) {
  // Content wins over attachments as long as something is left of it after trimming.
  EXPECT_EQ(TitleTextRules::sourceText(withAttachments("  Fix it \n", {"a.txt"}, {})), "Fix it");
  // Files come before images, and the unnamed image is skipped without leaving an empty entry
  // between commas.
  EXPECT_EQ(TitleTextRules::sourceText(withAttachments(" \n", {"a.txt", "b.md"}, {"shot.png", std::nullopt})),
            "a.txt, b.md, shot.png");
  // With no text and no name the source is an empty string.
  EXPECT_EQ(TitleTextRules::sourceText(withAttachments("", {}, {std::nullopt})), "");
}

TEST(TitleTextRules, PlaceholderTitles) {
  const std::string reminder = "<system-reminder kind=\"x\">be brief</system-reminder>";
  const std::string forty(40, 'a');
  struct Case {
    std::string source;
    std::string placeholder;
  };
  // Reminder blocks are dropped at the start, in any letter case and several in a row, but kept
  // later in the text or when never closed. The limit is 40 characters: forty letters pass
  // unchanged, one more brings the ellipsis. The cut can fall right after a space, as in the case
  // with 39 letters, and that space stays.
  const std::vector<Case> cases{
      {reminder + "\n<SYSTEM-Reminder>more</System-Reminder>  Fix the build", "Fix the build"},
      {"Fix " + reminder, "Fix " + reminder.substr(0, 36) + "…"},
      {"<system-reminder>never closed Fix", "<system-reminder>never closed Fix"},
      {forty, forty},
      {forty + "b", forty + "…"},
      {std::string(39, 'a') + " b c", std::string(39, 'a') + " …"},
      {"tabs\t\tand\n\nlines", "tabs and lines"},
      {"漢字かな交じり文", "漢字かな交じり文"},
  };
  for (const auto& [source, placeholder] : cases) EXPECT_EQ(TitleTextRules::placeholderTitle(source), placeholder);

  // Only the first 320 characters count: spaces after them do not shorten the result.
  const auto long1000 = std::string(320, 'x') + std::string(680, ' ');
  // The cut to 320 leaves 320 letters, still over 40, so the ellipsis appears.
  EXPECT_EQ(TitleTextRules::placeholderTitle(long1000), std::string(40, 'x') + "…");
  // The first 320 characters are 319 spaces and the a, so the b is lost before trimming. Trimming
  // first would have given ab.
  const auto cut = TitleTextRules::placeholderTitle(std::string(319, ' ') + "ab");
  EXPECT_EQ(cut, "a");
}

TEST(TitleTextRules, GeneratedTitles) {
  struct Case {
    std::string answer;
    std::string title;
  };
  // The first non-empty line is trimmed and freed of matching pairs, nested ones included, while
  // unmatched marks stay. An empty pair gives an empty title, not a missing one. In the case with
  // 39 letters, a space and 20 more, the cut at 40 ends on the space, which is then trimmed.
  // U+2028 ends a line like a newline.
  const std::vector<Case> cases{
      {"\n\n  \u201CTrip planning\u201D  \nBecause you asked", "Trip planning"},
      {"\u300A\u65C5\u884C\u8BA1\u5212\u300B", "\u65C5\u884C\u8BA1\u5212"},
      {"[(\"x\")]", "x"},
      {"\"\"", ""},
      {"(mismatched]", "(mismatched]"},
      {"\u201C\u201Cdouble left", "\u201C\u201Cdouble left"},
      {std::string(39, 'a') + " " + std::string(20, 'b'), std::string(39, 'a')},
      {"Plan\u2028second line", "Plan"},
  };
  for (const auto& [answer, title] : cases) EXPECT_EQ(TitleTextRules::normalizeGeneratedTitle(answer), title) << answer;
  // Exactly 40 shows that a generated title is cut without an ellipsis, which would make it 41.
  EXPECT_EQ(graphemeCount(*TitleTextRules::normalizeGeneratedTitle(std::string(60, 'z'))), 40u);

  int errors = 0;
  // The sink counts just the one expected message, so other log output does not disturb the
  // result.
  auto token = kivo::platform::log::addSink([&](const kivo::platform::log::Record& record) {
    if (record.text.find("Failed to normalize generated title because the LLM response contains no non-empty line") !=
        std::string::npos)
      ++errors;
  });
  // Blank lines alone give no title at all, unlike the empty quotes above, and are logged once.
  EXPECT_EQ(TitleTextRules::normalizeGeneratedTitle("  \n \r\n\t"), std::nullopt);
  EXPECT_EQ(errors, 1);
}
