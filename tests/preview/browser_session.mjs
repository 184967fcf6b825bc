// A headless Chromium and a `voxamere preview` on 127.0.0.1, driven through
// the DevTools protocol over the browser's pipe: no driver, no network.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { inflateSync } from "node:zlib";

export const kChromium = process.env.VOX_CHROMIUM || "/usr/bin/chromium";

export function fail(message) {
  console.error("FAILED: " + message);
  process.exit(1);
}

export async function waitFor(what, seconds, probe) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out after " + seconds + " s waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// `voxamere preview ARGS…` in `directory`; resolves to the address it prints.
export function startPreview(program, args, directory) {
  const child = spawn(program, ["preview", ...args], { cwd: directory, stdio: ["ignore", "pipe", "inherit"] });
  const address = new Promise((resolve, reject) => {
    let printed = "";
    child.stdout.on("data", (chunk) => {
      printed += chunk;
      const found = printed.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (found) resolve(found[0]);
    });
    child.on("exit", (code) => reject(new Error("voxamere preview ended with status " + code + ": " + printed)));
    child.on("error", reject);
  });
  const stopped = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return { child, address, stopped };
}

// The browser with a protocol session on one page.
export class Browser {
  static async start(width, height) {
    const profile = mkdtempSync(join(tmpdir(), "vox-chromium-"));
    // Any address but the loopback goes to a closed port: the test never leaves the machine.
    const child = spawn(kChromium, [
      "--headless=new", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
      "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--disable-default-apps",
      "--disable-domain-reliability", "--disable-client-side-phishing-detection",
      "--disable-features=Translate,OptimizationHints,MediaRouter",
      "--proxy-server=http://127.0.0.1:9", "--user-data-dir=" + profile,
      `--window-size=${width},${height}`, "about:blank"],
      { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
    const browser = new Browser(child, profile);
    let log = "";
    child.stderr.on("data", (chunk) => { log = (log + chunk).slice(-4000); });
    let timer;
    const started = new Promise((resolve, reject) => {
      child.on("error", (e) => reject(new Error("cannot start " + kChromium + ": " + e.message)));
      child.on("exit", (code) => reject(new Error(kChromium + " ended (status " + code + "): " + log)));
      browser.send("Browser.getVersion").then(resolve, reject);
      timer = setTimeout(() => reject(new Error(kChromium + " did not answer within 30 s: " + log)), 30000);
    });
    try {
      await started;
    } finally {
      clearTimeout(timer);
    }
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.next = 1;
    this.waiting = new Map();
    this.session = undefined;
    let buffer = Buffer.alloc(0);
    child.stdio[4].on("data", (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let end; (end = buffer.indexOf(0)) >= 0; buffer = buffer.subarray(end + 1)) {
        const message = JSON.parse(buffer.subarray(0, end).toString("utf8"));
        const waiter = this.waiting.get(message.id);
        if (!waiter) continue;
        this.waiting.delete(message.id);
        if (message.error) waiter.reject(new Error(waiter.method + ": " + message.error.message));
        else waiter.resolve(message.result);
      }
    });
  }

  send(method, params = {}, sessionId = this.session) {
    const id = this.next++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.child.stdio[3].write(JSON.stringify(message) + "\0");
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject, method }));
  }

  async open(url, width, height) {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" }, null);
    ({ sessionId: this.session } = await this.send("Target.attachToTarget", { targetId, flatten: true }, null));
    await this.send("Page.enable");
    await this.send("Runtime.enable");
    await this.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: 1, mobile: false });
    await this.send("Emulation.setFocusEmulationEnabled", { enabled: true });
    await this.send("Page.navigate", { url });
  }

  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send("Runtime.evaluate",
      { expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) {
      throw new Error(expression + ": " + (exceptionDetails.exception?.description || exceptionDetails.text));
    }
    return result.value;
  }

  // The middle of an element, in the page's pixels.
  async centre(selector) {
    return this.evaluate(`(() => { const b = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2, left: b.left, top: b.top, width: b.width, height: b.height }; })()`);
  }

  async mouse(type, x, y) {
    await this.send("Input.dispatchMouseEvent", { type, x, y, button: "left", buttons: type === "mouseReleased" ? 0 : 1, clickCount: 1 });
  }

  async click(x, y) {
    await this.mouse("mousePressed", x, y);
    await this.mouse("mouseReleased", x, y);
  }

  async close() {
    const ended = new Promise((resolve) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) resolve();
      else this.child.on("exit", resolve);
    });
    this.send("Browser.close", {}, null).catch(() => {});
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await ended;
    clearTimeout(timer);
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 3 });
  }
}

// The page's picture once the last render asked for is on screen: its type,
// size and bytes as they came, and the canvas's own pixels.
export async function pictureOnScreen(browser) {
  try {
    await waitFor("the picture", 30, () => browser.evaluate(
      "window.preview && preview.shown > 0 && preview.shown === preview.requested"));
  } catch (e) {
    const page = await browser.evaluate(`JSON.stringify({ requested: window.preview?.requested,
      shown: window.preview?.shown, status: document.getElementById("status")?.textContent })`);
    throw new Error(e.message + "; the page: " + page);
  }
  const base64 = (bytes) => `(() => { const bytes = new Uint8Array(${bytes}); let text = "";
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return btoa(text); })()`;
  const { type, width, height } = await browser.evaluate(
    "({ type: preview.picture.type, width: preview.picture.width, height: preview.picture.height })");
  const bytes = Buffer.from(await browser.evaluate(base64("preview.picture.bytes")), "base64");
  const canvas = Buffer.from(await browser.evaluate(base64(`(() => { const c = document.getElementById("picture");
    return c.getContext("2d").getImageData(0, 0, c.width, c.height).data.buffer; })()`)), "base64");
  return { type, width, height, bytes, canvas };
}

// The RGBA bytes of an 8-bit RGBA PNG file, rows from the top, as stored.
export function pngPixels(file) {
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  if (!file.subarray(0, 8).equals(signature)) throw new Error("not a PNG file");
  let width = 0, height = 0;
  const data = [];
  for (let at = 8; at < file.length;) {
    const length = file.readUInt32BE(at);
    const kind = file.toString("latin1", at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 6 || body[12] !== 0) throw new Error("not an 8-bit RGBA PNG file without interlace");
    }
    if (kind === "IDAT") data.push(body);
    at += 12 + length;
  }
  const filtered = inflateSync(Buffer.concat(data));
  const stride = width * 4;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = filtered[y * (stride + 1)];
    const row = filtered.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const at = y * stride;
    for (let i = 0; i < stride; ++i) {
      const left = i >= 4 ? pixels[at + i - 4] : 0;
      const up = y > 0 ? pixels[at - stride + i] : 0;
      const corner = i >= 4 && y > 0 ? pixels[at - stride + i - 4] : 0;
      const guess = left + up - corner;
      const [a, b, c] = [Math.abs(guess - left), Math.abs(guess - up), Math.abs(guess - corner)];
      const paeth = a <= b && a <= c ? left : b <= c ? up : corner;
      const predicted = [0, left, up, (left + up) >> 1, paeth][filter];
      if (predicted === undefined) throw new Error("unknown PNG filter " + filter);
      pixels[at + i] = (row[i] + predicted) & 255;
    }
  }
  return { width, height, pixels };
}

// Whether the page shows the file: the pixels that came are its RGBA as
// stored, and the canvas holds them (the pictures tested are opaque, which a
// canvas keeps exactly). A message for what differs, else "".
export function differenceFromFile(shown, file) {
  if (shown.type !== "application/vnd.voxamere.rgba8") return "the page shows " + shown.type + ", not 8 bits";
  const { width, height, pixels } = pngPixels(file);
  if (width !== shown.width || height !== shown.height) {
    return `the page shows ${shown.width} x ${shown.height}, the file is ${width} x ${height}`;
  }
  if (!pixels.equals(shown.bytes)) return "the pixels that came differ from the file's";
  if (!pixels.equals(shown.canvas)) return "the canvas holds other pixels than those that came";
  return "";
}
