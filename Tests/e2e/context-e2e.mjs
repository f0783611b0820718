// A conversation that outgrows a small model window, end to end: kivo-acp with a user model of
// 8 192 tokens (its input budget is then the floor of 1 024 tokens) at aimock on 127.0.0.1, driven
// by the official ACP TypeScript client. After enough prompts the history is folded in the
// background by a summary request carrying the compression prompt; the next requests carry the
// summary in place of the old messages and fit the budget; a fact said early stays answerable from
// the summary; search_context still finds a word of a folded message.
// Usage: node context-e2e.mjs <kivo-acp>
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, compressionPromptStart, editorClient, endServer, inSession, problemReport, startServer,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const apiKey = "sk-e2e-context";
const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: [apiKey] } });
// The summary request first: its transcript quotes the user's prompts as well.
mock.addFixture({
  match: { systemMessage: compressionPromptStart },
  response: { content: "The user said the secret code is PELICAN-7 and listed facts one to three." },
});
mock.addFixture({
  match: { userMessage: "What is the secret code?" },
  response: { content: "The secret code is PELICAN-7." },
});
mock.addFixture({
  match: { toolResultContains: "Context Search" },
  response: { content: "Found it in the history." },
});
mock.addFixture({
  match: { userMessage: "Search the context for the code" },
  response: { toolCalls: [{ name: "search_context", arguments: JSON.stringify({ query: "pelican-7" }) }] },
});
mock.addFixture({ match: { userMessage: "Fact" }, response: { content: "Noted." } });
await mock.start();

const { child, root } = startServer(executable, {
  provider: "megallm",
  model: "tiny-window",
  account: "Halverd_ApiKey_MegaLLM",
  apiKey,
  hosts: { megallm: mock.url },
  // The small-window model as a user model of the provider.
  prepare: (root) => {
    const pluginData = join(root, "data", "com.vorlane.Kivo", "db_production_v6", "com.vorlane.kivo.plugin.llm-provider.megallm");
    mkdirSync(pluginData, { recursive: true });
    writeFileSync(join(pluginData, "custom-models.json"), JSON.stringify({
      schemaVersion: 1,
      models: [{ id: "tiny-window", displayName: "Tiny window", contextWindowSize: 8192, supportsVision: false, supportsTools: true }],
    }));
  },
});

// The token estimate of what a request sends: ⌈UTF-8 bytes / 3⌉ + 12 per message, as the server counts.
const estimate = (messages) =>
  messages.reduce((sum, m) => {
    const text = typeof m.content === "string" ? m.content : JSON.stringify(m.content ?? "");
    return sum + Math.max(1, Math.ceil(Buffer.byteLength(text) / 3)) + 12;
  }, 0);

const editor = editorClient(child);
const { updates } = editor;
await inSession(editor, join(root, "project"), problems, async ({ prompt: send }) => {
  let since = 0;
  const prompt = (text) => {
    since = updates.length;
    return send(text);
  };
  const answerText = () =>
    updates.slice(since).filter((u) => u.update.sessionUpdate === "agent_message_chunk").map((u) => u.update.content?.text ?? "").join("");

  const filler = " Some more words to make the conversation longer.".repeat(4);
  const first = "Fact 1: the secret code is PELICAN-7." + filler;
  for (let index = 1; index <= 14; ++index) {
    const answer = await prompt(index === 1 ? first : `Fact ${index}: item number ${index} is on the list.` + filler);
    expect(answer.stopReason === "end_turn", `fact ${index}: stop reason ${answer.stopReason} ${answerText()}`);
  }

  const requests = mock.getRequests();
  const summaryCalls = requests.filter((r) => JSON.stringify(r.body?.messages ?? []).includes(compressionPromptStart));
  expect(summaryCalls.length >= 1, "summary requests " + summaryCalls.length);
  const summaryCall = summaryCalls[0]?.body ?? {};
  expect(summaryCall.messages?.[0]?.role === "system" && summaryCall.messages[0].content.startsWith(compressionPromptStart),
         "summary request's system message " + JSON.stringify(summaryCall.messages?.[0]).slice(0, 200));
  expect(!summaryCall.tools || summaryCall.tools.length === 0, "summary request offers no tools");
  expect(JSON.stringify(summaryCall.messages?.[1] ?? "").includes("PELICAN-7"), "summary request transcript quotes the fact");

  const folded = agentRequests(mock).filter((r) => JSON.stringify(r.body?.messages ?? []).includes("Conversation summary (tier 1, older messages)"));
  expect(folded.length >= 1, "requests sent with a summary " + folded.length);
  for (const request of folded) {
    const sent = request.body.messages;
    expect(!sent.some((m) => m.role === "user" && String(m.content).startsWith("Fact 1:")), "a folded message was sent verbatim");
    // The skills section the prompt hook puts in front is not counted against the budget.
    const cost = estimate(sent.filter((m) => !(m.role === "system" && String(m.content).startsWith("## Available Skills\n"))));
    expect(cost <= 1024, "a compacted request exceeds the input budget: " + cost);
  }

  let answer = await prompt("What is the secret code?");
  expect(answer.stopReason === "end_turn" && answerText() === "The secret code is PELICAN-7.", "recall: " + answerText());
  const recall = agentRequests(mock).at(-1)?.body?.messages ?? [];
  expect(JSON.stringify(recall).includes("PELICAN-7"), "the fact reaches the model in the summary");

  answer = await prompt("Search the context for the code");
  expect(answer.stopReason === "end_turn" && answerText() === "Found it in the history.", "search: " + answerText());
  const searched = agentRequests(mock).at(-1)?.body?.messages ?? [];
  const toolResult = searched.filter((m) => m.role === "tool").map((m) => String(m.content)).join("\n");
  expect(toolResult.includes('## Context Search: "pelican-7"') && toolResult.includes("[message user]") &&
         toolResult.includes("PELICAN-7"), "search result " + toolResult.slice(0, 600));
});
await endServer(editor, expect);
await mock.stop();
finish();
