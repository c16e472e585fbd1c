// The page around the browser build: the canvas and its scaling, the page's keyboard and mouse
// gathered for the machine, the seed and its link, fullscreen, and starting again in place.
// The machine (korvax.js) calls into Module.korvax below; input waits here until it looks.
"use strict";

(() => {
  const W = 640, H = 400;
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById("screen");
  const stage = document.getElementById("stage");
  // A canvas whose updates go to the compositor by themselves: the page does not lay itself out
  // and paint again for each of the 56 pictures a second.
  const context = canvas.getContext("2d", { alpha: false, desynchronized: true });
  const endedBox = document.getElementById("ended");
  const message = document.getElementById("message");
  const aspect43 = params.get("aspect") === "4:3";
  const virtualTime = params.get("test") === "1";

  // ---- scaling: the largest whole scale of device pixels that fits, crisp ----

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const shapeH = aspect43 ? 480 : H;
    const room = stage.getBoundingClientRect();
    const roomW = room.width * ratio, roomH = room.height * ratio;
    let scale = Math.floor(Math.min(roomW / W, roomH / shapeH));
    if (scale < 1) scale = Math.min(roomW / W, roomH / shapeH); // smaller than the picture
    canvas.style.width = (W * scale) / ratio + "px";
    canvas.style.height = (shapeH * scale) / ratio + "px";
  }
  window.addEventListener("resize", fit);
  document.addEventListener("fullscreenchange", fit);
  fit();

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

  // Picture pixel under a pointer event, nearest by pixel centres.
  function pointerAt(e, entered) {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor(((e.clientX - r.left) * W) / r.width);
    const y = Math.floor(((e.clientY - r.top) * H) / r.height);
    give({ kind: POINTER, a: Math.min(Math.max(x, 0), W - 1), b: Math.min(Math.max(y, 0), H - 1),
           c: entered ? 1 : 0 });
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

  // ---- the bar: seed and link, fullscreen ----

  document.getElementById("fullscreen").addEventListener("click", () => {
    toggleFullscreen();
    canvas.focus();
  });

  function shareLink(seed) {
    const q = new URLSearchParams();
    q.set("seed", String(seed));
    for (const name of ["hz", "aspect"]) if (params.has(name)) q.set(name, params.get(name));
    return "?" + q.toString();
  }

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

  const stats = { frames: 0, firstFrameMs: -1, busyMs: 0, startMs: performance.now() };
  window.korvaxStats = stats;
  let awakeSince = -1;

  const args = [];
  for (const name of ["seed", "hz"]) if (params.has(name)) args.push("--" + name, params.get(name));

  window.Module = {
    arguments: args,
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
      show(rgba, x, y, w, h) {
        const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, w * h * 4);
        context.putImageData(new ImageData(pixels, w, h), x, y);
        if (stats.firstFrameMs < 0) stats.firstFrameMs = performance.now();
      },
      retrace() { stats.frames++; },
      started(seed) {
        document.getElementById("seed").textContent = String(seed);
        document.getElementById("share").href = shareLink(seed);
        canvas.focus();
      },
      failed(text) { message.textContent = text; },
      ended() {
        endedBox.classList.add("shown");
        document.getElementById("again").focus();
        reached(hold.at, true);
        return new Promise((resolve) => { startAgain = resolve; });
      },
    },
  };
})();
