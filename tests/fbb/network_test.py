#!/usr/bin/env python3
"""Trackr on a network of real boards: three private FBB boards on one machine, linked in a chain
by FBB's own forwarding over telnet on loopback,

    A (runs Trackr) -- C -- B

A user of C and a user of B each send a message to ECHO at A. It reaches A's export with the
routing line of every board it passed (two for C's user, three for B's), trackr-board runs Trackr
on it with callbookd at hand, hands the replies to A's import, and A routes each reply home, where
its user reads it over telnet: the greeting by first name, the stamp line and every routing line
as the boards wrote them, in order. Each leg is timed.

With --paths, each board then reads its own message store into a paths store of its own and
shares its paths (trackr-board --share) as a bulletin that FBB floods to its neighbours; A reads
the bulletins from its store, and its report shows the links it never saw itself (the replies'
way home), each marked as reported by the boards that saw it.

    network_test.py --trackr PROGRAM --wrapper TRACKR-BOARD --callbookd PROGRAM [--tick-only]

The test forces each forward pass (console FW) as soon as a message is on a board; --tick-only
leaves it to the boards' minute ticks, to measure their own pace (some minutes).

Exit status 0 when every reply came home whole, 77 when fbb is not installed (the test is
skipped), 1 on a failure. Every process it starts is stopped, whatever happens.
"""

import argparse
import csv
import html
import io
import json
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fbb_board as fbb  # noqa: E402
from drivers import check, run_together, start_callbookd, stop_process, tail  # noqa: E402

SKIP = 77
SIGNATURE = b" written by the Trackr developers for packet-radio bulletin boards"


class Node:
    """One board of the chain."""

    def __init__(self, key, call, haddr):
        self.key, self.call, self.haddr = key, call, haddr
        self.board = None


class Sender:
    """A user of a board who sends to ECHO at A."""

    def __init__(self, call, home, name, password):
        self.call, self.home, self.name, self.password = call, home, name, password
        self.marker = "route check " + fbb.random_lower(10)
        self.title = "where does my mail go"
        self.body = ["Hello ECHO,", self.marker, "", "73 de " + call]
        self.mid = None
        self.times = {}


# The chain, from the board that runs Trackr outwards.
CHAIN = [Node("A", "N0AAA", "N0AAA.#CT.CT.USA.NOAM"),
         Node("C", "N0CCC", "N0CCC.#NJ.NJ.USA.NOAM"),
         Node("B", "N0BBB", "N0BBB.#EPA.PA.USA.NOAM")]
NODES = {n.key: n for n in CHAIN}
SENDERS = [Sender("N0CAR", NODES["C"], "Carol", "carol" + fbb.random_lower(4)),
           Sender("N0BOB", NODES["B"], "Bob", "bob" + fbb.random_lower(4))]
FORCE_AGAIN = 20    # seconds before a forward pass forced in vain is forced again
AREA = "WW"         # the area the boards share their paths in, flooded to every neighbour
# Seconds a leg may take: with each pass forced a message moves in seconds; at the boards' own
# pace each hop waits for a minute tick, and the import for A's second 0.
LEG_TIMEOUT = {True: 120, False: 300}


def path(from_node, to_node):
    """The boards a message passes from one board of the chain to another, both ends included."""
    i, j = CHAIN.index(from_node), CHAIN.index(to_node)
    step = 1 if j >= i else -1
    return CHAIN[i:j + step if j + step >= 0 else None:step]


# --------------------------------------------------------------------------
# building the network
# --------------------------------------------------------------------------

def start_network(root):
    """Starts the three boards, each a user of its neighbours (flags B and M, a password of its
    own for each link) and forwarding to them once a minute, and makes the senders their users."""
    ports = set()
    while len(ports) < 2 * len(CHAIN):
        ports.add(fbb.free_port())
    ports = sorted(ports, key=lambda _: random.random())
    for n in CHAIN:
        n.telnet_port, n.console_port = ports.pop(), ports.pop()
    # link_password[(X, Y)]: what X logs in with at Y
    link_password = {}
    for x in CHAIN:
        for y in neighbours(x):
            link_password[(x.key, y.key)] = "fw" + fbb.random_lower(8)
    for n in CHAIN:
        partners = []
        for y in neighbours(n):
            beyond = [m.call for m in beyond_of(n, y)]
            partners.append(fbb.Partner(y.call, y.telnet_port, n.call,
                                        link_password[(n.key, y.key)], beyond,
                                        areas=[AREA]))
        n.board = fbb.start_board("%s-%s" % (root, n.key.lower()), n.call, n.call,
                                  haddr=n.haddr, console_port=n.console_port,
                                  telnet_port=n.telnet_port, partners=partners,
                                  file_forward=(n is CHAIN[0]), release=["PATHS"])
        fbb.log("board %s (%s) up: telnet 127.0.0.1:%d, console %d; forwards to %s"
                % (n.key, n.haddr, n.telnet_port, n.console_port,
                   ", ".join("%s (for %s)" % (p.call, " ".join([p.call] + p.routes))
                             for p in partners)))

    def users_of(n):
        for y in neighbours(n):
            fbb.add_user(n.board, y.call, link_password[(y.key, n.key)], flags="BM")
        for s in SENDERS:
            if s.home is n:
                fbb.add_user(n.board, s.call, s.password)
    # The user editor wants a second between lines: one console per board, all at once.
    run_together([lambda n=n: users_of(n) for n in CHAIN])
    fbb.log("users made: the neighbours with flags B and M, the senders with M")


def neighbours(n):
    i = CHAIN.index(n)
    return [CHAIN[j] for j in (i - 1, i + 1) if 0 <= j < len(CHAIN)]


def beyond_of(n, y):
    """The boards past neighbour y, seen from n: their mail goes through y."""
    i, j = CHAIN.index(n), CHAIN.index(y)
    return CHAIN[j + 1:] if j > i else CHAIN[:j][::-1]


# --------------------------------------------------------------------------
# moving mail along
# --------------------------------------------------------------------------

def holds(node, *needles):
    """Whether one of the board's message files holds every needle: a board writes the file as
    the message arrives, so this tells where a message has got to without asking the board."""
    for name in glob.glob(os.path.join(node.board.tree, "var", "mail", "mail*", "m_*.mes")):
        try:
            with open(name, "rb") as f:
                data = f.read()
        except OSError:
            continue
        if all(n in data for n in needles):
            return True
    return False


class Trip:
    """A message on its way along `stops`: [(node, what that board's FW is to forward to, or
    None where the trip ends)]. at(node) tells whether the message is on that board, done()
    whether it is where it goes."""

    def __init__(self, name, stops, at, done):
        self.name, self.stops, self.at, self.done = name, stops, at, done
        self.reached = None
        self.forced = {}


def carry(trips, timeout, force=True):
    """Waits until every trip is done, forcing the forward pass (console FW) of the board each
    message has reached instead of waiting for that board's minute tick (unless `force` is
    false); a pass forced before the board had routed the message is forced again. Returns the
    trips, each with .reached set."""
    end = time.monotonic() + timeout
    while True:
        now = time.monotonic()
        for trip in trips:
            if trip.reached is not None:
                continue
            if trip.done():
                trip.reached = time.monotonic()
                fbb.log("%s: arrived" % trip.name)
                continue
            for i in range(len(trip.stops) - 1, -1, -1):
                node, target = trip.stops[i]
                if trip.at(node):
                    if force and target and now - trip.forced.get(i, -FORCE_AGAIN) >= FORCE_AGAIN:
                        fbb.log("%s: on board %s, forcing FW %s" % (trip.name, node.key, target))
                        fbb.console_commands(node.board, ["FW %s" % target])
                        trip.forced[i] = time.monotonic()
                    break
        if all(t.reached is not None for t in trips):
            return trips
        for n in CHAIN:
            n.board.check_alive()
        check(time.monotonic() < end, "not arrived after %d s: %s" % (
            timeout, ", ".join(t.name for t in trips if t.reached is None)))
        time.sleep(0.5)


def exported(sender, data):
    """Sender's message among the complete messages of A's export, or None."""
    for m in fbb.parse_export(data):
        if m["mid"] == sender.mid:
            return m
    return None


def lists_reply(sender):
    """Whether the sender, logged in at home, finds a reply in the list of their mail."""
    tn = fbb.login(sender.home.board, sender.call, sender.password)
    try:
        listing = fbb.parse_list(tn.cmd("LM", fbb.BBS_PROMPT, 20))
    finally:
        fbb.logout(tn)
    return any(m["to"] == sender.call and m["subject"] == "Trackr reply" for m in listing)


# --------------------------------------------------------------------------
# the run
# --------------------------------------------------------------------------

def send_to_echo():
    a = CHAIN[0]
    for s in SENDERS:
        _, s.mid = fbb.send_message(s.home.board, s.call, s.password, "ECHO @ %s" % a.haddr,
                                    s.title, s.body)
        s.times["sent"] = time.monotonic()
        fbb.log("%s sent SP ECHO @ %s on board %s: %s" % (s.call, a.haddr, s.home.key, s.mid))


def to_export(force):
    a = CHAIN[0]
    trips = []
    for s in SENDERS:
        stops = path(s.home, a)
        trips.append(Trip(
            "%s's message to A's export" % s.call,
            [(n, nxt.call) for n, nxt in zip(stops, stops[1:])] + [(a, "SVCOUT")],
            lambda n, s=s: holds(n, s.marker.encode()),
            lambda s=s: exported(s, fbb.read_export(a.board)) is not None))
    carry(trips, LEG_TIMEOUT[force], force)
    for s, trip in zip(SENDERS, trips):
        s.times["export"] = trip.reached - s.times["sent"]
    data = fbb.read_export(a.board)
    messages = {s.call: exported(s, data) for s in SENDERS}
    for s in SENDERS:
        m = messages[s.call]
        stations = path(s.home, a)[::-1]
        check(m["sender"] == s.call and m["title"] == s.title.encode(),
              "%s's message in A's export: %r" % (s.call, m["raw"]))
        # One routing line for each board it passed, the last one first.
        check(len(m["r_lines"]) == len(stations) and all(
            re.match(rb"R:\d{6}/\d{4}Z @:%s " % re.escape(n.haddr.encode()), r)
            for r, n in zip(m["r_lines"], stations)),
            "%s's message reached A with the routing lines %r, not one for each of %s"
            % (s.call, m["r_lines"], " ".join(n.key for n in stations)))
        fbb.log("%s's message in A's export after %.1f s, with %d routing lines:\n    %s"
                % (s.call, s.times["export"], len(m["r_lines"]),
                   "\n    ".join(m["raw"].decode("latin-1").split("\r\n"))))
    return data


def run_trackr(args, trackr_dir, runtime, export):
    """One trackr-board run on A's export, and the import file's bytes as it handed them to the
    board, read before the board takes them (at second 0 of a minute)."""
    a = CHAIN[0].board
    # Far enough from second 0 that the import is still there to read afterwards.
    fbb.wait_for(lambda: 2 <= time.localtime().tm_sec <= 50, 60, "a quiet second of the minute",
                 0.2)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env.pop("SAMAPI", None)
    minutes = {time.strftime("%y%m%d/%H%M")}
    started = time.monotonic()
    paths = []
    if args.paths:
        paths = ["--archive", args.archive, "--paths-db", args.paths_db, "--paths", args.paths]
    result = subprocess.run([args.wrapper, "--trackr", args.trackr, "--dir", trackr_dir,
                             "--export", a.export_file, "--import", a.import_file] + paths,
                            env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=60)
    ended = time.monotonic()
    minutes.add(time.strftime("%y%m%d/%H%M"))
    check(result.returncode == 0, "trackr-board failed (%d): %s"
          % (result.returncode, result.stderr))
    check(os.path.exists(a.import_file), "A took its import before the test could read it")
    with open(a.import_file, "rb") as f:
        replies = f.read()
    fbb.log("trackr-board ran %.2f s and handed %d bytes to A's import"
            % (ended - started, len(replies)))
    for s in SENDERS:
        s.times["trackr"] = ended - started
        s.times["handed"] = ended
    check(b"/EX" not in fbb.read_export(a), "the export was not taken: %r"
          % fbb.read_export(a))
    check_replies(args, replies, export, minutes)


def paths_reports(args, export):
    """The batch the wrapper archived, ingested into the paths store, gives the links the
    messages took in every format of the report: N0BBB -> N0CCC once, N0CCC -> N0AAA twice."""
    archived = sorted(os.listdir(args.archive))
    check(len(archived) == 1 and re.match(r"ECHO\.IN-\d{8}-\d{6}-\d+$", archived[0]),
          "the archive holds %r" % archived)
    with open(os.path.join(args.archive, archived[0]), "rb") as f:
        check(f.read() == export, "the archived batch is not the export Trackr answered")
    want = {(x.call, y.call): 0 for x, y in zip(CHAIN[1:], CHAIN)}
    for s in SENDERS:
        for lower, upper in zip(path(s.home, CHAIN[0]), path(s.home, CHAIN[0])[1:]):
            want[(lower.call, upper.call)] += 1
    shown = {}
    for form in ("json", "csv", "text", "html"):
        out = os.path.join(os.path.dirname(args.archive), "report." + form)
        result = subprocess.run([args.paths, "report", "--db", args.paths_db, "--format", form,
                                 "--board", CHAIN[0].call, "--out", out],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
        check(result.returncode == 0, "trackr-paths report --format %s failed (%d): %s"
              % (form, result.returncode, result.stderr))
        with open(out, "rb") as f:
            shown[form] = f.read().decode("utf-8")
    links = {(l["from"], l["to"]): l["count"] for l in json.loads(shown["json"])["links"]}
    check(links == want, "the JSON report's links are %r, not %r" % (links, want))
    rows = list(csv.DictReader(io.StringIO(shown["csv"])))
    check({(r["from"], r["to"]): int(r["count"]) for r in rows} == want,
          "the CSV report's links: %r" % rows)
    for (lower, upper), count in want.items():
        check(re.search(r"^\s*%s\s.*%s\s+%d\s" % (lower, upper, count), shown["text"], re.M),
              "the text report shows no link %s -> %s (%d):\n%s"
              % (lower, upper, count, shown["text"]))
        # Graphviz writes the "-" of an id as a character reference, as a browser reads it.
        check('id="edge-%s-%s"' % (lower, upper) in html.unescape(shown["html"]),
              "the HTML report draws no link %s -> %s" % (lower, upper))
    fbb.log("the archived batch, ingested, shows the links %s in every format:\n%s"
            % (", ".join("%s -> %s (%d)" % (k[0], k[1], v) for k, v in want.items()),
               shown["text"]))


def check_replies(args, replies, export, minutes):
    """The import file, whole: one reply to each sender, in the order of the export, each
    addressed to the sender at the home board its routing lines name, greeting them by name and
    listing every routing line as the boards wrote it."""
    # "trackr 2.13 (Trackr   V2.13Ab)": the identification the replies carry is in parentheses.
    version = subprocess.run([args.trackr, "--version"], capture_output=True,
                             check=True).stdout.strip()
    version = re.search(rb"\((.*)\)$", version).group(1) if version.endswith(b")") else version
    stamps = re.findall(rb"Your message to ECHO @ %s was processed on (\d{6}/\d{4})\r\n"
                        % CHAIN[0].call.encode(), replies)
    check(stamps and all(st.decode() in minutes for st in stamps),
          "the stamp lines %r are not of the minutes of the run %r" % (stamps, sorted(minutes)))
    names = {s.call: s for s in SENDERS}
    expected = b""
    for m, stamp in zip(fbb.parse_export(export), stamps):
        s = names[m["sender"]]
        lines = [b"SP %s@%s < %s" % (s.call.encode(), s.home.haddr.encode(),
                                     CHAIN[0].call.encode()),
                 b"Trackr reply",
                 b"Hello, %s" % s.name.encode(),
                 b"Your message to ECHO @ %s was processed on %s" % (CHAIN[0].call.encode(),
                                                                       stamp),
                 b"And was handled by the following stations at the Date/Time indicated below"]
        lines += [r[len(b"R:"):] for r in m["r_lines"]]
        lines += [b"", version + SIGNATURE, b"/EX"]
        expected += b"".join(line + b"\r\n" for line in lines)
        s.reply_body = b"".join(line + b"\r\n" for line in lines[2:-1])
    check(replies == expected, "A's import is not the replies expected:\n%r\nexpected:\n%r"
          % (replies, expected))
    for line in re.findall(rb"^SP [^\r\n]*", replies, re.M):
        fbb.log("Trackr's send line: %s" % line.decode())


def home(export, force):
    """A takes its import, each reply goes home along the chain, and its user reads it there."""
    a = CHAIN[0]
    fbb.wait_for(lambda: not os.path.exists(a.board.import_file), 90,
                 "A to take its import file", 0.2)
    taken = time.monotonic()
    fbb.log("A took its import file")
    trips = []
    for s in SENDERS:
        stops = path(a, s.home)
        needles = (b"Your message to ECHO @", b"$:" + s.mid.encode())
        trips.append(Trip(
            "the reply to %s, home at %s" % (s.call, s.home.key),
            [(n, nxt.call) for n, nxt in zip(stops, stops[1:])] + [(s.home, None)],
            lambda n, needles=needles: holds(n, *needles),
            lambda s=s, needles=needles: holds(s.home, *needles) and lists_reply(s)))
    carry(trips, LEG_TIMEOUT[force], force)
    for s, trip in zip(SENDERS, trips):
        s.times["home"] = trip.reached - s.times["handed"]
        s.times["taken"] = taken - s.times["handed"]
    for s in SENDERS:
        mine = [r for r in fbb.read_messages(s.home.board, s.call, s.password)
                if r["subject"] == "Trackr reply"]
        check(len(mine) == 1, "%s reads %d replies at home, not one" % (s.call, len(mine)))
        text = mine[0]["text"]
        fbb.log("%s read at home on %s:\n%s" % (s.call, s.home.key,
                                                 text.decode("latin-1").replace("\r\n", "\n")))
        # What Trackr wrote, from the greeting to its signature, line for line: the stamp line,
        # and every routing line as the boards wrote it (the import was checked against the
        # export's R: lines), in order.
        for line in (b"Hello, %s" % s.name.encode(), b"Your message to ECHO @ %s was processed"
                     b" on " % CHAIN[0].call.encode()) + tuple(
                         r[len(b"R:"):] for r in exported(s, export)["r_lines"]):
            check(b"\r\n" + line in text, "%s's reply lacks %r" % (s.call, line))
        check(b"\r\nSubject     : Trackr reply\r\n" in text,
              "%s's reply is not titled Trackr reply: %r" % (s.call, text))
        check(b"\r\n" + s.reply_body in text,
              "%s reads at home:\n%r\nnot what Trackr wrote:\n%r" % (s.call, text, s.reply_body))


# --------------------------------------------------------------------------
# sharing the paths
# --------------------------------------------------------------------------

def run_paths(args, *words):
    result = subprocess.run([args.paths] + list(words), stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, "trackr-paths %s failed (%d): %s%s"
          % (" ".join(words), result.returncode, result.stdout, result.stderr))
    return result.stdout


def share(args, work, trackr_dir):
    """Each board reads its own message store into its paths store (A's is the one its wrapper
    feeds) and shares its paths: trackr-board --share hands the bulletin to its import, the
    board takes it at second 0 and floods it to its neighbours. Returns the bulletins' trips."""
    for n in CHAIN:
        if n is CHAIN[0]:
            n.share_dir, n.paths_db = trackr_dir, args.paths_db
        else:
            n.share_dir = os.path.join(work, "trackr-" + n.key.lower())
            n.paths_db = os.path.join(work, "paths-%s.db" % n.key.lower())
            os.mkdir(n.share_dir)
            with open(os.path.join(n.share_dir, "PARMS.QX"), "wb") as f:
                f.write(b"QX_SIGN=%s\r\n" % n.call.encode())
        run_paths(args, "ingest", "--db", n.paths_db, n.board.tree)
        fbb.wait_for(lambda n=n: not os.path.exists(n.board.import_file), 90,
                     "board %s to take its import" % n.key, 0.2)
        # Far enough from second 0 that the import is still there to read afterwards.
        fbb.wait_for(lambda: 2 <= time.localtime().tm_sec <= 50, 60,
                     "a quiet second of the minute", 0.2)
        result = subprocess.run([args.wrapper, "--dir", n.share_dir, "--import",
                                 n.board.import_file, "--share", AREA, "--paths-db", n.paths_db,
                                 "--paths", args.paths],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
        check(result.returncode == 0, "trackr-board --share on %s failed (%d): %s"
              % (n.key, result.returncode, result.stderr))
        with open(n.board.import_file, "rb") as f:
            bulletin = f.read()
        check(bulletin.startswith(b"SB PATHS @ %s < %s\r\n" % (AREA.encode(), n.call.encode()))
              and b"\r\nTrackr paths 1\r\nfrom %s at " % n.call.encode() in bulletin
              and bulletin.endswith(b"\r\n/EX\r\n"),
              "board %s's import is no bulletin of its paths: %r" % (n.key, bulletin))
        fbb.log("board %s shares %d bytes:\n    %s" % (n.key, len(bulletin), "\n    ".join(
            bulletin.decode("ascii").split("\r\n"))))
    trips = []
    for n in CHAIN:
        marker = b"\nfrom %s at " % n.call.encode()
        far = CHAIN[-1] if n is CHAIN[0] else CHAIN[0]
        stops = path(n, far)
        trips.append(Trip("%s's bulletin to %s" % (n.key, far.key),
                          [(m, nxt.call) for m, nxt in zip(stops, stops[1:])] + [(far, None)],
                          lambda m, marker=marker: holds(m, marker),
                          lambda far=far, marker=marker: holds(far, marker)))
    return trips


def learnt(args, force, trips):
    """The bulletins forwarded, A reads them from its store: its report shows the links it never
    saw itself (A > C and C > B, the replies' way home), each marked as reported by the boards
    whose paths took it, beside its own links, marked as seen there."""
    carry(trips, LEG_TIMEOUT[force], force)
    a = CHAIN[0]
    summary = run_paths(args, "ingest", "--db", args.paths_db, a.board.tree)
    check(re.search(r"^bulletins read: +2$", summary, re.M),
          "A's ingest read not the bulletins of B and C:\n%s" % summary)
    out = os.path.join(os.path.dirname(args.archive), "network.")
    shown = {}
    for form in ("json", "csv", "text"):
        run_paths(args, "report", "--db", args.paths_db, "--board", a.call, "--format", form,
                  "--out", out + form)
        with open(out + form, "rb") as f:
            shown[form] = f.read().decode("utf-8")
    calls = {n.key: n.call for n in CHAIN}
    reported = {(calls["A"], calls["C"]): [calls["B"], calls["C"]],
                (calls["C"], calls["B"]): [calls["B"]]}
    links = json.loads(shown["json"])["links"]
    got = {(l["from"], l["to"]): l["reported_by"] for l in links if not l["seen_here"]}
    check(got == reported, "A's report has the reported links %r, not %r" % (got, reported))
    own = {(l["from"], l["to"]) for l in links if l["seen_here"]}
    check(own == {(calls["C"], calls["A"]), (calls["B"], calls["C"])},
          "A's report has its own links %r" % own)
    rows = {(r["from"], r["to"]): (r["seen_here"], r["reported_by"])
            for r in csv.DictReader(io.StringIO(shown["csv"]))}
    for (lower, upper), by in reported.items():
        check(rows.get((lower, upper)) == ("false", " ".join(by)),
              "the CSV report's row for %s -> %s: %r" % (lower, upper, rows.get((lower, upper))))
        check(re.search(r"^ %s\s+%s\s.*\s%s$" % (lower, upper, ",".join(by)), shown["text"], re.M),
              "the text report lists no reported link %s -> %s by %s:\n%s"
              % (lower, upper, ",".join(by), shown["text"]))
    check("\nLinks other boards reported (not seen here" in shown["text"],
          "the text report has no section of reported links:\n%s" % shown["text"])
    fbb.log("A learnt from the bulletins %s:\n%s" % (", ".join(
        "%s -> %s (reported by %s)" % (k[0], k[1], ", ".join(v)) for k, v in reported.items()),
        shown["text"]))


def report(force):
    fbb.log("figures, in seconds (%s)" % (
        "each forward pass forced with console FW as soon as the message was on the board"
        if force else "no pass forced: each board forwards at its own minute tick"))
    print("    %-6s %-4s %22s %13s %27s %s" % (
        "sender", "home", "send -> in A's export", "trackr-board", "import -> readable at home",
        "(of which A's wait for second 0)"))
    for s in SENDERS:
        print("    %-6s %-4s %22.1f %13.2f %27.1f (%.1f)" % (
            s.call, s.home.key, s.times["export"], s.times["trackr"], s.times["home"],
            s.times["taken"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackr", required=True)
    parser.add_argument("--wrapper", required=True)
    parser.add_argument("--callbookd", required=True)
    parser.add_argument("--paths", help="trackr-paths: the wrapper archives the batch and "
                        "feeds the paths store, whose reports must show the links")
    parser.add_argument("--tick-only", action="store_true",
                        help="force no forward pass, to measure the boards' own pace")
    args = parser.parse_args()
    if not os.path.exists(fbb.XFBBD):
        print("skipped: the FBB board is not installed (sudo apt-get install fbb)")
        return SKIP
    where = fbb.own_network()
    fbb.log("running %s" % where)
    args.trackr, args.wrapper, args.callbookd = (
        os.path.abspath(p) for p in (args.trackr, args.wrapper, args.callbookd))
    if args.paths:
        args.paths = os.path.abspath(args.paths)

    begun = time.monotonic()
    # The board lower-cases paths and crashes on long ones: short, lower-case trees.
    root = "/tmp/fbb-" + fbb.random_lower(8)
    work = tempfile.mkdtemp(prefix="trackr-net-")
    trackr_dir = os.path.join(work, "trackr")
    os.mkdir(trackr_dir)
    args.archive = os.path.join(work, "archive")
    args.paths_db = os.path.join(work, "paths.db")
    with open(os.path.join(trackr_dir, "PARMS.QX"), "wb") as f:
        f.write(b"QX_SIGN=%s\r\n" % CHAIN[0].call.encode())
    callbookd = None
    try:
        callbookd, runtime = start_callbookd(
            args.callbookd, work, {s.call: s.name for s in SENDERS}, announce=True)
        start_network(root)
        send_to_echo()
        export = to_export(not args.tick_only)
        run_trackr(args, trackr_dir, runtime, export)
        if args.paths:
            paths_reports(args, export)
        home(export, not args.tick_only)
        if args.paths:
            learnt(args, not args.tick_only, share(args, work, trackr_dir))
        report(not args.tick_only)
        fbb.log("network passed in %.1f s" % (time.monotonic() - begun))
        return 0
    except (fbb.FbbError, OSError, subprocess.SubprocessError) as error:
        print("network failed: %s" % error, file=sys.stderr)
        for n in CHAIN:
            if n.board is not None:
                print("board %s log tail:\n%s" % (n.key, tail(n.board.log_file)), file=sys.stderr)
        print("callbookd's log:\n%s" % tail(os.path.join(work, "callbookd.log")), file=sys.stderr)
        return 1
    finally:
        for n in CHAIN:
            if n.board is not None:
                n.board.stop()
            shutil.rmtree("%s-%s" % (root, n.key.lower()), ignore_errors=True)
        if callbookd is not None:
            stop_process(callbookd)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
