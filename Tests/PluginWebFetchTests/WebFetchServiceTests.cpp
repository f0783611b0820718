/*
 * Tests the fetch service from URL check to formatted answer, and the fetcher that connects it to
 * the kernel's network service. Most tests queue responses in a scripted fetcher, run one fetch on
 * a hand-pumped main actor and compare the returned Markdown or the error text. A clock that steps
 * 40 ms per reading makes durations exact, and a cache owned by the fixture keeps tests apart.
 * Later tests use a loopback HTTP server or a failing network service to cover decompression, the
 * body limit and error translation. Files saved for binary bodies land in the real temporary
 * directory, so the tests delete them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginWebFetch/WebFetchError.hpp"
#include "PluginWebFetch/WebFetchService.hpp"
#include "ProviderNetwork/DefaultNetworkProviding.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::http::HTTPHeaders;
using namespace kivo::plugin_web_fetch;
using namespace std::chrono_literals;

// Answers each request with the next scripted result and records the requests.
struct ScriptedFetcher : WebFetchFetching {
  // Consumed from the front, so tests queue answers in the order of their fetches.
  mutable std::deque<WebFetchResult> answers;
  mutable std::vector<WebFetchRequest> requests;

  Task<WebFetchResult> fetch(WebFetchRequest request) const override {
    requests.push_back(request);
    // The co_return below makes this function a coroutine, so the exception travels in the task
    // and appears when the result is read. An unplanned request thus shows up as a failed fetch.
    if (answers.empty()) throw std::runtime_error("no answer scripted");
    auto answer = answers.front();
    answers.pop_front();
    co_return answer;
  }
};

// Leaving out url gives a response that does not say where it came from; links are then resolved
// without that help.
WebFetchResult answer(int status, HTTPHeaders headers, std::string body,
                      std::optional<std::string> url = std::nullopt) {
  return WebFetchResult{std::move(body), WebFetchResponse{status, std::move(headers), std::move(url)}};
}

struct WebFetchServiceTest : ::testing::Test {
  ScopedMainActor main;
  std::shared_ptr<ScriptedFetcher> fetcher = std::make_shared<ScriptedFetcher>();
  WebFetchCache cache{50, 900};
  fs::path temp = kivo::platform::paths::temporaryDirectory();
  // Every reading of the clock is 40 ms after the one before.
  std::shared_ptr<std::chrono::system_clock::time_point> clock =
      std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::time_point{} + 1000000s);

  // Builds a new service per call, all sharing the fixture's fetcher, cache and clock. With cached
  // false the service gets a null cache and asks the fetcher each time.
  WebFetchService service(bool cached = true) {
    // The lambda holds its own reference to the clock instead of capturing the fixture.
    auto time = clock;
    return WebFetchService{fetcher, cached ? &cache : nullptr, temp, [time] {
                             *time += 40ms;
                             return *time;
                           }};
  }

  // Runs one fetch to its end; an error inside the task is rethrown by result().
  std::string fetch(const std::string& url, std::optional<std::string> prompt = std::nullopt, bool cached = true) {
    auto handle = kivo::platform::async::spawn(service(cached).fetch(url, std::move(prompt)));
    main.runUntilIdle();
    return handle.result();
  }

  std::string failure(const std::string& url) {
    try {
      fetch(url);
    } catch (const std::exception& error) {
      return error.what();
    }
    // A fetch that unexpectedly succeeds returns this marker, so the comparison in the test fails
    // with a readable message.
    return "(no failure)";
  }
};

TEST_F(WebFetchServiceTest, ChecksTheURLBeforeSendingAnything) {
  // White space alone counts as no URL, the same error as a missing argument.
  EXPECT_EQ(failure(" \n "), "Missing required 'url' parameter");
  EXPECT_EQ(failure("ftp://example.com/f"), "Only HTTP/HTTPS URLs are supported");
  EXPECT_EQ(failure("example.com/page"), "Only HTTP/HTTPS URLs are supported");
  // The message quotes the input untrimmed, with its outer spaces, although the check itself works
  // past them.
  EXPECT_EQ(failure(" http://exa mple.com "), "Invalid URL format:  http://exa mple.com ");
  EXPECT_TRUE(fetcher->requests.empty());
}

TEST_F(WebFetchServiceTest, ConvertsAPageSendsTheFixedHeadersAndAnswersAgainFromTheCache) {
  // The lower-case header name must still be found, and the response's URL is the base that turns
  // /docs into an absolute link.
  fetcher->answers.push_back(answer(200, {{"content-type", "text/html; charset=utf-8"}},
                                    "<h1>Title</h1><p>See <a href=\"/docs\">the docs</a>.</p>",
                                    "https://example.com/a/page.html"));
  const std::string result = fetch("  HTTPS://example.com/a/page.html ");
  // The size is that of the raw HTML: 14 bytes of heading and 40 of paragraph make 54. The
  // duration is one clock step, so an extra clock reading between start and end would turn it into
  // 80ms.
  EXPECT_EQ(result,
            "## Web Fetch Result\n\n**URL**: https://example.com/a/page.html\n**Status**: 200 OK\n"
            "**Duration**: 40ms\n**Size**: 54 bytes\n\n---\n### Content (Markdown)\n\n"
            "# Title\n\nSee [the docs](https://example.com/docs).");
  ASSERT_EQ(fetcher->requests.size(), 1u);
  const auto& request = fetcher->requests.front();
  // The spaces are trimmed off, but the capital scheme is sent as written.
  EXPECT_EQ(request.url, "HTTPS://example.com/a/page.html");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.timeout, 60);
  EXPECT_EQ(request.headers, (HTTPHeaders{{"User-Agent",
                                           "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, "
                                           "like Gecko) Chrome/120.0.0.0 Safari/537.36"},
                                          {"Accept", "text/html, text/plain, application/json, */*"},
                                          {"Accept-Encoding", "gzip, deflate"}}));

  // The untrimmed and the trimmed URL share one cache entry. The prompt is new in this call, so
  // the cache must hold the whole page and filter on reading: "# Title" lacks the word docs and
  // drops out, the second paragraph stays.
  const std::string again = fetch("HTTPS://example.com/a/page.html", std::string("docs"));
  EXPECT_EQ(fetcher->requests.size(), 1u);
  EXPECT_TRUE(again.starts_with("## Web Fetch Result (Cached)\n\n**Status**: 200\n**Size**: 54 bytes\n**Cached at**: "))
      << again;
  EXPECT_TRUE(
      again.ends_with("\n\n---\n### Extracted Content (Prompt: docs)\n\nSee [the docs](https://example.com/docs)."))
      << again;
}

TEST_F(WebFetchServiceTest, ReportsRedirectsWithoutFollowingOrCachingThem) {
  // Three forms of Location: a path, resolved against the request's host; a host without a scheme,
  // which takes the scheme of the request; and a scheme that is refused.
  fetcher->answers.push_back(answer(301, {{"Location", "/new"}}, ""));
  fetcher->answers.push_back(answer(302, {{"location", "//other.org/x"}}, ""));
  fetcher->answers.push_back(answer(302, {{"Location", "mailto:a@b.c"}}, ""));
  // An empty prompt is still a prompt and is repeated in the advice; the next call passes none,
  // and its prompt line stays blank.
  EXPECT_EQ(fetch("https://example.com/old", std::string("")),
            "## Redirect Detected\n\n**Original URL**: https://example.com/old\n**Redirect URL**: "
            "https://example.com/new\n**Status**: 301 Moved Permanently\n\n---\n\nThe URL redirects within the same "
            "domain. Please use `web_fetch` again with the new URL:\n- url: \"https://example.com/new\"\n- prompt: "
            "\"\"\n");
  EXPECT_EQ(fetch("http://example.com/old"),
            "## Redirect Detected\n\n**Original URL**: http://example.com/old\n**Redirect URL**: http://other.org/x\n"
            "**Status**: 302 Found\n\n---\n\n⚠️ **Cross-domain redirect detected**\n\nThe URL redirects to a "
            "different domain. Please use `web_fetch` again with the new URL:\n- url: \"http://other.org/x\"\n\n");
  // This URL is the one that got the 301 above. Had that answer been cached, the third script
  // entry would not be reached and the request count would stay at 2.
  EXPECT_EQ(failure("https://example.com/old"), "Redirect target uses an unsupported URL scheme: mailto:a@b.c");
  EXPECT_EQ(fetcher->requests.size(), 3u);
}

TEST_F(WebFetchServiceTest, RefusesErrorStatuses) {
  fetcher->answers.push_back(answer(404, {}, "missing"));
  // 304 lies in the 3xx range but names no new location, so it is refused like an error instead of
  // being reported as a redirect.
  fetcher->answers.push_back(answer(304, {}, ""));
  EXPECT_EQ(failure("https://example.com/a"), "HTTP 404 - Not Found");
  EXPECT_EQ(failure("https://example.com/b"), "HTTP 304 - Not Modified");
  // The registered phrase as people read it; a code without one reads as its class.
  const std::pair<int, const char*> phrases[] = {{200, "OK"},          {203, "Non-Authoritative Information"},
                                                 {414, "URI Too Long"}, {418, "Client Error"},
                                                 {505, "HTTP Version Not Supported"}, {599, "Server Error"}};
  for (const auto& [code, phrase] : phrases) EXPECT_EQ(WebFetchService::statusText(code), phrase) << code;
}

// Each case fixes the complete output, so a change to any heading, blank line or field order shows
// here. JSON answers carry no URL line, which is why they do not start with the common head.
TEST_F(WebFetchServiceTest, FormatsTheBodyByItsContentType) {
  const std::string head =
      "## Web Fetch Result\n\n**URL**: https://example.com/r\n**Status**: 200 OK\n"
      "**Duration**: 40ms\n";
  // Sizes count the bytes received, before decoding: the Latin-1 "café" is 4 bytes although its
  // UTF-8 output takes 5. The first case shows that bytes valid as UTF-8 are read as such even
  // under another declared charset. JSON objects are printed with sorted keys, so "a" comes before
  // "b", and a bare number is shown but marked as invalid.
  const struct {
    const char* name;
    std::string contentType;  // empty: no header
    std::string body;
    std::string expected;
  } cases[] = {
      {"capitals and a declared charset on UTF-8 bytes", "TEXT/HTML; CHARSET=\"ISO-8859-1\"", "<p>caf\xC3\xA9</p>",
       head + "**Size**: 12 bytes\n\n---\n### Content (Markdown)\n\ncaf\xC3\xA9"},
      {"Latin-1 bytes", "text/plain; charset=iso-8859-1", "caf\xE9",
       head + "**Size**: 4 bytes\n**Content-Type**: Plain Text\n\n---\ncaf\xC3\xA9\n"},
      {"no content type", "", "plain", head + "**Size**: 5 bytes\n**Content-Type**: Plain Text\n\n---\nplain\n"},
      {"sniffed HTML", "application/octet-stream", "<body>x</body>",
       head + "**Size**: 14 bytes\n\n---\n### Content (Markdown)\n\nx"},
      {"upper-case tags are not sniffed", "application/octet-stream", "<BODY>x</BODY>",
       head + "**Size**: 14 bytes\n**Content-Type**: Plain Text\n\n---\n<BODY>x</BODY>\n"},
      {"JSON", "application/json", "{\"b\":1,\"a\":[true]}",
       "## Web Fetch Result\n\n**Status**: 200 OK\n**Duration**: 40ms\n**Size**: 18 bytes\n**Content-Type**: "
       "JSON\n\n---\n```json\n{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}\n```"},
      {"a bare JSON number", "application/json", "42",
       "## Web Fetch Result\n\n**Status**: 200 OK\n**Duration**: 40ms\n**Size**: 2 bytes\n**Content-Type**: "
       "JSON\n\n---\n```json\n42\n```\n\n(Note: Invalid JSON format)"},
  };
  for (const auto& c : cases) {
    HTTPHeaders headers;
    if (!c.contentType.empty()) headers.add("Content-Type", c.contentType);
    // All cases use the same URL, which works because caching is off; a cached first answer would
    // be repeated for the rest.
    fetcher->answers.push_back(answer(200, headers, c.body));
    EXPECT_EQ(fetch("https://example.com/r", std::nullopt, false), c.expected) << c.name;
  }
  // A lone 0xE9 begins a UTF-8 sequence that never ends. The header declares UTF-8, so there is no
  // falling back to Latin-1 and the fetch fails.
  fetcher->answers.push_back(answer(200, {{"Content-Type", "text/plain; charset=utf-8"}}, "caf\xE9"));
  EXPECT_EQ(failure("https://example.com/undecodable"), "Could not decode text content");
}

TEST_F(WebFetchServiceTest, SavesBinaryBodiesUnderASafeNameReadableByTheUserAlone) {
  // The length is given because the body holds a zero byte; built from the literal alone, the
  // string would stop after "%PDF".
  fetcher->answers.push_back(answer(200, {{"Content-Type", "application/pdf"}}, std::string("%PDF\0\xFF", 6)));
  // The last path segment decodes to "../../etc/passwd". Used as it is, that would lead out of the
  // temporary directory.
  const std::string result = fetch("https://example.com/docs/..%2F..%2Fetc%2Fpasswd", std::nullopt, false);
  const std::string marker = "**Binary content saved to**: ";
  const auto at = result.find(marker);
  ASSERT_NE(at, std::string::npos) << result;
  // Takes the text between the marker and the end of its line.
  const fs::path path = result.substr(at + marker.size(), result.find('\n', at) - at - marker.size());
  EXPECT_EQ(path.parent_path(), temp);
  EXPECT_TRUE(path.filename().string().starts_with("webfetch-"));
  // The slashes became underscores and the leading dots are gone, which leaves one plain name
  // inside the directory. The part before it varies, so only both ends are compared.
  EXPECT_TRUE(path.filename().string().ends_with("-_.._etc_passwd")) << path;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits; 0600 means read and write for the owner and nothing for
  // group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream file(path, std::ios::binary);
  // Read in binary and compared with its length, so a write that stopped at the zero byte would be
  // noticed.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), std::string("%PDF\0\xFF", 6));
  fs::remove(path);

  EXPECT_EQ(WebFetchService::safeFileName(""), "downloaded-file");
  EXPECT_EQ(WebFetchService::safeFileName(".."), "downloaded-file");
  // The literal is split because "c" is a hex digit and would otherwise be taken into the \x01
  // escape. Backslash and control character each become one underscore.
  EXPECT_EQ(WebFetchService::safeFileName("a\\b\x01"
                                          "c"),
            "a_b_c");
  // Long names are cut to 200 bytes, 300 here.
  EXPECT_EQ(WebFetchService::safeFileName(std::string(300, 'x')).size(), 200u);

  fetcher->answers.push_back(answer(200, {{"Content-Type", "image/png"}}, "\x89PNG"));
  // Images take the same way to disk but have a marker of their own, and the file keeps the
  // extension from the URL.
  const std::string image = fetch("https://example.com/i.png", std::nullopt, false);
  const std::string imageMarker = "**Image saved to**: ";
  const auto imageAt = image.find(imageMarker);
  ASSERT_NE(imageAt, std::string::npos) << image;
  const fs::path imagePath =
      image.substr(imageAt + imageMarker.size(), image.find('\n', imageAt) - imageAt - imageMarker.size());
  EXPECT_EQ(imagePath.extension(), ".png");
  EXPECT_TRUE(fs::exists(imagePath));
  fs::remove(imagePath);
}

TEST_F(WebFetchServiceTest, SizesAndPromptFiltering) {
  // Units change exactly at 1024 and at 1024 * 1024; below the first, bytes are printed without a
  // decimal.
  EXPECT_EQ(WebFetchService::sizeText(1023), "1023 bytes");
  EXPECT_EQ(WebFetchService::sizeText(1024), "1.0 KB");
  EXPECT_EQ(WebFetchService::sizeText(1048576), "1.0 MB");

  const std::string text = "one\n\ntwo Swift\n\n三\n\n四五 here\n\nfive\n\nsix";
  // Words are split at the comma and compared without regard to case. Paragraphs are the unit of
  // selection, so the whole of "two Swift" is returned.
  EXPECT_EQ(WebFetchService::filterByPrompt(text, std::string("SWIFT, or")),
            "### Extracted Content (Prompt: SWIFT, or)\n\ntwo Swift");
  EXPECT_EQ(WebFetchService::filterByPrompt(text, std::string("四五")),
            "### Extracted Content (Prompt: 四五)\n\n四五 here");
  // Neither word occurs in the text, so the first five of the six paragraphs are shown with a
  // note, and "six" is left out.
  EXPECT_EQ(WebFetchService::filterByPrompt(text, std::string("to be")),
            "### Extracted Content (Prompt: to be)\n\none\n\ntwo Swift\n\n三\n\n四五 here\n\nfive\n\n"
            "[Note: No specific match found for prompt, showing first paragraphs]");
  // An empty prompt filters nothing and adds no heading.
  EXPECT_EQ(WebFetchService::filterByPrompt(text, std::string("")), text);
}

// Through the network service against a loopback server: a gzip body is decoded although the
// request names its own Accept-Encoding.
TEST_F(WebFetchServiceTest, DecodesCompressedBodiesOverHTTP) {
  kivo::test::FakeHttpServer server;
  // The compressed body contains zero bytes, hence the explicit length of 74.
  const std::string zipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\xc9\x28\xc9\xcd\xb1\xb3\x49\xca\x4f\xa9\xb4\xb3\xc9\x30\xb4\x8b"
      "\xca\x2c\x28\x48\x4d\xb1\xd1\x07\x32\x6d\x12\x15\x32\x8a\x52\xd3\x6c\x95\xf4\xf3\x52\x2b\x4a\x94\xec\x40\xa4"
      "\x8d\x7e\xa2\x9d\x8d\x3e\x44\xb5\x3e\x58\x2b\x00\x3d\x92\xbe\xac\x41\x00\x00\x00",
      74);
  server.enqueue(kivo::test::Reply::status(200)
                     .header("Content-Type", "text/html")
                     .header("Content-Encoding", "gzip")
                     .body(zipped));
  // No clock is passed here, so the duration is unpredictable and the checks below look at the end
  // and the size line alone.
  WebFetchService real{
      std::make_shared<KernelWebFetchFetcher>(std::make_shared<kivo::provider_network::DefaultNetworkProviding>()),
      nullptr, temp};
  auto handle = kivo::platform::async::spawn(real.fetch(server.url("/page"), std::nullopt));
  main.runUntilIdle();
  const std::string result = handle.result();
  EXPECT_TRUE(result.ends_with("### Content (Markdown)\n\n# Zipped\n\n[next](" + server.url("/next") + ")")) << result;
  // 74 bytes are sent and 65 reported: the size is that of the decoded body.
  EXPECT_NE(result.find("**Size**: 65 bytes"), std::string::npos) << result;
}

}  // namespace

namespace {

TEST_F(WebFetchServiceTest, ABodyAboveTheSessionsLimitFailsWithAClearError) {
  kivo::test::FakeHttpServer server;
  server.enqueue(kivo::test::Reply::status(200).header("Content-Type", "text/plain").body(std::string(4096, 'x')));
  kivo::platform::http::URLSessionConfiguration configuration;
  // The body is four times this limit, so the transfer must fail instead of returning the first
  // 1024 bytes.
  configuration.maximumBodyBytes = 1024;
  WebFetchService limited{std::make_shared<KernelWebFetchFetcher>(
                              std::make_shared<kivo::provider_network::DefaultNetworkProviding>(configuration)),
                          nullptr, temp};
  auto handle = kivo::platform::async::spawn(limited.fetch(server.url("/big"), std::nullopt));
  main.runUntilIdle();
  // The inner catch checks the message and rethrows. Without the rethrow EXPECT_THROW would see
  // nothing thrown, and without any error it fails as well.
  EXPECT_THROW(
      {
        try {
          handle.result();
        } catch (const std::exception& error) {
          EXPECT_STREQ(error.what(), "The resource exceeds the maximum size.");
          throw;
        }
      },
      std::exception);
}

}  // namespace

namespace {

using kivo::provider_network::HTTPNetworkError;
using kivo::provider_network::HTTPRequest;
using kivo::provider_network::HTTPResponse;

// A network service that records what it is sent and fails with the error it is given.
struct FailingNetwork final : kivo::provider_network::NetworkProviding {
  // Kept so that tests can inspect the translated request, which is recorded before the failure.
  std::vector<HTTPRequest> sent;
  HTTPNetworkError error;
  explicit FailingNetwork(HTTPNetworkError failure) : error(std::move(failure)) {}
  Task<HTTPResponse> send(HTTPRequest request) override {
    sent.push_back(std::move(request));
    throw error;
    // Not reached, but its co_return makes send a coroutine: the error is then stored in the task
    // instead of being thrown at the caller of send.
    co_return HTTPResponse{};
  }
  Task<void> stream(HTTPRequest, ResponseHandler, EventHandler) override { co_return; }
};

// The service judges statuses itself, so an error that carries one has to come back as an ordinary
// response. Here 429 and its headers survive, and the body is empty because the error brings none.
TEST_F(WebFetchServiceTest, TheKernelFetcherTurnsAStatusErrorIntoTheResponseItCarries) {
  auto refusing = std::make_shared<FailingNetwork>(
      HTTPNetworkError("https://example.com/a", 429, {{"Retry-After", "5"}}, std::nullopt, std::nullopt, std::nullopt));
  const KernelWebFetchFetcher fetcher(refusing);
  WebFetchRequest request{"https://example.com/a", "BREW", {{"Accept", "text/html"}}, std::nullopt, 60};
  auto handle = kivo::platform::async::spawn(fetcher.fetch(request));
  main.runUntilIdle();
  const WebFetchResult result = handle.result();
  EXPECT_EQ(result.response.statusCode, 429);
  // Looked up in lower case although it was set as "Retry-After": header names ignore case.
  EXPECT_EQ(result.response.headers.value("retry-after"), "5");
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(result.response.url, "https://example.com/a");
  ASSERT_EQ(refusing->sent.size(), 1u);
  EXPECT_EQ(refusing->sent[0].method, kivo::provider_network::HTTPMethod::get);  // an unknown method is a GET
  EXPECT_EQ(refusing->sent[0].headers.at("Accept"), "text/html");

  // Without a status the error passes through unchanged, and no URL is no request.
  auto failing = std::make_shared<FailingNetwork>(
      HTTPNetworkError("https://example.com/b", std::nullopt, {}, std::nullopt, "Non-HTTP response", std::nullopt));
  const KernelWebFetchFetcher passing(failing);
  auto failed = kivo::platform::async::spawn(passing.fetch(WebFetchRequest{"https://example.com/b"}));
  // A request without a URL must fail before the network is asked; the single entry in sent at the
  // end proves it.
  auto empty = kivo::platform::async::spawn(passing.fetch(WebFetchRequest{}));
  main.runUntilIdle();
  EXPECT_THROW(failed.result(), HTTPNetworkError);
  EXPECT_THROW(empty.result(), WebFetchError);
  EXPECT_EQ(failing->sent.size(), 1u);
}

}  // namespace
