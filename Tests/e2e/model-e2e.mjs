// A prompt answered by a model, end to end: the kivo-acp executable with a fresh HOME, a cloud
// provider chosen in the user defaults, its key in a private Secret Service (a D-Bus session of its
// own with gnome-keyring unlocked from standard input) and its host pointed at aimock on 127.0.0.1,
// driven by the official ACP TypeScript client. Each wire format runs the same scenario: streamed
// text and reasoning, a tool call of the editor's file tools, an error status, a stream cut before
// its end, and the request aimock recorded (chat completions, messages and responses).
// A vendor of our own then answers with what aimock never sends (an HTML error page, an event that
// is not JSON, an event larger than 16 MiB): each ends its turn with one error text, and the server
// goes on serving.
// Usage: node model-e2e.mjs <kivo-acp>
import { createServer } from "node:http";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import { agentRequests, editorClient, endServer, guardTime, problemReport, startServer } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

// aimock refuses any request without one of these keys, so an answer proves the key was sent.
const apiKeyOf = (provider) => "sk-e2e-" + provider;
const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: [apiKeyOf("openai"), apiKeyOf("anthropic"), apiKeyOf("opencode-go")] } });
mock.addFixture({
  match: { userMessage: "Say hello" },
  response: { content: "Hello from the mock model.", reasoning: "The user greets; greet back." },
});
// A prompt whose turn failed reaches the model again with the next one, in the same user turn: the
// failing fixtures match only a turn that ends with their words.
mock.addFixture({
  match: { userMessage: /Fail please$/ },
  response: { error: { message: "upstream exploded", type: "server_error" }, status: 500 },
});
mock.addFixture({
  match: { userMessage: /Cut please$/ },
  response: { content: "This answer is cut off before it ends, mid sentence and for good." },
  chunkSize: 4,
  truncateAfterChunks: 3,
});
// The file the model asks for, inside the running scenario's project.
let notesPath = "";
// A tool call of the editor's file tools: the model asks to read a file, the server has the editor
// read it (fs/read_text_file) and sends the result back, and the model answers from it. The answer
// to the result comes first, as the same user message is the last one in both requests.
mock.addFixture({ match: { toolResultContains: "NOTES-CONTENT-42" }, response: { content: "The notes say 42." } });
mock.addFixture({
  match: { userMessage: "Read the notes" },
  response: () => ({ toolCalls: [{ name: "read_file", arguments: JSON.stringify({ path: notesPath }) }] }),
});
await mock.start();

// A vendor that misbehaves on request: the last line of the last user message says how (the
// prompts of failed turns come before it in the same message).
const badVendor = createServer((request, response) => {
  let body = "";
  request.on("data", (piece) => (body += piece));
  request.on("end", () => {
    const said = String(JSON.parse(body).messages.at(-1).content).split("\n").at(-1);
    const sse = (events) => {
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      response.end(events.map((data) => "data: " + data + "\n\n").join(""));
    };
    const chunk = (text) => JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] });
    if (said.includes("HTML please")) {
      response.writeHead(500, { "Content-Type": "text/html" });
      response.end("<html><head><title>500 Internal Server Error</title></head><body><h1>Oops</h1></body></html>");
    } else if (said.includes("Invalid JSON please")) {
      sse(["{not json", chunk("never shown"), "[DONE]"]);
    } else if (said.includes("Huge event please")) {
      sse([chunk("x".repeat(17 * 1024 * 1024)), "[DONE]"]);
    } else {
      sse([chunk("Still here."), JSON.stringify({ choices: [{ index: 0, delta: {}, finish_reason: "stop" }] }), "[DONE]"]);
    }
  });
});
await new Promise((resolve) => badVendor.listen(0, "127.0.0.1", resolve));
const badVendorURL = "http://127.0.0.1:" + badVendor.address().port;

// Every prompt of a well-behaved vendor: text with reasoning, the request as aimock recorded it, an
// error status, a cut stream, and an answer again afterwards.
async function driveAimock(scenario, label, prompt, textOf, chunksOf, updatesOf) {
  mock.clearRequests();
  let answer = await prompt("Say hello");
  expect(answer.stopReason === "end_turn", label + "hello stop reason " + answer.stopReason);
  expect(textOf("agent_message_chunk") === "Hello from the mock model.", label + "hello text " + JSON.stringify(textOf("agent_message_chunk")));
  expect(textOf("agent_thought_chunk") === "The user greets; greet back.", label + "reasoning " + JSON.stringify(textOf("agent_thought_chunk")));
  const requests = agentRequests(mock);
  expect(requests.length === 1, label + "requests seen " + requests.length);
  const request = requests[0];
  expect(request?.path === scenario.path, label + "path " + request?.path);
  expect(request?.response?.status === 200, label + "status " + request?.response?.status);
  const headers = request?.headers ?? {};
  expect(headers[scenario.keyHeader] === "[REDACTED]", label + "key header " + JSON.stringify(headers));
  expect(request?.body?.model === scenario.model, label + "model " + request?.body?.model);
  expect(request?.body?.stream === true, label + "stream flag " + request?.body?.stream);
  const sentMessages = JSON.stringify(request?.body?.messages ?? []);
  expect(sentMessages.includes("Say hello"), label + "messages " + sentMessages.slice(0, 400));

  mock.clearRequests();
  fileReads.length = 0;
  answer = await prompt("Read the notes");
  expect(answer.stopReason === "end_turn", label + "tool turn stop reason " + answer.stopReason);
  expect(textOf("agent_message_chunk") === "The notes say 42.", label + "tool turn text " + JSON.stringify(textOf("agent_message_chunk")));
  expect(fileReads.length === 1 && fileReads[0].path === notesPath, label + "editor reads " + JSON.stringify(fileReads));
  // A read-only call the engine ran while the answer streamed is not announced as a tool_call; any
  // update the editor does get names a call it was told of.
  const announced = new Set(updatesOf("tool_call").map((u) => u.toolCallId));
  expect(updatesOf("tool_call_update").every((u) => announced.has(u.toolCallId)),
         label + "tool_call_update of an unannounced call " + JSON.stringify(updatesOf("tool_call_update")));
  const toolRequests = agentRequests(mock);
  expect(toolRequests.length === 2, label + "requests in the tool turn " + toolRequests.length);
  const tools = JSON.stringify(toolRequests[0]?.body?.tools ?? []);
  expect(tools.includes("read_file"), label + "tools offered " + tools.slice(0, 300));
  const fedBack = JSON.stringify(toolRequests[1]?.body?.messages ?? []);
  expect(fedBack.includes("NOTES-CONTENT-42"), label + "tool result fed back " + fedBack.slice(0, 600));

  answer = await prompt("Fail please");
  // A failed request ends the turn as a refusal whose one text says what the vendor answered.
  const failure = textOf("agent_message_chunk");
  expect(answer.stopReason === "refusal", label + "error stop reason " + answer.stopReason);
  expect(failure.includes("HTTP 500") && failure.includes("upstream exploded"), label + "error text " + JSON.stringify(failure));

  answer = await prompt("Cut please");
  const cut = textOf("agent_message_chunk");
  expect(answer.stopReason === "refusal", label + "cut stop reason " + answer.stopReason);
  expect(cut.includes("connection was lost") && !cut.includes("for good."), label + "cut text " + JSON.stringify(cut));

  answer = await prompt("Say hello");
  expect(answer.stopReason === "end_turn" && textOf("agent_message_chunk") === "Hello from the mock model.",
         label + "served after failures: " + answer.stopReason);
}

// Each bad answer ends its turn with exactly one text, and the next prompt is answered.
async function driveBadVendor(scenario, label, prompt, textOf, chunksOf, updatesOf) {
  for (const [text, says] of [["HTML please", "HTTP 500"], ["Invalid JSON please", ""], ["Huge event please", ""]]) {
    const answer = await prompt(text);
    const chunks = chunksOf("agent_message_chunk");
    expect(answer.stopReason === "refusal", label + text + ": stop reason " + answer.stopReason);
    expect(chunks.length === 1 && chunks[0].includes(says) && !chunks[0].includes("never shown") && chunks[0].length < 4096,
           label + text + ": error text " + JSON.stringify(chunks).slice(0, 400));
  }
  const answer = await prompt("Say something");
  expect(answer.stopReason === "end_turn" && textOf("agent_message_chunk") === "Still here.", label + "served after bad answers: " + answer.stopReason);
}

// The providers under test: one per wire format at aimock, and one at the misbehaving vendor; each
// with the account its key is stored under and the model chosen (all from the built-in catalogue).
// The editor's fs/read_text_file requests, in order.
const fileReads = [];

const scenarios = [
  { provider: "openai", account: "Halverd_ApiKey_OpenAI", model: "gpt-4o", host: mock.url, drive: driveAimock,
    path: "/v1/chat/completions", keyHeader: "authorization" },
  { provider: "anthropic", account: "Halverd_ApiKey_Anthropic", model: "claude-sonnet-4-6", host: mock.url, drive: driveAimock,
    path: "/v1/messages", keyHeader: "x-api-key" },
  // The responses format, through the one provider that speaks it (aimock records its "input" as
  // messages).
  { provider: "opencode-go", account: "Halverd_ApiKey_OpenCodeGo", model: "grok-4.5", host: mock.url, drive: driveAimock,
    path: "/zen/go/v1/responses", keyHeader: "authorization" },
  { provider: "deepseek", account: "Halverd_ApiKey_DeepSeek", model: "deepseek-flash", host: badVendorURL, drive: driveBadVendor },
];


async function runScenario(scenario) {
  const label = scenario.provider + ": ";
  const { child, root } = startServer(executable, {
    provider: scenario.provider,
    model: scenario.model,
    account: scenario.account,
    apiKey: apiKeyOf(scenario.provider),
    hosts: { [scenario.provider]: scenario.host },
  });
  notesPath = join(root, "project", "notes.txt");
  const { app, stream, updates, exited } = editorClient(child, (client) =>
    client.onRequest(acp.methods.client.fs.readTextFile, ({ params }) => {
      fileReads.push(params);
      return { content: "NOTES-CONTENT-42" };
    }),
  );
  try {
    await app.connectWith(stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, {
        protocolVersion: acp.PROTOCOL_VERSION,
        clientCapabilities: { fs: { readTextFile: true, writeTextFile: true } },
      });
      const session = await agent.request(acp.methods.agent.session.new, { cwd: join(root, "project"), mcpServers: [] });
      let since = 0;
      const prompt = (text) => {
        since = updates.length;
        return agent.request(acp.methods.agent.session.prompt, { sessionId: session.sessionId, prompt: [{ type: "text", text }] });
      };
      // The texts of one kind of update sent since the last prompt began.
      const chunksOf = (kind) =>
        updates.slice(since).filter((u) => u.update.sessionUpdate === kind).map((u) => u.update.content?.text ?? "");
      const updatesOf = (kind) => updates.slice(since).filter((u) => u.update.sessionUpdate === kind).map((u) => u.update);
      await scenario.drive(scenario, label, prompt, (kind) => chunksOf(kind).join(""), chunksOf, updatesOf);
    });
  } catch (error) {
    problems.push(label + "connection: " + (error?.stack ?? String(error)));
  }
  await endServer({ child, exited }, expect, label);
}

const guard = guardTime(Number(process.env.KIVO_E2E_GUARD ?? 150000));
for (const scenario of scenarios) await runScenario(scenario);
clearTimeout(guard);
await mock.stop();
badVendor.close();
finish();
