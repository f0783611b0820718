// A large tool output in a model of 128 K tokens, end to end: kivo-acp with aimock on 127.0.0.1 as
// its vendor in both wire formats (chat completions with gpt-4o, messages with a user model of the
// same window), the key in a private Secret Service, driven by the official ACP client. In a
// session of its own for each size, the model runs one command that prints 100 KB, 300 KB, 512 KB
// or 3 MB (the command keeps at most 512 000 bytes of it), answers, and is asked two more
// prompts. Every request the vendor receives is recorded whole (aimock's journal cuts bodies over
// 64 KB) and must hold: its non-system messages begin with a user message, every tool call has its
// result and every result its call; the request after the command carries the call and its output,
// whole when it fits and cut with a note of how much was left out when it does not; no request
// exceeds the model's input budget by much; and the model never has to run the command again.
// Usage: node large-output-e2e.mjs <kivo-acp>
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import {
  compressionPromptStart, editorClient, endServer, guardTime, problemReport, startServer, toolCall,
  toolResultsOfTurn,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const apiKey = "sk-e2e-large-output";
const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: [apiKey] } });

// Every agent request of the format under way, as the fixture saw it (the messages format is
// given in the chat form: its tool results as "tool" messages).
let recorded = [];
let commandsRun = {};
const textOf = (message) => (typeof message?.content === "string" ? message.content : JSON.stringify(message?.content ?? ""));
const lastUserText = (request) => textOf((request.messages ?? []).filter((m) => m.role === "user").at(-1));
mock.addFixture({
  match: { systemMessage: compressionPromptStart },
  response: { content: "The user asked for a long command output." },
});
mock.addFixture({
  match: { predicate: () => true },
  response: (request) => {
    recorded.push(JSON.parse(JSON.stringify(request)));
    const said = lastUserText(request);
    const printing = said.match(/^Print (\d+) bytes$/);
    if (printing && toolResultsOfTurn(request).length === 0) {
      commandsRun[said] = (commandsRun[said] ?? 0) + 1;
      // A real model asks again for an output it does not see; twice is where this one gives up.
      if (commandsRun[said] > 1) return { content: "The output is gone." };
      return {
        toolCalls: [toolCall("run_command", {
          command: `yes 'line of the long output 0123456789' | head -c ${printing[1]}`,
          max_output_bytes: 512000,
        })],
      };
    }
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
      answered.add(message.tool_call_id);
    }
    for (const call of message.tool_calls ?? []) called.add(call.id);
  }
  for (const id of called) if (!answered.has(id)) found.push("a call without its result " + id);
  return found;
}

const sizes = [100 * 1024, 300 * 1024, 512 * 1024, 3 * 1024 * 1024];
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

// One session: the command of `size` bytes, then two more prompts; what the vendor received.
async function runCase(agent, format, size, cwd) {
  const label = `${format.name}, ${size} bytes: `;
  recorded = [];
  commandsRun = {};
  const session = await agent.request(acp.methods.agent.session.new, { cwd, mcpServers: [] });
  const printPrompt = `Print ${size} bytes`;
  for (const text of [printPrompt, `What came after ${size}?`, `Anything else after ${size}?`]) {
    const answer = await agent.request(acp.methods.agent.session.prompt, { sessionId: session.sessionId, prompt: [{ type: "text", text }] });
    expect(answer.stopReason === "end_turn", label + text + ": stop reason " + answer.stopReason);
  }
  expect(recorded.length === 4, label + "requests " + recorded.length);
  expect((commandsRun[printPrompt] ?? 0) === 1, label + "the command was asked for " + commandsRun[printPrompt] + " times");
  recorded.forEach((request, index) => {
    const shape = shapeProblems(request);
    expect(shape.length === 0, label + `request ${index}: ` + shape.join("; ") +
           " roles " + JSON.stringify((request.messages ?? []).map((m) => m.role)));
    const cost = estimate((request.messages ?? []).filter((m) => m.role !== "system"));
    expect(cost <= inputBudget, label + `request ${index} estimated at ${cost} tokens`);
  });
  // The request after the command: the prompt, the call and its output.
  const after = recorded[1] ?? { messages: [] };
  const dialogue = after.messages.filter((m) => m.role !== "system");
  const output = textOf(dialogue.find((m) => m.role === "tool"));
  expect(dialogue[0]?.role === "user" && textOf(dialogue[0]) === printPrompt, label + "the prompt " + textOf(dialogue[0]).slice(0, 80));
  expect(dialogue.some((m) => (m.tool_calls ?? []).some((c) => c.function?.name === "run_command")), label + "the call is sent");
  const kept = Math.min(size, 512000);
  if (size <= 100 * 1024) {
    expect(output.includes("line of the long output") && output.length >= kept - 64 && !output.includes("left out"),
           label + "the whole output: " + output.length + " characters");
  } else {
    const note = output.match(/\u2026\[truncated: (\d+) of (\d+) bytes left out\]/);
    expect(output.includes("line of the long output") && note !== null && output.length > 100000,
           label + "the cut output: " + output.length + " characters, ends " + JSON.stringify(output.slice(-120)));
    if (note) expect(Number(note[2]) >= kept - 64 && Number(note[1]) > 0 && Number(note[1]) < Number(note[2]), label + "the note " + note[0]);
  }
}

const guard = guardTime(280000);
for (const format of formats) {
  const { child, root } = startServer(executable, {
    provider: format.provider, model: format.model, account: format.account, apiKey,
    hosts: { [format.provider]: mock.url }, turnTimeout: 120, prepare: format.prepare ?? (() => {}),
  });
  const editor = editorClient(child);
  try {
    await editor.app.connectWith(editor.stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
      for (const size of sizes) await runCase(agent, format, size, join(root, "project"));
    });
  } catch (error) {
    problems.push(format.name + ": connection: " + (error?.stack ?? String(error)));
  }
  await endServer(editor, expect, format.name + ": ");
}
clearTimeout(guard);
await mock.stop();
finish();
