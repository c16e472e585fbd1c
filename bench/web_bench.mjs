// The browser build's figures: what the page weighs gzipped, how soon the first frame shows, and
// how busy the browser's main thread is while the race runs (Chromium's own trace).
//   node bench/web_bench.mjs [runs]    after ./test (build-web/site, tests/web/node_modules)
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), "..");
const site = path.join(root, "build-web/site");
const { chromium } = await import(
  pathToFileURL(path.join(root, "tests/web/node_modules/playwright-core/index.mjs")).href);
const runs = Number(process.argv[2] || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fixed = (x, n = 1) => x.toFixed(n);

// ---- weight ----
let total = 0;
for (const name of readdirSync(site).sort()) {
  const bytes = readFileSync(path.join(site, name));
  const gz = gzipSync(bytes, { level: 9 }).length;
  total += gz;
  console.log(`${name.padEnd(14)} ${String(bytes.length).padStart(7)} bytes, ${String(gz).padStart(6)} gzipped`);
}
console.log(`${"all".padEnd(14)} ${String(total).padStart(22)} gzipped (${fixed(total / 1024)} KiB)`);

// ---- the page in Chromium ----
const server = spawn("python3", [path.join(root, "host/web/serve.py"), site], {
  stdio: ["ignore", "pipe", "inherit"],
});
const base = await new Promise((resolve) => server.stdout.on("data", (d) => {
  const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(d.toString());
  if (m) resolve(m[0]);
}));
const browser = await chromium.launch({
  executablePath: execFileSync("sh", ["-c", "command -v chromium"]).toString().trim(),
  args: ["--no-sandbox"],
});

// First frame: from the start of navigation to the first picture on the canvas, fresh each time.
const first = [];
for (let i = 0; i < runs; i++) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(base + "?seed=1234");
  await page.waitForFunction(() => window.korvaxStats.firstFrameMs >= 0);
  first.push(await page.evaluate(() => window.korvaxStats.firstFrameMs));
  await context.close();
}
console.log(`first frame    median ${fixed(median(first))} ms after navigation starts (${first.map((x) => fixed(x)).join(", ")})`);

// Main thread while the race runs: the top-level tasks of the page's renderer main thread over a
// five-second window, against the same window's length; and the share of it in the program.
const busy = [], own = [];
for (let i = 0; i < Math.min(runs, 3); i++) {
  const context = await browser.newContext({ viewport: { width: 1300, height: 900 } });
  const page = await context.newPage();
  await page.goto(base + "?seed=1234");
  await page.waitForTimeout(10000); // the title is over, the cars are out
  const ownBefore = await page.evaluate(() => window.korvaxStats.busyMs);
  await browser.startTracing(page, { categories: ["toplevel", "__metadata"] });
  const t0 = Date.now();
  await page.waitForTimeout(5000);
  const trace = JSON.parse((await browser.stopTracing()).toString());
  const window = (Date.now() - t0) * 1000;
  const ownAfter = await page.evaluate(() => window.korvaxStats.busyMs);
  const events = trace.traceEvents || trace;
  const main = events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args.name === "CrRendererMain");
  const sums = main.map(({ pid, tid }) => events
    .filter((e) => e.pid === pid && e.tid === tid && e.ph === "X" && e.name === "ThreadControllerImpl::RunTask")
    .reduce((s, e) => s + (e.dur || 0), 0));
  busy.push((100 * Math.max(0, ...sums)) / window);
  own.push((100 * (ownAfter - ownBefore) * 1000) / window);
  await context.close();
}
console.log(`main thread    median ${fixed(median(busy))}% busy during the race (${busy.map((x) => fixed(x)).join(", ")}),` +
            ` of which the program and its picture ${fixed(median(own))}%`);

await browser.close();
server.kill();
