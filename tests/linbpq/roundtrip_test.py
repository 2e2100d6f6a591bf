#!/usr/bin/env python3
"""Trackr beside a real LinBPQ board: a private LinBPQ node with its mail BBS, built from the
upstream source, whose forwarding partner ECHO is a pair of files (the connect script
"IMPORT <import> DELETE|FILE <export>"). A telnet user sends SP ECHO, the script exports it,
trackr-board answers it at once (callbookd at hand, so the greeting has the first name), the
script imports the reply and the user reads it back over telnet; then the activity log is handed
to the operator and the sysop looks for it. Each leg is timed.

    roundtrip_test.py --trackr PROGRAM --wrapper TRACKR-BOARD --callbookd PROGRAM
                      [--bpq-source TARBALL] [--build-dir DIR]

--build-dir is the cache LinBPQ is built into (once; later runs reuse it), a scratch directory
by default. Exit status 0 when the round trip holds, 77 when LinBPQ's source or a package its
build needs is missing (the test is skipped, saying which), 1 on a failure. Every process it
starts is stopped, whatever happens.
"""

import argparse
import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linbpq_board as bpq  # noqa: E402
# linbpq_board puts tests/fbb on the path.
import drivers  # noqa: E402
from drivers import lines, start_callbookd, stop_process  # noqa: E402

SKIP = 77
BOARD = "N0BPQ"
HROUTE = "#LAB.GBR.EURO"
HADDR = "%s.%s" % (BOARD, HROUTE)
SYSOP = ("N0SYS", "sysop" + bpq.fbb_board.random_lower(6))
USER = ("N0USR", "user" + bpq.fbb_board.random_lower(6))
FIRST_NAME = "Ursula"
TITLE = "route check"
BODY = ["Hello ECHO,", "marker " + bpq.fbb_board.random_lower(10), "", "73 de N0USR"]
# Seconds between the partner's script runs: each run imports, then exports. FWDNewImmediately
# stays off: it would put a new message off by 2 to 31 s, at random, where the interval's tick
# takes it within INTERVAL.
INTERVAL = 4
LEG_TIMEOUT = 60
SIGNATURE = b" written by the Trackr developers for packet-radio bulletin boards"

# A failed check is a BpqError, which main() catches.
check = functools.partial(drivers.check, error=bpq.BpqError)


# --------------------------------------------------------------------------
# the programs beside the board
# --------------------------------------------------------------------------

class Wrapper:
    """trackr-board as this test runs it: one place builds its command line."""

    def __init__(self, program, trackr_dir, import_file, runtime):
        self.program, self.trackr_dir, self.import_file = program, trackr_dir, import_file
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        self.env.pop("SAMAPI", None)

    def command(self, *extra):
        # LinBPQ's conventions: no lock files, the operator is SYSOP.
        return [self.program, "--dir", self.trackr_dir, "--import", self.import_file,
                "--board", "linbpq"] + list(extra)

    def run(self, *extra):
        command = self.command(*extra)
        started = time.monotonic()
        result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=60)
        bpq.log("%s: status %d in %.2f s%s" % (
            " ".join(command), result.returncode, time.monotonic() - started,
            "".join("\n    " + l for l in (result.stdout + result.stderr).splitlines())))
        check(result.returncode == 0, "trackr-board %s failed (%d): %s"
              % (" ".join(extra), result.returncode, result.stderr))
        return result


# --------------------------------------------------------------------------
# the legs
# --------------------------------------------------------------------------

def send(board, partner):
    # The partner's first script run comes some seconds after the start, the later ones every
    # interval: the export it leaves (empty) says the runs have begun.
    bpq.wait_for(lambda: os.path.exists(partner.export_file), LEG_TIMEOUT,
                 "the partner's first script run (an empty %s)" % partner.export_file, 0.1)
    check(bpq.read_export(partner.export_file) == b"", "the export holds %r before any message"
          % bpq.read_export(partner.export_file))
    number, bid = bpq.send_message(board, USER[0], USER[1], "ECHO", TITLE, BODY)
    sent = time.monotonic()
    bpq.log("%s sent SP ECHO: message %d, BID %s" % (USER[0], number, bid))
    return number, bid, sent


def exported(partner, number, bid):
    """Waits until the export holds the message whole, as a path unit would see it appear, and
    checks it: the send line, the title, the board's routing line and the body."""
    data = bpq.wait_for(lambda: bpq.whole(bpq.read_export(partner.export_file))
                        and bpq.read_export(partner.export_file), LEG_TIMEOUT,
                        "%s's message in %s" % (USER[0], partner.export_file), 0.05)
    at = time.monotonic()
    messages = bpq.parse_export(data)
    check(len(messages) == 1, "the export holds %d messages: %r" % (len(messages), data))
    m = messages[0]
    stamp = re.match(rb"R:(\d{6}/\d{4})Z \S+ (LinBPQ\S+)$", m["r_lines"][0]) \
        if m["r_lines"] else None
    check(stamp, "the export's routing lines: %r" % m["r_lines"])
    # The board's routing line names the message's number, the BBS with its hierarchical
    # route and its version (LinBPQ6.0.25); an empty line follows, as the message began here.
    want = lines(b"SP ECHO < %s $%s" % (USER[0].encode(), bid.encode()), TITLE.encode(),
                 b"R:%sZ %d@%s %s" % (stamp.group(1), number, HADDR.encode(), stamp.group(2)),
                 b"", *[l.encode() for l in BODY], b"/EX")
    check(data == want, "the export is not the message sent:\n%r\nexpected:\n%r" % (data, want))
    bpq.log("the export, whole:\n    %s" % "\n    ".join(data.decode().split("\r\n")))
    return data, at


def answered(wrapper, partner, export):
    """trackr-board run as soon as the export is whole; the import file's bytes as it placed
    them, copied before the partner's next script run imports and deletes them."""
    minutes = {time.strftime("%y%m%d/%H%M")}
    wrapper.run("--export", partner.export_file)
    try:
        with open(partner.import_file, "rb") as f:
            replies = f.read()
    except FileNotFoundError:
        raise bpq.BpqError("no %s after trackr-board (or the board took it first)"
                           % partner.import_file)
    at = time.monotonic()
    minutes.add(time.strftime("%y%m%d/%H%M"))
    check(bpq.read_export(partner.export_file) == b"",
          "the export was not taken: %r" % bpq.read_export(partner.export_file))
    return replies, minutes, at


def expected_reply(trackr, export, replies, minutes):
    """The reply Trackr owes the export's message, built from the export alone: to the sender
    at the home its routing line names, from the board's call, greeting by first name, the stamp
    line and every routing line. The stamp is the one thing taken from the replies, once it is
    known to be a minute of the run."""
    version = subprocess.run([trackr, "--version"], capture_output=True,
                             check=True).stdout.strip()
    version = re.search(rb"\((.*)\)$", version).group(1) if version.endswith(b")") else version
    stamps = re.findall(rb"Your message to ECHO @ %s was processed on (\d{6}/\d{4})\r\n"
                        % BOARD.encode(), replies)
    check(len(stamps) == 1 and stamps[0].decode() in minutes,
          "the stamp lines %r are not one of the minutes of the run %r" % (stamps, minutes))
    (m,) = bpq.parse_export(export)
    home = re.match(rb"R:\S+ \d+@(\S+) ", m["r_lines"][-1]).group(1)
    body = [b"Hello, %s" % FIRST_NAME.encode(),
            b"Your message to ECHO @ %s was processed on %s" % (BOARD.encode(), stamps[0]),
            b"And was handled by the following stations at the Date/Time indicated below"]
    body += [r[len(b"R:"):] for r in m["r_lines"]]
    body += [b"", version + SIGNATURE]
    head = [b"SP %s@%s < %s" % (m["sender"].encode(), home, BOARD.encode()), b"Trackr reply"]
    return lines(*head, *body, b"/EX"), lines(*body)


def read_back(board, partner, body):
    """The user, logged in before the board takes its import, lists (LM) until the reply is
    there; then reads it: from the board's call, titled Trackr reply, with the body Trackr
    wrote, and stored as that body."""
    tn = bpq.login(board, USER[0], USER[1])
    try:
        bpq.wait_for(lambda: not os.path.exists(partner.import_file), LEG_TIMEOUT,
                     "the board to import and delete %s" % partner.import_file, 0.05)
        taken = time.monotonic()
        listed = []

        def lists_it():
            listed[:] = [m for m in bpq.parse_list(bpq.command(tn, "LM"))
                         if m["title"] == "Trackr reply"]
            return listed
        bpq.wait_for(lists_it, LEG_TIMEOUT, "the reply in %s's LM" % USER[0], 0.2)
        readable = time.monotonic()
    finally:
        bpq.logout(tn)
    check(len(listed) == 1 and listed[0]["to"] == USER[0] and listed[0]["from"] == BOARD,
          "%s's LM lists %r" % (USER[0], listed))
    (shown,) = bpq.read_messages(board, USER[0], USER[1], [listed[0]["number"]])
    text = shown["text"]
    bpq.log("%s reads message %d:\n    %s" % (USER[0], shown["number"],
                                               "\n    ".join(text.decode().split("\r\n"))))
    head = re.match(rb"From: %s\r\nTo: %s\r\nType/Status: P.\r\nDate/Time: [^\r\n]+\r\n"
                    rb"Bid: (\S+)\r\nTitle: Trackr reply\r\n\r\n"
                    % (BOARD.encode(), USER[0].encode()), text)
    check(head, "the reply's header as read: %r" % text[:300])
    # The board shows the stored body, then an empty line and its end line.
    want = b"%s\r\n\r\n[End of Message #%d from %s]\r\n" % (body, shown["number"], BOARD.encode())
    check(text[head.end():] == want, "%s reads:\n%r\nnot what Trackr wrote:\n%r"
          % (USER[0], text[head.end():], want))
    stored = board.message_files().get(shown["number"])
    check(stored == body, "the board's store Mail/m_%06d.mes holds %r, not the body %r"
          % (shown["number"], stored, body))
    return taken, readable


def activity_log(wrapper, board, partner):
    """The activity log handed to the operator and looked for by the sysop. A wrapper that knows
    LinBPQ addresses it to SYSOP, which the sysop's LM lists; one that does not addresses it to
    the board's call as on FBB, and the test says where it went."""
    bpq.wait_for(lambda: not os.path.exists(partner.import_file), LEG_TIMEOUT,
                 "the board to take its last import", 0.05)
    wrapper.run("--log")
    with open(partner.import_file, "rb") as f:
        handed = f.read()
    bpq.log("the activity log as handed:\n    %s" % "\n    ".join(handed.decode().split("\r\n")))
    send_line = re.match(rb"SP (\S+) < (\S+)\r\nTRACKR log >[^\r\n]+\r\n", handed)
    check(send_line and handed.endswith(b"\r\n/EX\r\n"), "the log handed: %r" % handed)
    check(b"  %s@%s %s ** OK **\r\n" % (USER[0].encode(), HADDR.encode(), TITLE.upper().encode())
          in handed, "the log has no entry for %s's message: %r" % (USER[0], handed))
    to = send_line.group(1).decode()
    bpq.wait_for(lambda: not os.path.exists(partner.import_file), LEG_TIMEOUT,
                 "the board to import the log", 0.05)
    everything = []

    def on_board():
        everything[:] = [m for m in bpq.list_messages(board, SYSOP[0], SYSOP[1], "L")
                         if m["title"].startswith("TRACKR log >")]
        return everything
    bpq.wait_for(on_board, LEG_TIMEOUT, "the log on the board", 0.2)
    in_lm = [m for m in bpq.list_messages(board, SYSOP[0], SYSOP[1], "LM")
             if m["title"].startswith("TRACKR log >")]
    bpq.log("the log is on the board as message %d to %s from %s; the sysop's LM %s it"
            % (everything[0]["number"], everything[0]["to"], everything[0]["from"],
               "lists" if in_lm else "does not list"))
    check(to == "SYSOP" and in_lm and in_lm[0]["to"] == "SYSOP",
          "with --board linbpq the log goes to %s, and the sysop's LM lists %r" % (to, in_lm))
    return to, bool(in_lm)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackr", required=True)
    parser.add_argument("--wrapper", required=True)
    parser.add_argument("--callbookd", required=True)
    parser.add_argument("--bpq-source", help="LinBPQ's source tarball (default: $%s, else %s)"
                        % (bpq.SOURCE_ENV, bpq.DEFAULT_SOURCE))
    parser.add_argument("--build-dir", help="where LinBPQ is built, once (default: scratch)")
    args = parser.parse_args()
    args.trackr, args.wrapper, args.callbookd = (
        os.path.abspath(p) for p in (args.trackr, args.wrapper, args.callbookd))
    tarball = bpq.source_tarball(args.bpq_source)
    reason = bpq.skip_reason(tarball, args.build_dir)
    if reason:
        print("skipped: %s" % reason)
        return SKIP
    # First of all: it runs the test again in a network namespace of its own.
    bpq.log("running %s" % bpq.own_network())
    work = tempfile.mkdtemp(prefix="trackr-bpq-")
    board = callbookd = None
    try:
        binary = bpq.build(tarball, args.build_dir or os.path.join(work, "build"))
        begun = time.monotonic()
        trackr_dir, xfer = os.path.join(work, "trackr"), os.path.join(work, "xfer")
        os.mkdir(trackr_dir)
        os.mkdir(xfer)
        with open(os.path.join(trackr_dir, "PARMS.QX"), "wb") as f:
            f.write(b"QX_SIGN=%s\r\n" % BOARD.encode())
        callbookd, runtime = start_callbookd(args.callbookd, work, {USER[0]: FIRST_NAME},
                                             error=bpq.BpqError,
                                             preexec_fn=bpq.dies_with_test)
        # The board keeps the names' letter case: capitals prove it.
        partner = bpq.Partner("ECHO", os.path.join(xfer, "Echo.Out"),
                              os.path.join(xfer, "Echo.In"))
        board = bpq.start_board(binary, os.path.join(work, "bpq"), BOARD, HROUTE, SYSOP,
                                {USER[0]: USER[1]}, [partner], INTERVAL, new_immediately=False)
        bpq.log("LinBPQ up in %.1f s: telnet 127.0.0.1:%d, the partner's script %r every %d s"
                % (board.start_seconds, board.telnet_port, partner.script, INTERVAL))
        wrapper = Wrapper(args.wrapper, trackr_dir, partner.import_file, runtime)

        number, bid, sent = send(board, partner)
        export, export_at = exported(partner, number, bid)
        replies, minutes, handed_at = answered(wrapper, partner, export)
        whole_import, body = expected_reply(args.trackr, export, replies, minutes)
        check(replies == whole_import, "the import trackr-board placed is not the reply "
              "expected:\n%r\nexpected:\n%r" % (replies, whole_import))
        bpq.log("the import, whole, as expected:\n    %s"
                % "\n    ".join(replies.decode().split("\r\n")))
        taken_at, readable_at = read_back(board, partner, body)
        to, in_lm = activity_log(wrapper, board, partner)

        print("figures, in seconds (the partner's script every %d s):" % INTERVAL)
        print("    send -> whole in the export      %6.1f" % (export_at - sent))
        print("    export -> reply in the import    %6.1f  (trackr-board run at once)"
              % (handed_at - export_at))
        print("    import -> readable by the user   %6.1f  (of which the board's taking it "
              "%.1f)" % (readable_at - handed_at, taken_at - handed_at))
        print("    the activity log went to %s%s" % (to, ", listed in the sysop's LM" if in_lm
                                                     else ", not in the sysop's LM"))
        bpq.log("round trip passed in %.1f s" % (time.monotonic() - begun))
        return 0
    # FbbError too: the shared harness raises it where a wait runs out.
    except (bpq.fbb_board.FbbError, OSError, subprocess.SubprocessError) as error:
        print("round trip failed: %s" % error, file=sys.stderr)
        if board is not None:
            print("BBS log tail:\n%s" % board.bbs_log()[-3000:].decode("latin-1"),
                  file=sys.stderr)
        return 1
    finally:
        if board is not None:
            board.stop()
        if callbookd is not None:
            stop_process(callbookd)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
