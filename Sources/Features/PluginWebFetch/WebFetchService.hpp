#pragma once
// One URL from the model in, one Markdown-flavoured text out: checks the URL, answers from the cache
// when it can, sends one GET, reports redirects instead of following them, refuses error statuses and
// formats the body by its content type (HTML to Markdown, JSON pretty-printed, text as it is, images
// and other binary bodies saved to the temporary directory). A prompt narrows the text down to the
// paragraphs that mention its keywords. Built afresh for every call; holds no state of its own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Async/Task.hpp"
#include "PluginWebFetch/WebFetchCache.hpp"
#include "PluginWebFetch/WebFetchFetching.hpp"

namespace kivo::plugin_web_fetch {

struct WebFetchService {
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  std::shared_ptr<const WebFetchFetching> fetcher;
  WebFetchCache* cache = nullptr;  // nothing looked up or stored without one
  std::filesystem::path tempDirectory;
  Clock now = [] { return std::chrono::system_clock::now(); };

  // Fails with WebFetchError, or with whatever the fetcher raised.
  platform::async::Task<std::string> fetch(std::string url, std::optional<std::string> prompt) const;

  // The pieces of the result, for the tool and its tests.
  static std::string sizeText(std::int64_t bytes);
  // The status line's reason phrase: the registered one ("OK", "Not Found"), else the class
  // ("Client Error").
  static std::string statusText(int code);
  static std::string filterByPrompt(const std::string& text, const std::optional<std::string>& prompt);
  // The name a binary body is saved under: the URL's last path component made safe as one file name.
  static std::string safeFileName(std::string_view lastPathComponent);
};

}  // namespace kivo::plugin_web_fetch
