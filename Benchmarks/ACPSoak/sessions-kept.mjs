// What kivo-acp keeps for each session made, in minutes where the soak takes hours: the server in a
// private home (as soak.mjs starts it) against a chat-completions vendor of our own on 127.0.0.1,
// driven by the official ACP client in a few slots at once; each session gets one prompt whose turn
// writes a file of its own and reads it back, then is never prompted again. At each mark (a number
// of sessions made) the server's anonymous resident memory (RssAnon) is read once its turns have
// settled for 3 s; the bytes per session are the growth between the first two marks over the
// sessions made between them. The growth holds what every session keeps for the life of the process
// and, at these sizes, the stores' page caches and the log's ten minutes still filling.
// Usage: node sessions-kept.mjs <kivo-acp> [--marks 2000,6000] [--slots 8]
import { readFileSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { editorClient, startServer } from "../../Tests/e2e/editor-client.mjs";

const acp = await import(new URL("../../Tests/e2e/node_modules/@agentclientprotocol/sdk/dist/v1/stable/acp.js", import.meta.url));

const argv = process.argv.slice(2);
if (!argv[0] || argv[0].startsWith("--")) {
  process.stderr.write("usage: node sessions-kept.mjs <kivo-acp> [--marks 2000,6000] [--slots 8]\n");
  process.exit(64);
}
const server = resolve(argv[0]);
const option = (name, fallback) => {
  const at = argv.indexOf("--" + name);
  return at >= 0 ? argv[at + 1] : fallback;
};
const marks = option("marks", "2000,6000").split(",").map(Number);
const slots = Number(option("slots", 8));
const say = (line) => process.stdout.write(line + "\n");

// ---- the vendor: write_file, then read_file of the prompt's own file, then a closing text ----------
let projectFolder = "";
const chunk = (delta, finish) =>
  `data: ${JSON.stringify({ id: "chatcmpl-kept", object: "chat.completion.chunk", model: "gpt-4o", choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
const usage = `data: ${JSON.stringify({ id: "chatcmpl-kept", object: "chat.completion.chunk", model: "gpt-4o", choices: [], usage: { prompt_tokens: 50, completion_tokens: 5, total_tokens: 55 } })}\n\n`;
const textOf = (message) => (typeof message?.content === "string" ? message.content : JSON.stringify(message?.content ?? ""));
const vendor = createServer((request, response) => {
  let body = "";
  request.on("data", (piece) => (body += piece));
  request.on("end", () => {
    const messages = JSON.parse(body).messages ?? [];
    const stream = (pieces) => {
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      for (const piece of pieces) response.write(piece);
      response.end(usage + "data: [DONE]\n\n");
    };
    const lastUser = messages.map((m) => m.role).lastIndexOf("user");
    const prompt = textOf(messages[lastUser]).split("\n").at(-1);
    const done = messages.slice(lastUser + 1).filter((m) => m.role === "tool").length;
    const tag = prompt.match(/^Kept (\S+)/)?.[1] ?? "x";
    const file = join(projectFolder, tag + ".txt");
    const steps = [{ name: "write_file", arguments: { path: file, content: "kept " + tag + "\n" } },
                   { name: "read_file", arguments: { path: file } }];
    if (done < steps.length) {
      stream([chunk({ role: "assistant", tool_calls: [{ index: 0, id: "call_" + tag + "_" + done, type: "function",
                                                          function: { name: steps[done].name, arguments: JSON.stringify(steps[done].arguments) } }] }, null),
              chunk({}, "tool_calls")]);
      return;
    }
    stream([chunk({ role: "assistant", content: "Answer to " + prompt + "." }, null), chunk({}, "stop")]);
  });
});
await new Promise((resolve) => vendor.listen(0, "127.0.0.1", resolve));

// ---- the server --------------------------------------------------------------------------------------
const { child, root } = startServer(server, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-kept",
  hosts: { openai: "http://127.0.0.1:" + vendor.address().port },
  turnTimeout: 120,
  stderr: "ignore",
});
projectFolder = join(root, "project");
const editor = editorClient(child);
const parentOf = (pid) => {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const close = text.lastIndexOf(")");
    return { pid: Number(pid), comm: text.slice(text.indexOf("(") + 1, close), ppid: Number(text.slice(close + 2).split(" ")[1]) };
  } catch {
    return null;
  }
};
// The kivo-acp process below the private Secret Service's shell.
async function serverPid() {
  for (let round = 0; round < 400; ++round) {
    const all = readdirSync("/proc").filter((name) => /^\d+$/.test(name)).map(parentOf).filter(Boolean);
    let frontier = [child.pid];
    while (frontier.length > 0) {
      const next = all.filter((p) => frontier.includes(p.ppid));
      const found = next.find((p) => p.comm.startsWith("kivo-acp"));
      if (found) return found.pid;
      frontier = next.map((p) => p.pid);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return 0;
}
const pid = await serverPid();
if (!pid) {
  say("FAIL: kivo-acp did not start");
  process.exit(1);
}
const anonymousKiB = () => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^RssAnon:\s+(\d+)/m)[1]);

// ---- the run -------------------------------------------------------------------------------------------
const started = Date.now();
const readings = [];
let made = 0;
let failed = 0;
await editor.app.connectWith(editor.stream, async (agent) => {
  await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
  for (const mark of marks) {
    await Promise.all(Array.from({ length: slots }, async () => {
      while (made < mark) {
        const n = ++made;
        const session = await agent.request(acp.methods.agent.session.new, { cwd: projectFolder, mcpServers: [] });
        const answer = await agent.request(acp.methods.agent.session.prompt, { sessionId: session.sessionId, prompt: [{ type: "text", text: `Kept s${n}` }] });
        if (answer.stopReason !== "end_turn") ++failed;
      }
    }));
    await new Promise((resolve) => setTimeout(resolve, 3000));
    readings.push(anonymousKiB());
    say(`sessions ${mark}: RssAnon ${readings.at(-1)} KiB at ${((Date.now() - started) / 1000).toFixed(0)} s`);
  }
});
if (marks.length >= 2)
  say(`kept per session: ${(((readings[1] - readings[0]) * 1024) / (marks[1] - marks[0])).toFixed(0)} B` +
      ` (${failed} turns not ended by the model); machine load ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
process.kill(pid, "SIGTERM");
await editor.exited;
vendor.close();
vendor.closeAllConnections?.();
process.exit(failed === 0 ? 0 : 1);
