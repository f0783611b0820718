/*
 * Writes small archives to disk and checks what the read_docx tool makes of them. The fixture
 * wraps a path as the tool's argument, runs the task on a scoped main actor and turns an exception
 * into text, so documents read and documents refused are compared as plain strings. Where a test
 * needs a smaller cap, a cancellation flag or bytes in memory, it calls DocxTextExtractor
 * directly. One test boots the plugin against a kernel to see the tool come and go.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginDocxRead/DocxReadErrors.hpp"
#include "PluginDocxRead/DocxReadPlugin.hpp"
#include "PluginDocxRead/DocxReadTool.hpp"
#include "PluginDocxRead/DocxTextExtractor.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kit_agent_tool::ToolArgument;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::json::Json;
using namespace kivo::plugin_docx_read;

// The body goes in as it is, without escaping, so callers must pass well-formed XML that uses the
// w prefix bound here.
std::string documentXML(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         body + "</w:body></w:document>";
}

// A ZIP archive with the given entries, written with libzip.
void writeArchive(const fs::path& path, const std::map<std::string, std::string>& entries) {
  // ZIP_TRUNCATE discards a file already at the path. The entries go in by the map's order, that
  // of their names, so "[Content_Types].xml" comes before "word/document.xml". A failed ASSERT
  // leaves only this helper; the calling test goes on.
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : entries) {
    // The last argument of zip_source_buffer hands the buffer to libzip, which releases it with
    // free, hence malloc and not new. libzip reads the buffer only in zip_close, so it has to
    // outlive this loop. The extra byte keeps the size above zero for an empty entry.
    auto* copy = static_cast<char*>(std::malloc(content.size() + 1));
    std::memcpy(copy, content.data(), content.size());
    zip_source_t* source = zip_source_buffer(archive, copy, content.size(), 1);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  // The archive is written here; until this call nothing is on disk to be read.
  ASSERT_EQ(zip_close(archive), 0);
}

void writeDocx(const fs::path& path, const std::string& body) {
  writeArchive(path, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", documentXML(body)}});
}

struct DocxReadToolTest : ::testing::Test {
  ScopedMainActor main;
  fs::path directory = kivo::test::makeTempDirectory("docx-read");

  // The task is spawned, the actor's queue is run until nothing is left, and only then is the
  // result taken. An exception thrown inside the task comes out of handle.result(), which is why
  // only that call sits in the try.
  std::string run(const DocxReadTool& tool, ToolArgumentDictionary arguments) {
    auto handle = kivo::platform::async::spawn(tool.execute(std::move(arguments)));
    main.runUntilIdle();
    try {
      return handle.result();
    } catch (const std::exception& error) {
      return std::string("error: ") + error.what();
    }
  }

  std::string read(const std::string& path) {
    ToolArgumentDictionary arguments;
    arguments.emplace("path", ToolArgument(Json(path)));
    return run(DocxReadTool(), std::move(arguments));
  }
};

TEST_F(DocxReadToolTest, ReadsTheDocumentsText) {
  // A tab element becomes a tab, a break becomes a newline, and each paragraph ends with a
  // newline. The entity is decoded to a plain ampersand.
  writeDocx(directory / "report.docx",
            "<w:p><w:r><w:t>Hello</w:t><w:tab/><w:t xml:space=\"preserve\"> world</w:t></w:r></w:p>"
            "<w:p><w:r><w:t>line</w:t><w:br/><w:t>two &amp; more</w:t></w:r></w:p>");
  EXPECT_EQ(read((directory / "report.docx").string()), "Hello\t world\nline\ntwo & more\n");

  // The file's extension plays no part in whether it is read. Text made only of blanks and line
  // ends is reported as empty rather than returned.
  writeDocx(directory / "blank.data", "<w:p><w:r><w:t>  </w:t></w:r></w:p><w:p/>");
  EXPECT_EQ(read((directory / "blank.data").string()), "(empty DOCX)");

  // Relative to the working directory, and with a tilde for the home directory.
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process, so it is put back before the test goes on.
  fs::current_path(directory);
  EXPECT_EQ(read("report.docx"), "Hello\t world\nline\ntwo & more\n");
  fs::current_path(previous);
  const fs::path home = std::getenv("HOME");
  writeDocx(home / "home.docx", "<w:p><w:r><w:t>at home</w:t></w:r></w:p>");
  EXPECT_EQ(read("~/home.docx"), "at home\n");
}

TEST_F(DocxReadToolTest, RefusesWhatIsNotADocument) {
  const auto path = [&](const char* name) { return (directory / name).string(); };
  // These files fail for different reasons but get the same message. The first lacks the document
  // part, and the second has it under other capitals, so entry names are matched by case. The
  // empty archive is 30 bytes of local header and 22 of end record, 52 in all.
  writeArchive(directory / "no-document.docx", {{"[Content_Types].xml", "<Types/>"}});
  writeArchive(directory / "case.docx", {{"[Content_Types].xml", "<Types/>"}, {"Word/Document.xml", "<x/>"}});
  // An empty archive: a local-header signature, then an end record that counts no entries.
  std::ofstream(directory / "empty.docx", std::ios::binary)
      << std::string("PK\x03\x04", 4) + std::string(26, '\0') + std::string("PK\x05\x06", 4) + std::string(18, '\0');
  std::ofstream(directory / "text.docx") << "just some text, long enough to pass the size check";
  fs::create_directory(directory / "folder.docx");

  // A path where nothing exists has a message of its own; a folder exists and is therefore refused
  // as an invalid document instead.
  EXPECT_EQ(read(path("missing.docx")),
            "error: Failed to execute 'read_docx': File not found at path: " + path("missing.docx"));
  for (const char* name : {"no-document.docx", "case.docx", "empty.docx", "text.docx", "folder.docx"}) {
    EXPECT_EQ(read(path(name)),
              "error: Failed to execute 'read_docx': File is not a valid DOCX document: " + path(name))
        << name;
  }
  EXPECT_EQ(run(DocxReadTool(), {}), "error: Missing 'path' argument");
  // A path that is not text counts as missing, and the summary then falls back to its general
  // wording.
  ToolArgumentDictionary numeric;
  numeric.emplace("path", ToolArgument(Json(3)));
  EXPECT_EQ(run(DocxReadTool(), numeric), "error: Missing 'path' argument");
  EXPECT_EQ(DocxReadTool().displaySummary(numeric), "读取 DOCX");
  ToolArgumentDictionary named;
  // The summary is made from the path's last component alone; no such file has to exist.
  named.emplace("path", ToolArgument(Json("/tmp/a/report.docx")));
  EXPECT_EQ(DocxReadTool().displaySummary(named), "读取 report.docx");
}

TEST_F(DocxReadToolTest, FindsTheEndRecordOnlyWithinTheLongestComment) {
  writeDocx(directory / "base.docx", "<w:p/>");
  std::ifstream in(directory / "base.docx", std::ios::binary);
  const std::string archive((std::istreambuf_iterator<char>(in)), {});
  // The untouched archive must parse first, or the refusals below would prove nothing about the
  // search.
  ASSERT_TRUE(DocxTextExtractor::zipEntryNames(archive));
  // A comment of 65 535 bytes: its length goes into the end record's last two bytes.
  std::string commented = archive;
  // The length is stored in two bytes, and 0xFFFF is 65 535, the longest comment they can express.
  commented[commented.size() - 2] = '\xFF';
  commented[commented.size() - 1] = '\xFF';
  commented += std::string(65535, 'c');
  EXPECT_EQ(DocxTextExtractor::zipEntryNames(commented),
            (std::vector<std::string>{"[Content_Types].xml", "word/document.xml"}));
  // The end record is 22 bytes long without its comment, so the search reaches back 22 + 65 535 =
  // 65 557 bytes. Here the record starts 65 558 bytes from the end, one too far.
  EXPECT_EQ(DocxTextExtractor::zipEntryNames(archive + std::string(65536, 't')), std::nullopt);
  // With 21 bytes there is no room for even the smallest end record.
  EXPECT_EQ(DocxTextExtractor::zipEntryNames(archive.substr(0, 21)), std::nullopt);
}

TEST_F(DocxReadToolTest, RefusesADocumentPartThatUnpacksBeyondTheCap) {
  // 4 MiB of one letter compress to a few kilobytes.
  writeDocx(directory / "bomb.docx", "<w:p><w:r><w:t>" + std::string(4 * 1024 * 1024, 'a') + "</w:t></w:r></w:p>");
  // The file itself is far below the cap of 1 MiB used next, so only the unpacked size can cause
  // the refusal.
  EXPECT_LT(fs::file_size(directory / "bomb.docx"), 64u * 1024);
  const std::atomic<bool> running{false};
  try {
    DocxTextExtractor::extractText(directory / "bomb.docx", running, 1024 * 1024);
    ADD_FAILURE() << "the document was read";
  } catch (const DocxReadError& error) {
    EXPECT_EQ(error.domain(), "com.vorlane.kivo.plugin.docx-read.textutil");
    EXPECT_EQ(std::string(error.what()),
              "textutil conversion failed: word/document.xml unpacks to more than 1048576 bytes; the archive is "
              "refused as a possible zip bomb\n");
  }
  // The default cap lets the same file through. The result is 4 194 304 letters and the newline
  // that ends the paragraph.
  EXPECT_EQ(DocxTextExtractor::extractText(directory / "bomb.docx", running).size(), 4u * 1024 * 1024 + 1);

  // The flag is already set when the call begins. The same document was just read without trouble,
  // so the exception comes from the flag, and its type differs from that of a refused document.
  const std::atomic<bool> cancelled{true};
  EXPECT_THROW(DocxTextExtractor::extractText(directory / "bomb.docx", cancelled),
               kivo::platform::async::CancellationError);

  // So is an archive of more entries than the cap, before any of them is read.
  std::map<std::string, std::string> crowded{{"[Content_Types].xml", "<Types/>"},
                                             {"word/document.xml", documentXML("<w:p/>")}};
  // The count starts at the two entries already present and includes the cap itself, so the map
  // ends with 10 001 entries, one more than allowed.
  for (std::size_t i = crowded.size(); i <= DocxTextExtractor::maxEntries; ++i)
    crowded.emplace("f" + std::to_string(i), "");
  writeArchive(directory / "crowded.docx", crowded);
  EXPECT_EQ(read((directory / "crowded.docx").string()),
            "error: textutil conversion failed: the archive holds more than 10000 entries\n");
}

TEST_F(DocxReadToolTest, ThePluginRegistersTheToolAndRemovesIt) {
  kivo::kernel_core::KernelCoreContainer kernel;
  auto tools = std::make_shared<kivo::provider_tool_manager::DefaultToolManagerProviding>();
  // The provider is registered under its interface and before the boot, since the plugin finds the
  // tool manager through the kernel.
  kernel.registerProvider<kivo::provider_tool_manager::ToolManagerProviding>(tools);
  DocxReadPlugin plugin;
  plugin.onBoot(kernel);
  const auto tool = tools->tool("read_docx");
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->executionCapability(), kivo::kit_agent_tool::ToolExecutionCapability::serialSideEffect);
  EXPECT_EQ(tool->description(), "Extract text from a DOCX file and return its content.");
  plugin.onShutdown(kernel);
  EXPECT_FALSE(tools->tool("read_docx"));
  // A kernel without a tool manager must not make the boot throw; returning from the call is the
  // whole check.
  kivo::kernel_core::KernelCoreContainer bare;
  plugin.onBoot(bare);
}

}  // namespace

TEST_F(DocxReadToolTest, ElementsNestedAMillionDeepAreReadLikeAnyOthers) {
  // A few kilobytes on disk; walking it by recursion would run out of stack and end the server.
  constexpr int depth = 1000000;
  std::string body = "<w:p>";
  // Each level adds 5 characters for the opening tag and 6 for the closing one, hence 11 per
  // level.
  body.reserve(depth * 11 + 100);
  for (int i = 0; i < depth; ++i) body += "<w:r>";
  body += "<w:t>deep</w:t>";
  for (int i = 0; i < depth; ++i) body += "</w:r>";
  body += "</w:p><w:p><w:r><w:t>after</w:t></w:r></w:p>";
  writeDocx(directory / "deep.docx", body);
  EXPECT_LT(fs::file_size(directory / "deep.docx"), 256u * 1024);
  // The nesting leaves no trace in the text, and the second paragraph shows that the walk finds
  // its way out again.
  EXPECT_EQ(read((directory / "deep.docx").string()), "deep\nafter\n");
}
