// The editor side shared by the end-to-end tests: the official ACP client over a started server's
// standard input and output, collecting every session update and allowing every permission request
// once, as an editor's user who says yes would; the session it opens, the server's start and end,
// the guard against a hang, and the scripting and reading of the aimock vendor's turns.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Readable, Writable } from "node:stream";
import * as acp from "@agentclientprotocol/sdk";

// What a test found wrong: `expect` notes a problem unless its condition holds; anything the
// client logs as an error (the SDK logs messages it rejects against the schema) is a problem too;
// `finish` prints the verdict and ends the process.
export function problemReport() {
  const problems = [];
  const expect = (condition, text) => {
    if (!condition) problems.push(text);
  };
  const logError = console.error;
  console.error = (...args) => {
    problems.push("client log: " + args.map((a) => (typeof a === "string" ? a : JSON.stringify(a))).join(" "));
    logError(...args);
  };
  const finish = () => {
    if (problems.length > 0) {
      for (const problem of problems) process.stdout.write("FAIL: " + problem + "\n");
      process.stdout.write("0 passed, 1 failed\n");
      process.exit(1);
    }
    process.stdout.write("1 passed, 0 failed\n");
    process.exit(0);
  };
  return { problems, expect, finish };
}

// The answer of a user who allows every request once.
export function allowOnce(params) {
  const allow = params.options.find((option) => option.kind === "allow_once") ?? params.options[0];
  return { outcome: { outcome: "selected", optionId: allow.optionId } };
}

// Fails the test when it has not ended within `milliseconds` (a guard against a hang, not a
// timing), killing `child` first when one is given. Returns the timer.
export function guardTime(milliseconds, child) {
  return setTimeout(() => {
    process.stdout.write("FAIL: no end within the guard time\n0 passed, 1 failed\n");
    child?.kill("SIGKILL");
    process.exit(1);
  }, milliseconds);
}

// The client for `child` (a spawned kivo-acp), its `stream`, `updates` (every session/update's
// params in arrival order) and `exited` (the child's exit status). `configure` may add handlers of
// other requests to the client before it connects; `onPermission` replaces the answer to
// permission requests.
export function editorClient(child, configure = (client) => client, onPermission = allowOnce) {
  const updates = [];
  const app = configure(
    acp
      .client({ name: "kivo-e2e" })
      .onNotification(acp.methods.client.session.update, ({ params }) => {
        updates.push(params);
      })
      .onRequest(acp.methods.client.session.requestPermission, ({ params }) => onPermission(params)),
  );
  const stream = acp.ndJsonStream(Writable.toWeb(child.stdin), Readable.toWeb(child.stdout));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(signal ? 128 : code)));
  return { child, app, stream, updates, exited };
}

// Connects the editor's client, initializes (declaring `clientCapabilities`), opens a session in
// `cwd` and runs `body({ agent, session, prompt })`, where `prompt(text)` sends one text prompt to
// the session and resolves to its result. A failure of the connection or of `body` is noted in
// `problems`.
export async function inSession({ app, stream }, cwd, problems, body, clientCapabilities = {}) {
  try {
    await app.connectWith(stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities });
      const session = await agent.request(acp.methods.agent.session.new, { cwd, mcpServers: [] });
      const prompt = (text) =>
        agent.request(acp.methods.agent.session.prompt, { sessionId: session.sessionId, prompt: [{ type: "text", text }] });
      await body({ agent, session, prompt });
    });
  } catch (error) {
    problems.push("connection: " + (error?.stack ?? String(error)));
  }
}

// Ends the server's input and notes a problem unless it then exits with status 0.
export async function endServer({ child, exited }, expect, label = "") {
  child.stdin.end();
  const status = await exited;
  expect(status === 0, label + "exit status " + status);
}

// Where a server started by startServer below `root` reads its MCP servers (mcp-servers.json of the
// MCP plugin's folder, made here).
export function mcpServersFile(root) {
  const pluginData = join(root, "data", "com.vorlane.Kivo", "db_production_v6", "com.vorlane.kivo.plugin.mcp");
  mkdirSync(pluginData, { recursive: true });
  return join(pluginData, "mcp-servers.json");
}

// A tool call of a scripted model answer.
export const toolCall = (name, args) => ({ name, arguments: JSON.stringify(args) });

// The messages of a vendor request's last turn with `role`: those after its last user message.
function ofTurn(request, role) {
  const messages = request.messages ?? [];
  const lastUser = messages.map((m) => m.role).lastIndexOf("user");
  return messages.slice(lastUser + 1).filter((m) => m.role === role);
}

// The tool messages of a vendor request's last turn.
export const toolResultsOfTurn = (request) => ofTurn(request, "tool");

// How many answers the model has given in a vendor request's last turn: its n-th answer is asked
// for by a request that carries n.
export const answersInTurn = (request) => ofTurn(request, "assistant").length;

// Scripts the aimock `mock` for each prompt of `scripts` (prompt → its tool calls): the requests of
// a turn carry one tool result more each, so the model's n-th answer in the turn makes the n-th
// call; once all are made it answers `closing(prompt)`.
export function scriptTurns(mock, scripts, closing = (prompt) => "Done: " + prompt) {
  for (const [prompt, steps] of Object.entries(scripts)) {
    mock.addFixture({
      match: { userMessage: prompt },
      response: (request) => {
        const done = toolResultsOfTurn(request).length;
        return done < steps.length ? { toolCalls: [steps[done]] } : { content: closing(prompt) };
      },
    });
  }
}

// How the system prompt of a background summary request begins. Such a request (without tools) may
// follow any turn once a conversation is longer than the tail the context keeps verbatim.
export const compressionPromptStart =
  "You compress a conversation into a durable memory block for a later assistant turn.";

// The requests `mock` received from the agent loop itself, in order: summary requests left out.
export function agentRequests(mock) {
  return mock.getRequests().filter((r) => {
    const first = r.body?.messages?.[0];
    return !(first?.role === "system" && String(first.content ?? "").startsWith(compressionPromptStart));
  });
}

// The tool results, as texts in order, of the last request `mock` received in the turn of `prompt`.
export function resultsSentFor(mock, prompt) {
  const requests = agentRequests(mock).filter((r) => JSON.stringify(r.body?.messages ?? []).includes(prompt));
  const last = requests.at(-1);
  return last ? toolResultsOfTurn(last.body).map((m) => String(m.content)) : [];
}

// The text of the last tool message of the last request `mock` received ("" without one).
export function lastToolResult(mock) {
  return String((agentRequests(mock).at(-1)?.body?.messages ?? []).filter((m) => m.role === "tool").at(-1)?.content ?? "");
}

// The data roots of the servers started, removed when the test process ends with status 0.
const rootsToRemove = new Set();
process.once("exit", (status) => {
  if (status !== 0) return;
  for (const root of rootsToRemove) {
    try {
      rmSync(root, { recursive: true, force: true });
    } catch (error) {
      process.stderr.write(`could not remove ${root}: ${error.message}\n`);
    }
  }
});

// Starts `executable` as a user without a desktop session runs it, in a fresh private home below a
// new temporary directory: a private Secret Service holding `apiKey` for `account`, the provider
// and model chosen in the user defaults, and the provider hosts given (the GoatPlan model list,
// refreshed at every start, goes to a closed loopback port). Returns the child and the root, whose
// "project" folder is the editor's project. `prepare(root)` runs before the start (files the server
// reads at boot). `stderr` is the child's standard error ("pipe" to read its log lines); `env` holds
// further variables of the server's environment. The root is removed when the test process ends
// with status 0 and kept, to be looked at, after a failure; `removeAtExit: false` leaves it to the
// caller.
export function startServer(executable, { provider, model, account, apiKey, hosts, turnTimeout = 30, prepare = () => {}, stderr = "inherit", env: extra = {}, removeAtExit = true }) {
  const root = mkdtempSync(join(tmpdir(), "kivo-e2e-"));
  if (removeAtExit) rootsToRemove.add(root);
  for (const sub of ["home", "data", "cache", "config/com.vorlane.Kivo", "tmp", "project"])
    mkdirSync(join(root, sub), { recursive: true });
  const config = join(root, "config", "com.vorlane.Kivo");
  writeFileSync(join(config, "provider-hosts.json"), JSON.stringify({ goatplan: "http://127.0.0.1:9", ...hosts }));
  writeFileSync(join(config, "com.vorlane.Kivo.plist"), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>com.vorlane.kivo.llmProviderManager.selectedProviderID</key><string>${provider}</string>
  <key>com.vorlane.kivo.llmProviderManager.selectedModel</key><string>${model}</string>
</dict></plist>
`);
  prepare(root);
  const env = { ...process.env };
  for (const name of ["DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"]) delete env[name];
  const privateSecretService = new URL("../../scripts/private-secret-service", import.meta.url).pathname;
  const child = spawn(privateSecretService, [executable], {
    stdio: ["pipe", "pipe", stderr],
    env: {
      ...env,
      HOME: join(root, "home"),
      XDG_DATA_HOME: join(root, "data"),
      XDG_CACHE_HOME: join(root, "cache"),
      XDG_CONFIG_HOME: join(root, "config"),
      XDG_RUNTIME_DIR: join(root, "tmp"),
      TMPDIR: join(root, "tmp"),
      KIVO_ACP_TURN_TIMEOUT: String(turnTimeout),
      KIVO_KEYRING_PASSWORD: "e2e-keyring",
      KIVO_API_KEY: apiKey,
      KIVO_API_KEY_ACCOUNT: account,
      ...extra,
    },
  });
  return { child, root };
}
