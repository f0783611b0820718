// A second server process for the tests: opens the conversation store in the given directory and
// creates the given number of conversations in it, one unit of work each.
//
//   ConversationStoreWriter <directory> <first number> <count>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "PluginConversationManager/ConversationStore.hpp"

using namespace kivo::plugin_conversation_manager;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  try {
    auto store = ConversationStore::open(argv[1]);
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    store->executor()->dispatchSync([&] {
      for (int n = first; n < first + count; ++n) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
        store->insertConversation({.id = *kivo::platform::foundation::UUID::parse(id),
                                   .title = "conversation " + std::to_string(n),
                                   .createdAt = kivo::platform::foundation::Date::now()});
      }
    });
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
