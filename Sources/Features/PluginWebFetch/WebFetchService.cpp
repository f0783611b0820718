/*
 * Turns one web address into Markdown text for the model. A fetch checks the URL, tries the cache
 * and otherwise awaits the fetcher; a redirect that names a target becomes a report, other
 * statuses outside 2xx are thrown, and a body is formatted by media type, with images and binaries
 * written to the temporary directory. The whole formatted text is cached and the prompt filter
 * runs last, so one entry can serve different prompts. The kernel-backed fetcher at the end
 * translates to and from the network service's types.
 */
#include "PluginWebFetch/WebFetchService.hpp"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <boost/url.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Foundation/WriteAll.hpp"
#include "Platform/Http/HTTPStatus.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginWebFetch/HTMLToMarkdownConverter.hpp"
#include "PluginWebFetch/WebFetchError.hpp"
#include "ProviderNetwork/NetworkProviding.hpp"

namespace kivo::plugin_web_fetch {
namespace {

namespace unicode = platform::unicode;

// The pattern must consume exactly one double. Output beyond 63 characters would be cut, not
// overflow the buffer.
std::string format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

// ---- Text decoding ------------------------------------------------------------------------------

// The body in a character set the registry knows, strictly (any unmappable byte fails).
std::optional<std::string> decodeStrictly(const std::string& body, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status) || !converter) return std::nullopt;
  // By default ICU replaces bad bytes with a substitution character and reports success; the stop
  // callback makes them an error instead.
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  icu::UnicodeString text;
  // Leaves room for two UTF-16 units per input byte plus a small reserve, so the text is converted
  // in a single pass.
  const int32_t capacity = static_cast<int32_t>(body.size()) * 2 + 16;
  UChar* buffer = text.getBuffer(capacity);
  const int32_t length =
      ucnv_toUChars(converter, buffer, capacity, body.data(), static_cast<int32_t>(body.size()), &status);
  // The buffer has to be released before the string is used again, also on failure, where length 0
  // leaves it empty.
  text.releaseBuffer(U_SUCCESS(status) ? length : 0);
  ucnv_close(converter);
  if (U_FAILURE(status)) return std::nullopt;
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

// Compares ICU's canonical converter name, so aliases such as "utf8" count as well. An unknown
// name gives false.
bool namesUTF8(const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status) || !converter) return false;
  const bool utf8 = std::strcmp(ucnv_getName(converter, &status), "UTF-8") == 0;
  ucnv_close(converter);
  return utf8;
}

bool knownCharset(const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset.c_str(), &status);
  if (converter) ucnv_close(converter);
  return U_SUCCESS(status) && converter;
}

// UTF-8 first, then the declared character set, then ASCII.
std::optional<std::string> decodeText(const std::string& body, const std::optional<std::string>& charset) {
  // Valid UTF-8 wins over the declared set, so a UTF-8 page labelled ISO-8859-1 is still read as
  // UTF-8.
  if (unicode::isValidUTF8(body)) return body;
  // A declared UTF-8 is skipped because the body has just failed that check. A lone byte 0xE9
  // declared as ISO-8859-1 gets here and decodes to "é".
  if (charset && !namesUTF8(*charset)) {
    if (auto decoded = decodeStrictly(body, *charset)) return decoded;
  }
  // ASCII is a subset of UTF-8: a body that is not UTF-8 is not ASCII either.
  return std::nullopt;
}

struct ContentType {
  std::string mediaType;
  std::optional<std::string> charset;
};

// Strips single and double quotes from both ends without requiring a matching pair; text made only
// of quotes becomes empty.
std::string trimQuotes(std::string text) {
  const auto first = text.find_first_not_of("\"'");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of("\"'");
  return text.substr(first, last - first + 1);
}

// Splits the header at semicolons and ignores empty pieces. 'Text/HTML; Charset="ISO-8859-1"'
// gives the media type "text/html" and the charset ISO-8859-1; an empty header counts as
// text/plain.
ContentType parseContentType(const std::string& contentType) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (from <= contentType.size()) {
    // Without a further semicolon the end of the string closes the last piece, and from then moves
    // past the size and ends the loop.
    const std::size_t semicolon = std::min(contentType.find(';', from), contentType.size());
    if (semicolon > from) pieces.push_back(contentType.substr(from, semicolon - from));
    from = semicolon + 1;
  }
  ContentType result;
  result.mediaType = pieces.empty() ? "text/plain" : unicode::lowercased(unicode::trimWhitespace(pieces.front()));
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string piece = unicode::trimWhitespace(pieces[i]);
    if (!unicode::lowercased(piece).starts_with("charset=")) continue;
    const std::string value = trimQuotes(unicode::trimWhitespace(piece.substr(8)));
    // A name ICU can't open is dropped here, and the break below means the first charset parameter
    // decides even then.
    if (!value.empty() && knownCharset(value)) result.charset = value;
    break;
  }
  return result;
}

// ---- Result pieces ------------------------------------------------------------------------------

std::string header(const std::optional<std::string>& url, int statusCode, double durationMs, std::int64_t size,
                   const std::optional<std::string>& label) {
  std::string text = "## Web Fetch Result\n\n";
  if (url) text += "**URL**: " + *url + "\n";
  text += "**Status**: " + std::to_string(statusCode) + " " + WebFetchService::statusText(statusCode) + "\n";
  text += "**Duration**: " + format("%.0f", durationMs) + "ms\n";
  text += "**Size**: " + WebFetchService::sizeText(size) + "\n";
  if (label) text += "**Content-Type**: " + *label + "\n";
  // The field block above ends in one newline, so this adds a blank line before the rule. The
  // paragraph splitter used by the prompt filter therefore breaks there.
  text += "\n---\n";
  return text;
}

// Writes a new file in the private temporary directory: created exclusively, never through a link,
// readable by the user alone. The error's description on failure.
std::optional<std::string> writeNewFile(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  // A partly written file is removed, so a failed write leaves nothing behind under the reported
  // name.
  if (const int error = platform::foundation::writeAll(fd, bytes); error != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return std::string(std::strerror(error));
  }
  if (::close(fd) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

// The last segment of the path, split where the URL has a "/" and then decoded: an encoded "%2F" is
// part of the name, never a separator.
std::string lastPathComponent(const std::string& url) {
  // Empty segments at the end are dropped, so ".../docs/a%2Fb.pdf/" yields "a/b.pdf". Because the
  // decoded name may contain a slash, it has to pass through safeFileName before it becomes part
  // of a file path. An unparsable URL gives an empty name.
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed) return {};
  std::vector<std::string> segments;
  for (const auto& segment : parsed->segments()) segments.push_back(segment);
  while (!segments.empty() && segments.back().empty()) segments.pop_back();
  if (!segments.empty()) return segments.back();
  return parsed->path().empty() ? std::string() : std::string("/");
}

// Picks a branch from the media type, or from the body when the type is not listed, and then
// builds the full result. The reported size is the byte count of the body received, before any
// conversion to Markdown or indented JSON.
std::string formatBody(const WebFetchService& service, const std::string& body, const std::string& contentType,
                       const std::string& pageURL, int statusCode, double durationMs) {
  const ContentType type = parseContentType(contentType);
  const auto size = static_cast<std::int64_t>(body.size());
  enum class Branch { html, json, text, binary, image } branch;
  const std::string& media = type.mediaType;
  if (media == "text/html" || media == "application/xhtml+xml") {
    branch = Branch::html;
  } else if (media == "application/json") {
    branch = Branch::json;
  } else if (media == "text/plain" || media == "text/markdown") {
    branch = Branch::text;
  } else if (media == "application/pdf") {
    branch = Branch::binary;
  } else if (media == "image/jpeg" || media == "image/png" || media == "image/gif" || media == "image/webp") {
    branch = Branch::image;
  } else if (unicode::isValidUTF8(body)) {
    // An unlisted type with a valid UTF-8 body is shown as text, or converted as HTML if it
    // contains either tag in lower case. So application/xml is usually text, while an unlisted
    // type whose bytes are not UTF-8 is saved as a file whatever charset it declares.
    branch = (body.find("<html") != std::string::npos || body.find("<body") != std::string::npos) ? Branch::html
                                                                                                  : Branch::text;
  } else {
    branch = Branch::binary;
  }

  switch (branch) {
    case Branch::html: {
      auto html = decodeText(body, type.charset);
      if (!html) throw WebFetchError::undecodableHTML();
      return header(pageURL, statusCode, durationMs, size, std::nullopt) + "### Content (Markdown)\n\n" +
             HTMLToMarkdownConverter::convert(*html, pageURL);
    }
    case Branch::json: {
      const std::string head = header(std::nullopt, statusCode, durationMs, size, std::string("JSON"));
      auto parsed = platform::json::tryParse(body);
      std::optional<std::string> pretty;
      // Objects and arrays are printed indented with sorted keys; anything else leaves pretty
      // unset and falls through to the raw body below.
      if (parsed && (parsed->is_object() || parsed->is_array())) {
        platform::json::DumpOptions options;
        options.prettyPrinted = true;
        options.sortedKeys = true;
        pretty = platform::json::tryDump(*parsed, options);
      }
      if (pretty) {
        const std::string shown = unicode::isValidUTF8(*pretty) ? *pretty : "Unable to format JSON";
        return head + "```json\n" + shown + "\n```";
      }
      const std::string raw = unicode::isValidUTF8(body) ? body : "Unable to decode";
      return head + "```json\n" + raw + "\n```\n\n(Note: Invalid JSON format)";
    }
    case Branch::text: {
      auto text = decodeText(body, type.charset);
      if (!text) throw WebFetchError::undecodableText();
      return header(pageURL, statusCode, durationMs, size, std::string("Plain Text")) + *text + "\n";
    }
    case Branch::image: {
      // Takes the subtype as the extension, so "image/jpeg" becomes ".jpeg". Only the four listed
      // image types reach this branch, so no other header text gets into the path.
      const std::string extension = media.substr(media.rfind('/') + 1);
      const auto path =
          service.tempDirectory / ("webfetch-" + platform::foundation::UUID::random().uuidString() + "." + extension);
      const std::string head = header(pageURL, statusCode, durationMs, size, media);
      // A failed save is reported inside the result and not thrown, so the model still gets the
      // status, size and type.
      if (auto error = writeNewFile(path, body)) return head + "**Image content** - Unable to save: " + *error + "\n";
      return head + "**Image saved to**: " + path.string() +
             "\n\nNote: This is an image file. The file has been saved to the path above.";
    }
    case Branch::binary: {
      // The random UUID keeps two downloads of the same file name apart, which matters because
      // writeNewFile refuses a path that exists.
      const auto path = service.tempDirectory / ("webfetch-" + platform::foundation::UUID::random().uuidString() + "-" +
                                                 WebFetchService::safeFileName(lastPathComponent(pageURL)));
      const std::string head = header(pageURL, statusCode, durationMs, size, media);
      if (auto error = writeNewFile(path, body)) {
        return head + "**Binary content** - Unable to save to temporary directory: " + *error + "\n";
      }
      return head + "**Binary content saved to**: " + path.string() +
             "\n\nNote: This is a binary file and cannot be displayed as text. You can use the file path above to "
             "read it with appropriate tools.";
    }
  }
  return {};
}

std::string lowerScheme(const boost::urls::url_view& url) { return unicode::lowercased(std::string(url.scheme())); }

std::string redirectReport(const boost::urls::url_view& requested, const std::string& location, int statusCode,
                           const std::optional<std::string>& prompt) {
  std::optional<boost::urls::url> target;
  if (location.starts_with("//") && requested.has_scheme()) {
    const std::string withScheme = std::string(requested.scheme()) + ":" + location;
    if (auto url = boost::urls::parse_uri(withScheme)) target = boost::urls::url(*url);
  }
  if (!target) {
    if (auto url = boost::urls::parse_uri(location)) target = boost::urls::url(*url);
  }
  if (!target) {
    if (auto reference = boost::urls::parse_uri_reference(location)) {
      boost::urls::url resolved;
      if (boost::urls::resolve(requested, *reference, resolved)) target = resolved;
    }
  }
  // When no reading succeeds, the requested URL itself is reported as the target.
  if (!target) target = boost::urls::url(requested);
  const std::string targetText(target->buffer());
  const std::string scheme = lowerScheme(*target);
  // Checked after resolution, so relative targets are judged by the scheme they inherit and
  // "mailto:" or "ftp:" targets are refused.
  if (scheme != "http" && scheme != "https") throw WebFetchError::unsupportedRedirectScheme(targetText);

  const bool sameHost = std::string(requested.host()) == std::string(target->host());
  const std::string note =
      sameHost ? "The URL redirects within the same domain."
               : "⚠️ **Cross-domain redirect detected**\n\nThe URL redirects to a different domain.";
  // The redirects that name a target keep their own phrase; any other status reads "Redirect".
  const bool named = statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 ||
                     statusCode == 308;
  std::string report = "## Redirect Detected\n\n**Original URL**: " + std::string(requested.buffer());
  report += "\n**Redirect URL**: " + targetText;
  report += "\n**Status**: " + std::to_string(statusCode) + " " +
            (named ? std::string(platform::http::reasonPhrase(statusCode)) : std::string("Redirect"));
  report += "\n\n---\n\n" + note;
  report += " Please use `web_fetch` again with the new URL:\n- url: \"" + targetText + "\"\n";
  if (prompt) {
    // JSON encoding escapes quotes and line breaks, which keeps the prompt on one line as a quoted
    // string.
    auto encoded = platform::json::tryDump(platform::json::Json(*prompt));
    report += "- prompt: " + (encoded ? *encoded : "\"" + *prompt + "\"");
  }
  report += "\n";
  return report;
}

// Uses the machine's time zone. The 19 characters of the pattern fit the buffer for four-digit
// years.
std::string localTimestamp(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

// Covers ideographs only. Kana and Hangul lie outside these ranges, so a word made solely of them
// follows the three-grapheme rule in keywords.
bool isCJKIdeograph(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF);
}

// Whitespace, punctuation and symbols split words; letters, digits and combining marks do not.
bool separatesWords(char32_t c) {
  if (unicode::isWhitespaceOrNewline(c)) return true;
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// Lowercases the prompt and keeps words of at least three graphemes, or two if they contain an
// ideograph, since such words are often that short. "Find C++ API docs" gives find, api and docs:
// the plus signs split off "c", which is too short. Repeated words are kept.
std::vector<std::string> keywords(const std::string& prompt) {
  const std::string lowered = unicode::lowercased(prompt);
  std::vector<std::string> words;
  std::string word;
  bool hasCJK = false;
  auto flush = [&] {
    if (!word.empty()) {
      const std::size_t length = unicode::graphemeCount(word);
      if (hasCJK ? length >= 2 : length >= 3) words.push_back(word);
    }
    word.clear();
    hasCJK = false;
  };
  for (std::size_t at = 0; at < lowered.size();) {
    const auto scalar = unicode::decodeUTF8(lowered, at);
    // Counts a zero-length decode as one byte, since the loop would otherwise never advance.
    const std::size_t length = scalar.length == 0 ? 1 : scalar.length;
    if (separatesWords(scalar.value)) {
      flush();
    } else {
      word.append(lowered, at, length);
      hasCJK = hasCJK || isCJKIdeograph(scalar.value);
    }
    at += length;
  }
  // The last word has no separator after it and would be lost without this call.
  flush();
  return words;
}

// Splits at exactly two newlines, so "a\n\n\nb" gives "a" and "\nb". There is always at least one
// piece, even for empty text.
std::vector<std::string> paragraphs(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find("\n\n", from);
    if (at == std::string::npos) break;
    pieces.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

std::string joinParagraphs(const std::vector<std::string>& pieces, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < pieces.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += pieces[i];
  }
  return out;
}

// Takes its arguments by value so that the coroutine frame owns them; the service object that
// started the fetch may be gone by the time it resumes.
platform::async::Task<std::string> run(WebFetchService service, std::string url, std::optional<std::string> prompt) {
  const std::string trimmed = unicode::trimWhitespaceAndNewlines(url);
  if (trimmed.empty()) throw WebFetchError::missingURL();
  auto parsed = boost::urls::parse_uri_reference(trimmed);
  if (!parsed) throw WebFetchError::invalidURL(url);
  const boost::urls::url requested(*parsed);
  if (!requested.has_scheme()) throw WebFetchError::unsupportedScheme(std::nullopt);
  const std::string scheme = lowerScheme(requested);
  if (scheme != "http" && scheme != "https") throw WebFetchError::unsupportedScheme(std::string(requested.scheme()));

  if (service.cache) {
    // A hit returns before any request or formatting. For an image or binary it repeats the path
    // saved by the first fetch and writes no new file.
    if (auto cached = service.cache->get(trimmed, service.now())) {
      co_return "## Web Fetch Result (Cached)\n\n**Status**: " + std::to_string(cached->statusCode) +
          "\n**Size**: " + WebFetchService::sizeText(cached->contentSize) +
          "\n**Cached at**: " + localTimestamp(cached->fetchedAt) + "\n\n---\n" +
          WebFetchService::filterByPrompt(cached->content, prompt);
    }
  }

  WebFetchRequest request;
  request.url = std::string(requested.buffer());
  request.method = "GET";
  request.timeout = 60;
  request.headers.add("User-Agent",
                      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
                      "Chrome/120.0.0.0 Safari/537.36");
  request.headers.add("Accept", "text/html, text/plain, application/json, */*");
  request.headers.add("Accept-Encoding", "gzip, deflate");

  // Taken before the request, so the entry's lifetime includes the transfer: a fetch of 10 seconds
  // leaves 890 of the shared cache's 900.
  const auto fetchedAt = service.now();
  const auto fetcher = service.fetcher;
  WebFetchResult result = co_await fetcher->fetch(std::move(request));
  const auto finishedAt = service.now();
  const double durationMs = std::chrono::duration<double, std::milli>(finishedAt - fetchedAt).count();
  const int status = result.response.statusCode;

  // Must come before the status check below, which would throw for any 3xx. A 3xx without a
  // Location, such as a plain 304, does end there.
  if (auto location = result.response.headers.value("Location"); location && status >= 300 && status <= 399) {
    co_return redirectReport(requested, *location, status, prompt);
  }
  if (status < 200 || status > 299) throw WebFetchError::httpStatus(status, WebFetchService::statusText(status));

  const std::string contentType = result.response.headers.value("Content-Type").value_or("text/plain");
  // Uses the address the response reports, if any, for the header, the Markdown conversion and the
  // saved file's name.
  const std::string pageURL = result.response.url.value_or(std::string(requested.buffer()));
  std::string formatted = formatBody(service, result.body, contentType, pageURL, status, durationMs);
  if (service.cache) {
    CachedContent entry{formatted,  contentType, status, static_cast<std::int64_t>(result.body.size()),
                        durationMs, fetchedAt};
    // The parsed URL's buffer is the same text as the trimmed input, so this key matches the
    // lookup above. Redirect reports and failures have left the function earlier and are never
    // stored.
    service.cache->set(std::string(requested.buffer()), std::move(entry), service.now());
  }
  co_return WebFetchService::filterByPrompt(formatted, prompt);
}

}  // namespace

platform::async::Task<std::string> WebFetchService::fetch(std::string url, std::optional<std::string> prompt) const {
  return run(*this, std::move(url), std::move(prompt));
}

// Uses steps of 1024 with one decimal: 1023 stays "1023 bytes", 1536 becomes "1.5 KB" and 1572864
// becomes "1.5 MB".
std::string WebFetchService::sizeText(std::int64_t bytes) {
  if (bytes >= 1048576) return format("%.1f MB", static_cast<double>(bytes) / 1048576.0);
  if (bytes >= 1024) return format("%.1f KB", static_cast<double>(bytes) / 1024.0);
  return std::to_string(bytes) + " bytes";
}

// Falls back to the name of the code's class when it has no registered phrase: 299 reads
// "Success". Everything outside the four ranges, not just 5xx, reads "Server Error".
std::string WebFetchService::statusText(int code) {
  const std::string_view registered = platform::http::reasonPhrase(code);
  if (!registered.empty()) return std::string(registered);
  if (code >= 100 && code < 200) return "Informational";
  if (code >= 200 && code < 300) return "Success";
  if (code >= 300 && code < 400) return "Redirection";
  if (code >= 400 && code < 500) return "Client Error";
  return "Server Error";
}

// Keeps each paragraph that contains at least one keyword, in original order and case. Matching is
// by substring, so "art" also finds "start". The text includes the result header, whose title and
// field block are treated as paragraphs too.
std::string WebFetchService::filterByPrompt(const std::string& text, const std::optional<std::string>& prompt) {
  if (!prompt || prompt->empty()) return text;
  const auto words = keywords(*prompt);
  const auto pieces = paragraphs(text);
  std::vector<std::string> kept;
  if (!words.empty()) {
    for (const auto& piece : pieces) {
      const std::string lowered = unicode::lowercased(piece);
      for (const auto& word : words) {
        if (lowered.find(word) != std::string::npos) {
          kept.push_back(piece);
          break;
        }
      }
    }
  }
  // Reached with nothing kept either because no paragraph matched or because the prompt gave no
  // usable keyword. Fewer than five paragraphs are shown as they are.
  std::string extract = kept.empty() ? joinParagraphs(pieces, 5) +
                                           "\n\n[Note: No specific match found for prompt, showing first paragraphs]"
                                     : joinParagraphs(kept, kept.size());
  return "### Extracted Content (Prompt: " + *prompt + ")\n\n" + extract;
}

// Makes a decoded URL segment usable as a single file name. "../a.pdf" first becomes ".._a.pdf"
// and then "_a.pdf"; a name of dots alone ends as "downloaded-file".
std::string WebFetchService::safeFileName(std::string_view lastPathComponent) {
  std::string name;
  for (const char c : lastPathComponent) {
    const auto byte = static_cast<unsigned char>(c);
    name += (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  const auto firstKept = name.find_first_not_of('.');
  name = firstKept == std::string::npos ? std::string() : name.substr(firstKept);
  name = unicode::truncateUTF8(name, 200);
  return name.empty() ? "downloaded-file" : name;
}

namespace {

// Header names and values go into the container that ignores case, which is what lets the service
// ask for "Location" however the server spelled it.
WebFetchResult fetchResult(provider_network::HTTPResponse response) {
  WebFetchResult result;
  result.body = std::move(response.body);
  result.response.statusCode = static_cast<int>(response.statusCode);
  for (auto& [name, value] : response.headers) result.response.headers.add(name, std::move(value));
  result.response.url = std::move(response.url);
  return result;
}

}  // namespace

platform::async::Task<WebFetchResult> KernelWebFetchFetcher::fetch(WebFetchRequest request) const {
  if (request.url.empty()) throw WebFetchError::invalidResponseType();
  provider_network::HTTPRequest sent;
  sent.url = std::move(request.url);
  // A method name the network service does not recognise is sent as GET.
  sent.method = provider_network::httpMethodFromString(request.method).value_or(provider_network::HTTPMethod::get);
  for (auto& [name, value] : request.headers) sent.headers[name] = value;
  sent.body = std::move(request.body);
  sent.timeout = request.timeout;
  // The local copy keeps the network service alive across the await, even if this fetcher is
  // destroyed meanwhile.
  const auto network = network_;
  std::optional<provider_network::HTTPResponse> response;
  try {
    response = co_await network->send(std::move(sent));
  } catch (const provider_network::HTTPNetworkError& error) {
    // Without a status there was no HTTP answer to judge, so the original error goes on to the
    // caller unchanged.
    if (!error.statusCode()) throw;
    response = provider_network::HTTPResponse{*error.statusCode(), error.headers(), error.body().value_or(""),
                                              error.url()};
  }
  co_return fetchResult(std::move(*response));
}

}  // namespace kivo::plugin_web_fetch
