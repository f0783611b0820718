// The web and document tools, end to end: kivo-acp with aimock on 127.0.0.1 as its model vendor and a
// loopback web server of the test's own. The model fetches a page with web_fetch, which comes back
// as Markdown with absolute links, searches with web_search on the results page that the hosts file
// moves to that server, and reads a word-processing document that the test built with read_docx.
// Usage: node web-e2e.mjs <kivo-acp>
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import { editorClient, problemReport, startServer } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const searches = [];
const web = createServer((request, response) => {
  response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
  if (request.url.startsWith("/html/")) {
    searches.push(request.url);
    response.end('<div class="result"><h2><a class="result__a" href="//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2Fkivo&amp;rut=1">' +
                 'Kivo <b>home</b></a></h2><a class="result__snippet" href="x">The agent server</a></div>');
    return;
  }
  response.end('<html><head><title>Guide</title></head><body><h2 class="t">Intro</h2>' +
               '<p>Read <a href="/docs/start">the <b>docs</b></a> &amp; more.</p><script>x()</script></body></html>');
});
await new Promise((resolve) => web.listen(0, "127.0.0.1", resolve));
const pageURL = `http://127.0.0.1:${web.address().port}/guide`;

let documentPath;
const call = (name, args) => ({ name, arguments: JSON.stringify(args) });
const toolResultsOfTurn = (request) => {
  const messages = request.messages ?? [];
  const lastUser = messages.map((m) => m.role).lastIndexOf("user");
  return messages.slice(lastUser + 1).filter((m) => m.role === "tool");
};
const scripts = {
  "Fetch the guide": () => call("web_fetch", { url: pageURL }),
  "Search the web": () => call("web_search", { query: "kivo agent" }),
  "Read the document": () => call("read_docx", { path: documentPath }),
};
const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-web"] } });
for (const [prompt, step] of Object.entries(scripts)) {
  mock.addFixture({
    match: { userMessage: prompt },
    response: (request) => (toolResultsOfTurn(request).length === 0 ? { toolCalls: [step()] } : { content: "Done: " + prompt }),
  });
}
await mock.start();

const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-web",
  hosts: { openai: mock.url, "web-search": `http://127.0.0.1:${web.address().port}` },
  turnTimeout: 60,
});
documentPath = join(root, "project", "notes.docx");
execFileSync("python3", ["-c", `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    z.writestr("word/document.xml", '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
               '<w:p><w:r><w:t>First line</w:t></w:r></w:p><w:p><w:r><w:t>Second</w:t><w:tab/><w:t>line</w:t></w:r></w:p>'
               '</w:body></w:document>')
`, documentPath]);

const { app, stream, exited } = editorClient(child, undefined, (params) => {
  const option = params.options.find((o) => o.kind === "allow_once");
  return { outcome: { outcome: "selected", optionId: option.optionId } };
});
const guard = setTimeout(() => {
  process.stdout.write("FAIL: no end within the guard time\n0 passed, 1 failed\n");
  child.kill("SIGKILL");
  process.exit(1);
}, 90000);
try {
  await app.connectWith(stream, async (agent) => {
    await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
    const session = await agent.request(acp.methods.agent.session.new, { cwd: join(root, "project"), mcpServers: [] });
    const prompt = (text) =>
      agent.request(acp.methods.agent.session.prompt, { sessionId: session.sessionId, prompt: [{ type: "text", text }] });
    const lastToolResult = () =>
      String((mock.getRequests().at(-1)?.body?.messages ?? []).filter((m) => m.role === "tool").at(-1)?.content ?? "");

    let answer = await prompt("Fetch the guide");
    expect(answer.stopReason === "end_turn", "fetch: stop reason " + answer.stopReason);
    const fetched = lastToolResult();
    expect(fetched.startsWith("## Web Fetch Result\n\n**URL**: " + pageURL + "\n**Status**: 200 no error\n"),
           "fetch result head: " + fetched.slice(0, 300));
    expect(fetched.endsWith("### Content (Markdown)\n\nGuide\n## Intro\n\nRead [the docs](http://127.0.0.1:" +
                            web.address().port + "/docs/start) & more."),
           "fetch result body: " + fetched.slice(-300));

    answer = await prompt("Search the web");
    expect(answer.stopReason === "end_turn", "search: stop reason " + answer.stopReason);
    expect(JSON.stringify(searches) === JSON.stringify(["/html/?q=kivo%20agent"]), "search requests: " + JSON.stringify(searches));
    expect(lastToolResult() === "## Web Search Results\n\n**Query**: kivo agent\n\n1. [Kivo home](https://example.org/kivo)\n   The agent server",
           "search result: " + JSON.stringify(lastToolResult()));

    answer = await prompt("Read the document");
    expect(answer.stopReason === "end_turn", "docx: stop reason " + answer.stopReason);
    expect(lastToolResult() === "First line\nSecond\tline\n", "docx result: " + JSON.stringify(lastToolResult()));
  });
} catch (error) {
  problems.push("connection: " + (error?.stack ?? String(error)));
}
clearTimeout(guard);
child.stdin.end();
const status = await exited;
expect(status === 0, "exit status " + status);
await mock.stop();
web.close();
finish();
