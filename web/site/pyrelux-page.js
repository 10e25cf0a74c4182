"use strict";

// The page's form: it makes the fire module, resets it with the seed of ?seed=N or one from the
// clock, presents the reset frame and then burns a step every 100 ms under the checked radio
// button's command, as the window does. btnGoStop pauses and resumes the ticks, btnOpen and a
// dropped file import a picture, and a failure is shown in the modal box "failure" while the fire
// goes on burning behind it. The mouse draws fire (main button) or water (second button) on the
// picture. window.pyrelux tells the steps burnt since the reset and the seed.

(function () {
  const SurfaceWidth = 320;
  const SurfaceHeight = 200;
  const ClientWidth = 320;
  const ClientHeight = 317;
  const TickInterval = 100; // milliseconds
  const CaptionStop = "停止";
  const CaptionStart = "開始";
  const LargestSeed = 2n ** 64n - 1n;
  const ReadPiece = 16 * 1024 * 1024; // bytes of a picture file read at a time
  // What a stroke of each button paints: the hottest heat (main button), or water (the second).
  const PaintedHeat = { 0: 255, 2: 0 };
  const ButtonsMask = { 0: 1, 2: 2 }; // the bit of each button in PointerEvent.buttons
  // Far beyond any screen, and near enough that a line to it is walked in no time.
  const FarAway = 65536;
  // The module's memory never exceeds 2 GiB, and its sizes are 32-bit: no larger file fits.
  const LargestPictureFile = 2 ** 31 - 1;

  // The radio buttons in the order a tick tests them; rdNone's "." is what remains.
  const RadioCommands = [
    ["rdThrow", " "],
    ["rdWater", "w"],
    ["rdInit", "c"],
  ];
  const NoneCommand = ".";

  const byId = (id) => document.getElementById(id);
  const form = byId("form");
  const canvas = byId("fire");
  const btnGoStop = byId("btnGoStop");
  const btnOpen = byId("btnOpen");
  const OpenPictureDialog = byId("OpenPictureDialog");
  const failure = byId("failure");
  const failureMessage = byId("failureMessage");
  const context = canvas.getContext("2d", { alpha: false });
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  let fire = null; // the module, once it is made
  let timer = 0; // the interval while the fire runs, 0 while it is paused
  let steps = 0;
  let seed = 0n;
  let imports = Promise.resolve(); // one import at a time, in the order they were asked for
  let stroke = null; // the pointer's stroke over the picture while a button is held

  // The largest whole number of device pixels a form pixel that fits the viewport, at least one,
  // with the form centred on whole device pixels so that every pixel stays sharp.
  function fitToViewport() {
    const ratio = window.devicePixelRatio || 1;
    const deviceWidth = Math.round(window.innerWidth * ratio);
    const deviceHeight = Math.round(window.innerHeight * ratio);
    const factor = Math.max(
      1,
      Math.min(Math.floor(deviceWidth / ClientWidth), Math.floor(deviceHeight / ClientHeight)),
    );
    const left = Math.max(0, Math.floor((deviceWidth - ClientWidth * factor) / 2));
    const top = Math.max(0, Math.floor((deviceHeight - ClientHeight * factor) / 2));
    // In the transform, not in left and top: layout rounds lengths to fractions of its own.
    form.style.transform = `translate(${left / ratio}px, ${top / ratio}px) scale(${factor / ratio})`;
    document.documentElement.style.setProperty("--scale", String(factor / ratio));
  }

  // A change of the device pixel ratio (browser zoom, another screen) does not always resize.
  function watchPixelRatio() {
    const query = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    query.addEventListener(
      "change",
      () => {
        fitToViewport();
        watchPixelRatio();
      },
      { once: true },
    );
  }

  function seedFromQuery() {
    const text = new URLSearchParams(window.location.search).get("seed");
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

  // Nanoseconds of the wall clock, as near as the browser tells them.
  function clockSeed() {
    const microseconds = Math.floor((performance.timeOrigin + performance.now()) * 1000);
    return (BigInt(microseconds) * 1000n) & LargestSeed;
  }

  function present() {
    const pointer = fire._pyreluxFrameRgba();
    // The heap's views are read afresh every time: memory growth replaces its buffer.
    const pixels = new Uint8ClampedArray(fire.HEAPU8.buffer, pointer, SurfaceWidth * SurfaceHeight * 4);
    context.putImageData(new ImageData(pixels, SurfaceWidth, SurfaceHeight), 0, 0);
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
    for (const [id, command] of RadioCommands) {
      if (byId(id).checked) {
        return command;
      }
    }
    return NoneCommand;
  }

  // A failure inside a handler is shown, and the page goes on, as the window does.
  function guarded(handler) {
    return (...args) => {
      try {
        handler(...args);
      } catch (error) {
        showFailure(String(error));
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

  function showFailure(message) {
    if (failure.open) {
      console.error(`pyrelux: ${message}`);
      return;
    }
    failureMessage.textContent = message;
    failure.showModal();
  }

  function reportFailure(pointer) {
    showFailure(readMessage(pointer));
  }

  // Reads the file in pieces straight into the module's picture buffer, so that a large file is
  // held once and not twice. A file that changes size meanwhile is not read.
  async function readInto(file, size, pointer) {
    let offset = 0;
    do {
      const piece = new Uint8Array(await file.slice(offset, offset + ReadPiece).arrayBuffer());
      if (offset + piece.length > size || (piece.length === 0 && offset < size)) {
        throw new Error(`${file.name} changed while it was read`);
      }
      fire.HEAPU8.set(piece, pointer + offset); // the heap may have grown while it was read
      offset += piece.length;
    } while (offset < size);
  }

  // Imports one file as the window's load button does: the extension picks the reader, the red
  // samples of the file's top-left 320 x 200 replace the whole surface, and a failure changes
  // nothing and is shown with its message.
  async function importPicture(file) {
    writeName(file.name);
    const kindFailure = fire._pyreluxKindFailure();
    if (kindFailure !== 0) {
      reportFailure(kindFailure);
      return;
    }
    const size = file.size;
    const pointer = size > LargestPictureFile ? 0 : fire._pyreluxPictureBuffer(size);
    if (pointer === 0) {
      reportFailure(fire._pyreluxMemoryFailure());
      return;
    }
    try {
      await readInto(file, size, pointer);
    } catch (error) {
      fire._pyreluxPictureBuffer(0);
      writeName(file.name);
      const noMemory = error instanceof RangeError;
      reportFailure(noMemory ? fire._pyreluxMemoryFailure() : fire._pyreluxOpenFailure());
      return;
    }
    writeName(file.name);
    const importFailure = fire._pyreluxImport();
    if (importFailure !== 0) {
      reportFailure(importFailure);
      return;
    }
    present();
  }

  // A folder let go on the page is a file that cannot be opened, as in the window.
  function refuseFolder(name) {
    writeName(name);
    reportFailure(fire._pyreluxOpenFailure());
  }

  function queueImport(file) {
    imports = imports.then(() => importPicture(file)).catch((error) => showFailure(String(error)));
  }

  // The surface cell under the pointer: the picture is drawn at a whole scale, so a cell is a
  // whole number of device pixels.
  function cellAt(event) {
    const rect = canvas.getBoundingClientRect();
    const unit = (value) => Math.floor(Math.max(-FarAway, Math.min(FarAway, value)));
    return [
      unit(((event.clientX - rect.left) * SurfaceWidth) / rect.width),
      unit(((event.clientY - rect.top) * SurfaceHeight) / rect.height),
    ];
  }

  function paintTo(x, y) {
    fire._pyreluxPaintLine(stroke.x, stroke.y, x, y, stroke.heat);
    stroke.x = x;
    stroke.y = y;
    present();
  }

  // A press of the main or second button over the picture paints fire or water, a dab at once
  // and on along the pointer's way while the button is held, running or not.
  function FormMouseDown(event) {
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

  function bindHandlers() {
    btnGoStop.addEventListener("click", btnGoStopClick);
    btnOpen.addEventListener("click", btnOpenClick);
    canvas.addEventListener("pointerdown", guarded(FormMouseDown));
    canvas.addEventListener("pointermove", guarded(FormMouseMove));
    canvas.addEventListener("pointerup", FormMouseUp);
    canvas.addEventListener("pointercancel", () => {
      stroke = null;
    });
    // The second button paints water; it opens no menu over the picture.
    canvas.addEventListener("contextmenu", (event) => event.preventDefault());
    OpenPictureDialog.addEventListener("change", () => {
      if (OpenPictureDialog.files.length === 1) {
        queueImport(OpenPictureDialog.files[0]);
      }
    });
    // Anywhere on the page: a file let go outside the form must not replace the page.
    document.addEventListener("dragover", (event) => {
      if (!carriesFiles(event.dataTransfer)) {
        return;
      }
      event.preventDefault();
      event.dataTransfer.dropEffect = event.dataTransfer.items.length === 1 ? "copy" : "none";
    });
    document.addEventListener("drop", (event) => {
      if (!carriesFiles(event.dataTransfer)) {
        return;
      }
      event.preventDefault();
      const file = droppedFile(event.dataTransfer);
      if (file === null) {
        return;
      }
      if (isFolder(event.dataTransfer)) {
        const name = file.name;
        imports = imports.then(() => refuseFolder(name));
      } else {
        queueImport(file);
      }
    });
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
    const fixedSeed = seedFromQuery();
    seed = fixedSeed === null ? clockSeed() : fixedSeed;
    console.info(`pyrelux: seed ${seed}`);
    fire._pyreluxReset(Number(seed & 0xffffffffn), Number(seed >> 32n));
    steps = 0;
    present();
    bindHandlers();
    timer = window.setInterval(guarded(Timer1Timer), TickInterval);
    publishState();
  }

  fitToViewport();
  window.addEventListener("resize", fitToViewport);
  watchPixelRatio();

  if (typeof window.createPyrelux !== "function") {
    showFailure("pyrelux.js could not be loaded");
    return;
  }
  window.createPyrelux().then(FormCreate, (error) => showFailure(String(error)));
})();
