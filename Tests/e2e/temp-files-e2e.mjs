// The agent's scratch files, end to end: kivo-acp with aimock on 127.0.0.1 as its model vendor. The
// model writes a file with write_temp_file, reads it back and lists the storage; the file lands in
// the temp storage plugin's own folder below the data root, private to the user.
// Usage: node temp-files-e2e.mjs <kivo-acp>
import { existsSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import { editorClient, problemReport, startServer } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const call = (name, args) => ({ name, arguments: JSON.stringify(args) });
const toolResultsOfTurn = (request) => {
  const messages = request.messages ?? [];
  const lastUser = messages.map((m) => m.role).lastIndexOf("user");
  return messages.slice(lastUser + 1).filter((m) => m.role === "tool");
};
const scripts = {
  "Write the note": () => call("write_temp_file", { filename: "notes/todo.md", content: "buy milk\n" }),
  "Read the note": () => call("read_temp_file", { filename: "notes/todo.md" }),
  "Escape the folder": () => call("read_temp_file", { filename: "../settings.plist" }),
  "List the notes": () => call("list_temp_files", {}),
};
const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-temp"] } });
for (const [prompt, step] of Object.entries(scripts)) {
  mock.addFixture({
    match: { userMessage: prompt },
    response: (request) => (toolResultsOfTurn(request).length === 0 ? { toolCalls: [step()] } : { content: "Done: " + prompt }),
  });
}
await mock.start();

const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-temp",
  hosts: { openai: mock.url },
  turnTimeout: 60,
});

const { app, stream, exited } = editorClient(child, undefined, (params) => {
  const option = params.options.find((o) => o.kind === "allow_once");
  return { outcome: { outcome: "selected", optionId: option.optionId } };
});
const guard = setTimeout(() => {
  process.stdout.write("FAIL: no end within the guard time\n0 passed, 1 failed\n");
  child.kill("SIGKILL");
  process.exit(1);
}, 90000);
try {
  await app.connectWith(stream, async (agent) => {
    await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
    const session = await agent.request(acp.methods.agent.session.new, { cwd: join(root, "project"), mcpServers: [] });
    const prompt = (text) =>
      agent.request(acp.methods.agent.session.prompt, { sessionId: session.sessionId, prompt: [{ type: "text", text }] });
    const lastToolResult = () =>
      String((mock.getRequests().at(-1)?.body?.messages ?? []).filter((m) => m.role === "tool").at(-1)?.content ?? "");

    let answer = await prompt("Write the note");
    const toolNames = (mock.getRequests()[0]?.body?.tools ?? []).map((t) => t.function?.name);
    for (const name of ["list_temp_files", "read_temp_file", "write_temp_file"])
      expect(toolNames.includes(name), "offered tools lack " + name + ": " + JSON.stringify(toolNames));
    expect(answer.stopReason === "end_turn", "write: stop reason " + answer.stopReason);
    const written = lastToolResult();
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
    expect(lastToolResult() === "buy milk\n", "read result: " + JSON.stringify(lastToolResult()));

    answer = await prompt("Escape the folder");
    expect(lastToolResult().includes("Filename must stay within the temp storage directory."),
           "escape result: " + JSON.stringify(lastToolResult()));

    answer = await prompt("List the notes");
    const listing = lastToolResult();
    expect(listing.startsWith("1 temp file(s). Retention: 7 days\nStorage directory: ") &&
           listing.includes("\n\n- notes/todo.md (9 bytes, modified "), "list result: " + JSON.stringify(listing));
  });
} catch (error) {
  problems.push("connection: " + (error?.stack ?? String(error)));
}
clearTimeout(guard);
child.stdin.end();
const status = await exited;
expect(status === 0, "exit status " + status);
await mock.stop();
finish();
