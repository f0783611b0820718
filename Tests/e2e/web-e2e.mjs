// The web and document tools, end to end: kivo-acp with aimock on 127.0.0.1 as its model vendor and a
// loopback web server of the test's own. The model fetches a page with web_fetch, which comes back
// as Markdown with absolute links, and a page of code blocks, which come back exact with their
// languages, searches with web_search on the results page that the hosts file
// moves to that server, and reads a word-processing document that the test built with read_docx.
// Usage: node web-e2e.mjs <kivo-acp>
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  editorClient, endServer, guardTime, inSession, lastToolResult, problemReport, scriptTurns, startServer, toolCall,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const searches = [];
// Two code blocks whose meaning lies in their whitespace: indentation, a blank line, a tab.
const python = "def scale(w, factor=2):\n    if w < 0:\n        raise ValueError(w)\n\n    return w * factor";
const yaml = "server:\n  ports:\n    - 80\n    - 443\n  tls:\n\tcert: a.pem";
const codePage = "<html><body><h1>Snippets</h1><p>Python:</p>\n" +
  '<pre><code class="language-python">' + python.replace("<", "&lt;").replace("return", '<span class="k">return</span>') +
  "\n</code></pre>\n<p>YAML:</p>\n<pre class=\"lang-yaml\">\n" + yaml + "\n</pre></body></html>";
const web = createServer((request, response) => {
  response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
  if (request.url.startsWith("/html/")) {
    searches.push(request.url);
    response.end('<div class="result"><h2><a class="result__a" href="//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2Fkivo&amp;rut=1">' +
                 'Kivo <b>home</b></a></h2><a class="result__snippet" href="x">The agent server</a></div>');
    return;
  }
  if (request.url === "/code") {
    response.end(codePage);
    return;
  }
  response.end('<html><head><title>Guide</title></head><body><h2 class="t">Intro</h2>' +
               '<p>Read <a href="/docs/start">the <b>docs</b></a> &amp; more.</p><script>x()</script></body></html>');
});
await new Promise((resolve) => web.listen(0, "127.0.0.1", resolve));
const pageURL = `http://127.0.0.1:${web.address().port}/guide`;
const codeURL = `http://127.0.0.1:${web.address().port}/code`;

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-web"] } });
await mock.start();

const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-web",
  hosts: { openai: mock.url, "web-search": `http://127.0.0.1:${web.address().port}` },
  turnTimeout: 60,
});
const documentPath = join(root, "project", "notes.docx");
execFileSync("python3", ["-c", `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    z.writestr("word/document.xml", '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
               '<w:p><w:r><w:t>First line</w:t></w:r></w:p><w:p><w:r><w:t>Second</w:t><w:tab/><w:t>line</w:t></w:r></w:p>'
               '</w:body></w:document>')
`, documentPath]);
scriptTurns(mock, {
  "Fetch the guide": [toolCall("web_fetch", { url: pageURL })],
  "Fetch the snippets": [toolCall("web_fetch", { url: codeURL })],
  "Search the web": [toolCall("web_search", { query: "kivo agent" })],
  "Read the document": [toolCall("read_docx", { path: documentPath })],
});

const editor = editorClient(child);
const guard = guardTime(90000, child);
await inSession(editor, join(root, "project"), problems, async ({ prompt }) => {
  let answer = await prompt("Fetch the guide");
  expect(answer.stopReason === "end_turn", "fetch: stop reason " + answer.stopReason);
  const fetched = lastToolResult(mock);
  expect(fetched.startsWith("## Web Fetch Result\n\n**URL**: " + pageURL + "\n**Status**: 200 OK\n"),
         "fetch result head: " + fetched.slice(0, 300));
  expect(fetched.endsWith("### Content (Markdown)\n\nGuide\n## Intro\n\nRead [the docs](http://127.0.0.1:" +
                          web.address().port + "/docs/start) & more."),
         "fetch result body: " + fetched.slice(-300));

  answer = await prompt("Fetch the snippets");
  expect(answer.stopReason === "end_turn", "snippets: stop reason " + answer.stopReason);
  const snippets = lastToolResult(mock);
  expect(snippets.endsWith("### Content (Markdown)\n\n# Snippets\n\nPython:\n\n```python\n" + python +
                           "\n```\n\nYAML:\n\n```yaml\n" + yaml + "\n```"),
         "snippets body: " + JSON.stringify(snippets.slice(-400)));

  answer = await prompt("Search the web");
  expect(answer.stopReason === "end_turn", "search: stop reason " + answer.stopReason);
  expect(JSON.stringify(searches) === JSON.stringify(["/html/?q=kivo%20agent"]), "search requests: " + JSON.stringify(searches));
  expect(lastToolResult(mock) === "## Web Search Results\n\n**Query**: kivo agent\n\n1. [Kivo home](https://example.org/kivo)\n   The agent server",
         "search result: " + JSON.stringify(lastToolResult(mock)));

  answer = await prompt("Read the document");
  expect(answer.stopReason === "end_turn", "docx: stop reason " + answer.stopReason);
  expect(lastToolResult(mock) === "First line\nSecond\tline\n", "docx result: " + JSON.stringify(lastToolResult(mock)));
});
clearTimeout(guard);
await endServer(editor, expect);
await mock.stop();
web.close();
finish();
