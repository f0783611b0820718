#pragma once

// The real kivo-acp executable driven line by line over pipes, as an editor drives it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::test {

class ACPClientProcess {
 public:
  // Starts the executable with `environment` added to this process's own.
  explicit ACPClientProcess(const std::map<std::string, std::string>& environment);
  // Starts `program` with `arguments` the same way (another line-speaking peer of a test).
  ACPClientProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment);
  ~ACPClientProcess();
  ACPClientProcess(const ACPClientProcess&) = delete;
  ACPClientProcess& operator=(const ACPClientProcess&) = delete;

  // Writes one line (a line feed is added).
  void send(const std::string& line);
  // Writes the bytes as they are.
  void write(std::string_view bytes);
  // The next line the server wrote, without its line feed; none when standard output ended or
  // nothing came within `guard` (a guard against hangs, not a timing expectation).
  std::optional<std::string> readLine(std::chrono::seconds guard = std::chrono::seconds(60));
  // Closes the server's standard input and waits for its exit status (killing it after `guard`).
  int closeInputAndWait(std::chrono::seconds guard = std::chrono::seconds(60));
  // Closes the server's standard input and returns at once.
  void closeInput();
  // Sends the server a signal.
  void sendSignal(int signalNumber);
  // Waits until standard error holds `text` (reading standard output meanwhile); false when the
  // server ended or `guard` passed first.
  bool waitForStandardError(const std::string& text, std::chrono::seconds guard = std::chrono::seconds(60));
  // Waits for the exit status (killing the server after `guard`): the exit code, or 128 plus the
  // signal that ended it.
  int wait(std::chrono::seconds guard = std::chrono::seconds(60));
  pid_t pid() const { return pid_; }
  // What /proc names the client's side of the channel ("pipe:[…]" of the server's standard input
  // and of its standard output).
  std::vector<std::string> channelNames() const;
  // Everything the server wrote to standard error up to its exit.
  const std::string& standardError() const { return standardError_; }
  // Standard output after the last line read, once the process has ended.
  const std::string& remainingOutput() const { return buffer_; }

 private:
  void drainError();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string buffer_;
  std::string standardError_;
};

// A fresh private home for one run of the server, as environment variables.
std::map<std::string, std::string> serverHomeEnvironment(const std::filesystem::path& root);

// The conversation store's directory below the versioned data root, whatever the version; empty
// when there is none.
std::filesystem::path conversationStoreDirectory(const std::filesystem::path& dataHome);

}  // namespace kivo::test
