// node browser_test.mjs VOXAMERE EXAMPLES_DIR SCREENSHOT.png
// The preview as a user sees it in headless Chromium: the page opens, a
// slider moves, the light is dragged across the picture, and the picture on
// screen is the file its copied command line renders, to the byte.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { Browser, differenceFromFile, fail, pictureOnScreen, startPreview, waitFor } from "./browser_session.mjs";

const [program, examples, screenshot] = process.argv.slice(2);
if (!screenshot) fail("usage: browser_test.mjs VOXAMERE EXAMPLES_DIR SCREENSHOT.png");
// The examples by a short name, as a user in the repository names them.
const directory = mkdtempSync(join(tmpdir(), "vox-browser-"));
symlinkSync(examples, join(directory, "examples"));
const preview = startPreview(program, ["examples/input.png", "--drop", "examples/drop.png"], directory);
let browser;
let failed = "";
const failure = setTimeout(() => {
  preview.child.kill("SIGKILL");
  browser?.child.kill("SIGKILL");
  fail("the test took longer than 120 s");
}, 120000);
function check(ok, message) {
  if (!ok) throw new Error(message);
}

// The command line as the copy button put it on the clipboard, run as a user runs it.
function runCopied(line) {
  check(line.startsWith("voxamere render "), "the copied text is no render command: " + line);
  execFileSync("sh", ["-c", `'${program}' ${line.slice("voxamere ".length)} -q`], { cwd: directory, stdio: "inherit" });
  return readFileSync(join(directory, "preview.png"));
}

try {
  const address = await preview.address;
  try {
    browser = await Browser.start(1400, 900);
  } catch (e) {
    throw new Error("Chromium cannot start, so the page is untested: " + e.message);
  }
  await browser.open(address, 1400, 900);
  await browser.send("Browser.grantPermissions", {
    origin: new URL(address).origin, permissions: ["clipboardReadWrite", "clipboardSanitizedWrite"] }, null);
  await pictureOnScreen(browser);

  // A slider dragged from its thumb to three quarters of its track.
  const slider = await browser.centre("#p-softness");
  const from = slider.left + slider.width * (20 - 1) / (50 - 1);
  await browser.mouse("mousePressed", from, slider.y);
  for (let step = 1; step <= 5; ++step) {
    await browser.mouse("mouseMoved", from + (slider.left + slider.width * 0.75 - from) * step / 5, slider.y);
  }
  await browser.mouse("mouseReleased", slider.left + slider.width * 0.75, slider.y);
  await pictureOnScreen(browser);
  const softness = await browser.evaluate("document.getElementById('p-softness').value");
  check(Number(softness) > 30, "the softness slider did not move: " + softness);

  // A point light, dragged across the picture.
  await browser.evaluate(`(() => { const s = document.getElementById('p-light_type');
    s.value = 'point'; s.dispatchEvent(new Event('change')); })()`);
  const picture = await browser.centre("#picture");
  await browser.mouse("mousePressed", picture.left + picture.width * 0.2, picture.top + picture.height * 0.2);
  for (let step = 1; step <= 8; ++step) {
    await browser.mouse("mouseMoved", picture.left + picture.width * (0.2 + 0.06 * step),
                        picture.top + picture.height * (0.2 + 0.07 * step));
  }
  await browser.mouse("mouseReleased", picture.left + picture.width * 0.68, picture.top + picture.height * 0.76);
  const shown = await pictureOnScreen(browser);
  const command = await browser.evaluate("document.getElementById('command').value");
  for (const expected of ["--set softness=", "--set light_type=point", "--set light_position="]) {
    check(command.includes(expected), "the command line lacks " + expected + ": " + command);
  }

  const copy = await browser.centre("#copy");
  await browser.click(copy.x, copy.y);
  await waitFor("the copy", 10, () => browser.evaluate("document.getElementById('saved').textContent === 'copied'"));
  const copied = await browser.evaluate("navigator.clipboard.readText()");
  check(copied === command, "the clipboard holds " + JSON.stringify(copied) + ", the page shows " + command);
  const difference = differenceFromFile(shown, runCopied(copied));
  check(difference === "", "the picture on screen is not what " + copied + " renders: " + difference);

  // A deeper render's 16-bit values, in this machine's byte order, at the nearest 8 bits.
  const narrowed = await browser.evaluate(`(() => {
    const wide = new Uint16Array([0, 128, 129, 257 * 100, 65535, 65406, 65408, 32896]);
    const response = new Response(null, { headers: {
      "Content-Type": "application/vnd.voxamere.rgba16", "X-Picture-Size": "2x1" } });
    return Array.from(imageOf(response, wide.buffer).data).join(); })()`);
  check(narrowed === "0,0,1,100,255,254,255,128", "16-bit values shown as " + narrowed);

  // Holding i shows the input in place of the picture; letting go, the picture again.
  const canvasPixels = () => browser.evaluate(`(() => { const c = document.getElementById("picture");
    return Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data.subarray(0, 4096)).join(); })()`);
  const picturePixels = await canvasPixels();
  await browser.send("Input.dispatchKeyEvent", { type: "keyDown", key: "i", code: "KeyI", text: "i" });
  await waitFor("the input", 10, async () => (await canvasPixels()) !== picturePixels);
  await browser.send("Input.dispatchKeyEvent", { type: "keyUp", key: "i", code: "KeyI" });
  await waitFor("the picture again", 10, async () => (await canvasPixels()) === picturePixels);

  const { data } = await browser.send("Page.captureScreenshot", { format: "png" });
  writeFileSync(screenshot, Buffer.from(data, "base64"));
  console.log("the picture on screen is the file of: " + copied);
} catch (e) {
  failed = e.message;
} finally {
  if (browser) await browser.close();
  preview.child.kill("SIGINT");
  const { code } = await preview.stopped;
  rmSync(directory, { recursive: true, force: true });
  clearTimeout(failure);
  if (!failed && code !== 0) failed = "voxamere preview ended with status " + code + " after Ctrl-C";
  if (failed) fail(failed);
}
