#pragma once

#include <optional>

#include "ProviderACP/ACPInitialize.hpp"

namespace kivo::plugin_acp {

// Which file operations the client declared in its most recent `initialize`. One shared object:
// the protocol handler writes it, the file client and the plugin read it. Main actor only.
class ACPClientCapabilitiesStore {
 public:
  bool readTextFile = false;
  bool writeTextFile = false;

  // Each flag becomes true only when `fs` is present and declares it true; false in every other
  // case, so a later `initialize` replaces what an earlier one declared.
  void update(const std::optional<provider_acp::ACPFSClientCapabilities>& fs) {
    readTextFile = fs && fs->readTextFile.value_or(false);
    writeTextFile = fs && fs->writeTextFile.value_or(false);
  }

  // Both file operations are available.
  bool supportsFileSystem() const noexcept { return readTextFile && writeTextFile; }
};

}  // namespace kivo::plugin_acp
