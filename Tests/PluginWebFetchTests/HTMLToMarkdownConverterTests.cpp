/*
 * Checks the HTML to Markdown converter through its static functions, with no network and no state
 * carried between tests. The tables of cases give convert a page and a base address and compare
 * the whole result with fixed text, so a change in spacing or escaping shows as clearly as a lost
 * element. The helpers for attributes, regular expressions and link targets are also called
 * directly. Finally, the default loop mode is compared with restarting, over chosen and random
 * pages; that shows only that the two agree, while the fixed cases show what the result must be.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "PluginWebFetch/HTMLToMarkdownConverter.hpp"

namespace {

using kivo::plugin_web_fetch::HTMLToMarkdownConverter;
using LoopMode = HTMLToMarkdownConverter::LoopMode;

// Without a base, link and image targets come out as the page writes them, surrounding spaces
// included.
const std::optional<std::string> noBase;
const std::optional<std::string> base = "https://example.com/a/b.html";

// One page and the exact text expected from it; `name` is printed on failure to tell which row
// broke.
struct Case {
  const char* name;
  std::string html;
  std::optional<std::string> baseURL;
  std::string markdown;
};

// The rows fix the order of the passes as well as their output. Tags are removed before references
// are decoded, so an escaped tag comes out as text instead of vanishing. Blank lines are reduced
// before lines are trimmed, so breaks with spaces between them are not yet adjacent, and all four
// stay.
TEST(HTMLToMarkdownConverter, ConvertsPagesAsThePassesDefine) {
  // Some rows to trace: 55296 is a surrogate, so decoding stops there and the valid 65 after it
  // stays encoded. With start=5 the empty second item uses up number 6 without giving a line, so
  // "c" is 7. A start of "3x" is no number and counts from 1. The table takes its two columns from
  // the header row: a third cell is cut, a missing one is padded, and a row without cells is
  // dropped.
  const Case cases[] = {
      {"worked example", "<h2 class=\"x\">Intro</h2><p>Read <a href=/docs>the <b>docs</b></a> &amp; more.</p>", noBase,
       "## Intro\n\nRead [the docs](/docs) & more."},
      {"empty", "", noBase, ""},
      {"escaped markup stays text", "&lt;b&gt;x&lt;/b&gt; &#60;i&#62;", noBase, "<b>x</b> <i>"},
      {"upper-case references stay", "&AMP; &Lt;", noBase, "&AMP; &Lt;"},
      {"an escaped reference stays a reference", "&amp;lt;b&amp;gt;", noBase, "&lt;b&gt;"},
      {"a surrogate ends numeric decoding", "&#65;&#55296;&#65;&#x42;", noBase, "A&#55296;&#65;&#x42;"},
      {"other scripts' digits end numeric decoding", "&#66;&#\xD9\xA1;&#66;", noBase, "B&#\xD9\xA1;&#66;"},
      {"hex and decimal references", "&#x41;&#X62;&#99;&#x1F600;", noBase, "Abc\xF0\x9F\x98\x80"},
      {"non-content goes, furniture keeps its content",
       "<script type=x>var a = '<p>';</script><style>p{}</style><!-- c\n -->"
       "<nav>Menu</nav><header>Head</header>Body<noscript>n</noscript><svg><path/></svg><iframe src=y>f</iframe>",
       noBase, "MenuHeadBody"},
      {"the title stays a line", "<html><head><title>T</title></head><body><p>B</p></body></html>", noBase, "T\nB"},
      {"heading text on its own line", "<h1>\nTitle</h1>", noBase, "#\nTitle"},
      {"anchor without href", "<a name=top>Top</a> and <a><span href='/x'>y</span></a>", noBase, "Top and [y](/x)"},
      {"empty label", "<a href=\"/e\"><img src=i.png></a>", noBase, "[](/e)"},
      {"images", "<img alt=' ' src=x.png> <img data-src=\"a.png\" src=\"b.png\" alt=\"A\"> <img alt=none>", noBase,
       "![image](x.png) ![A](a.png)"},
      {"targets resolved against the base",
       "<a href=\"x\">1</a> <a href='/y'>2</a> <a href=#f>3</a> <a href=\"//cdn.org/z\">4</a> "
       "<a href=\" HTTP://Q.org/Z \">5</a> <a href=\"mailto:me@x.org\">6</a> <img src=\"../i.png\">",
       base,
       "[1](https://example.com/a/x) [2](https://example.com/y) [3](https://example.com/a/b.html#f) "
       "[4](https://cdn.org/z) [5](HTTP://Q.org/Z) [6](mailto:me@x.org) ![image](https://example.com/i.png)"},
      {"targets stay as written without a base", "<a href=\" x \">1</a>", noBase, "[1]( x )"},
      {"code blocks keep their indentation", "<pre>  int a;\n    <b>b</b>();</pre>", noBase, "```\n  int a;\n    b();\n```"},
      {"spaces inside a line stay", "a   b\n\tc  ", noBase, "a   b\nc"},
      {"blank lines collapse before lines are trimmed", "a\n \n\n \nb", noBase, "a\n\n\n\nb"},
      {"inline elements", "<strong>s</strong> <em>e</em> <i>i</i> <del>d</del> <code>c</code> <kbd>k</kbd>", noBase,
       "**s** *e* *i* ~~d~~ `c` `k`"},
      {"inline element across a line break", "<b>x\ny</b>", noBase, "x\ny"},
      {"the s pattern starts at a span", "<span>x</span> <s>y</s>", noBase, "~~x y~~"},
      {"nested unordered lists flatten", "<ul><li>A<ul><li>B</li></ul></li><li>C</li></ul>", noBase, "- AB\n- C"},
      {"items without closing tags", "<ul><li>one<li class=x>two<li> </ul>", noBase, "- one\n- two\n-"},
      {"an unclosed list and a stray closing tag", "x</ul>y<ul><li>a", noBase, "x\n\ny\na"},
      {"ordered list with a start", "<ol start=\"3\"><li>a</li><li>b</li></ol>", noBase, "3. a\n4. b"},
      {"ordered list with a bad start", "<ol start=\"3x\"><li>a</li></ol><ol start=-2><li>b</li></ol>", noBase,
       "1. a\n\n-2. b"},
      {"unclosed ordered items keep their numbers", "<ol start=5><li>a<li> <li>c</ol>", noBase, "5. a\n7. c"},
      {"a nested ordered list ends the outer one", "<ol><li>a<ol><li>b</li></ol></li><li>c</li></ol>", noBase,
       "1. ab\n\nc"},
      {"stray items become lines", "<li>a</li><li>b</li>", noBase, "a\nb"},
      {"block quotes", "<blockquote><p>one</p>\n\n<p> two </p></blockquote>after", noBase, "> one\n> two\n\nafter"},
      {"tables pad, cut and escape",
       "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td><td>3</td></tr><tr><td>a|b</td></tr>"
       "<tr></tr></table>",
       noBase, "| A | B |\n| --- | --- |\n| 1 | 2 |\n| a\\|b |  |"},
      {"block breaks", "a<br>b<br/>c<hr>d<div>e</div><section>f</section>", noBase, "a\nb\nc\n---\nd\ne\n\nf"},
      {"placeholder characters in the page", "\xEE\x80\x80x\xEE\x80\x81", noBase, "<x>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HTMLToMarkdownConverter::convert(c.html, c.baseURL), c.markdown) << c.name;
  }
}

// A code block comes out exactly as the page shows it: indentation, blank lines and trailing spaces
// stay, markup goes, references are decoded, and a language class names the fence's language.
TEST(HTMLToMarkdownConverter, CodeBlocksKeepTheirTextAndLanguage) {
  // The fence must be longer than any run of grave accents inside: a run of four gives a fence of
  // five. In the last row the page itself holds the private-use characters U+E002 and U+E003
  // around a 0, which must stay text and not be swapped for the code block. The literals there are
  // split before the 0 because a hex escape would otherwise take it in as another digit.
  const Case cases[] = {
      {"python in a code element with a language class",
       "<p>Doubling:</p>\n<pre><code class=\"hljs language-python\">def double(w):\n"
       "    <span class=\"k\">if</span> w &lt; 0:\n        raise ValueError(w)\n\n\n\n    return w * 2  \n</code></pre>\n<p>Done.</p>",
       noBase,
       "Doubling:\n\n```python\ndef double(w):\n    if w < 0:\n        raise ValueError(w)\n\n\n\n    return w * 2  \n```\n\nDone."},
      {"yaml with a lang class on the pre element, its first line break dropped",
       "<pre class='lang-yaml'>\nserver:\n  ports:\n    - 80\n\t- 443\n</pre>", noBase,
       "```yaml\nserver:\n  ports:\n    - 80\n\t- 443\n```"},
      {"no language without such a class", "<pre class=\"code\"><code class=\"x\">  a</code></pre>", noBase, "```\n  a\n```"},
      {"a language class on a later code element does not count",
       "<pre>x <code class=\"language-c\">y</code></pre>", noBase, "```\nx y\n```"},
      {"a language with markup characters is left out", "<pre class=\"language-a`b\">z</pre>", noBase, "```\nz\n```"},
      {"a longer fence around grave accents", "<pre>```\n  x\n````</pre>", noBase, "`````\n```\n  x\n````\n`````"},
      {"a code block inside a list item", "<ul><li><pre>  a\n    b</pre></li></ul>", noBase, "- ```\n  a\n    b\n```"},
      {"private-use characters of the page are no code block", "\xEE\x80\x82" "0\xEE\x80\x83 &#xE002;0&#xE003;<pre> c</pre>",
       noBase, "\xEE\x80\x82" "0\xEE\x80\x83 \xEE\x80\x82" "0\xEE\x80\x83\n```\n c\n```"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HTMLToMarkdownConverter::convert(c.html, c.baseURL), c.markdown) << c.name;
    // Code blocks must also come out the same when each rewrite sends the loop back to the start
    // of the page.
    EXPECT_EQ(HTMLToMarkdownConverter::convert(c.html, c.baseURL, LoopMode::restartFromStart), c.markdown) << c.name;
  }
}

TEST(HTMLToMarkdownConverter, CapsTheResultAtOneHundredThousandCharacters) {
  // Exactly at the limit: nothing is cut and no note is added.
  const std::string exact(100000, 'a');
  EXPECT_EQ(HTMLToMarkdownConverter::convert(exact, noBase), exact);
  // "e" and a combining acute accent are one character of three bytes.
  std::string accented;
  // Makes 100001 characters of three bytes each; the cap keeps 100000 of them, which is 300000
  // bytes. Counting bytes would cut at a third of that, and counting code points at half.
  for (int i = 0; i < 100001; ++i) accented += "e\xCC\x81";
  const std::string result = HTMLToMarkdownConverter::convert(accented, noBase);
  // The note comes on top of the limit, so a cut result is longer than 100000 characters.
  EXPECT_EQ(result, accented.substr(0, 300000) + "\n\n[Content truncated due to length...]");
}

// A missing attribute gives nullopt, an empty one an empty string, and callers can tell them
// apart. An unquoted value stops at "=", so a/b?c=1 gives a/b?c. The name may be the tail of a
// longer one, which lets data-src answer for src, but "=" has to follow it, which rules out
// srcset.
TEST(HTMLToMarkdownConverter, AttributeValues) {
  const struct {
    const char* name;
    const char* markup;
    std::optional<std::string> value;
  } cases[] = {
      {"href", "<a HREF = \"x y\">", "x y"},      {"href", "<a href='q'>", "q"},
      {"href", "<a href=a/b?c=1>", "a/b?c"},      {"href", "<a href=\"\">", ""},
      {"href", "<a title=x>", std::nullopt},      {"src", "<img data-src=one src=two>", "one"},
      {"src", "<img srcset=one src=two>", "two"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HTMLToMarkdownConverter::attributeValue(c.name, c.markup), c.value) << c.markup;
  }
}

// Each match lists its whole text first, then the groups that took part. An index therefore does
// not name a group: in the first match the text of group 2 sits at index 1. A group that matched
// nothing but took part stays, as an empty string. Letter case is ignored and "." also matches
// line breaks.
TEST(HTMLToMarkdownConverter, RegexMatchesLeaveOutGroupsThatTookNoPart) {
  const auto matches = HTMLToMarkdownConverter::regexMatches("<td>(.*?)</td>|<th>(.*?)</th>", "<TH>a\nb</th><td></td>");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0], (std::vector<std::string>{"<TH>a\nb</th>", "a\nb"}));
  EXPECT_EQ(matches[1], (std::vector<std::string>{"<td></td>", ""}));
  // A pattern that does not compile gives no matches instead of throwing.
  EXPECT_TRUE(HTMLToMarkdownConverter::regexMatches("(", "(").empty());
}

TEST(HTMLToMarkdownConverter, ResolvesTargets) {
  EXPECT_EQ(HTMLToMarkdownConverter::resolveURL(" a b ", base), " a b ");  // does not parse: unchanged, untrimmed
  // A target that is only a query keeps the base's full path, file name included.
  EXPECT_EQ(HTMLToMarkdownConverter::resolveURL("?q=1", base), "https://example.com/a/b.html?q=1");
  EXPECT_EQ(HTMLToMarkdownConverter::resolveURL("javascript:void(0)", base), "javascript:void(0)");
  // The base has no scheme to lend to a target starting with "//", so the target stays as written.
  EXPECT_EQ(HTMLToMarkdownConverter::resolveURL("//h/p", std::optional<std::string>("x/y")), "//h/p");
}

// The fast form resumes a loop pass after each rewrite; it must give exactly what restarting from the
// start gives, also where a rewrite makes or completes a match: a label or a quoted target holding
// "<a", references that decode to digits, "&", "#" or ";", lists whose items hold list tags.
TEST(HTMLToMarkdownConverter, ResumingGivesWhatRestartingGives) {
  // In the fourth page, decoding &#51; to 3 turns the start into &#38;, a new reference that
  // begins before the rewritten place. A loop that resumed just behind its rewrite would miss it.
  const std::vector<std::string> pages = {
      "<a href='<a'>x</a> <a href=y>z</a>",
      "<a href=1>p <a</a> href=2>q</a>",
      "<<a>a href=3>r</a>s</a>",
      "&#&#51;8;&#38;&#35;65;&#x&#52;1;&#5&#x35;;&#&#35;x41;",
      "<<a>ul>x</a><li>i</li></ul>",
      "<ul><li>a</ul><ul><li>b</li></ul></ul><ul>",
      "<img src='<img src=x>'><img alt=y src=z>",
      "<pre><pre>a</pre>b</pre>",
      "<blockquote>a<<blockquote>b</blockquote>c</blockquote>",
      "<table><tr><td><</td></tr></table>table><tr><td>x</td></tr></table>",
      "<ol><li><<li>o</li></ol>l><li>x</li></ol>",
  };
  for (const auto& page : pages) {
    EXPECT_EQ(HTMLToMarkdownConverter::convert(page, base),
              HTMLToMarkdownConverter::convert(page, base, LoopMode::restartFromStart))
        << page;
  }

  // Pages assembled at random from the fragments the loop passes react to.
  const std::vector<std::string> fragments = {
      "<a href=\"x\">", "<a href='<a'>", "<a name=n>", "</a>", "<a", ">", "<", "a", " ", "\n", "text", "&#", "&#51;",
      "&#x3", "&#38;", "&#35;", "&#59;", "8", ";", "x", "&amp;", "&lt;", "<img src=i>", "<img", " src=", "<pre>",
      "</pre>", "<ul>", "</ul>", "<li>", "</li>", "<ol start=2>", "</ol>", "<ol", "<blockquote>", "</blockquote>",
      "<table>", "<tr>", "<td>", "</td>", "</tr>", "</table>", "<b>", "</b>", "<p>", "ul", "img", "pre", "li", "ol",
      "table",
      // The other passes' tags, in any case and with characters that case folding equates with
      // ASCII letters (Kelvin sign, long s, the "st" ligature), and the line terminators "." stops at.
      "<strong>", "</strong>", "<s>", "</s>", "<span>", "<em>", "</EM>", "<code x>", "</code>", "<kbd>", "</kbd>",
      "<h1>", "</h1>", "<H2 id=a>", "</h2>", "<nav>", "</nav>", "<br/>", "<hr>", "<div>", "</div>", "</p>", "<>",
      "<section>", "</section>", "<B>", "</B>",
      "<\xE2\x84\xAA"
      "bd>",
      "</\xC5\xBF>", "<\xEF\xAC\x85rong>", "</\xEF\xAC\x85rong>", "\xC3\x9F", "\r", "\v", "\xE2\x80\xA8", "<script>",
      "</script>", "<!--", "-->", "&mdash;", "&#x41;", "&quot;",
      // Characters one of whose UTF-16 bytes is "<", ">" or "&".
      "\xE2\x98\xBC", "\xE3\xB0\xA6", "\xE3\xB0\xBC", "\xE3\xB8\xBE"};
  // The fixed seed repeats the same pages on every run with the same standard library. Another
  // library may map the engine's numbers to other picks, so a failure has to be read from the page
  // it prints.
  std::mt19937 random(20261217);
  // Both bounds are inclusive, hence the size less one.
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  for (int page = 0; page < 3000; ++page) {
    std::string html;
    // Fragments are joined with nothing between them, so neighbours can form tags that no single
    // fragment holds, such as "<", "ul" and ">".
    for (int i = 0; i < 40; ++i) html += fragments[pick(random)];
    const std::string fast = HTMLToMarkdownConverter::convert(html, base);
    const std::string literal = HTMLToMarkdownConverter::convert(html, base, LoopMode::restartFromStart);
    // Stops at the first difference and prints its page, which can then be added to the chosen
    // pages above.
    ASSERT_EQ(fast, literal) << html;
  }
}

}  // namespace
