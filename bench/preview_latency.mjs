// node preview_latency.mjs VOXAMERE EXAMPLES_DIR [CHANGES] [BITS]
// From a slider change in the preview page to the new picture on screen, in
// headless Chromium, for a 1920 x 1080 input in a 1920 x 1080 window: at the
// preview size ("fit"), at 1:1 (every pixel) and at downsample 2; the page's
// own clock from the change to the end of the frame that painted the picture.
// BITS 16 makes the input 16 bits, whose renders come as PNG files.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { Browser, fail, startPreview, waitFor } from "../tests/preview/browser_session.mjs";

const [given, examples, count = "40", bits = "8"] = process.argv.slice(2);
if (!examples || !["8", "16"].includes(bits)) fail("usage: preview_latency.mjs VOXAMERE EXAMPLES_DIR [CHANGES] [8|16]");
// The program runs in a directory of its own, as `make bench` names it from here.
const program = resolve(given);
const changes = Number(count);
const directory = mkdtempSync(join(tmpdir(), "vox-latency-"));
for (const name of ["input", "drop"]) {
  const depth = name === "input" && bits === "16" ? ["-d", "uint16"] : [];
  execFileSync("oiiotool", [join(examples, name + ".png"), "--resize", "1920x1080", ...depth, "-o", join(directory, name + ".png")]);
}
const preview = startPreview(program, ["input.png", "--drop", "drop.png"], directory);
let browser;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

// `view` is the downsample menu's choice, or "1:1" for the zoom with "fit".
async function measure(view) {
  const zoom = view === "1:1";
  await browser.evaluate(`(() => { const s = document.getElementById("downsample");
    s.value = "${zoom ? "fit" : view}"; s.dispatchEvent(new Event("change"));
    if (${zoom} !== document.getElementById("stage").classList.contains("one")) {
      document.getElementById("zoom").click();
    } })()`);
  const settled = () => browser.evaluate("preview.shown > 0 && preview.shown === preview.requested");
  await waitFor("the first picture", 60, settled);
  const stages = [];
  for (let i = 0; i < changes; ++i) {
    // One slider step after the other, each once the last picture is on screen.
    await browser.evaluate(`(() => { const r = document.getElementById("p-softness");
      r.value = ${2 + (i % 40)}; r.dispatchEvent(new Event("input")); })()`);
    await waitFor("the picture", 60, settled);
    stages.push(await browser.evaluate("preview.stages"));
  }
  const format = (v) => v.toFixed(1).padStart(7);
  const onScreen = stages.map((s) => s.onScreen);
  const size = await browser.evaluate(
    "(p => p.width + ' x ' + p.height)(document.getElementById('picture'))");
  console.log(`${view.padEnd(4)} (${size})  change to screen: median ${format(median(onScreen))} ms, ` +
              `p90 ${format(percentile(onScreen, 0.9))} ms, min ${format(Math.min(...onScreen))} ms  (${changes} changes)`);
  // Where the time went: the server's stages, then the page's clock at each step.
  const medians = (pick) => format(median(stages.map(pick)));
  console.log(`  medians: server parse ${medians((s) => s.server.parse)}, wait ${medians((s) => s.server.wait)}, ` +
              `read ${medians((s) => s.server.read)}, render ${medians((s) => s.server.render)}, ` +
              `encode ${medians((s) => s.server.encode)}; page: answered ${medians((s) => s.answered)}, ` +
              `picture arrived ${medians((s) => s.arrived)}, ` +
              `decoded ${medians((s) => s.decoded)}, on screen ${medians((s) => s.onScreen)}`);

  // A drag: a change every 8 ms, each superseding the render before it. The
  // page's clock runs from the last change; the longest gap between two
  // changes shows whether the page held them up.
  const drags = [];
  let longestGap = 0;
  for (let d = 0; d < 10; ++d) {
    const gap = await browser.evaluate(`new Promise((resolve) => {
      const r = document.getElementById("p-softness");
      let i = 0, last = performance.now(), longest = 0;
      const step = () => {
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
        r.value = ${10 + (d % 2) * 20} + i; r.dispatchEvent(new Event("input"));
        if (++i < 12) setTimeout(step, 8); else resolve(longest);
      };
      step(); })`);
    await waitFor("the picture", 60, settled);
    drags.push(await browser.evaluate("preview.onScreenMs"));
    longestGap = Math.max(longestGap, gap);
  }
  console.log(`  drags of 12 changes 8 ms apart: from the last change to its picture median ${format(median(drags))} ms, ` +
              `p90 ${format(percentile(drags, 0.9))} ms; longest gap between changes ${format(longestGap)} ms`);
}

// The zoom switched between fit and 1:1, each switch once the last picture is on screen.
async function measureZoom(switches) {
  const settled = () => browser.evaluate("preview.shown > 0 && preview.shown === preview.requested");
  await browser.evaluate(`(() => { const s = document.getElementById("downsample");
    s.value = "fit"; s.dispatchEvent(new Event("change")); })()`);
  await waitFor("the picture", 60, settled);
  const times = { "fit": [], "1:1": [] };
  for (let i = 0; i < switches; ++i) {
    const one = await browser.evaluate(`(() => { document.getElementById("zoom").click();
      return document.getElementById("stage").classList.contains("one"); })()`);
    await waitFor("the picture", 60, settled);
    times[one ? "1:1" : "fit"].push(await browser.evaluate("preview.onScreenMs"));
  }
  const format = (v) => v.toFixed(1).padStart(7);
  for (const [view, ms] of Object.entries(times)) {
    console.log(`zoom switched to ${view.padEnd(4)}: to the screen median ${format(median(ms))} ms, ` +
                `p90 ${format(percentile(ms, 0.9))} ms  (${ms.length} switches)`);
  }
}

try {
  const address = await preview.address;
  browser = await Browser.start(1920, 1080);
  await browser.open(address, 1920, 1080);
  await measure("fit");
  await measure("1:1");
  await measure("2");
  await measureZoom(20);
} catch (e) {
  console.error("FAILED: " + e.message);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  preview.child.kill("SIGINT");
  await preview.stopped;
  rmSync(directory, { recursive: true, force: true });
}
