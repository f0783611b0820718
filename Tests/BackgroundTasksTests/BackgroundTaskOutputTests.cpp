/*
 * Checks how a background task's output reaches its log file: a writer that keeps the file within
 * a maximum size, and a sink that buffers output until a writer is attached. The writer tests
 * count in bytes, the sink tests in user-visible characters, which may span several bytes and even
 * several chunks. Once attached, the sink hands over its buffer and forwards later output straight
 * to the writer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "BackgroundTasks/BackgroundTaskOutputSink.hpp"
#include "BackgroundTasks/BackgroundTaskOutputWriter.hpp"
#include "BackgroundTasksTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::background_tasks {
namespace {

namespace fs = std::filesystem;

using background_tasks_test::contentsOf;

class BackgroundTaskOutputTest : public ::testing::Test {
 protected:
  fs::path file = test::makeTempDirectory("output") / "task.log";

  // Each call empties the file again, so a test can make several writers in turn. A null result is
  // reported as a failure but does not stop the test.
  std::shared_ptr<BackgroundTaskOutputWriter> writer(std::int64_t maxBytes) {
    auto made = BackgroundTaskOutputWriter::make(file, maxBytes);
    EXPECT_NE(made, nullptr);
    return made;
  }
};

TEST_F(BackgroundTaskOutputTest, TheFileKeepsItsTailAndEndsWithTheNoteOnceItPassesItsMaximum) {
  // The sums below rest on this size: a maximum of 100 less a note of 43 leaves 57 bytes of
  // output.
  ASSERT_EQ(BackgroundTaskOutputWriter::truncationNote.size(), 43u);
  auto output = writer(100);
  output->write(std::string(60, 'a'));
  output->write(std::string(40, 'b'));
  // Exactly 100 bytes is still within the maximum, so nothing is cut.
  EXPECT_EQ(contentsOf(file), std::string(60, 'a') + std::string(40, 'b'));
  EXPECT_FALSE(output->didTruncate());

  output->write("c");
  const std::string note(BackgroundTaskOutputWriter::truncationNote);
  // The 101st byte forces a cut to the last 57 bytes: the "c", all 40 b's and 16 of the a's.
  const std::string kept = std::string(16, 'a') + std::string(40, 'b') + "c";
  ASSERT_EQ(kept.size(), 57u);
  EXPECT_EQ(contentsOf(file), kept + note);
  EXPECT_EQ(output->byteCount(), 100);
  EXPECT_TRUE(output->didTruncate());

  // Every later write cuts again: the file stays at its maximum, the newest note at its end.
  output->write("d");
  // The old note counts as ordinary output. Of 101 bytes the first 44 go, leaving 13 bytes of
  // text, the old note and "d", which make 57 again before the new note.
  EXPECT_EQ(contentsOf(file), (kept + note + "d").substr(44) + note);
  EXPECT_EQ(output->byteCount(), 100);
}

// With a maximum of 43 or less the note would leave no room for output, so the limit is not
// applied. A negative maximum is reported as 0.
TEST_F(BackgroundTaskOutputTest, AMaximumOfTheNoteSizeOrLessNeverTruncates) {
  for (const std::int64_t maximum : {std::int64_t{43}, std::int64_t{0}, std::int64_t{-5}}) {
    SCOPED_TRACE(maximum);
    auto output = writer(maximum);
    EXPECT_EQ(output->maxBytes(), std::max<std::int64_t>(maximum, 0));
    output->write(std::string(50, 'x'));
    output->write(std::string(50, 'y'));
    EXPECT_EQ(contentsOf(file), std::string(50, 'x') + std::string(50, 'y'));
    EXPECT_FALSE(output->didTruncate());
  }
}

TEST_F(BackgroundTaskOutputTest, ConstructionEmptiesTheFileAndCloseStopsWritesButNotTails) {
  std::ofstream(file) << "old content";
  auto output = writer(1000);
  EXPECT_EQ(contentsOf(file), "");
  output->write("");
  EXPECT_EQ(output->byteCount(), 0);
  output->write("line one\nline two\n");
  output->close();
  // Closing twice must do no harm.
  output->close();
  output->write("after close");
  EXPECT_EQ(contentsOf(file), "line one\nline two\n");
  // The tail is counted in bytes, and "line two\n" is exactly 9. Asking for more than the file
  // holds gives the whole file.
  EXPECT_EQ(output->readTail(9), "line two\n");
  EXPECT_EQ(output->readTail(1000), "line one\nline two\n");
  EXPECT_EQ(output->readTail(0), "");
  // A missing parent directory is not created; the caller gets null instead.
  EXPECT_EQ(BackgroundTaskOutputWriter::make(file.parent_path() / "missing" / "x.log", 10), nullptr);
}

TEST_F(BackgroundTaskOutputTest, ATailThatCutsACharacterShowsAReplacementCharacter) {
  auto output = writer(1000);
  output->write("ab\xC3\xA9");  // "abé"
  // One byte back lies the second half of the two-byte character, which is not valid UTF-8 alone,
  // so U+FFFD takes its place.
  EXPECT_EQ(output->readTail(1), "\xEF\xBF\xBD");
  EXPECT_EQ(output->readTail(2), "\xC3\xA9");
}

TEST_F(BackgroundTaskOutputTest, TheSinkKeepsTheLastCharactersUntilAWriterIsAttachedAndThenForwards) {
  BackgroundTaskOutputSink sink;
  // A family emoji is one character of 25 bytes; combining marks join the letter before them.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
      "\xF0\x9F\x91\xA6";
  sink.append("start-");
  // Three times the bound, so "start-" and the older emoji must be dropped, and whole emoji at a
  // time.
  for (std::size_t i = 0; i < 3 * BackgroundTaskOutputSink::maximumPendingCharacters; ++i) sink.append(family);
  sink.append("e");
  sink.append("\xCC\x81");  // a combining acute accent: "e" and the accent are one character
  sink.append("");
  EXPECT_EQ(sink.writer(), nullptr);

  auto output = writer(BackgroundTaskOutputWriter::truncationNote.size() + 100000000);
  sink.attach(output);
  EXPECT_EQ(sink.writer(), output);
  std::string expected;
  // One emoji fewer than the bound, because the accented "e" takes the last place.
  for (std::size_t i = 0; i + 1 < BackgroundTaskOutputSink::maximumPendingCharacters; ++i) expected += family;
  expected += "e\xCC\x81";
  EXPECT_EQ(contentsOf(file), expected);

  sink.append("later");
  EXPECT_EQ(contentsOf(file), expected + "later");
}

TEST_F(BackgroundTaskOutputTest, TheSinkNeverKeepsMoreThanItsBoundWhileNoWriterIsAttached) {
  BackgroundTaskOutputSink sink;
  const std::string accented = "e\xCC\x81";  // one character of three bytes
  std::size_t mostCharacters = 0;
  std::size_t mostBytes = 0;
  // The counts are read after every append, so going over the bound even briefly between appends
  // would be caught.
  for (std::size_t i = 0; i < 2 * BackgroundTaskOutputSink::maximumPendingCharacters + 10; ++i) {
    sink.append("x");
    mostCharacters = std::max(mostCharacters, sink.pendingCharacterCount());
    mostBytes = std::max(mostBytes, sink.pendingByteCount());
  }
  EXPECT_EQ(mostCharacters, BackgroundTaskOutputSink::maximumPendingCharacters);
  EXPECT_EQ(mostBytes, BackgroundTaskOutputSink::maximumPendingCharacters);
  for (std::size_t i = 0; i < BackgroundTaskOutputSink::maximumPendingCharacters + 10; ++i) {
    sink.append(accented);
    mostCharacters = std::max(mostCharacters, sink.pendingCharacterCount());
  }
  EXPECT_EQ(mostCharacters, BackgroundTaskOutputSink::maximumPendingCharacters);
  // The bound is on characters, not bytes: the x's have all been pushed out, and each remaining
  // character takes three bytes.
  EXPECT_EQ(sink.pendingByteCount(), 3 * BackgroundTaskOutputSink::maximumPendingCharacters);

  auto output = writer(100000000);
  sink.attach(output);
  std::string expected;
  for (std::size_t i = 0; i < BackgroundTaskOutputSink::maximumPendingCharacters; ++i) expected += accented;
  EXPECT_EQ(contentsOf(file), expected);
  // Attaching hands the buffer over and leaves it empty.
  EXPECT_EQ(sink.pendingCharacterCount(), 0u);
}

TEST_F(BackgroundTaskOutputTest, ACarriageReturnAndLineFeedFromTwoChunksAreOneCharacter) {
  BackgroundTaskOutputSink sink;
  const std::size_t lines = BackgroundTaskOutputSink::maximumPendingCharacters;  // two characters each
  for (std::size_t i = 0; i < lines; ++i) {
    // The pair is split across two appends, so the sink must join the line feed to the carriage
    // return already buffered. Counted apart, each line would take three characters and fewer
    // lines would survive.
    sink.append(i % 2 == 0 ? "a\r" : "b\r");
    sink.append("\n");
  }
  auto output = writer(100000000);
  sink.attach(output);
  std::string expected;
  // At two characters a line, the bound holds half of the lines, so the later half is left.
  for (std::size_t i = lines / 2; i < lines; ++i) expected += i % 2 == 0 ? "a\r\n" : "b\r\n";
  EXPECT_EQ(contentsOf(file), expected);
}

TEST_F(BackgroundTaskOutputTest, AttachingToAnEmptySinkWritesNothing) {
  BackgroundTaskOutputSink sink;
  auto output = writer(100);
  sink.attach(output);
  EXPECT_EQ(output->byteCount(), 0);
  output->close();
  // The sink still forwards to the attached writer, which ignores writes once closed.
  sink.append("dropped after the writer closed");
  EXPECT_EQ(contentsOf(file), "");
}

}  // namespace
}  // namespace kivo::background_tasks
