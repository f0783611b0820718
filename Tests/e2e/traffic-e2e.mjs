// Oversized and hostile model traffic, end to end: kivo-acp with aimock on 127.0.0.1 as its model
// vendor, driven by the official ACP client. On a server whose editor reads files for it: one
// answer of ten thousand tool calls runs its first calls and answers the rest with one error, while
// a session/new sent as the answer streams in is answered before the turn goes on; a call of 50 MB
// of arguments and a 50 MB file the editor hands back each end as a tool error that the model reads
// in the next request, the calls and results kept in the history; the resident memory of the server
// stays below its bound, and every store file it made is private to the user. On a second server, a SIGTERM while the command of a turn runs ends the
// prompt "cancelled", runs no later call of the answer, asks the model nothing more, and the server
// exits with status 0.
// Usage: node traffic-e2e.mjs <kivo-acp>
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, editorClient, endServer, guardTime, problemReport, startServer, toolCall, toolResultsOfTurn,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

// The limits the README states.
const callsPerAnswer = 128;
const residentBoundBytes = 512 * 1024 * 1024;
const manyCalls = 10000;
const hugeBytes = 50 * 1024 * 1024;

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-traffic"] } });
await mock.start();
const serverOptions = {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-traffic",
  hosts: { openai: mock.url },
  turnTimeout: 120,
};

// The requests of the turn of `prompt`, in order.
const requestsOf = (prompt) =>
  agentRequests(mock).filter((r) => JSON.stringify(r.body?.messages ?? []).includes(prompt)).map((r) => r.body);
// The request's last assistant message's calls, and the results of its last turn.
const callsOf = (request) => (request?.messages ?? []).filter((m) => m.role === "assistant").at(-1)?.tool_calls ?? [];
const resultsOf = (request) => toolResultsOfTurn(request ?? {}).map((m) => String(m.content));

// The processes below `pid`, and the command line of one.
const descendants = (pid) => {
  const found = [];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return found;
  }
  for (const task of tasks) {
    let children = "";
    try {
      children = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8");
    } catch {
      continue;
    }
    for (const childPid of children.split(" ").filter(Boolean).map(Number)) found.push(childPid, ...descendants(childPid));
  }
  return found;
};
const commandOf = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean);
  } catch {
    return [];
  }
};
// The kivo-acp process below the private Secret Service that starts it, and its peak resident memory.
const serverPid = (child) => descendants(child.pid).find((pid) => commandOf(pid)[0] === executable);
const peakResidentBytes = (pid) => {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmHWM:"));
  return Number(line?.match(/(\d+)/)?.[1] ?? 0) * 1024;
};
const sleepFor = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Connects the client of `editor`, initializes with the file system capabilities `fs`, opens a
// session in `project` and runs `body({ agent, prompt })`.
async function inSession({ app, stream }, fs, project, body) {
  try {
    await app.connectWith(stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: { fs } });
      const session = await agent.request(acp.methods.agent.session.new, { cwd: project, mcpServers: [] });
      const prompt = (text) =>
        agent.request(acp.methods.agent.session.prompt, { sessionId: session.sessionId, prompt: [{ type: "text", text }] });
      await body({ agent, prompt });
    });
  } catch (error) {
    problems.push("connection: " + (error?.stack ?? String(error)));
  }
}

const guard = guardTime(280000);

// --- Oversized answers and results --------------------------------------------------------------

const first = startServer(executable, serverOptions);
const project = join(first.root, "project");
const hugeFile = join(project, "huge.txt");

// One answer of many calls; its request lets the test send its session/new.
let firstManyRequest;
const firstManyRequestSeen = new Promise((resolve) => (firstManyRequest = resolve));
mock.addFixture({
  match: { userMessage: "Run many calls" },
  response: (request) => {
    if (toolResultsOfTurn(request).length > 0) return { content: "Done with many calls" };
    firstManyRequest();
    return { toolCalls: Array.from({ length: manyCalls }, () => toolCall("ls", { path: project })) };
  },
});
// 50 MB of arguments, streamed in pieces as a vendor streams them.
mock.addFixture({
  match: { userMessage: "Write a huge file" },
  chunkSize: 65536,
  response: (request) =>
    toolResultsOfTurn(request).length > 0
      ? { content: "Done writing" }
      : { toolCalls: [toolCall("write_file", { path: hugeFile, content: "a".repeat(hugeBytes) })] },
});
mock.addFixture({
  match: { userMessage: "Read the big log" },
  response: (request) =>
    toolResultsOfTurn(request).length > 0
      ? { content: "Done reading" }
      : { toolCalls: [toolCall("read_file", { path: join(project, "big.log") })] },
});
mock.addFixture({ match: { userMessage: "Say hello" }, response: { content: "Hello" } });

const editorWrites = [];
const editor = editorClient(first.child, (client) =>
  client
    .onRequest(acp.methods.client.fs.readTextFile, () => ({ content: "b".repeat(hugeBytes) }))
    .onRequest(acp.methods.client.fs.writeTextFile, ({ params }) => {
      editorWrites.push(params.path);
      return {};
    }),
);
let peak = 0;
await inSession(editor, { readTextFile: true, writeTextFile: true }, project, async ({ agent, prompt }) => {
  // Ten thousand calls in one answer; a session/new sent meanwhile is answered before the turn's
  // next request reaches the model.
  const many = prompt("Run many calls");
  await firstManyRequestSeen;
  const requestsWhenNewAnswered = await agent
    .request(acp.methods.agent.session.new, { cwd: project, mcpServers: [] })
    .then(() => requestsOf("Run many calls").length);
  let answer = await many;
  expect(answer.stopReason === "end_turn", "many calls: stop reason " + answer.stopReason);
  expect(requestsWhenNewAnswered === 1, "session/new answered after the turn's requests: " + requestsWhenNewAnswered);
  const manyRequests = requestsOf("Run many calls");
  expect(manyRequests.length === 2, "many calls: requests " + manyRequests.length);
  // The calls that ran, and one more whose error stands for the rest.
  const calls = callsOf(manyRequests.at(-1));
  const results = resultsOf(manyRequests.at(-1));
  expect(calls.length === callsPerAnswer + 1, "many calls: calls in the history " + calls.length);
  expect(results.length === callsPerAnswer + 1, "many calls: results " + results.length);
  const refused = results.filter((text) => text.startsWith("Tool call not run"));
  expect(refused.length === 1 && refused[0].startsWith("Tool call not run: this answer holds 10000 tool calls") &&
         refused[0].includes("the " + (manyCalls - callsPerAnswer - 1) + " after it"),
         "many calls: refused " + JSON.stringify(refused).slice(0, 300));

  // 50 MB of arguments: a tool error, the call and its result in the next request.
  answer = await prompt("Write a huge file");
  expect(answer.stopReason === "end_turn", "huge arguments: stop reason " + answer.stopReason);
  const writeRequests = requestsOf("Write a huge file");
  expect(writeRequests.length === 2, "huge arguments: requests " + writeRequests.length);
  const call = callsOf(writeRequests.at(-1))[0];
  expect(call?.function?.name === "write_file" && call.function.arguments.length < 1000,
         "huge arguments: the call in the history " + JSON.stringify(call)?.slice(0, 200));
  const writeResult = resultsOf(writeRequests.at(-1))[0] ?? "";
  expect(writeResult.startsWith("Tool call not run: its arguments are"), "huge arguments: result " + writeResult.slice(0, 200));
  expect(!existsSync(hugeFile) && editorWrites.length === 0, "huge arguments: the file was written");

  // A 50 MB file read through the editor: a tool error, and the session takes the next prompt.
  answer = await prompt("Read the big log");
  expect(answer.stopReason === "end_turn", "huge result: stop reason " + answer.stopReason);
  const readRequests = requestsOf("Read the big log");
  const readResult = resultsOf(readRequests.at(-1))[0] ?? "";
  expect(readRequests.length === 2 && readResult.startsWith("Tool result not kept"),
         "huge result: result " + readResult.slice(0, 200));
  answer = await prompt("Say hello");
  expect(answer.stopReason === "end_turn", "after the huge result: stop reason " + answer.stopReason);

  const pid = serverPid(first.child);
  expect(pid !== undefined, "the server process was not found");
  peak = pid ? peakResidentBytes(pid) : 0;
  expect(peak > 0 && peak < residentBoundBytes, "peak resident memory " + peak + " bytes");
});
await endServer(editor, expect, "first server: ");
// The stores hold what the agent read and wrote: each file of them and of their journals is 0600.
const storeFiles = readdirSync(join(first.root, "data"), { recursive: true })
  .filter((name) => /\.sqlite(-wal|-shm|-journal)?$/.test(name))
  .map((name) => [name, statSync(join(first.root, "data", name)).mode & 0o777]);
for (const store of ["messages.sqlite", "conversations.sqlite"])
  expect(storeFiles.some(([name]) => name.endsWith("/" + store)), "no " + store + " among " + JSON.stringify(storeFiles));
const shared = storeFiles.filter(([, mode]) => mode !== 0o600);
expect(shared.length === 0, "store files others may read: " + JSON.stringify(shared.map(([n, m]) => [n, m.toString(8)])));
process.stdout.write("peak resident memory of the server: " + Math.round(peak / (1024 * 1024)) + " MiB\n");

// --- A signal during a turn ---------------------------------------------------------------------

const second = startServer(executable, serverOptions);
const secondProject = join(second.root, "project");
const afterSignal = join(secondProject, "after-signal");
// A command that runs without asking and is still running when the signal comes, and a call after
// it that would write a file.
mock.addFixture({
  match: { userMessage: "Wait then write" },
  response: (request) =>
    toolResultsOfTurn(request).length > 0
      ? { content: "Done waiting" }
      : { toolCalls: [toolCall("run_command", { command: "tail -f /dev/null" }), toolCall("write_file", { path: afterSignal, content: "ran" })] },
});
const signalled = editorClient(second.child);
let requestsAtSignal = 0;
await inSession(signalled, {}, secondProject, async ({ prompt }) => {
  const waiting = prompt("Wait then write");
  let command;
  for (let tries = 0; tries < 1200 && !command; ++tries) {
    await sleepFor(100);
    command = descendants(second.child.pid).find((p) => commandOf(p).join(" ").includes("tail -f /dev/null"));
  }
  expect(command !== undefined, "signal: the command never started");
  requestsAtSignal = agentRequests(mock).length;
  process.kill(serverPid(second.child), "SIGTERM");
  const answer = await waiting;
  expect(answer.stopReason === "cancelled", "signal: stop reason " + answer.stopReason);
});
// The connection ends with the process, so the exit is awaited once the client is done with it.
const status = await signalled.exited;
expect(status === 0, "signal: exit status " + status);
const after = agentRequests(mock).length - requestsAtSignal;
expect(after === 0, "signal: model requests after the signal " + after);
expect(!existsSync(afterSignal), "signal: the call after the command ran");
// What the turn wrote behind is on disk: the answer with its calls and a result for each.
const messagesFile = readdirSync(join(second.root, "data"), { recursive: true })
  .map((entry) => join(second.root, "data", entry))
  .find((path) => path.endsWith("/messages.sqlite"));
const rows = messagesFile
  ? JSON.parse(execFileSync("sqlite3", ["-json", messagesFile, "SELECT ZROLE AS role, ZTOOLCALLSJSON AS calls, ZTOOLCALLID AS answers FROM ZMESSAGEMODEL ORDER BY ZCREATEDAT"], { encoding: "utf8" }) || "[]")
  : [];
const stored = rows.find((row) => String(row.calls ?? "").includes("tail -f /dev/null"));
const storedCalls = stored ? JSON.parse(stored.calls).map((call) => call.id) : [];
const answered = rows.filter((row) => row.role === "tool").map((row) => row.answers);
expect(storedCalls.length === 2 && storedCalls.every((id) => answered.includes(id)),
       "signal: the stored answer and results " + JSON.stringify(rows).slice(0, 500));

clearTimeout(guard);
await mock.stop();
finish();
