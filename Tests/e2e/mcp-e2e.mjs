// MCP servers end to end: the kivo-acp executable with aimock on 127.0.0.1 as its model vendor and
// four MCP servers configured in its mcp-servers.json: the fixture server, slow to initialise,
// whose tools reach the model as "<server id>.<tool>" (sent as "fx_echo") with their schemas from
// the first request of a prompt sent right after session/new, whose result goes back to the model,
// and whose tools are gone from the requests once it has exited; the official filesystem server
// over the editor's project, whose listing reaches the model the same way; a server that never
// answers its initialize, which holds up neither the others nor that first turn for longer than
// the connection time-out, and whose wait the editor is shown; and one that exits at its start,
// whose failure is logged.
// Usage: node mcp-e2e.mjs <kivo-acp>
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, editorClient, endServer, guardTime, inSession, mcpServersFile, problemReport, startServer, toolCall,
  toolResultsOfTurn,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();
const fixture = new URL("./fixtures/mcp-fixture-server.mjs", import.meta.url).pathname;
const filesystemServer = new URL("./node_modules/@modelcontextprotocol/server-filesystem/dist/index.js", import.meta.url)
  .pathname;

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-mcp"] } });
mock.addFixture({
  match: { userMessage: "Echo through MCP" },
  response: (request) =>
    toolResultsOfTurn(request).length === 0
      ? { toolCalls: [toolCall("fx_echo", { text: "from the model" })] }
      : { content: "Done" },
});
let projectFolder;
mock.addFixture({
  match: { userMessage: "List the project through MCP" },
  response: (request) =>
    toolResultsOfTurn(request).length === 0
      ? { toolCalls: [toolCall("fs_list_directory", { path: projectFolder })] }
      : { content: "Listed" },
});
mock.addFixture({
  match: { userMessage: "Stop the fixture server" },
  response: (request) =>
    toolResultsOfTurn(request).length === 0
      ? { toolCalls: [toolCall("fx_exit", {})] }
      : { content: "Stopped" },
});
mock.addFixture({ match: { userMessage: "Which tools are there" }, response: { content: "These" } });
await mock.start();

let log, serversFile;
const entry = (id, mode) => ({
  id,
  name: "Fixture " + mode,
  command: "node",
  arguments: [fixture, mode],
  environment: { MCP_FIXTURE_LOG: log },
  transport: "stdio",
  autoStart: true,
  enabled: true,
});
// How long a turn's first request waits for a server still connecting.
const connectingWaitBound = 10000;
const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-mcp",
  hosts: { openai: mock.url },
  turnTimeout: 60,
  stderr: "pipe",
  prepare: (root) => {
    log = join(root, "fixture.log");
    serversFile = mcpServersFile(root);
    projectFolder = join(root, "project");
    writeFileSync(join(projectFolder, "notes.txt"), "hello\n");
    const filesystem = { ...entry("fs", "filesystem"), command: "node", arguments: [filesystemServer, projectFolder] };
    filesystem.environment = {};
    const slow = entry("fx", "serve");
    slow.environment.MCP_FIXTURE_START_DELAY_MS = "2000";
    writeFileSync(serversFile, JSON.stringify([entry("hung", "hang"), slow, filesystem, entry("broken", "crash")]));
  },
});
let serverLog = "";
child.stderr.setEncoding("utf8");
child.stderr.on("data", (text) => {
  serverLog += text;
  process.stderr.write(text);
});
const editor = editorClient(child);
const guard = guardTime(100000, child);

await inSession(editor, join(root, "project"), problems, async ({ prompt }) => {
  const toolsOfLastRequest = () => (agentRequests(mock).at(-1)?.body?.tools ?? []).map((tool) => tool.function?.name);
  // Asks until the offered tools satisfy `wanted` (the servers connect and end on their own time).
  const offeredOnceThat = async (wanted) => {
    for (let round = 0; round < 100; round++) {
      await prompt("Which tools are there");
      if (wanted(toolsOfLastRequest())) return true;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return false;
  };
  // The first prompt, sent right after session/new: its first request waits for the servers still
  // connecting, so the slow fixture server's tools are offered, and for the hung one no longer than
  // the bound.
  const sent = Date.now();
  const first = await prompt("Which tools are there");
  const took = Date.now() - sent;
  const firstTools = (agentRequests(mock)[0]?.body?.tools ?? []).map((tool) => tool.function?.name);
  expect(first.stopReason === "end_turn", "first prompt: stop reason " + first.stopReason);
  expect(firstTools.includes("fx_echo"), "the first request's tools: " + JSON.stringify(firstTools));
  expect(!firstTools.some((name) => name.startsWith("hung") || name.startsWith("broken")),
         "tools of the hung or the broken server in the first request: " + JSON.stringify(firstTools));
  expect(took < connectingWaitBound + 5000, "the first turn took " + took + " ms");
  expect(/MCP server hung is still connecting after 10 s/.test(serverLog),
         "the hung server is not named in the log:\n" + serverLog.slice(-2000));
  // The editor is shown the wait as a note naming the servers waited for; it ends before the
  // answer, naming the one that did not arrive in time.
  const waitNotes = () => editor.updates.filter((u) => u.update.sessionUpdate === "tool_call" &&
                                                       u.update.title?.startsWith("Waiting for "));
  const note = waitNotes()[0]?.update;
  expect(note?.status === "in_progress" && note.title.includes('MCP server "Fixture hang"'), "the wait's note " + JSON.stringify(note));
  const noteEnd = editor.updates.filter((u) => u.update.toolCallId === note?.toolCallId).at(-1)?.update;
  expect(noteEnd?.status === "failed" &&
         noteEnd.content?.[0]?.content?.text === 'Went on without MCP server "Fixture hang" (not ready in time)',
         "the wait's note at its end " + JSON.stringify(noteEnd));
  expect(/MCP server broken failed to connect; its tools are not offered: .+/.test(serverLog),
         "the broken server's failure is not in the log:\n" + serverLog.slice(-2000));
  expect(readFileSync(log, "utf8").includes("listed next"), "the fixture server's second page was listed");
  const answer = await prompt("Echo through MCP");
  expect(answer.stopReason === "end_turn", "stop reason " + answer.stopReason);
  const requests = agentRequests(mock).filter((r) => JSON.stringify(r.body?.messages ?? []).includes("Echo through MCP"));
  const tools = requests[0]?.body?.tools ?? [];
  const echo = tools.find((tool) => tool.function?.name === "fx_echo");
  expect(echo !== undefined, "fx.echo offered: " + JSON.stringify(tools.map((tool) => tool.function?.name)));
  expect(echo?.function?.description === "[Fixture serve] Echoes", "description " + echo?.function?.description);
  expect(JSON.stringify(echo?.function?.parameters) === JSON.stringify({ properties: { text: { type: "string" } }, type: "object" }),
         "schema " + JSON.stringify(echo?.function?.parameters));
  expect(!tools.some((tool) => tool.function?.name?.startsWith("hung")), "no tool of the hung server");
  const results = toolResultsOfTurn(requests.at(-1)?.body ?? {}).map((m) => String(m.content));
  expect(results.length === 1 && results[0].includes('"text":"from the model"'), "tool result " + JSON.stringify(results));
  expect(readFileSync(log, "utf8").includes('call echo {"text":"from the model"}'), "the call reached the server");

  expect(await offeredOnceThat((names) => names.includes("fs_list_directory")),
         "the filesystem server's tools: " + JSON.stringify(toolsOfLastRequest()));
  const listing = (agentRequests(mock).at(-1)?.body?.tools ?? []).find((tool) => tool.function?.name === "fs_list_directory");
  expect(listing?.function?.parameters?.required?.includes("path"), "list_directory schema " + JSON.stringify(listing?.function));
  const listAnswer = await prompt("List the project through MCP");
  expect(listAnswer.stopReason === "end_turn", "listing: stop reason " + listAnswer.stopReason);
  const listingResults = toolResultsOfTurn(agentRequests(mock).at(-1)?.body ?? {}).map((m) => String(m.content));
  expect(listingResults.length === 1 && listingResults[0].includes("[FILE] notes.txt"),
         "listing result " + JSON.stringify(listingResults));

  const stopped = await prompt("Stop the fixture server");
  expect(stopped.stopReason === "end_turn", "exit: stop reason " + stopped.stopReason);
  expect(await offeredOnceThat((names) => !names.some((name) => name.startsWith("fx_"))),
         "the exited server's tools are still offered: " + JSON.stringify(toolsOfLastRequest()));
  expect(toolsOfLastRequest().includes("fs_list_directory"), "the other server's tools stay");
  // Once the servers are up or past their bound, no prompt waits.
  expect(waitNotes().length === 1, "later prompts waited: " + JSON.stringify(waitNotes()));
});

const mode = statSync(serversFile).mode & 0o777;
expect(mode === 0o600 || mode === 0o644, "servers file untouched or private: " + mode.toString(8));
await endServer(editor, expect);
clearTimeout(guard);
await mock.stop();
finish();
