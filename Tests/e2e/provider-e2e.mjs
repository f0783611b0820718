// User-defined providers and add_llm_provider in the headless server, end to end: the kivo-acp
// executable boots with a data root whose user-cloud-providers.json names a provider on aimock
// (127.0.0.1), that provider's model selected in the user defaults and its key in a private Secret
// Service. A prompt reaches the provider's base URL + "/chat/completions" with the bearer key. The
// model's add_llm_provider calls: a loopback endpoint is answered with a proposal whose closing
// fence decodes, without a permission request and without touching the provider file or the
// keyring; "http://example.com", a private address and a name that resolves to one (through the
// hosts file of a bubblewrap sandbox, when bwrap works here and the machine has /etc/hosts) are refused, each with one error line.
// No other error line is written, and the model selector leaves its provider-usage.json as it was.
// Usage: node provider-e2e.mjs <kivo-acp>
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { LLMock } from "@copilotkit/aimock";
import {
  agentRequests, allowOnce, editorClient, endServer, guardTime, inSession, problemReport, resultsSentFor, scriptTurns,
  startServer,
} from "./editor-client.mjs";

const kivo = process.argv[2];
const { problems, expect, finish } = problemReport();

const providerID = "custom-local-gateway";
const apiKey = "sk-e2e-gateway";
const privateName = "llm.example.test";

// The sandbox that resolves `privateName` to 10.0.0.5, when unprivileged bubblewrap works here.
const sandbox = mkdtempSync(join(tmpdir(), "kivo-e2e-hosts-"));
let executable = kivo;
try {
  // The sandbox's file is mounted over the system's; where there is none, bwrap would leave an empty
  // /etc/hosts on this machine as the place to mount it on.
  if (!existsSync("/etc/hosts")) throw new Error("no /etc/hosts");
  writeFileSync(join(sandbox, "hosts"), `127.0.0.1 localhost\n::1 localhost\n10.0.0.5 ${privateName}\n`);
  execFileSync("bwrap", ["--dev-bind", "/", "/", "--ro-bind", join(sandbox, "hosts"), "/etc/hosts", "true"], { stdio: "ignore" });
  executable = join(sandbox, "kivo-acp");
  writeFileSync(executable,
                `#!/bin/sh\nexec bwrap --dev-bind / / --ro-bind '${join(sandbox, "hosts")}' /etc/hosts '${kivo}' "$@"\n`,
                { mode: 0o755 });
} catch {
  process.stdout.write(`note: bwrap or /etc/hosts is missing here; the name that resolves privately is not checked\n`);
}

const call = (baseURL) => ({
  name: "add_llm_provider",
  arguments: JSON.stringify({
    displayName: "Acme Gateway",
    baseURL,
    description: "A gateway",
    models: [{ id: "acme-large", displayName: "Acme Large", contextWindowSize: 64000, supportsVision: true }],
  }),
});
const refusals = {
  "Add a plain http gateway": ["http://example.com", "The endpoint 'example.com' must use https."],
  "Add a private gateway": ["https://10.1/v1", "The endpoint '10.1' points to a private or local network address."],
};
if (executable !== kivo)
  refusals["Add a gateway by name"] = [`https://${privateName}/v1`,
                                       `The endpoint '${privateName}' points to a private or local network address.`];

const mock = new LLMock({ host: "127.0.0.1", port: 0, auth: { apiKeys: [apiKey] } });
await mock.start();
const baseURL = mock.url + "/v1";
mock.addFixture({ match: { userMessage: "Hello gateway" }, response: { content: "Gateway here" } });
scriptTurns(mock, {
  "Add the local gateway": [call(baseURL)],
  ...Object.fromEntries(Object.entries(refusals).map(([prompt, [url]]) => [prompt, [call(url)]])),
});

const providersFile = JSON.stringify([{
  id: providerID, displayName: "Local Gateway", description: "aimock on loopback", baseURL, apiFormatRawValue: "openAI",
  defaultModel: "gw-model", models: [{ id: "gw-model", displayName: "GW Model", supportsVision: false, supportsTools: true }],
}], null, 2);
const usageFile = JSON.stringify({ openai: { count: 3, lastUsedAt: "2024-05-01T10:00:00Z" } }, null, 2);
const pluginFolder = (root, plugin) => join(root, "data", "com.vorlane.Kivo", "db_production_v6", plugin);
const settingsFolder = (root) => pluginFolder(root, "com.vorlane.kivo.plugin.llm-provider-settings");
const selectorFolder = (root) => pluginFolder(root, "com.vorlane.kivo.plugin.model-selector");

const { child, root } = startServer(executable, {
  provider: "openai",
  model: "gpt-4o",
  account: "com.vorlane.kivo.user-defined-llm." + providerID,
  apiKey,
  hosts: {},
  turnTimeout: 60,
  stderr: "pipe",
  prepare: (root) => {
    mkdirSync(settingsFolder(root), { recursive: true });
    mkdirSync(selectorFolder(root), { recursive: true });
    writeFileSync(join(settingsFolder(root), "user-cloud-providers.json"), providersFile);
    writeFileSync(join(selectorFolder(root), "provider-usage.json"), usageFile);
    writeFileSync(join(root, "config", "com.vorlane.Kivo", "com.vorlane.Kivo.plist"), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>com.vorlane.kivo.llmProviderManager.selectedModelID</key><string>kivo-model-v1:${providerID}:gw-model</string>
</dict></plist>
`);
  },
});
let log = "";
child.stderr.on("data", (chunk) => {
  log += chunk;
  process.stderr.write(chunk);
});
const permissions = [];
const editor = editorClient(child, undefined, (params) => {
  permissions.push(params.toolCall?.title ?? "?");
  return allowOnce(params);
});
const guard = guardTime(150000, child);

const keyringFiles = () => {
  const folder = join(root, "data", "keyrings");
  try {
    return Object.fromEntries(readdirSync(folder).map((name) => [name, readFileSync(join(folder, name)).toString("hex")]));
  } catch {
    return {};
  }
};
const answerText = () =>
  editor.updates.filter((u) => u.update?.sessionUpdate === "agent_message_chunk").map((u) => u.update.content?.text ?? "").join("");
const mtime = (path) => statSync(path).mtimeMs;
const providersPath = join(settingsFolder(root), "user-cloud-providers.json");
const usagePath = join(selectorFolder(root), "provider-usage.json");
const usageWritten = mtime(usagePath);

await inSession(editor, join(root, "project"), problems, async ({ prompt }) => {
  let answer = await prompt("Hello gateway");
  expect(answer.stopReason === "end_turn", "hello: stop reason " + answer.stopReason);
  const hello = agentRequests(mock).find((r) => JSON.stringify(r.body?.messages ?? []).includes("Hello gateway"));
  expect(hello?.path === "/v1/chat/completions", "the prompt's request path " + hello?.path);
  // aimock answers only a request with the key and writes it into its journal redacted.
  expect(hello?.headers?.authorization === "[REDACTED]" && !("x-api-key" in (hello?.headers ?? {})),
         "the key in the authorization header " + JSON.stringify(hello?.headers));
  expect(answerText().includes("Gateway here"), "the provider's answer " + JSON.stringify(answerText()));
  expect(hello?.body?.model === "gw-model", "the prompt's model " + hello?.body?.model);

  const keyringBefore = keyringFiles();
  const providersBefore = readFileSync(providersPath, "utf8");
  const providersWritten = mtime(providersPath);
  answer = await prompt("Add the local gateway");
  expect(answer.stopReason === "end_turn", "proposal: stop reason " + answer.stopReason);
  const result = resultsSentFor(mock, "Add the local gateway")[0] ?? "";
  const fence = /```json\n(.*)\n```$/s.exec(result);
  let proposal = null;
  try {
    proposal = JSON.parse(fence?.[1] ?? "null");
  } catch {}
  expect(proposal?.id === "custom-acme-gateway" && proposal?.baseURL === baseURL &&
           proposal?.providerDescription === "A gateway" && proposal?.apiFormatRawValue === "openAI" &&
           proposal?.defaultModel === "acme-large" &&
           JSON.stringify(proposal?.models) === JSON.stringify([{ contextWindowSize: 64000, displayName: "Acme Large", id: "acme-large", supportsTools: true, supportsVision: true }]),
         "the proposal's closing fence " + JSON.stringify(result));
  expect(result.startsWith("## LLM Provider Proposal Prepared 📝"), "proposal heading " + JSON.stringify(result.slice(0, 60)));
  expect(readFileSync(providersPath, "utf8") === providersBefore && mtime(providersPath) === providersWritten,
         "user-cloud-providers.json unchanged by the proposal");
  expect(JSON.stringify(keyringFiles()) === JSON.stringify(keyringBefore) && Object.keys(keyringBefore).length > 0,
         "keyring unchanged by the proposal");

  for (const [prompt_, [, reason]] of Object.entries(refusals)) {
    const errorsBefore = log.split("\n").length;
    answer = await prompt(prompt_);
    const failure = resultsSentFor(mock, prompt_)[0] ?? "";
    expect(failure.endsWith("Failed to execute 'add_llm_provider': " + reason), "refusal " + JSON.stringify(failure));
    const lines = log.split("\n").slice(errorsBefore - 1)
      .filter((line) => / error \[/.test(line));
    expect(lines.length === 1 && lines[0].includes(reason), prompt_ + ": error lines " + JSON.stringify(lines));
  }

  const requests = agentRequests(mock);
  const offers = (r) => (r.body?.tools ?? []).some((tool) => tool.function?.name === "add_llm_provider");
  expect(requests.every(offers), "add_llm_provider offered in every request; not in " +
         JSON.stringify(requests.filter((r) => !offers(r)).map((r) => r.body?.messages?.at(-1))));
  expect(requests.every((r) => r.path === "/v1/chat/completions" && r.body?.model === "gw-model"),
         "every request went to the selected provider");
});

await endServer(editor, expect);
const errorLines = log.split("\n").filter((line) => / error \[/.test(line));
expect(errorLines.length === Object.keys(refusals).length, "error lines of the run " + JSON.stringify(errorLines));
expect(permissions.length === 0, "no permission requests: " + JSON.stringify(permissions));
expect(readFileSync(providersPath, "utf8") === providersFile, "user-cloud-providers.json as written");
expect(readFileSync(usagePath, "utf8") === usageFile && mtime(usagePath) === usageWritten,
       "provider-usage.json read, never written");
expect(readdirSync(selectorFolder(root)).join() === "provider-usage.json", "model selector folder " + readdirSync(selectorFolder(root)));

clearTimeout(guard);
await mock.stop();
rmSync(sandbox, { recursive: true, force: true });
finish();
