#pragma once

#include "Platform/Http/URLError.hpp"

namespace kivo::platform::http::detail {

// The URL-loading code for a failed transfer: `curlCode` is the transport's result code (a CURLcode)
// and `osErrno` the system error of the failed socket call, 0 when there was none.
URLError::Code urlErrorCode(int curlCode, long osErrno) noexcept;

}  // namespace kivo::platform::http::detail
