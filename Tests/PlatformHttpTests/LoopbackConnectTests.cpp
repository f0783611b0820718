#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "HttpTestSupport.hpp"

using namespace kivo::platform::http;
using namespace kivo::platform::http::testing;
using namespace std::chrono_literals;

namespace {

// The local ports of this machine's IPv4 sockets that are still sending their opening handshake
// to 127.0.0.1:`port` (state SYN_SENT in /proc/net/tcp): one per connection attempt.
std::set<unsigned> attemptsTo(unsigned port) {
  char peer[16];
  std::snprintf(peer, sizeof peer, "0100007F:%04X", port);
  std::set<unsigned> ports;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "02" && remote == peer) ports.insert(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return ports;
}

int connectTo(const sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "connect";
  return fd;
}

}  // namespace

// A server on this machine whose listen queue is full drops a connection's opening handshake, and
// the system would send it again only a second later: the session makes a new attempt at once
// instead, and the request is answered once the server takes the connection.
TEST_F(HttpTest, AConnectionALocalServerHasNoRoomForIsAttemptedAgainAtOnce) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);  // room for one connection nobody has taken
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const unsigned port = ntohs(address.sin_port);
  const int filler = connectTo(address);

  std::set<unsigned> attempts;
  std::thread server([&] {
    // Bounded only against a hang: a new attempt is a new socket, the system's own retry is not.
    for (const auto until = std::chrono::steady_clock::now() + 5s;
         attempts.size() < 2 && std::chrono::steady_clock::now() < until;) {
      attempts.merge(attemptsTo(port));
      std::this_thread::sleep_for(2ms);
    }
    ::close(::accept(listener, nullptr, nullptr));
    const int connection = ::accept(listener, nullptr, nullptr);
    char request[4096];
    (void)::read(connection, request, sizeof request);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)::write(connection, answer.data(), answer.size());
    ::close(connection);
  });
  const auto result = run(session.data(URLRequest{.url = "http://127.0.0.1:" + std::to_string(port) + "/"}));
  server.join();
  ::close(filler);
  ::close(listener);

  EXPECT_GE(attempts.size(), 2u) << "the dropped handshake was left to the system's retry a second later";
  EXPECT_EQ(result.response.statusCode, 200);
  EXPECT_EQ(result.data, "ok");
}
