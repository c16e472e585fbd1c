// The browser build in headless Chromium, served by a plain static server: the picture against
// the headless host's, scaled as the window scales it, input on the canvas, the end and a fresh
// start in place, the pace, and what the page makes of its query.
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

// In every page, for the test: the picture's pixels as the canvas shows them at a whole scale,
// one for each picture pixel (the top left of the square that shows it), RGBA.
function readPicture(x0, y0, w, h) {
  const r = window.korvaxStats.picture;
  const f = r.w / 640;
  if (!Number.isInteger(f) || r.h !== 400 * f) throw new Error(`the picture is ${r.w}x${r.h}: no whole scale`);
  const d = document.getElementById("screen").getContext("2d")
    .getImageData(r.x + x0 * f, r.y + y0 * f, w * f, h * f).data;
  const out = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) out.set(d.subarray(4 * (y * f * w * f + x * f), 4 * (y * f * w * f + x * f) + 4), 4 * (y * w + x));
  return out;
}

// In every page, for the test: a PNG of the headless host's (base64) as 640 x 400 RGBA.
async function decodePicture(png) {
  const blob = await (await fetch("data:image/png;base64," + png)).blob();
  const c = new OffscreenCanvas(640, 400);
  const cx = c.getContext("2d");
  cx.drawImage(await createImageBitmap(blob), 0, 0);
  return cx.getImageData(0, 0, 640, 400).data;
}

// A viewport that shows the picture twice over (1280 x 800 above the page's bar).
async function open(query, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, ...options });
  await context.addInitScript(`window.readPicture = ${readPicture.toString()};
                               window.decodePicture = ${decodePicture.toString()};`);
  const page = await context.newPage();
  const requests = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`${query}: ${m.text()}`);
  });
  page.on("pageerror", (e) => problems.push(`${query}: ${e.message}`));
  await page.goto(base + query);
  await page.waitForFunction(() => window.korvaxStats.picture !== null);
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
    const want = await window.decodePicture(png);
    const have = window.readPicture(0, 0, 640, 400);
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

// Pixels that are not black in a rectangle of the picture (corners included).
function lit(page, x0, y0, x1, y1) {
  return page.evaluate(([x0, y0, x1, y1]) => {
    const d = window.readPicture(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) n++;
    return n;
  }, [x0, y0, x1, y1]);
}

// The picture on the page's canvas, in the canvas's pixels, and whether the canvas has a pixel
// for each of the screen's under it (the device pixel ratio is 1 here; the layout's sizes may
// have a fraction, which the screen's pixels round).
const pictureShape = (page) => page.evaluate(() => {
  const c = document.getElementById("screen");
  const r = c.getBoundingClientRect();
  return { ...window.korvaxStats.picture, canvas: { w: c.width, h: c.height },
           oneToOne: Math.abs(c.width - r.width) < 1 && Math.abs(c.height - r.height) < 1 };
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
  // Nothing but the page's own files, the code once (the page's preload serves its fetch).
  for (const url of requests) assert.ok(url.startsWith(base) || url.startsWith("data:"), url);
  assert.equal(requests.filter((url) => new URL(url).pathname.endsWith("/korvax.wasm")).length, 1,
               `korvax.wasm asked for once: ${requests}`);
  await context.close();
});

// For each letter of the title (lit picture pixels within two of each other), what the canvas
// shows of it (the sum of R + G + B over the canvas pixels that show any of it) against what it
// would weigh with every picture pixel sx x sy canvas pixels large: 1 for a scaling that gives
// every picture pixel the same weight, off by up to the share of a whole column or row for one
// that does not.
function letterWeights(page, png) {
  return page.evaluate(async (png) => {
    const pic = await window.decodePicture(png);
    const r = window.korvaxStats.picture;
    const canvas = document.getElementById("screen");
    const have = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const lum = (d, i) => d[i] + d[i + 1] + d[i + 2];
    const label = new Int8Array(640 * 400);
    const sx = r.w / 640, sy = r.h / 400, weights = [];
    for (let p = 0; p < 640 * 400; p++) {
      if (label[p] || lum(pic, 4 * p) === 0) continue;
      const g = { x0: 640, y0: 400, x1: -1, y1: -1, weight: 0 };
      const todo = [p];
      label[p] = 1;
      while (todo.length) {
        const q = todo.pop(), x = q % 640, y = (q - x) / 640;
        [g.x0, g.x1, g.y0, g.y1] = [Math.min(g.x0, x), Math.max(g.x1, x), Math.min(g.y0, y), Math.max(g.y1, y)];
        g.weight += lum(pic, 4 * q);
        for (let ny = Math.max(0, y - 2); ny <= Math.min(399, y + 2); ny++)
          for (let nx = Math.max(0, x - 2); nx <= Math.min(639, x + 2); nx++)
            if (!label[ny * 640 + nx] && lum(pic, 4 * (ny * 640 + nx)) > 0) {
              label[ny * 640 + nx] = 1;
              todo.push(ny * 640 + nx);
            }
      }
      // The canvas pixels that show any of it, with a picture pixel of black around: no other
      // letter's reach.
      let w = 0;
      for (let y = r.y + Math.floor((g.y0 - 1) * sy); y < r.y + Math.ceil((g.y1 + 2) * sy); y++)
        for (let x = r.x + Math.floor((g.x0 - 1) * sx); x < r.x + Math.ceil((g.x1 + 2) * sx); x++)
          w += lum(have, 4 * (y * canvas.width + x));
      weights.push(w / g.weight / (sx * sy));
    }
    return weights;
  }, png);
}

// The keys and buttons that --help lists, each on the page's one line of keys.
async function assertKeyLine(page) {
  const help = execFileSync(korvax, ["--help"]).toString();
  const keys = help.slice(help.indexOf("\nkeys and buttons")).split("\n").slice(1)
    .filter((line) => /^  \S/.test(line)).map((line) => line.trim().split(/\s{2,}/)[0]);
  assert.ok(keys.length >= 4, `keys in --help: ${keys}`);
  const line = page.locator("#keys");
  const text = await line.innerText();
  for (const key of keys) assert.ok(text.includes(`${key}: `), `${key} on the line ${JSON.stringify(text)}`);
  const { height } = await line.boundingBox();
  const lineHeight = await line.evaluate((e) => parseFloat(getComputedStyle(e).lineHeight));
  assert.ok(height < 1.5 * lineHeight, `the keys take ${height} px, lines of ${lineHeight}`);
  // The page comes with the program's line already: it is laid out with the page.
  const served = await page.evaluate(async () =>
    new DOMParser().parseFromString(await (await fetch("index.html")).text(), "text/html")
      .getElementById("keys").textContent);
  assert.equal(served, await line.textContent(), "the line of keys in the page as served");
}

test("the picture fills the page as the window scales it: sharp, nearest and integer at 1279x830, under one line of keys", async () => {
  const shots = headlessShots("plain", [TITLE_WAIT]);
  const spread = (ws) => [Math.min(...ws), Math.max(...ws)];
  for (const filter of ["sharp", "nearest", "integer"]) {
    const { page, context } = await open(`?seed=${SEED}&test=1&filter=${filter}`,
                                         { viewport: { width: 1279, height: 830 } });
    await runTo(page, TITLE_WAIT);
    if (filter === "sharp") await assertKeyLine(page);
    const shape = await pictureShape(page);
    assert.ok(shape.oneToOne, `${filter}: a canvas pixel for each of the screen's`);
    const weights = await letterWeights(page, shots[TITLE_WAIT]);
    assert.ok(weights.length >= 30, `${weights.length} letters`);
    const [lo, hi] = spread(weights);
    if (filter === "integer") {
      // Whole factors only: once, in the middle, each letter as it is.
      assert.deepEqual(shape, { x: 319, y: (shape.canvas.h - 400) >> 1, w: 640, h: 400, oneToOne: true,
                                canvas: shape.canvas }, filter);
      assert.deepEqual([lo, hi], [1, 1], `${filter}: letters weigh ${lo}..${hi}`);
    } else {
      // As high as the canvas (the bar below takes what it needs), centred, of the picture's shape.
      assert.ok(shape.w >= 1200, `${filter}: ${shape.w} wide`);
      assert.equal(shape.h, shape.canvas.h, filter);
      assert.equal(shape.w, Math.floor((shape.h * 640) / 400), filter);
      assert.equal(shape.x, (1279 - shape.w) >> 1, filter);
      if (filter === "sharp") assert.ok(lo > 0.97 && hi < 1.03, `${filter}: letters weigh ${lo}..${hi}`);
      else assert.ok(lo < 0.9 || hi > 1.1, `${filter}: letters weigh ${lo}..${hi}, as evenly as sharp`);
    }
    await context.close();
  }
});

test("on a phone's width the picture is made smaller by averaging: the title as the headless one averaged down; then wider", async () => {
  const shots = headlessShots("plain", [TITLE_WAIT]);
  const { page, context } = await open(`?seed=${SEED}&test=1`, { viewport: { width: 390, height: 844 } });
  await runTo(page, TITLE_WAIT);
  const shape = await pictureShape(page);
  assert.deepEqual([shape.x, shape.w, shape.h, shape.oneToOne], [0, 390, 243, true]);
  const worst = await page.evaluate(async (png) => {
    const pic = await window.decodePicture(png);
    const r = window.korvaxStats.picture;
    const have = document.getElementById("screen").getContext("2d").getImageData(r.x, r.y, r.w, r.h).data;
    // Each canvas pixel covers a rectangle of the picture; each picture pixel counts by the area
    // it shares with it.
    const shares = (o, size, picture) => {
      const from = (o * picture) / size, to = ((o + 1) * picture) / size, out = [];
      for (let i = Math.floor(from); i < Math.min(picture, Math.ceil(to)); i++)
        out.push([i, (Math.min(to, i + 1) - Math.max(from, i)) / (to - from)]);
      return out;
    };
    let worst = { diff: 0 };
    for (let y = 0; y < r.h; y++)
      for (let x = 0; x < r.w; x++)
        for (let c = 0; c < 3; c++) {
          let want = 0;
          for (const [py, wy] of shares(y, r.h, 400))
            for (const [px, wx] of shares(x, r.w, 640)) want += wy * wx * pic[4 * (py * 640 + px) + c];
          const diff = Math.abs(want - have[4 * (y * r.w + x) + c]);
          if (diff > worst.diff) worst = { diff, x, y, c, want, have: have[4 * (y * r.w + x) + c] };
        }
    return worst;
  }, shots[TITLE_WAIT]);
  assert.ok(worst.diff <= 2, `the averaged title is off by ${JSON.stringify(worst)}`);
  // Turned to a wider screen, the canvas takes its new size and the whole picture again.
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => new Promise((laidOut) => requestAnimationFrame(() => requestAnimationFrame(laidOut))));
  const later = headlessShots("later", [TITLE_WAIT + 5]);
  await runTo(page, TITLE_WAIT + 5);
  assert.equal((await pictureShape(page)).w, 1280);
  await assertPicture(page, later[TITLE_WAIT + 5], "the title on the wider canvas");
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
  const shape = await pictureShape(page);
  assert.deepEqual(shape, { x: 0, y: (shape.canvas.h - 800) >> 1, w: 1280, h: 800, oneToOne: true,
                            canvas: { w: 1280, h: shape.canvas.h } }, "twice, on the screen's pixels");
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
  await page.waitForFunction(() => window.readPicture(0, 0, 640, 9).some((v, i) => i % 4 !== 3 && v !== 0));
  await page.keyboard.press("q"); // leaves the board
  await page.waitForFunction(() => window.readPicture(0, 0, 640, 9).every((v, i) => i % 4 === 3 || v === 0));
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

  // The rate, the shape and the filter go into the link; at 4:3 the picture is as high as the
  // canvas and 4/3 of that wide.
  const rate = await open("?seed=7&hz=60&aspect=4:3&filter=nearest");
  assert.equal(await rate.page.locator("#share").getAttribute("href"),
               "?seed=7&hz=60&aspect=4%3A3&filter=nearest");
  const tall = await pictureShape(rate.page);
  assert.equal(tall.h, tall.canvas.h, "as high as the canvas");
  assert.equal(tall.w, Math.floor((tall.h * 4) / 3), "4:3");
  await rate.context.close();
});

// Whether the command line refuses `option value` (status 2).
function commandLineRefuses(option, value) {
  try {
    execFileSync(korvax, ["--headless", "--frames", "1", option, value], { stdio: "pipe" });
    return false;
  } catch (e) {
    return e.status === 2;
  }
}

// The page's own words of a refused value, with the link it offers and what the link then runs.
// Each value is one the command line refuses too (but hz=display, a window's, and a NUL, which
// no command line can hold); the page runs the race without it.
test("bad values: the page says so in its own words, runs without them and links to the race it runs", async () => {
  const cases = [
    // query, the refused name and value as the page shows them, the link without the seed
    ["?seed=abc", [["seed", "abc", "a whole number"]], ""],
    ["?seed=", [["seed", "", "a whole number"]], ""],
    ["?seed=4294967296", [["seed", "4294967296", "a whole number"]], ""],
    ["?seed=1%00abc", [["seed", "1\\x00abc", "a whole number"]], ""],
    ["?hz=0", [["hz", "0", "a rate of 1 to 1000"]], ""],
    ["?hz=display", [["hz", "display", "a rate of 1 to 1000"]], ""],
    ["?aspect=foo", [["aspect", "foo", "1:1 or 4:3"]], ""],
    ["?filter=x", [["filter", "x", "sharp, nearest or integer"]], ""],
    ["?seed=7&hz=0&aspect=4:3&filter=integer", [["hz", "0", "a rate"]], "&aspect=4%3A3&filter=integer"],
    ["?seed=abc&hz=60&aspect=16:9", [["seed", "abc", "a whole number"], ["aspect", "16:9", "1:1 or 4:3"]], "&hz=60"],
  ];
  for (const [option, value] of [["--seed", "abc"], ["--seed", ""], ["--seed", "4294967296"], ["--hz", "0"],
                                 ["--aspect", "foo"], ["--aspect", "16:9"], ["--filter", "x"]])
    assert.ok(commandLineRefuses(option, value), `the command line takes ${option} '${value}'`);
  const context = await browser.newContext();
  for (const [query, bad, rest] of cases) {
    const page = await context.newPage();
    await page.goto(base + query);
    await page.waitForFunction(() => window.korvaxStats.frames > 0);
    const said = await page.locator("#message").innerText();
    for (const [name, value, wants] of bad)
      assert.ok(said.includes(`“${name}=${value}” is not ${wants}`), `${query}: said ${JSON.stringify(said)}`);
    assert.ok(!said.includes("--"), `${query}: the command line's words: ${said}`);
    const seed = await page.locator("#seed").innerText();
    if (!query.includes("seed=7")) assert.ok(Math.abs(Number(seed) - Date.now() / 1000) < 60, `${query}: seed ${seed}`);
    const link = await page.locator("#share").getAttribute("href");
    assert.equal(link, `?seed=${seed}${rest}`, query);
    // The link runs that race, and has nothing to say.
    await page.locator("#share").click();
    await page.waitForURL((url) => url.search === link);
    await page.waitForFunction(() => window.korvaxStats.frames > 0);
    assert.equal(await page.locator("#message").innerText(), "", `${link}, from ${query}`);
    assert.equal(await page.locator("#seed").innerText(), seed, `${link}, from ${query}`);
    assert.equal(await page.locator("#share").getAttribute("href"), link, `${link}, from ${query}`);
    await page.close();
  }
  await context.close();
});

test("a name given twice takes its last value, as the command line does", async () => {
  const context = await browser.newContext();
  for (const [query, seed, says] of [["?seed=12&seed=13", "13", false], ["?seed=abc&seed=13", "13", false],
                                     ["?seed=13&seed=abc", null, true], ["?seed=13&hz=0&hz=60", "13", false]]) {
    const page = await context.newPage();
    await page.goto(base + query);
    await page.waitForFunction(() => window.korvaxStats.frames > 0);
    const shown = await page.locator("#seed").innerText();
    if (seed !== null) assert.equal(shown, seed, query);
    else assert.notEqual(shown, "13", query);
    assert.equal((await page.locator("#message").innerText()) !== "", says, query);
    const link = await page.locator("#share").getAttribute("href");
    assert.equal(link, `?seed=${shown}${query.endsWith("hz=60") ? "&hz=60" : ""}`, query);
    await page.close();
  }
  // The largest seed, 2^32 - 1, which as a signed 32-bit number would be -1: the same race as on
  // the command line.
  const largest = 4294967295;
  const shots = headlessShots("largest", [RACE_WAIT], "", largest);
  const { page, context: shown } = await open(`?seed=13&seed=${largest}&test=1`);
  assert.equal(await page.locator("#seed").innerText(), String(largest));
  assert.equal(await page.locator("#share").getAttribute("href"), `?seed=${largest}`);
  await runTo(page, RACE_WAIT);
  await assertPicture(page, shots[RACE_WAIT], `the race of seed ${largest}`);
  await shown.close();
  await context.close();
});

// The --fps box is 120x61 canvas pixels at the picture's bottom left corner, whatever its scale.
test("?fps: its box in the corner over the picture, which is the headless host's elsewhere, taken again on the page's clock", async () => {
  const shots = headlessShots("fps", [TITLE_WAIT]);
  const { page, context } = await open(`?seed=${SEED}&test=1&fps`);
  await runTo(page, TITLE_WAIT);
  const seen = await page.evaluate(async (png) => {
    const want = await window.decodePicture(png);
    const r = window.korvaxStats.picture, f = r.w / 640; // twice over: each pixel a 2x2 block
    const have = document.getElementById("screen").getContext("2d").getImageData(r.x, r.y, r.w, r.h).data;
    const seen = { scale: f, outside: 0, inside: 0, white: 0 };
    for (let y = 0; y < r.h; y++)
      for (let x = 0; x < r.w; x++) {
        const h = 4 * (y * r.w + x), w = 4 * (Math.floor(y / f) * 640 + Math.floor(x / f));
        const differs = want[w] !== have[h] || want[w + 1] !== have[h + 1] || want[w + 2] !== have[h + 2];
        const box = x < 120 && y >= r.h - 61;
        if (differs) seen[box ? "inside" : "outside"]++;
        if (box && have[h] === 255 && have[h + 1] === 255 && have[h + 2] === 255) seen.white++;
      }
    return seen;
  }, shots[TITLE_WAIT]);
  assert.equal(seen.scale, 2);
  assert.equal(seen.outside, 0, "pixels changed outside the box");
  assert.ok(seen.inside > 0 && seen.white >= 100, `the box: ${JSON.stringify(seen)}`);
  await context.close();

  // On the page's clock its lines are taken again about once a second: the first only starts
  // the count, the box then shows dashes; three seconds in, figures.
  const real = await open(`?seed=${SEED}&fps`);
  const corner = (wait) => real.page.waitForFunction((wait) => {
    const r = window.korvaxStats.picture;
    return window.korvaxStats.frames >= wait && Array.from(document.getElementById("screen")
      .getContext("2d").getImageData(r.x, r.y + r.h - 61, 120, 61).data);
  }, wait);
  const first = await (await corner(1)).jsonValue();
  const later = await (await corner(170)).jsonValue();
  assert.notDeepEqual(later, first, "the box's lines were not taken again");
  await real.context.close();
});

test("no console errors on any page", () => {
  assert.deepEqual(problems, []);
});
