#pragma once

#include <cstdint>
#include <string_view>

namespace kivo::platform::log {

// The quality-of-service class a thread runs at. Threads start as `unspecified`; the async layer
// tags its worker threads, and log records carry the class of the thread that wrote them.
enum class QualityOfService { userInteractive, userInitiated, default_, utility, background, unspecified };

std::string_view toString(QualityOfService qualityOfService);

void setCurrentThreadQualityOfService(QualityOfService qualityOfService);
QualityOfService currentThreadQualityOfService();

// The main thread is the process's initial thread, unless another thread has since called
// `markCurrentThreadAsMain()` (tests that drive a main loop on a thread of their own). There is
// exactly one main thread at a time: calling the marker on the initial thread makes it main again.
bool isMainThread();
void markCurrentThreadAsMain();

// The kernel's id of the calling thread.
std::int64_t currentThreadID();

}  // namespace kivo::platform::log
