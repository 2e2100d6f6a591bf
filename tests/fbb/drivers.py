#!/usr/bin/env python3
"""What the drivers of the tests beside real boards (FBB's network, LinBPQ's round trip and the
mixed network) share besides the boards themselves. Standard library only.

    check(condition, what, error=FbbError)   raises error(what) unless condition holds
    lines(*items)                            -> the items as CRLF-ended lines, as boards write
    run_together(jobs)                       runs each job in a thread of its own, waits for
                                             all, raises the first error one raised
    start_callbookd(binary, work, names, error=FbbError, preexec_fn=None, announce=False)
                                             -> (process, its runtime directory)
    stop_process(proc)                       -> its exit status, once it has ended
"""

import os
import subprocess
import threading

import fbb_board


def check(condition, what, error=fbb_board.FbbError):
    # error: the driver's own kind, the one its main() catches to print the boards' logs.
    if not condition:
        raise error(what)


def lines(*items):
    return b"".join(item + b"\r\n" for item in items)


def run_together(jobs):
    errors = []

    def run(job):
        try:
            job()
        except Exception as e:  # noqa: BLE001 (handed to the main thread)
            errors.append(e)
    threads = [threading.Thread(target=run, args=(job,)) for job in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]


def start_callbookd(binary, work, names, error=fbb_board.FbbError, preexec_fn=None,
                    announce=False):
    """callbookd serving a callbook of `names` ({call: first name}) in a runtime directory of
    the test's own, its log work/callbookd.log; returns (process, that directory). A failure
    raises `error`; preexec_fn goes to Popen; announce logs the calls it serves and where."""
    table = os.path.join(work, "callbook.csv")
    with open(table, "w") as f:
        f.write("call,first_name\n")
        f.writelines("%s,%s\n" % item for item in names.items())
    db = os.path.join(work, "callbook.db")
    loaded = subprocess.run([binary, "import", "--db", db, table], capture_output=True,
                            text=True, timeout=30)
    check(loaded.returncode == 0, "callbookd import failed: %s" % loaded.stderr, error)
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    with open(os.path.join(work, "callbookd.log"), "wb") as out:
        proc = subprocess.Popen([binary, "serve", "--db", db], stdin=subprocess.DEVNULL,
                                stdout=out, stderr=out, start_new_session=True,
                                preexec_fn=preexec_fn,
                                env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
    socket_path = os.path.join(runtime, "trackr", "mux-99.sock")

    def up():
        check(proc.poll() is None, "callbookd stopped at start (status %s)" % proc.returncode,
              error)
        return os.path.exists(socket_path)
    try:
        fbb_board.wait_for(up, 10, "callbookd's socket %s" % socket_path)
    except Exception:
        stop_process(proc)
        raise
    if announce:
        fbb_board.log("callbookd serving %s at %s" % (", ".join(names), socket_path))
    return proc, runtime


def stop_process(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)
    return proc.returncode


# The last `size` bytes of a log file as text, or why it could not be read.
def tail(name, size=1500):
    try:
        with open(name, "rb") as f:
            return f.read()[-size:].decode("latin-1", "replace")
    except OSError as error:
        return "(%s)" % error
