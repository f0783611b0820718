/*
 * Checks the store that keeps a user's models in memory or, once it has a directory, in a JSON
 * file there. Operations work from the file's present content, so edits made elsewhere show up and
 * a save builds on them. A save drops the entries with the same id, appends the new one and
 * replaces the whole file; content that could not be read is copied aside first. The tests look at
 * the list, the file's exact text and the folder's entries, so a stray temporary file or an
 * unwanted write is noticed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "KitUserModels/UserModelStore.hpp"
#include "UserModelsFixture.hpp"

namespace kivo::kit_user_models::testing {
namespace {

namespace fs = std::filesystem;
using platform::paths::readFile;
using platform::paths::writeFileAtomically;

constexpr const char* fileName = "custom-models.json";

TEST(UserModelStore, InMemoryUntilADirectoryIsConfigured) {
  UserModelStore store(fileName);
  store.save(modelInfo("m1"));
  // Configuring no directory is not a reset: the model saved before it must still be listed.
  store.configure(std::nullopt);
  EXPECT_EQ(idsOf(store.models()), (std::vector<std::string>{"m1"}));  // kept for the run

  const fs::path directory = test::makeTempDirectory();
  writeFileAtomically(directory / fileName,
                      R"({"schemaVersion":1,"models":[{"id":"f1","displayName":"F","supportsVision":true,)"
                      R"("supportsTools":false}]})");
  // The two lists are not merged: m1, which was only in memory, is gone afterwards.
  store.configure(directory);
  const auto models = store.models();  // the file's list replaces the memory's
  ASSERT_EQ(idsOf(models), (std::vector<std::string>{"f1"}));
  EXPECT_EQ(models[0].displayName, "F");
  // The file says nothing about streaming, and a model read from it counts as supporting it.
  EXPECT_TRUE(models[0].supportsStreaming);
  EXPECT_TRUE(models[0].supportsVision);
  EXPECT_FALSE(models[0].supportsTools);
  EXPECT_FALSE(models[0].contextWindowSize);
}

TEST(UserModelStore, FirstSaveCreatesTheDirectoryAndWritesCompactJSON) {
  const fs::path directory = test::makeTempDirectory() / "plugin" / "data";
  // Two levels of the path do not exist yet. Reading must leave them missing, and the first save
  // has to create both.
  UserModelStore store(directory, fileName);
  EXPECT_TRUE(store.models().empty());
  EXPECT_FALSE(fs::exists(directory));

  // The id is stored with its surrounding spaces; only an id that is blank throughout is refused.
  store.save(modelInfo(" a/b ", 8192, "Ünï"));
  store.save(modelInfo("plain"));
  EXPECT_EQ(entriesOf(directory), (std::vector<std::string>{fileName}));  // no temporary file left
  // Pins the text byte for byte: the slash is escaped, letters outside ASCII are written as they
  // are, and a missing context size is left out instead of being written as null.
  EXPECT_EQ(readFile(directory / fileName),
            "{\"schemaVersion\":1,\"models\":[{\"id\":\" a\\/b \",\"displayName\":\"Ünï\",\"contextWindowSize\":8192,"
            "\"supportsVision\":false,\"supportsTools\":true},{\"id\":\"plain\",\"displayName\":\"\","
            "\"supportsVision\":false,\"supportsTools\":true}]}");

  UserModelStore reopened(directory, fileName);
  EXPECT_EQ(idsOf(reopened.models()), (std::vector<std::string>{" a/b ", "plain"}));
  EXPECT_EQ(reopened.models()[0].contextWindowSize, 8192);
}

TEST(UserModelStore, ReadsAnySchemaVersionAndNullContextAndWritesVersionOne) {
  const fs::path directory = test::makeTempDirectory();
  // A higher version, unknown keys and a null size must not make the file unreadable, or the
  // user's models would seem to vanish.
  writeFileAtomically(
      directory / fileName,
      R"({"schemaVersion":7,"extra":true,"models":[{"id":"x","displayName":"X","contextWindowSize":null,)"
      R"("supportsVision":false,"supportsTools":true,"future":1}]})");
  UserModelStore store(directory, fileName);
  ASSERT_EQ(idsOf(store.models()), (std::vector<std::string>{"x"}));
  EXPECT_FALSE(store.models()[0].contextWindowSize);
  // Saving writes the whole file again, so the version goes from 7 to 1 and the null size
  // disappears from the entry of x too.
  store.save(modelInfo("y"));
  EXPECT_THAT(readFile(directory / fileName), ::testing::StartsWith(R"({"schemaVersion":1,"models":[{"id":"x",)"
                                                                    R"("displayName":"X","supportsVision":false)"));
}

TEST(UserModelStore, AnUnreadableFileReadsEmptyAndIsKeptAsideBeforeItIsReplaced) {
  // The entry lacks "supportsTools", and one such entry makes the whole file unreadable. The third
  // content below is valid JSON but has no version, which is refused as well.
  const std::string broken =
      R"({"schemaVersion":1,"models":[{"id":"mine","displayName":"Mine","supportsVision":false}]})";
  for (const std::string& content : {broken, std::string("not json"), std::string(R"({"models":[]})")}) {
    SCOPED_TRACE(content);
    const fs::path directory = test::makeTempDirectory();
    writeFileAtomically(directory / fileName, content);
    UserModelStore store(directory, fileName);
    EXPECT_TRUE(store.models().empty());

    // The id "mine" does stand in the first content, but the store reads that file as empty and so
    // finds nothing to remove.
    store.remove("mine");  // nothing removed: nothing written, nothing copied
    EXPECT_EQ(entriesOf(directory), (std::vector<std::string>{fileName}));

    store.save(modelInfo("new"));
    EXPECT_EQ(idsOf(store.models()), (std::vector<std::string>{"new"}));
    const auto names = entriesOf(directory);
    // Stops here on a wrong count, since the next lines index both names.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], fileName);
    EXPECT_THAT(names[1], ::testing::MatchesRegex("custom-models\\.json\\.bak-[0-9]{8}T[0-9]{6}Z"));
    // The copy holds the old content unchanged, so nothing the user wrote is lost when the file is
    // replaced.
    EXPECT_EQ(readFile(directory / names[1]), content);

    // The file written by the first save is readable, so this one has no reason for another copy.
    store.save(modelInfo("second"));  // the copy is made once
    EXPECT_EQ(entriesOf(directory).size(), 2u);
  }
}

TEST(UserModelStore, SaveReplacesAndMovesToTheEndRemoveTakesEveryEntryOfAnID) {
  const fs::path directory = test::makeTempDirectory();
  // The file holds the id d twice. Reading keeps both entries; only the set of ids folds them into
  // one.
  writeFileAtomically(
      directory / fileName,
      R"({"schemaVersion":1,"models":[{"id":"d","displayName":"1","supportsVision":false,)"
      R"("supportsTools":false},{"id":"e","displayName":"","supportsVision":false,"supportsTools":false},)"
      R"({"id":"d","displayName":"2","supportsVision":false,"supportsTools":false}]})");
  UserModelStore store(directory, fileName);
  EXPECT_EQ(idsOf(store.models()), (std::vector<std::string>{"d", "e", "d"}));
  EXPECT_EQ(store.modelIDs(), (std::set<std::string>{"d", "e"}));

  // Both entries of d go and the new one is appended: d, e, d becomes e, d. Saving e then gives d,
  // e.
  store.save(modelInfo("d", 100));
  EXPECT_EQ(idsOf(store.models()), (std::vector<std::string>{"e", "d"}));
  store.save(modelInfo("e"));
  EXPECT_EQ(idsOf(store.models()), (std::vector<std::string>{"d", "e"}));

  // An unchanged time shows that removing an unknown id does not rewrite the file, not even with
  // the same content.
  const auto before = fs::last_write_time(directory / fileName);
  store.remove("absent");
  EXPECT_EQ(fs::last_write_time(directory / fileName), before);
  store.remove("d");
  // A new store reads from disk, so this proves that the removal reached the file and not just the
  // first store's list.
  EXPECT_EQ(idsOf(UserModelStore(directory, fileName).models()), (std::vector<std::string>{"e"}));
}

TEST(UserModelStore, BlankIDsAreRefused) {
  UserModelStore store(fileName);
  // Spaces, tabs and line breaks alone count as empty. The check comes before the list is changed,
  // so the store has no models at the end.
  for (const char* id : {"", " ", "\t\n"}) {
    try {
      store.save(modelInfo(id));
      ADD_FAILURE() << "saved '" << id << "'";
    } catch (const UserModelStoreError& error) {
      EXPECT_EQ(error.kind(), UserModelStoreError::Kind::invalidModelID);
      EXPECT_STREQ(error.what(), "Model ID must not be empty");
    }
  }
  EXPECT_TRUE(store.models().empty());
}

TEST(UserModelStore, ResetDeletesTheFileAndAMissingFileIsNoError) {
  UserModelStore memoryOnly(fileName);
  memoryOnly.save(modelInfo("m"));
  // Without a directory there is no file to delete, and the list in memory still has to be
  // cleared.
  memoryOnly.reset();
  EXPECT_TRUE(memoryOnly.models().empty());

  const fs::path directory = test::makeTempDirectory();
  UserModelStore store(directory, fileName);
  store.reset();  // no file yet
  EXPECT_TRUE(store.models().empty());
  store.save(modelInfo("m"));
  store.reset();
  // A reset removes the file itself instead of writing an empty list.
  EXPECT_FALSE(fs::exists(directory / fileName));
  EXPECT_TRUE(store.models().empty());
}

TEST(UserModelStore, AFileEditedBehindTheStoresBackIsReadAtTheNextOperation) {
  const fs::path directory = test::makeTempDirectory();
  UserModelStore store(directory, fileName);
  EXPECT_TRUE(store.models().empty());  // no file yet
  // Builds an entry with the keys a readable file needs, leaving out the optional context size.
  const auto entry = [](const char* id) {
    return std::string(R"({"id":")") + id + R"(","displayName":"","supportsVision":false,"supportsTools":false})";
  };
  writeFileAtomically(directory / fileName, R"({"schemaVersion":1,"models":[)" + entry("a") + "]}");
  EXPECT_EQ(idsOf(store.models()), (std::vector<std::string>{"a"}));
  // The new text is exactly as long as the old one, so a store that compared only file sizes would
  // miss this edit.
  writeFileAtomically(directory / fileName, R"({"schemaVersion":1,"models":[)" + entry("b") + "]}");
  EXPECT_FALSE(store.model("a"));  // a lookup by id sees the edit too
  EXPECT_EQ(store.model("b")->id, "b");
  EXPECT_EQ(idsOf(store.models()), (std::vector<std::string>{"b"}));
  // The save starts from the edited file: b, which this store never saved, is kept in front of c.
  store.save(modelInfo("c"));
  EXPECT_EQ(idsOf(store.models()), (std::vector<std::string>{"b", "c"}));
  // A deleted file means no models; the store must not go on answering from what it read earlier.
  fs::remove(directory / fileName);
  EXPECT_TRUE(store.models().empty());
}

TEST(UserModelStore, AFailedWriteIsThrownAndLeavesTheListAndNoTemporaryFile) {
  const fs::path directory = test::makeTempDirectory();
  UserModelStore store(directory, fileName);
  store.save(modelInfo("kept"));
  // A directory where the file should be: the final rename fails, whoever runs the test. The store
  // sees the file go (no models) and keeps that list when the write fails.
  fs::remove(directory / fileName);
  // The folder inside makes this directory non-empty, so it cannot be replaced by a rename.
  fs::create_directories(directory / fileName / "inside");
  EXPECT_TRUE(store.models().empty());
  EXPECT_THROW(store.save(modelInfo("lost")), fs::filesystem_error);
  EXPECT_TRUE(store.models().empty());
  // The one entry is the blocking directory itself; the temporary file of the failed write has
  // been removed.
  EXPECT_EQ(entriesOf(directory), (std::vector<std::string>{fileName}));

  // A file where the directory should be.
  const fs::path blocked = test::makeTempDirectory();
  // Here the write fails earlier than above, as the directory cannot be created where a plain file
  // stands.
  writeFileAtomically(blocked / "plugin", "");
  UserModelStore unwritable(blocked / "plugin", fileName);
  EXPECT_THROW(unwritable.save(modelInfo("m")), fs::filesystem_error);
  // The model must not remain in memory after the error, or the list would show something that was
  // never stored.
  EXPECT_TRUE(unwritable.models().empty());
}

}  // namespace
}  // namespace kivo::kit_user_models::testing
