// HTML to Markdown on a large page:
//   PluginWebFetchBenchmarks --benchmark_filter='Convert'
// The page is about 2 MB of articles with 5 000 links, images, inline markup, lists, a table and
// preformatted blocks, converted against a base URL. The plain "search again from the start" form is
// measured on a tenth of the page for comparison (it grows with the square of the page).

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "PluginWebFetch/HTMLToMarkdownConverter.hpp"

namespace {

using kivo::plugin_web_fetch::HTMLToMarkdownConverter;

std::string page(int links) {
  std::string html = "<!doctype html><html><head><title>Bench</title><script>var x = 1;</script></head><body>";
  html += "<nav><a href=\"/\">Home</a></nav>";
  for (int i = 0; i < links; ++i) {
    if (i % 50 == 0) html += "<h2 id=\"s" + std::to_string(i) + "\">Section " + std::to_string(i) + "</h2>";
    html += "<div class=\"entry\"><p>Paragraph with <b>bold</b>, <em>emphasis</em> and <code>code</code> about item " +
            std::to_string(i) + ", long enough to look like prose in an article &amp; its notes &mdash; ";
    html += "see <a href=\"/articles/" + std::to_string(i) + "?ref=list&amp;page=2\" class=\"link\">article number " +
            std::to_string(i) + "</a> for details.</p>";
    if (i % 10 == 0) html += "<img src=\"/img/" + std::to_string(i) + ".png\" alt=\"figure\">";
    if (i % 25 == 0) html += "<ul><li>first point</li><li>second point</li></ul><ol start=\"2\"><li>one</li></ol>";
    if (i % 100 == 0) html += "<pre>  code line\n  another line</pre><blockquote><p>quoted</p></blockquote>";
    if (i % 250 == 0) html += "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>";
    html += "<span class=\"meta\">Posted &#8212; &#x2014; " + std::string(150, 'x') + "</span></div>\n";
  }
  html += "<footer>End</footer></body></html>";
  return html;
}

void ConvertLargePage(benchmark::State& state) {
  const std::string html = page(5000);
  const std::optional<std::string> base = "https://example.com/blog/index.html";
  for (auto _ : state) {
    benchmark::DoNotOptimize(HTMLToMarkdownConverter::convert(html, base));
  }
  state.counters["bytes"] = static_cast<double>(html.size());
}
BENCHMARK(ConvertLargePage)->Unit(benchmark::kMillisecond);

void ConvertTenthPageRestartingFromStart(benchmark::State& state) {
  const std::string html = page(500);
  const std::optional<std::string> base = "https://example.com/blog/index.html";
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        HTMLToMarkdownConverter::convert(html, base, HTMLToMarkdownConverter::LoopMode::restartFromStart));
  }
  state.counters["bytes"] = static_cast<double>(html.size());
}
BENCHMARK(ConvertTenthPageRestartingFromStart)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
