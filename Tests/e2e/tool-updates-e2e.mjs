// What the editor is told of each tool call of a turn, end to end: the kivo-acp executable with
// aimock on 127.0.0.1 as its vendor, the fixture MCP server configured, a loopback web page, and the
// official ACP client as the editor. One turn asks for built-in reads that run while the answer
// streams (read_file, web_fetch), an MCP call, a tool that does not exist, a command the editor
// allows, one it rejects and a write. Every call is announced once with "tool_call" "pending" before
// anything else is said of it, is "in_progress" while it runs, and ends with the one status that
// matches what happened; every result is stored on the assistant's call in messages.sqlite. A second server whose editor offers
// its file system runs the editor's read_file and write_file: each is announced before the editor
// is asked to read or write.
// Usage: node tool-updates-e2e.mjs <kivo-acp>
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import { agentRequests, answersInTurn, editorClient, endServer, guardTime, problemReport, startServer, toolCall } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();
const fixture = new URL("./fixtures/mcp-fixture-server.mjs", import.meta.url).pathname;

const page = createServer((request, response) => {
  response.writeHead(200, { "Content-Type": "text/html" });
  response.end("<html><body><p>PAGE-TEXT-7</p></body></html>");
});
await new Promise((resolve) => page.listen(0, "127.0.0.1", resolve));
const pageURL = "http://127.0.0.1:" + page.address().port + "/page";

// The model's answers in a turn, one per step: the n-th answer of the turn is steps[n].
const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-updates"] } });
const scripted = (prompt, steps) =>
  mock.addFixture({
    match: { userMessage: prompt },
    response: (request) => steps()[Math.min(answersInTurn(request), steps().length - 1)],
  });
let project = "";
scripted("Use the tools", () => [
  { toolCalls: [toolCall("read_file", { path: join(project, "notes.txt") }), toolCall("web_fetch", { url: pageURL }),
                toolCall("fx_echo", { text: "ECHO-3" }), toolCall("no_such_tool", { x: 1 })] },
  { toolCalls: [toolCall("run_command", { command: "rm -f victim.txt" })] },
  { toolCalls: [toolCall("run_command", { command: "rm -f keeper.txt" })] },
  { toolCalls: [toolCall("write_file", { path: join(project, "out.txt"), content: "WRITTEN-5" })] },
  { content: "All done." },
]);
scripted("Use the editor's files", () => [
  { toolCalls: [toolCall("read_file", { path: join(project, "notes.txt") })] },
  { toolCalls: [toolCall("write_file", { path: join(project, "out.txt"), content: "EDITOR-WRITE-9" })] },
  { content: "Edited." },
]);
mock.addFixture({ match: { userMessage: "Which tools are there" }, response: { content: "These." } });
await mock.start();

// The updates of each tool call in arrival order, by id (the index of each in `updates` kept).
function updatesByCall(updates) {
  const calls = new Map();
  updates.forEach(({ update }, index) => {
    if (update.sessionUpdate !== "tool_call" && update.sessionUpdate !== "tool_call_update") return;
    if (!calls.has(update.toolCallId)) calls.set(update.toolCallId, []);
    calls.get(update.toolCallId).push({ ...update, index });
  });
  return calls;
}

// The one call whose announcement has `rawInput` matching `test`, with its updates.
function callWhere(calls, test) {
  const found = [...calls.values()].filter((list) => list[0]?.rawInput && test(list[0].rawInput));
  return found.length === 1 ? found[0] : undefined;
}

// A call's updates are one "tool_call" "pending", then updates only, the last with `status` and a
// text holding `says`; `between` are the statuses allowed in between (a call that never ran has
// none).
function expectCall(label, list, status, says, between = ["in_progress"]) {
  if (!list) return expect(false, label + ": no single call announced");
  const shown = JSON.stringify(list.map(({ index, ...update }) => update)).slice(0, 600);
  expect(list[0].sessionUpdate === "tool_call" && list[0].status === "pending", label + ": first update " + shown);
  expect(list.filter((u) => u.sessionUpdate === "tool_call").length === 1, label + ": announced more than once " + shown);
  const last = list.at(-1);
  const text = (last.content ?? []).map((item) => item.content?.text ?? "").join("");
  expect(list.length >= 2 && last.status === status && text.includes(says), label + ": final update " + shown);
  expect(list.slice(1, -1).every((u) => between.includes(u.status)), label + ": updates in between " + shown);
}

// Every tool call of the assistant rows of messages.sqlite, each with its stored result.
function storedCalls(root) {
  const store = readdirSync(join(root, "data"), { recursive: true })
    .map((entry) => join(root, "data", entry))
    .find((path) => path.endsWith("/messages.sqlite"));
  if (!store) return [];
  const rows = execFileSync("sqlite3", ["-json", store, "SELECT ZTOOLCALLSJSON AS calls FROM ZMESSAGEMODEL WHERE ZROLE = 'assistant'"],
                           { encoding: "utf8" });
  return (rows.trim() ? JSON.parse(rows) : []).flatMap((row) => JSON.parse(row.calls ?? "null") ?? []);
}

function start(prepare) {
  const server = startServer(executable, {
    provider: "openai", model: "gpt-4o", account: "Halverd_ApiKey_OpenAI", apiKey: "sk-e2e-updates",
    hosts: { openai: mock.url }, turnTimeout: 60,
    prepare: (root) => {
      project = join(root, "project");
      writeFileSync(join(project, "notes.txt"), "NOTES-42\n");
      prepare(root);
    },
  });
  return server;
}

const guard = guardTime(150000);

// --- Built-in, MCP and unknown tools, an allowed and a rejected command -------------------------
{
  const { child, root } = start((root) => {
    const pluginData = join(root, "data", "com.vorlane.Kivo", "db_production_v6", "com.vorlane.kivo.plugin.mcp");
    mkdirSync(pluginData, { recursive: true });
    writeFileSync(join(pluginData, "mcp-servers.json"), JSON.stringify([{
      id: "fx", name: "Fixture", command: "node", arguments: [fixture, "serve"], environment: {}, transport: "stdio",
      autoStart: true, enabled: true,
    }]));
    writeFileSync(join(root, "project", "victim.txt"), "v\n");
    writeFileSync(join(root, "project", "keeper.txt"), "k\n");
  });
  const permissions = [];
  const editor = editorClient(child, (client) => client, (params) => {
    permissions.push({ toolCallId: params.toolCall.toolCallId, at: editor.updates.length });
    const reject = JSON.stringify(params.toolCall.rawInput ?? {}).includes("keeper");
    const option = params.options.find((o) => o.kind === (reject ? "reject_once" : "allow_once"));
    return { outcome: { outcome: "selected", optionId: option.optionId } };
  });
  try {
    await editor.app.connectWith(editor.stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
      const session = await agent.request(acp.methods.agent.session.new, { cwd: project, mcpServers: [] });
      const prompt = (text) =>
        agent.request(acp.methods.agent.session.prompt, { sessionId: session.sessionId, prompt: [{ type: "text", text }] });
      // The MCP server connects after boot: asked until its tool is offered.
      const offered = () => (agentRequests(mock).at(-1)?.body?.tools ?? []).map((tool) => tool.function?.name);
      for (let round = 0; round < 100 && !offered().includes("fx_echo"); round++) {
        await prompt("Which tools are there");
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      expect(offered().includes("fx_echo"), "the fixture server's tool is offered: " + JSON.stringify(offered()));

      const since = editor.updates.length;
      const answer = await prompt("Use the tools");
      expect(answer.stopReason === "end_turn", "stop reason " + answer.stopReason);
      const calls = updatesByCall(editor.updates.slice(since));
      expectCall("read_file", callWhere(calls, (input) => input.path?.endsWith("notes.txt")), "completed", "NOTES-42");
      expectCall("web_fetch", callWhere(calls, (input) => input.url === pageURL), "completed", "PAGE-TEXT-7");
      expectCall("MCP fx_echo", callWhere(calls, (input) => input.text === "ECHO-3"), "completed", "ECHO-3");
      expectCall("unknown tool", callWhere(calls, (input) => input.x === 1), "failed", "no_such_tool", []);
      const allowed = callWhere(calls, (input) => input.command?.includes("victim"));
      expectCall("allowed command", allowed, "completed", "");
      expect(allowed?.some((u) => u.status === "in_progress"), "the allowed command is shown in progress");
      const rejected = callWhere(calls, (input) => input.command?.includes("keeper"));
      expectCall("rejected command", rejected, "failed", "rejected", []);
      expectCall("write_file", callWhere(calls, (input) => input.path?.endsWith("out.txt")), "completed", "out.txt");
      expect(calls.size === 7, "tool calls the editor was told of: " + calls.size);
      // An approval is asked of a call the editor already knows.
      for (const { toolCallId, at } of permissions) {
        const announced = calls.get(toolCallId)?.[0];
        expect(announced && since + announced.index < at, "permission asked before the call was announced: " + toolCallId);
      }
    });
  } catch (error) {
    problems.push("connection: " + (error?.stack ?? String(error)));
  }
  await endServer(editor, expect, "first server: ");
  expect(!existsSync(join(root, "project", "victim.txt")) && existsSync(join(root, "project", "keeper.txt")),
         "the allowed command ran and the rejected one did not");
  expect(readFileSync(join(root, "project", "out.txt"), "utf8") === "WRITTEN-5", "the write reached the project");
  const stored = storedCalls(root).filter((call) => call.name !== "update_conversation_title");
  expect(stored.length >= 7 && stored.every((call) => call.result),
         "stored calls without a result: " + JSON.stringify(stored.filter((call) => !call.result).map((call) => call.name)));
}

// --- The editor's file system -----------------------------------------------------------------
{
  const { child, root } = start(() => {});
  const asked = [];  // the editor's file requests, with how many updates had arrived before each
  const editor = editorClient(child, (client) =>
    client
      .onRequest(acp.methods.client.fs.readTextFile, ({ params }) => {
        asked.push({ kind: "read", path: params.path, at: editor.updates.length });
        return { content: "EDITOR-NOTES-8" };
      })
      .onRequest(acp.methods.client.fs.writeTextFile, ({ params }) => {
        asked.push({ kind: "write", path: params.path, at: editor.updates.length });
        return {};
      }));
  try {
    await editor.app.connectWith(editor.stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, {
        protocolVersion: acp.PROTOCOL_VERSION,
        clientCapabilities: { fs: { readTextFile: true, writeTextFile: true } },
      });
      const session = await agent.request(acp.methods.agent.session.new, { cwd: project, mcpServers: [] });
      const answer = await agent.request(acp.methods.agent.session.prompt, {
        sessionId: session.sessionId,
        prompt: [{ type: "text", text: "Use the editor's files" }],
      });
      expect(answer.stopReason === "end_turn", "editor files: stop reason " + answer.stopReason);
      const calls = updatesByCall(editor.updates);
      const read = callWhere(calls, (input) => input.path?.endsWith("notes.txt"));
      const write = callWhere(calls, (input) => input.path?.endsWith("out.txt"));
      expectCall("editor read_file", read, "completed", "EDITOR-NOTES-8");
      expectCall("editor write_file", write, "completed", "");
      expect(asked.map((a) => a.kind).join(",") === "read,write", "the editor's file requests " + JSON.stringify(asked));
      for (const [request, list] of [[asked[0], read], [asked[1], write]]) {
        expect(request && list && list[0].index < request.at,
               "asked of the editor before the call was announced: " + JSON.stringify(request));
      }
    });
  } catch (error) {
    problems.push("connection: " + (error?.stack ?? String(error)));
  }
  await endServer(editor, expect, "second server: ");
  expect(storedCalls(root).every((call) => call.result), "a stored call of the editor's tools without a result");
}

clearTimeout(guard);
await mock.stop();
page.close();
finish();
