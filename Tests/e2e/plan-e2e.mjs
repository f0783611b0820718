// The agent's plan files, end to end: the kivo-acp executable with aimock on 127.0.0.1 as its model
// vendor. A plan older than the retention, left in the plan folder before the start, is gone after
// boot; the model writes, lists and reads a plan, which lands in the plan storage plugin's folder as
// a private file.
// Usage: node plan-e2e.mjs <kivo-acp>
import { mkdirSync, existsSync, readFileSync, statSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import { editorClient, problemReport, startServer } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();

const call = (name, args) => ({ name, arguments: JSON.stringify(args) });
const steps = [
  call("write_plan", { filename: "tasks/current.md", content: "# Steps\n1. plan\n" }),
  call("list_plans", {}),
  call("read_plan", { filename: "tasks/current.md" }),
  call("read_plan", { filename: "../outside.md" }),
];
const toolResultsOfTurn = (request) => {
  const messages = request.messages ?? [];
  const lastUser = messages.map((m) => m.role).lastIndexOf("user");
  return messages.slice(lastUser + 1).filter((m) => m.role === "tool");
};
const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-plans"] } });
mock.addFixture({
  match: { userMessage: "Keep a plan" },
  response: (request) => {
    const done = toolResultsOfTurn(request).length;
    return done < steps.length ? { toolCalls: [steps[done]] } : { content: "Planned" };
  },
});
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
const { app, stream, exited } = editorClient(child, undefined, (params) => {
  const option = params.options.find((o) => o.kind === "allow_once");
  return { outcome: { outcome: "selected", optionId: option.optionId } };
});
const guard = setTimeout(() => {
  process.stdout.write("FAIL: no end within the guard time\n0 passed, 1 failed\n");
  child.kill("SIGKILL");
  process.exit(1);
}, 100000);

try {
  await app.connectWith(stream, async (agent) => {
    await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
    const session = await agent.request(acp.methods.agent.session.new, { cwd: project, mcpServers: [] });
    const answer = await agent.request(acp.methods.agent.session.prompt, {
      sessionId: session.sessionId,
      prompt: [{ type: "text", text: "Keep a plan" }],
    });
    expect(answer.stopReason === "end_turn", "stop reason " + answer.stopReason);
  });
} catch (error) {
  problems.push("connection: " + (error?.stack ?? String(error)));
}

const offered = JSON.stringify(mock.getRequests()[0]?.body?.tools ?? []);
for (const tool of ["write_plan", "read_plan", "list_plans", "delete_plan"])
  expect(offered.includes(`"${tool}"`), "tool offered: " + tool);
expect(!existsSync(join(plans, "expired.md")), "the expired plan is gone after boot");
const written = join(plans, "tasks", "current.md");
expect(existsSync(written) && readFileSync(written, "utf8") === "# Steps\n1. plan\n", "the plan is on disk");
expect(existsSync(written) && (statSync(written).mode & 0o777) === 0o600, "the plan file is private");
expect((statSync(join(plans, "tasks")).mode & 0o777) === 0o700, "the plan folder is private");
const last = mock.getRequests().at(-1)?.body ?? {};
const results = toolResultsOfTurn(last).map((m) => String(m.content));
expect(results[0] === "Wrote plan to " + written, "write_plan result " + results[0]);
expect(results[1]?.startsWith("1 plan file(s).\nStorage directory: ") && results[1]?.includes("\nRetention: 30 days\n\n- tasks/current.md (16 bytes, modified "),
       "list_plans result " + JSON.stringify(results[1]));
expect(results[2] === "# Steps\n1. plan\n", "read_plan result " + JSON.stringify(results[2]));
expect(results[3]?.includes("Plan filename must stay within the plan storage directory."), "traversal refused " + results[3]);

child.stdin.end();
const status = await exited;
expect(status === 0, "exit status " + status);
clearTimeout(guard);
await mock.stop();
finish();
