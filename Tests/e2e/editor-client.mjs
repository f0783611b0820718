// The editor side shared by the end-to-end tests: the official ACP client over a started server's
// standard input and output, collecting every session update and allowing every permission request
// once, as an editor's user who says yes would.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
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

// The client for `child` (a spawned kivo-acp), its `stream`, and `updates` (every session/update's
// params in arrival order). `configure` may add handlers of other requests to the client before it
// connects; `onPermission` replaces the answer to permission requests.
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
  return { app, stream, updates, exited };
}

// Starts `executable` as a user without a desktop session runs it, in a fresh private home below a
// new temporary directory: a private Secret Service holding `apiKey` for `account`, the provider
// and model chosen in the user defaults, and the provider hosts given (the GoatPlan model list,
// refreshed at every start, goes to a closed loopback port). Returns the child and the root, whose
// "project" folder is the editor's project. `prepare(root)` runs before the start (files the server
// reads at boot). `stderr` is the child's standard error ("pipe" to read its log lines).
export function startServer(executable, { provider, model, account, apiKey, hosts, turnTimeout = 30, prepare = () => {}, stderr = "inherit" }) {
  const root = mkdtempSync(join(tmpdir(), "kivo-e2e-"));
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
    },
  });
  return { child, root };
}
