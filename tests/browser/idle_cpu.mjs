// The panel's own CPU while a page is open and nothing on the phone changes:
//   node tests/browser/idle_cpu.mjs BIN_DIR [SECONDS]
// (a measurement, not a test: the figure depends on the machine).
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

// Chromium as the setting names it, or the first on PATH.
const onPath = (name) => (process.env.PATH || "").split(":").map((d) => path.join(d, name)).find((f) => fs.existsSync(f)) || name;

const [bin, seconds = "20"] = process.argv.slice(2);
const state = fs.mkdtempSync(path.join(os.tmpdir(), "tovan-idle-"));
execFileSync(`${bin}/tovan-sim`, ["--state", state, "--", "true"]);
const server = spawn(`${bin}/tovan-sim`, ["panel", "--state", state]);
let url = "";
server.stdout.on("data", (d) => { url += d; });
while (!url.includes("\n")) await new Promise((r) => setTimeout(r, 20));
const browser = await chromium.launch({ executablePath: process.env.TOVAN_CHROMIUM || onPath("chromium"), args: ["--disable-gpu"] });
const page = await browser.newPage();
await page.goto(url.trim());
await page.waitForSelector("body[data-ready='1']", { state: "attached" });
await new Promise((r) => setTimeout(r, 2000));
const ticks = () => {
  const fields = fs.readFileSync(`/proc/${server.pid}/stat`, "utf8").split(") ")[1].split(" ");
  return Number(fields[11]) + Number(fields[12]);  // utime + stime, in clock ticks
};
const hz = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));
const [before, started] = [ticks(), Date.now()];
await new Promise((r) => setTimeout(r, Number(seconds) * 1000));
const used = (ticks() - before) / hz, wall = (Date.now() - started) / 1000;
console.log(`the panel used ${used.toFixed(2)} s of CPU in ${wall.toFixed(1)} s: ${(100 * used / wall).toFixed(2)} % of a core`);
await browser.close();
server.kill("SIGTERM");
fs.rmSync(state, { recursive: true, force: true });
