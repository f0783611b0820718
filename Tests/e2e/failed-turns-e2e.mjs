// Turns that fail, end to end: the kivo-acp executable with a vendor of our own on 127.0.0.1 that
// speaks the messages format and misbehaves on request, driven by the official ACP client. A first
// prompt refused by the vendor is left out of the next request, as the editor drops it; a cancelled
// one stays in the history, and the next request never carries two user turns in a row; an
// overloaded_error sent inside the stream is retried like a busy server's status; a connection
// closed in the middle of the answer ends the turn with the incomplete-stream text on a paragraph
// of its own, never glued to the streamed words.
// Usage: node failed-turns-e2e.mjs <kivo-acp>
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { editorClient, endServer, guardTime, inSession, problemReport, startServer } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

// Every request's body, in order. The last user message says how to answer.
const requests = [];
const sse = (response, events) => {
  response.writeHead(200, { "Content-Type": "text/event-stream" });
  for (const [name, data] of events) response.write(`event: ${name}\ndata: ${JSON.stringify(data)}\n\n`);
};
const start = ["message_start", { type: "message_start", message: { id: "msg_1", usage: { input_tokens: 5 } } }];
const text = (words) => [
  ["content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }],
  ["content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: words } }],
];
const stop = [
  ["content_block_stop", { type: "content_block_stop", index: 0 }],
  ["message_delta", { type: "message_delta", delta: { stop_reason: "end_turn" }, usage: { output_tokens: 3 } }],
  ["message_stop", { type: "message_stop" }],
];
const textOf = (message) =>
  typeof message.content === "string" ? message.content : message.content.map((block) => block.text ?? "").join("");
const vendor = createServer((request, response) => {
  let body = "";
  request.on("data", (piece) => (body += piece));
  request.on("end", () => {
    const parsed = JSON.parse(body);
    requests.push(parsed);
    const said = textOf(parsed.messages.at(-1));
    const times = requests.filter((r) => textOf(r.messages.at(-1)) === said).length;
    if (said.endsWith("Refuse this")) {
      response.writeHead(400, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ type: "error", error: { type: "invalid_request_error", message: "refused" } }));
    } else if (said.endsWith("Overloaded once") && times === 1) {
      sse(response, [start, ["error", { type: "error", error: { type: "overloaded_error", message: "Overloaded" } }]]);
      response.end();
    } else if (said.endsWith("Cut this")) {
      sse(response, [start, ...text("This is cut in the mid")]);
      setTimeout(() => response.socket?.destroy(), 50);
    } else if (said.endsWith("Take your time")) {
      setTimeout(() => {
        if (response.writableEnded || response.destroyed) return;
        sse(response, [start, ...text("Too late."), ...stop]);
        response.end();
      }, 3000);
    } else {
      sse(response, [start, ...text("Fine."), ...stop]);
      response.end();
    }
  });
});
await new Promise((resolve) => vendor.listen(0, "127.0.0.1", resolve));

const { child, root } = startServer(executable, {
  provider: "anthropic", model: "claude-sonnet-4-6", account: "Halverd_ApiKey_Anthropic", apiKey: "sk-e2e-failed",
  hosts: { anthropic: "http://127.0.0.1:" + vendor.address().port }, turnTimeout: 60,
});
const editor = editorClient(child);
const guard = guardTime(120000, child);

// The roles of a request's messages, and whether two user messages follow each other.
const roles = (body) => body.messages.map((message) => message.role);
const twoUsersInARow = (body) => roles(body).some((role, index) => role === "user" && roles(body)[index - 1] === "user");

await inSession(editor, join(root, "project"), problems, async ({ agent, session, prompt }) => {
  let since = 0;
  const ask = (words) => {
    since = editor.updates.length;
    return prompt(words);
  };
  const chunks = () =>
    editor.updates.slice(since).filter((u) => u.update.sessionUpdate === "agent_message_chunk").map((u) => u.update.content.text);

  // The first prompt of the session is refused: the next request carries only the next prompt.
  let answer = await ask("Refuse this");
  expect(answer.stopReason === "refusal", "refused: stop reason " + answer.stopReason);
  answer = await ask("After the refusal");
  expect(answer.stopReason === "end_turn", "after the refusal: stop reason " + answer.stopReason);
  let last = requests.at(-1);
  expect(!twoUsersInARow(last), "after the refusal, roles " + JSON.stringify(roles(last)));
  expect(!JSON.stringify(last.messages).includes("Refuse this"), "the refused prompt is sent again");

  // Busy for a moment, said inside the stream: asked again, answered.
  const before = requests.length;
  answer = await ask("Overloaded once");
  expect(answer.stopReason === "end_turn" && chunks().join("") === "Fine.",
         "overloaded: " + answer.stopReason + " " + JSON.stringify(chunks()));
  expect(requests.length - before === 2, "overloaded: requests " + (requests.length - before));

  // Cut in the middle of the answer, every time it is asked.
  answer = await ask("Cut this");
  const cut = chunks();
  expect(answer.stopReason === "refusal", "cut: stop reason " + answer.stopReason);
  expect(cut.at(-1) === "\n\n流式响应在收到结束信号前中断", "cut: failure text " + JSON.stringify(cut.at(-1)));
  expect(cut.length >= 2 && cut[0] === "This is cut in the mid" && !cut.join("").includes("midThis"),
         "cut: the texts " + JSON.stringify(cut).slice(0, 400));

  // Cancelled while the vendor takes its time: kept, and sent with the next prompt as one turn.
  const slow = ask("Take your time");
  await new Promise((resolve) => setTimeout(resolve, 500));
  await agent.notify("session/cancel", { sessionId: session.sessionId });
  answer = await slow;
  expect(answer.stopReason === "cancelled", "cancelled: stop reason " + answer.stopReason);
  answer = await ask("After the cancel");
  expect(answer.stopReason === "end_turn", "after the cancel: stop reason " + answer.stopReason);
  last = requests.at(-1);
  expect(!twoUsersInARow(last), "after the cancel, roles " + JSON.stringify(roles(last)));
  expect(JSON.stringify(last.messages).includes("Take your time"), "the cancelled prompt is kept");
});

await endServer(editor, expect);
clearTimeout(guard);
// The conversation names the model its turns ran on.
const store = readdirSync(join(root, "data"), { recursive: true })
  .map((entry) => join(root, "data", entry))
  .find((path) => path.endsWith("/conversations.sqlite"));
const model = store ? execFileSync("sqlite3", [store, "SELECT ZMODELID FROM ZCONVERSATIONMODEL"], { encoding: "utf8" }).trim() : "";
expect(model === "kivo-model-v1:anthropic:claude-sonnet-4-6", "the conversation's model " + JSON.stringify(model));
vendor.close();
finish();
