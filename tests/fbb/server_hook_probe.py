#!/usr/bin/env python3
"""What FBB's server hook (`server = <DEST> <program> <info>` in fbb.conf) hands its program,
measured on private boards: a recording program in the board's own server directory, messages
sent to ECHO over telnet and through the import file, and the same message's forward-to-file
export for comparison. Prints what it saw, bytes as Python literals (\\r and \\n visible).

    server_hook_probe.py

docs/boards.md ("FBB's server hook") says what the findings mean for Trackr. Exit status 0 when
the probe ran, 77 when fbb is not installed, 1 when a board step failed.
"""

import glob
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fbb_board as fbb  # noqa: E402

SKIP = 77
BOARD = "N0BBS"
USER, PASSWORD = "N0USR", "secret1"

# The program the board runs: it saves what it was given, then does what recorder.ctl beside it
# says (sleep, exit status), and removes the board's file as the board's documentation asks.
RECORDER = r'''#!/usr/bin/env python3
import json, os, sys, time
here = os.path.dirname(os.path.abspath(sys.argv[0]))
ctl = json.load(open(os.path.join(here, "recorder.ctl")))
lock = ctl["import_lock"]
record = {"start": time.time(), "argv": sys.argv, "cwd": os.getcwd(), "uid": os.getuid(),
          "parent": open("/proc/%d/cmdline" % os.getppid(), "rb").read().decode("latin-1"),
          "lock_held": os.path.exists(lock),
          "bytes": open(sys.argv[1], "rb").read().decode("latin-1")}
n = len([name for name in os.listdir(here) if name.startswith("rec")])
time.sleep(ctl["sleep"])
record["lock_held_later"] = os.path.exists(lock)
os.unlink(sys.argv[1])
record["end"] = time.time()
json.dump(record, open(os.path.join(here, "rec%03d.json" % n), "w"))
sys.exit(ctl["status"])
'''


def records(board):
    return [json.load(open(p)) for p in sorted(glob.glob(os.path.join(board.sdir, "rec*.json")))]


def control(board, sleep=0, status=0):
    lock = os.path.join(os.path.dirname(board.import_file), "mail.lck")
    with open(os.path.join(board.sdir, "recorder.ctl"), "w") as f:
        json.dump({"sleep": sleep, "status": status, "import_lock": lock}, f)


def send(board, command, title, body):
    """Sends one message over telnet; returns the time of its /EX and the seconds until the
    board's prompt came back."""
    tn = fbb.login(board, USER, PASSWORD)
    try:
        tn.cmd(command, b"Enter the title")
        tn.expect(b"\r\n")
        tn.cmd(title, b"Enter the text")
        tn.expect(b"\r\n")
        for line in body:
            tn.send(line)
        sent = time.time()
        tn.send("/EX")
        tn.expect(fbb.BBS_PROMPT, 60)
        return sent, time.time() - sent
    finally:
        fbb.logout(tn)


def calls_after(board, before, timeout=10):
    """The program's records after the first `before`, waiting up to `timeout` for one."""
    try:
        fbb.wait_for(lambda: len(records(board)) > before, timeout, "the program", 0.2)
    except fbb.FbbError:
        return []
    return records(board)[before:]


def listing(board):
    return {m["subject"]: m for m in fbb.parse_list(fbb.console_commands(board, ["LL 30"]))}


def report(what, calls, sent=None):
    if not calls:
        print("%s: the program was not called" % what)
    for call in calls:
        after = " %.2f s after the /EX" % (call["start"] - sent) if sent else ""
        print("%s: called%s as %r in %s (uid %d), through %r; mail.lck there: %s" % (
            what, after, call["argv"], call["cwd"], call["uid"], call["parent"],
            call["lock_held"]))
        print("    %r" % call["bytes"].encode("latin-1"))


def probe_hook(tree, recorder):
    board = fbb.start_board(tree, BOARD, BOARD, sdir="srv", server_files={"recorder": recorder},
                            servers=[("ECHO", "recorder", "Trackr")], file_forward=False)
    try:
        control(board)
        fbb.add_user(board, USER, PASSWORD)
        for command in ("SP ECHO", "SP ECHO @ %s" % BOARD, "SB ECHO", "ST ECHO"):
            before = len(records(board))
            sent, _ = send(board, command, "probe " + command, ["first line", "", "last line"])
            report(command + " over telnet", calls_after(board, before, 5), sent)

        # Through the import file, as forwarded mail arrives: with the routing lines it came with.
        before = len(records(board))
        fbb.import_messages(board, (
            "SP ECHO < N0FAR $12345_N0FAR\r\nimported private\r\n"
            "R:261224/1201Z @:N0MID.#CT.CT.USA.NOAM #:77 [Mid] $:12345_N0FAR\r\n"
            "R:261224/1200Z @:N0FAR.#CT.CT.USA.NOAM #:12 [Far] $:12345_N0FAR\r\n"
            "\r\nbody\r\n/EX\r\n"
            "SB ECHO @ WW < N0FAR $BUL_N0FAR\r\nimported bulletin\r\n"
            "R:261224/1200Z @:N0FAR.#CT.CT.USA.NOAM #:13 [Far] $:BUL_N0FAR\r\n"
            "\r\nbody\r\n/EX\r\n"))
        report("SP ECHO and SB ECHO @ WW through mail.in", calls_after(board, before, 10))

        # A slow program, then a failing one: does the board wait, and what becomes of the mail?
        control(board, sleep=5)
        before = len(records(board))
        sent, prompt = send(board, "SP ECHO", "probe slow", ["x"])
        call = calls_after(board, before)[0]
        print("a program that sleeps 5 s: it ended %.2f s after the /EX, the sender's prompt came"
              " after %.2f s; mail.lck there while it ran: %s" % (
                  call["end"] - sent, prompt, call["lock_held_later"]))
        control(board, status=1)
        before = len(records(board))
        send(board, "SP ECHO", "probe failing", ["x"])
        calls_after(board, before)
        time.sleep(1)
        for subject, m in sorted(listing(board).items(), key=lambda item: item[1]["number"]):
            print("on the board: #%d %s to %s from %s: %s" % (m["number"], m["status"], m["to"],
                                                          m["from"], subject))
    finally:
        board.stop()


def probe_both(tree, recorder):
    """The forward-to-file recipe (forward block and swapp line) with a server line for ECHO."""
    board = fbb.start_board(tree, BOARD, BOARD, sdir="srv", server_files={"recorder": recorder},
                            servers=[("ECHO", "recorder", "Trackr")])
    try:
        control(board)
        fbb.add_user(board, USER, PASSWORD)
        sent, _ = send(board, "SP ECHO", "probe both", ["first line", "", "last line"])
        report("SP ECHO with the forward block and the swapp line", calls_after(board, 0, 5), sent)
        print("    the export: %r" % fbb.export_now(board, ["probe both"]))
    finally:
        board.stop()


def main():
    if not os.path.exists(fbb.XFBBD):
        print("skipped: the FBB board is not installed (sudo apt-get install fbb)")
        return SKIP
    scratch = tempfile.mkdtemp(prefix="fbb-hook-probe-")
    recorder = os.path.join(scratch, "recorder")
    with open(recorder, "w") as f:
        f.write(RECORDER)
    trees = ["/tmp/fbb-" + fbb.random_lower(8) for _ in range(2)]
    try:
        probe_hook(trees[0], recorder)
        probe_both(trees[1], recorder)
        return 0
    except (fbb.FbbError, OSError) as error:
        print("probe failed: %s" % error, file=sys.stderr)
        return 1
    finally:
        for tree in trees:
            shutil.rmtree(tree, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
