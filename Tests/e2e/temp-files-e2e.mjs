// The agent's scratch files, end to end: kivo-acp with aimock on 127.0.0.1 as its model vendor. The
// model writes a file with write_temp_file, reads it back and lists the storage; the file lands in
// the temp storage plugin's own folder below the data root, private to the user.
// Usage: node temp-files-e2e.mjs <kivo-acp>
import { existsSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, editorClient, endServer, guardTime, inSession, lastToolResult, problemReport, scriptTurns, startServer,
  toolCall,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-temp"] } });
scriptTurns(mock, {
  "Write the note": [toolCall("write_temp_file", { filename: "notes/todo.md", content: "buy milk\n" })],
  "Read the note": [toolCall("read_temp_file", { filename: "notes/todo.md" })],
  "Escape the folder": [toolCall("read_temp_file", { filename: "../settings.plist" })],
  "List the notes": [toolCall("list_temp_files", {})],
});
await mock.start();

const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-temp",
  hosts: { openai: mock.url },
  turnTimeout: 60,
});

const editor = editorClient(child);
const guard = guardTime(90000, child);
await inSession(editor, join(root, "project"), problems, async ({ prompt }) => {
  let answer = await prompt("Write the note");
  const toolNames = (agentRequests(mock)[0]?.body?.tools ?? []).map((t) => t.function?.name);
  for (const name of ["list_temp_files", "read_temp_file", "write_temp_file"])
    expect(toolNames.includes(name), "offered tools lack " + name + ": " + JSON.stringify(toolNames));
  expect(answer.stopReason === "end_turn", "write: stop reason " + answer.stopReason);
  const written = lastToolResult(mock);
  const match = /^Wrote 9 characters to (.+)\nStorage directory: (.+)$/.exec(written);
  expect(match !== null, "write result: " + JSON.stringify(written));
  if (match) {
    const [, file, directory] = match;
    expect(file === join(directory, "notes", "todo.md"), "written path " + file + " in " + directory);
    expect(directory.startsWith(join(root, "data")) &&
           directory.endsWith("/com.vorlane.kivo.plugin.agent-temp-storage/files"), "storage directory " + directory);
    expect(existsSync(file) && readFileSync(file, "utf8") === "buy milk\n", "file content on disk");
    expect(existsSync(file) && (statSync(file).mode & 0o777) === 0o600, "file mode " + (statSync(file).mode & 0o777).toString(8));
    expect((statSync(directory).mode & 0o777) === 0o700, "folder mode " + (statSync(directory).mode & 0o777).toString(8));
  }

  answer = await prompt("Read the note");
  expect(answer.stopReason === "end_turn", "read: stop reason " + answer.stopReason);
  expect(lastToolResult(mock) === "buy milk\n", "read result: " + JSON.stringify(lastToolResult(mock)));

  answer = await prompt("Escape the folder");
  expect(lastToolResult(mock).includes("Filename must stay within the temp storage directory."),
         "escape result: " + JSON.stringify(lastToolResult(mock)));

  answer = await prompt("List the notes");
  const listing = lastToolResult(mock);
  expect(listing.startsWith("1 temp file(s). Retention: 7 days\nStorage directory: ") &&
         listing.includes("\n\n- notes/todo.md (9 bytes, modified "), "list result: " + JSON.stringify(listing));
});
clearTimeout(guard);
await endServer(editor, expect);
await mock.stop();
finish();
