// A session prompted again after many others, end to end: the kivo-acp executable with aimock on
// 127.0.0.1 as its model vendor, driven by the official ACP client without a file system of its own.
// The first session reads two files of its project; then 120 sessions in that project and in a second
// one each read a file of the same name in their own folder and write one; then a file the first
// session read is changed on disk and read by one more session. The first session, prompted again,
// still starts relative paths in its own folder, is refused a write over the file changed since it
// read it (the later reader is not), writes the file it read that nobody changed, and its requests
// name its model.
// Usage: node idle-sessions-e2e.mjs <kivo-acp>
import { mkdirSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import { agentRequests, editorClient, endServer, guardTime, problemReport, resultsSentFor, scriptTurns, startServer, toolCall } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-idle"] } });
await mock.start();
const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-idle",
  hosts: { openai: mock.url },
  turnTimeout: 60,
});
const alpha = join(root, "project", "alpha");
const beta = join(root, "project", "beta");
const write = (file, text) => {
  mkdirSync(join(file, ".."), { recursive: true });
  writeFileSync(file, text);
};
write(join(alpha, "notes.txt"), "alpha notes\n");
write(join(alpha, "stale.txt"), "alpha first\n");
write(join(alpha, "kept.txt"), "alpha kept\n");
write(join(beta, "notes.txt"), "beta notes\n");
write(join(beta, "stale.txt"), "beta first\n");

const others = 120;
const folderOf = (i) => (i % 2 === 0 ? alpha : beta);
scriptTurns(mock, {
  "[first reads]": [toolCall("read_file", { path: "stale.txt" }), toolCall("read_file", { path: "kept.txt" })],
  ...Object.fromEntries(Array.from({ length: others }, (_, i) => [
    `[other ${i}]`, [toolCall("read_file", { path: "stale.txt" }), toolCall("write_file", { path: `other-${i}.txt`, content: `other ${i}\n` })],
  ])),
  "[late reader reads]": [toolCall("read_file", { path: "stale.txt" })],
  "[late reader writes]": [toolCall("write_file", { path: "stale.txt", content: "the late reader's version\n" })],
  "[first reads notes]": [toolCall("read_file", { path: "notes.txt" })],
  "[first writes stale]": [toolCall("write_file", { path: "stale.txt", content: "the first session's version\n" })],
  "[first writes kept]": [toolCall("write_file", { path: "kept.txt", content: "the first session's kept\n" })],
});

const editor = editorClient(child);
const guard = guardTime(170000, child);
try {
  await editor.app.connectWith(editor.stream, async (agent) => {
    await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
    const open = async (cwd) => (await agent.request(acp.methods.agent.session.new, { cwd, mcpServers: [] })).sessionId;
    const promptIn = (sessionId) => async (text) => {
      const answer = await agent.request(acp.methods.agent.session.prompt, { sessionId, prompt: [{ type: "text", text }] });
      expect(answer.stopReason === "end_turn", text + ": stop reason " + answer.stopReason);
      return resultsSentFor(mock, text);
    };
    const first = promptIn(await open(alpha));
    const [firstRead] = await first("[first reads]");
    expect((firstRead ?? "").includes("alpha first"), "the first read: " + (firstRead ?? "").slice(0, 200));

    for (let i = 0; i < others; ++i) {
      const [read, written] = await promptIn(await open(folderOf(i)))(`[other ${i}]`);
      const own = folderOf(i) === alpha ? "alpha first" : "beta first";
      expect((read ?? "").includes(own), `other ${i} reads its own folder's file: ` + (read ?? "").slice(0, 200));
      let made = "";
      try {
        made = readFileSync(join(folderOf(i), `other-${i}.txt`), "utf8");
      } catch {
        // missing: reported below
      }
      expect(made === `other ${i}\n`, `other ${i} wrote into its own folder: ` + (written ?? "").slice(0, 200));
    }

    // Changed on disk after the first session read it (a later modification time, as an editor's
    // save gives), then read by a session of its own.
    writeFileSync(join(alpha, "stale.txt"), "the user's edit\n");
    const later = new Date(Date.now() + 5000);
    utimesSync(join(alpha, "stale.txt"), later, later);
    const late = promptIn(await open(alpha));
    await late("[late reader reads]");

    const [notes] = await first("[first reads notes]");
    expect((notes ?? "").includes("alpha notes"), "the first session's relative path starts in its folder: " + (notes ?? "").slice(0, 200));
    const [stale] = await first("[first writes stale]");
    expect((stale ?? "").includes("modified externally"), "the first session's write over the changed file is refused: " + (stale ?? "").slice(0, 300));
    expect(readFileSync(join(alpha, "stale.txt"), "utf8") === "the user's edit\n", "the user's edit stays");
    const [kept] = await first("[first writes kept]");
    expect(readFileSync(join(alpha, "kept.txt"), "utf8") === "the first session's kept\n",
           "the first session writes the file it read that nobody changed: " + (kept ?? "").slice(0, 300));
    const [lateWrite] = await late("[late reader writes]");
    expect(readFileSync(join(alpha, "stale.txt"), "utf8") === "the late reader's version\n",
           "the session that read the changed file writes it: " + (lateWrite ?? "").slice(0, 300));

    const firstRequests = agentRequests(mock).filter((r) => JSON.stringify(r.body?.messages ?? []).includes("[first writes kept]"));
    expect(firstRequests.length > 0 && firstRequests.every((r) => r.body?.model === "gpt-4o"),
           "the first session's model: " + firstRequests.map((r) => r.body?.model).join(", "));
  });
} catch (error) {
  problems.push("connection: " + (error?.stack ?? String(error)));
}
await endServer(editor, expect);
clearTimeout(guard);
await mock.stop();
finish();
