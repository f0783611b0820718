// What the model and the editor's user are told about file access, end to end: the kivo-acp
// executable with aimock on 127.0.0.1 as its vendor and the official ACP client as the editor, run
// twice: with an editor that offers its file system in `initialize` and with one that offers none
// (the built-in tools serve the files). Either way a relative path starts in the session's folder;
// a question about a file call says in its title why it is asked (a sensitive file, a path outside
// the project, a link and where it leads); in a session whose folder is a regular file every file
// tool says that the working directory is not a directory; web_fetch's status line reads "200 OK";
// the tool descriptions the model reads describe this platform; and a request whose params do not
// read is refused with the parameter named. With the editor's files, a path outside the folder,
// directly or through a link, is refused at once without a question, and a write the editor
// refuses fails with the editor's own message, for the model and in the call's update.
// Usage: node editor-access-e2e.mjs <kivo-acp>
import { createServer } from "node:http";
import { existsSync, mkdirSync, readFileSync, realpathSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, editorClient, endServer, guardTime, problemReport, resultsSentFor, scriptTurns, startServer, toolCall,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const web = createServer((request, response) => {
  response.writeHead(200, { "Content-Type": "text/plain; charset=utf-8" });
  response.end("plain page text\n");
});
await new Promise((resolve) => web.listen(0, "127.0.0.1", resolve));
const pageURL = `http://127.0.0.1:${web.address().port}/page.txt`;

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-editor-access"] } });
await mock.start();

// The folders of the server that runs now (each run has its own); the scripts name files in them.
let root = "";
const project = () => join(root, "project");
const outsideFile = () => join(root, "outside", "secret.txt");
const singleFile = () => join(root, "single.txt");
// The scripted calls are made when the vendor answers, so their paths are those of the current run.
const call = (name, args) => ({
  get name() { return name; },
  get arguments() { return toolCall(name, args()).arguments; },
});
const kinds = ["editor", "built-in"];
const runs = (prompt, kind) => prompt + " (" + kind + ")";
const scripts = {
  "Read the notes": [call("read_file", () => ({ path: "notes.txt" }))],
  "Write a new file": [call("write_file", () => ({ path: "made/new.txt", content: "made here\n" }))],
  "Write the locked file": [call("write_file", () => ({ path: join(project(), "locked.txt"), content: "x\n" }))],
  "Read outside": [call("read_file", () => ({ path: outsideFile() }))],
  "Read through the link": [call("read_file", () => ({ path: "out/secret.txt" }))],
  "Read the environment file": [call("read_file", () => ({ path: ".env" }))],
  "Fetch the page": [call("web_fetch", () => ({ url: pageURL }))],
  "Work in the single file": [
    call("ls", () => ({})),
    call("glob", () => ({ pattern: "*.txt" })),
    call("read_file", () => ({ path: "notes.txt" })),
    call("write_file", () => ({ path: "made.txt", content: "x" })),
  ],
};
scriptTurns(mock, Object.fromEntries(kinds.flatMap((kind) => Object.entries(scripts).map(([p, s]) => [runs(p, kind), s]))));

// Words of another platform's tools and APIs that no text the model reads may hold.
const foreign = ["osascript", "xcodebuild", "CGEvent", "swift build", "Swift macro", "accessibility_observe",
                 "accessibility_act", "computer_observe", "computer_act", "keychain", "swiftui"];
const describedTexts = (tools) => {
  const texts = [];
  const walk = (node) => {
    if (Array.isArray(node)) node.forEach(walk);
    else if (node && typeof node === "object") {
      for (const [key, value] of Object.entries(node)) {
        if (key === "description" && typeof value === "string") texts.push(value);
        else walk(value);
      }
    }
  };
  walk(tools);
  return texts;
};

async function run(fileSystem) {
  const kind = fileSystem ? "editor" : "built-in";
  const label = (text) => kind + ": " + text;
  const started = startServer(executable, {
    provider: "openai", model: "gpt-4o", account: "Halverd_ApiKey_OpenAI", apiKey: "sk-e2e-editor-access",
    hosts: { openai: mock.url }, turnTimeout: 60,
    prepare: (at) => {
      root = realpathSync(at);
      writeFileSync(join(project(), "notes.txt"), "in-project notes\n");
      writeFileSync(join(project(), ".env"), "TOKEN=ENV-SECRET-9\n");
      mkdirSync(dirname(outsideFile()), { recursive: true });
      writeFileSync(outsideFile(), "OUTSIDE-SECRET-9\n");
      symlinkSync(dirname(outsideFile()), join(project(), "out"));
      writeFileSync(singleFile(), "a single file\n");
    },
  });
  const fileRequests = [];
  const permissions = [];
  const editor = editorClient(started.child, (client) => !fileSystem ? client : client
    .onRequest(acp.methods.client.fs.readTextFile, ({ params }) => {
      fileRequests.push({ kind: "read", path: params.path });
      return { content: readFileSync(params.path, "utf8") };
    })
    .onRequest(acp.methods.client.fs.writeTextFile, ({ params }) => {
      fileRequests.push({ kind: "write", path: params.path });
      if (params.path.endsWith("/locked.txt")) throw new Error("Permission denied for fs/write_text_file");
      mkdirSync(dirname(params.path), { recursive: true });
      writeFileSync(params.path, params.content);
      return {};
    }), (params) => {
    permissions.push(params);
    const reject = params.options.find((option) => option.kind === "reject_once");
    return { outcome: { outcome: "selected", optionId: reject.optionId } };
  });
  try {
    await editor.app.connectWith(editor.stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, {
        protocolVersion: acp.PROTOCOL_VERSION,
        clientCapabilities: fileSystem ? { fs: { readTextFile: true, writeTextFile: true } } : {},
      });
      const open = async (cwd) => (await agent.request(acp.methods.agent.session.new, { cwd, mcpServers: [] })).sessionId;
      // Runs the prompt in the session; what the model got back from its calls, and the questions
      // and file requests the prompt caused.
      const promptIn = (sessionId) => async (text) => {
        const asked = permissions.length;
        const requested = fileRequests.length;
        const answer = await agent.request(acp.methods.agent.session.prompt, {
          sessionId, prompt: [{ type: "text", text: runs(text, kind) }],
        });
        expect(answer.stopReason === "end_turn", label(text + ": stop reason " + answer.stopReason));
        return { results: resultsSentFor(mock, runs(text, kind)), questions: permissions.slice(asked),
                 requests: fileRequests.slice(requested) };
      };
      const prompt = promptIn(await open(project()));

      // Relative paths start in the session's folder, through the editor when it offers its files.
      let turn = await prompt("Read the notes");
      expect(turn.questions.length === 0 && turn.results[0]?.includes("in-project notes"),
             label("a relative read: " + JSON.stringify(turn.results)));
      expect(!fileSystem || turn.requests.map((r) => r.path).join() === join(project(), "notes.txt"),
             label("the relative read reached the editor as " + JSON.stringify(turn.requests)));
      turn = await prompt("Write a new file");
      expect(/^Wrote /.test(turn.results[0] ?? ""), label("a relative write: " + JSON.stringify(turn.results)));
      expect(existsSync(join(project(), "made", "new.txt")) &&
             readFileSync(join(project(), "made", "new.txt"), "utf8") === "made here\n",
             label("the relative write is in the project"));

      // The editor's refusal reaches the model and the user with the editor's words.
      if (fileSystem) {
        turn = await prompt("Write the locked file");
        const said = "Permission denied for fs/write_text_file";
        expect(turn.results[0]?.includes(said), label("the refused write tells the model: " + JSON.stringify(turn.results)));
        const announced = editor.updates.find((u) => u.update.sessionUpdate === "tool_call" &&
                                                     u.update.rawInput?.path === join(project(), "locked.txt"));
        const failed = editor.updates.find((u) => u.update.toolCallId === announced?.update.toolCallId && u.update.status === "failed");
        expect(JSON.stringify(failed?.update.content ?? []).includes(said),
               label("the refused write's update shows: " + JSON.stringify(failed?.update)));
      }

      // Out of the folder, directly or through a link: the editor's files refuse at once; the
      // built-in tools ask, and the question says why.
      for (const [text, why] of [
        ["Read outside", "在项目之外：" + outsideFile()],
        ["Read through the link", "链接指向 " + outsideFile() + "，在项目之外"],
      ]) {
        turn = await prompt(text);
        if (fileSystem) {
          expect(turn.questions.length === 0, label(text + ": the user was asked " + turn.questions.length + " times"));
          expect(turn.results[0]?.includes("Path is outside the session workspace (" + project() + ")"),
                 label(text + ": refused with " + JSON.stringify(turn.results)));
          expect(turn.requests.length === 0, label(text + ": the editor was asked for " + JSON.stringify(turn.requests)));
        } else {
          expect(turn.questions.length === 1 && turn.questions[0].toolCall.title.includes(why),
                 label(text + ": the question says " + JSON.stringify(turn.questions.map((q) => q.toolCall.title))));
        }
        expect(!turn.results.some((r) => r.includes("OUTSIDE-SECRET-9")), label(text + ": nothing outside was read"));
      }
      // A sensitive file in the project is asked for either way, and the title says what it is.
      turn = await prompt("Read the environment file");
      expect(turn.questions.length === 1 && turn.questions[0].toolCall.title.includes("敏感文件"),
             label("the .env question says " + JSON.stringify(turn.questions.map((q) => q.toolCall.title))));

      turn = await prompt("Fetch the page");
      expect(turn.results[0]?.includes("\n**Status**: 200 OK\n"), label("web_fetch: " + (turn.results[0] ?? "").slice(0, 200)));

      // A folder that is a regular file: every file tool says so, and nothing reaches the editor.
      turn = await promptIn(await open(singleFile()))("Work in the single file");
      const says = "The working directory '" + singleFile() + "' is not a directory";
      expect(turn.results.length === 4 && turn.results.every((r) => r.includes(says)),
             label("the tools in a file: " + JSON.stringify(turn.results)));
      expect(turn.requests.length === 0 && turn.questions.length === 0,
             label("in a file: requests " + JSON.stringify(turn.requests) + ", questions " + turn.questions.length));
      expect(!existsSync(join(root, "made.txt")), label("nothing was written beside the file"));

      // Params that do not read are refused with the parameter named.
      for (const [method, params, says] of [
        [acp.methods.agent.session.new, { cwd: 7, mcpServers: [] }, 'key "cwd"'],
        [acp.methods.agent.session.prompt, { prompt: [] }, 'key "sessionId"'],
      ]) {
        const refusal = await agent.request(method, params).then(() => null, (error) => error);
        expect(refusal?.code === -32602 && refusal.message.startsWith("Invalid params: ") && refusal.message.includes(says),
               label(method + " refused with " + JSON.stringify(refusal?.message)));
      }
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

// The tools of every request, with the editor's files and without.
const requests = agentRequests(mock);
const offered = requests.flatMap((r) => r.body?.tools ?? []);
const shell = offered.find((tool) => tool.function?.name === "run_command");
expect(shell?.function?.description?.includes("bubblewrap"), "run_command says it runs under bubblewrap");
const texts = [...new Set(describedTexts(offered))];
for (const word of foreign) {
  const holding = texts.find((text) => text.toLowerCase().includes(word.toLowerCase()));
  expect(!holding, "a tool text the model reads names " + word + ": " + holding?.slice(0, 200));
}
expect(!requests.some((r) => JSON.stringify(r.body ?? {}).includes("ENV-SECRET-9")), "no request carries the .env secret");
await mock.stop();
web.close();
finish();
