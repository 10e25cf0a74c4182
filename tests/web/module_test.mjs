// The web module under Node against the native renderer: for a few seeds and command schedules
// (all four commands), every frame, the colour table and the heat line after every step equal
// what pyrelux-render writes; imported bitmaps give the native import frame and then the same
// fire; refused files give the native message, character for character.
//
//   node module_test.mjs --site BUILD/site --render pyrelux-render --data tests/data

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import zlib from "node:zlib";

const Width = 320;
const Height = 200;
const SurfaceSize = Width * Height;
const HeatLineFirst = 20;
const HeatLineSize = 291;
const InfoHeaderSize = 40;

function argument(name) {
  const index = process.argv.indexOf(name);
  if (index < 0 || index + 1 >= process.argv.length) {
    throw new Error(`missing ${name}`);
  }
  return process.argv[index + 1];
}

const site = path.resolve(argument("--site"));
const render = argument("--render");
const data = argument("--data");
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "pyrelux-web-"));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const createPyrelux = createRequire(import.meta.url)(path.join(site, "pyrelux.js"));

// The file an import reads: the module asks for its slices as the page's import worker answers
// them, 0 when all came, 1 when the file ended first, 2 when it could not be read. A file is
// read(offset, size), the bytes of the slice, or null where it cannot be read.
const SliceRead = 0;
const SliceShort = 1;
const SliceUnreadable = 2;
let pictureFile = null;
const settings = {
  readFileSlice(offset, size, pointer) {
    const bytes = pictureFile.read(offset, size);
    if (bytes === null) {
      return SliceUnreadable;
    }
    if (bytes.length !== size) {
      return SliceShort;
    }
    settings.HEAPU8.set(bytes, pointer);
    return SliceRead;
  },
};
const bytesFile = (bytes) => ({
  size: bytes.length,
  read: (offset, size) => bytes.subarray(offset, offset + size),
});

// The module holds one fire; every call resets it with the seed and drives it through the
// module's C interface as the page does.
const modulePromise = createPyrelux(settings);
async function makeFire(seed) {
  const module = await modulePromise;
  const big = BigInt(seed);
  module._pyreluxReset(Number(big & 0xffffffffn), Number(big >> 32n));
  const heap = () => module.HEAPU8;
  const copy = (pointer, size) => heap().slice(pointer, pointer + size);
  const message = (pointer) => {
    if (pointer === 0) {
      return null;
    }
    return new TextDecoder().decode(heap().subarray(pointer, heap().indexOf(0, pointer)));
  };
  const writeName = (name) => {
    const bytes = new TextEncoder().encode(name);
    heap().set(bytes, module._pyreluxNameBuffer(bytes.length));
  };
  return {
    step: (command) => module._pyreluxStep(command.charCodeAt(0)),
    // Top-down palette indices, as the PNG rows hold them.
    indices() {
      const dots = copy(module._pyreluxDots(), SurfaceSize);
      const rows = new Uint8Array(SurfaceSize);
      for (let y = 0; y < Height; ++y) {
        rows.set(dots.subarray((Height - 1 - y) * Width, (Height - y) * Width), y * Width);
      }
      return rows;
    },
    rgba: () => copy(module._pyreluxFrameRgba(), SurfaceSize * 4),
    bmpInfo: () => copy(module._pyreluxBmpInfo(), 1064),
    heatLine: () => copy(module._pyreluxHeatLine(), HeatLineSize),
    // The worker's half and the page's half of an import in one module: the samples are
    // already where the page puts them.
    importFile(name, file) {
      writeName(name);
      pictureFile = file;
      const failure = message(module._pyreluxReadPicture(file.size));
      pictureFile = null;
      if (failure === null) {
        module._pyreluxPutImportedRows();
      }
      return failure;
    },
    importPicture(name, bytes) {
      return this.importFile(name, bytesFile(bytes));
    },
    openFailure(name) {
      writeName(name);
      return message(module._pyreluxOpenFailure());
    },
  };
}

// An 8-bit palette PNG as pyrelux-render writes it, its rows unfiltered: the rows of indices and
// the palette.
function readPalettePng(file) {
  const bytes = fs.readFileSync(file);
  let offset = 8;
  let width = 0;
  let height = 0;
  let palette = null;
  const compressed = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString("latin1", offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.deepEqual([body[8], body[9], body[12]], [8, 3, 0], `${file}: 8-bit indexed, no interlace`);
    } else if (type === "PLTE") {
      palette = Uint8Array.from(body);
    } else if (type === "IDAT") {
      compressed.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(compressed));
  const rows = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    assert.equal(raw[y * (width + 1)], 0, `${file}: row ${y} is filtered`);
    rows.set(raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)), y * width);
  }
  assert.deepEqual([width, height], [Width, Height]);
  return { rows, palette };
}

let runs = 0;

// Runs pyrelux-render; on success the frames, else the message the window's box would show.
function renderNative({ seed, steps, schedule = "none", picture = null }) {
  const folder = path.join(scratch, `frames-${runs++}`);
  const args = ["--seed", String(seed), "--steps", String(steps), "--command", schedule];
  if (picture !== null) {
    args.push("--picture", picture);
  }
  args.push("--frames", folder);
  const run = spawnSync(render, args, { encoding: "utf8" });
  if (run.status === 1) {
    const lines = run.stderr.trimEnd().split("\n");
    return { message: lines[lines.length - 1] };
  }
  assert.equal(run.status, 0, `pyrelux-render ${args.join(" ")}: ${run.stderr}`);
  const frames = [];
  for (let frame = 0; frame <= steps; ++frame) {
    frames.push(readPalettePng(path.join(folder, `frame-${String(frame).padStart(5, "0")}.png`)));
  }
  fs.rmSync(folder, { recursive: true });
  return { frames };
}

// The page's command characters for a schedule written as pyrelux-render takes it.
const PageCommands = { none: ".", more: " ", water: "w", clear: "c" };
function commandsOf(schedule, steps) {
  const commands = [];
  const entries = schedule.split(",").map((entry) => entry.split(":"));
  for (const [index, [name, count]] of entries.entries()) {
    const last = index === entries.length - 1;
    const times = last ? steps - commands.length : Number(count);
    for (let i = 0; i < times && commands.length < steps; ++i) {
      commands.push(PageCommands[name]);
    }
  }
  return commands;
}

function firstDifference(actual, expected) {
  for (let i = 0; i < expected.length; ++i) {
    if (actual[i] !== expected[i]) {
      return `at ${i}: ${actual[i]} instead of ${expected[i]}`;
    }
  }
  return "none";
}

function assertSameBytes(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: length`);
  if (!Buffer.from(actual).equals(Buffer.from(expected))) {
    assert.fail(`${what} differs, first ${firstDifference(actual, expected)}`);
  }
}

// The canvas's pixels for indices through the PNG's palette.
function throughPalette(rows, palette) {
  const rgba = new Uint8Array(rows.length * 4);
  for (let i = 0; i < rows.length; ++i) {
    rgba.set([palette[3 * rows[i]], palette[3 * rows[i] + 1], palette[3 * rows[i] + 2], 255], 4 * i);
  }
  return rgba;
}

async function assertSameFire(fire, native, commands, label) {
  const { frames } = native;
  assertSameBytes(fire.indices(), frames[0].rows, `${label}: frame 0`);
  for (let step = 0; step < commands.length; ++step) {
    fire.step(commands[step]);
    const frame = frames[step + 1];
    assertSameBytes(fire.indices(), frame.rows, `${label}: frame ${step + 1}`);
    if (step + 2 < frames.length) {
      // The next step feeds the heat line into the bottom row, columns 20..310.
      const fed = frames[step + 2].rows.subarray(
        (Height - 1) * Width + HeatLineFirst,
        (Height - 1) * Width + HeatLineFirst + HeatLineSize,
      );
      assertSameBytes(fire.heatLine(), fed, `${label}: heat line after step ${step + 1}`);
    }
  }
  const last = frames[frames.length - 1];
  assertSameBytes(fire.rgba(), throughPalette(last.rows, last.palette), `${label}: canvas pixels`);
}

describe("the fire", () => {
  const cases = [
    { seed: 1, steps: 160, schedule: "more:40,water:30,none:20,clear:30,more:20,none" },
    { seed: 42, steps: 120, schedule: "more" },
    { seed: "18446744073709551615", steps: 90, schedule: "water:10,more:50,clear" },
    { seed: 0, steps: 30, schedule: "none" },
  ];
  for (const fireCase of cases) {
    test(`seed ${fireCase.seed}, ${fireCase.schedule}`, async () => {
      const native = renderNative(fireCase);
      const fire = await makeFire(fireCase.seed);
      await assertSameFire(fire, native, commandsOf(fireCase.schedule, fireCase.steps),
                           `seed ${fireCase.seed}`);
    });
  }

  test("the colour table is the native palette", async () => {
    const { frames } = renderNative({ seed: 3, steps: 0 });
    const header = (await makeFire(3)).bmpInfo();
    assert.deepEqual([...header.subarray(0, 16)],
                     [40, 0, 0, 0, 64, 1, 0, 0, 200, 0, 0, 0, 1, 0, 8, 0]);
    const table = new Uint8Array(256 * 3);
    for (let i = 0; i < 256; ++i) {
      const quad = InfoHeaderSize + 4 * i;
      table.set([header[quad + 2], header[quad + 1], header[quad]], 3 * i);
    }
    assertSameBytes(table, frames[0].palette, "palette");
  });
});

// A 24-bit bottom-up bitmap whose red is x + 2y, green and blue something else.
function gradientBitmap(width, height) {
  const stride = Math.ceil((width * 3) / 4) * 4;
  const file = Buffer.alloc(54 + stride * height);
  file.write("BM", 0, "latin1");
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(54, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(24, 28);
  for (let y = 0; y < height; ++y) {
    const row = 54 + (height - 1 - y) * stride;
    for (let x = 0; x < width; ++x) {
      file[row + 3 * x] = (x * 7) & 0xff; // blue
      file[row + 3 * x + 1] = 200; // green
      file[row + 3 * x + 2] = (x + 2 * y) & 0xff; // red
    }
  }
  return file;
}

describe("picture import", () => {
  const pictures = [
    { name: "pyrelux.bmp", bytes: fs.readFileSync(path.join(data, "pyrelux.bmp")) },
    { name: "SMALL.BMP", bytes: gradientBitmap(100, 50) },
    { name: "写真.bmp", bytes: gradientBitmap(333, 201) },
  ];
  for (const picture of pictures) {
    test(`${picture.name} imports as natively and then burns the same`, async () => {
      const file = path.join(scratch, picture.name);
      fs.writeFileSync(file, picture.bytes);
      const native = renderNative({ seed: 9, steps: 25, schedule: "more:10,none", picture: file });
      assert.ok(native.frames, `native import failed: ${native.message}`);
      const burnt = await makeFire(8);
      for (let step = 0; step < 30; ++step) {
        burnt.step(" "); // whatever burnt before the import is overwritten by it
      }
      assert.equal(burnt.importPicture(picture.name, picture.bytes), null);
      assertSameBytes(burnt.indices(), native.frames[0].rows, `${picture.name}: the imported frame`);
      // The import does not touch the heat line: from the reset's on, as the renderer does it.
      const fire = await makeFire(9);
      assert.equal(fire.importPicture(picture.name, picture.bytes), null);
      await assertSameFire(fire, native, commandsOf("more:10,none", 25), picture.name);
    });
  }

  const iconHeader = Buffer.from([0, 0, 1, 0, 0, 0]);
  const refused = [
    { name: "photo.jpg", bytes: Buffer.from("not a picture") },
    { name: "no extension", bytes: Buffer.from("BM") },
    { name: "画像.ＢＭＰ", bytes: gradientBitmap(4, 4) },
    { name: "short.bmp", bytes: Buffer.from("BM\x01\x02\x03", "latin1") },
    { name: "other.bmp", bytes: Buffer.from("GIF89a\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00", "latin1") },
    { name: "truncated.bmp", bytes: gradientBitmap(8, 8).subarray(0, 40) },
    { name: "icon.ico", bytes: iconHeader },
    { name: "bad.ico", bytes: Buffer.from([0, 0, 2, 0, 1, 0]) },
    { name: "short.ico", bytes: Buffer.from([0, 0, 1]) },
    { name: "plain.wmf", bytes: Buffer.alloc(40) },
    { name: "bad.emf", bytes: Buffer.alloc(100, 1) },
  ];
  for (const file of refused) {
    test(`${file.name} is refused with the native message`, async () => {
      const where = path.join(scratch, file.name);
      fs.writeFileSync(where, file.bytes);
      const native = renderNative({ seed: 5, steps: 0, picture: where });
      assert.ok(native.message, `${file.name} was not refused natively`);
      const fire = await makeFire(5);
      const before = fire.indices();
      assert.equal(fire.importPicture(file.name, file.bytes), native.message);
      assertSameBytes(fire.indices(), before, `${file.name}: the surface after the refusal`);
    });
  }

  test("a file the browser cannot read gives the cannot-open message", async () => {
    const missing = path.join(scratch, "gone.bmp");
    const native = renderNative({ seed: 5, steps: 0, picture: missing });
    const fire = await makeFire(5);
    assert.equal(fire.openFailure(missing), native.message);
    const before = fire.indices();
    const unreadable = { size: 1000, read: () => null };
    assert.equal(fire.importFile(missing, unreadable), native.message);
    assertSameBytes(fire.indices(), before, "the surface after an unreadable file");
  });

  // A file that shrank after it was chosen: its slices end before the size the browser gave.
  test("a file that ends before its size is a read failure", async () => {
    const bytes = gradientBitmap(40, 30);
    const fire = await makeFire(5);
    const before = fire.indices();
    const shrunk = { size: bytes.length, read: (offset, size) => bytes.subarray(offset, Math.min(offset + size, 60)) };
    assert.equal(fire.importFile("cut.bmp", shrunk), "ｽﾄﾘｰﾑからの読み込みｴﾗｰ.");
    assertSameBytes(fire.indices(), before, "the surface after a shrunk file");
  });

  // 30000 x 26000 at 24 bits: 2.3 GB, so that the top rows lie beyond 31-bit offsets. Only
  // the header has bytes; the rest is zeros, as in the sparse file that pyrelux-render reads.
  test("a bitmap larger than 2 GiB imports as natively", async () => {
    const width = 30000;
    const height = 26000;
    const header = gradientBitmap(1, 1).subarray(0, 54);
    const size = 54 + width * 3 * height;
    header.writeUInt32LE(size, 2);
    header.writeInt32LE(width, 18);
    header.writeInt32LE(height, 22);
    const asked = [];
    const file = {
      size,
      read(offset, length) {
        asked.push(offset + length);
        const bytes = new Uint8Array(Math.max(0, Math.min(length, size - offset)));
        if (offset < 54) {
          bytes.set(header.subarray(offset, Math.min(54, offset + length)));
        }
        return bytes;
      },
    };
    const where = path.join(scratch, "wide.bmp");
    fs.writeFileSync(where, header);
    fs.truncateSync(where, size);
    const native = renderNative({ seed: 6, steps: 0, picture: where });
    fs.rmSync(where);
    assert.ok(native.frames, `native import failed: ${native.message}`);
    const fire = await makeFire(6);
    assert.equal(fire.importFile("wide.bmp", file), null);
    assertSameBytes(fire.indices(), native.frames[0].rows, "the imported frame");
    assert.ok(Math.max(...asked) > 2 ** 31, "the top rows were read from beyond 2 GiB");
  });
});
