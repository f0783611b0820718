// Many first prompts at once, end to end: the kivo-acp executable on a fresh home (no API key read
// yet) with a worker pool of four threads, aimock on 127.0.0.1 as the vendor, and the official ACP
// client opening twenty sessions and sending a prompt in each at the same moment: more first reads
// of the key than the pool has threads (and than the default pool of any machine has). With the key
// in a private Secret Service every prompt is answered by the model; with no key stored (the read
// then tries three times, waiting in between) every prompt is answered with the missing key. Either
// way the server goes on serving: a later session/new and its prompt are answered as well.
// Usage: node first-prompts-e2e.mjs <kivo-acp>
import * as acp from "@agentclientprotocol/sdk";
import { LLMock } from "@copilotkit/aimock";
import { editorClient, endServer, guardTime, problemReport, startServer } from "./editor-client.mjs";

const executable = process.argv[2];
const { problems, expect, finish } = problemReport();
const poolThreads = 4;
const sessions = 20;
const greeting = "Hello from the mock model.";

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: ["sk-e2e-first-prompts"] } });
mock.addFixture({ match: { userMessage: /^Say hello/ }, response: { content: greeting } });
await mock.start();
// A server that stops answering ends the test here, not at the ctest time-out.
let guard;

async function run(label, apiKey, answered) {
  const { child, root } = startServer(executable, {
    provider: "openai",
    model: "gpt-4o",
    account: "Halverd_ApiKey_OpenAI",
    apiKey,
    hosts: { openai: mock.url },
    turnTimeout: 60,
    env: { KIVO_WORKER_POOL_THREADS: String(poolThreads) },
  });
  guard = guardTime(80000, child);
  const cwd = root + "/project";
  const editor = editorClient(child);
  try {
    await editor.app.connectWith(editor.stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
      const prompt = (sessionId, text) =>
        agent.request(acp.methods.agent.session.prompt, { sessionId, prompt: [{ type: "text", text }] });
      const textOf = (sessionId) =>
        editor.updates
          .filter((u) => u.sessionId === sessionId && u.update.sessionUpdate === "agent_message_chunk")
          .map((u) => u.update.content?.text ?? "")
          .join("");
      // Each session's prompt goes out as soon as its session is there, all at once.
      const opened = [];
      const answers = await Promise.all(Array.from({ length: sessions }, async (_, index) => {
        const session = await agent.request(acp.methods.agent.session.new, { cwd, mcpServers: [] });
        opened.push(session.sessionId);
        return prompt(session.sessionId, "Say hello " + index);
      }));
      const good = opened.filter((id, index) => answered(answers[index]?.stopReason, textOf(id)));
      expect(good.length === sessions, label + "first prompts answered: " + good.length + " of " + sessions + " " +
             JSON.stringify(answers.map((a, index) => [a.stopReason, textOf(opened[index]).slice(0, 80)])));

      const later = await agent.request(acp.methods.agent.session.new, { cwd, mcpServers: [] });
      const answer = await prompt(later.sessionId, "Say hello again");
      expect(answered(answer.stopReason, textOf(later.sessionId)),
             label + "a later session is served: " + answer.stopReason + " " + JSON.stringify(textOf(later.sessionId)));
    });
  } catch (error) {
    problems.push(label + "connection: " + (error?.stack ?? String(error)));
  }
  await endServer(editor, expect, label);
  clearTimeout(guard);
}

await run("key stored: ", "sk-e2e-first-prompts", (stopReason, text) => stopReason === "end_turn" && text === greeting);
// The missing key's text names the provider.
await run("no key: ", "", (stopReason, text) => stopReason === "refusal" && text.includes("OpenAI") && !text.includes(greeting));
await mock.stop();
finish();
