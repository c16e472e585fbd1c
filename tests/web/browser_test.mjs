// The browser build in headless Chromium, served by a plain static server: the picture against
// the headless host's, input on the canvas, the end and a fresh start in place, and the pace.
//   node --test browser_test.mjs   with KORVAX_SITE (the built folder) and KORVAX_BINARY (korvax)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const site = process.env.KORVAX_SITE;
const korvax = process.env.KORVAX_BINARY;
assert.ok(site && korvax, "KORVAX_SITE and KORVAX_BINARY name the built folder and korvax");

const SEED = 1234;
const HZ = 56.424;
const TITLE_WAIT = 100; // the title stands fully shown
const RACE_WAIT = 650; // cars are in the window

let server, browser, base, scratch;
const problems = []; // console errors and uncaught exceptions of every page

// The Chromium on PATH: the test never fetches a browser of its own.
function chromiumOnPath() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim();
    } catch {}
  }
  throw new Error("no chromium on PATH");
}

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), "korvax-web-"));
  server = spawn("python3", [path.join(here, "../../host/web/serve.py"), site], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  base = await new Promise((resolve, reject) => {
    server.on("exit", (code) => reject(new Error(`the server stopped (${code})`)));
    server.stdout.on("data", (d) => {
      const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(d.toString());
      if (m) resolve(m[0]);
    });
  });
  browser = await chromium.launch({ executablePath: chromiumOnPath(), args: ["--no-sandbox"] });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

async function open(query, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1300, height: 900 }, ...options });
  const page = await context.newPage();
  const requests = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`${query}: ${m.text()}`);
  });
  page.on("pageerror", (e) => problems.push(`${query}: ${e.message}`));
  await page.goto(base + query);
  await page.waitForFunction(() => document.getElementById("seed").textContent !== "…");
  return { page, context, requests };
}

// Virtual time: run the page's machine until wait n has begun.
const runTo = (page, n) => page.evaluate((n) => window.korvaxTest.runTo(n), n);

// The headless host's pictures of the same seed: { wait: PNG as base64 }.
function headlessShots(name, waits, script = "", seed = SEED) {
  const args = ["--headless", "--seed", String(seed), "--frames", String(Math.max(...waits))];
  if (script) {
    const input = path.join(scratch, `${name}.input`);
    writeFileSync(input, script);
    args.push("--input", input);
  }
  for (const w of waits) args.push("--shot", `${w}:${path.join(scratch, `${name}-${w}.png`)}`);
  execFileSync(korvax, args);
  const shots = {};
  for (const w of waits) shots[w] = readFileSync(path.join(scratch, `${name}-${w}.png`)).toString("base64");
  return shots;
}

// How many canvas pixels differ from a PNG, and the first that does.
function differences(page, png) {
  return page.evaluate(async (png) => {
    const blob = await (await fetch("data:image/png;base64," + png)).blob();
    const image = await createImageBitmap(blob);
    const c = new OffscreenCanvas(640, 400);
    const cx = c.getContext("2d");
    cx.drawImage(image, 0, 0);
    const want = cx.getImageData(0, 0, 640, 400).data;
    const have = document.getElementById("screen").getContext("2d").getImageData(0, 0, 640, 400).data;
    let count = 0, first = null;
    for (let i = 0; i < want.length; i += 4) {
      if (want[i] !== have[i] || want[i + 1] !== have[i + 1] || want[i + 2] !== have[i + 2]) {
        if (!first) first = { x: (i / 4) % 640, y: Math.floor(i / 4 / 640),
                              want: [want[i], want[i + 1], want[i + 2]], have: [have[i], have[i + 1], have[i + 2]] };
        count++;
      }
    }
    return { count, first };
  }, png);
}

async function assertPicture(page, png, what) {
  const d = await differences(page, png);
  assert.equal(d.count, 0, `${what}: ${d.count} pixels differ from the headless host's, first ${JSON.stringify(d.first)}`);
}

// Pixels that are not black in a rectangle of the canvas (corners included).
function lit(page, x0, y0, x1, y1) {
  return page.evaluate(([x0, y0, x1, y1]) => {
    const d = document.getElementById("screen").getContext("2d")
      .getImageData(x0, y0, x1 - x0 + 1, y1 - y0 + 1).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) n++;
    return n;
  }, [x0, y0, x1, y1]);
}

// The canvas on the page: its size in CSS pixels and how it is scaled.
const canvasShape = (page) => page.evaluate(() => {
  const c = document.getElementById("screen");
  const r = c.getBoundingClientRect();
  return { w: r.width, h: r.height, rendering: getComputedStyle(c).imageRendering };
});

const carColumns = (page) => lit(page, 288, 9, 423, 399);
const titleBar = (page) => lit(page, 0, 0, 639, 8);

test("the title and the race match the headless host's pictures, pixel for pixel", async () => {
  const shots = headlessShots("plain", [TITLE_WAIT, RACE_WAIT]);
  const { page, context, requests } = await open(`?seed=${SEED}&test=1`);
  await runTo(page, TITLE_WAIT);
  assert.ok((await lit(page, 0, 0, 639, 399)) > 400, "the title shows");
  await assertPicture(page, shots[TITLE_WAIT], `title at wait ${TITLE_WAIT}`);
  await runTo(page, RACE_WAIT);
  assert.ok((await carColumns(page)) > 500, "cars in the car columns");
  assert.equal(await lit(page, 0, 0, 287, 30), 0, "nothing left of the car columns but the sign");
  await assertPicture(page, shots[RACE_WAIT], `race at wait ${RACE_WAIT}`);
  // Nothing but the page's own files.
  for (const url of requests) assert.ok(url.startsWith(base) || url.startsWith("data:"), url);
  await context.close();
});

test("keys on the canvas: TAB opens the board and keeps the focus, a key returns, F1 changes nothing", async () => {
  const tab = RACE_WAIT, back = RACE_WAIT + 70;
  const shots = headlessShots("board", [tab + 60, back + 20], `${tab} key TAB\n${back} key a\n`);
  const { page, context } = await open(`?seed=${SEED}&test=1`);
  await runTo(page, tab);
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "screen", "TAB keeps the focus");
  await runTo(page, tab + 60);
  assert.ok((await titleBar(page)) > 100, "the board's title bar shows");
  await assertPicture(page, shots[tab + 60], "board");
  await runTo(page, back);
  await page.keyboard.press("a");
  await runTo(page, back + 20);
  assert.equal(await titleBar(page), 0, "back in the race");
  await assertPicture(page, shots[back + 20], "race after the board");
  await context.close();

  // F1 reaches the program, which ignores it: the race goes on as without it.
  const plain = headlessShots("f1", [RACE_WAIT + 30]);
  const second = await open(`?seed=${SEED}&test=1`);
  await runTo(second.page, RACE_WAIT);
  await second.page.keyboard.press("F1");
  await runTo(second.page, RACE_WAIT + 30);
  await assertPicture(second.page, plain[RACE_WAIT + 30], "race after F1");
  await second.context.close();
});

test("a tap opens the board; a right click returns, another ends the program", async () => {
  const { page, context } = await open(`?seed=${SEED}&test=1`, { hasTouch: true });
  await runTo(page, RACE_WAIT);
  const box = await page.locator("#screen").boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  await runTo(page, RACE_WAIT + 20);
  assert.ok((await titleBar(page)) > 100, "the board's title bar shows");
  // A right click, down and up at once, returns to the race; another ends the program.
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.click(x, y, { button: "right" });
  await runTo(page, RACE_WAIT + 40);
  assert.equal(await titleBar(page), 0, "back in the race");
  await page.mouse.click(x, y, { button: "right" });
  assert.ok((await runTo(page, RACE_WAIT + 60)).ended, "the program ended");
  await context.close();
});

test("a character key ends the program; starting again runs the same race as a fresh load", async () => {
  const { page, context } = await open(`?seed=${SEED}&test=1`);
  await runTo(page, RACE_WAIT);
  const fresh = await page.evaluate(() => document.getElementById("screen").toDataURL());
  await page.keyboard.press("q");
  const end = await runTo(page, RACE_WAIT + 5);
  assert.ok(end.ended, "the program ended");
  assert.ok(await page.locator("#ended").isVisible(), "the page says so");
  assert.match(await page.locator("#ended").innerText(), /ended/);
  await page.locator("#again").click();
  assert.ok(!(await page.locator("#ended").isVisible()));
  await runTo(page, RACE_WAIT);
  const again = await page.evaluate(() => document.getElementById("screen").toDataURL());
  assert.equal(again, fresh, "the same picture at the same wait");
  await context.close();
});

// A run started again in place shows what a fresh load shows: at the title (the first pause ends
// the program on a key or a right click, so anything left over from the run before ends it at
// once) and in the race.
async function assertFreshRun(page, what, between = async () => {}) {
  const shots = headlessShots("plain", [TITLE_WAIT, RACE_WAIT]);
  const title = await runTo(page, TITLE_WAIT);
  assert.ok(!title.ended, `${what}: the new run ended at wait ${title.wait}`);
  await assertPicture(page, shots[TITLE_WAIT], `${what}: the title`);
  await between();
  await runTo(page, RACE_WAIT);
  await assertPicture(page, shots[RACE_WAIT], `${what}: the race`);
}

test("starting again after a right-button end, the button held across it: the new run sees it up", async () => {
  const { page, context } = await open(`?seed=${SEED}&test=1`);
  await runTo(page, RACE_WAIT);
  const box = await page.locator("#screen").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down({ button: "right" });
  assert.ok((await runTo(page, RACE_WAIT + 20)).ended, "a right press in the race ends the program");
  await page.mouse.move(box.x + 40, box.y + 40); // the canvas still has the pointer
  await page.keyboard.press("Enter"); // on "Start again", which has the focus
  await assertFreshRun(page, "started again with the right button down",
                       () => page.mouse.up({ button: "right" }));
  await context.close();
});

test("starting again with a tap after a tap on the ended box: nothing from before reaches the new run", async () => {
  const { page, context } = await open(`?seed=${SEED}&test=1`, { hasTouch: true });
  await runTo(page, RACE_WAIT);
  await page.keyboard.press("q");
  assert.ok((await runTo(page, RACE_WAIT + 5)).ended, "a key in the race ends the program");
  const box = await page.locator("#ended").boundingBox();
  await page.touchscreen.tap(box.x + 20, box.y + 20); // the box, away from its button
  await page.keyboard.press("x");
  await page.locator("#again").tap();
  await assertFreshRun(page, "started again with a tap");
  await context.close();
});

test("on the page's clock: the title shows, frames at 56.424 Hz, keys, start again, a click, the share link, fullscreen", async () => {
  const { page, context } = await open(`?seed=${SEED}`);
  assert.equal(await page.locator("#seed").innerText(), String(SEED));
  assert.deepEqual(await canvasShape(page), { w: 1280, h: 800, rendering: "pixelated" }, "twice, crisp");
  assert.equal(await page.locator("#share").getAttribute("href"), `?seed=${SEED}`);
  await page.waitForTimeout(1000);
  assert.ok((await lit(page, 0, 0, 639, 399)) > 0, "the title shows");
  const at = () => page.evaluate(() => ({ frames: window.korvaxStats.frames, t: performance.now() }));
  const a = await at();
  await page.waitForTimeout(5000);
  const b = await at();
  const hz = ((b.frames - a.frames) * 1000) / (b.t - a.t);
  assert.ok(Math.abs(hz - HZ) / HZ < 0.02, `${hz.toFixed(3)} frames a second`);
  // Six seconds in, the race runs: keys on real time, and a start again that runs on.
  await page.keyboard.press("Tab");
  await page.waitForFunction(() => {
    const d = document.getElementById("screen").getContext("2d").getImageData(0, 0, 640, 9).data;
    return d.some((v, i) => i % 4 !== 3 && v !== 0);
  });
  await page.keyboard.press("q"); // leaves the board
  await page.waitForFunction(() => {
    const d = document.getElementById("screen").getContext("2d").getImageData(0, 0, 640, 9).data;
    return d.every((v, i) => i % 4 === 3 || v === 0);
  });
  // Back in the race, a right click, down and up at once, ends the program on real time too: the
  // press is held until the race's poll has seen it, however the click falls in the frame.
  const box = await page.locator("#screen").boundingBox();
  await page.mouse.click(box.x + 10, box.y + 10, { button: "right" });
  await page.locator("#ended").waitFor({ state: "visible" });
  await page.locator("#again").click();
  const c = await at();
  await page.waitForTimeout(500);
  assert.ok((await at()).frames - c.frames > 20, "the program runs again");
  await page.locator("#fullscreen").click();
  await page.waitForFunction(() => document.fullscreenElement?.id === "stage");
  await context.close();

  // Without a seed the page takes the clock and offers the seed it took.
  const clock = await open("");
  const seed = Number(await clock.page.locator("#seed").innerText());
  assert.ok(Math.abs(seed - Date.now() / 1000) < 60, `seed ${seed} from the clock`);
  assert.equal(await clock.page.locator("#share").getAttribute("href"), `?seed=${seed}`);
  await clock.context.close();

  // The rate and the shape go into the link; a seed that is no number is said so, and nothing runs.
  const rate = await open("?seed=7&hz=60&aspect=4:3");
  assert.equal(await rate.page.locator("#share").getAttribute("href"), "?seed=7&hz=60&aspect=4%3A3");
  assert.deepEqual(await canvasShape(rate.page), { w: 640, h: 480, rendering: "pixelated" }, "4:3 once");
  await rate.context.close();
});

// What the command line says of `--seed value`, without its "korvax: ".
function commandLineSays(value, option = "--seed") {
  try {
    execFileSync(korvax, ["--headless", "--frames", "1", option, value], { stdio: "pipe" });
  } catch (e) {
    return e.stderr.toString().trim().replace(/^korvax: /, "");
  }
  throw new Error(`the command line takes ${option} '${value}'`);
}

test("the page's seed: what the command line refuses, with its message; the largest shown as it is", async () => {
  const context = await browser.newContext();
  for (const value of ["abc", " 7", "+7", "0x10", "", "4294967296"]) {
    const page = await context.newPage();
    await page.goto(base + "?seed=" + encodeURIComponent(value));
    await page.waitForFunction(() => document.getElementById("message").textContent !== "" ||
                                     document.getElementById("seed").textContent !== "…");
    assert.equal(await page.locator("#message").innerText(), commandLineSays(value), `?seed=${value}`);
    assert.equal(await page.evaluate(() => window.korvaxStats.frames), 0, `?seed=${value} ran`);
    await page.close();
  }
  await context.close();
  // 2^32 - 1, which as a signed 32-bit number would be -1: the same race as on the command line.
  const largest = 4294967295;
  const shots = headlessShots("largest", [RACE_WAIT], "", largest);
  const { page, context: shown } = await open(`?seed=${largest}&test=1`);
  assert.equal(await page.locator("#seed").innerText(), String(largest));
  assert.equal(await page.locator("#message").innerText(), "");
  assert.equal(await page.locator("#share").getAttribute("href"), `?seed=${largest}`);
  await runTo(page, RACE_WAIT);
  await assertPicture(page, shots[RACE_WAIT], `the race of seed ${largest}`);
  await shown.close();
});

test("the page refuses a value with a NUL, and hz=display, as the command line does", async () => {
  const context2 = await browser.newContext();
  const bad = await context2.newPage();
  // A NUL is not the end of a value, and the display's rate is a window's: both are refused.
  // No command line can hold a NUL: its message for another bad value, with the page's value.
  const withNul = (option, shown) => commandLineSays("x", option).replace("'x'", `'${shown}'`);
  for (const [query, says] of [["?seed=1%00abc", withNul("--seed", "1\\x00abc")],
                               ["?hz=1%00000", withNul("--hz", "1\\x00000")],
                               ["?hz=display", "--hz display needs a window"]]) {
    await bad.goto(base + query);
    await bad.waitForFunction(() => document.getElementById("message").textContent !== "");
    assert.ok((await bad.locator("#message").innerText()).startsWith(says), query);
    assert.equal(await bad.evaluate(() => window.korvaxStats.frames), 0, query);
  }
  await context2.close();
});

test("no console errors on any page", () => {
  assert.deepEqual(problems, []);
});
