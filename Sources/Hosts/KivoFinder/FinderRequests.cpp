/*
 * Builds the request URLs by plain concatenation once the scheme has passed its check. Only the
 * query value is encoded; the path and the parameter name are inserted as given, so they must be
 * literals that need no escaping.
 */
#include "KivoFinder/FinderRequests.hpp"

namespace kivo::kivo_finder {
namespace {

// Plain ASCII ranges, independent of the locale, so bytes of 0x80 and above are never taken for
// letters.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::string> makeURL(std::string_view scheme, std::string_view path, std::string_view name,
                                   std::string_view value) {
  if (!isURLScheme(scheme)) return std::nullopt;
  std::string url(scheme);
  url += "://finder";
  url += path;
  url += '?';
  url += name;
  url += '=';
  url += percentEncodedQueryValue(value);
  return url;
}

}  // namespace

std::string percentEncodedQueryValue(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(value.size());
  for (char c : value) {
    if (isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += c;
    } else {
      // Without the unsigned cast a byte above 0x7F could give a negative index into `hex`. "/" is
      // 0x2F and becomes "%2F"; "é" in UTF-8 becomes "%C3%A9".
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += hex[byte >> 4];
      encoded += hex[byte & 0x0F];
    }
  }
  return encoded;
}

bool isURLScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme.front())) return false;
  for (char c : scheme) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string standardizedPath(const std::filesystem::path& path) {
  // Normalizing keeps a trailing slash: "/a/./b/" becomes "/a/b/", and the loop below makes it
  // "/a/b". The root "/" is left whole.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::optional<std::string> makeOpenProjectURL(std::string_view scheme, const std::filesystem::path& folder) {
  return makeURL(scheme, "/open-project", "path", standardizedPath(folder));
}

std::optional<std::string> makeShowHiddenURL(std::string_view scheme, bool show) {
  return makeURL(scheme, "/show-hidden", "value", show ? "true" : "false");
}

}  // namespace kivo::kivo_finder
