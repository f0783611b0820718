// Renders template cases with @huggingface/jinja. Input: a JSON file with a list of
// {"template", "context"}; output on stdout: a JSON list of {"ok": true, "output"} or
// {"ok": false, "error"} in the same order.
import { readFileSync } from "node:fs";
import { Template } from "@huggingface/jinja";

const cases = JSON.parse(readFileSync(process.argv[2], "utf8"));
const results = cases.map((c) => {
  try {
    return { ok: true, output: new Template(c.template).render(c.context) };
  } catch (error) {
    return { ok: false, error: String(error && error.message ? error.message : error) };
  }
});
process.stdout.write(JSON.stringify(results));
