// One line of an editor's ACP traffic: the JSON-RPC message, then its params or result read as the
// record its method names (every record the server or the client side reads), and the message
// and the records written and read back, which must give the same again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "Platform/Json/Json.hpp"
#include "PluginACP/ACPSessionUpdateParams.hpp"
#include "ProviderACP/ACPFileSystemRecords.hpp"
#include "ProviderACP/ACPInitialize.hpp"
#include "ProviderACP/ACPMessage.hpp"
#include "ProviderACP/ACPMethod.hpp"
#include "ProviderACP/ACPRequestPermission.hpp"
#include "ProviderACP/ACPSessionRecords.hpp"
#include "ProviderACP/JSONValueCoding.hpp"
#include "ProviderACP/SessionUpdate.hpp"

namespace acp = kivo::provider_acp;

namespace {

// Reads `value` as T; a refusal is a JsonError and nothing else. What was read is written again,
// and that form must read back as a record that writes the same form (the first writing may fill
// in what the protocol requires, such as a tool call's empty title).
template <class T>
void readAs(const acp::JSONValue& value) {
  T record;
  try {
    record = value.decoded<T>();
  } catch (const kivo::platform::json::JsonError&) {
    return;
  }
  const acp::JSONValue written = acp::JSONValue::encoding(record);
  if (!(acp::JSONValue::encoding(written.decoded<T>()) == written)) std::abort();
}

void readParams(std::string_view method, const acp::JSONValue& params) {
  namespace m = acp::ACPMethod;
  if (method == m::initialize) readAs<acp::ACPInitializeParams>(params);
  if (method == m::sessionNew) readAs<acp::ACPSessionNewParams>(params);
  if (method == m::sessionPrompt) readAs<acp::ACPPromptParams>(params);
  if (method == m::sessionLoad || method == m::sessionResume) readAs<acp::ACPSessionLoadParams>(params);
  if (method == m::sessionClose) readAs<acp::ACPSessionCloseParams>(params);
  if (method == m::sessionSetMode) readAs<acp::ACPSetModeParams>(params);
  if (method == m::sessionCancel) readAs<acp::ACPCancelParams>(params);
  if (method == m::sessionUpdate) readAs<kivo::plugin_acp::ACPSessionUpdateParams>(params);
  if (method == m::sessionRequestPermission) readAs<acp::ACPRequestPermissionParams>(params);
  if (method == m::fsReadTextFile) readAs<acp::ACPReadTextFileParams>(params);
  if (method == m::fsWriteTextFile) readAs<acp::ACPWriteTextFileParams>(params);
}

// A result says nothing of its method: every result record is tried.
void readResult(const acp::JSONValue& result) {
  readAs<acp::ACPInitializeResult>(result);
  readAs<acp::ACPSessionNewResult>(result);
  readAs<acp::ACPPromptResult>(result);
  readAs<acp::ACPRequestPermissionResult>(result);
  readAs<acp::ACPReadTextFileResult>(result);
  readAs<acp::SessionUpdate>(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::optional<acp::ACPMessage> message;
  try {
    message = acp::ACPMessage::decoded(line);
  } catch (const kivo::platform::json::JsonError&) {
    return 0;
  }
  if (!(acp::ACPMessage::decoded(message->encoded()) == *message)) std::abort();
  (void)acp::JSONValue::parse(line).dump();

  if (const auto* request = message->asRequest(); request && request->params) {
    readParams(request->method, *request->params);
  } else if (const auto* notification = message->asNotification(); notification && notification->params) {
    readParams(notification->method, *notification->params);
  } else if (const auto* response = message->asResponse(); response && response->result) {
    readResult(*response->result);
  }
  return 0;
}
