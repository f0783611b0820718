#pragma once

#include <curl/curl.h>

namespace kivo::platform::http::detail {

// The functions of libcurl the transfer thread calls, typed as the library's header declares them.
// The library is loaded when the first exchange needs it, so a run that sends no HTTP request
// never maps it (nor the TLS, compression and name-resolution libraries it brings along).
struct CurlLibrary {
  decltype(&::curl_global_init) globalInit;
  decltype(&::curl_global_cleanup) globalCleanup;
  decltype(&::curl_multi_init) multiInit;
  decltype(&::curl_multi_cleanup) multiCleanup;
  decltype(&::curl_multi_add_handle) multiAddHandle;
  decltype(&::curl_multi_remove_handle) multiRemoveHandle;
  decltype(&::curl_multi_perform) multiPerform;
  decltype(&::curl_multi_poll) multiPoll;
  decltype(&::curl_multi_wakeup) multiWakeup;
  decltype(&::curl_multi_info_read) multiInfoRead;
  decltype(&::curl_easy_init) easyInit;
  decltype(&::curl_easy_cleanup) easyCleanup;
  decltype(&::curl_easy_setopt) easySetopt;
  decltype(&::curl_easy_getinfo) easyGetinfo;
  decltype(&::curl_easy_pause) easyPause;
  decltype(&::curl_easy_strerror) easyStrerror;
  decltype(&::curl_slist_append) slistAppend;
  decltype(&::curl_slist_free_all) slistFreeAll;

  // "libcurl.so.4", loaded on the first call. Throws foundation::SharedLibraryError when it cannot
  // be loaded or lacks one of the functions.
  static const CurlLibrary& shared();
};

}  // namespace kivo::platform::http::detail
