// Conversation titles in the headless server, end to end: the kivo-acp executable with aimock on
// 127.0.0.1 as its model vendor, driven by the official ACP client. Every request that carries
// tools offers update_conversation_title; the model's call stores the trimmed title in the
// conversation store and is answered with the report; a call without a text title fails; no
// request for an automatic title is ever made.
// Usage: node title-e2e.mjs <kivo-acp>
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, editorClient, endServer, guardTime, inSession, problemReport, resultsSentFor, scriptTurns, startServer,
  toolCall,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const call = (args) => toolCall("update_conversation_title", args);
const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-title"] } });
scriptTurns(mock, {
  "Name this chat": [call({ title: "  Plan \n" })],
  "Name it wrongly": [call({ title: 42 })],
});
await mock.start();

const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-title",
  hosts: { openai: mock.url },
  turnTimeout: 60,
});
const editor = editorClient(child);
const guard = guardTime(100000, child);

await inSession(editor, join(root, "project"), problems, async ({ prompt }) => {
  let answer = await prompt("Name this chat");
  expect(answer.stopReason === "end_turn", "title: stop reason " + answer.stopReason);
  const report = resultsSentFor(mock, "Name this chat")[0] ?? "";
  expect(/^## Conversation Title Updated ✅\n\n\*\*Conversation ID\*\*: `[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}`\n\*\*Title\*\*: Plan$/.test(report),
         "title report " + JSON.stringify(report));

  answer = await prompt("Name it wrongly");
  const failure = resultsSentFor(mock, "Name it wrongly")[0] ?? "";
  expect(failure.includes("Failed to execute 'update_conversation_title': Missing 'title' argument"),
         "wrong title argument " + JSON.stringify(failure));

  const requests = agentRequests(mock);
  for (const request of requests) {
    const tools = request.body?.tools ?? [];
    const title = tools.find((tool) => tool.function?.name === "update_conversation_title");
    expect(title !== undefined, "update_conversation_title offered in every request");
    expect(JSON.stringify(title?.function?.parameters) ===
             JSON.stringify({ properties: { title: { description: "A concise, descriptive title for the current conversation", type: "string" } }, required: ["title"], type: "object" }),
           "title tool schema " + JSON.stringify(title?.function?.parameters));
    const text = JSON.stringify(request.body?.messages ?? []);
    expect(!text.includes("<first_message>"), "no automatic title request");
  }
  expect(requests.length === 4, "requests of the two turns only: " + requests.length);
});

await endServer(editor, expect);
const storeFile = readdirSync(join(root, "data"), { recursive: true })
  .map((entry) => join(root, "data", entry))
  .find((path) => path.endsWith("/conversations.sqlite"));
const titles = storeFile
  ? JSON.parse(execFileSync("sqlite3", ["-json", storeFile, "SELECT ZTITLE AS title FROM ZCONVERSATIONMODEL"], { encoding: "utf8" }) || "[]")
  : [];
expect(titles.some((row) => row.title === "Plan"), "stored titles " + JSON.stringify(titles));

clearTimeout(guard);
await mock.stop();
finish();
