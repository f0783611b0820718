// kivo-acp: the headless agent server. Standard output is the protocol channel.
#include <csignal>

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}
