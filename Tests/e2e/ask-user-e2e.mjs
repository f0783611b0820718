// Questions to the user, end to end: kivo-acp with aimock on 127.0.0.1 as its model vendor. The
// model asks with ask_user; a question with choices reaches the editor as a permission request with
// one option per choice, and the editor's choice comes back to the model as the tool's result; a
// yes/no question offers the yes and no options, and its answer resumes the turn the same way; a
// free-text question asks nothing: the editor is shown "Input required: " and the question, for
// the reply and for the call, never the record the agent keeps of the pending question, and the
// prompt ends as a normal turn.
// Usage: node ask-user-e2e.mjs <kivo-acp>
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, editorClient, endServer, guardTime, inSession, lastToolResult, problemReport, scriptTurns, startServer,
  toolCall,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-ask"] } });
scriptTurns(mock, {
  "Pick the build": [
    toolCall("ask_user", {
      question: "Which configuration?",
      mode: "choice",
      options: ["Debug", { label: "Release", description: "optimised", badge: "推荐" }],
    }),
  ],
  "Ask before going on": [toolCall("ask_user", { question: "继续构建?", mode: "yes_no" })],
  "Ask for a name": [toolCall("ask_user", { question: "想用什么分支名?", mode: "free_text" })],
}, () => "Thanks");
await mock.start();

const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-ask",
  hosts: { openai: mock.url },
  turnTimeout: 60,
});

const asked = [];
const editor = editorClient(child, undefined, (params) => {
  asked.push(params);
  const wanted = params.options.find((o) => o.name === "Release") ?? params.options.find((o) => o.kind === "allow_once");
  return { outcome: { outcome: "selected", optionId: wanted.optionId } };
});
const guard = guardTime(90000, child);
await inSession(editor, join(root, "project"), problems, async ({ prompt }) => {
  let answer = await prompt("Pick the build");
  const offered = (agentRequests(mock)[0]?.body?.tools ?? []).find((t) => t.function?.name === "ask_user");
  expect(offered !== undefined, "ask_user is not offered to the model");
  expect(JSON.stringify(offered?.function?.parameters?.required) === JSON.stringify(["question", "mode"]),
         "ask_user schema: " + JSON.stringify(offered?.function?.parameters));
  expect(asked.length === 1, "permission requests for the choice: " + asked.length);
  expect(JSON.stringify(asked[0]?.options.map((o) => o.name)) === JSON.stringify(["Debug", "Release"]),
         "choice options: " + JSON.stringify(asked[0]?.options));
  expect(asked[0]?.toolCall?.title === "Which configuration?", "question title: " + JSON.stringify(asked[0]?.toolCall));
  expect(answer.stopReason === "end_turn", "choice: stop reason " + answer.stopReason);
  expect(lastToolResult(mock) === "Release", "the model read " + JSON.stringify(lastToolResult(mock)));

  answer = await prompt("Ask before going on");
  expect(asked.length === 2, "permission requests after the yes/no question: " + asked.length);
  expect(JSON.stringify(asked[1]?.options.map((o) => o.kind)) === JSON.stringify(["allow_once", "reject_once"]),
         "yes/no options: " + JSON.stringify(asked[1]?.options));
  expect(answer.stopReason === "end_turn", "yes/no: stop reason " + answer.stopReason);
  expect(lastToolResult(mock).length > 0, "the yes/no answer reached the model: " + JSON.stringify(lastToolResult(mock)));

  const before = editor.updates.length;
  answer = await prompt("Ask for a name");
  const shown = editor.updates.slice(before).map((params) => params.update);
  expect(asked.length === 2, "permission requests after the free-text question: " + asked.length);
  expect(answer.stopReason === "end_turn", "free text: stop reason " + answer.stopReason);
  const wanted = "Input required: 想用什么分支名?";
  const replies = shown.filter((u) => u.sessionUpdate === "agent_message_chunk").map((u) => u.content?.text);
  expect(JSON.stringify(replies) === JSON.stringify([wanted]), "free text: reply " + JSON.stringify(replies));
  const call = shown.find((u) => u.sessionUpdate === "tool_call");
  // Shown running while it asks, then ended once.
  const ends = shown.filter((u) => u.sessionUpdate === "tool_call_update" && u.toolCallId === call?.toolCallId &&
                                   u.status !== "in_progress");
  const endTexts = ends.flatMap((u) => (u.content ?? []).map((item) => item.content?.text));
  expect(ends.length === 1 && JSON.stringify(endTexts) === JSON.stringify([wanted]),
         "free text: the call's end " + JSON.stringify(ends));
  expect(!JSON.stringify(shown).includes("conversationId"),
         "free text: the pending question's record reached the editor: " + JSON.stringify(shown));
});
clearTimeout(guard);
await endServer(editor, expect);
await mock.stop();
finish();
