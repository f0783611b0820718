// How turns end and are retried, end to end: kivo-acp with a vendor of our own on 127.0.0.1 that
// speaks chat completions and messages and misbehaves on request, driven by the official ACP
// client, once per wire format with the editor's fs and once without. The model request stays
// silent for at most KIVO_MODEL_STALL_TIMEOUT (shortened here to 1 s).
// - An error status shows the vendor's own message with the status; the body is in the log file.
// - A request that fails for a passing reason is sent at most 4 times in all; a retry after text was
//   shown says on a line of its own that the answer broke off and starts again, and the fragment
//   is not part of the answer the model is later sent.
// - The retry of a stream that broke off tells the model of a tool call that did not arrive only
//   when one was cut, after the history it refers to.
// - An answer withheld by the vendor ends with stop reason refusal; a tool call cut at the output
//   limit ends with max_tokens, its call answered as not run; no request is sent again for either.
// - Error lines on standard error are those of prompts that failed, none of one that was retried and
//   answered.
// Usage: node stops-and-retries-e2e.mjs <kivo-acp>
import { readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { editorClient, endServer, guardTime, problemReport, startServer } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const hint = "上一次工具调用没有完整到达，系统未执行任何文件操作。请重新发送完整、合法的工具调用 JSON；如果内容较大，请拆分为较小的编辑操作。不要重复解释，直接继续任务。";
const notice = /^\n\n\[Retrying \(([1-3])\/3\): (.+)\] The answer above broke off and starts again below\.\n\n$/;
const whole = "The answer, whole.";
const errorBodies = {
  chat: { status: 401, body: { error: { message: "Incorrect API key provided: sk-e2e***.", type: "invalid_request_error", code: "invalid_api_key" } } },
  messages: { status: 401, body: { type: "error", error: { type: "authentication_error", message: "invalid x-api-key" } } },
};
const busyBodies = {
  chat: { status: 502, body: { error: { message: "Bad gateway", type: "server_error" } }, text: "服务返回 HTTP 502：Bad gateway" },
  messages: { status: 529, body: { type: "error", error: { type: "overloaded_error", message: "Overloaded" } }, text: "服务返回 HTTP 529：Overloaded" },
};

// The wire format of the run, and every request's body with the prompt it answers (the last line of
// its last user message: prompts of failed turns come before it in the same message).
let format = "chat";
const requests = [];
const textOf = (message) =>
  typeof message?.content === "string" ? message.content : (message?.content ?? []).map((block) => block.text ?? "").join("");
const promptOf = (body) => textOf(body.messages.filter((m) => m.role === "user").at(-1)).split("\n").at(-1);
const sent = (prompt) => requests.filter((r) => r.prompt === prompt);

// One stream of the run's format: text, then an unfinished tool call when asked, then the end with
// `stop` when one is given (else nothing more).
function streamOf(response, { text, call, stop }) {
  response.writeHead(200, { "Content-Type": "text/event-stream" });
  if (format === "chat") {
    const chunk = (delta, finish = null) =>
      response.write(`data: ${JSON.stringify({ id: "c", object: "chat.completion.chunk", model: "gpt-4o", choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`);
    chunk({ role: "assistant", content: text });
    if (call) chunk({ tool_calls: [{ index: 0, id: "call_cut", type: "function", function: { name: "write_file", arguments: '{"path":"notes.txt","content":"abc' } }] });
    if (stop) {
      chunk({}, stop);
      response.end("data: [DONE]\n\n");
    }
    return;
  }
  const event = (type, data) => response.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
  event("message_start", { message: { id: "msg", usage: { input_tokens: 5 } } });
  event("content_block_start", { index: 0, content_block: { type: "text", text: "" } });
  event("content_block_delta", { index: 0, delta: { type: "text_delta", text } });
  event("content_block_stop", { index: 0 });
  if (call) {
    event("content_block_start", { index: 1, content_block: { type: "tool_use", id: "toolu_cut", name: "write_file", input: {} } });
    event("content_block_delta", { index: 1, delta: { type: "input_json_delta", partial_json: '{"path":"notes.txt","content":"abc' } });
  }
  if (stop) {
    event("message_delta", { delta: { stop_reason: stop }, usage: { output_tokens: 3 } });
    event("message_stop", {});
    response.end();
  }
}

const vendor = createServer((request, response) => {
  let raw = "";
  request.on("data", (piece) => (raw += piece));
  request.on("end", () => {
    const body = JSON.parse(raw);
    const prompt = promptOf(body);
    requests.push({ prompt, body });
    const first = sent(prompt).length === 1;
    const statusReply = ({ status, body: error }) => {
      response.writeHead(status, { "Content-Type": "application/json" });
      response.end(JSON.stringify(error));
    };
    const endTurn = format === "chat" ? "stop" : "end_turn";
    switch (prompt) {
      case "Key refused":
        return statusReply(errorBodies[format]);
      case "Busy always":
        return statusReply(busyBodies[format]);
      case "Busy once":
        return first ? statusReply(busyBodies[format]) : streamOf(response, { text: whole, stop: endTurn });
      case "Stall always":
        return streamOf(response, { text: "T16 atte" });
      case "Stall once":
        return first ? streamOf(response, { text: "T16 atte" }) : streamOf(response, { text: whole, stop: endTurn });
      case "Cut the text":
      case "Cut a call":
        if (!first) return streamOf(response, { text: whole, stop: endTurn });
        streamOf(response, { text: "Writing it.", call: prompt === "Cut a call" });
        return setTimeout(() => response.socket?.destroy(), 50);
      case "Filter this":
        return streamOf(response, { text: "I can", stop: format === "chat" ? "content_filter" : "refusal" });
      case "Too long a call":
        return streamOf(response, { text: "Writing.", call: true, stop: format === "chat" ? "length" : "max_tokens" });
      default:
        return streamOf(response, { text: "Fine.", stop: endTurn });
    }
  });
});
await new Promise((resolve) => vendor.listen(0, "127.0.0.1", resolve));
const host = "http://127.0.0.1:" + vendor.address().port;

// The checks of one run, label first.
async function prompts(label, ask) {
  // The vendor's own message, not its body.
  let { answer, chunks } = await ask("Key refused");
  const refusal = errorBodies[format].body.error.message;
  expect(answer.stopReason === "refusal" && chunks.length === 1 && chunks[0] === "服务返回 HTTP 401：" + refusal,
         label + "key refused: " + answer.stopReason + " " + JSON.stringify(chunks));

  // Busy for good: 4 tries in all, then the vendor's message.
  ({ answer, chunks } = await ask("Busy always"));
  expect(answer.stopReason === "refusal" && sent("Busy always").length === 4 && chunks.join("") === busyBodies[format].text,
         label + "busy: " + answer.stopReason + ", requests " + sent("Busy always").length + " " + JSON.stringify(chunks));
  ({ answer, chunks } = await ask("Busy once"));
  expect(answer.stopReason === "end_turn" && sent("Busy once").length === 2 && chunks.join("") === whole,
         label + "busy once: " + answer.stopReason + ", requests " + sent("Busy once").length + " " + JSON.stringify(chunks));

  // Silent for good after a fragment: every try's fragment is followed by the notice of its retry,
  // the last by the failure.
  ({ answer, chunks } = await ask("Stall always"));
  const expected = [];
  for (let attempt = 1; attempt <= 4; ++attempt) expected.push("T16 atte", attempt < 4 ? "notice " + attempt : "\n\nThe request timed out.");
  const seen = chunks.map((chunk) => (notice.test(chunk) ? "notice " + chunk.match(notice)[1] : chunk));
  expect(answer.stopReason === "refusal" && sent("Stall always").length === 4 && JSON.stringify(seen) === JSON.stringify(expected),
         label + "stall: " + answer.stopReason + ", requests " + sent("Stall always").length + " " + JSON.stringify(chunks));

  // Silent once, cut once: the answer starts again after the notice, and only it is in the history.
  for (const [prompt, fragment, reason] of [["Stall once", "T16 atte", "The request timed out."],
                                            ["Cut the text", "Writing it.", "流式响应在收到结束信号前中断"],
                                            ["Cut a call", "Writing it.", "流式响应在收到结束信号前中断"]]) {
    ({ answer, chunks } = await ask(prompt));
    expect(answer.stopReason === "end_turn" && chunks.length === 3 && chunks[0] === fragment &&
           chunks[1].match(notice)?.[1] === "1" && chunks[1].match(notice)?.[2] === reason && chunks[2] === whole,
           label + prompt + ": " + answer.stopReason + " " + JSON.stringify(chunks));
    const [cut, retried] = sent(prompt);
    const hinted = (body) => JSON.stringify(body.system ?? "").includes(hint) || body.messages.some((m) => textOf(m) === hint);
    expect(retried && hinted(retried.body) === (prompt === "Cut a call") && !hinted(cut.body),
           label + prompt + ": the hint " + (retried ? hinted(retried.body) : "no retry"));
    if (format === "chat" && prompt === "Cut a call") {
      // After the history it speaks of: the same messages as the cut request, then the hint.
      const last = retried.body.messages.at(-1);
      expect(last.role === "system" && last.content === hint &&
             JSON.stringify(retried.body.messages.slice(0, -1)) === JSON.stringify(cut.body.messages),
             label + "the hint's place " + JSON.stringify(retried.body.messages.slice(-2)).slice(0, 300));
    }
  }
  ({ answer } = await ask("And now?"));
  const history = JSON.stringify(sent("And now?").at(-1)?.body.messages ?? []);
  expect(!history.includes("T16 atte") && !history.includes("Writing it.") && history.split(whole).length - 1 === 4,
         label + "the history after the retries " + history.slice(0, 1200));

  // Withheld by the vendor; cut at the output limit inside a tool call: neither is asked for again.
  ({ answer, chunks } = await ask("Filter this"));
  expect(answer.stopReason === "refusal" && sent("Filter this").length === 1 && chunks.join("") === "I can",
         label + "filtered: " + answer.stopReason + " " + JSON.stringify(chunks));
  ({ answer, chunks } = await ask("Too long a call"));
  expect(answer.stopReason === "max_tokens" && sent("Too long a call").length === 1 && chunks.join("") === "Writing.",
         label + "cut at the limit: " + answer.stopReason + ", requests " + sent("Too long a call").length + " " + JSON.stringify(chunks));
  ({ answer } = await ask("What happened?"));
  const after = JSON.stringify(sent("What happened?").at(-1)?.body.messages ?? []);
  expect(answer.stopReason === "end_turn" && after.includes("Tool call not run: the answer reached the model's output limit"),
         label + "the unfinished call answered " + after.slice(-800));
}

async function run(runFormat, withFiles) {
  format = runFormat;
  requests.length = 0;
  const label = format + (withFiles ? " with the editor's fs: " : " without fs: ");
  const provider = format === "chat"
    ? { provider: "openai", model: "gpt-4o", account: "Halverd_ApiKey_OpenAI", hosts: { openai: host } }
    : { provider: "anthropic", model: "claude-sonnet-4-6", account: "Halverd_ApiKey_Anthropic", hosts: { anthropic: host } };
  const { child, root } = startServer(executable, {
    ...provider, apiKey: "sk-e2e-stops", stderr: "pipe", env: { KIVO_MODEL_STALL_TIMEOUT: "1" },
  });
  let stderr = "";
  child.stderr.on("data", (piece) => (stderr += piece));
  const editor = editorClient(child, (client) =>
    client
      .onRequest(acp.methods.client.fs.readTextFile, () => ({ content: "" }))
      .onRequest(acp.methods.client.fs.writeTextFile, () => ({})));
  try {
    await editor.app.connectWith(editor.stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, {
        protocolVersion: acp.PROTOCOL_VERSION,
        clientCapabilities: withFiles ? { fs: { readTextFile: true, writeTextFile: true } } : {},
      });
      const session = await agent.request(acp.methods.agent.session.new, { cwd: join(root, "project"), mcpServers: [] });
      await prompts(label, async (text) => {
        const since = editor.updates.length;
        const answer = await agent.request(acp.methods.agent.session.prompt, {
          sessionId: session.sessionId, prompt: [{ type: "text", text }],
        });
        const chunks = editor.updates.slice(since)
          .filter((u) => u.update.sessionUpdate === "agent_message_chunk").map((u) => u.update.content.text);
        return { answer, chunks };
      });
    });
  } catch (error) {
    problems.push(label + "connection: " + (error?.stack ?? String(error)));
  }
  await endServer(editor, expect, label);

  // Errors are logged for the prompts that failed only: the refused key, and the two retries that
  // gave up.
  const lines = stderr.split("\n");
  const count = (text) => lines.filter((line) => line.includes(text)).length;
  expect(count("AgentLoop failed") === 1 && count("Gave up after 3 retries") === 2 && count("无法推进") === 0,
         label + "error lines " + JSON.stringify(lines.filter((line) => / error /.test(line))).slice(0, 1500));
  // The refused key's body is in the log file.
  const logs = readdirSync(join(root, "data"), { recursive: true })
    .filter((entry) => entry.endsWith(".log"))
    .map((entry) => readFileSync(join(root, "data", entry), "utf8"))
    .join("");
  expect(logs.includes("HTTP 401 answer: " + JSON.stringify(errorBodies[format].body)), label + "the error body in the log");
}

const guard = guardTime(280000);
for (const runFormat of ["chat", "messages"]) {
  for (const withFiles of [true, false]) await run(runFormat, withFiles);
}
clearTimeout(guard);
vendor.close();
finish();
