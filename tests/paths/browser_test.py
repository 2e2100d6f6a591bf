#!/usr/bin/env python3
"""The HTML report of two networks, opened in a headless Chromium 1400 px wide.

    browser_test.py --fixture PATHS_HTML_FIXTURE --out DIR

Writes each report with the fixture program (the small network written out by hand, and a
generated one of 60 boards in 11 regions and 300 links), loads it from disk in Chromium and
asks the page, through the DevTools protocol, what it drew. On both: the needs-attention part
first, every board label at least MIN_LABEL_PX high on the screen, no two board labels
overlapping, every drawn edge ending on its two boards, every delay written clear of the boards,
every board inside the boxes of its region and outside the others. On the small network besides: every board and every link of
it, the stale link dashed, the wrong clock marked, the clock fault in a clock's colour, the
slow link plotted, and the hostile texts shown as text. Fails on any console message, uncaught
exception or failed load, on any request that leaves file://, and on any console line in
Chromium's own log. Leaves the reports, a screenshot of each whole page and Chromium's log in
DIR, and prints what it measured.

Exit status 0 when it passes, 1 when it fails, 77 (skipped) where Chromium is not installed.
"""

import argparse
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

# What the small network (tests/paths/small_network.cc) holds.
HOSTILE_CALL = "<img src=x onerror=console.error(1)>"
HOSTILE_ID = "_3Cimg_20src_3Dx_20onerror_3Dconsole_2Eerror_281_29_3E"
BOARDS = {
    "node-DB0ZZZ": "DB0ZZZ",
    "node-GB7XYZ": "GB7XYZ",
    "node-N0AAA": "N0AAA",
    "node-N0BBB": "N0BBB",
    "node-N0CCC": "N0CCC",
    "node-" + HOSTILE_ID: HOSTILE_CALL,
}
LINKS = {
    "edge-GB7XYZ-N0BBB",
    "edge-DB0ZZZ-N0BBB",
    "edge-N0CCC-N0AAA",
    "edge-N0BBB-N0AAA",
    "edge-" + HOSTILE_ID + "-N0CCC",
    "edge-N0CCC-N0BBB",
}
STALE_LINKS = {"edge-DB0ZZZ-N0BBB"}
# Drawn in the colour of a clock, which no delay has.
CLOCK_FAULTS = {"edge-N0CCC-N0BBB"}
CLOCK_COLOUR = "#6a1b9a"
WRONG_CLOCKS = {"node-GB7XYZ"}
PLOTS = {"plot-GB7XYZ-N0BBB": 6}
HOSTILE_TITLE = '<script>console.error("injected")</script> & "more"'

# Where no board's address names a region of its own: the hostile board's is no address.
REGION_BOXES = {
    "region-EU": {"node-DB0ZZZ", "node-GB7XYZ"},
    "region-EU-DEU": {"node-DB0ZZZ"},
    "region-EU-GBR": {"node-GB7XYZ"},
    "region-NOAM-USA": {"node-N0AAA", "node-N0BBB", "node-N0CCC"},
}

# The page's width a sysop reads it at, and the least a board label may be high on the screen.
WIDTH = 1400
MIN_LABEL_PX = 10
# How far from its board's box a drawn edge may end: Graphviz clips it at the outline.
END_SLACK_PX = 2
TIMEOUT_S = 30

# Runs in the page once it has loaded: what the graph and the plots look like on the screen.
INSPECT = """(() => {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};
  };
  const union = (boxes) => boxes.length === 0 ? null : {
    left: Math.min(...boxes.map((b) => b.left)), top: Math.min(...boxes.map((b) => b.top)),
    right: Math.max(...boxes.map((b) => b.right)),
    bottom: Math.max(...boxes.map((b) => b.bottom))};
  const onScreen = (element, point) => {
    const p = new DOMPoint(point.x, point.y).matrixTransform(element.getScreenCTM());
    return {x: p.x, y: p.y};
  };
  // An edge's ends on the screen: where its line starts, and the tip of its arrowhead (the
  // head's corner furthest from the line's end) or, without a head, where the line ends.
  const ends = (g) => {
    const line = g.querySelector('path');
    if (!line) return null;
    const start = onScreen(line, line.getPointAtLength(0));
    let end = onScreen(line, line.getPointAtLength(line.getTotalLength()));
    const head = g.querySelector('polygon');
    if (head) {
      const corners = [...head.points].map((p) => onScreen(head, p));
      end = corners.reduce((a, b) => Math.hypot(b.x - end.x, b.y - end.y) >
                                      Math.hypot(a.x - end.x, a.y - end.y) ? b : a);
    }
    return {start, end};
  };
  const graph = document.querySelector('#graph svg');
  return {
    graph: graph ? box(graph) : null,
    nodes: graph ? [...graph.querySelectorAll('g.node')].map((g) => {
      const texts = [...g.querySelectorAll('text')];
      const link = g.querySelector('a');
      return {
        id: g.id, classes: g.getAttribute('class'),
        text: texts.map((t) => t.textContent).join('\\n'),
        tooltip: link ? link.getAttribute('xlink:title') || '' : '',
        label: union(texts.map(box)),
        label_height: Math.min(...texts.map((t) => box(t).bottom - box(t).top)),
        box: box(g)};
    }) : [],
    sections: [...document.querySelectorAll('body > section')].map((s) => s.id),
    edges: graph ? [...graph.querySelectorAll('g.edge')].map((g) => ({
      id: g.id, classes: g.getAttribute('class'), ends: ends(g),
      label: g.querySelector('text') ? box(g.querySelector('text')) : null,
      stroke: g.querySelector('path') ? g.querySelector('path').getAttribute('stroke') : null,
      dashed: g.querySelector('path[stroke-dasharray]') !== null, box: box(g)})) : [],
    regions: graph ? [...graph.querySelectorAll('g.cluster')]
        .filter((g) => g.id.startsWith('region-')).map((g) => ({
      id: g.id, text: g.querySelector('text') ? g.querySelector('text').textContent : '',
      box: box(g.querySelector('path, polygon'))})) : [],
    plots: [...document.querySelectorAll('figure.plot')].map((f) => ({
      id: f.id, samples: f.querySelectorAll('circle.sample').length,
      box: box(f.querySelector('svg'))})),
    scripts: document.scripts.length,
    images: document.images.length,
    text: document.body.innerText,
    width: document.documentElement.scrollWidth,
    height: document.documentElement.scrollHeight,
  };
})()"""


class DevTools:
    """One WebSocket to Chromium's DevTools endpoint: commands out, replies and events in."""

    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
             f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
             "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.pending = b""
        while b"\r\n\r\n" not in self.pending:
            self.pending += self._read_some()
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(f"DevTools refused the WebSocket: {head!r}")
        self.last_id = 0
        self.events = []

    def _read_some(self):
        data = self.sock.recv(65536)
        if not data:
            raise RuntimeError("DevTools closed the connection")
        return data

    def _read_exactly(self, count):
        while len(self.pending) < count:
            self.pending += self._read_some()
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def _send_frame(self, opcode, payload):
        # A client masks every frame it sends.
        mask = os.urandom(4)
        length = len(payload)
        if length < 126:
            head = struct.pack("!BB", 0x80 | opcode, 0x80 | length)
        elif length < 1 << 16:
            head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, length)
        else:
            head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, length)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def _read_message(self):
        message = b""
        while True:
            first, second = self._read_exactly(2)
            opcode, length = first & 0x0F, second & 0x7F
            if length == 126:
                (length,) = struct.unpack("!H", self._read_exactly(2))
            elif length == 127:
                (length,) = struct.unpack("!Q", self._read_exactly(8))
            mask = self._read_exactly(4) if second & 0x80 else None
            payload = self._read_exactly(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            if opcode == 0x8:
                raise RuntimeError("DevTools closed the WebSocket")
            if opcode == 0x9:
                self._send_frame(0xA, payload)
                continue
            if opcode in (0x0, 0x1, 0x2):
                message += payload
                if first & 0x80:
                    return json.loads(message)

    def call(self, method, params=None, session=None):
        self.last_id += 1
        command = {"id": self.last_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        self._send_frame(0x1, json.dumps(command).encode())
        while True:
            message = self._read_message()
            if message.get("id") == self.last_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, method, session):
        deadline = time.monotonic() + TIMEOUT_S
        seen = 0
        while time.monotonic() < deadline:
            for event in self.events[seen:]:
                if event.get("method") == method and event.get("sessionId") == session:
                    return event
            seen = len(self.events)
            self.events.append(self._read_message())
        raise RuntimeError(f"no {method} within {TIMEOUT_S} s")


def start_chromium(chromium, profile, log):
    command = [
        chromium, "--headless", "--no-sandbox", "--disable-gpu",
        "--remote-debugging-port=0", f"--user-data-dir={profile}",
        # The page is read from disk; the browser itself has no business on the network either.
        "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-extensions",
        "--disable-default-apps", "--disable-client-side-phishing-detection",
        "--disable-domain-reliability", "--enable-logging=stderr", "--v=0",
        f"--window-size={WIDTH},900", "about:blank",
    ]
    browser = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    # Chromium names the port it took in this file once it listens.
    active = os.path.join(profile, "DevToolsActivePort")
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        if browser.poll() is not None:
            raise RuntimeError(f"chromium ended with status {browser.returncode}")
        try:
            with open(active) as f:
                lines = f.read().split("\n")
            if len(lines) >= 2 and lines[1]:
                return browser, int(lines[0]), lines[1]
        except FileNotFoundError:
            pass
        time.sleep(0.1)
    browser.kill()
    raise RuntimeError(f"chromium opened no DevTools port within {TIMEOUT_S} s")


def problems_in_events(events, session):
    """Every console message, exception, failed load and request off file:// the page made."""
    problems = []
    for event in events:
        if event.get("sessionId") != session:
            continue
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.consoleAPICalled":
            texts = [str(arg.get("value", arg.get("description", ""))) for arg in params["args"]]
            problems.append(f"console.{params['type']}: {' '.join(texts)}")
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            problems.append(f"uncaught: {details.get('exception', {}).get('description', details)}")
        elif method == "Log.entryAdded":
            entry = params["entry"]
            problems.append(f"log {entry['level']} ({entry['source']}): {entry['text']}")
        elif method == "Network.requestWillBeSent":
            url = params["request"]["url"]
            if not url.startswith("file://"):
                problems.append(f"request off file://: {url}")
        elif method == "Network.loadingFailed":
            problems.append(f"failed load: {params.get('errorText')}")
    return problems


def overlap(a, b):
    return (a["left"] < b["right"] and b["left"] < a["right"] and a["top"] < b["bottom"]
            and b["top"] < a["bottom"])


def inside(inner, outer):
    return (inner["left"] >= outer["left"] - 1 and inner["right"] <= outer["right"] + 1
            and inner["top"] >= outer["top"] - 1 and inner["bottom"] <= outer["bottom"] + 1)


def distance(point, box):
    """From a point to a box on the screen: 0 inside it."""
    dx = max(box["left"] - point["x"], 0, point["x"] - box["right"])
    dy = max(box["top"] - point["y"], 0, point["y"] - box["bottom"])
    return (dx * dx + dy * dy) ** 0.5


def region_of(tooltip):
    """The region boxes a board belongs in, by the address its tooltip names: "#1.NJ.USA.NOAM"
    (the addresses of the two networks) in region-NOAM, region-NOAM-USA, region-NOAM-USA-NJ."""
    words = tooltip.split(":")[0].split(" ")
    if len(words) < 2 or not words[1].startswith("#"):
        return []
    parts = list(reversed(words[1].split(".")[1:]))
    return ["region-" + "-".join(parts[:n]) for n in range(1, len(parts) + 1)]


def problems_in_graph(page):
    """What is wrong with the graph as a sysop sees it at the page's width, on any network."""
    problems = []
    if page["graph"] is None:
        return ["the page holds no graph"]
    if page["sections"][:1] != ["attention"]:
        problems.append(f"the page's sections are {page['sections']}, not the needs-attention "
                        "part first")
    if page["width"] > WIDTH:
        problems.append(f"the page is {page['width']} px wide, wider than the window")
    nodes = {node["id"]: node for node in page["nodes"]}
    for node in page["nodes"]:
        if node["label"] is None or node["label_height"] < MIN_LABEL_PX:
            problems.append(f"{node['id']}'s label is {node['label_height']:.1f} px high, "
                            f"under {MIN_LABEL_PX}")
    for i, a in enumerate(page["nodes"]):
        for b in page["nodes"][i + 1:]:
            if a["label"] and b["label"] and overlap(a["label"], b["label"]):
                problems.append(f"the labels of {a['id']} and {b['id']} overlap")
    # A delay written beside a link is clear of every board.
    for edge in page["edges"]:
        for node in page["nodes"] if edge["label"] else []:
            if overlap(edge["label"], node["box"]):
                problems.append(f"{edge['id']}'s delay lies on {node['id']}")
    for item in page["nodes"] + page["edges"]:
        box = item["box"]
        if box["right"] - box["left"] <= 0 or box["bottom"] - box["top"] <= 0:
            problems.append(f"{item['id']} has no size on the screen: {box}")
        if not inside(box, page["graph"]):
            problems.append(f"{item['id']} lies outside the graph: {box}")
    # An edge's id names its boards: ids of calls hold no "-".
    for edge in page["edges"]:
        _, source, target = edge["id"].split("-")
        if edge["ends"] is None:
            problems.append(f"{edge['id']} draws no line")
            continue
        for end, board in (("start", source), ("end", target)):
            node = nodes.get("node-" + board)
            if node is None:
                problems.append(f"{edge['id']} names a board not drawn: {board}")
            elif distance(edge["ends"][end], node["box"]) > END_SLACK_PX:
                problems.append(f"{edge['id']} does not {end} on {board}: "
                                f"{edge['ends'][end]} is "
                                f"{distance(edge['ends'][end], node['box']):.1f} px off")
    # Each board inside the boxes of its address's regions, and clear of every other box.
    regions = {region["id"]: region for region in page["regions"]}
    for node in page["nodes"]:
        own = region_of(node["tooltip"])
        if own and not any(id in regions for id in own):
            problems.append(f"{node['id']} ({node['tooltip']}) is in no box of its region")
        for id, region in regions.items():
            if id in own and not inside(node["box"], region["box"]):
                problems.append(f"{node['id']} lies outside its region's box {id}")
            if id not in own and overlap(node["box"], region["box"]):
                problems.append(f"{node['id']} lies in {id}, not its region")
    return problems


def problems_in_small_network(page):
    """What the small network's page must show of it in particular."""
    problems = []
    nodes = {node["id"]: node for node in page["nodes"]}
    edges = {edge["id"]: edge for edge in page["edges"]}
    if set(nodes) != set(BOARDS):
        problems.append(f"boards drawn: {sorted(nodes)}, not {sorted(BOARDS)}")
    if set(edges) != LINKS:
        problems.append(f"links drawn: {sorted(edges)}, not {sorted(LINKS)}")
    for id, call in BOARDS.items():
        if id in nodes and not nodes[id]["text"].startswith(call):
            problems.append(f"{id} reads {nodes[id]['text']!r}, not {call!r}")
    regions = {region["id"] for region in page["regions"]}
    if regions != set(REGION_BOXES):
        problems.append(f"region boxes: {sorted(regions)}, not {sorted(REGION_BOXES)}")
    for region in page["regions"]:
        within = {node["id"] for node in page["nodes"] if inside(node["box"], region["box"])}
        if region["id"] in REGION_BOXES and within != REGION_BOXES[region["id"]]:
            problems.append(f"{region['id']} holds {sorted(within)}, "
                            f"not {sorted(REGION_BOXES[region['id']])}")
    dashed = {id for id, edge in edges.items() if edge["dashed"]}
    if dashed != STALE_LINKS:
        problems.append(f"dashed links: {sorted(dashed)}, not {sorted(STALE_LINKS)}")
    faults = {id for id, edge in edges.items() if edge["stroke"] == CLOCK_COLOUR}
    if faults != CLOCK_FAULTS:
        problems.append(f"links in a clock's colour: {sorted(faults)}, not {sorted(CLOCK_FAULTS)}")
    wrong = {id for id, node in nodes.items() if "wrong-clock" in node["classes"].split()}
    if wrong != WRONG_CLOCKS:
        problems.append(f"boards marked for their clock: {sorted(wrong)}, not {sorted(WRONG_CLOCKS)}")
    plots = {plot["id"]: plot["samples"] for plot in page["plots"]}
    if plots != PLOTS:
        problems.append(f"plots (samples): {plots}, not {PLOTS}")
    for plot in page["plots"]:
        if plot["box"]["right"] - plot["box"]["left"] <= 0:
            problems.append(f"{plot['id']} has no size on the screen")
    # The hostile texts became text, not elements.
    if page["scripts"] != 0 or page["images"] != 0:
        problems.append(f"{page['scripts']} scripts and {page['images']} images in the page")
    for text in (HOSTILE_CALL, HOSTILE_TITLE):
        if text not in page["text"]:
            problems.append(f"the page does not show {text!r} as text")
    return problems


def problems_in_regional_network(page):
    """The generated network: all of it drawn, since it has no more links than the graph draws."""
    problems = []
    if len(page["nodes"]) != 60 or len(page["edges"]) != 300:
        problems.append(f"{len(page['nodes'])} boards and {len(page['edges'])} links drawn, "
                        "not 60 and 300")
    return problems


def measured(page):
    """The figures a reader of the test's output wants: sizes on the screen."""
    graph = page["graph"] or {"left": 0, "right": 0, "top": 0, "bottom": 0}
    heights = [node["label_height"] for node in page["nodes"]] or [0]
    labelled = sum(1 for edge in page["edges"] if edge["label"])
    return (f"{len(page['nodes'])} boards, {len(page['edges'])} links ({labelled} with their "
            f"delay), {len(page['regions'])} region boxes; the graph {graph['right'] - graph['left']:.0f}"
            f" x {graph['bottom'] - graph['top']:.0f} px; board labels {min(heights):.1f} px "
            f"high at the least")


def console_lines(log_path):
    """The lines of Chromium's own log that speak of the page's console or of uncaught errors."""
    with open(log_path, errors="replace") as f:
        return [line.rstrip() for line in f if ":CONSOLE" in line or "Uncaught" in line]


NETWORKS = (("small", problems_in_small_network), ("regional", problems_in_regional_network))


def inspect(devtools, session, report, screenshot):
    """Loads the report, asks the page what it drew, and leaves a screenshot of all of it."""
    devtools.call("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": 900, "deviceScaleFactor": 1, "mobile": False},
                  session=session)
    devtools.events.clear()
    devtools.call("Page.navigate", {"url": "file://" + report}, session=session)
    devtools.wait_for("Page.loadEventFired", session)
    page = devtools.call("Runtime.evaluate", {"expression": INSPECT, "returnByValue": True},
                         session=session)
    if "exceptionDetails" in page:
        raise RuntimeError(f"the inspection failed: {page['exceptionDetails']}")
    page = page["result"]["value"]
    # The whole page, as tall as it is.
    devtools.call("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": page["height"], "deviceScaleFactor": 1,
                   "mobile": False}, session=session)
    shot = devtools.call("Page.captureScreenshot", {"format": "png"}, session=session)
    with open(screenshot, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    return page, problems_in_events(devtools.events, session)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    chromium = shutil.which("chromium")
    if chromium is None:
        print("chromium is not installed: the HTML report is not opened in a browser "
              "(apt-get install chromium)")
        return 77

    os.makedirs(args.out, exist_ok=True)
    log_path = os.path.join(args.out, "chromium.log")
    reports = {}
    for name, _ in NETWORKS:
        reports[name] = os.path.abspath(os.path.join(args.out, f"{name}.html"))
        subprocess.run([args.fixture, name, reports[name]], check=True)

    problems, figures = [], []
    profile = tempfile.mkdtemp(prefix="trackr-paths-browser.")
    try:
        with open(log_path, "w") as log:
            browser, port, path = start_chromium(chromium, profile, log)
            try:
                devtools = DevTools(port, path)
                pages = [t for t in devtools.call("Target.getTargets")["targetInfos"]
                         if t["type"] == "page"]
                if not pages:
                    raise RuntimeError("chromium opened no page")
                session = devtools.call("Target.attachToTarget",
                                        {"targetId": pages[0]["targetId"],
                                         "flatten": True})["sessionId"]
                for domain in ("Runtime", "Log", "Network", "Page"):
                    devtools.call(f"{domain}.enable", session=session)
                for name, network_problems in NETWORKS:
                    screenshot = os.path.join(args.out, f"{name}.png")
                    page, events = inspect(devtools, session, reports[name], screenshot)
                    found = events + problems_in_graph(page) + network_problems(page)
                    problems += [f"{name}: {problem}" for problem in found]
                    figures.append(f"{name}: {measured(page)}; {reports[name]}, {screenshot}")
                try:
                    devtools.call("Browser.close")
                except RuntimeError:
                    pass  # the browser may close the socket before it answers
            finally:
                try:
                    browser.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    browser.kill()
                    browser.wait()
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    problems += [f"chromium's log: {line}" for line in console_lines(log_path)]

    print(f"at {WIDTH} px wide:")
    for line in figures:
        print(line)
    print(f"chromium's log: {log_path}")
    if problems:
        for problem in problems:
            print("FAIL:", problem)
        return 1
    print("the reports passed in chromium")
    return 0


if __name__ == "__main__":
    sys.exit(main())
