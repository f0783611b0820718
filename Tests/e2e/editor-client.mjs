// The editor side shared by the end-to-end tests: the official ACP client over a started server's
// standard input and output, collecting every session update and allowing every permission request
// once, as an editor's user who says yes would.
import { Readable, Writable } from "node:stream";
import * as acp from "@agentclientprotocol/sdk";

// The client for `child` (a spawned kivo-acp), its `stream`, and `updates` (every session/update's
// params in arrival order). `configure` may add handlers to the client before it connects.
export function editorClient(child, configure = (client) => client) {
  const updates = [];
  const app = configure(
    acp
      .client({ name: "kivo-e2e" })
      .onNotification(acp.methods.client.session.update, ({ params }) => {
        updates.push(params);
      })
      .onRequest(acp.methods.client.session.requestPermission, ({ params }) => {
        const allow = params.options.find((option) => option.kind === "allow_once") ?? params.options[0];
        return { outcome: { outcome: "selected", optionId: allow.optionId } };
      }),
  );
  const stream = acp.ndJsonStream(Writable.toWeb(child.stdin), Readable.toWeb(child.stdout));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(signal ? 128 : code)));
  return { app, stream, updates, exited };
}
