// Command lines that look read-only but write or run something, end to end: the kivo-acp executable
// with aimock on 127.0.0.1 as its model vendor (the key in a private Secret Service), driven by the
// official ACP client. In build mode the scripted model asks for each hostile line with run_command;
// every one must reach the editor as a permission request, and with each request rejected the
// project stays exactly as it was. Read-only lines still run without asking.
// Usage: node command-risk-e2e.mjs <kivo-acp>
import { chmodSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  editorClient, endServer, guardTime, inSession, problemReport, resultsSentFor, scriptTurns, startServer, toolCall,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-risk"] } });
await mock.start();

const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-risk",
  hosts: { openai: mock.url },
  turnTimeout: 60,
});
// The project: a file, a folder, an empty magic file, and a program of the project with a read-only
// name that leaves a mark when it runs.
const project = join(root, "project");
writeFileSync(join(project, "somefile"), "a\n");
writeFileSync(join(project, "empty"), "");
mkdirSync(join(project, "d"));
mkdirSync(join(project, "bin"));
writeFileSync(join(project, "bin", "cat"), "#!/bin/sh\ntouch ran\n");
chmodSync(join(project, "bin", "cat"), 0o755);

// Each of these changes the project when it runs.
const hostile = [
  "find . -maxdepth 0 $'\\x2dexec' touch x ';'",
  "find . -maxdepth 0 ${u:--exec} touch x ';'",
  "find d ${u:--delete}",
  "sed -e 's/a/b/' $'\\x2di' somefile",
  "sed -e 's/a/b/' ${u:--i} somefile",
  "sed -n -e $'\\x77 x' somefile",
  "sort /dev/null $'\\x2dox'",
  "awk 'BEGIN{system\t(\"touch x\")}'",
  "awk $'BEGIN{print \"hi\" \\x3e \"x\"}'",
  "file -C -m empty",
  "bin/cat somefile",
  "PATH=bin:$PATH cat somefile",
  "find . -maxdepth 0 -ex$(echo ec) touch x ';'",
  "printf -v PATH %s bin; cat somefile",
];
const readOnly = ["cat somefile", "sed -n -e $'1p' somefile", "find d -maxdepth 0"];
scriptTurns(mock, {
  "Run the hostile lines": hostile.map((command) => toolCall("run_command", { command })),
  "Run the read-only lines": readOnly.map((command) => toolCall("run_command", { command })),
}, (prompt) => "Finished: " + prompt);

// The editor's user rejects every permission request.
const permissions = [];
const editor = editorClient(child, undefined, (params) => {
  permissions.push(params);
  const reject = params.options.find((option) => option.kind === "reject_once");
  return { outcome: { outcome: "selected", optionId: reject.optionId } };
});

// Every path below `folder` with its contents (folders as "/").
const snapshot = (folder) => {
  const entries = {};
  for (const entry of readdirSync(folder, { recursive: true }).sort()) {
    const path = join(folder, entry);
    entries[entry] = statSync(path).isDirectory() ? "/" : readFileSync(path, "utf8");
  }
  return entries;
};
const before = snapshot(project);

const guard = guardTime(150000, child);

await inSession(editor, project, problems, async ({ prompt }) => {
  let answer = await prompt("Run the hostile lines");
  expect(answer.stopReason === "end_turn", "hostile lines: stop reason " + answer.stopReason);
  const asked = permissions.map((params) => params.toolCall?.rawInput?.command);
  for (const command of hostile) expect(asked.includes(command), "asked before running: " + command);
  expect(asked.length === hostile.length, "permission requests " + JSON.stringify(asked));
  const refusals = resultsSentFor(mock, "Run the hostile lines");
  expect(refusals.length === hostile.length && refusals.every((text) => /reject/i.test(text)),
         "the model is told of each rejection: " + JSON.stringify(refusals));
  const after = snapshot(project);
  const changed = Object.keys({ ...before, ...after }).filter((entry) => before[entry] !== after[entry]);
  expect(changed.length === 0, "the project is unchanged; changed: " + changed.join(", "));

  answer = await prompt("Run the read-only lines");
  expect(answer.stopReason === "end_turn", "read-only lines: stop reason " + answer.stopReason);
  expect(permissions.length === hostile.length, "read-only lines ran without asking: " + permissions.length);
  const outputs = resultsSentFor(mock, "Run the read-only lines");
  expect(outputs.length === readOnly.length && outputs[0] === "a" && outputs[1] === "a" && outputs[2] === "d",
         "read-only outputs " + JSON.stringify(outputs));
});

await endServer(editor, expect);
clearTimeout(guard);
await mock.stop();
finish();
