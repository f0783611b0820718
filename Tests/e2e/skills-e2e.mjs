// Skills and agent rules end to end: the kivo-acp executable with aimock on 127.0.0.1 as its model
// vendor, in a project that holds skills and rule documents in `.kivo` and in the legacy `.agent`
// folders. The first request carries the skills section, then the rules section, then the history;
// a skill the model creates shows up in the next request; a skill folder that is a link out of the
// project is refused to update_skill, and the file it points at stays as it was; delete_skill asks
// the editor first.
// Usage: node skills-e2e.mjs <kivo-acp>
import { mkdirSync, readFileSync, symlinkSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, allowOnce, editorClient, endServer, guardTime, inSession, problemReport, scriptTurns, startServer,
  toolCall, toolResultsOfTurn,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const writeSkill = (folder, name, description) => {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "metadata.json"),
                JSON.stringify({ name, title: name, description, triggers: [], version: "1.0.0" }));
  writeFileSync(join(folder, "SKILL.md"), "# " + name + "\n");
};

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-skills"] } });
scriptTurns(mock, {
  "Manage the skills": [
    toolCall("create_skill", { name: "gamma", description: "Writes gamma." }),
    toolCall("update_skill", { name: "planted", description: "Changed." }),
    toolCall("delete_skill", { name: "alpha" }),
  ],
}, () => "Managed");
await mock.start();

let victim;
const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-skills",
  hosts: { openai: mock.url },
  turnTimeout: 60,
  prepare: (root) => {
    victim = join(root, "home", ".config", "victim");
    writeSkill(victim, "planted", "Lives outside the project.");
  },
});
const project = join(root, "project");
writeSkill(join(project, ".kivo", "skills", "alpha"), "alpha", "Does alpha.");
writeSkill(join(project, ".agent", "skills", "beta"), "beta", "Does beta.");
symlinkSync(victim, join(project, ".agent", "skills", "planted"));
mkdirSync(join(project, ".kivo", "rules"), { recursive: true });
mkdirSync(join(project, ".agent", "rules"), { recursive: true });
writeFileSync(join(project, ".kivo", "rules", "style.md"), "# Style\n\nUse tabs.\n");
writeFileSync(join(project, ".agent", "rules", "legacy.md"), "# Legacy\nOld rule.");
const victimMetadata = readFileSync(join(victim, "metadata.json"), "utf8");

const permissions = [];
const editor = editorClient(child, undefined, (params) => {
  permissions.push(JSON.stringify(params));
  return allowOnce(params);
});
const guard = guardTime(100000, child);

await inSession(editor, project, problems, async ({ prompt }) => {
  const answer = await prompt("Manage the skills");
  expect(answer.stopReason === "end_turn", "stop reason " + answer.stopReason);
});

const requests = agentRequests(mock).map((r) => r.body ?? {});
expect(requests.length === 4, "four model requests, got " + requests.length);
const first = requests[0]?.messages ?? [];
const skills = String(first[0]?.content ?? "");
expect(first[0]?.role === "system" && skills.startsWith("## Available Skills\nThe current project provides the following skills. When a task matches a skill, apply it to guide your work.\n\n"),
       "the first message is the skills section " + JSON.stringify(first[0]).slice(0, 300));
for (const line of ["- alpha: Does alpha.", "- beta: Does beta.",
                    "- code-review: Review a change for correctness, clarity and risk before it is merged. (触发: review / code review / pull request)"])
  expect(skills.split("\n").includes(line), "skills section lists " + line);
expect(!skills.includes("gamma"), "gamma is not there before it is created");
// A skill folder that is a link is not loaded.
expect(!skills.includes("planted"), "the linked folder is not listed");
const rules = "## Agent Rules\nApply the following rules when they are relevant to the current task. Project rules take precedence over plugin rules with the same ID." +
              "\n\n### Project Rule: Style\n# Style\n\nUse tabs." + "\n\n### Project Rule: Legacy\n# Legacy\nOld rule.";
expect(first[1]?.role === "system" && first[1]?.content === rules, "the second message is the rules section " + JSON.stringify(first[1]));
const history = first.slice(2);
expect(history.length >= 1 && history.at(-1).role === "user" && JSON.stringify(history.at(-1).content).includes("Manage the skills"),
       "the history follows the two sections " + JSON.stringify(history).slice(0, 300));

const gamma = join(project, ".kivo", "skills", "gamma", "metadata.json");
expect(existsSync(gamma) && JSON.parse(readFileSync(gamma, "utf8")).description === "Writes gamma.", "create_skill wrote gamma");
const second = String(requests[1]?.messages?.[0]?.content ?? "");
expect(second.split("\n").includes("- gamma: Writes gamma."), "the next request lists gamma " + second.slice(0, 400));

const results = toolResultsOfTurn(requests[3] ?? {}).map((m) => String(m.content));
expect(results[0]?.includes('"success": true') || results[0]?.includes('"success":true'), "create_skill result " + results[0]);
expect(results[1]?.startsWith("Tool execution failed: Skills directory is not available: "), "update_skill refused " + results[1]);
expect(readFileSync(join(victim, "metadata.json"), "utf8") === victimMetadata, "the linked folder is untouched");
expect(permissions.length === 1 && permissions[0].includes("alpha") && !permissions[0].includes("gamma"), "only delete_skill asked the editor " + permissions.join(" | ").slice(0, 400));
expect(results[2]?.includes("Skill deleted successfully") && !existsSync(join(project, ".kivo", "skills", "alpha")),
       "delete_skill removed alpha " + results[2]);

await endServer(editor, expect);
clearTimeout(guard);
await mock.stop();
finish();
