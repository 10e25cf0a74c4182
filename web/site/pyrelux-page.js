"use strict";

// The page's form: it makes the fire module, resets it with the seed of ?seed=N or one from the
// clock, presents the reset frame and then burns a step every 100 ms under the checked radio
// button's command, as the window does. btnGoStop pauses and resumes the ticks, btnOpen and a
// dropped file import a picture, and a failure is shown in the modal box "failure" while the fire
// goes on burning behind it; until OK nothing reaches the form. The mouse draws fire (main
// button) or water (second button) on the picture. window.pyrelux tells the steps burnt since the
// reset and the seed. With ?view=fire the page is a fireplace instead: the fire field alone,
// filling the screen, under the command of ?command=none|more|water|clear (more by default).
//
// A picture is read in a worker of its own, with a module of its own that reads the slices of
// the file that the readers ask for, synchronously; only the 320 x 200 red samples come back.
// Every handler goes through guarded(), so that whatever it throws is shown in the box.

(function () {
  const SurfaceWidth = 320;
  const SurfaceHeight = 200;
  const ClientWidth = 320;
  const ClientHeight = 317;
  const TickInterval = 100; // milliseconds
  const CaptionStop = "停止";
  const CaptionStart = "開始";
  const LargestSeed = 2n ** 64n - 1n;
  // What a stroke of each button paints: the hottest heat (main button), or water (the second).
  const PaintedHeat = { 0: 255, 2: 0 };
  const ButtonsMask = { 0: 1, 2: 2 }; // the bit of each button in PointerEvent.buttons
  // Far beyond any screen, and near enough that a line to it is walked in no time.
  const FarAway = 65536;
  // What each view shows of the surface: the whole of it, or the fire field.
  const WholeSurface = { left: 0, top: 0, width: SurfaceWidth, height: SurfaceHeight };
  const FireField = { left: 20, top: 21, width: 291, height: 179 };
  const ViewCommands = { none: ".", more: " ", water: "w", clear: "c" };

  // The radio buttons in the order a tick tests them; rdNone's "." is what remains.
  const RadioCommands = [
    ["rdThrow", " "],
    ["rdWater", "w"],
    ["rdInit", "c"],
  ];
  const NoneCommand = ".";

  const query = new URLSearchParams(window.location.search);
  const fireplace = query.get("view") === "fire";
  const shown = fireplace ? FireField : WholeSurface;

  const byId = (id) => document.getElementById(id);
  const form = byId("form");
  const canvas = byId("fire");
  const btnGoStop = byId("btnGoStop");
  const btnOpen = byId("btnOpen");
  const OpenPictureDialog = byId("OpenPictureDialog");
  const failure = byId("failure");
  const failureMessage = byId("failureMessage");
  if (fireplace) {
    document.documentElement.classList.add("fireplace");
    canvas.width = FireField.width;
    canvas.height = FireField.height;
  }
  const context = canvas.getContext("2d", { alpha: false });
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  let fire = null; // the module, once it is made
  let timer = 0; // the interval while the fire runs, 0 while it is paused
  let steps = 0;
  let seed = 0n;
  let imports = Promise.resolve(); // one import at a time, in the order they were asked for
  let stroke = null; // the pointer's stroke over the picture while a button is held
  let viewCommand = ViewCommands.more; // the fireplace's command
  const waitingFailures = []; // messages that come while the box is open, shown after OK
  let boxWaiters = []; // what waits for the box to close
  let importerUrl = null; // the import worker's script, made once
  let wakeLock = null; // the fireplace's hold on the screen, or the request for it

  // The device pixels that a CSS pixel of a box of width x height takes in the viewport: the
  // largest whole number that fits, at least one, so that every pixel stays sharp. Where the
  // device pixel ratio is not whole, that can make the box smaller than its CSS size; where the
  // CSS size fits and keepCssSize is set, the box keeps it, and a pixel takes 2 or 3 device pixels.
  function devicePixelsPer(width, height, keepCssSize) {
    const ratio = window.devicePixelRatio || 1;
    const deviceWidth = Math.round(window.innerWidth * ratio);
    const deviceHeight = Math.round(window.innerHeight * ratio);
    const factor = Math.max(
      1,
      Math.min(Math.floor(deviceWidth / width), Math.floor(deviceHeight / height)),
    );
    const cssSizeFits = window.innerWidth >= width && window.innerHeight >= height;
    return keepCssSize && factor < ratio && cssSizeFits ? ratio : factor;
  }

  // The form, or the fireplace's fire field, at its scale, centred on whole device pixels. A
  // viewport smaller than it cuts it evenly on both sides: the page never pans. The failure box
  // takes the form's scale in either view.
  function fitToViewport() {
    const ratio = window.devicePixelRatio || 1;
    const width = fireplace ? FireField.width : ClientWidth;
    const height = fireplace ? FireField.height : ClientHeight;
    const formFactor = devicePixelsPer(ClientWidth, ClientHeight, true);
    const factor = fireplace ? devicePixelsPer(width, height, false) : formFactor;
    const deviceWidth = Math.round(window.innerWidth * ratio);
    const deviceHeight = Math.round(window.innerHeight * ratio);
    const left = Math.floor((deviceWidth - width * factor) / 2);
    const top = Math.floor((deviceHeight - height * factor) / 2);
    // In the transform, not in left and top: layout rounds lengths to fractions of its own.
    const scale = factor / ratio;
    form.style.transform = `translate(${left / ratio}px, ${top / ratio}px) scale(${scale})`;
    document.documentElement.style.setProperty("--scale", String(formFactor / ratio));
  }

  // A change of the device pixel ratio (browser zoom, another screen) does not always resize.
  function watchPixelRatio() {
    const query = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    query.addEventListener(
      "change",
      guarded(() => {
        fitToViewport();
        watchPixelRatio();
      }),
      { once: true },
    );
  }

  function seedFromQuery() {
    const text = query.get("seed");
    if (text === null) {
      return null;
    }
    if (/^[0-9]+$/.test(text) && BigInt(text) <= LargestSeed) {
      return BigInt(text);
    }
    console.warn(
      `pyrelux: the seed "${text}" is not a whole number from 0 to ${LargestSeed}; ` +
        "the seed comes from the clock instead",
    );
    return null;
  }

  function commandFromQuery() {
    const text = query.get("command");
    if (text === null) {
      return ViewCommands.more;
    }
    if (Object.hasOwn(ViewCommands, text)) {
      return ViewCommands[text];
    }
    console.warn(
      `pyrelux: the command "${text}" is none of ${Object.keys(ViewCommands).join(", ")}; ` +
        "the fire burns with more fuel",
    );
    return ViewCommands.more;
  }

  // Nanoseconds of the wall clock, as near as the browser tells them.
  function clockSeed() {
    const microseconds = Math.floor((performance.timeOrigin + performance.now()) * 1000);
    return (BigInt(microseconds) * 1000n) & LargestSeed;
  }

  function present() {
    const pointer = fire._pyreluxFrameRgba();
    // The heap's views are read afresh every time: memory growth replaces its buffer.
    const size = SurfaceWidth * SurfaceHeight * 4;
    const pixels = new Uint8ClampedArray(fire.HEAPU8.buffer, pointer, size);
    const frame = new ImageData(pixels, SurfaceWidth, SurfaceHeight);
    // Only the part of the surface that the canvas shows, at the canvas's origin.
    const { left, top, width, height } = shown;
    context.putImageData(frame, -left, -top, left, top, width, height);
  }

  function readMessage(pointer) {
    const heap = fire.HEAPU8;
    const end = heap.indexOf(0, pointer);
    return decoder.decode(heap.subarray(pointer, end));
  }

  function writeName(name) {
    const bytes = encoder.encode(name);
    const pointer = fire._pyreluxNameBuffer(bytes.length);
    fire.HEAPU8.set(bytes, pointer);
  }

  function currentCommand() {
    if (fireplace) {
      return viewCommand;
    }
    for (const [id, command] of RadioCommands) {
      if (byId(id).checked) {
        return command;
      }
    }
    return NoneCommand;
  }

  // The text of what a handler threw, with "." appended as the box does it: when the last
  // character sorts above "." (every character beyond ASCII does).
  function failureText(error) {
    const text = error instanceof Error ? error.message || error.name : String(error);
    return text.length > 0 && text.charCodeAt(text.length - 1) > 0x2e ? `${text}.` : text;
  }

  function reportError(error) {
    showFailure(failureText(error));
  }

  // Every handler of the page: whatever it throws, or its promise rejects with, is shown, and the
  // page goes on, as the window does.
  function guarded(handler) {
    return (...args) => {
      try {
        const result = handler(...args);
        if (result instanceof Promise) {
          result.catch(reportError);
        }
      } catch (error) {
        reportError(error);
      }
    };
  }

  function Timer1Timer() {
    fire._pyreluxStep(currentCommand().charCodeAt(0));
    steps += 1;
    present();
  }

  function btnGoStopClick() {
    if (timer !== 0) {
      btnGoStop.textContent = CaptionStart;
      window.clearInterval(timer);
      timer = 0;
    } else {
      btnGoStop.textContent = CaptionStop;
      timer = window.setInterval(guarded(Timer1Timer), TickInterval);
    }
  }

  function btnOpenClick() {
    // Cleared first, so that choosing the same file again imports it again.
    OpenPictureDialog.value = "";
    OpenPictureDialog.click();
  }

  // The box is modal, as the window's: a message that comes while it is open waits for OK and is
  // shown then, none is lost. A message already waiting is not queued twice.
  function showFailure(message) {
    if (failure.open) {
      if (!waitingFailures.includes(message)) {
        waitingFailures.push(message);
      }
      return;
    }
    failureMessage.textContent = message;
    failure.showModal();
  }

  function failureClose() {
    if (waitingFailures.length > 0) {
      showFailure(waitingFailures.shift());
      return;
    }
    const waiters = boxWaiters;
    boxWaiters = [];
    for (const resume of waiters) {
      resume();
    }
  }

  async function whenBoxClosed() {
    while (failure.open) {
      await new Promise((resume) => boxWaiters.push(resume));
    }
  }

  // The import worker, run from a script made of the module's factory and this function: a page
  // opened as a file may start no worker from a file beside it. It takes one file, reads it
  // through a module of its own, as the readers ask for its slices, and answers with the red
  // samples, the failure's message, or the text of what went wrong.
  function importWorker() {
    "use strict";
    const Read = 0; // the answers of readFileSlice, as the module reads them
    const Short = 1;
    const Unreadable = 2;
    const ImportSize = 320 * 200;
    self.onmessage = async (event) => {
      const file = event.data;
      try {
        const reader = new FileReaderSync();
        const settings = {
          readFileSlice(offset, size, pointer) {
            let bytes;
            try {
              bytes = reader.readAsArrayBuffer(file.slice(offset, offset + size));
            } catch (unreadable) {
              return Unreadable;
            }
            if (bytes.byteLength !== size) {
              return Short;
            }
            settings.HEAPU8.set(new Uint8Array(bytes), pointer);
            return Read;
          },
        };
        const module = await createPyrelux(settings); // eslint-disable-line no-undef
        const name = new TextEncoder().encode(file.name);
        module.HEAPU8.set(name, module._pyreluxNameBuffer(name.length));
        const failure = module._pyreluxReadPicture(file.size);
        const heap = module.HEAPU8;
        if (failure !== 0) {
          const message = heap.subarray(failure, heap.indexOf(0, failure));
          self.postMessage({ failure: new TextDecoder().decode(message) });
          return;
        }
        const rows = module._pyreluxImportedRows();
        const samples = heap.slice(rows, rows + ImportSize);
        self.postMessage({ rows: samples }, [samples.buffer]);
      } catch (error) {
        const text = error instanceof Error ? error.message || error.name : String(error);
        self.postMessage({ error: text });
      }
    };
  }

  function importerScript() {
    if (importerUrl === null) {
      // The factory's text refers to _scriptDir of the closure that pyrelux.js wraps it in.
      const factory = `var _scriptDir;\nvar createPyrelux = ${window.createPyrelux};\n`;
      const source = `${factory}(${importWorker})();\n`;
      importerUrl = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    }
    return importerUrl;
  }

  // The import worker's answer for one file; the worker ends with it, and its memory with it.
  function readInWorker(file) {
    return new Promise((resolve, reject) => {
      const worker = new Worker(importerScript());
      worker.addEventListener("message", (event) => {
        worker.terminate();
        resolve(event.data);
      });
      worker.addEventListener("error", (event) => {
        event.preventDefault();
        worker.terminate();
        reject(new Error(event.message || "the import worker failed"));
      });
      worker.postMessage(file);
    });
  }

  // Imports one file as the window's load button does: the extension picks the reader, the red
  // samples of the file's top-left 320 x 200 replace the whole surface, and a failure changes
  // nothing and is shown with its message. Neither reaches the form while the box is open.
  async function importPicture(file) {
    const answer = await readInWorker(file);
    await whenBoxClosed();
    if (answer.error !== undefined) {
      throw new Error(answer.error);
    }
    if (answer.failure !== undefined) {
      showFailure(answer.failure);
      return;
    }
    fire.HEAPU8.set(answer.rows, fire._pyreluxImportedRows());
    fire._pyreluxPutImportedRows();
    present();
  }

  // A folder let go on the page is a file that cannot be opened, as in the window.
  function refuseFolder(name) {
    writeName(name);
    showFailure(readMessage(fire._pyreluxOpenFailure()));
  }

  function queueImport(task) {
    imports = imports.then(task).catch(reportError);
  }

  // The surface cell under the pointer, of the part of the surface that the canvas shows.
  function cellAt(event) {
    const rect = canvas.getBoundingClientRect();
    const unit = (value) => Math.floor(Math.max(-FarAway, Math.min(FarAway, value)));
    return [
      shown.left + unit(((event.clientX - rect.left) * shown.width) / rect.width),
      shown.top + unit(((event.clientY - rect.top) * shown.height) / rect.height),
    ];
  }

  function paintTo(x, y) {
    fire._pyreluxPaintLine(stroke.x, stroke.y, x, y, stroke.heat);
    stroke.x = x;
    stroke.y = y;
    present();
  }

  // A press of the main or second button over the picture paints fire or water, a dab at once
  // and on along the pointer's way while the button is held, running or not. One stroke at a
  // time: a second finger does not take over the first one's.
  function FormMouseDown(event) {
    const otherPointer = stroke !== null && event.pointerId !== stroke.pointerId;
    if (otherPointer && canvas.hasPointerCapture(stroke.pointerId)) {
      return;
    }
    if (stroke !== null && event.button === stroke.button) {
      stroke = null; // its release never came
    }
    if (stroke !== null || !(event.button in PaintedHeat)) {
      return;
    }
    const [x, y] = cellAt(event);
    if (x < 0 || x >= SurfaceWidth || y < 0 || y >= SurfaceHeight) {
      return;
    }
    event.preventDefault();
    canvas.setPointerCapture(event.pointerId);
    stroke = { pointerId: event.pointerId, button: event.button, heat: PaintedHeat[event.button], x, y };
    paintTo(x, y);
  }

  function FormMouseMove(event) {
    if (stroke === null || event.pointerId !== stroke.pointerId) {
      return;
    }
    if ((event.buttons & ButtonsMask[stroke.button]) === 0) {
      stroke = null; // its release went elsewhere
      return;
    }
    const [x, y] = cellAt(event);
    if (x !== stroke.x || y !== stroke.y) {
      paintTo(x, y);
    }
  }

  function FormMouseUp(event) {
    if (stroke !== null && event.pointerId === stroke.pointerId && event.button === stroke.button) {
      stroke = null;
    }
  }

  function strokeCancel(event) {
    if (stroke !== null && event.pointerId === stroke.pointerId) {
      stroke = null;
    }
  }

  // A drop carries one file, or it is not taken.
  function droppedFile(transfer) {
    if (transfer === null || transfer.files.length !== 1) {
      return null;
    }
    return transfer.files[0];
  }

  function isFolder(transfer) {
    const item = transfer.items[0];
    const entry = item && typeof item.webkitGetAsEntry === "function" ? item.webkitGetAsEntry() : null;
    return entry !== null && entry.isDirectory;
  }

  function carriesFiles(transfer) {
    return transfer !== null && Array.from(transfer.types).includes("Files");
  }

  // While the box is open nothing reaches the form: the box makes the rest of the page inert, and
  // a file let go meanwhile is refused.
  function dragOver(event) {
    if (!carriesFiles(event.dataTransfer)) {
      return;
    }
    event.preventDefault();
    const taken = !failure.open && event.dataTransfer.items.length === 1;
    event.dataTransfer.dropEffect = taken ? "copy" : "none";
  }

  function drop(event) {
    if (!carriesFiles(event.dataTransfer)) {
      return;
    }
    event.preventDefault();
    const file = droppedFile(event.dataTransfer);
    if (file === null || failure.open) {
      return;
    }
    if (isFolder(event.dataTransfer)) {
      const name = file.name;
      queueImport(() => refuseFolder(name));
    } else {
      queueImport(() => importPicture(file));
    }
  }

  function OpenPictureDialogChange() {
    if (OpenPictureDialog.files.length === 1) {
      const file = OpenPictureDialog.files[0];
      queueImport(() => importPicture(file));
    }
  }

  // The fireplace keeps the screen on while it is seen, where the browser grants it; the lock
  // goes by itself when the page is hidden and is asked for again when it shows.
  async function holdWakeLock() {
    const visible = document.visibilityState === "visible";
    if (!fireplace || wakeLock !== null || !visible || !navigator.wakeLock) {
      return;
    }
    wakeLock = "requested";
    try {
      const lock = await navigator.wakeLock.request("screen");
      lock.addEventListener("release", () => {
        wakeLock = null;
      });
      wakeLock = lock;
    } catch (refusal) {
      wakeLock = null; // refused: the screen sleeps as it would
    }
  }

  function bindHandlers() {
    const on = (target, type, handler) => target.addEventListener(type, guarded(handler));
    on(btnGoStop, "click", btnGoStopClick);
    on(btnOpen, "click", btnOpenClick);
    on(canvas, "pointerdown", FormMouseDown);
    on(canvas, "pointermove", FormMouseMove);
    on(canvas, "pointerup", FormMouseUp);
    on(canvas, "pointercancel", strokeCancel);
    on(canvas, "lostpointercapture", strokeCancel);
    // The second button paints water; it opens no menu over the picture.
    on(canvas, "contextmenu", (event) => event.preventDefault());
    on(OpenPictureDialog, "change", OpenPictureDialogChange);
    // Anywhere on the page: a file let go outside the form must not replace the page.
    on(document, "dragover", dragOver);
    on(document, "drop", drop);
    on(document, "visibilitychange", holdWakeLock);
  }

  function publishState() {
    const state = Object.freeze({
      get steps() {
        return steps;
      },
      get seed() {
        return seed.toString();
      },
    });
    Object.defineProperty(window, "pyrelux", { value: state, enumerable: true });
  }

  function FormCreate(module) {
    fire = module;
    if (fireplace) {
      viewCommand = commandFromQuery();
    }
    const fixedSeed = seedFromQuery();
    seed = fixedSeed === null ? clockSeed() : fixedSeed;
    console.info(`pyrelux: seed ${seed}`);
    fire._pyreluxReset(Number(seed & 0xffffffffn), Number(seed >> 32n));
    steps = 0;
    present();
    bindHandlers();
    timer = window.setInterval(guarded(Timer1Timer), TickInterval);
    publishState();
    holdWakeLock();
  }

  // The site is kept for visits without network; a page opened as a file has no worker.
  function keepOffline() {
    if (!("serviceWorker" in navigator) || window.location.protocol === "file:") {
      return;
    }
    navigator.serviceWorker.register("sw.js").catch((error) => {
      console.warn(`pyrelux: the site is not kept for offline visits: ${failureText(error)}`);
    });
  }

  failure.addEventListener("close", guarded(failureClose));
  guarded(fitToViewport)();
  window.addEventListener("resize", guarded(fitToViewport));
  guarded(watchPixelRatio)();

  if (typeof window.createPyrelux !== "function") {
    reportError("pyrelux.js could not be loaded");
    return;
  }
  window.createPyrelux().then(guarded(FormCreate), reportError);
  guarded(keepOffline)();
})();
