#!/usr/bin/env python3
"""The HTML report of the small network, opened in a headless Chromium.

    browser_test.py --fixture PATHS_HTML_FIXTURE --out DIR

Writes the report with the fixture program, loads it from disk in Chromium and asks the page,
through the DevTools protocol, what it drew: the graph must hold every board and every link of
the small network, each with a box of its own, the stale link dashed, the slow link plotted, and
the hostile texts shown as text. Fails on any console message, uncaught exception or failed load,
on any request that leaves file://, and on any console line in Chromium's own log. Leaves the
report, a screenshot of the whole page and Chromium's log in DIR.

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
}
STALE_LINKS = {"edge-DB0ZZZ-N0BBB"}
WRONG_CLOCKS = {"node-GB7XYZ"}
PLOTS = {"plot-GB7XYZ-N0BBB": 6}
HOSTILE_TITLE = '<script>console.error("injected")</script> & "more"'

WIDTH = 1200
TIMEOUT_S = 30

# Runs in the page once it has loaded: what the graph and the plots look like on the screen.
INSPECT = """(() => {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};
  };
  const graph = document.querySelector('#graph svg');
  return {
    graph: graph ? box(graph) : null,
    nodes: graph ? [...graph.querySelectorAll('g.node')].map((g) => ({
      id: g.id, classes: g.getAttribute('class'),
      text: [...g.querySelectorAll('text')].map((t) => t.textContent).join('\\n'),
      box: box(g)})) : [],
    edges: graph ? [...graph.querySelectorAll('g.edge')].map((g) => ({
      id: g.id, classes: g.getAttribute('class'),
      dashed: g.querySelector('path[stroke-dasharray]') !== null, box: box(g)})) : [],
    plots: [...document.querySelectorAll('figure.plot')].map((f) => ({
      id: f.id, samples: f.querySelectorAll('circle.sample').length,
      box: box(f.querySelector('svg'))})),
    scripts: document.scripts.length,
    images: document.images.length,
    text: document.body.innerText,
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


def problems_in_page(page):
    """What is wrong with the graph and the plots the page drew."""
    problems = []
    if page["graph"] is None:
        return ["the page holds no graph"]
    nodes = {node["id"]: node for node in page["nodes"]}
    edges = {edge["id"]: edge for edge in page["edges"]}
    if set(nodes) != set(BOARDS):
        problems.append(f"boards drawn: {sorted(nodes)}, not {sorted(BOARDS)}")
    if set(edges) != LINKS:
        problems.append(f"links drawn: {sorted(edges)}, not {sorted(LINKS)}")
    for id, call in BOARDS.items():
        if id in nodes and not nodes[id]["text"].startswith(call):
            problems.append(f"{id} reads {nodes[id]['text']!r}, not {call!r}")
    for item in list(nodes.values()) + list(edges.values()):
        box = item["box"]
        if box["right"] - box["left"] <= 0 or box["bottom"] - box["top"] <= 0:
            problems.append(f"{item['id']} has no size on the screen: {box}")
        if not inside(box, page["graph"]):
            problems.append(f"{item['id']} lies outside the graph: {box}")
    listed = list(nodes.values())
    for i, a in enumerate(listed):
        for b in listed[i + 1:]:
            if overlap(a["box"], b["box"]):
                problems.append(f"{a['id']} and {b['id']} overlap")
    dashed = {id for id, edge in edges.items() if edge["dashed"]}
    if dashed != STALE_LINKS:
        problems.append(f"dashed links: {sorted(dashed)}, not {sorted(STALE_LINKS)}")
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


def console_lines(log_path):
    """The lines of Chromium's own log that speak of the page's console or of uncaught errors."""
    with open(log_path, errors="replace") as f:
        return [line.rstrip() for line in f if ":CONSOLE" in line or "Uncaught" in line]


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
    report = os.path.abspath(os.path.join(args.out, "report.html"))
    screenshot = os.path.join(args.out, "report.png")
    log_path = os.path.join(args.out, "chromium.log")
    subprocess.run([args.fixture, report], check=True)

    problems = []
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
                devtools.call("Page.navigate", {"url": "file://" + report}, session=session)
                devtools.wait_for("Page.loadEventFired", session)
                page = devtools.call("Runtime.evaluate",
                                     {"expression": INSPECT, "returnByValue": True},
                                     session=session)
                if "exceptionDetails" in page:
                    raise RuntimeError(f"the inspection failed: {page['exceptionDetails']}")
                page = page["result"]["value"]
                problems += problems_in_page(page)

                # The whole page, as tall as it is.
                devtools.call("Emulation.setDeviceMetricsOverride",
                              {"width": WIDTH, "height": page["height"],
                               "deviceScaleFactor": 1, "mobile": False}, session=session)
                shot = devtools.call("Page.captureScreenshot", {"format": "png"},
                                     session=session)
                with open(screenshot, "wb") as f:
                    f.write(base64.b64decode(shot["data"]))
                problems += problems_in_events(devtools.events, session)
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

    print(f"report:     {report}")
    print(f"screenshot: {screenshot}")
    print(f"chromium's log: {log_path}")
    print(f"{len(page['nodes'])} boards and {len(page['edges'])} links drawn, "
          f"{len(page['plots'])} plot")
    if problems:
        for problem in problems:
            print("FAIL:", problem)
        return 1
    print("the report passed in chromium")
    return 0


if __name__ == "__main__":
    sys.exit(main())
