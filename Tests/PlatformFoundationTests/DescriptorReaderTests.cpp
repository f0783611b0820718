#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/Foundation/DescriptorReader.hpp"

namespace descriptor_reader_tests {

// What each of two readings was handed.
struct Chunks {
  std::mutex lock;
  std::condition_variable changed;
  std::string first;
  std::string second;
  void add(std::string& into, std::string_view chunk) {
    std::lock_guard guard(lock);
    into.append(chunk);
    changed.notify_all();
  }
};

}  // namespace descriptor_reader_tests

// A handler may stop the reader and start it again with other handlers: the thread it was called
// on reads nothing more once it returns, so every later chunk goes to the new handlers.
TEST(DescriptorReader, AHandlerThatStartsItAgainLeavesOneThreadReading) {
  using descriptor_reader_tests::Chunks;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Chunks chunks;
  {
    kivo::platform::foundation::DescriptorReader reader(fds[0], "test-reader");
    reader.start(
        [&](std::string_view chunk) {
          reader.stop();
          reader.start(
              [&](std::string_view later) {
                chunks.add(chunks.second, later);
                return true;
              },
              nullptr);
          chunks.add(chunks.first, chunk);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));  // while the new thread reads
          return true;
        },
        nullptr);
    ASSERT_EQ(::write(fds[1], "a", 1), 1);
    {
      std::unique_lock wait(chunks.lock);
      ASSERT_TRUE(chunks.changed.wait_for(wait, std::chrono::seconds(10), [&] { return !chunks.first.empty(); }));
    }
    for (const char* byte : {"b", "c", "d"}) {
      ASSERT_EQ(::write(fds[1], byte, 1), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::unique_lock wait(chunks.lock);
    ASSERT_TRUE(chunks.changed.wait_for(wait, std::chrono::seconds(10), [&] { return chunks.second.size() == 3; }));
    EXPECT_EQ(chunks.first, "a");
    EXPECT_EQ(chunks.second, "bcd");
  }
  ::close(fds[0]);
  ::close(fds[1]);
}
