// The floor of the start-up benchmark: the least a C++ program on this machine does to answer the
// protocol. It reads one request per line and answers each with an empty result under the
// request's id (an `initialize` answer carries the protocol version), and exits at the end of input.
#include <iostream>
#include <string>

namespace {

// The text of the request's "id" value (a number or a quoted string), or "null".
std::string idOf(const std::string& line) {
  const auto key = line.find("\"id\"");
  if (key == std::string::npos) return "null";
  auto start = line.find(':', key);
  if (start == std::string::npos) return "null";
  start = line.find_first_not_of(" \t", start + 1);
  if (start == std::string::npos) return "null";
  const auto end = line[start] == '"' ? line.find('"', start + 1) + 1 : line.find_first_of(",} \t", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    const bool initialize = line.find("\"initialize\"") != std::string::npos;
    const std::string result = initialize ? R"({"protocolVersion":1})" : R"({"sessionId":"floor"})";
    std::cout << R"({"jsonrpc":"2.0","id":)" << idOf(line) << R"(,"result":)" << result << "}\n" << std::flush;
  }
  return 0;
}
