#!/usr/bin/env python3
"""Trackr on a mixed network: an FBB board and a LinBPQ board forwarding to each other over
telnet on loopback, in plain MBL (bpq_forwarding tells why not FBB's protocols), twice at once:

    fbb-runs-trackr:     N0FBB (FBB, runs Trackr)    -- N0BPQ (LinBPQ, home of N0BOB)
    linbpq-runs-trackr:  N1BPQ (LinBPQ, runs Trackr) -- N1FBB (FBB, home of N1CAR)

In each, the user of the other board sends a message to ECHO at Trackr's board. It reaches that
board's export with the routing line of each board, one of each family (FBB's "@:CALL.HA #:n",
LinBPQ's "n@CALL.HA LinBPQ..."); trackr-board runs Trackr on it with callbookd at hand, archives
it and feeds the paths store, and hands the reply to the import, whose bytes are compared whole
with the reply built from the export. The board routes the reply home, where its user reads it
over telnet: the greeting by first name, the stamp line and every routing line as the boards
wrote them, in order. trackr-paths' report on the store shows the link between the two boards,
both ends read from their own family of routing line. Each leg is timed.

    mixed_network_test.py --trackr PROGRAM --wrapper TRACKR-BOARD --callbookd PROGRAM
                          --paths TRACKR-PATHS [--bpq-source TARBALL] [--build-dir DIR]

An FBB board forwards at once when its console says FW; LinBPQ forwards what is queued every
few seconds by itself. Exit status 0 when both replies came home whole, 77 when fbb, LinBPQ's
source or a package its build needs is missing (the test is skipped, saying which), 1 on a
failure. Every process it starts is stopped, whatever happens.
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bpq_forwarding as fwd  # noqa: E402
import linbpq_board as bpq  # noqa: E402
# linbpq_board puts tests/fbb on the path.
from drivers import (check, lines, run_together, start_callbookd, stop_process,  # noqa: E402
                     tail)

fbb = bpq.fbb_board
SKIP = 77
SIGNATURE = b" written by the Trackr developers for packet-radio bulletin boards"
INTERVAL = 4        # seconds between LinBPQ's forwarding passes
FORCE_AGAIN = 20    # seconds before an FBB forward pass forced in vain is forced again
LEG_TIMEOUT = 120


def minutes_between(start, end):
    """The yymmdd/hhmm minutes (UTC) from one time.time() to another, both included."""
    return {time.strftime("%y%m%d/%H%M", time.gmtime(t))
            for t in list(range(int(start), int(end), 60)) + [end]}


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


class FbbNode:
    """An FBB board of a case; forward(target) forces its forward pass to target."""
    kind = "fbb"

    def __init__(self, call, route):
        self.call, self.haddr = call, "%s.%s" % (call, route)
        self.telnet_port = self.console_port = self.board = None

    def holds(self, *needles):
        """Whether one of the board's message files holds every needle: it writes the file as
        the message arrives."""
        for name in glob.glob(os.path.join(self.board.tree, "var", "mail", "mail*", "m_*.mes")):
            try:
                with open(name, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if all(n in data for n in needles):
                return True
        return False

    def forward(self, target):
        fbb.console_commands(self.board, ["FW %s" % target])


class BpqNode:
    """A LinBPQ board of a case."""
    kind = "linbpq"

    def __init__(self, call, hroute):
        self.call, self.hroute, self.haddr = call, hroute, "%s.%s" % (call, hroute)
        self.telnet_port = self.fbb_port = self.board = None

    def holds(self, *needles):
        return any(all(n in data for n in needles)
                   for data in self.board.message_files().values())

    forward = None      # it forwards at its interval by itself


class Sender:
    def __init__(self, call, name):
        self.call, self.name = call, name
        self.password = "pw" + fbb.random_lower(8)
        self.title = "where does my mail go"
        self.marker = "route check " + fbb.random_lower(10)
        self.body = ["Hello ECHO,", self.marker, "", "73 de " + call]
        self.bid = None
        self.times = {}


class Case:
    """Two boards, one of each kind: Trackr on `trackr`, the sender a user of `home`."""

    def __init__(self, label, trackr, home, sender):
        self.label, self.trackr, self.home, self.sender = label, trackr, home, sender
        self.fbb_node = trackr if trackr.kind == "fbb" else home
        self.bpq_node = trackr if trackr.kind == "linbpq" else home
        self.echo = None        # LinBPQ's ECHO partner, where LinBPQ runs Trackr
        self.needles = ()       # what tells a board's message files hold the message on its way

    def log(self, msg):
        fbb.log("[%s] %s" % (self.label, msg))


CASES = [
    Case("fbb-runs-trackr", FbbNode("N0FBB", "#CT.CT.USA.NOAM"),
         BpqNode("N0BPQ", "#LAB.GBR.EURO"), Sender("N0BOB", "Bob")),
    Case("linbpq-runs-trackr", BpqNode("N1BPQ", "#NJ.NJ.USA.NOAM"),
         FbbNode("N1FBB", "#EPA.PA.USA.NOAM"), Sender("N1CAR", "Carol")),
]


# --------------------------------------------------------------------------
# building the network
# --------------------------------------------------------------------------

PORTS_A_CASE = 5


def start_linbpq(case, binary, work, ports):
    """The case's LinBPQ board, forwarding to the FBB board (the ports given: free ones,
    PORTS_A_CASE of them) with a password of its own for the link, the FBB board's login
    waiting for it; the sender a user where LinBPQ is its home, the ECHO partner where it runs
    Trackr. Started from the main thread, as linbpq_board stops its boards on a signal."""
    f, b, s = case.fbb_node, case.bpq_node, case.sender
    f.telnet_port, f.console_port, b.telnet_port, b.fbb_port, http_port = ports
    case.fbb_login = "fw" + fbb.random_lower(8)      # what f logs in with at b
    case.bpq_login = "fw" + fbb.random_lower(8)      # what b logs in with at f
    partners = [fwd.BbsPartner(f.call, f.telnet_port, b.call, case.bpq_login)]
    if case.trackr is b:
        xfer = os.path.join(work, "xfer")
        os.mkdir(xfer)
        case.echo = bpq.Partner("ECHO", os.path.join(xfer, "Echo.Out"),
                                os.path.join(xfer, "Echo.In"))
        partners.insert(0, case.echo)
    b.board = bpq.start_board(binary, os.path.join(work, "bpq"), b.call, b.hroute,
                              ("N0SYS", "sysop" + fbb.random_lower(6)),
                              {s.call: s.password} if case.home is b else {}, partners, INTERVAL,
                              new_immediately=False, telnet_port=b.telnet_port,
                              http_port=http_port, partner_logins={f.call: case.fbb_login},
                              fbb_port=b.fbb_port)
    case.log("LinBPQ %s (%s) up in %.1f s: telnet %d, partners' logins %d, forwarding every "
             "%d s to %s" % (b.call, b.haddr, b.board.start_seconds, b.telnet_port, b.fbb_port,
                             INTERVAL, ", ".join("%s (%s)" % (p.name, p.script) for p in partners)))


def start_fbb(case):
    """The case's FBB board, forwarding to the LinBPQ board; LinBPQ's login (flags B and M)
    and the sender, where FBB is its home, its users."""
    f, b, s = case.fbb_node, case.bpq_node, case.sender
    # The board lower-cases paths and crashes on long ones: short, lower-case trees.
    f.board = fbb.start_board("/tmp/fbb-%s-%s" % (fbb.random_lower(8), f.call.lower()), f.call,
                              f.call, haddr=f.haddr, console_port=f.console_port,
                              telnet_port=f.telnet_port,
                              partners=[fwd.fbb_partner(b.board, f.call, case.fbb_login)],
                              file_forward=(case.trackr is f))
    case.log("FBB %s (%s) up: telnet %d, console %d, forwarding to %s at :%d"
             % (f.call, f.haddr, f.telnet_port, f.console_port, b.call, b.fbb_port))
    fbb.add_user(f.board, b.call, case.bpq_login, flags="BM")
    if case.home is f:
        fbb.add_user(f.board, s.call, s.password)
    case.log("users made on %s: %s with flags B and M%s" % (
        f.call, b.call, ", %s" % s.call if case.home is f else ""))


# --------------------------------------------------------------------------
# moving mail along
# --------------------------------------------------------------------------

def carry(case, what, stops, done, timeout=LEG_TIMEOUT):
    """Waits until done(), forcing the forward pass of an FBB board the message has reached
    (stops: [(node, what its FW is to forward to)], in the order the message passes them), again
    where a pass forced before the board had routed it went in vain. Returns when it was done."""
    end = time.monotonic() + timeout
    forced = {}
    while not done():
        for i in range(len(stops) - 1, -1, -1):
            node, target = stops[i]
            if node.holds(*case.needles):
                now = time.monotonic()
                if node.forward and now - forced.get(i, -FORCE_AGAIN) >= FORCE_AGAIN:
                    case.log("%s: on %s, forcing FW %s" % (what, node.call, target))
                    node.forward(target)
                    forced[i] = time.monotonic()
                break
        case.fbb_node.board.check_alive()
        case.bpq_node.board.check_alive()
        check(time.monotonic() < end, "%s: not there after %d s" % (what, timeout))
        time.sleep(0.2)
    case.log("%s: there" % what)
    return time.monotonic()


def send(case):
    s, t = case.sender, case.trackr
    started = time.time()
    if case.home.kind == "fbb":
        _, s.bid = fbb.send_message(case.home.board, s.call, s.password, "ECHO @ %s" % t.haddr,
                                    s.title, s.body)
    else:
        _, s.bid = bpq.send_message(case.home.board, s.call, s.password, "ECHO @ %s" % t.haddr,
                                    s.title, s.body)
    s.times["sent"] = time.monotonic()
    case.sent_at = started
    case.needles = (s.marker.encode(),)
    case.log("%s sent SP ECHO @ %s on %s: BID %s" % (s.call, t.haddr, case.home.call, s.bid))


def export_file(case):
    return (case.trackr.board.export_file if case.trackr.kind == "fbb"
            else case.echo.export_file)


def exported(case):
    """The sender's message among the whole messages of the trackr board's export, or None."""
    data = read_file(export_file(case))
    if not data.endswith(b"\r\n/EX\r\n"):
        return None
    found = [m for m in bpq.parse_export(data) if case.sender.marker.encode() in m["raw"]]
    return (data, found[0]) if found else None


def to_export(case):
    """The message goes to Trackr's board and into its export: one routing line of each board,
    Trackr's board's first, each in its own family, stamped within the trip."""
    s, t, h = case.sender, case.trackr, case.home
    stops = [(h, t.call), (t, "SVCOUT")]
    at = carry(case, "%s's message to %s's export" % (s.call, t.call), stops,
               lambda: exported(case) is not None)
    s.times["export"] = at - s.times["sent"]
    data, m = exported(case)
    check(len(bpq.parse_export(data)) == 1, "the export holds more than the message: %r" % data)
    check(m["sender"] == s.call and m["to"] == "ECHO" and m["title"] == s.title.encode(),
          "%s's message in the export: %r" % (s.call, m["raw"]))
    stations = [fwd.route_station(r) for r in m["r_lines"]]
    want = [(t.kind, t.call, t.haddr.split(".", 1)[1]), (h.kind, h.call, h.haddr.split(".", 1)[1])]
    check(stations == want, "the export's routing lines %r are not one for each board, in its "
          "own family, %s's first (%r)" % (m["r_lines"], t.call, want))
    minutes = minutes_between(case.sent_at, time.time())
    stamps = [re.match(rb"R:(\d{6}/\d{4})Z", r).group(1).decode() for r in m["r_lines"]]
    check(all(st in minutes for st in stamps), "the routing lines' stamps %r are not of the "
          "minutes of the trip %r" % (stamps, sorted(minutes)))
    body = m["raw"].split(b"\r\n")
    check(all(l.encode() in body for l in s.body if l), "the export lost the body: %r" % m["raw"])
    case.log("the export after %.1f s:\n    %s" % (
        s.times["export"], "\n    ".join(data.decode("latin-1").split("\r\n"))))
    return data


# --------------------------------------------------------------------------
# Trackr
# --------------------------------------------------------------------------

def expected_import(case, args, export, replies):
    """The replies trackr-board must hand the board, built from the export alone: for each
    message, to the sender at the home its last routing line names, from Trackr's board,
    greeting by first name, the stamp line and every routing line. The stamp is the one thing
    taken from the replies, once it is known to be a minute of the run."""
    version = subprocess.run([args.trackr, "--version"], capture_output=True,
                             check=True).stdout.strip()
    version = re.search(rb"\((.*)\)$", version).group(1) if version.endswith(b")") else version
    t = case.trackr.call.encode()
    stamps = re.findall(rb"Your message to ECHO @ %s was processed on (\d{6}/\d{4})\r\n" % t,
                        replies)
    check(len(stamps) == 1 and stamps[0].decode() in case.trackr_minutes,
          "the stamp lines %r are not one minute of the run %r"
          % (stamps, sorted(case.trackr_minutes)))
    (m,) = bpq.parse_export(export)
    _, call, address = fwd.route_station(m["r_lines"][-1])
    body = [b"Hello, %s" % case.sender.name.encode(),
            b"Your message to ECHO @ %s was processed on %s" % (t, stamps[0]),
            b"And was handled by the following stations at the Date/Time indicated below"]
    body += [r[len(b"R:"):] for r in m["r_lines"]]
    body += [b"", version + SIGNATURE]
    head = [b"SP %s@%s.%s < %s" % (m["sender"].encode(), call.encode(), address.encode(), t),
            b"Trackr reply"]
    return lines(*head, *body, b"/EX"), lines(*body)


def run_trackr(case, args, runtime, export):
    """One trackr-board run on the export, archiving it and feeding the paths store, and the
    import file's bytes as it placed them, read before the board takes them."""
    t = case.trackr
    if t.kind == "fbb":
        # The board takes its import at second 0: far enough from it to read the import after.
        fbb.wait_for(lambda: 2 <= time.localtime().tm_sec <= 50, 60,
                     "a quiet second of the minute", 0.2)
        export_path, import_path = t.board.export_file, t.board.import_file
    else:
        export_path, import_path = case.echo.export_file, case.echo.import_file
    trackr_dir = os.path.join(case.work, "trackr")
    os.mkdir(trackr_dir)
    with open(os.path.join(trackr_dir, "PARMS.QX"), "wb") as f:
        f.write(b"QX_SIGN=%s\r\n" % t.call.encode())
    case.archive = os.path.join(case.work, "archive")
    case.paths_db = os.path.join(case.work, "paths.db")
    command = [args.wrapper, "--trackr", args.trackr, "--dir", trackr_dir,
               "--export", export_path, "--import", import_path, "--archive", case.archive,
               "--paths-db", case.paths_db, "--paths", args.paths, "--board", t.kind]
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env.pop("SAMAPI", None)
    began = time.time()
    started = time.monotonic()
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=60)
    ended = time.monotonic()
    # Read at once: LinBPQ's script imports it within seconds.
    try:
        with open(import_path, "rb") as f:
            replies = f.read()
    except FileNotFoundError:
        replies = None
    case.trackr_minutes = {time.strftime("%y%m%d/%H%M", time.localtime(x))
                           for x in (began, time.time())}
    check(result.returncode == 0, "trackr-board failed (%d): %s"
          % (result.returncode, result.stderr))
    check(replies is not None, "%s took its import before the test could read it" % t.call)
    case.sender.times["trackr"] = ended - started
    case.handed_at = ended
    case.log("trackr-board ran %.2f s (--board %s) and handed %d bytes to %s" % (
        ended - started, t.kind, len(replies), import_path))
    check(b"/EX" not in read_file(export_path), "the export was not taken")
    want, case.reply_body = expected_import(case, args, export, replies)
    check(replies == want, "the import is not the reply expected:\n%r\nexpected:\n%r"
          % (replies, want))
    case.log("the import, whole, as expected:\n    %s"
             % "\n    ".join(replies.decode("latin-1").split("\r\n")))


def paths_report(case, args, export):
    """The batch the wrapper archived, ingested into the paths store, gives the link from the
    home board to Trackr's, its two ends read from the two families of routing line."""
    archived = sorted(os.listdir(case.archive))
    check(len(archived) == 1 and re.match(r"ECHO\.IN-\d{8}-\d{6}-\d+$", archived[0]),
          "the archive holds %r" % archived)
    with open(os.path.join(case.archive, archived[0]), "rb") as f:
        check(f.read() == export, "the archived batch is not the export Trackr answered")
    shown = {}
    for form in ("json", "text"):
        out = os.path.join(case.work, "report." + form)
        result = subprocess.run([args.paths, "report", "--db", case.paths_db, "--format", form,
                                 "--board", case.trackr.call, "--out", out],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
        check(result.returncode == 0, "trackr-paths report --format %s failed (%d): %s"
              % (form, result.returncode, result.stderr))
        with open(out, "rb") as f:
            shown[form] = f.read().decode("utf-8")
    report = json.loads(shown["json"])
    h, t = case.home, case.trackr
    links = {(l["from"], l["to"]): l["count"] for l in report["links"]}
    check(links == {(h.call, t.call): 1}, "the report's links are %r, not %s -> %s once"
          % (links, h.call, t.call))
    stations = {s["call"]: s["address"] for s in report["stations"]}
    want = {n.call: n.haddr.split(".", 1)[1] for n in (h, t)}
    check(stations == want, "the report's stations are %r, not %r" % (stations, want))
    check(report["unparsed"] == [], "routing lines the store could not read: %r"
          % report["unparsed"])
    check(re.search(r"^\s*%s\s.*%s\s+1\s" % (h.call, t.call), shown["text"], re.M),
          "the text report shows no link %s -> %s:\n%s" % (h.call, t.call, shown["text"]))
    case.log("the paths report shows %s (%s) -> %s (%s):\n%s"
             % (h.call, h.kind, t.call, t.kind, shown["text"]))


# --------------------------------------------------------------------------
# the reply home
# --------------------------------------------------------------------------

def lists_reply(case):
    s, h = case.sender, case.home
    if h.kind == "fbb":
        tn = fbb.login(h.board, s.call, s.password)
        try:
            listing = fbb.parse_list(tn.cmd("LM", fbb.BBS_PROMPT, 20))
        finally:
            fbb.logout(tn)
        return any(m["to"] == s.call and m["subject"] == "Trackr reply" for m in listing)
    return any(m["to"] == s.call and m["title"] == "Trackr reply"
               for m in bpq.list_messages(h.board, s.call, s.password))


def home(case):
    """Trackr's board takes its import and routes the reply home, where its user reads it:
    the text Trackr wrote, from the greeting to the signature, line for line."""
    s, t, h = case.sender, case.trackr, case.home
    import_path = t.board.import_file if t.kind == "fbb" else case.echo.import_file
    fbb.wait_for(lambda: not os.path.exists(import_path), 90,
                 "%s to take its import" % t.call, 0.1)
    taken = time.monotonic()
    # FBB's routing line, in the reply's text, holds the BID of the message the home board sent.
    case.needles = (b"Your message to ECHO @", b"$:" + s.bid.encode())
    at = carry(case, "the reply to %s, home at %s" % (s.call, h.call), [(t, h.call), (h, None)],
               lambda: h.holds(*case.needles) and lists_reply(case))
    s.times["home"] = at - case.handed_at
    s.times["taken"] = taken - case.handed_at
    if h.kind == "fbb":
        mine = [m for m in fbb.read_messages(h.board, s.call, s.password)
                if m["subject"] == "Trackr reply"]
        titled = b"\r\nSubject     : Trackr reply\r\n"
    else:
        mine = [m for m in bpq.read_messages(h.board, s.call, s.password)
                if m["title"] == "Trackr reply"]
        titled = b"\r\nTitle: Trackr reply\r\n"
    check(len(mine) == 1, "%s reads %d replies at home, not one" % (s.call, len(mine)))
    text = mine[0]["text"]
    case.log("%s reads at home on %s:\n    %s" % (s.call, h.call, "\n    ".join(
        text.decode("latin-1").split("\r\n"))))
    check(titled in text, "%s's reply is not titled Trackr reply: %r" % (s.call, text))
    check(b"\r\n" + case.reply_body in text, "%s reads at home:\n%r\nnot what Trackr wrote:\n%r"
          % (s.call, text, case.reply_body))


# --------------------------------------------------------------------------
# the run
# --------------------------------------------------------------------------

def run_case(case, args, runtime):
    start_fbb(case)
    send(case)
    export = to_export(case)
    run_trackr(case, args, runtime, export)
    paths_report(case, args, export)
    home(case)


def report():
    fbb.log("figures, in seconds (FBB's passes forced with console FW, LinBPQ's every %d s)"
            % INTERVAL)
    print("    %-19s %-6s %-6s %22s %13s %27s %s" % (
        "case", "sender", "home", "send -> in the export", "trackr-board",
        "import -> readable at home", "(of which the board's taking it)"))
    for c in CASES:
        t = c.sender.times
        print("    %-19s %-6s %-6s %22.1f %13.2f %27.1f (%.1f)" % (
            c.label, c.sender.call, c.home.call, t["export"], t["trackr"], t["home"],
            t["taken"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackr", required=True)
    parser.add_argument("--wrapper", required=True)
    parser.add_argument("--callbookd", required=True)
    parser.add_argument("--paths", required=True, help="trackr-paths, run by the wrapper and "
                        "for the report")
    parser.add_argument("--bpq-source", help="LinBPQ's source tarball (default: $%s, else %s)"
                        % (bpq.SOURCE_ENV, bpq.DEFAULT_SOURCE))
    parser.add_argument("--build-dir", help="where LinBPQ is built, once (default: scratch)")
    args = parser.parse_args()
    if not os.path.exists(fbb.XFBBD):
        print("skipped: the FBB board is not installed (sudo apt-get install fbb)")
        return SKIP
    tarball = bpq.source_tarball(args.bpq_source)
    reason = bpq.skip_reason(tarball, args.build_dir)
    if reason:
        print("skipped: %s" % reason)
        return SKIP
    fbb.log("running %s" % fbb.own_network())
    args.trackr, args.wrapper, args.callbookd, args.paths = (
        os.path.abspath(p) for p in (args.trackr, args.wrapper, args.callbookd, args.paths))
    args.work = tempfile.mkdtemp(prefix="trackr-mixed-")
    callbookd = None
    try:
        binary = bpq.build(tarball, args.build_dir or os.path.join(args.work, "build"))
        begun = time.monotonic()
        callbookd, runtime = start_callbookd(
            args.callbookd, args.work, {c.sender.call: c.sender.name for c in CASES})
        for c in CASES:
            c.work = os.path.join(args.work, c.label)
            os.makedirs(c.work)
        # Chosen before the boards start, so that the cases, started at once, never share one.
        ports = set()
        while len(ports) < PORTS_A_CASE * len(CASES):
            ports.add(fbb.free_port())
        ports = sorted(ports)
        for i, c in enumerate(CASES):
            start_linbpq(c, binary, c.work, ports[i * PORTS_A_CASE:(i + 1) * PORTS_A_CASE])
        run_together([lambda c=c: run_case(c, args, runtime) for c in CASES])
        report()
        fbb.log("mixed network passed in %.1f s" % (time.monotonic() - begun))
        return 0
    except (fbb.FbbError, OSError, subprocess.SubprocessError) as error:
        print("mixed network failed: %s" % error, file=sys.stderr)
        for c in CASES:
            if c.fbb_node.board is not None:
                print("[%s] %s's log tail:\n%s" % (c.label, c.fbb_node.call,
                                                   tail(c.fbb_node.board.log_file)),
                      file=sys.stderr)
            if c.bpq_node.board is not None:
                print("[%s] %s's BBS log tail:\n%s" % (
                    c.label, c.bpq_node.call,
                    c.bpq_node.board.bbs_log()[-3000:].decode("latin-1")), file=sys.stderr)
        print("callbookd's log:\n%s" % tail(os.path.join(args.work, "callbookd.log")),
              file=sys.stderr)
        return 1
    finally:
        stops = []
        for c in CASES:
            for n in (c.fbb_node, c.bpq_node):
                if n.board is not None:
                    stops.append(n.board.stop)
        # LinBPQ takes some seconds to close its links: every board at once.
        run_together(stops)
        for c in CASES:
            if c.fbb_node.board is not None:
                shutil.rmtree(c.fbb_node.board.tree, ignore_errors=True)
        if callbookd is not None:
            stop_process(callbookd)
        shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
