// The front panel: draws what the server's event stream says changed and sends
// every input through the server's controls.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
const withToken = (path) => path + (path.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token);
const $ = (id) => document.getElementById(id);
const element = (tag, props = {}, ...children) => {
  const e = Object.assign(document.createElement(tag), props);
  e.append(...children);
  return e;
};

let phone = null;
const screens = new Map(); // index -> {canvas, scaled, info, busy, again}
const leds = new Map();    // name -> {element, pattern, since}

// Record: every input as a scenario step, with the pause before it.
const recording = { on: false, steps: [], last: 0 };
function record(step) {
  if (!recording.on) return;
  const now = performance.now();
  const pause = Math.round(now - recording.last);
  if (recording.steps.length > 0 && pause >= 10) recording.steps.push(`  - delay: ${pause}ms`);
  recording.last = now;
  recording.steps.push("  - " + step);
  $("scenario").textContent = scenarioText();
}
function scenarioText() {
  return ["name: recorded on the panel", "version: 1", "steps:", ...recording.steps].join("\n") + "\n";
}

async function control(params, step) {
  record(step);
  const response = await fetch(withToken("/control?" + new URLSearchParams(params)), { method: "POST" });
  const result = await response.json();
  if (!result.ok) addLog([{ source: "stderr", text: `panel: ${params.control}: ${result.error || result.output || "failed"}` }]);
  return result;
}

// --- screens: the framebuffer's bytes, converted to RGBA as the panel shows them
function toRgba(bytes, info, image) {
  const out = image.data, n = info.width * info.height;
  for (let i = 0; i < n; ++i) {
    let r, g, b;
    if (info.bpp === 24 || info.bpp === 32) {
      const at = i * (info.bpp / 8);
      b = bytes[at]; g = bytes[at + 1]; r = bytes[at + 2];
    } else if (info.bpp === 16) {
      const w = bytes[2 * i] | (bytes[2 * i + 1] << 8);
      r = ((w >> 11) & 31) * 255 / 31; g = ((w >> 5) & 63) * 255 / 63; b = (w & 31) * 255 / 31;
    } else {
      r = g = b = bytes[i];
    }
    out[4 * i] = r; out[4 * i + 1] = g; out[4 * i + 2] = b; out[4 * i + 3] = 255;
  }
}

async function fetchScreen(index) {
  const s = screens.get(index);
  if (s.busy) { s.again = true; return; }
  s.busy = true;
  try {
    do {
      s.again = false;
      const response = await fetch(withToken(`/screen/${index}`));
      const bytes = new Uint8Array(await response.arrayBuffer());
      const context = s.canvas.getContext("2d");
      const image = context.createImageData(s.info.width, s.info.height);
      toRgba(bytes, s.info, image);
      context.putImageData(image, 0, 0);
      const scaled = s.scaled.getContext("2d");
      scaled.imageSmoothingEnabled = false;
      scaled.drawImage(s.canvas, 0, 0, s.scaled.width, s.scaled.height);
      s.canvas.dataset.version = response.headers.get("X-Version");
      s.canvas.dataset.shownAt = Date.now();
    } while (s.again);
  } finally {
    s.busy = false;
  }
}

function buildScreens() {
  for (const info of phone.screens) {
    const canvas = element("canvas", { id: `screen-${info.index}`, width: info.width, height: info.height });
    const scaled = element("canvas", { className: "scaled", width: info.width * 2, height: info.height * 2 });
    const shot = element("a", { textContent: "PNG", href: withToken(`/screen/${info.index}.png`),
                                download: `screen-${info.index}.png` });
    $("screens").append(element("div", { className: "screen" },
      element("div", {}, `Screen ${info.index} (${info.width}x${info.height}) `, shot), canvas, scaled));
    screens.set(info.index, { canvas, scaled, info, busy: false, again: false });
  }
}

// --- LEDs, by group as on the phone; the pattern table says how each blinks
function ledGroup(name) {
  if (/^LED_LA_\d+G?$/.test(name)) return "Line keys";
  if (name.startsWith("LED_PARTNER")) return "Partner keys";
  if (name.startsWith("LED_MSG")) return "Message";
  if (["LED_SPEAKER", "LED_HEADSET", "LED_A_MUTE"].includes(name)) return "Audio";
  if (name.startsWith("LED_PAGE")) return "Pages";
  return "Call";
}

function buildLeds() {
  const groups = new Map();
  const group = (title) => {
    if (!groups.has(title)) {
      const g = element("div", { className: "group" }, element("h2", { textContent: title }));
      groups.set(title, g);
      $("leds").append(g);
    }
    return groups.get(title);
  };
  const pairs = new Map();
  for (const led of phone.leds) {
    const short = led.name.replace(/^LED_/, "");
    const e = element("span", { className: "led", title: led.name }, element("span", { className: "lamp" }), short);
    e.dataset.name = led.name;
    e.style.setProperty("--colour", led.colour);
    leds.set(led.name, { element: e, pattern: 0, since: performance.now() });
    // A line key's red and green LEDs sit together.
    const line = /^LED_LA_(\d+)G?$/.exec(led.name);
    if (line) {
      if (!pairs.has(line[1])) pairs.set(line[1], group("Line keys").appendChild(element("span", { className: "pair" })));
      pairs.get(line[1]).append(e);
    } else {
      group(ledGroup(led.name)).append(e);
    }
  }
}

function showLeds(states) {
  const now = performance.now();
  for (const state of states) {
    const led = leds.get(state.name);
    if (!led) continue;
    const pattern = state.pattern === null ? 0 : state.pattern;
    if (pattern !== led.pattern) { led.pattern = pattern; led.since = now; }
    led.element.dataset.pattern = pattern;
  }
  blink();
}

function blink() {
  const now = performance.now();
  for (const led of leds.values()) {
    const look = phone.looks[led.pattern] || phone.looks[0];
    const period = look.on_ms + look.off_ms;
    const lit = look.on_ms > 0 && (look.off_ms === 0 || (now - led.since) % period < look.on_ms);
    led.element.classList.toggle("lit", lit);
  }
}

// --- keypad and switches
const keyLabels = { KEY_NUMERIC_STAR: "*", KEY_NUMERIC_POUND: "#", KEY_UP: "↑", KEY_DOWN: "↓", KEY_LEFT: "←",
                    KEY_RIGHT: "→", KEY_ENTER: "Enter", KEY_VOLUMEUP: "Vol +", KEY_VOLUMEDOWN: "Vol −" };
const keyboard = { "*": "KEY_NUMERIC_STAR", "#": "KEY_NUMERIC_POUND", ArrowUp: "KEY_UP", ArrowDown: "KEY_DOWN",
                   ArrowLeft: "KEY_LEFT", ArrowRight: "KEY_RIGHT", Enter: "KEY_ENTER" };
for (let d = 0; d <= 9; ++d) keyboard[String(d)] = `KEY_${d}`;

const tap = (name) => control({ control: "key", key: name }, `tap: ${name}`);

function buildInputs() {
  const names = new Set(phone.keys.map((k) => k.name));
  for (const key of phone.keys) {
    const label = keyLabels[key.name] || key.name.replace(/^KEY_/, "");
    const b = element("button", { textContent: label, title: key.name });
    b.dataset.key = key.name;
    b.addEventListener("click", () => tap(key.name));
    $("keypad").append(b);
  }
  document.addEventListener("keydown", (event) => {
    if (event.target instanceof HTMLInputElement || event.repeat) return;
    const name = keyboard[event.key];
    if (name && names.has(name)) { event.preventDefault(); tap(name); }
  });

  const has = (prefix) => phone.nodes.some((n) => n.startsWith(prefix));
  const sw = $("switches");
  const toggle = (id, label, send) => {
    const b = element("button", { id, textContent: label });
    b.addEventListener("click", () => { b.classList.toggle("on"); send(b.classList.contains("on")); });
    sw.append(b);
  };
  if (has("hookswitch"))
    toggle("hook", "Handset off hook", (off) => control({ control: "hook", state: off ? "off" : "on" }, `hook: ${off ? "off" : "on"}`));
  if (has("headset"))
    toggle("ehs", "EHS", (on) => control({ control: "ehs", state: on ? 1 : 0 }, `ehs: ${on ? 1 : 0}`));
  if (has("soc/usb")) {
    for (const device of ["stick", "keyboard"])
      toggle(`usb-${device}`, `USB ${device}`, (plug) => {
        const action = plug ? "plug" : "unplug";
        return control({ control: "usb", action, device }, `usb: { ${action}: ${device} }`);
      });
    const oc = element("button", { textContent: "USB over-current" });
    oc.addEventListener("click", () => control({ control: "over-current" }, "overcurrent:"));
    sw.append(oc);
  }
  if (has("power")) {
    toggle("poe", "PoE power", (poe) => control({ control: "power", source: poe ? "poe" : "local" },
                                               `power: { source: ${poe ? "poe" : "local"} }`));
    const cls = element("select", { id: "poe-class" }, ...[0, 1, 2, 3, 4, 5, 6, 7, 8].map((c) =>
      element("option", { value: c, textContent: `PoE class ${c}` })));
    cls.addEventListener("change", () => control({ control: "poe-class", class: cls.value }, `power: { class: ${cls.value} }`));
    sw.append(cls);
  }
  if (has("handset_charger")) {
    const b = element("button", { textContent: "Charger event" });
    b.addEventListener("click", () => control({ control: "charger", event: 1 }, "charger: 1"));
    sw.append(b);
  }
  if (has("button-slave")) {
    for (const event of ["A", "G"]) {
      const b = element("button", { textContent: `Slave event ${event}` });
      b.addEventListener("click", () => control({ control: "bm-slave", event }, `bm: { slave: ${event} }`));
      sw.append(b);
    }
  } else if (has("button")) {
    toggle("bm-request", "Module requests the bus", (on) =>
      control({ control: "bm-request", side: "up", state: on ? 1 : 0 }, `bm: { request: ${on ? "on" : "off"} }`));
  }
}

// --- a picture of the whole panel: the screens at 1:1 side by side, the LEDs below as they show now
function panelPicture() {
  const gap = 8, lamp = 14, perRow = 24;
  const shown = [...screens.values()];
  const width = Math.max(shown.reduce((w, s) => w + s.info.width + gap, gap), perRow * (lamp + gap) + gap);
  const top = Math.max(...shown.map((s) => s.info.height)) + 2 * gap;
  const rows = Math.ceil(leds.size / perRow);
  const picture = element("canvas", { width, height: top + rows * (lamp + gap) + gap });
  const g = picture.getContext("2d");
  g.fillStyle = "#36383c";
  g.fillRect(0, 0, picture.width, picture.height);
  let x = gap;
  for (const s of shown) { g.drawImage(s.canvas, x, gap); x += s.info.width + gap; }
  [...leds.values()].forEach((led, i) => {
    g.beginPath();
    g.arc(gap + (i % perRow) * (lamp + gap) + lamp / 2, top + Math.floor(i / perRow) * (lamp + gap) + lamp / 2, lamp / 2, 0, 2 * Math.PI);
    g.fillStyle = led.element.classList.contains("lit") ? led.element.style.getPropertyValue("--colour") : "#222";
    g.fill();
  });
  return picture;
}

// --- the trace and the program's output
const logLines = [];
function filterMatches(text) {
  const f = $("filter").value;
  if (!f) return true;
  if (f.length > 2 && f.startsWith("/") && f.endsWith("/")) {
    try { return new RegExp(f.slice(1, -1)).test(text); } catch { return true; }
  }
  return text.includes(f);
}
function addLog(lines) {
  const pane = $("log");
  const atEnd = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4;
  for (const line of lines) {
    const e = element("div", { className: line.source, textContent: line.text });
    e.hidden = !filterMatches(line.text);
    logLines.push(e);
    pane.append(e);
  }
  while (logLines.length > 2000) logLines.shift().remove();
  if (atEnd) pane.scrollTop = pane.scrollHeight;
}

async function start() {
  phone = await (await fetch(withToken("/phone"))).json();
  $("profile").textContent = phone.profile;
  buildScreens();
  buildLeds();
  buildInputs();
  $("filter").addEventListener("input", () => { for (const e of logLines) e.hidden = !filterMatches(e.textContent); });
  $("record").addEventListener("click", () => {
    recording.on = !recording.on;
    $("record").classList.toggle("on", recording.on);
    $("record").textContent = recording.on ? "Stop recording" : "Record";
    if (recording.on) { recording.steps = []; recording.last = performance.now(); }
    $("save-scenario").disabled = recording.on || recording.steps.length === 0;
  });
  $("save-scenario").addEventListener("click", () => {
    const a = element("a", { href: URL.createObjectURL(new Blob([scenarioText()], { type: "text/yaml" })),
                             download: "panel.yaml" });
    a.click();
  });
  $("shot").addEventListener("click", () => {
    element("a", { href: panelPicture().toDataURL("image/png"), download: "panel.png" }).click();
  });
  setInterval(blink, 20);
  const events = new EventSource(withToken("/events"));
  events.addEventListener("open", () => { $("link").textContent = "live"; });
  events.addEventListener("error", () => { $("link").textContent = "disconnected"; });
  events.addEventListener("screen", (e) => fetchScreen(JSON.parse(e.data).index));
  events.addEventListener("leds", (e) => showLeds(JSON.parse(e.data)));
  events.addEventListener("log", (e) => addLog(JSON.parse(e.data)));
  document.body.dataset.ready = "1";
}

start();
