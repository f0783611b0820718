// A long run of the kivo-acp server, to see that nothing grows and nothing is lost: the server in a
// private home below a temporary directory (its key in a private Secret Service), a chat-completions
// vendor of our own on 127.0.0.1 and the MCP fixture server configured, driven by the official ACP
// client in several session slots at once. Each slot holds a conversation of a few turns, then opens
// the next session; the turns cycle through plain answers, write_file + read_file, run_command, an
// MCP tool call, a vendor 503 the provider retries, a vendor 500 that fails the turn, and a cancel
// while the answer streams. Every ten seconds the server's resident memory (VmRSS), its open file
// descriptors, its threads and its child processes are read from /proc. At the end of the run the
// server gets SIGTERM with turns still in flight; then every acknowledged prompt (its session/prompt
// answered) must be a user message in messages.sqlite, except a refused one, which the server takes
// out of its conversation as the editor drops it and must be gone; every answer the editor was shown
// at the end of a turn must be an assistant message, and every SQLite file below the data root must
// pass `PRAGMA integrity_check`. The summary weighs the figures against the run's criteria:
//   - resident memory at the last minute within 10 % of minute 5 (of the middle minute in runs
//     shorter than 10 minutes);
//   - in runs of an hour or more, the anonymous part of it at the last minute within 5 % of
//     minute 30, once the start-up's caches and the log's ten minutes have filled;
//   - descriptors, threads and long-lived children (older than 10 s): the median reading of the
//     last five minutes no larger than the largest of the first five (windows of half the run in
//     shorter runs), as turns in flight at a reading hold a socket, a pipe or a command of their
//     own for a moment;
//   - nothing lost, every integrity check "ok", the exit after SIGTERM within 30 s, and no child of
//     the server left behind.
// Usage: node soak.mjs <kivo-acp> [--minutes 30] [--sessions 8] [--turns 12] [--pause-ms 150]
//        [--keep] (keep the temporary directory). Exit status 0 when every criterion holds.
import { execFileSync } from "node:child_process";
import { appendFileSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { compressionPromptStart, editorClient, startServer } from "../../Tests/e2e/editor-client.mjs";

const acp = await import(new URL("../../Tests/e2e/node_modules/@agentclientprotocol/sdk/dist/v1/stable/acp.js", import.meta.url));

// ---- parameters ----------------------------------------------------------------------------------
const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf("--" + name);
  return at >= 0 ? Number(argv[at + 1]) : fallback;
};
const executable = argv.find((a, i) => !a.startsWith("--") && (i === 0 || !argv[i - 1].startsWith("--") || argv[i - 1] === "--keep"));
if (!executable) {
  process.stderr.write("usage: node soak.mjs <kivo-acp> [--minutes 30] [--sessions 8] [--turns 12] [--pause-ms 150] [--keep]\n");
  process.exit(64);
}
const server = resolve(executable);
const minutes = option("minutes", 30);
const slots = option("sessions", 8);
const turnsPerSession = option("turns", 12);
const pauseMs = option("pause-ms", 150);
const keep = argv.includes("--keep");
const sampleEveryMs = 10000;
const runMs = minutes * 60000;
const fixture = new URL("../../Tests/e2e/fixtures/mcp-fixture-server.mjs", import.meta.url).pathname;
const say = (line) => process.stdout.write(line + "\n");

// ---- the vendor ------------------------------------------------------------------------------------
// A prompt's last line names its kind ("... kind:<kind>"); the requests of a turn carry one tool
// result more each, so the n-th answer in the turn makes the n-th call of the kind's script, then
// the closing text. "retry" answers 503 to the first two requests of its turn, "error" answers 500
// to every request of its turn, "cancel" sends one chunk and holds the stream open until the server
// closes it (at most 30 s). Summary requests get a short summary.
const answerTo = (prompt) => "Answer to " + prompt + ".";
const textOf = (message) => (typeof message?.content === "string" ? message.content : JSON.stringify(message?.content ?? ""));
const attempts = new Map();
const vendorCounts = { requests: 0, summaries: 0, status503: 0, status500: 0, held: 0 };
let projectFolder = "";
function scriptOf(prompt) {
  const kind = prompt.match(/kind:(\w+)$/)?.[1] ?? "chat";
  const tag = prompt.match(/^Soak (\S+)/)?.[1] ?? "x";
  const file = join(projectFolder, tag + ".txt");
  switch (kind) {
    case "files":
      return [
        { name: "write_file", arguments: { path: file, content: "soak " + tag + "\n" + "x".repeat(2000) + "\n" } },
        { name: "read_file", arguments: { path: file } },
      ];
    case "command":
      return [{ name: "run_command", arguments: { command: "echo soak-" + tag + " && ls | head -n 3" } }];
    case "mcp":
      return [{ name: "fx_echo", arguments: { text: tag } }];
    default:
      return [];
  }
}
const chunk = (delta, finish) =>
  `data: ${JSON.stringify({ id: "chatcmpl-soak", object: "chat.completion.chunk", model: "gpt-4o", choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
const usage = `data: ${JSON.stringify({ id: "chatcmpl-soak", object: "chat.completion.chunk", model: "gpt-4o", choices: [], usage: { prompt_tokens: 50, completion_tokens: 5, total_tokens: 55 } })}\n\n`;
const vendor = createServer((request, response) => {
  let body = "";
  request.on("data", (piece) => (body += piece));
  request.on("end", () => {
    ++vendorCounts.requests;
    let parsed;
    try {
      parsed = JSON.parse(body);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const messages = parsed.messages ?? [];
    const summary = messages[0]?.role === "system" && textOf(messages[0]).startsWith(compressionPromptStart);
    const stream = (pieces) => {
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      for (const piece of pieces) response.write(piece);
      response.end(usage + "data: [DONE]\n\n");
    };
    if (summary) {
      ++vendorCounts.summaries;
      stream([chunk({ role: "assistant", content: "The user ran numbered soak prompts; each was answered." }, null), chunk({}, "stop")]);
      return;
    }
    const lastUser = messages.map((m) => m.role).lastIndexOf("user");
    const prompt = textOf(messages[lastUser]).split("\n").at(-1);
    const done = messages.slice(lastUser + 1).filter((m) => m.role === "tool").length;
    const kind = prompt.match(/kind:(\w+)$/)?.[1] ?? "chat";
    const tries = (attempts.get(prompt) ?? 0) + 1;
    attempts.set(prompt, tries);
    if ((kind === "retry" && tries <= 2) || kind === "error") {
      const status = kind === "retry" ? 503 : 500;
      ++vendorCounts[status === 503 ? "status503" : "status500"];
      response.writeHead(status, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ error: { message: "soak vendor says " + status, type: "server_error" } }));
      return;
    }
    if (kind === "cancel") {
      ++vendorCounts.held;
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      response.write(chunk({ role: "assistant", content: "Thinking about " + prompt + " for a long time" }, null));
      const timer = setTimeout(() => response.end(chunk({}, "stop") + "data: [DONE]\n\n"), 30000);
      response.on("close", () => clearTimeout(timer));
      return;
    }
    const steps = scriptOf(prompt);
    if (done < steps.length) {
      const step = steps[done];
      stream([
        chunk({ role: "assistant", tool_calls: [{ index: 0, id: "call_" + tries + "_" + done + "_" + Math.random().toString(36).slice(2, 10),
                 type: "function", function: { name: step.name, arguments: JSON.stringify(step.arguments) } }] }, null),
        chunk({}, "tool_calls"),
      ]);
      return;
    }
    stream([chunk({ role: "assistant", content: answerTo(prompt) }, null), chunk({}, "stop")]);
  });
});
await new Promise((resolve) => vendor.listen(0, "127.0.0.1", resolve));

// ---- the server ------------------------------------------------------------------------------------
const { child, root } = startServer(server, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-soak",
  hosts: { openai: "http://127.0.0.1:" + vendor.address().port },
  turnTimeout: 120,
  stderr: "pipe",
  removeAtExit: false,  // kept with --keep or after a failure, below
  prepare: (root) => {
    const pluginData = join(root, "data", "com.vorlane.Kivo", "db_production_v6", "com.vorlane.kivo.plugin.mcp");
    mkdirSync(pluginData, { recursive: true });
    writeFileSync(join(pluginData, "mcp-servers.json"), JSON.stringify([{
      id: "fx", name: "Fixture serve", command: process.execPath, arguments: [fixture, "serve"], environment: {},
      transport: "stdio", autoStart: true, enabled: true,
    }]));
  },
});
projectFolder = join(root, "project");
// The server's log goes to a file in the temporary directory (its last lines are printed on failure).
const serverLog = join(root, "server.log");
child.stderr.on("data", (text) => appendFileSync(serverLog, text));
const editor = editorClient(child);

// ---- /proc readings --------------------------------------------------------------------------------
const clockTicks = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;
const bootTime = Number(readFileSync("/proc/stat", "utf8").match(/^btime (\d+)$/m)[1]);
function statOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const close = text.lastIndexOf(")");
    const fields = text.slice(close + 2).split(" ");
    return { pid: Number(pid), comm: text.slice(text.indexOf("(") + 1, close), ppid: Number(fields[1]),
             startedAt: bootTime + Number(fields[19]) / clockTicks };
  } catch {
    return null;
  }
}
const processes = () => readdirSync("/proc").filter((name) => /^\d+$/.test(name)).map(statOf).filter(Boolean);
function descendantsOf(pid, all = processes()) {
  const found = [];
  let frontier = [pid];
  while (frontier.length > 0) {
    const next = all.filter((p) => frontier.includes(p.ppid));
    found.push(...next);
    frontier = next.map((p) => p.pid);
  }
  return found;
}
// The kivo-acp process below the private Secret Service's shell (found once it has started).
async function serverPid() {
  for (let round = 0; round < 200; ++round) {
    const found = descendantsOf(child.pid).find((p) => p.comm === "kivo-acp");
    if (found) return found.pid;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return 0;
}
function reading(pid, atMs) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const all = processes();
  const now = Date.now() / 1000;
  const children = all.filter((p) => p.ppid === pid);
  return {
    atMs,
    rssKiB: Number(status.match(/^VmRSS:\s+(\d+)/m)[1]),
    // The anonymous part (heap, stacks): the file-backed rest is program text and libraries, which
    // the kernel pages in and out as it pleases on a busy machine.
    anonKiB: Number(status.match(/^RssAnon:\s+(\d+)/m)?.[1] ?? 0),
    fds: readdirSync(`/proc/${pid}/fd`).length,
    threads: readdirSync(`/proc/${pid}/task`).length,
    children: children.length,
    longLivedChildren: children.filter((p) => now - p.startedAt > 10).length,
    descendants: descendantsOf(pid, all).length,
  };
}

// ---- the run ---------------------------------------------------------------------------------------
const kinds = ["chat", "files", "command", "mcp", "retry", "chat", "files", "cancel", "command", "mcp", "chat", "error"];
const acknowledged = [];  // { prompt, stopReason, shown }
const counts = { prompts: 0, sessions: 0, cancelled: 0, refusals: 0, endTurns: 0, otherStops: 0, failures: 0 };
const failures = [];
let stopping = false;
const started = Date.now();
const pid = await serverPid();
if (!pid) {
  say("FAIL: kivo-acp did not start");
  process.exit(1);
}
say(`soak: kivo-acp ${pid}, ${minutes} min, ${slots} session slots of ${turnsPerSession} turns, data below ${root}`);
const readings = [];
const sampler = setInterval(() => {
  try {
    readings.push(reading(pid, Date.now() - started));
    const last = readings.at(-1);
    if (Math.round(last.atMs / 1000) % 60 < 10)
      say(`  ${(last.atMs / 60000).toFixed(1)} min: RSS ${(last.rssKiB / 1024).toFixed(1)} MiB (anonymous ${(last.anonKiB / 1024).toFixed(1)}), fds ${last.fds}, threads ${last.threads}, ` +
          `children ${last.children} (${last.longLivedChildren} long-lived), prompts ${counts.prompts}, sessions ${counts.sessions}`);
  } catch {
    // the server is gone: the exit check below says so
  }
}, sampleEveryMs);

async function slot(agent, s) {
  let conversation = 0;
  while (!stopping) {
    const session = await agent.request(acp.methods.agent.session.new, { cwd: projectFolder, mcpServers: [] });
    ++counts.sessions;
    ++conversation;
    for (let t = 0; t < turnsPerSession && !stopping; ++t) {
      const kind = kinds[(t + s) % kinds.length];
      const prompt = `Soak s${s}c${conversation}t${t} kind:${kind}`;
      const since = editor.updates.length;
      let cancelTimer;
      if (kind === "cancel")
        cancelTimer = setTimeout(() => agent.notify(acp.methods.agent.session.cancel, { sessionId: session.sessionId }).catch(() => {}), 300);
      ++counts.prompts;
      const answer = await agent.request(acp.methods.agent.session.prompt, { sessionId: session.sessionId, prompt: [{ type: "text", text: prompt }] });
      clearTimeout(cancelTimer);
      const shown = editor.updates.slice(since)
        .filter((u) => u.sessionId === session.sessionId && u.update.sessionUpdate === "agent_message_chunk")
        .map((u) => u.update.content?.text ?? "").join("");
      acknowledged.push({ prompt, kind, stopReason: answer.stopReason, shown });
      if (answer.stopReason === "end_turn") ++counts.endTurns;
      else if (answer.stopReason === "cancelled") ++counts.cancelled;
      else if (answer.stopReason === "refusal") ++counts.refusals;
      else ++counts.otherStops;
      // A turn still running at the SIGTERM may end cancelled: only the stores judge those.
      const expected = { cancel: "cancelled", error: "refusal" }[kind] ?? "end_turn";
      if (!stopping && (answer.stopReason !== expected || (expected === "end_turn" && !shown.includes(answerTo(prompt))))) {
        ++counts.failures;
        if (failures.length < 20)
          failures.push(`${prompt}: stop reason ${answer.stopReason} at ${((Date.now() - started) / 1000).toFixed(1)} s, shown ${JSON.stringify(shown).slice(0, 200)}`);
      }
      await new Promise((resolve) => setTimeout(resolve, pauseMs));
    }
  }
}

let exitedAfterMs = null;
const exited = editor.exited;
let connectionError = "";
const connection = editor.app.connectWith(editor.stream, async (agent) => {
  await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
  await Promise.all(Array.from({ length: slots }, (_, s) => slot(agent, s).catch((error) => {
    if (!stopping) connectionError ||= String(error?.stack ?? error);
  })));
}).catch((error) => {
  if (!stopping) connectionError ||= String(error?.stack ?? error);
});

// The run ends by itself: at its time, or early when the connection fails.
await Promise.race([new Promise((resolve) => setTimeout(resolve, runMs)), connection, exited]);
clearInterval(sampler);
try {
  readings.push(reading(pid, Date.now() - started));
} catch {
  // gone already
}
const childrenAtEnd = descendantsOf(pid).map((p) => p.pid);
stopping = true;
const acknowledgedBeforeTerm = acknowledged.length;
const termSent = Date.now();
try {
  process.kill(pid, "SIGTERM");
} catch {
  // gone already
}
const guard = setTimeout(() => {
  try {
    process.kill(pid, "SIGKILL");
  } catch {
    // gone
  }
}, 30000);
await new Promise((resolve) => {
  const poll = setInterval(() => {
    if (!statOf(pid)) {
      clearInterval(poll);
      resolve();
    }
  }, 20);
});
exitedAfterMs = Date.now() - termSent;
clearTimeout(guard);
const wrapperStatus = await exited;
await new Promise((resolve) => setTimeout(resolve, 1000));
const leftBehind = childrenAtEnd.filter((p) => statOf(p));
vendor.close();
vendor.closeAllConnections?.();

// ---- the stores ------------------------------------------------------------------------------------
const sqliteFiles = readdirSync(root, { recursive: true }).map((entry) => join(root, entry)).filter((path) => path.endsWith(".sqlite"));
const integrity = sqliteFiles.map((path) => {
  let result;
  try {
    result = execFileSync("sqlite3", [path, "PRAGMA integrity_check;"], { encoding: "utf8" }).trim();
  } catch (error) {
    result = "sqlite3 failed: " + String(error.message).split("\n")[0];
  }
  return { path: path.slice(root.length + 1), result };
});
const messagesFile = sqliteFiles.find((path) => path.endsWith("/messages.sqlite"));
const rows = (role) => messagesFile
  ? execFileSync("sqlite3", ["-separator", "\u001f", "-newline", "\u001e", messagesFile,
                             `SELECT ZCONTENT FROM ZMESSAGEMODEL WHERE ZROLE = '${role}';`], { encoding: "utf8", maxBuffer: 1 << 30 })
      .split("\u001e")
  : [];
// A cancelled turn's prompt is sent again in front of the next one, in one user message: each line
// of a stored user message is a prompt.
const storedPrompts = new Set(rows("user").flatMap((content) => content.split("\n")));
const storedAnswers = new Set(rows("assistant"));
const lostPrompts = acknowledged.filter((a) => a.stopReason !== "refusal" && !storedPrompts.has(a.prompt));
const refusedKept = acknowledged.filter((a) => a.stopReason === "refusal" && storedPrompts.has(a.prompt));
const lostAnswers = acknowledged.filter((a) => a.stopReason === "end_turn" && !storedAnswers.has(answerTo(a.prompt)));

// ---- the verdict -----------------------------------------------------------------------------------
const atMinute = (m) => readings.reduce((best, r) => (Math.abs(r.atMs - m * 60000) < Math.abs(best.atMs - m * 60000) ? r : best), readings[0]);
const referenceMinute = minutes >= 10 ? 5 : Math.max(1, Math.floor(minutes / 2));
const windowMinutes = minutes >= 10 ? 5 : Math.max(1, Math.floor(minutes / 2));
const firstWindow = readings.filter((r) => r.atMs <= windowMinutes * 60000);
const lastWindow = readings.filter((r) => r.atMs >= readings.at(-1).atMs - windowMinutes * 60000);
const maxOf = (list, key) => Math.max(...list.map((r) => r[key]));
const minOf = (list, key) => Math.min(...list.map((r) => r[key]));
const medianOf = (list, key) => list.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(list.length / 2)];
const reference = atMinute(referenceMinute);
const final = readings.at(-1);
const rssChange = final && reference ? (final.rssKiB - reference.rssKiB) / reference.rssKiB : NaN;
const verdicts = [];
const check = (ok, text) => verdicts.push((ok ? "PASS " : "FAIL ") + text);
check(termSent - started >= runMs, `the server ran the whole ${minutes} min (${((termSent - started) / 60000).toFixed(1)} min until the SIGTERM)`);
check(Math.abs(rssChange) <= 0.10,
      `resident memory at minute ${(final.atMs / 60000).toFixed(1)} ${(final.rssKiB / 1024).toFixed(1)} MiB, at minute ${referenceMinute} ` +
      `${(reference.rssKiB / 1024).toFixed(1)} MiB: ${(rssChange * 100).toFixed(1)} % (within 10 %); anonymous ` +
      `${(reference.anonKiB / 1024).toFixed(1)} → ${(final.anonKiB / 1024).toFixed(1)} MiB`);
if (minutes >= 60) {
  const settled = atMinute(30);
  const anonChange = (final.anonKiB - settled.anonKiB) / settled.anonKiB;
  check(Math.abs(anonChange) <= 0.05,
        `anonymous memory at minute ${(final.atMs / 60000).toFixed(1)} ${(final.anonKiB / 1024).toFixed(1)} MiB, at minute 30 ` +
        `${(settled.anonKiB / 1024).toFixed(1)} MiB: ${(anonChange * 100).toFixed(1)} % (within 5 %)`);
}
for (const [key, label] of [["fds", "descriptors"], ["threads", "threads"], ["longLivedChildren", "long-lived children"]])
  check(medianOf(lastWindow, key) <= maxOf(firstWindow, key),
        `${label}: median ${medianOf(lastWindow, key)} (${minOf(lastWindow, key)}–${maxOf(lastWindow, key)}) in the last ${windowMinutes} min ` +
        `against at most ${maxOf(firstWindow, key)} in the first ` +
        `(minute ${referenceMinute}: ${reference[key]}, end: ${final[key]})`);
const refused = acknowledged.filter((a) => a.stopReason === "refusal").length;
check(lostPrompts.length === 0, `acknowledged prompts stored: ${acknowledged.length - refused - lostPrompts.length} of the ` +
      `${acknowledged.length - refused} not refused` +
      (lostPrompts.length ? " (missing e.g. " + lostPrompts.slice(0, 3).map((a) => a.prompt + " [" + a.stopReason + "]").join(", ") + ")" : ""));
check(refusedKept.length === 0, `refused prompts taken out: ${refused - refusedKept.length} of ${refused}` +
      (refusedKept.length ? " (still stored e.g. " + refusedKept.slice(0, 3).map((a) => a.prompt).join(", ") + ")" : ""));
const answered = acknowledged.filter((a) => a.stopReason === "end_turn").length;
check(lostAnswers.length === 0, `answers shown stored: ${answered - lostAnswers.length} of ${answered}` +
      (lostAnswers.length ? " (missing e.g. " + lostAnswers.slice(0, 3).map((a) => a.prompt).join(", ") + ")" : ""));
check(integrity.length > 0 && integrity.every((i) => i.result === "ok"),
      `integrity_check ok in ${integrity.filter((i) => i.result === "ok").length} of ${integrity.length} stores` +
      integrity.filter((i) => i.result !== "ok").map((i) => `; ${i.path}: ${i.result.slice(0, 200)}`).join(""));
check(exitedAfterMs < 30000, `exit ${exitedAfterMs} ms after SIGTERM (wrapper status ${wrapperStatus})`);
check(leftBehind.length === 0, `children left behind after the exit: ${leftBehind.length}`);
check(counts.failures === 0 && !connectionError, `turns as scripted: ${acknowledgedBeforeTerm - counts.failures} of the ${acknowledgedBeforeTerm} answered before the SIGTERM` +
      (connectionError ? "; connection: " + connectionError.slice(0, 300) : "") + failures.slice(0, 5).map((f) => "; " + f).join(""));

say(`\nsoak of ${minutes} min: ${counts.sessions} sessions, ${acknowledged.length} prompts acknowledged (${counts.endTurns} answered, ` +
    `${counts.cancelled} cancelled, ${counts.refusals} failed by the vendor, ${counts.otherStops} other), vendor: ${vendorCounts.requests} ` +
    `requests, ${vendorCounts.summaries} summaries, ${vendorCounts.status503} × 503, ${vendorCounts.status500} × 500, ${vendorCounts.held} held`);
say("minute  RSS MiB  anonymous  fds  threads  children (long-lived)");
for (let m = 0; m <= Math.ceil(final.atMs / 60000); ++m) {
  const r = atMinute(m);
  if (Math.abs(r.atMs - m * 60000) > sampleEveryMs) continue;
  say(`${String(m).padStart(6)}  ${(r.rssKiB / 1024).toFixed(1).padStart(7)}  ${(r.anonKiB / 1024).toFixed(1).padStart(9)}  ` +
      `${String(r.fds).padStart(3)}  ${String(r.threads).padStart(7)}  ` +
      `${r.children} (${r.longLivedChildren})`);
}
say("stores: " + integrity.map((i) => i.path.split("/").at(-1)).join(", "));
for (const line of verdicts) say(line);
say(`machine load at the end: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
const passed = verdicts.every((line) => line.startsWith("PASS"));
if (!passed) {
  let log = "";
  try {
    log = readFileSync(serverLog, "utf8");
  } catch {
    // no log
  }
  say("last lines of the server's log:\n" + log.split("\n").slice(-12).join("\n"));
}
if (keep || !passed) say("data kept in " + root);
else rmSync(root, { recursive: true, force: true });
process.exit(passed ? 0 : 1);
