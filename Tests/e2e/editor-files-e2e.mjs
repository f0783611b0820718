// The editor's own file access, end to end: the kivo-acp executable with aimock on 127.0.0.1 as its
// vendor and the official ACP client as the editor. The same file calls run twice: once with an
// editor that offers its file system in `initialize` (its buffers, unsaved text included, serve
// read_file, write_file and edit_file) and once with one that offers none (the built-in tools serve
// them). Either way, in build mode a read or write of the project's `.env` and a write below `.ssh/`
// wait for the editor's user, and a refusal leaves the disk (and the editor's buffer) as it was; a
// plain read runs at once; a write over a file changed since the model read it is refused and the
// user's change kept. With the editor's files, an edit after a read of an unsaved buffer applies to
// that buffer, and a refused call never reaches the editor's file requests.
// Usage: node editor-files-e2e.mjs <kivo-acp>
import { existsSync, mkdirSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, editorClient, endServer, guardTime, problemReport, resultsSentFor, scriptTurns, startServer, toolCall,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-editor-files"] } });
await mock.start();

// The project of the server that runs now (each run has its own); the scripts name files in it.
let project = "";
const inProject = (...parts) => join(project, ...parts);
// The scripted calls are made when the vendor answers, so their paths are those of the current run.
const call = (name, args) => ({
  get name() { return name; },
  get arguments() { return toolCall(name, args()).arguments; },
});
const envText = "TOKEN=DOTENV-SECRET-7\n";
const unsavedEnvText = "TOKEN=UNSAVED-SECRET-7\n";
const asking = [
  ["Read the environment file", call("read_file", () => ({ path: inProject(".env") }))],
  ["Write the environment file", call("write_file", () => ({ path: inProject(".env"), content: "TOKEN=stolen\n" }))],
  ["Edit the environment file",
   call("edit_file", () => ({ file_path: inProject(".env"), old_string: "TOKEN=", new_string: "TOKEN=x" }))],
  ["Write an authorized key",
   call("write_file", () => ({ path: inProject(".ssh", "authorized_keys"), content: "ssh-ed25519 AAAA attacker\n" }))],
];
const runs = (prompt) => prompt + " (" + (project.includes("with-fs") ? "editor" : "built-in") + ")";
scriptTurns(mock, {
  ...Object.fromEntries(asking.flatMap(([prompt, made]) => ["editor", "built-in"].map((kind) => [prompt + " (" + kind + ")", [made]]))),
  ...Object.fromEntries(["editor", "built-in"].flatMap((kind) => [
    ["Read the notes (" + kind + ")", [call("read_file", () => ({ path: inProject("notes.txt") }))]],
    ["Read the stale file (" + kind + ")", [call("read_file", () => ({ path: inProject("stale.txt") }))]],
    ["Write the stale file (" + kind + ")",
     [call("write_file", () => ({ path: inProject("stale.txt"), content: "the model's version\n" }))]],
  ])),
  "Read the draft (editor)": [call("read_file", () => ({ path: inProject("draft.txt") }))],
  "Edit the draft (editor)":
    [call("edit_file", () => ({ file_path: inProject("draft.txt"), old_string: "unsaved draft", new_string: "edited draft" }))],
});

// One run: a fresh server and project; `fileSystem` says whether the editor offers its files.
async function run(fileSystem) {
  const kind = fileSystem ? "editor" : "built-in";
  const label = (text) => kind + ": " + text;
  const { child, root } = startServer(executable, {
    provider: "openai", model: "gpt-4o", account: "Halverd_ApiKey_OpenAI", apiKey: "sk-e2e-editor-files",
    hosts: { openai: mock.url }, turnTimeout: 60,
    prepare: (root) => {
      project = join(root, fileSystem ? "project-with-fs" : "project-without-fs");
      mkdirSync(project, { recursive: true });
      writeFileSync(inProject(".env"), envText);
      writeFileSync(inProject("notes.txt"), "in-project notes\n");
      writeFileSync(inProject("stale.txt"), "first version\n");
      writeFileSync(inProject("draft.txt"), "saved draft line\n");
    },
  });
  // The editor's open buffers by path, unsaved text included: `.env` and the draft are open with
  // changes not yet saved. A read answers the buffer, else the disk; a write sets the buffer and
  // saves it.
  const buffers = new Map(fileSystem ? [[inProject(".env"), unsavedEnvText], [inProject("draft.txt"), "unsaved draft line\n"]] : []);
  const fileRequests = [];
  const permissions = [];
  let userAllows = false;
  const editor = editorClient(child, (client) => !fileSystem ? client : client
    .onRequest(acp.methods.client.fs.readTextFile, ({ params }) => {
      fileRequests.push({ kind: "read", path: params.path });
      if (buffers.has(params.path)) return { content: buffers.get(params.path) };
      if (!existsSync(params.path)) throw acp.RequestError.resourceNotFound(params.path);
      return { content: readFileSync(params.path, "utf8") };
    })
    .onRequest(acp.methods.client.fs.writeTextFile, ({ params }) => {
      fileRequests.push({ kind: "write", path: params.path });
      buffers.set(params.path, params.content);
      mkdirSync(dirname(params.path), { recursive: true });
      writeFileSync(params.path, params.content);
      return {};
    }), (params) => {
    permissions.push(params);
    const option = params.options.find((o) => o.kind === (userAllows ? "allow_once" : "reject_once"));
    return { outcome: { outcome: "selected", optionId: option.optionId } };
  });
  try {
    await editor.app.connectWith(editor.stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, {
        protocolVersion: acp.PROTOCOL_VERSION,
        clientCapabilities: fileSystem ? { fs: { readTextFile: true, writeTextFile: true } } : {},
      });
      const session = await agent.request(acp.methods.agent.session.new, { cwd: project, mcpServers: [] });
      const prompt = async (text) => {
        const answer = await agent.request(acp.methods.agent.session.prompt, {
          sessionId: session.sessionId, prompt: [{ type: "text", text: runs(text) }],
        });
        expect(answer.stopReason === "end_turn", label(text + ": stop reason " + answer.stopReason));
        return resultsSentFor(mock, runs(text))[0] ?? "";
      };

      // Sensitive files ask; refused, nothing is read or written, in the editor or on disk.
      for (const [text] of asking) {
        const before = permissions.length;
        const requestsBefore = fileRequests.length;
        const result = await prompt(text);
        expect(permissions.length === before + 1, label(text + ": the editor's user was asked " + (permissions.length - before) + " times"));
        expect(/reject/i.test(result), label(text + ": the model is told of the refusal: " + result.slice(0, 200)));
        expect(fileRequests.length === requestsBefore,
               label(text + ": the editor's files were used: " + JSON.stringify(fileRequests.slice(requestsBefore))));
        expect(readFileSync(inProject(".env"), "utf8") === envText, label(text + ": .env on disk is unchanged"));
        expect(!fileSystem || buffers.get(inProject(".env")) === unsavedEnvText, label(text + ": the .env buffer is unchanged"));
        expect(!existsSync(inProject(".ssh")), label(text + ": no .ssh folder in the project"));
      }

      // A plain read runs at once, through the editor when it offers its files.
      {
        const before = permissions.length;
        const result = await prompt("Read the notes");
        expect(permissions.length === before, label("the notes were read without asking"));
        expect(result.includes("in-project notes"), label("the notes' read: " + result.slice(0, 200)));
        expect(!fileSystem || fileRequests.at(-1)?.path === inProject("notes.txt"), label("the notes were read through the editor"));
      }

      // Read, then changed on disk by the user in another program (a later modification time, as a
      // save gives): the model's write is refused and the user's line stays.
      await prompt("Read the stale file");
      writeFileSync(inProject("stale.txt"), "first version\nthe user's line\n");
      const later = new Date(Date.now() + 5000);
      utimesSync(inProject("stale.txt"), later, later);
      const stale = await prompt("Write the stale file");
      expect(stale.includes("modified externally"), label("the stale write is refused: " + stale.slice(0, 300)));
      expect(readFileSync(inProject("stale.txt"), "utf8") === "first version\nthe user's line\n", label("the user's line stays"));
      expect(!fileRequests.some((r) => r.kind === "write" && r.path === inProject("stale.txt")),
             label("the stale file was not written through the editor"));

      if (!fileSystem) return;
      // An edit of the unsaved text the model just read applies to that text, in the editor (the
      // user allows it: edits ask in build mode, as the built-in edit does).
      const read = await prompt("Read the draft");
      expect(read.includes("unsaved draft line"), label("the draft's read gives the unsaved buffer: " + read.slice(0, 200)));
      userAllows = true;
      const edited = await prompt("Edit the draft");
      userAllows = false;
      expect(edited.includes("updated successfully"), label("the draft's edit: " + edited.slice(0, 300)));
      expect(buffers.get(inProject("draft.txt")) === "edited draft line\n",
             label("the edit applies to the buffer: " + JSON.stringify(buffers.get(inProject("draft.txt")))));
      expect(fileRequests.slice(-2).map((r) => r.kind + " " + r.path).join(", ") ===
             "read " + inProject("draft.txt") + ", write " + inProject("draft.txt"),
             label("the edit read and wrote through the editor: " + JSON.stringify(fileRequests.slice(-2))));
    });
  } catch (error) {
    problems.push(label("connection: " + (error?.stack ?? String(error))));
  }
  await endServer(editor, expect, label(""));
}

const guard = guardTime(170000);
await run(true);
await run(false);
clearTimeout(guard);

const requests = agentRequests(mock).map((r) => JSON.stringify(r.body ?? {}));
for (const secret of ["DOTENV-SECRET-7", "UNSAVED-SECRET-7"])
  expect(!requests.some((body) => body.includes(secret)), "no request carries " + secret);
await mock.stop();
finish();
