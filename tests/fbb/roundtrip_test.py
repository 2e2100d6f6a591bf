#!/usr/bin/env python3
"""Trackr beside a real board: a private FBB board on loopback ports, two users who send a
message to ECHO over telnet, the board's export, one trackr-board run, the board's import, and
each user reading the reply back over telnet; then the activity log handed to the operator.

    roundtrip_test.py --trackr PROGRAM --wrapper TRACKR-BOARD [--measure-end-lines]

Exit status 0 when the round trip holds, 77 when fbb is not installed (the test is skipped),
1 on a failure. Every process it starts is stopped, whatever happens.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fbb_board as fbb  # noqa: E402

SKIP = 77
BOARD = "N0BBS"
USERS = {"N0USR": "secret1", "N0TWO": "secret2"}


def check(condition, what):
    if not condition:
        raise fbb.FbbError(what)


def wrapper(args, trackr_dir, board, *extra):
    command = [args.wrapper, "--trackr", args.trackr, "--dir", trackr_dir,
               "--import", board.import_file] + list(extra)
    env = dict(os.environ, XDG_RUNTIME_DIR="/nonexistent/trackr-tests")
    env.pop("SAMAPI", None)
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    fbb.log("trackr-board %s: status %d %s" % (" ".join(extra), result.returncode,
                                               result.stderr.strip()))
    check(result.returncode == 0, "trackr-board %s failed: %s" % (extra, result.stderr))


def taken(board, timeout=90):
    """Waits until the board has read and deleted its import file (second 0 of a minute)."""
    fbb.wait_for(lambda: not os.path.exists(board.import_file), timeout,
                 "the board to take %s" % board.import_file, 0.2)


def listed(board, expect):
    """Waits until every (to, title start) in `expect` is in the board's message list."""
    found = []

    def all_there():
        nonlocal found
        found = fbb.parse_list(fbb.console_commands(board, ["LL 100"]))
        return all(any(m["to"] == to and m["subject"].startswith(title) for m in found)
                   for to, title in expect)
    fbb.wait_for(all_there, 30, "messages %r on the board" % (expect,), 1)
    return found


def round_trip(args, board, trackr_dir):
    for call, password in USERS.items():
        fbb.add_user(board, call, password)
    sent = {
        "N0USR": fbb.send_message(board, "N0USR", USERS["N0USR"], "ECHO", "route check",
                                  ["first line", "second line", "", "last line"]),
        "N0TWO": fbb.send_message(board, "N0TWO", USERS["N0TWO"], "ECHO", "ping", ["hi"]),
    }
    fbb.export_now(board, ["$" + mid for _, mid in sent.values()])

    started = time.monotonic()
    wrapper(args, trackr_dir, board, "--export", board.export_file)
    check(not os.path.exists(board.export_file) or
          b"/EX" not in open(board.export_file, "rb").read(),
          "the export file was not taken")
    replies = open(board.import_file, "rb").read()
    check(replies.count(b"\r\nTrackr reply\r\n") == 2, "two replies handed over: %r" % replies)
    taken(board)
    listed(board, [(call, "Trackr reply") for call in USERS])

    for call, password in USERS.items():
        mine = [m["raw"] for m in fbb.read_messages(board, call, password)
                if b"Trackr reply" in m["raw"]]
        check(len(mine) == 1, "%s reads one reply, not %d" % (call, len(mine)))
        text = mine[0]
        check(b"Your message to ECHO @ %s was processed on " % BOARD.encode() in text,
              "%s's reply names the board: %r" % (call, text))
        # The board's own routing line is among the stations that handled the message.
        check(b" @:%s" % BOARD.encode() in text and b"$:%s_%s" % (
            sent[call][1].split("_")[0].encode(), BOARD.encode()) in text,
            "%s's reply lists the board's routing line: %r" % (call, text))
        fbb.log("%s read the reply back" % call)
    reply_seconds = time.monotonic() - started

    # The activity log to the operator, closed with its end line.
    wrapper(args, trackr_dir, board, "--log")
    taken(board)
    listed(board, [(BOARD, "TRACKR log >")])
    fbb.log("the activity log is on the board for %s" % BOARD)
    return reply_seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackr", required=True)
    parser.add_argument("--wrapper", required=True)
    parser.add_argument("--measure-end-lines", action="store_true")
    args = parser.parse_args()
    if not os.path.exists(fbb.XFBBD):
        print("skipped: the FBB board is not installed (sudo apt-get install fbb)")
        return SKIP
    fbb.log("running %s" % fbb.own_network())

    begun = time.monotonic()
    # The board lower-cases paths and crashes on long ones: a short, lower-case tree.
    tree = "/tmp/fbb-" + fbb.random_lower(8)
    trackr_dir = tempfile.mkdtemp(prefix="trackr-board-")
    with open(os.path.join(trackr_dir, "PARMS.QX"), "wb") as f:
        f.write(b"QX_SIGN=%s\r\n" % BOARD.encode())
    board = None
    try:
        board = fbb.start_board(tree, BOARD, BOARD)
        reply_seconds = round_trip(args, board, trackr_dir)
        if args.measure_end_lines:
            print(fbb.format_measurement(fbb.measure_end_lines(board)))
        fbb.log("round trip passed: replies read back %.1f s after the export was taken, "
                "%.1f s in all" % (reply_seconds, time.monotonic() - begun))
        return 0
    except (fbb.FbbError, OSError, subprocess.SubprocessError) as error:
        print("round trip failed: %s" % error, file=sys.stderr)
        if board is not None:
            print("board log tail:\n%s" % open(board.log_file, "rb").read()[-2000:]
                  .decode("latin-1", "replace"), file=sys.stderr)
        return 1
    finally:
        if board is not None:
            board.stop()
        shutil.rmtree(tree, ignore_errors=True)
        shutil.rmtree(trackr_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
