#include "KivoLoggingKit/ThreadMarker.hpp"

namespace kivo::logging_kit {

std::string currentQosDescription() {
  if (platform::log::isMainThread()) return "🔥";
  switch (platform::log::currentThreadQualityOfService()) {
    case QualityOfService::userInteractive:
      return "🔥";
    case QualityOfService::userInitiated:
      return "2️⃣";
    case QualityOfService::utility:
      return "4️⃣";
    case QualityOfService::background:
      return "5️⃣";
    default:
      return "3️⃣";
  }
}

std::string description(QualityOfService qualityOfService, bool withName) {
  const char* marker = "6️⃣";
  const char* name = "Unknown";
  switch (qualityOfService) {
    case QualityOfService::userInteractive:
      marker = "🔥", name = "UserInteractive";
      break;
    case QualityOfService::userInitiated:
      marker = "2️⃣", name = "UserInitiated";
      break;
    case QualityOfService::default_:
      marker = "3️⃣", name = "Default";
      break;
    case QualityOfService::utility:
      marker = "4️⃣", name = "Utility";
      break;
    case QualityOfService::background:
      marker = "5️⃣", name = "Background";
      break;
    default:
      break;
  }
  return withName ? std::string(marker) + " " + name : std::string(marker);
}

}  // namespace kivo::logging_kit
