// One desktop application per session: a later launch's hand-off reaches the running instance
// whole, and what is too long for one is not taken.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "DesktopProgramSupport.hpp"
#include "kivo-desktop/SingleInstance.hpp"

namespace kivo::kivo_desktop {
namespace {

using program_testing::freshDataRoot;
using program_testing::privateRuntimeFolder;
using program_testing::serveUntil;

// XDG_RUNTIME_DIR names a private folder of its own while the fixture lives.
class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* before = std::getenv("XDG_RUNTIME_DIR")) previous_ = before;
    root_ = freshDataRoot();
    ::setenv("XDG_RUNTIME_DIR", privateRuntimeFolder(root_).c_str(), 1);
  }
  void TearDown() override {
    if (previous_) ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    program_testing::fs::remove_all(root_, ignored);
  }

 private:
  std::optional<std::string> previous_;
  program_testing::fs::path root_;
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsURLsToTheRunningOneWholeAndTooLongAHandOffIsNotTaken) {
  std::unique_ptr<SingleInstance> running;
  ASSERT_EQ(SingleInstance::claim({}, running), SingleInstance::Role::primary);
  ASSERT_TRUE(running);
  int handOvers = 0;
  QStringList received;
  running->onHandOver = [&](const QStringList& urls) {
    ++handOvers;
    received = urls;
  };

  const QString longURL = "kivo://open?path=/" + QString(1000, 'a');
  QStringList many;  // ≈40 KiB: read in several pieces
  for (int i = 0; i < 40; ++i) many << longURL + QString::number(i);
  QStringList tooMany;  // over 64 KiB
  for (int i = 0; i < 70; ++i) tooMany << longURL + QString::number(i);
  struct Case {
    const char* what;
    QStringList urls;
    bool taken;
    QStringList expected;
  };
  const Case cases[] = {
      {"a bare activate", {}, true, {}},
      {"one URL", {"kivo://open?path=/tmp/project"}, true, {"kivo://open?path=/tmp/project"}},
      {"URLs over several reads", many, true, many},
      {"more than a hand-off may say", tooMany, false, {}},
      {"a URL with a line break, left out", {"kivo://a\nb", "kivo://c"}, true, {"kivo://c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handOvers = 0;
    received = {"unchanged"};
    std::unique_ptr<SingleInstance> later;
    ASSERT_EQ(SingleInstance::claim(c.urls, later), SingleInstance::Role::handedOver);
    EXPECT_FALSE(later);
    if (c.taken) {
      ASSERT_TRUE(serveUntil([&] { return handOvers == 1; }));
      EXPECT_EQ(received, c.expected);
    } else {
      // The next hand-off is still taken, and nothing came before it.
      std::unique_ptr<SingleInstance> next;
      ASSERT_EQ(SingleInstance::claim({"kivo://after"}, next), SingleInstance::Role::handedOver);
      ASSERT_TRUE(serveUntil([&] { return handOvers == 1; }));
      EXPECT_EQ(received, QStringList{"kivo://after"});
    }
  }

  // Released, the session is free for the next launch, which runs as the first.
  running->release();
  std::unique_ptr<SingleInstance> next;
  EXPECT_EQ(SingleInstance::claim({}, next), SingleInstance::Role::primary);
  EXPECT_TRUE(next);
}

}  // namespace
}  // namespace kivo::kivo_desktop
