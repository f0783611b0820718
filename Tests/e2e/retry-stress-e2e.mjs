// Turns that fail before they are answered, many times over and under load, end to end: kivo-acp
// with a chat-completions vendor of our own on 127.0.0.1 that answers each prompt 502 three times,
// then 400 context_length_exceeded, then 200, driven by the official ACP client in several sessions
// at once while busy processes load the machine. The retry of the failed turn asks again after each
// 502 (the fourth try is the last), the server compacts after the 400 and sends once more; the
// answer reaches the editor. Every later request must carry the answers of the prompts it carries: an answer
// shown to the user is never missing from the history the model is sent.
// Usage: node retry-stress-e2e.mjs <kivo-acp>
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { cpus } from "node:os";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { compressionPromptStart, editorClient, endServer, guardTime, problemReport, startServer } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const sessions = Number(process.env.KIVO_RETRY_STRESS_SESSIONS ?? 4);
const turns = Number(process.env.KIVO_RETRY_STRESS_TURNS ?? 15);

// Every agent request's body in order. A failing prompt starts its session's script: the next
// requests of that session (the summary requests the context starts included, as a vendor that
// answers in sequence would) get 502 three times, then 400 context_length_exceeded; every other
// request is answered.
const requests = [];
const scripts = new Map();
const started = new Set();
const textOf = (message) => (typeof message?.content === "string" ? message.content : JSON.stringify(message?.content ?? ""));
const answerTo = (prompt) => "Answer to " + prompt + ".";
const failing = (t) => t % 3 === 0;
const vendor = createServer((request, response) => {
  let body = "";
  request.on("data", (piece) => (body += piece));
  request.on("end", () => {
    const parsed = JSON.parse(body);
    const messages = parsed.messages ?? [];
    const summary = messages[0]?.role === "system" && textOf(messages[0]).startsWith(compressionPromptStart);
    const said = textOf(messages.filter((m) => m.role === "user").at(-1));
    const session = (summary ? body : said).match(/Session (\d+) question (\d+)/);
    const key = session?.[1] ?? "";
    if (!summary) {
      requests.push(parsed);
      const question = said.match(/question (\d+)$/);
      if (question && failing(Number(question[1])) && !started.has(said)) {
        started.add(said);
        scripts.set(key, [502, 502, 502, 400]);
      }
    }
    const status = scripts.get(key)?.shift() ?? 200;
    if (status === 502) {
      response.writeHead(502, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ error: { message: "Bad gateway", type: "server_error" } }));
      return;
    }
    if (status === 400) {
      response.writeHead(400, { "Content-Type": "application/json" });
      response.end(JSON.stringify({
        error: {
          message: "This model's maximum context length is 128000 tokens. However, your messages resulted in 130000 tokens.",
          type: "invalid_request_error", code: "context_length_exceeded",
        },
      }));
      return;
    }
    const content = summary ? "The user asked numbered questions and each was answered." : answerTo(said);
    response.writeHead(200, { "Content-Type": "text/event-stream" });
    const chunk = (delta, finish) =>
      `data: ${JSON.stringify({ id: "chatcmpl-1", object: "chat.completion.chunk", model: "gpt-4o", choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
    response.write(chunk({ role: "assistant", content }, null));
    response.write(chunk({}, "stop"));
    response.write(`data: ${JSON.stringify({ id: "chatcmpl-1", object: "chat.completion.chunk", model: "gpt-4o", choices: [], usage: { prompt_tokens: 50, completion_tokens: 5, total_tokens: 55 } })}\n\n`);
    response.end("data: [DONE]\n\n");
  });
});
await new Promise((resolve) => vendor.listen(0, "127.0.0.1", resolve));

// The load: busy processes beside the server, one per two cores (at least two).
const load = Array.from({ length: Math.max(2, Math.floor(cpus().length / 2)) }, () =>
  spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));

const { child, root } = startServer(executable, {
  provider: "openai", model: "gpt-4o", account: "Halverd_ApiKey_OpenAI", apiKey: "sk-e2e-retry-stress",
  hosts: { openai: "http://127.0.0.1:" + vendor.address().port }, turnTimeout: 120,
});
const editor = editorClient(child);
const guard = guardTime(280000, child);

try {
  await editor.app.connectWith(editor.stream, async (agent) => {
    await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
    await Promise.all(Array.from({ length: sessions }, async (_, s) => {
      const session = await agent.request(acp.methods.agent.session.new, { cwd: join(root, "project"), mcpServers: [] });
      for (let t = 1; t <= turns; ++t) {
        const prompt = `Session ${s} question ${t}`;
        const since = editor.updates.length;
        const answer = await agent.request(acp.methods.agent.session.prompt, {
          sessionId: session.sessionId, prompt: [{ type: "text", text: prompt }],
        });
        const shown = editor.updates.slice(since)
          .filter((u) => u.sessionId === session.sessionId && u.update.sessionUpdate === "agent_message_chunk")
          .map((u) => u.update.content?.text ?? "").join("");
        expect(answer.stopReason === "end_turn" && shown.includes(answerTo(prompt)),
               `${prompt}: stop reason ${answer.stopReason}, shown ${JSON.stringify(shown).slice(0, 300)}`);
      }
    }));
  });
} catch (error) {
  problems.push("connection: " + (error?.stack ?? String(error)));
}
for (const busy of load) busy.kill("SIGKILL");
await endServer(editor, expect);
clearTimeout(guard);
vendor.close();

// Every prompt a request carries, but the newest, is followed by its answer.
let checked = 0;
for (const [index, request] of requests.entries()) {
  const dialogue = (request.messages ?? []).filter((m) => m.role !== "system");
  const prompts = dialogue.filter((m) => m.role === "user").map(textOf);
  const answers = new Set(dialogue.filter((m) => m.role === "assistant").map(textOf));
  for (const prompt of prompts.slice(0, -1)) {
    ++checked;
    expect(answers.has(answerTo(prompt)), `request ${index}: the answer to "${prompt}" is missing; roles ` +
           JSON.stringify(dialogue.map((m) => m.role)));
  }
}
expect(checked >= sessions * (turns - 1), "prompts checked " + checked);
finish();
