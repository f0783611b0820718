// The local provider end to end: kivo-acp with the on-device family "mlx-qwen" selected answers
// prompts through the official ACP client with a generated model. First the model lies complete in
// the plugin's models folder; then a fresh server finds none, fetches it from a loopback model hub
// (the "mlx-hub" entry of the provider hosts), loads it and answers.
// Usage: node local-model-e2e.mjs <kivo-acp> <mlx-test-model-writer>
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import * as acp from "@agentclientprotocol/sdk";
import { editorClient, endServer, guardTime, problemReport, startServer } from "./editor-client.mjs";

const [executable, writer] = process.argv.slice(2);
const { problems, expect, finish } = problemReport();
const modelID = "mlx-community/Qwen3-0.6B-4bit";
const pluginID = "com.vorlane.kivo.plugin.llm-provider.mlx";
// Room for the built-in tools' schemas, one token per byte in the generated tokenizer.
const contextLength = "131072";

const writeModel = (folder, ...pieces) => execFileSync(writer, [folder, contextLength, ...pieces]);

const findFolder = (start, name) => {
  for (const entry of readdirSync(start, { withFileTypes: true })) {
    if (!entry.isDirectory()) continue;
    const path = join(start, entry.name);
    if (entry.name === name) return path;
    const found = findFolder(path, name);
    if (found) return found;
  }
  return undefined;
};

// A model hub on 127.0.0.1 that lists and serves the files of one folder as `modelID`.
async function startHub(folder) {
  const files = readdirSync(folder).filter((name) => !name.startsWith("."));
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    const url = new URL(request.url, "http://hub");
    if (url.pathname === `/api/models/${modelID}/tree/main`) {
      const listing = files.map((path) => ({ type: "file", path, size: statSync(join(folder, path)).size }));
      response.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(listing));
      return;
    }
    const prefix = `/${modelID}/resolve/main/`;
    const name = url.pathname.startsWith(prefix) ? decodeURIComponent(url.pathname.slice(prefix.length)) : "";
    if (files.includes(name)) {
      const body = readFileSync(join(folder, name));
      response.writeHead(200, { "content-length": body.length, etag: '"e2e"' }).end(body);
      return;
    }
    response.writeHead(404).end("not found");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, requests, close: () => server.close() };
}

// One server run: `beforePrompt(root)` runs once the plugins have booted and the session is open; returns the answers.
async function converse(label, hosts, beforePrompt, prompts) {
  const { child, root } = startServer(executable, { provider: "mlx-qwen", model: modelID, hosts, turnTimeout: 120 });
  const { app, stream, updates, exited } = editorClient(child);
  const answers = [];
  try {
    await app.connectWith(stream, async (agent) => {
      await agent.request(acp.methods.agent.initialize, { protocolVersion: acp.PROTOCOL_VERSION, clientCapabilities: {} });
      // `initialize` may be answered while the plugins still boot; `session/new` is answered after.
      const session = await agent.request(acp.methods.agent.session.new, { cwd: join(root, "project"), mcpServers: [] });
      const pluginFolder = findFolder(join(root, "data"), pluginID);
      expect(pluginFolder !== undefined, label + "no plugin folder below the data root");
      if (pluginFolder) beforePrompt(pluginFolder);
      for (const text of prompts) {
        const since = updates.length;
        const result = await agent.request(acp.methods.agent.session.prompt, {
          sessionId: session.sessionId,
          prompt: [{ type: "text", text }],
        });
        const reply = updates.slice(since).filter((u) => u.update.sessionUpdate === "agent_message_chunk")
          .map((u) => u.update.content?.text ?? "").join("");
        answers.push({ stopReason: result.stopReason, reply });
      }
      if (pluginFolder) {
        const model = join(pluginFolder, "models", "mlx-community", "Qwen3-0.6B-4bit");
        expect(existsSync(join(model, ".kivo-mlx-complete")), label + "no completion marker in " + relative(root, model));
      }
    });
  } catch (error) {
    problems.push(label + "connection: " + (error?.stack ?? String(error)));
  }
  await endServer({ child, exited }, expect, label);
  return answers;
}

const guard = guardTime(170000);

// 1. The generated model already in the cache; a second prompt continues the conversation.
const installed = await converse("installed: ", {}, (pluginFolder) => {
  writeModel(join(pluginFolder, "models", "mlx-community", "Qwen3-0.6B-4bit"), "Hello", " from", " the device.");
}, ["Hi", "And again?"]);
expect(installed.length === 2, "installed: answers " + JSON.stringify(installed));
for (const answer of installed) {
  expect(answer.stopReason === "end_turn", "installed: stop reason " + answer.stopReason);
  expect(answer.reply === "Hello from the device.", "installed: reply " + JSON.stringify(answer.reply));
}

// 2. Nothing in the cache: the prompt downloads the model from the loopback hub first.
const staging = mkdtempSync(join(tmpdir(), "kivo-e2e-hub-"));
writeModel(staging, "Fetched", " and", " answered.");
const hub = await startHub(staging);
const fetched = await converse("download: ", { "mlx-hub": hub.url, "mlx-hub-mirror": "http://127.0.0.1:9" }, () => {}, ["Hi"]);
expect(fetched[0]?.stopReason === "end_turn", "download: stop reason " + fetched[0]?.stopReason);
expect(fetched[0]?.reply === "Fetched and answered.", "download: reply " + JSON.stringify(fetched[0]?.reply));
expect(hub.requests.some((url) => url.startsWith(`/api/models/${modelID}/tree/main`)), "download: no listing request");
expect(hub.requests.some((url) => url.includes("/resolve/main/model.safetensors")), "download: weights not fetched");
hub.close();
rmSync(staging, { recursive: true, force: true });

clearTimeout(guard);
finish();
