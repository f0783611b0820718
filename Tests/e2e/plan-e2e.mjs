// The agent's plan files, end to end: the kivo-acp executable with aimock on 127.0.0.1 as its model
// vendor. A plan older than the retention, left in the plan folder before the start, is gone after
// boot; the model writes, lists and reads a plan, which lands in the plan storage plugin's folder as
// a private file.
// Usage: node plan-e2e.mjs <kivo-acp>
import { mkdirSync, existsSync, readFileSync, statSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, editorClient, endServer, guardTime, inSession, problemReport, scriptTurns, startServer, toolCall,
  toolResultsOfTurn,
} from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-plans"] } });
scriptTurns(mock, {
  "Keep a plan": [
    toolCall("write_plan", { filename: "tasks/current.md", content: "# Steps\n1. plan\n" }),
    toolCall("list_plans", {}),
    toolCall("read_plan", { filename: "tasks/current.md" }),
    toolCall("read_plan", { filename: "../outside.md" }),
  ],
}, () => "Planned");
await mock.start();

let plans;
const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "Halverd_ApiKey_OpenAI",
  apiKey: "sk-e2e-plans",
  hosts: { openai: mock.url },
  turnTimeout: 60,
  prepare: (home) => {
    plans = join(home, "data", "com.vorlane.Kivo", "db_production_v6", "com.vorlane.kivo.plugin.agent-plan-storage", "plans");
    mkdirSync(plans, { recursive: true });
    writeFileSync(join(plans, "expired.md"), "old");
    const longAgo = new Date(Date.now() - 40 * 86400 * 1000);
    utimesSync(join(plans, "expired.md"), longAgo, longAgo);
  },
});
const project = join(root, "project");
mkdirSync(project, { recursive: true });
const editor = editorClient(child);
const guard = guardTime(100000, child);

await inSession(editor, project, problems, async ({ prompt }) => {
  const answer = await prompt("Keep a plan");
  expect(answer.stopReason === "end_turn", "stop reason " + answer.stopReason);
});

const offered = JSON.stringify(agentRequests(mock)[0]?.body?.tools ?? []);
for (const tool of ["write_plan", "read_plan", "list_plans", "delete_plan"])
  expect(offered.includes(`"${tool}"`), "tool offered: " + tool);
expect(!existsSync(join(plans, "expired.md")), "the expired plan is gone after boot");
const written = join(plans, "tasks", "current.md");
expect(existsSync(written) && readFileSync(written, "utf8") === "# Steps\n1. plan\n", "the plan is on disk");
expect(existsSync(written) && (statSync(written).mode & 0o777) === 0o600, "the plan file is private");
expect((statSync(join(plans, "tasks")).mode & 0o777) === 0o700, "the plan folder is private");
const last = agentRequests(mock).at(-1)?.body ?? {};
const results = toolResultsOfTurn(last).map((m) => String(m.content));
expect(results[0] === "Wrote plan to " + written, "write_plan result " + results[0]);
expect(results[1]?.startsWith("1 plan file(s).\nStorage directory: ") && results[1]?.includes("\nRetention: 30 days\n\n- tasks/current.md (16 bytes, modified "),
       "list_plans result " + JSON.stringify(results[1]));
expect(results[2] === "# Steps\n1. plan\n", "read_plan result " + JSON.stringify(results[2]));
expect(results[3]?.includes("Plan filename must stay within the plan storage directory."), "traversal refused " + results[3]);

await endServer(editor, expect);
clearTimeout(guard);
await mock.stop();
finish();
