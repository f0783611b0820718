// Drives the kivo-acp executable with the official ACP TypeScript client: initialize, session/new,
// session/prompt, answering permission requests and file requests as an editor would. The client
// checks every message against the published schema and logs what it rejects; any such log, any
// unexpected update or a wrong answer fails the test. Usage: node acp-sdk-client.mjs <kivo-acp>
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { editorClient, problemReport } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish: report } = problemReport();

const root = mkdtempSync(join(tmpdir(), "kivo-acp-sdk-"));
for (const sub of ["home", "data", "cache", "config", "tmp"]) mkdirSync(join(root, sub));
// The GoatPlan model list is refreshed at every start: it goes to a closed loopback port, not beyond
// this machine.
mkdirSync(join(root, "config", "com.vorlane.Kivo"));
writeFileSync(join(root, "config", "com.vorlane.Kivo", "provider-hosts.json"), '{"goatplan": "http://127.0.0.1:9"}');
const child = spawn(executable, [], {
  stdio: ["pipe", "pipe", "inherit"],
  env: {
    ...process.env,
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    // No Secret Service answers here, whatever the machine runs.
    DBUS_SESSION_BUS_ADDRESS: "unix:path=" + join(root, "no-session-bus"),
    TMPDIR: join(root, "tmp"),
    KIVO_ACP_TURN_TIMEOUT: "30",
  },
});
const { app, stream, updates, exited } = editorClient(child, (client) =>
  client
    .onRequest(acp.methods.client.fs.readTextFile, () => ({ content: "" }))
    .onRequest(acp.methods.client.fs.writeTextFile, () => ({})),
);
const guard = setTimeout(() => {
  problems.push("no answer within the guard time");
  child.kill("SIGKILL");
  finish();
}, 60000);

let finished = false;
function finish() {
  if (finished) return;
  finished = true;
  clearTimeout(guard);
  rmSync(root, { recursive: true, force: true });
  report();
}

try {
  await app.connectWith(stream, async (agent) => {
    const init = await agent.request(acp.methods.agent.initialize, {
      protocolVersion: acp.PROTOCOL_VERSION,
      clientCapabilities: { fs: { readTextFile: true, writeTextFile: true } },
    });
    expect(init.protocolVersion === 1, "protocol version " + JSON.stringify(init.protocolVersion));
    expect(init.agentInfo?.name === "kivo-acp", "agent info " + JSON.stringify(init.agentInfo));

    const session = await agent.request(acp.methods.agent.session.new, { cwd: root, mcpServers: [] });
    expect(/^sess_[0-9a-f]{32}$/.test(session.sessionId), "session id " + session.sessionId);
    // libzip (and the libcrypto it needs) is loaded by the first archive, not by the start.
    const mapped = readFileSync(`/proc/${child.pid}/maps`, "utf8");
    expect(!/\/libzip\.so/.test(mapped), "libzip mapped by the start");

    const answer = await agent.request(acp.methods.agent.session.prompt, {
      sessionId: session.sessionId,
      prompt: [{ type: "text", text: "Say hello" }],
    });
    // No model is chosen and no key can be read: the turn goes to the first registered provider,
    // fails, says why, and ends as a refusal.
    expect(answer.stopReason === "refusal", "stop reason " + answer.stopReason);
    const chunks = updates.filter((u) => u.update.sessionUpdate === "agent_message_chunk");
    expect(chunks.length > 0 && chunks.every((u) => u.sessionId === session.sessionId), "reply text " + JSON.stringify(updates));
    // The reason is the text users are shown for the unreadable key, not an identifier.
    const reason = chunks.map((u) => u.update.content?.text ?? "").join("");
    expect(reason.startsWith("读取「阿里云 CodingPlan」API Key 失败：") && reason.includes("Secret Service"),
           "failure reason " + JSON.stringify(reason));
    for (const u of updates) {
      expect(["agent_message_chunk", "tool_call", "tool_call_update"].includes(u.update.sessionUpdate),
             "update kind " + u.update.sessionUpdate);
    }
  });
} catch (error) {
  problems.push("connection: " + (error?.stack ?? String(error)));
}
child.stdin.end();
const status = await exited;
expect(status === 0, "exit status " + status);
finish();
