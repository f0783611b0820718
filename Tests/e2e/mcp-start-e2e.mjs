// The first and the last seconds of a server whose mcp-servers.json holds an MCP server that never
// answers, end to end: the kivo-acp executable with aimock on 127.0.0.1 as its model vendor, the
// fixture server slow to start and one that reads its input and never answers. The first prompt,
// sent right after session/new, shows the editor a tool-call note naming both servers while its
// first request waits for them, then only the hung one once the slow one is up; cancelled during
// the wait, the note ends failed and the prompt "cancelled". At the end of input the server ends
// without waiting for the hung server (no report of queued work left unfinished). Run with the
// editor's fs declared and without. Usage: node mcp-start-e2e.mjs <kivo-acp>
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import { editorClient, guardTime, mcpServersFile, problemReport, startServer } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();
const fixture = new URL("./fixtures/mcp-fixture-server.mjs", import.meta.url).pathname;

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-mcp-start"] } });
mock.addFixture({ match: { userMessage: "Which tools are there" }, response: { content: "These" } });
await mock.start();

const server = (id, name, mode, environment = {}) => ({
  id, name, command: "node", arguments: [fixture, mode], environment, transport: "stdio", autoStart: true, enabled: true,
});

// Resolves once `updates` holds one that `wanted` accepts (the server's updates arrive on their own
// time), or with undefined once `over` (the prompt's answer) has settled without one.
async function updateThat(updates, wanted, over) {
  let settled = false;
  over.then(() => (settled = true), () => (settled = true));
  for (;;) {
    const found = updates.find((u) => wanted(u.update));
    if (found) return found.update;
    if (settled) return undefined;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function run(label, fs) {
  const { child, root } = startServer(executable, {
    provider: "openai",
    model: "gpt-4o",
    account: "Halverd_ApiKey_OpenAI",
    apiKey: "sk-e2e-mcp-start",
    hosts: { openai: mock.url },
    turnTimeout: 60,
    stderr: "pipe",
    prepare: (root) => {
      writeFileSync(mcpServersFile(root), JSON.stringify([
        server("hung", "Fixture hang", "hang"),
        server("slow", "Fixture slow", "serve", { MCP_FIXTURE_START_DELAY_MS: "1500" }),
      ]));
    },
  });
  let serverLog = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (text) => {
    serverLog += text;
    process.stderr.write(text);
  });
  const editor = editorClient(child, (client) =>
    client
      .onRequest(acp.methods.client.fs.readTextFile, () => ({ content: "" }))
      .onRequest(acp.methods.client.fs.writeTextFile, () => ({})),
  );
  const guard = guardTime(60000, child);
  const capabilities = fs ? { fs: { readTextFile: true, writeTextFile: true } } : {};
  try {
    await editor.app.connectWith(editor.stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: capabilities });
      const session = await agent.request(acp.methods.agent.session.new, { cwd: join(root, "project"), mcpServers: [] });
      const answer = agent.request(acp.methods.agent.session.prompt, {
        sessionId: session.sessionId,
        prompt: [{ type: "text", text: "Which tools are there" }],
      });
      const note = await updateThat(editor.updates, (u) => u.sessionUpdate === "tool_call" && /Fixture hang/.test(u.title ?? ""),
                                    answer);
      expect(note?.status === "in_progress" && note?.title === 'Waiting for MCP server "Fixture hang", MCP server "Fixture slow"',
             label + "the wait's note: " + JSON.stringify(note));
      const id = note?.toolCallId;
      const narrowed = await updateThat(editor.updates, (u) => u.toolCallId === id && u.title === 'Waiting for MCP server "Fixture hang"',
                                        answer);
      expect(narrowed !== undefined, label + "the note still names the slow server once it is up: " + JSON.stringify(editor.updates));
      await agent.notify("session/cancel", { sessionId: session.sessionId });
      const stop = (await answer).stopReason;
      expect(stop === "cancelled", label + "stop reason " + stop);
      const last = editor.updates.filter((u) => u.update.toolCallId === id).at(-1)?.update;
      expect(last?.status === "failed", label + "the note's end: " + JSON.stringify(last));
    });
  } catch (error) {
    problems.push(label + "connection: " + (error?.stack ?? String(error)));
  }
  child.stdin.end();
  const status = await editor.exited;
  clearTimeout(guard);
  expect(status === 0, label + "exit status " + status);
  expect(!/did not finish/.test(serverLog), label + "the end waited for queued work:\n" + serverLog.slice(-2000));
}

await run("with the editor's fs: ", true);
await run("without the editor's fs: ", false);
await mock.stop();
finish();
