// A burst of first prompts to a vendor on this machine whose listen queue is too short for it, end
// to end: the kivo-acp executable with the official ACP client opening eight sessions and sending a
// prompt in each at once, the vendor a small server that takes no connection for a while. The
// system drops the opening handshake of each connection its queue has no room for and would send
// it again only a second later; the server makes a new attempt instead (a new socket, seen in
// /proc/net/tcp), and every prompt is answered once the vendor takes its connections. With the
// editor's fs declared and without. Usage: node vendor-queue-e2e.mjs <kivo-acp>
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import * as acp from "@agentclientprotocol/sdk";
import { editorClient, endServer, guardTime, problemReport, startServer } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();
const sessions = 8;

// The local ports of the sockets still sending their opening handshake to 127.0.0.1:`port`.
function attemptsTo(port) {
  const peer = "0100007F:" + port.toString(16).toUpperCase().padStart(4, "0");
  return readFileSync("/proc/net/tcp", "utf8").split("\n").slice(1)
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields[3] === "02" && fields[2] === peer)
    .map((fields) => fields[1]);
}

async function run(label, fs) {
  const vendor = spawn(process.execPath, [new URL("./fixtures/short-queue-vendor.mjs", import.meta.url).pathname],
                       { stdio: ["pipe", "pipe", "inherit"] });
  const port = Number(await new Promise((resolve) => vendor.stdout.once("data", (data) => resolve(String(data)))));
  const { child, root } = startServer(executable, {
    provider: "openai", model: "gpt-4o", account: "Halverd_ApiKey_OpenAI", apiKey: "sk-e2e-queue",
    hosts: { openai: "http://127.0.0.1:" + port }, turnTimeout: 60,
  });
  const guard = guardTime(60000, child);
  const editor = editorClient(child);
  try {
    await editor.app.connectWith(editor.stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, {
        protocolVersion: acp.PROTOCOL_VERSION,
        clientCapabilities: fs ? { fs: { readTextFile: true, writeTextFile: true } } : {},
      });
      const opened = [];
      for (let n = 0; n < sessions; n++) {
        opened.push((await agent.request(acp.methods.agent.session.new, { cwd: root + "/project", mcpServers: [] })).sessionId);
      }
      const answers = Promise.all(opened.map((sessionId, n) =>
        agent.request(acp.methods.agent.session.prompt, { sessionId, prompt: [{ type: "text", text: "Say hello " + n }] })));
      // A new attempt is a socket that was not among those waiting before; the system's own resend
      // keeps its socket. Bounded only against a hang.
      const seen = new Set();
      let most = 0;
      for (const until = Date.now() + 5000; Date.now() < until && !(most > 0 && seen.size > most);) {
        const waiting = attemptsTo(port);
        for (const local of waiting) seen.add(local);
        most = Math.max(most, waiting.length);
        await new Promise((resolve) => setTimeout(resolve, 5));
      }
      expect(most > 0, label + "no connection waited for the vendor's queue");
      expect(seen.size > most, label + "a dropped connection was left to the system's resend: " + seen.size + " sockets");
      vendor.stdin.write("\n");
      const stops = (await answers).map((answer) => answer.stopReason);
      expect(stops.every((stop) => stop === "end_turn"), label + "stop reasons " + JSON.stringify(stops));
    });
  } catch (error) {
    problems.push(label + "connection: " + (error?.stack ?? String(error)));
  }
  await endServer(editor, expect, label);
  clearTimeout(guard);
  vendor.kill();
}

await run("with the editor's fs: ", true);
await run("without the editor's fs: ", false);
finish();
