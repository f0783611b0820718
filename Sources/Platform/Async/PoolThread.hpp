#pragma once

namespace kivo::platform::async {

// Whether the calling thread is a worker pool's thread (for the executors built on the pool).
bool isWorkerPoolThread() noexcept;

}  // namespace kivo::platform::async
