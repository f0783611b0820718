// What the editor is shown while a turn runs, end to end: the kivo-acp executable with aimock on
// 127.0.0.1 as its vendor and the official ACP client as the editor, once without the editor's file
// system and once with it. Each tool call is "in_progress" while it runs and gets its one final
// status with its result before the model is asked again (the vendor notes how many updates the
// editor had when each request came in), in the order the calls end; a cancelled turn and a failed
// one report what was not yet reported. A refused prompt, and everything of its turn, is not part
// of the next prompt's request; the history before it is.
// Usage: node live-updates-e2e.mjs <kivo-acp>
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import { answersInTurn, editorClient, endServer, guardTime, inSession, problemReport, startServer, toolCall } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

// The editor of the run under way: its updates and, per vendor request, how many it had by then.
let editor;
const seenByRequest = [];  // { prompt, step, seen }

// The model's n-th answer in a turn is steps[n]; the vendor notes what the editor had seen.
const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-live"] } });
const scripted = (prompt, steps) =>
  mock.addFixture({
    match: { userMessage: prompt },
    response: (request) => {
      const step = answersInTurn(request);
      seenByRequest.push({ prompt, step, seen: editor.updates.length });
      return steps()[Math.min(step, steps().length - 1)];
    },
  });
let project = "";
const refused = { error: { message: "Incorrect API key provided", type: "invalid_request_error" }, status: 401 };
scripted("Run the tools", () => [
  { toolCalls: [toolCall("read_file", { path: join(project, "notes.txt") })] },
  { toolCalls: [toolCall("run_command", { command: "cat notes.txt" })] },
  { toolCalls: [toolCall("write_file", { path: join(project, "out.txt"), content: "OUT-1" }),
                toolCall("read_file", { path: join(project, "notes.txt"), offset: 2 })] },
  { content: "All done." },
]);
scripted("Read, then be refused", () => [{ toolCalls: [toolCall("read_file", { path: join(project, "notes.txt") })] }, refused]);
scripted("Wait for me", () => [{ toolCalls: [toolCall("run_command", { command: "sleep 30" })] }, { content: "Too late." }]);
scripted("First question", () => [{ content: "First answer." }]);
scripted("Refuse this", () => [refused]);
scripted("After the refusal", () => [{ content: "Fine." }]);
await mock.start();

// The updates of each tool call in `list`, by id, each with its index in the editor's updates.
function callsIn(list, offset) {
  const calls = new Map();
  list.forEach(({ update }, index) => {
    if (update.sessionUpdate !== "tool_call" && update.sessionUpdate !== "tool_call_update") return;
    if (!calls.has(update.toolCallId)) calls.set(update.toolCallId, []);
    calls.get(update.toolCallId).push({ ...update, index: offset + index });
  });
  return [...calls.values()];
}
const isFinal = (u) => u.status === "completed" || u.status === "failed";
const textOf = (u) => (u.content ?? []).map((item) => item.content?.text ?? "").join("");
const userTexts = (request) =>
  (request.body?.messages ?? []).filter((m) => m.role === "user").map((m) => JSON.stringify(m.content));
const requestsFor = (prompt) => mock.getRequests().filter((r) => JSON.stringify(r.body?.messages ?? []).includes(prompt));

// A call shown as it ran: announced "pending", "in_progress", then one final status with `status`
// and a text holding `says`, that final status before `before` (an index in the editor's updates).
function expectLive(label, list, status, says, before) {
  const shown = JSON.stringify(list?.map(({ index, ...u }) => u) ?? null).slice(0, 600);
  if (!list) return expect(false, label + ": not announced");
  const statuses = list.map((u) => u.status);
  expect(list[0].sessionUpdate === "tool_call" && statuses.join(",") === "pending,in_progress," + status,
         label + ": updates " + shown);
  const last = list.at(-1);
  expect(textOf(last).includes(says), label + ": result " + shown);
  expect(last.index < before, label + ": final status " + last.index + " not before the next request (" + before + ")");
}

async function run(fileSystem) {
  const mode = fileSystem ? "with the editor's fs: " : "without the editor's fs: ";
  const { child, root } = startServer(executable, {
    provider: "openai", model: "gpt-4o", account: "Halverd_ApiKey_OpenAI", apiKey: "sk-e2e-live",
    hosts: { openai: mock.url }, turnTimeout: 60,
    prepare: (root) => {
      project = join(root, "project");
      writeFileSync(join(project, "notes.txt"), "NOTES-42\nSECOND-LINE\n");
    },
  });
  const asked = [];  // the editor's file requests, with how many updates it had then
  editor = editorClient(child, (client) =>
    client
      .onRequest(acp.methods.client.fs.readTextFile, ({ params }) => {
        asked.push({ path: params.path, at: editor.updates.length });
        return { content: "EDITOR-NOTES-8\n" };
      })
      .onRequest(acp.methods.client.fs.writeTextFile, ({ params }) => {
        asked.push({ path: params.path, at: editor.updates.length });
        return {};
      }));
  const clientCapabilities = fileSystem ? { fs: { readTextFile: true, writeTextFile: true } } : {};
  const notes = fileSystem ? "EDITOR-NOTES-8" : "NOTES-42";

  await inSession(editor, project, problems, async ({ agent, session, prompt }) => {
    seenByRequest.length = 0;
    let since = editor.updates.length;
    let answer = await prompt("Run the tools");
    expect(answer.stopReason === "end_turn", mode + "tools: stop reason " + answer.stopReason);
    const calls = callsIn(editor.updates.slice(since), since);
    const before = (step) => seenByRequest.find((r) => r.prompt === "Run the tools" && r.step === step)?.seen ?? -1;
    // A read-only call may start while the answer still streams: the calls are told apart by their input.
    const call = (test) => calls.find((list) => list[0].rawInput && test(list[0].rawInput));
    const firstRead = call((input) => input.path?.endsWith("notes.txt") && input.offset === undefined);
    const write = call((input) => input.path?.endsWith("out.txt"));
    const secondRead = call((input) => input.offset === 2);
    expect(calls.length === 4, mode + "tools: calls " + calls.length);
    expectLive(mode + "read_file", firstRead, "completed", notes, before(1));
    expectLive(mode + "run_command", call((input) => input.command), "completed", "NOTES-42", before(2));
    expectLive(mode + "write_file", write, "completed", "out.txt", before(3));
    expectLive(mode + "second read_file", secondRead, "completed", fileSystem ? "EDITOR-NOTES-8" : "SECOND-LINE", before(3));
    // The editor's files are asked for once their calls show as running.
    expect(asked.length === (fileSystem ? 3 : 0), mode + "the editor's file requests " + JSON.stringify(asked));
    for (const list of fileSystem ? [firstRead, write, secondRead] : []) {
      const running = list?.[1];
      const request = asked.find((r) => r.path === list?.[0].rawInput.path && r.at > (running?.index ?? Infinity));
      expect(running?.status === "in_progress" && request && list.at(-1).index >= request.at,
             mode + "the editor was asked while the call showed as running: " + JSON.stringify(list?.[0].rawInput));
    }

    // A turn whose next request is refused: the result shown before that request, once.
    since = editor.updates.length;
    answer = await prompt("Read, then be refused");
    expect(answer.stopReason === "refusal", mode + "refused after a call: stop reason " + answer.stopReason);
    const readThenRefused = callsIn(editor.updates.slice(since), since);
    const refusedAt = seenByRequest.find((r) => r.prompt === "Read, then be refused" && r.step === 1)?.seen ?? -1;
    expect(readThenRefused.length === 1, mode + "refused after a call: calls " + readThenRefused.length);
    expectLive(mode + "read_file of a refused turn", readThenRefused[0], "completed", notes, refusedAt);

    // Cancelled while its command runs: the command's one final status comes with the answer.
    since = editor.updates.length;
    const slow = prompt("Wait for me");
    const running = () => callsIn(editor.updates.slice(since), since)[0]?.some((u) => u.status === "in_progress");
    for (let round = 0; round < 600 && !running(); round++) await new Promise((resolve) => setTimeout(resolve, 50));
    expect(running(), mode + "cancelled: the command never showed as running");
    await agent.notify("session/cancel", { sessionId: session.sessionId });
    answer = await slow;
    expect(answer.stopReason === "cancelled", mode + "cancelled: stop reason " + answer.stopReason);
    const waited = callsIn(editor.updates.slice(since), since);
    const statuses = waited[0]?.map((u) => u.status).join(",");
    expect(waited.length === 1 && statuses === "pending,in_progress,failed", mode + "cancelled: updates " + statuses);
    expect(!requestsFor("Wait for me").some((r) => answersInTurn(r.body) > 0), mode + "cancelled: the model was asked again");

    // A refused prompt is not part of the next request; the history before it is.
    answer = await prompt("First question");
    expect(answer.stopReason === "end_turn", mode + "first question: stop reason " + answer.stopReason);
    answer = await prompt("Refuse this");
    expect(answer.stopReason === "refusal", mode + "refused: stop reason " + answer.stopReason);
    answer = await prompt("After the refusal");
    expect(answer.stopReason === "end_turn", mode + "after the refusal: stop reason " + answer.stopReason);
    const next = requestsFor("After the refusal").at(-1);
    const said = next ? userTexts(next) : [];
    expect(said.at(-1) === JSON.stringify("After the refusal"), mode + "after the refusal, the prompt sent " + said.at(-1));
    expect(said.some((text) => text.includes("First question")), mode + "after the refusal, the history before it " + said);
    const sent = JSON.stringify(next?.body?.messages ?? []);
    for (const gone of ["Refuse this", "Read, then be refused"]) {
      expect(!sent.includes(gone), mode + "after the refusal, a refused prompt is sent: " + gone);
    }
    expect(sent.includes("Wait for me") && sent.includes("Run the tools"), mode + "after the refusal, earlier turns are gone");
  }, clientCapabilities);
  await endServer(editor, expect, mode);
}

const guard = guardTime(150000);
await run(false);
await run(true);
clearTimeout(guard);
await mock.stop();
finish();
