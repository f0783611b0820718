// Logs one line per level from the main thread and from a utility-class worker, one through a
// prebuilt message, one through a logger kept off standard error, and one through spdlog's default logger. Writes
// nothing itself. With "--reveal" private data is shown.
#include <spdlog/spdlog.h>

#include <cstring>
#include <string>
#include <thread>

#include "Platform/Log/CurrentThread.hpp"
#include "Platform/Log/LogSettings.hpp"
#include "Platform/Log/Logger.hpp"

using namespace kivo::platform::log;

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--reveal") == 0) setRevealPrivateData(true);
  Logger logger("com.vorlane.kivo.probe", "probe");
  std::string secret = "probe-secret";
  for (Level level : {Level::debug, Level::info, Level::notice, Level::error, Level::fault}) {
    logger.log(level, "main ", pub(toString(level)), " key=", priv(secret));
  }
  std::thread worker([&] {
    setCurrentThreadQualityOfService(QualityOfService::utility);
    logger.error("worker ", pub(42), " key=", priv(secret));
  });
  worker.join();
  logger.fault(msg("prebuilt key=", priv(secret)));
  Logger("com.vorlane.kivo.probe", "probe", Logger::Echo::none).fault("log only");
  spdlog::error("stray spdlog line");
  return 0;
}
