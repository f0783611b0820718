// A session whose project folder does not exist, end to end: the kivo-acp executable with aimock on
// 127.0.0.1 as its vendor (the key in a private Secret Service) and the official ACP client opening
// a session in a folder that is not there. The session is opened; the tools that work in the folder
// say that it does not exist and name it (run_command sandboxed and not, ls and glob without a
// path), nothing is made in its place, and once the folder exists a command runs in it.
// Usage: node missing-project-e2e.mjs <kivo-acp>
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  editorClient, endServer, guardTime, inSession, problemReport, resultsSentFor, scriptTurns, startServer, toolCall,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-missing"] } });
await mock.start();

const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-missing",
  hosts: { openai: mock.url },
  turnTimeout: 60,
});
const missing = join(root, "not-there", "project");
scriptTurns(mock, {
  "Work in the project": [
    toolCall("run_command", { command: "pwd" }),
    toolCall("run_command", { command: "pwd", unsandboxed: true }),
    toolCall("ls", {}),
    toolCall("glob", { pattern: "*.txt" }),
  ],
  "Try again": [toolCall("run_command", { command: "pwd" })],
});
const editor = editorClient(child);
const guard = guardTime(120000, child);

await inSession(editor, missing, problems, async ({ prompt }) => {
  let answer = await prompt("Work in the project");
  expect(answer.stopReason === "end_turn", "stop reason " + answer.stopReason);
  const results = resultsSentFor(mock, "Work in the project");
  expect(results.length === 4, "results " + JSON.stringify(results));
  const commandSays = "The working directory '" + missing + "' does not exist";
  for (const [index, what] of [[0, "sandboxed command"], [1, "unsandboxed command"]]) {
    expect(results[index]?.includes(commandSays) && !results[index]?.includes("bwrap"),
           what + ": " + JSON.stringify(results[index]));
  }
  for (const [index, what] of [[2, "ls"], [3, "glob"]]) {
    expect(results[index]?.includes("Directory does not exist: " + missing), what + ": " + JSON.stringify(results[index]));
  }
  expect(!existsSync(join(root, "not-there")), "nothing is made where the project should be");

  // Once the folder is there, the same session's commands run in it.
  mkdirSync(missing, { recursive: true });
  answer = await prompt("Try again");
  expect(answer.stopReason === "end_turn", "again: stop reason " + answer.stopReason);
  const again = resultsSentFor(mock, "Try again")[0] ?? "";
  expect(again.trim() === missing, "again: " + JSON.stringify(again));
});

await endServer(editor, expect);
clearTimeout(guard);
await mock.stop();
finish();
