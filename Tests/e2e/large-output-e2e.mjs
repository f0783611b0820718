// Large items in a model of 128 K tokens, end to end: kivo-acp with aimock on 127.0.0.1 as its
// vendor in both wire formats (chat completions with gpt-4o, messages with a user model of the
// same window), the key in a private Secret Service, driven by the official ACP client once with an
// editor that offers its files in `initialize` and once with one that offers none. Each case is a
// session of its own that begins with a turn telling the model a word, then brings one large item:
// a command that prints 100 KB, 300 KB, 512 KB or 3 MB (the command keeps at most 512 000 bytes of
// it), a read of a 300 KB file (through the editor when it offers its files), a 10 MB answer of the
// model, a 1 MB prompt, or two large command outputs in one turn; then more prompts follow. Every
// request the vendor receives is recorded whole (aimock's journal cuts bodies over 64 KB) and must
// hold: its non-system messages begin with a user message, every tool call has its result and
// every result its call, once, and it stays within the model's input budget; messages.sqlite holds
// one tool row per call. Every request after the
// large item still carries the first turn, the large item's own prompt and the calls made before
// it; the item itself goes whole when it fits and cut with a note of how much was left out when it
// does not; the model never has to run a command again, and a user whose prompt is cut is told so.
// Usage: node large-output-e2e.mjs <kivo-acp>
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import {
  allowOnce, compressionPromptStart, editorClient, endServer, guardTime, problemReport, startServer, toolCall,
  toolResultsOfTurn,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const apiKey = "sk-e2e-large-output";
const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: [apiKey] } });

const line = "line of the long output 0123456789\n";
const largeAnswerBytes = 10 * 1024 * 1024;
const largePromptBytes = 1024 * 1024;
const bigFile = "big.txt";
const bigFileBytes = 300 * 1024;
// The project of the server that runs now: read_file names the big file in it.
let project = "";

// Every agent request of the case under way, as the fixture saw it (the messages format is given
// in the chat form: its tool results as "tool" messages).
let recorded = [];
let commandsRun = {};
const textOf = (message) => (typeof message?.content === "string" ? message.content : JSON.stringify(message?.content ?? ""));
const lastUserText = (request) => textOf((request.messages ?? []).filter((m) => m.role === "user").at(-1));
const printCommand = (bytes) => toolCall("run_command", {
  command: `yes '${line.trimEnd()}' | head -c ${bytes}`, max_output_bytes: 512000,
});
mock.addFixture({
  match: { systemMessage: compressionPromptStart },
  response: { content: "The user asked for large items." },
});
mock.addFixture({
  match: { predicate: () => true },
  chunkSize: 65536,
  response: (request) => {
    recorded.push(JSON.parse(JSON.stringify(request)));
    const said = lastUserText(request);
    // The calls of the turn answered so far (a result the server sends twice counts once).
    const done = new Set(toolResultsOfTurn(request).map((m) => m.tool_call_id)).size;
    const remember = said.match(/^Remember the word (\S+)$/);
    if (remember) return { content: "Noted " + remember[1] + "." };
    const printing = said.match(/^Print (\d+) bytes/);
    if (printing && done === 0) {
      commandsRun[said] = (commandsRun[said] ?? 0) + 1;
      // A real model asks again for an output it does not see; twice is where this one gives up.
      if (commandsRun[said] > 1) return { content: "The output is gone." };
      return { toolCalls: [printCommand(printing[1])] };
    }
    if (said.startsWith("Print twice") && done < 2) {
      commandsRun[said] = (commandsRun[said] ?? 0) + 1;
      if (commandsRun[said] > 2) return { content: "The outputs are gone." };
      return { toolCalls: [printCommand(done === 0 ? 300 * 1024 : 3 * 1024 * 1024)] };
    }
    if (said.startsWith("Read the big file") && done === 0) return { toolCalls: [toolCall("read_file", { path: join(project, bigFile) })] };
    if (said.startsWith("Answer at length")) return { content: "A".repeat(largeAnswerBytes) };
    // A look at the project first: the turn's second request carries the cut prompt again.
    if (said.startsWith("Consider this:") && done === 0) return { toolCalls: [toolCall("run_command", { command: "echo looked" })] };
    return { content: "Done with: " + said.slice(0, 40) };
  },
});
await mock.start();

// The model's input budget: 128 000 less the answer's share (25 600) and the safety margin (6 400),
// before the tools' schemas; a request may exceed it by the estimate's rounding only.
const inputBudget = 128000 - 25600 - 6400;
const estimate = (messages) =>
  messages.reduce((sum, m) => {
    const calls = (m.tool_calls ?? []).reduce((s, c) => s + Math.ceil(Buffer.byteLength(c.function?.arguments ?? "") / 3) + 14, 0);
    return sum + Math.max(1, Math.ceil(Buffer.byteLength(textOf(m)) / 3)) + 12 + calls;
  }, 0);

// What is wrong with the shape of one request, or nothing.
function shapeProblems(request) {
  const found = [];
  const dialogue = (request.messages ?? []).filter((m) => m.role !== "system");
  if (dialogue[0]?.role !== "user") found.push("begins with " + (dialogue[0]?.role ?? "nothing"));
  const called = new Set();
  const answered = new Set();
  for (const message of dialogue) {
    if (message.role === "tool") {
      if (!called.has(message.tool_call_id)) found.push("a result without its call " + message.tool_call_id);
      if (answered.has(message.tool_call_id)) found.push("a result sent twice " + message.tool_call_id);
      answered.add(message.tool_call_id);
    }
    for (const call of message.tool_calls ?? []) called.add(call.id);
  }
  for (const id of called) if (!answered.has(id)) found.push("a call without its result " + id);
  return found;
}

// The note that ends a cut item: how many of its bytes were left out, of how many.
const leftOutNote = /\u2026\[truncated: (\d+) of (\d+) bytes left out\]$/;
// The marker older tool traffic ends with once cut to its first 4000 characters.
const shrunkMarker = "\u2026[truncated]";
// Checks the large item's text as a request carries it, the first request after it (`first`) or a
// later one: whole when `whole`; else cut with its note, and in a later request, a tool output may
// also be shrunk as older tool traffic is.
function expectItem(label, text, c, whole, first) {
  const found = text.includes(c.start);
  if (whole) {
    expect(found && text.length >= c.wholeLength && !leftOutNote.test(text) && !text.endsWith(shrunkMarker),
           label + "the whole item: " + text.length + " characters");
    return;
  }
  if (!first && c.tool && text.endsWith(shrunkMarker)) {
    expect(found && text.length <= 4000 + shrunkMarker.length, label + "the shrunk item: " + text.length + " characters");
    return;
  }
  const note = text.match(leftOutNote);
  expect(found && note !== null && text.length > 60000,
         label + "the cut item: " + text.length + " characters, ends " + JSON.stringify(text.slice(-120)));
  if (note) expect(Number(note[2]) >= c.bytes - 64 && Number(note[1]) > 0 && Number(note[1]) < Number(note[2]), label + "the note " + note[0]);
}

// The cases: their prompts after the first turn, the number of requests they make, from which of
// them on the large item is sent, and how to find it in a request.
const outputOf = (request) => textOf((request.messages ?? []).find((m) => m.role === "tool" && textOf(m).includes(line.trimEnd())));
const commandCases = [100 * 1024, 300 * 1024, 512 * 1024, 3 * 1024 * 1024].map((size) => ({
  name: `a command output of ${size} bytes`,
  prompts: [`Print ${size} bytes`, `What came after ${size}?`, `Anything else after ${size}?`],
  requests: 4,
  itemFrom: 1,
  item: outputOf,
  tool: true,
  start: line.trimEnd(),
  bytes: Math.min(size, 512000),
  wholeLength: size - 64,
  fitsWhole: () => size <= 100 * 1024,
}));
const cases = [
  ...commandCases,
  {
    name: "a read of a 300 KB file",
    prompts: ["Read the big file", "What came after the read?"],
    requests: 3,
    itemFrom: 1,
    item: outputOf,
    tool: true,
    start: line.trimEnd(),
    bytes: bigFileBytes,
    // The built-in read gives a window of at most 2000 lines.
    wholeLength: 2000 * line.length,
    fitsWhole: (fileSystem) => !fileSystem,
  },
  {
    name: "a 10 MB answer",
    prompts: ["Answer at length", "What came after the answer?", "Anything else after the answer?"],
    requests: 3,
    itemFrom: 1,
    item: (request) => textOf((request.messages ?? []).find((m) => m.role === "assistant" && textOf(m).startsWith("AAAA"))),
    start: "AAAA",
    bytes: largeAnswerBytes,
    fitsWhole: () => false,
  },
  {
    name: "a 1 MB prompt",
    prompts: ["Consider this: " + "B".repeat(largePromptBytes), "What came after the prompt?"],
    requests: 3,
    itemFrom: 0,
    item: (request) => textOf((request.messages ?? []).find((m) => m.role === "user" && textOf(m).startsWith("Consider this:"))),
    start: "Consider this: BBBB",
    bytes: largePromptBytes + 15,
    fitsWhole: () => false,
    toldOfCut: true,
  },
  {
    // The first output is the item: the second, and the answer after it, must leave it in.
    name: "two large outputs in one turn",
    prompts: ["Print twice", "What came after printing twice?"],
    requests: 4,
    itemFrom: 1,
    item: outputOf,
    tool: true,
    start: line.trimEnd(),
    bytes: 300 * 1024,
    fitsWhole: () => false,
    commandsPerTurn: 2,
  },
];

// One case in a session of its own; `updates` collects the session's updates.
async function runCase(agent, updates, format, fileSystem, c) {
  const label = `${format.name}, ${fileSystem ? "editor's files" : "built-in files"}, ${c.name}: `;
  recorded = [];
  commandsRun = {};
  const session = await agent.request(acp.methods.agent.session.new, { cwd: project, mcpServers: [] });
  const word = "NUTMEG-" + Math.random().toString(36).slice(2, 8);
  const first = "Remember the word " + word;
  const told = [];
  for (const text of [first, ...c.prompts]) {
    const since = updates.length;
    const answer = await agent.request(acp.methods.agent.session.prompt, { sessionId: session.sessionId, prompt: [{ type: "text", text }] });
    expect(answer.stopReason === "end_turn", label + text.slice(0, 40) + ": stop reason " + answer.stopReason);
    told.push(updates.slice(since).filter((u) => u.sessionId === session.sessionId && u.update.sessionUpdate === "agent_message_chunk")
      .map((u) => u.update.content?.text ?? "").join(""));
  }
  // The first turn's request, then the case's.
  expect(recorded.length === 1 + c.requests, label + "requests " + recorded.length);
  for (const prompt of c.prompts.filter((p) => p.startsWith("Print")))
    expect(commandsRun[prompt] === (c.commandsPerTurn ?? 1), label + "the command was asked for " + commandsRun[prompt] + " times");
  recorded.forEach((request, index) => {
    const shape = shapeProblems(request);
    expect(shape.length === 0, label + `request ${index}: ` + shape.join("; ") +
           " roles " + JSON.stringify((request.messages ?? []).map((m) => m.role)));
    const cost = estimate((request.messages ?? []).filter((m) => m.role !== "system"));
    expect(cost <= inputBudget, label + `request ${index} estimated at ${cost} tokens`);
  });
  const largePrompt = c.prompts[0];
  recorded.slice(1 + c.itemFrom).forEach((request, index) => {
    const at = label + `request ${1 + c.itemFrom + index}: `;
    const dialogue = (request.messages ?? []).filter((m) => m.role !== "system");
    expect(dialogue[0]?.role === "user" && textOf(dialogue[0]) === first, at + "the first turn's prompt: " + textOf(dialogue[0]).slice(0, 80));
    expect(dialogue[1]?.role === "assistant" && textOf(dialogue[1]) === "Noted " + word + ".", at + "the first turn's answer: " + textOf(dialogue[1]).slice(0, 80));
    expect(dialogue.some((m) => m.role === "user" && textOf(m).startsWith(largePrompt.slice(0, 30))), at + "the large item's prompt");
    const calls = dialogue.flatMap((m) => m.tool_calls ?? []).filter((call) => call.function?.name === "run_command").length;
    if (c.commandsPerTurn) expect(calls === Math.min(c.commandsPerTurn, index + 1), at + "calls of the turn " + calls);
    expectItem(at, c.item(request), c, c.fitsWhole(fileSystem), index === 0);
  });
  // The user of a cut prompt is told once, in the reply to it, how much of it the model does not read.
  const notes = told.map((text) => [...text.matchAll(/(\d+) of (\d+) bytes of the prompt were left out/g)]);
  if (c.toldOfCut) {
    const note = notes[1][0];
    expect(notes[1].length === 1 && Number(note[2]) === Buffer.byteLength(largePrompt) && Number(note[1]) > 0 &&
           Number(note[1]) < Number(note[2]), label + "the user is told of the cut: " + JSON.stringify(told[1].slice(0, 300)));
  }
  notes.forEach((found, index) => expect(found.length === (c.toldOfCut && index === 1 ? 1 : 0),
                                         label + `turn ${index}: cuts reported ` + found.length));
}

const formats = [
  { name: "chat completions", provider: "openai", model: "gpt-4o", account: "Halverd_ApiKey_OpenAI" },
  {
    name: "messages", provider: "anthropic", model: "claude-window-128k", account: "Halverd_ApiKey_Anthropic",
    prepare: (root) => {
      const pluginData = join(root, "data", "com.vorlane.Kivo", "db_production_v6", "com.vorlane.kivo.plugin.llm-provider.anthropic");
      mkdirSync(pluginData, { recursive: true });
      writeFileSync(join(pluginData, "custom-models.json"), JSON.stringify({
        schemaVersion: 1,
        models: [{ id: "claude-window-128k", displayName: "Window 128k", contextWindowSize: 128000, supportsVision: false, supportsTools: true }],
      }));
    },
  },
];

const guard = guardTime(290000);
for (const format of formats) {
  for (const fileSystem of [true, false]) {
    const { child, root } = startServer(executable, {
      provider: format.provider, model: format.model, account: format.account, apiKey,
      hosts: { [format.provider]: mock.url }, turnTimeout: 120,
      prepare: (root) => {
        project = join(root, "project");
        writeFileSync(join(project, bigFile), line.repeat(Math.ceil(bigFileBytes / line.length)).slice(0, bigFileBytes));
        (format.prepare ?? (() => {}))(root);
      },
    });
    // The editor reads its files from disk: it has no unsaved buffers here.
    const editor = editorClient(child, (client) => !fileSystem ? client : client
      .onRequest(acp.methods.client.fs.readTextFile, ({ params }) => ({ content: readFileSync(params.path, "utf8") }))
      .onRequest(acp.methods.client.fs.writeTextFile, ({ params }) => {
        writeFileSync(params.path, params.content);
        return {};
      }), allowOnce);
    try {
      await editor.app.connectWith(editor.stream, async (agent) => {
        await agent.request(acp.methods.agent.initialize, {
          protocolVersion: acp.PROTOCOL_VERSION,
          clientCapabilities: fileSystem ? { fs: { readTextFile: true, writeTextFile: true } } : {},
        });
        for (const c of cases) await runCase(agent, editor.updates, format, fileSystem, c);
      });
    } catch (error) {
      problems.push(format.name + ": connection: " + (error?.stack ?? String(error)));
    }
    await endServer(editor, expect, format.name + ": ");
    // Each call's result is stored once (a second row of it goes to the model as well).
    const store = readdirSync(join(root, "data"), { recursive: true })
      .map((entry) => join(root, "data", entry))
      .find((path) => path.endsWith("/messages.sqlite"));
    const twice = store ? execFileSync("sqlite3", [store, "SELECT ZTOOLCALLID || ' ×' || COUNT(*) FROM ZMESSAGEMODEL " +
      "WHERE ZROLE = 'tool' GROUP BY ZCONVERSATIONID, ZTOOLCALLID HAVING COUNT(*) > 1"], { encoding: "utf8" }).trim() : "";
    expect(store && twice === "", `${format.name}, ${fileSystem ? "editor's files" : "built-in files"}: ` +
           (store ? "tool rows stored more than once: " + twice.replaceAll("\n", ", ") : "no messages.sqlite"));
  }
}
clearTimeout(guard);
await mock.stop();
finish();
