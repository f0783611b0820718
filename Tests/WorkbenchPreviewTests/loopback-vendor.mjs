// A model vendor on 127.0.0.1 for the window's acceptance runs: aimock, answering only requests that
// carry the key, scripted per user prompt. Usage: node loopback-vendor.mjs '<script>' where the script
// is {"key": "...", "turns": {"<prompt>": [{"name": tool, "arguments": {...}}, ...]}}: the n-th
// answer within a prompt's turn makes its n-th call, and once all are made (or for any other
// prompt) the vendor answers "Done: <prompt>".
// Writes its base URL as the first line; each line "requests" on standard input is answered with
// one line, the JSON list of the requests received so far ({path, status, body}); the end of
// standard input stops it.
import { createRequire } from "node:module";
import { createInterface } from "node:readline";

// The peers are installed beside the end-to-end tests (scripts/setup).
const require = createRequire(new URL("../e2e/package.json", import.meta.url));
const { LLMock } = require("@copilotkit/aimock");

const script = JSON.parse(process.argv[2] ?? "{}");
const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: [script.key] } });

const lastUserText = (messages) => {
  const content = messages.filter((m) => m.role === "user").at(-1)?.content;
  return typeof content === "string" ? content : (content ?? []).map((part) => part.text ?? "").join("");
};
const resultsSinceLastUser = (messages) => {
  const lastUser = messages.map((m) => m.role).lastIndexOf("user");
  return messages.slice(lastUser + 1).filter((m) => m.role === "tool").length;
};
let calls = 0;
mock.addFixture({
  match: { predicate: () => true },
  response: (request) => {
    const messages = request.messages ?? [];
    const prompt = lastUserText(messages);
    const steps = script.turns?.[prompt] ?? [];
    const done = resultsSinceLastUser(messages);
    if (done >= steps.length) return { content: "Done: " + prompt };
    const step = steps[done];
    return { toolCalls: [{ id: `call_${++calls}`, name: step.name, arguments: JSON.stringify(step.arguments ?? {}) }] };
  },
});
await mock.start();
process.stdout.write(mock.url + "\n");

const lines = createInterface({ input: process.stdin });
lines.on("line", (line) => {
  if (line.trim() !== "requests") return;
  const requests = mock.getRequests().map((r) => ({ path: r.path, status: r.response?.status ?? 0, body: r.body }));
  process.stdout.write(JSON.stringify(requests) + "\n");
});
lines.on("close", async () => {
  await mock.stop();
  process.exit(0);
});
