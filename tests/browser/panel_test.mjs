// The front panel in headless Chromium, against the interactive example on a
// live phone: what two pages show and send, checked against what the program
// prints and what the phone holds.
//   node panel_test.mjs BIN_DIR SCREENSHOT.png
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

// Chromium as the setting names it, or the first on PATH.
const onPath = (name) => (process.env.PATH || "").split(":").map((d) => path.join(d, name)).find((f) => fs.existsSync(f)) || name;

const [bin, screenshot] = process.argv.slice(2);
const failures = [];
const check = (what, ok, seen = "") => {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${ok || seen === "" ? "" : `: saw ${seen}`}`);
  if (!ok) failures.push(what);
};
setTimeout(() => { console.log("FAIL the test took over 50 s"); process.exit(1); }, 50000).unref();

const state = fs.mkdtempSync(path.join(os.tmpdir(), "tovan-panel-"));
const program = spawn(`${bin}/tovan-sim`, ["--state", state, "--keep-trace", "--panel", "0", "--",
                                           `${bin}/idle_screen`, "--seconds", "45"]);
let stdout = "", stderr = "";
program.stdout.on("data", (d) => { stdout += d; });
program.stderr.on("data", (d) => { stderr += d; });
const until = async (what, test, ms) => {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 10))) {
    const got = await test();
    if (got) return got;
  }
  throw new Error(`waited ${ms} ms for ${what}; output:\n${stdout}\n${stderr}`);
};
// Whether the program printed the line, within 5 s.
const printed = (line) => until(`"${line}"`, () => stdout.split("\n").includes(line), 5000).then(() => true, () => false);

// The framebuffer's bytes as the RGBA a canvas should hold, hashed.
function screenHash(index) {
  const devices = fs.readFileSync(`${state}/.sim/devices`, "utf8");
  const [, w, h] = new RegExp(`^framebuffer ${index} (\\d+) (\\d+)`, "m").exec(devices);
  const bgr = fs.readFileSync(`${state}/dev/fb${index}`);
  const rgba = Buffer.alloc(w * h * 4);
  for (let i = 0; i < w * h; ++i) rgba.set([bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i], 255], 4 * i);
  return createHash("sha256").update(rgba).digest("hex");
}
const canvasHash = (page, index) => page.evaluate(async (i) => {
  const c = document.getElementById(`screen-${i}`);
  const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  const digest = await crypto.subtle.digest("SHA-256", data);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}, index);
const showsScreen = (page, index) => until(`screen ${index} on the page`, async () =>
  (await canvasHash(page, index)) === screenHash(index), 2000).then(() => true, () => false);

let browser;
try {
  const url = await until("the panel's address", () => /(http:\/\/127\.0\.0\.1:\d+)\/\?token=(\w+)/.exec(stderr), 10000);
  const [, base, token] = url;
  await until("the program's start", () => /^ready \d+$/m.test(stdout), 10000);

  const status = async (p) => (await fetch(base + p)).status;
  const refused = [await status("/"), await status("/phone?token=" + "0".repeat(32)), await status("/events")];
  check("without its token every request is refused with 403", refused.every((s) => s === 403), refused);
  check("with it the page is served", (await status(`/?token=${token}`)) === 200);

  browser = await chromium.launch({
    executablePath: process.env.TOVAN_CHROMIUM || onPath("chromium"),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  const pages = [];
  for (let i = 0; i < 2; ++i) {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    page.on("pageerror", (e) => console.log(`page error: ${e.message}`));
    await page.goto(`${base}/?token=${token}`);
    await page.waitForSelector("body[data-ready='1']", { state: "attached", timeout: 5000 });
    pages.push(page);
  }
  const [one, two] = pages;
  await one.click("#record");

  // Screen 1 is no program's: bytes stored into its memory, as a second program's mmap stores them.
  const fb1 = fs.openSync(`${state}/dev/fb1`, "r+");
  const stripes = Buffer.alloc(fs.fstatSync(fb1).size);
  for (let i = 0; i < stripes.length; ++i) stripes[i] = (i * 7 + (i >> 9)) & 255;
  fs.writeSync(fb1, stripes, 0, stripes.length, 0);
  for (const [n, page] of pages.entries())
    for (const screen of [0, 1]) check(`page ${n + 1} shows screen ${screen} byte for byte`, await showsScreen(page, screen));

  // A full-screen redraw reaches the page, and how long it took from the store
  // to the canvas showing it is told: a figure of the machine and its load, so
  // the limit is held only when TOVAN_PANEL_LATENCY_MS asks for one.
  const fb0 = fs.openSync(`${state}/dev/fb0`, "r+");
  const full = Buffer.alloc(fs.fstatSync(fb0).size, 0x5a);
  const before = await one.getAttribute("#screen-0", "data-version");
  const drawn = Date.now();
  fs.writeSync(fb0, full, 0, full.length, 0);
  await one.waitForFunction((v) => document.getElementById("screen-0").dataset.version !== v, before, { timeout: 2000 });
  const latency = Number(await one.getAttribute("#screen-0", "data-shown-at")) - drawn;
  const limit = Number(process.env.TOVAN_PANEL_LATENCY_MS || Infinity);
  check(`a full redraw of screen 0 showed after ${latency} ms` + (limit < Infinity ? ` (at most ${limit})` : ""),
        latency <= limit && await showsScreen(one, 0));

  await one.click("#keypad button[data-key='KEY_5']");
  check("a click on key 5 reached KeypadRead", await printed("dialled 5"), stdout);
  await two.keyboard.type("5");
  check("a 5 typed on the other page reached it too", await printed("dialled 55"), stdout);
  for (const [n, page] of pages.entries()) check(`page ${n + 1} shows the number dialled`, await showsScreen(page, 0));

  await one.click("#hook");
  check("the hook toggle reached Hook_GetState", await printed("off hook"), stdout);
  const lit = await two.waitForSelector("[data-name='LED_SPEAKER'].lit[data-pattern='1']", { timeout: 2000 }).then(() => true, () => false);
  check("the other page lights the speaker LED the program set", lit);

  // A LED set from outside blinks with the pattern table's timing.
  const look = (await (await fetch(`${base}/phone?token=${token}`)).json()).looks[2];
  execFileSync(`${bin}/tovan-sim`, ["--state", state, "--", `${bin}/tovanctl`, "led", "set", "la_1", "2"]);
  await two.waitForSelector("[data-name='LED_LA_1'][data-pattern='2']", { timeout: 2000 });
  const edges = await two.evaluate(() => new Promise((done) => {
    const led = document.querySelector("[data-name='LED_LA_1']");
    const seen = [];
    new MutationObserver(() => seen.push([performance.now(), led.classList.contains("lit")]))
      .observe(led, { attributes: true, attributeFilter: ["class"] });
    setTimeout(() => done(seen), 2300);
  }));
  const spans = edges.slice(1).map(([t, lit], i) => [edges[i][1], t - edges[i][0]]);
  // A busy machine shows an edge late, never early: each edge is held to the
  // table's grid of on and off spans, laid from the edge that came earliest
  // against it, within 120 ms of lateness.
  const alternates = spans.every(([lit], i) => i === 0 || lit !== spans[i - 1][0]);
  const ideal = [0];
  for (const [lit] of spans) ideal.push(ideal[ideal.length - 1] + (lit ? look.on_ms : look.off_ms));
  const late = edges.map(([t], i) => t - edges[0][0] - ideal[i]);
  const timed = spans.length >= 3 && alternates && Math.max(...late) - Math.min(...late) <= 120;
  check(`LED_LA_1 blinks ${look.on_ms}/${look.off_ms} ms (${look.name})`, timed,
        JSON.stringify(spans.map(([lit, ms]) => `${lit ? "on" : "off"} ${ms.toFixed(0)}`)));

  await one.click("#usb-stick");
  check("a USB plug ended Usb_WaitForUsbEvent", await printed("usb stick"), stdout);

  await one.fill("#filter", "hookswitch");
  const shown = await one.$$eval("#log div:not([hidden])", (lines) => lines.map((l) => l.textContent));
  check("the filtered pane holds the trace's hook switch lines only",
        shown.length > 0 && shown.every((l) => l.includes("hookswitch")), shown.slice(0, 3));
  await one.fill("#filter", "");
  check("the pane holds the program's output", await one.$$eval("#log div.stdout", (l) => l.some((e) => e.textContent === "dialled 55")));

  await one.click("#record");
  const scenario = await one.textContent("#scenario");
  const steps = scenario.split("\n").filter((l) => l.startsWith("  - ") && !l.includes("delay:"));
  check("the recording replays the first page's clicks", JSON.stringify(steps) === JSON.stringify(
    ["  - tap: KEY_5", "  - hook: off", "  - usb: { plug: stick }"]) && /delay: \d+ms/.test(scenario), scenario);
  // The recording, saved, replays on a fresh phone as tovan-sim --scenario runs it, beside the rest; a wait
  // added after it keeps the program until it has seen the last input.
  const recorded = path.join(state, "recorded.yaml");
  fs.writeFileSync(recorded, scenario + '  - wait-log: { match: "^usb stick$", timeout: 5s }\n');
  const replay = process.env.TOVAN_REPLAY === "0" ? null : new Promise((done) => {
    const run = spawn(`${bin}/tovan-sim`, ["--timeout", "20s", "--scenario", recorded, "--", `${bin}/idle_screen`, "--seconds", "30"]);
    let out = "", err = "";
    run.stdout.on("data", (d) => { out += d; });
    run.stderr.on("data", (d) => { err += d; });
    run.on("close", (status) => done({ status, out, err }));
  });

  // A wrong address is a usage error, and the program does not run.
  for (const args of [["--state", state, "--panel", "localhost:http", "--", "sh", "-c", "echo ran"],
                      ["panel", "--state", state, "--listen", "127.0.0.1:65536"]]) {
    const run = spawnSync(`${bin}/tovan-sim`, args, { encoding: "utf8" });
    check(`tovan-sim ${args.slice(0, 4).join(" ").replace(state, "DIR")}: exit status 2, nothing run`,
          run.status === 2 && /address is \[ADDR:\]PORT, not '/.test(run.stderr) && run.stdout === "", [run.status, run.stderr]);
  }

  const both = spawnSync(`${bin}/tovan-sim`, ["--panel", "0", "--scenario", recorded, "--", "sh", "-c", "echo ran"], { encoding: "utf8" });
  check("tovan-sim --panel with --scenario: exit status 2, nothing run", both.status === 2 &&
        /--panel does not go with --scenario/.test(both.stderr) && both.stdout === "", [both.status, both.stderr]);

  // tovan-sim panel serves the same phone beside the running program.
  const beside = spawn(`${bin}/tovan-sim`, ["panel", "--state", state]);
  let said = "";
  beside.stdout.on("data", (d) => { said += d; });
  try {
    const [address] = await until("tovan-sim panel's address", () => /^http:\/\/127\.0\.0\.1:\d+\/\?token=\w+$/m.exec(said), 5000);
    const phone = await (await fetch(address.replace("/?", "/phone?"))).json();
    const bare = await fetch(address.replace(/\?token=.*/, "phone"));
    check("tovan-sim panel serves the session's phone, and only with its token",
          phone.profile === "desk-colour" && phone.screens.length === 2 && bare.status === 403, [phone.profile, bare.status]);
  } finally {
    beside.kill("SIGTERM");
  }

  // Each profile decides what is drawn; a profile may restyle the pattern table.
  const custom = fs.mkdtempSync(path.join(os.tmpdir(), "tovan-profile-"));
  fs.writeFileSync(`${custom}/phone.conf`, fs.readFileSync(`${bin}/../share/tovan/profiles/desk-mono/phone.conf`, "utf8") +
    "led-look 2 300 100 quick blink\nled-colour LED_SPEAKER #00ffff\n");
  const parts = { screens: "canvas[id^=screen-]", hook: "#hook", usb: "#usb-stick", bus: "#bm-request",
                  slave: "button:text('Slave event A')" };
  for (const [profile, want] of [["desk-mono", { screens: 1, hook: 1, usb: 0, bus: 0, slave: 0 }],
                                 ["bm-slave", { screens: 1, hook: 0, usb: 0, bus: 0, slave: 1 }],
                                 [custom, { screens: 1, hook: 1, usb: 0, bus: 0, slave: 0 }]]) {
    const phoneDir = fs.mkdtempSync(path.join(os.tmpdir(), "tovan-panel-"));
    execFileSync(`${bin}/tovan-sim`, ["--state", phoneDir, "--profile", profile, "--", "true"]);
    const server = spawn(`${bin}/tovan-sim`, ["panel", "--state", phoneDir]);
    let address = "";
    server.stdout.on("data", (d) => { address += d; });
    try {
      await until(`the panel of ${profile}`, () => address.includes("\n"), 5000);
      await two.goto(address.trim());
      await two.waitForSelector("body[data-ready='1']", { state: "attached", timeout: 5000 });
      const seen = {};
      for (const [what, selector] of Object.entries(parts)) seen[what] = (await two.$$(selector)).length;
      const name = profile === custom ? "a profile of its own" : profile;
      check(`${name}: the page draws its own hardware`, JSON.stringify(seen) === JSON.stringify(want), JSON.stringify(seen));
      if (profile === custom) {
        const colour = await two.$eval("[data-name='LED_SPEAKER']", (e) => e.style.getPropertyValue("--colour"));
        const looks = (await (await fetch(address.trim().replace("/?", "/phone?"))).json()).looks;
        const ctl = (...words) => execFileSync(`${bin}/tovan-sim`, ["--state", phoneDir, "--", `${bin}/tovanctl`, ...words], { encoding: "utf8" });
        ctl("led", "set", "la_1", "2");
        const listed = JSON.parse(ctl("--json", "led", "panel")).leds[0].look;
        check("its led-look and led-colour lines restyle the LEDs, on the page and in tovanctl led panel",
              colour === "#00ffff" && JSON.stringify(listed) === JSON.stringify({ name: "quick blink", on_ms: 300, off_ms: 100 }) &&
              looks[2].on_ms === 300 && looks[2].off_ms === 100 && looks[2].name === "quick blink", JSON.stringify([colour, looks[2], listed]));
      }
    } finally {
      server.kill("SIGTERM");
      fs.rmSync(phoneDir, { recursive: true, force: true });
    }
  }
  fs.rmSync(custom, { recursive: true, force: true });

  // The panel's picture holds screen 0 as it is, pixel for pixel, at its top left.
  const [download] = await Promise.all([one.waitForEvent("download"), one.click("#shot")]);
  const same = await one.evaluate(async () => {
    const c = document.getElementById("screen-0");
    const picture = panelPicture();
    const region = picture.getContext("2d").getImageData(8, 8, c.width, c.height).data;
    const screen = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    return region.every((v, i) => v === screen[i]);
  });
  check("the picture button saves panel.png, screen 0 in it as shown", download.suggestedFilename() === "panel.png" && same);

  const replayed = await replay;
  if (replayed === null) console.log("skip this launcher runs no scenarios: the recording's replay");
  else check("the recorded scenario passes on a fresh phone, the program seeing each input",
        replayed.status === 0 && /scenario "recorded on the panel" passed: 6 steps/.test(replayed.err) &&
        ["dialled 5", "off hook", "usb stick"].every((l) => replayed.out.split("\n").includes(l)), JSON.stringify(replayed));

  await one.fill("#filter", "LED");
  await one.screenshot({ path: screenshot, fullPage: true });
  check(`the panel's screenshot is ${screenshot}`, fs.statSync(screenshot).size > 10000);
} catch (error) {
  check(String(error.message || error), false);
} finally {
  if (browser) await browser.close();
  program.kill("SIGTERM");
  fs.rmSync(state, { recursive: true, force: true });
}
console.log(failures.length ? `${failures.length} failed` : "all passed");
process.exit(failures.length ? 1 : 0);
