// The page around the browser build: the canvas at the screen's own pixels, the page's keyboard
// and mouse gathered for the machine, the query's options and the link to the race, fullscreen,
// and starting again in place. The machine (korvax.js) calls into Module.korvax below; input
// waits here until it looks. The machine's code was asked for by the page's first script.
"use strict";

(() => {
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById("screen");
  const stage = document.getElementById("stage");
  // A canvas whose updates go to the compositor by themselves: the page does not lay itself out
  // and paint again for each of the 56 pictures a second.
  const context = canvas.getContext("2d", { alpha: false, desynchronized: true });
  const endedBox = document.getElementById("ended");
  const message = document.getElementById("message");

  // ---- the query: the options the page takes, the last of each name ----

  // As on the command line, a name given twice takes its last value.
  function last(name) {
    const all = params.getAll(name);
    return all.length > 0 ? all[all.length - 1] : null;
  }
  const virtualTime = last("test") === "1";

  // What the page says of a value the program refused, and what it does instead.
  const REFUSED = {
    seed: "a whole number 0 to 4294967295; this race takes its seed from the clock",
    hz: "a rate of 1 to 1000 a second, such as 60; the race runs at the PC-9801's 56.424",
    aspect: "1:1 or 4:3; the picture keeps its square pixels",
    filter: "sharp, nearest or integer; the picture is scaled sharp",
  };
  const OPTIONS = Object.keys(REFUSED);
  const refused = new Set();

  // A value as the page shows it: control characters written out, a long one cut short.
  function shown(value) {
    const text = value.replace(/[\u0000-\u001f\u007f]/g,
                               (c) => "\\x" + c.charCodeAt(0).toString(16).padStart(2, "0"));
    return text.length > 40 ? text.slice(0, 40) + "…" : text;
  }

  // The link to this race: its seed, and the other options the program took.
  function shareLink(seed) {
    const q = new URLSearchParams();
    q.set("seed", String(seed));
    for (const name of OPTIONS)
      if (name !== "seed" && last(name) !== null && !refused.has(name)) q.set(name, last(name));
    return "?" + q.toString();
  }

  // ---- the canvas: as many pixels as the screen has under it, the picture placed by the machine ----

  // The screen's pixels under the canvas as the layout last said; null when the page itself has
  // changed what lies around the canvas since (the layout says so at its next frame).
  let wanted = null;
  const observer = new ResizeObserver((entries) => {
    const entry = entries[entries.length - 1];
    const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    wanted = box ? [box.inlineSize, box.blockSize] : scaled(entry.contentRect);
  });
  try {
    observer.observe(canvas, { box: "device-pixel-content-box" });
  } catch {
    observer.observe(canvas); // a browser without it: CSS pixels times the ratio
  }
  function scaled(rect) {
    const ratio = window.devicePixelRatio || 1;
    return [Math.round(rect.width * ratio), Math.round(rect.height * ratio)];
  }
  function area() {
    const [w, h] = wanted || scaled(canvas.getBoundingClientRect());
    return [Math.max(1, w), Math.max(1, h)];
  }

  const picture = { buffer: null, at: 0, x: 0, y: 0, w: 0, h: 0, image: null };

  // ---- input, taken by the machine at its next look ----

  const KEY = 1, BUTTON = 2, POINTER = 3, RELEASE_ALL = 4;
  const input = [];
  let wakeOnInput = null;

  function give(e) {
    input.push(e);
    if (wakeOnInput) wakeOnInput();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }

  // Keys go to the machine while the canvas has the focus, or nothing on the page has it; the
  // page's own controls keep theirs.
  window.addEventListener("keydown", (e) => {
    const focus = document.activeElement;
    if (focus !== canvas && focus !== document.body && focus !== null) return;
    if (e.metaKey) return; // the system's own shortcuts
    e.preventDefault(); // TAB stays here; F-keys and the rest go to the machine
    if (e.altKey && (e.code === "Enter" || e.code === "NumpadEnter")) {
      if (!e.repeat) toggleFullscreen();
      return;
    }
    give({ kind: KEY, code: e.code, text: e.key, a: e.ctrlKey ? 1 : 0 });
  });

  // The canvas pixel under a pointer event; the machine knows where the picture lies.
  function pointerAt(e, entered) {
    const r = canvas.getBoundingClientRect();
    give({ kind: POINTER, a: Math.floor(((e.clientX - r.left) * canvas.width) / r.width),
           b: Math.floor(((e.clientY - r.top) * canvas.height) / r.height), c: entered ? 1 : 0 });
  }

  // A touch or a pen acts as the left button.
  const buttonOf = (e) => (e.pointerType === "mouse" ? (e.button === 0 ? 0 : e.button === 2 ? 1 : -1) : 0);

  canvas.addEventListener("pointerenter", (e) => pointerAt(e, true));
  canvas.addEventListener("pointermove", (e) => pointerAt(e, false));
  canvas.addEventListener("pointerdown", (e) => {
    canvas.focus();
    const b = buttonOf(e);
    if (b < 0) return;
    e.preventDefault();
    canvas.setPointerCapture(e.pointerId);
    pointerAt(e, e.pointerType !== "mouse");
    give({ kind: BUTTON, a: b, b: 1 });
  });
  const up = (e) => {
    const b = buttonOf(e);
    if (b >= 0) give({ kind: BUTTON, a: b, b: 0 });
  };
  canvas.addEventListener("pointerup", up);
  canvas.addEventListener("pointercancel", up);
  canvas.addEventListener("contextmenu", (e) => e.preventDefault());
  // Releases that will not be heard: the page lost the focus.
  window.addEventListener("blur", () => give({ kind: RELEASE_ALL }));
  canvas.addEventListener("blur", () => give({ kind: RELEASE_ALL }));

  canvas.focus(); // keys go to the program from the start

  document.getElementById("fullscreen").addEventListener("click", () => {
    toggleFullscreen();
    canvas.focus();
  });

  // ---- starting again ----

  let startAgain = null;
  document.getElementById("again").addEventListener("click", () => {
    endedBox.classList.remove("shown");
    input.length = 0;
    hold.wait = 1;
    canvas.focus();
    if (startAgain) startAgain();
  });

  // ---- virtual time (the browser test's hook): the machine runs to the wait asked for ----

  const hold = { wait: 1, at: 0, release: null, reached: [] };

  function reached(wait, ended) {
    const still = [];
    for (const r of hold.reached) {
      if (ended || wait >= r.wait) r.resolve({ wait, ended });
      else still.push(r);
    }
    hold.reached = still;
  }

  if (virtualTime) {
    window.korvaxTest = {
      // Runs until wait n has begun, its picture on the canvas.
      runTo(n) {
        return new Promise((resolve) => {
          if (endedBox.classList.contains("shown")) return resolve({ wait: hold.at, ended: true });
          hold.wait = n;
          hold.reached.push({ wait: n, resolve });
          if (hold.release && hold.at < n) {
            const release = hold.release;
            hold.release = null;
            release();
          } else if (hold.release) {
            reached(hold.at, false);
          }
        });
      },
      get wait() { return hold.at; },
    };
  }

  // ---- what the machine calls ----

  // The figures the benchmark and the test read; `picture` is where the picture lies on the
  // canvas, in the canvas's pixels.
  // firstFrameMs: when the canvas first showed the program's picture, firstPixelsMs when the
  // program first sent it pixels (the first pictures are black, as the canvas is).
  const stats = { frames: 0, firstFrameMs: -1, firstPixelsMs: -1, busyMs: 0, startMs: performance.now(),
                  picture: null };
  window.korvaxStats = stats;
  let awakeSince = -1;

  const args = [];
  for (const name of OPTIONS) if (last(name) !== null) args.push("--" + name, last(name));
  if (params.has("fps")) args.push("--fps");

  window.Module = {
    arguments: args,
    // The code the page's first script asked for, compiled as it came in.
    instantiateWasm(imports, receive) {
      window.korvaxCode
        .then((code) => WebAssembly.instantiate(code, imports).then((instance) => receive(instance, code)))
        .catch((e) => { message.textContent = `KORVAX cannot start here: ${e.message}`; });
      return {};
    },
    korvax: {
      args, // whole, for a value that holds a NUL: the program's own copy ends there
      virtualTime,
      get holdWait() { return hold.wait; },
      sleep(ms, onInput) {
        if (awakeSince >= 0) stats.busyMs += performance.now() - awakeSince;
        return new Promise((resolve) => {
          let timer = 0;
          const done = () => {
            clearTimeout(timer);
            wakeOnInput = null;
            awakeSince = performance.now();
            resolve();
          };
          if (onInput && input.length > 0) return done();
          timer = setTimeout(done, Math.max(0, ms));
          if (onInput) wakeOnInput = done;
        });
      },
      holdAt(wait) {
        hold.at = wait;
        return new Promise((resolve) => {
          hold.release = resolve;
          reached(wait, false);
        });
      },
      takeInput() { return input.shift(); },
      resized() {
        const [w, h] = area();
        return w !== canvas.width || h !== canvas.height;
      },
      // The canvas takes the size the layout gives it (a new size clears it to black).
      area() {
        const [w, h] = area();
        if (w !== canvas.width) canvas.width = w;
        if (h !== canvas.height) canvas.height = h;
        return [w, h];
      },
      placed(buffer, at, x, y, w, h) {
        Object.assign(picture, { buffer, at, x, y, w, h, image: null });
        stats.picture = { x, y, w, h };
      },
      show(buffer, x, y, w, h) {
        if (!picture.image || picture.buffer !== buffer) { // the machine's memory grew
          picture.buffer = buffer;
          picture.image = new ImageData(new Uint8ClampedArray(buffer, picture.at, picture.w * picture.h * 4),
                                        picture.w, picture.h);
        }
        context.putImageData(picture.image, picture.x, picture.y, x, y, w, h);
        if (stats.firstFrameMs < 0) stats.firstFrameMs = performance.now();
        if (stats.firstPixelsMs < 0) stats.firstPixelsMs = performance.now();
      },
      shownAsIs() {
        if (stats.firstFrameMs < 0) stats.firstFrameMs = performance.now();
      },
      pointerOver(over) { canvas.style.cursor = over ? "none" : ""; },
      retrace() { stats.frames++; },
      // The page is built with the same line: laid out already, unless it changed.
      keys(line) {
        const keys = document.getElementById("keys");
        if (keys.textContent === line) return;
        keys.textContent = line;
        wanted = null;
      },
      refused(name) {
        refused.add(name);
        const said = `“${name}=${shown(last(name))}” is not ${REFUSED[name]}.`;
        message.textContent = message.textContent ? message.textContent + " " + said : said;
        wanted = null;
      },
      started(seed) {
        document.getElementById("seed").textContent = String(seed);
        document.getElementById("share").href = shareLink(seed);
        wanted = null;
      },
      ended() {
        endedBox.classList.add("shown");
        document.getElementById("again").focus();
        reached(hold.at, true);
        return new Promise((resolve) => { startAgain = resolve; });
      },
    },
  };
})();
