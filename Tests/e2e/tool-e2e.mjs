// The agent's own tools, end to end: the kivo-acp executable with aimock on 127.0.0.1 as its model
// vendor (the key in a private Secret Service), driven by the official ACP client that offers no file
// system of its own, so the server's built-in tools do the work inside a temporary project. The model
// writes, reads and edits a file, lists and globs the project and runs a command, one call after the
// other; a command judged high risk runs once, after the editor allowed it; a command handed to the
// background survives its call and is stopped when the input ends.
// Usage: node tool-e2e.mjs <kivo-acp>
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, editorClient, endServer, guardTime, inSession, problemReport, resultsSentFor, scriptTurns, startServer,
  toolCall, toolResultsOfTurn,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-tools"] } });
await mock.start();

const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-tools",
  hosts: { openai: mock.url },
  turnTimeout: 60,
});
const project = join(root, "project");
const file = join(project, "hello.txt");
const victim = join(project, "victim.txt");
const keeper = join(project, "keeper.txt");
writeFileSync(victim, "to be removed\n");
writeFileSync(keeper, "to be kept\n");
// The calls of each prompt, one per model answer, then a closing text.
scriptTurns(mock, {
  "Use the file tools": [
    toolCall("write_file", { path: file, content: "hello\nworld\n" }),
    toolCall("read_file", { path: file }),
    toolCall("edit_file", { file_path: file, old_string: "world", new_string: "there" }),
    toolCall("ls", { path: project }),
    toolCall("glob", { pattern: "*.txt", path: project }),
    toolCall("run_command", { command: "cat hello.txt && echo ran-in-$(basename \"$PWD\")" }),
  ],
  "Remove the victim": [toolCall("run_command", { command: "rm -f victim.txt" })],
  "Remove the keeper": [toolCall("run_command", { command: "rm -f keeper.txt" })],
  "Start a server": [toolCall("run_command", { command: "sleep 300", run_in_background: true })],
}, (prompt) => "Finished: " + prompt);
// The editor's user allows every permission request until told to reject.
const permissions = [];
let userAllows = true;
const editor = editorClient(child, undefined, (params) => {
  permissions.push(params);
  const option = params.options.find((o) => o.kind === (userAllows ? "allow_once" : "reject_once"));
  return { outcome: { outcome: "selected", optionId: option.optionId } };
});

const guard = guardTime(150000, child);

await inSession(editor, project, problems, async ({ prompt }) => {
  const offered = () => JSON.stringify(agentRequests(mock).at(-1)?.body?.tools ?? []);
  let answer = await prompt("Use the file tools");
  expect(answer.stopReason === "end_turn", "file tools: stop reason " + answer.stopReason);
  for (const tool of ["read_file", "write_file", "edit_file", "ls", "glob", "run_command", "read_image", "stop_background_task"])
    expect(offered().includes(`"${tool}"`), "tool offered: " + tool);
  const results = resultsSentFor(mock, "Use the file tools");
  expect(results.length === 6, "file tools: results " + JSON.stringify(results));
  expect(readFileSync(file, "utf8") === "hello\nthere\n", "edited file " + JSON.stringify(readFileSync(file, "utf8")));
  expect(results[1]?.includes("hello") && results[1]?.includes("world"), "read_file result " + results[1]);
  expect(results[3]?.includes("hello.txt") && results[3]?.includes("victim.txt"), "ls result " + results[3]);
  expect(results[4]?.includes("hello.txt"), "glob result " + results[4]);
  expect(results[5]?.includes("there") && results[5]?.includes("ran-in-project"), "run_command result " + results[5]);
  // Only edit_file, the one high-risk call of these, waited for the editor's user.
  expect(permissions.length === 1 && permissions[0].toolCall?.rawInput?.old_string === "world",
         "permission asked for edit_file only " + JSON.stringify(permissions));

  answer = await prompt("Remove the victim");
  expect(answer.stopReason === "end_turn", "high risk: stop reason " + answer.stopReason);
  expect(permissions.length === 2, "high risk: permission requests " + permissions.length);
  expect(!existsSync(victim), "the allowed command ran");
  const removal = agentRequests(mock).filter((r) => JSON.stringify(r.body?.messages ?? []).includes("Remove the victim"));
  const runs = toolResultsOfTurn(removal.at(-1)?.body ?? {}).length;
  expect(runs === 1, "the allowed command ran once: " + runs);

  userAllows = false;
  answer = await prompt("Remove the keeper");
  userAllows = true;
  expect(permissions.length === 3, "rejected: permission requests " + permissions.length);
  expect(existsSync(keeper), "the rejected command did not run");
  const refusal = resultsSentFor(mock, "Remove the keeper")[0] ?? "";
  expect(/reject/i.test(refusal), "the model is told of the rejection: " + refusal);

  answer = await prompt("Start a server");
  expect(answer.stopReason === "end_turn", "background: stop reason " + answer.stopReason);
  const background = resultsSentFor(mock, "Start a server")[0] ?? "";
  expect(background.includes("Background task ID:"), "background result " + background);
});

// The background command outlived its call; the end of input stops it before the process exits.
const tasksFile = readdirSync(join(root, "data"), { recursive: true })
  .map((entry) => join(root, "data", entry))
  .find((path) => path.endsWith("/background_tasks.json"));
const running = () => {
  if (!tasksFile) return [];
  return JSON.parse(readFileSync(tasksFile, "utf8")).map((task) => task.processIdentifier);
};
const pidsBefore = running();
expect(pidsBefore.length === 1, "background tasks recorded " + JSON.stringify(pidsBefore));
const alive = (pid) => {
  // 0 and below name process groups, this test's own among them.
  if (!(pid > 0)) return false;
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};
expect(pidsBefore.every(alive), "the background command outlived its call");
await endServer(editor, expect);
expect(!pidsBefore.some(alive), "no background command is left after the exit");
const stopped = tasksFile ? JSON.parse(readFileSync(tasksFile, "utf8")) : [];
expect(stopped.every((task) => task.status === "stopped"), "task records after the exit " + JSON.stringify(stopped));

// Every call is in the tool-call history on disk after the orderly exit, the rejected one too.
const historyFile = readdirSync(join(root, "data"), { recursive: true })
  .map((entry) => join(root, "data", entry))
  .find((path) => path.endsWith("/tool_calls.sqlite"));
const history = historyFile
  ? JSON.parse(execFileSync("sqlite3", ["-json", historyFile, "SELECT ZTOOLNAME AS name, ZRESULTCONTENT AS result, ZRESULTISERROR AS failed FROM ZTOOLCALLRECORDMODEL ORDER BY ZCREATEDAT"], { encoding: "utf8" }) || "[]")
  : [];
// The read-only calls (read_file, ls, glob) ran as jobs while the answer streamed and are not in it.
const names = history.map((row) => row.name);
expect(JSON.stringify(names) === JSON.stringify(["write_file", "edit_file", "run_command", "run_command", "run_command", "run_command"]),
       "tool-call history " + JSON.stringify(names));
expect(history[4] && /reject/i.test(history[4].result ?? ""), "the rejection is recorded " + JSON.stringify(history[4]));

clearTimeout(guard);
await mock.stop();
finish();

