// The browser build's figures: what the page weighs gzipped, how soon the first frame shows, and
// how busy the browser's main thread is while the race runs (Chromium's own trace).
//   node bench/web_bench.mjs [runs]    after ./test (build-web/site, tests/web/node_modules)
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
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
const listening = (child) => new Promise((resolve) => child.stdout.on("data", (d) => {
  const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(d.toString());
  if (m) resolve(m[0]);
}));
const base = await listening(server);
const browser = await chromium.launch({
  executablePath: execFileSync("sh", ["-c", "command -v chromium"]).toString().trim(),
  args: ["--no-sandbox"],
});

// First frame: from the start of navigation to the first picture on the canvas, fresh each time,
// against a page that does nothing but draw one 640 x 400 ImageData on a canvas, served the same
// way; the two in turn, so that a drift of the machine's speed weighs on both alike.
const peerRoot = mkdtempSync(path.join(tmpdir(), "korvax-peer-"));
writeFileSync(path.join(peerRoot, "index.html"), `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>one ImageData</title></head>
<body style="margin:0;background:#000"><canvas id="c" width="640" height="400"></canvas>
<script>
  const pixels = new ImageData(640, 400);
  pixels.data.fill(255);
  document.getElementById("c").getContext("2d", { alpha: false }).putImageData(pixels, 0, 0);
  window.firstFrameMs = performance.now();
</script></body></html>
`);
const peerServer = spawn("python3", [path.join(root, "host/web/serve.py"), peerRoot], {
  stdio: ["ignore", "pipe", "inherit"],
});
const peerBase = await listening(peerServer);

// The page's figures once `ready` gives them.
async function firstFrame(url, ready) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(ready);
  const figures = await page.evaluate(ready);
  await context.close();
  return figures;
}
// The first frame (black, as the canvas is: nothing is sent) and the first pixels sent.
const korvaxReady = () => window.korvaxStats.firstPixelsMs >= 0 &&
  [window.korvaxStats.firstFrameMs, window.korvaxStats.firstPixelsMs];
const peerReady = () => window.firstFrameMs;

const first = [], pixels = [], peer = [], ratio = [];
await firstFrame(base + "?seed=1234", korvaxReady);
await firstFrame(peerBase, peerReady);
for (let i = 0; i < runs; i++) {
  const [frame, sent] = await firstFrame(base + "?seed=1234", korvaxReady);
  first.push(frame);
  pixels.push(sent);
  peer.push(await firstFrame(peerBase, peerReady));
  ratio.push(first[i] / peer[i]);
}
peerServer.kill();
rmSync(peerRoot, { recursive: true, force: true });
const spread = (xs, n = 1) => `${fixed(Math.min(...xs), n)}..${fixed(Math.max(...xs), n)}`;
console.log(`first frame    median ${fixed(median(first))} ms after navigation starts (${spread(first)});` +
            ` one ImageData ${fixed(median(peer))} ms (${spread(peer)});` +
            ` ratio median ${fixed(median(ratio), 2)} (${spread(ratio, 2)}), ${runs} runs each`);
console.log(`first pixels   median ${fixed(median(pixels))} ms (${spread(pixels)}): the first picture that is not black`);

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
