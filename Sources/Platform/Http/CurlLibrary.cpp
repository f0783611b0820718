#include "Platform/Http/CurlLibrary.hpp"

#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::platform::http::detail {

namespace {

CurlLibrary load() {
  const foundation::SharedLibrary library("libcurl.so.4");
  CurlLibrary curl{};
  library.bind(curl.globalInit, "curl_global_init");
  library.bind(curl.globalCleanup, "curl_global_cleanup");
  library.bind(curl.multiInit, "curl_multi_init");
  library.bind(curl.multiCleanup, "curl_multi_cleanup");
  library.bind(curl.multiAddHandle, "curl_multi_add_handle");
  library.bind(curl.multiRemoveHandle, "curl_multi_remove_handle");
  library.bind(curl.multiPerform, "curl_multi_perform");
  library.bind(curl.multiPoll, "curl_multi_poll");
  library.bind(curl.multiWakeup, "curl_multi_wakeup");
  library.bind(curl.multiInfoRead, "curl_multi_info_read");
  library.bind(curl.easyInit, "curl_easy_init");
  library.bind(curl.easyCleanup, "curl_easy_cleanup");
  library.bind(curl.easySetopt, "curl_easy_setopt");
  library.bind(curl.easyGetinfo, "curl_easy_getinfo");
  library.bind(curl.easyPause, "curl_easy_pause");
  library.bind(curl.easyStrerror, "curl_easy_strerror");
  library.bind(curl.slistAppend, "curl_slist_append");
  library.bind(curl.slistFreeAll, "curl_slist_free_all");
  return curl;
}

}  // namespace

const CurlLibrary& CurlLibrary::shared() {
  // A failed load leaves the initialisation undone, so a later call tries (and fails) again.
  static const CurlLibrary library = load();
  return library;
}

}  // namespace kivo::platform::http::detail
