#!/usr/bin/env python3
"""A private, headless FBB board (Debian package "fbb", xfbbd 7.0.11) for the round-trip
and network tests, with the steps a user and the sysop take on it. Standard library only.

    own_network()                  (runs the test again in a network namespace of its own)
    start_board(tree_root, board_call, sysop_call, ..., partners=[Partner], file_forward)
                                                           -> Board
    add_user(board, call, password, flags="M")     (flags="BM" for a neighbour board)
    send_message(board, call, password, to, title, body_lines) -> message number
    export_now(board, expect=[...])                        -> export file bytes
    import_messages(board, text, expect=[(to, title)...])
    read_messages(board, call, password)                   -> [Message]
    measure_end_lines(board)                               -> table of results
"""

import atexit
import os
import random
import re
import shutil
import signal
import socket
import string
import subprocess
import sys
import threading
import time

ETC_SRC = "/etc/ax25/fbb"
VAR_SRC = "/var/lib/ax25/fbb"
FBB_LIB = "/usr/lib/x86_64-linux-gnu/fbb"
XFBBD = "/usr/sbin/xfbbd"
XFBBC = "/usr/sbin/xfbbC"
HOST = "127.0.0.1"

# Prompts seen on this fbb 7.0.11
BBS_PROMPT = re.compile(rb"\(\d+\) [^\r\n]*\(H for help\) >")
PAGER_PROMPT = b"ENTER = continue, A = Abort, N = Next, C = remove paging -->"
EDIT_PROMPT = b"Z zip code. >"        # console user editor (EU)

# Tree roots of 42+ characters crash xfbbd at start ("*** buffer overflow
# detected ***", measured: 41 ok, 42 aborts); 32 leaves a margin.
# Everything must be lower case because the board lower-cases the path on
# the forward-to-file "C" line (capitals: export silently goes nowhere).
MAX_ROOT_LEN = 32
ROOT_OK = re.compile(r"^/[a-z0-9/_.-]+$")

_LIVE_BOARDS = []


class FbbError(RuntimeError):
    pass


def log(msg):
    print("[%8.3f] %s" % (time.monotonic() - _T0, msg), flush=True)


_T0 = time.monotonic()


# --------------------------------------------------------------------------
# helpers
# --------------------------------------------------------------------------

def free_port():
    """A TCP port that is currently free on all addresses (xfbbd's console
    port binds 0.0.0.0, so test the wildcard address, not only 127.0.0.1)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.bind(("", 0))
        return s.getsockname()[1]
    finally:
        s.close()


def listening_sockets():
    """{port: set of local addresses} of the TCP sockets in LISTEN state,
    from /proc/net/tcp{,6} (of this network namespace)."""
    found = {}
    for fn in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(fn) as f:
                next(f)
                for line in f:
                    parts = line.split()
                    if parts[3] != "0A":
                        continue
                    addr, port = parts[1].rsplit(":", 1)
                    found.setdefault(int(port, 16), set()).add(_proc_addr(addr))
        except OSError:
            pass
    return found


def _proc_addr(hexaddr):
    """An address as /proc/net/tcp{,6} writes it (32-bit words in host
    order, little-endian here), in the usual notation."""
    raw = b"".join(bytes.fromhex(hexaddr[i:i + 8])[::-1]
                   for i in range(0, len(hexaddr), 8))
    family = socket.AF_INET if len(raw) == 4 else socket.AF_INET6
    return socket.inet_ntop(family, raw)


def listening_ports():
    """Set of TCP ports in LISTEN state."""
    return set(listening_sockets())


def wait_for(cond, timeout, what, interval=0.1):
    end = time.monotonic() + timeout
    while True:
        v = cond()
        if v:
            return v
        if time.monotonic() > end:
            raise FbbError("timeout (%.0fs) waiting for %s" % (timeout, what))
        time.sleep(interval)


def random_lower(n):
    return "".join(random.choice(string.ascii_lowercase + string.digits)
                   for _ in range(n))


# --------------------------------------------------------------------------
# a network of the test's own
# --------------------------------------------------------------------------

_NETNS_MARK = "FBB_TEST_OWN_NETWORK"


def own_network():
    """Runs the calling script again, at once, in a network namespace of
    its own with only loopback up, where it can: xfbbd's console port
    listens on every address, whatever port.sys says.  Returns, in the
    script run again, a line saying so; where no namespace can be made,
    a line saying why the test runs in the machine's network."""
    if os.environ.get(_NETNS_MARK) == "1":
        up = subprocess.run(["ip", "link", "set", "lo", "up"],
                            capture_output=True, text=True)
        if up.returncode != 0:
            raise FbbError("own network: ip link set lo up: %s"
                           % up.stderr.strip())
        return "in a network namespace of its own (loopback only)"
    unshare, ip = shutil.which("unshare"), shutil.which("ip")
    if not unshare or not ip:
        return ("in the machine's network: no %s to make a network of its "
                "own" % ("unshare" if not unshare else "ip"))
    # Root makes a network namespace alone; anybody else needs a user
    # namespace beside it, where the kernel allows one.
    command = [unshare, "-n"] if os.geteuid() == 0 else [unshare, "-r", "-n"]
    probe = subprocess.run(command + [ip, "link", "set", "lo", "up"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        return ("in the machine's network: %s failed: %s"
                % (" ".join(command), probe.stderr.strip()))
    sys.stdout.flush()
    sys.stderr.flush()
    os.execve(unshare, command + ["--", sys.executable] + sys.argv,
              dict(os.environ, **{_NETNS_MARK: "1"}))


# --------------------------------------------------------------------------
# the board
# --------------------------------------------------------------------------

class Board:
    def __init__(self, **kw):
        self.__dict__.update(kw)
        self.proc = None
        self.yes = None
        self._log_thread = None
        self.log_bytes = 0

    # paths
    @property
    def export_file(self):
        return os.path.join(self.tree, "out", "echo.out")

    @property
    def import_file(self):
        return os.path.join(self.tree, "var", "mail", "mail.in")

    @property
    def log_file(self):
        return os.path.join(self.tree, "xfbbd.log")

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def check_alive(self):
        if not self.alive():
            rc = self.proc.returncode if self.proc else None
            raise FbbError("xfbbd is not running (exit code %r); see %s"
                           % (rc, self.log_file))

    def stop(self, timeout=10):
        """SIGTERM xfbbd, SIGKILL if stuck; then the 'yes' feeder."""
        if self.proc is not None:
            _end(self.proc, timeout, "xfbbd")
            # anything the board may have spawned lives in its process group
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except (ProcessLookupError, PermissionError):
                pass
        if self.yes is not None:
            _end(self.yes, 5, "yes")
        if self._log_thread is not None:
            self._log_thread.join(5)
        if self in _LIVE_BOARDS:
            _LIVE_BOARDS.remove(self)


def _end(proc, grace, what):
    """SIGTERM, then SIGKILL when the process is still there after `grace`
    seconds; waits for it either way."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        log("%s ignored SIGTERM, sending SIGKILL" % what)
        proc.kill()
        proc.wait(5)


def _stop_all():
    for b in list(_LIVE_BOARDS):
        try:
            b.stop()
        except Exception as e:  # pragma: no cover
            print("stop failed: %s" % e, file=sys.stderr)


atexit.register(_stop_all)


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)


def _fbb_conf(b, housekeeping):
    t = b.tree
    return """\
# generated by fbb_board.py
version = FBB7.0.11
callsign = {haddr}
ssid = 0
qraloc = JJ00AA
city = Lab
name = Sysop
sysop = {sysop}
data = {t}/var
config = {t}/etc
messages = {t}/var/mail
compressed = {t}/var/binmail
fbbdos = *,*,{t}/var/fbbdos,*,*,*,*,*
yapp = {t}/var/fbbdos/yapp
docs = /usr/share/doc/fbb
pg = {lib}/pg
fdir = {lib}/filter
sdir = {sdir}
tdir = {lib}/tool
import = {t}/var/mail/mail.in
logs = OK
test = NO
fbbfwd = OK 160
fbbcomp = OK 3
askinfo = NO
mask = 3616
security = 0 4 59
warning = 255
housekeeping = {hk}
timeout = 10 20
maxdownload = 0 0
localtime = 0
beacon = 8
scroll = 1500 1500 1500
fwdheader = [$c] $$:$R
maxbids = 30000
lifetime = 30
zipcode = 00000
unprotoes = 500 5 P
""".format(haddr=b.haddr, sysop=b.sysop_call, t=t, lib=FBB_LIB, hk=housekeeping,
           sdir=b.sdir) + "".join("server = %s %s %s\n" % line for line in b.servers)


def _port_sys(telnet_port, telnet_fwd="13/60"):
    # "127.0.0.1 <decimal port>" listens on loopback only; the older form,
    # the port in hexadecimal, listens on every address.
    return """\
# generated by fbb_board.py
# Number of Com Ports (not including Com 0) and TNCs
  1      1
#Com Interface Adress  Baud
 1   9         {host} {port}  0
#TNC NbCh Com MultCh   Pacln Maxfr NbFwd MxBloc M/P-Fwd  Mode  Freq
  0   0    0   0        0     0     0     0      00/01   ----  File-fwd.
  1   4    1   0        250   2     4     10     {fwd}   TUY   Telnet
# End of file
""".format(host=HOST, port=telnet_port, fwd=telnet_fwd)


class Partner:
    """A neighbour board this one forwards to over telnet on loopback.

    call      the neighbour's call sign (its forward block, bbs.sys line)
    port      the neighbour's telnet port
    login     the call this board logs in with there (its own, as a rule)
    password  the password the neighbour keeps for that login
    routes    further boards whose mail goes through this neighbour
    commands  lines sent after the password, before the neighbour's mailbox
              answers (a node in front of it: "BBS")
    areas     bulletin areas (SB ... @ AREA) that go to this neighbour
    """

    def __init__(self, call, port, login, password, routes=(), commands=(),
                 areas=()):
        self.call = call.upper()
        self.port = port
        self.login = login.upper()
        self.password = password
        self.routes = [r.upper() for r in routes]
        self.commands = list(commands)
        self.areas = [a.upper() for a in areas]


def _forward_sys(tree, file_forward=True, partners=()):
    # Every block MUST end with a line of dashes; no line may reach ~80
    # characters (xfbbd cuts it there and reads the rest as a new line).
    text = "# generated by fbb_board.py\n"
    if file_forward:
        text += """\
A SVCOUT
  P @
  C {t}/out/echo.out
  B SVCOUT
  F ECHO
--------
""".format(t=tree)
    for p in partners:
        text += "A %s\n  P A\n  C C %s %s %d\n  V %s$W%s$W%s\n" % (
            p.call, p.call, HOST, p.port, p.login, p.password,
            "".join("%s$W" % c for c in p.commands))
        text += "".join("  B %s\n" % c for c in [p.call] + p.routes)
        text += "".join("  G %s\n" % a for a in p.areas)
        text += "--------\n"
    return text


def _bbs_sys(calls=("SVCOUT",)):
    lines = ["# BBS forward partner list", "# Do not remove any line", "#"]
    calls = list(calls)
    lines += ["%02d %s" % (i, calls[i - 1] if i <= len(calls) else "")
              for i in range(1, 81)]
    return "\n".join(lines) + "\n"


def _swapp_sys(file_forward=True):
    text = "#\n# generated by fbb_board.py\n#\n"
    if file_forward:
        text += ">       ECHO    @SVCOUT\n"
    return text


def start_board(tree_root, board_call="N0BBS", sysop_call="N0SYS",
                haddr=None, console_port=None, telnet_port=None,
                log_cap=4 * 1024 * 1024, start_timeout=20,
                partners=(), file_forward=True,
                servers=(), sdir=None, server_files=None, release=()):
    """Build a private FBB tree in tree_root and start xfbbd on it.

    tree_root must be short (<= 32 chars) and consist of lower-case
    letters, digits, '/', '_', '.', '-' only; it must not exist yet or be
    empty.  Returns a Board with .console_port, .telnet_port,
    .export_file, .import_file, .console_password and .stop().

    partners: the Partner boards it forwards to over telnet, each once a
    minute (the shortest period FBB has).  file_forward: whether mail for
    ECHO goes to the export file (only the board that runs Trackr).
    Each partner must also be a user of this board with the B and M
    flags and the password it logs in with (add_user(..., flags="BM")).
    release: the addressees (the "to" of SB TO @ AREA) of bulletins made on
    this board that it sends on at once: the shipped reject.sys holds every
    bulletin made on the board ("L B * * * * 0") for the sysop to review.
    servers: (destination, program, information) triples, written as
    `server = ...` lines of fbb.conf; the board runs the program in sdir
    when private mail for the destination arrives.  sdir is the package's
    server directory unless given; a relative sdir lies in the tree and is
    made there, with a copy of each file of server_files ({name: source
    path}) in it, executable.  file_forward=False also leaves a plain
    `SP ECHO` on the board (no swapp.sys line), where a server can take it.
    """
    t0 = time.monotonic()
    tree = os.path.abspath(tree_root)
    if not ROOT_OK.match(tree) or len(tree) > MAX_ROOT_LEN:
        raise FbbError("tree root %r must be lower case [a-z0-9/_.-] and at "
                       "most %d characters" % (tree, MAX_ROOT_LEN))
    if os.path.exists(tree) and os.listdir(tree):
        raise FbbError("tree root %r exists and is not empty" % tree)
    os.makedirs(tree, exist_ok=True)
    board_call = board_call.upper()
    sysop_call = sysop_call.upper()
    b = Board(tree=tree, board_call=board_call, sysop_call=sysop_call,
              haddr=(haddr or board_call).upper(),
              console_port=console_port or free_port(),
              telnet_port=telnet_port or free_port(),
              console_password="pw" + random_lower(10),
              partners=list(partners), file_forward=file_forward,
              servers=[tuple(line) for line in servers],
              sdir=os.path.join(tree, sdir) if sdir else FBB_LIB + "/server")
    if b.console_port == b.telnet_port:
        raise FbbError("console and telnet port collide")
    busy = listening_ports() & {b.console_port, b.telnet_port}
    if busy:
        raise FbbError("ports already in use: %s" % sorted(busy))

    etc = os.path.join(tree, "etc")
    var = os.path.join(tree, "var")
    shutil.copytree(ETC_SRC, etc, symlinks=True)
    shutil.copytree(VAR_SRC, var, symlinks=True)
    os.makedirs(os.path.join(tree, "out"))
    if sdir:
        os.makedirs(b.sdir, exist_ok=True)
    for name, source in (server_files or {}).items():
        shutil.copy(source, os.path.join(b.sdir, name))
        os.chmod(os.path.join(b.sdir, name), 0o755)

    # housekeeping hour: as far from "now" as possible (board exits 3 then)
    hk = (time.localtime().tm_hour + 12) % 24
    _write(os.path.join(etc, "fbb.conf"), _fbb_conf(b, hk))
    _write(os.path.join(etc, "port.sys"),
           _port_sys(b.telnet_port, "00/01" if partners else "13/60"))
    _write(os.path.join(etc, "forward.sys"),
           _forward_sys(tree, file_forward, b.partners))
    _write(os.path.join(etc, "bbs.sys"),
           _bbs_sys((["SVCOUT"] if file_forward else [])
                    + [p.call for p in b.partners]))
    _write(os.path.join(etc, "swapp.sys"), _swapp_sys(file_forward))
    if release:
        with open(os.path.join(etc, "reject.sys")) as f:
            shipped = f.read()
        _write(os.path.join(etc, "reject.sys"),
               "".join("!L B * * %s * 0\n" % to.upper() for to in release) + shipped)
    # first non-comment line of passwd.sys = console password
    _write(os.path.join(etc, "passwd.sys"),
           "#\n# Password for all non defined callsigns\n#\n%s\n#\n"
           % b.console_password)

    env = dict(os.environ)
    env["FBBCONF"] = os.path.join(etc, "fbb.conf")
    # 'yes Y' answers the "Creating file ... (Y/N) ?" questions.  It is a
    # SIBLING of xfbbd (both children of this script), never its child.
    b.yes = subprocess.Popen(["yes", "Y"], stdout=subprocess.PIPE,
                             stdin=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL,
                             start_new_session=True)
    b.proc = subprocess.Popen([XFBBD, "-p", str(b.console_port)],
                              stdin=b.yes.stdout, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, cwd=var, env=env,
                              start_new_session=True)
    b.yes.stdout.close()
    _LIVE_BOARDS.append(b)

    def drain():
        with open(b.log_file, "wb") as lf:
            while True:
                chunk = b.proc.stdout.read1(65536)
                if not chunk:
                    break
                if b.log_bytes < log_cap:
                    lf.write(chunk[:log_cap - b.log_bytes])
                    lf.flush()
                b.log_bytes += len(chunk)   # keep draining, discard rest
    b._log_thread = threading.Thread(target=drain, daemon=True)
    b._log_thread.start()

    try:
        def up():
            b.check_alive()
            return {b.console_port, b.telnet_port} <= listening_ports()
        wait_for(up, start_timeout, "xfbbd to listen on its ports")
        bound = listening_sockets()[b.telnet_port]
        if bound != {HOST}:
            raise FbbError("telnet port %d listens on %s, not on %s only"
                           % (b.telnet_port, sorted(bound), HOST))
    except Exception:
        b.stop()
        raise
    b.start_seconds = time.monotonic() - t0
    return b


# --------------------------------------------------------------------------
# console (xfbbC)
# --------------------------------------------------------------------------

class Console:
    """xfbbC -c -r session, driven through its stdin."""

    def __init__(self, board, connect_timeout=15):
        board.check_alive()
        self.board = board
        self.buf = bytearray()
        self.lock = threading.Lock()
        self.p = subprocess.Popen(
            [XFBBC, "-c", "-r", "-i", board.sysop_call,
             "-w", board.console_password, "-h", HOST,
             "-p", str(board.console_port)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, start_new_session=True)
        self.t = threading.Thread(target=self._reader, daemon=True)
        self.t.start()
        self.mark = 0
        self.expect(BBS_PROMPT, connect_timeout)

    def _reader(self):
        while True:
            chunk = self.p.stdout.read1(4096)
            if not chunk:
                break
            with self.lock:
                self.buf.extend(chunk)

    def text(self):
        with self.lock:
            return bytes(self.buf)

    def expect(self, pattern, timeout=10):
        """Wait until pattern (bytes or regex) appears after self.mark."""
        end = time.monotonic() + timeout
        while True:
            data = self.text()
            if isinstance(pattern, bytes):
                i = data.find(pattern, self.mark)
                m_end = i + len(pattern) if i >= 0 else -1
            else:
                m = pattern.search(data, self.mark)
                m_end = m.end() if m else -1
            if m_end >= 0:
                self.mark = m_end
                return data
            if self.p.poll() is not None or time.monotonic() > end:
                raise FbbError("console: no %r; got tail %r"
                               % (pattern if isinstance(pattern, bytes)
                                  else pattern.pattern, data[-400:]))
            time.sleep(0.05)

    def send(self, line, expect=BBS_PROMPT, timeout=10, pace=1.0):
        """Send one line; wait for its answer; keep ~pace s between lines."""
        t = time.monotonic()
        self.p.stdin.write(line.encode("latin-1") + b"\n")
        self.p.stdin.flush()
        out = b""
        if expect is not None:
            out = self.expect(expect, timeout)
        rest = pace - (time.monotonic() - t)
        if rest > 0:
            time.sleep(rest)
        return out

    def close(self):
        """'B' (bye) makes the board close the console link and xfbbC
        exit at once; closing stdin alone does not end xfbbC."""
        try:
            if self.p.poll() is None:
                self.p.stdin.write(b"B\n")
                self.p.stdin.flush()
            self.p.stdin.close()
        except OSError:
            pass
        try:
            self.p.wait(5)
        except subprocess.TimeoutExpired:
            _end(self.p, 3, "xfbbC")
        self.t.join(2)


def console_commands(board, lines, pace=1.0, timeout=15):
    """Run plain BBS commands on the console, return the transcript."""
    c = Console(board)
    try:
        for line in lines:
            c.send(line, BBS_PROMPT, timeout, pace)
        return c.text()
    finally:
        c.close()


USER_FLAGS = b"RPBSXLFEMUI"    # the user editor's flag columns, in order


def _user_flags(text, call):
    """The flags the user editor shows last for `call` (a set of letters),
    or None when it shows none."""
    last = text.rsplit(USER_FLAGS, 1)[-1]
    m = re.search(rb"\n%s\s*-0\s+\S+\s+\d+\s+(\S{11})" % call.encode(), last)
    if not m:
        return None
    return {chr(f) for f, shown in zip(USER_FLAGS, m.group(1))
            if shown == f}


def add_user(board, call, password, flags="M"):
    """Create a user with a password and the given flags (EU on console):
    M (Modem: may log in over telnet) for a user, B and M for a
    neighbour board that forwards here."""
    call = call.upper()
    c = Console(board)
    try:
        time.sleep(1.0)
        c.send("EU %s" % call, re.compile(rb"Create it \(Y/N\) \?|"
                                          + re.escape(EDIT_PROMPT)))
        if b"Create it" in c.text():
            c.send("Y", EDIT_PROMPT)
        have = _user_flags(c.text(), call) or set()
        for flag in flags:
            if flag not in have:
                c.send(flag, EDIT_PROMPT)      # a letter toggles its flag
        c.send("W %s" % password, EDIT_PROMPT)
        c.send("", BBS_PROMPT)                 # leave the user editor
        out = c.text()
    finally:
        c.close()
    last = out.rsplit(USER_FLAGS, 1)[-1]
    if password.upper().encode() not in last:
        raise FbbError("add_user %s: password not shown in editor:\n%s"
                       % (call, out.decode("latin-1")))
    shown = _user_flags(out, call)
    if shown is None or not set(flags) <= shown:
        raise FbbError("add_user %s: flags %s not all set (%s):\n%s"
                       % (call, flags, shown, out.decode("latin-1")))
    return out


# --------------------------------------------------------------------------
# telnet (raw socket)
# --------------------------------------------------------------------------

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240


class Telnet:
    """Minimal telnet client: strips IAC negotiation, refuses options."""

    def __init__(self, board, timeout=15, eol=b"\r"):
        board.check_alive()
        self.s = socket.create_connection((HOST, board.telnet_port), timeout)
        self.s.settimeout(0.2)
        self.eol = eol
        self.buf = bytearray()      # cleaned data
        self.raw = bytearray()      # everything received
        self.mark = 0
        self._state = 0
        self._cmd = 0
        self.closed = False

    def _feed(self, data):
        out = self.buf
        for ch in data:
            st = self._state
            if st == 0:
                if ch == IAC:
                    self._state = 1
                else:
                    out.append(ch)
            elif st == 1:                       # after IAC
                if ch == IAC:
                    out.append(IAC)
                    self._state = 0
                elif ch in (DO, DONT, WILL, WONT):
                    self._cmd = ch
                    self._state = 2
                elif ch == SB:
                    self._state = 3
                else:
                    self._state = 0
            elif st == 2:                       # option byte
                if self._cmd == DO:
                    self._reply(WONT, ch)
                elif self._cmd == WILL:
                    self._reply(DONT, ch)
                self._state = 0
            elif st == 3:                       # subnegotiation
                if ch == IAC:
                    self._state = 4
            elif st == 4:
                self._state = 0 if ch == SE else 3

    def _reply(self, cmd, opt):
        try:
            self.s.sendall(bytes([IAC, cmd, opt]))
        except OSError:
            pass

    def _pump(self):
        try:
            data = self.s.recv(65536)
        except socket.timeout:
            return
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return
        self.raw.extend(data)
        self._feed(data)

    def expect(self, pattern, timeout=15, pager=True):
        """Wait for pattern after self.mark; answers pager prompts with an
        empty line on the way.  Returns the text from the old mark."""
        start = self.mark
        end = time.monotonic() + timeout
        while True:
            data = bytes(self.buf)
            # From where this wait began: a pager prompt answered on the way may stand inside
            # what the pattern matches (the end of a message, then the prompt).
            if isinstance(pattern, bytes):
                i = data.find(pattern, start)
                m_end = i + len(pattern) if i >= 0 else -1
            else:
                m = pattern.search(data, start)
                m_end = m.end() if m else -1
            if m_end >= 0 and m_end >= self.mark:
                self.mark = m_end
                return data[start:m_end]
            if pager:
                p = data.find(PAGER_PROMPT, self.mark)
                if p >= 0:
                    self.mark = p + len(PAGER_PROMPT)
                    self.s.sendall(self.eol)        # ENTER = continue
                    continue
            if self.closed or time.monotonic() > end:
                raise FbbError("telnet: no %r; got tail %r"
                               % (pattern if isinstance(pattern, bytes)
                                  else pattern.pattern, data[-400:]))
            self._pump()

    def send_raw(self, data):
        self.s.sendall(data)

    def send(self, line):
        if isinstance(line, str):
            line = line.encode("latin-1")
        self.s.sendall(line + self.eol)

    def cmd(self, line, expect=BBS_PROMPT, timeout=15):
        self.send(line)
        return self.expect(expect, timeout)

    def drain(self, quiet=0.5, timeout=5):
        """Collect whatever arrives until `quiet` seconds of silence."""
        end = time.monotonic() + timeout
        n = len(self.buf)
        last = time.monotonic()
        while time.monotonic() < end and not self.closed:
            self._pump()
            if len(self.buf) != n:
                n = len(self.buf)
                last = time.monotonic()
            elif time.monotonic() - last > quiet:
                break
        data = bytes(self.buf[self.mark:])
        self.mark = len(self.buf)
        return data

    def close(self):
        try:
            self.s.close()
        except OSError:
            pass


def login(board, call, password, eol=b"\r"):
    tn = Telnet(board, eol=eol)
    tn.expect(b"Callsign : ")
    tn.send(call)
    tn.expect(b"Password : ")
    tn.send(password)
    out = tn.expect(re.compile(BBS_PROMPT.pattern + rb"|Password : |"
                               rb"[Ii]nvalid|[Ee]rror"), 20)
    if not BBS_PROMPT.search(out):
        tn.close()
        raise FbbError("login %s failed: %r" % (call, out[-300:]))
    return tn


def logout(tn):
    try:
        tn.send("B")
        tn.expect(b"Bye", 10)
        deadline = time.monotonic() + 5
        while not tn.closed and time.monotonic() < deadline:
            tn._pump()
    except FbbError:
        pass
    finally:
        tn.close()


MSG_SENT = re.compile(rb"Message # (\d+) is sent[^\r\n]*Mid: (\S+)")


def send_message(board, call, password, to, title, body_lines, eol=b"\r"):
    """Log in over telnet and send one message.  body_lines may contain
    str or bytes (bytes are sent unchanged, followed by the line end).
    Returns (message number, MID)."""
    tn = login(board, call, password, eol)
    try:
        tn.cmd("SP %s" % to, b"Enter the title")
        tn.expect(b"\r\n")
        tn.cmd(title, b"Enter the text")
        tn.expect(b"\r\n")
        for line in body_lines:
            tn.send(line)
        tn.send("/EX")
        out = tn.expect(BBS_PROMPT, 20)
        m = MSG_SENT.search(out)
        if not m:
            raise FbbError("send_message: no confirmation: %r" % out[-300:])
        return int(m.group(1)), m.group(2).decode()
    finally:
        logout(tn)


LIST_LINE = re.compile(rb"^(\d+)\s+(\S+)\s+(\d+)\s+(\S+)\s+(@\S+\s+)?(\S+)\s+"
                       rb"(\d{4}/\d{4})\s?(.*?)\r?$", re.M)


def parse_list(text):
    """Parse an FBB list (L, LM, LL n) into dicts."""
    res = []
    for m in LIST_LINE.finditer(text):
        res.append({"number": int(m.group(1)), "status": m.group(2).decode(),
                    "size": int(m.group(3)), "to": m.group(4).decode(),
                    "route": (m.group(5) or b"").strip().decode(),
                    "from": m.group(6).decode(),
                    "subject": m.group(8).decode("latin-1")})
    return res


def read_messages(board, call, password):
    """List (LM) and read (R n) every message addressed to `call`.
    Returns a list of dicts: number, subject, raw (bytes as displayed)."""
    call = call.upper()
    tn = login(board, call, password)
    try:
        listing = tn.cmd("LM", BBS_PROMPT, 20)
        msgs = [m for m in parse_list(listing) if m["to"] == call]
        for m in msgs:
            raw = tn.cmd("R %d" % m["number"], re.compile(
                rb"--- End of message#: %d [^\r\n]*\r\n(?:.*\r\n)*?"
                rb"[^\r\n]*\(H for help\) >" % m["number"]), 30)
            m["raw"] = raw          # exactly as displayed (pager prompts too)
            m["text"] = raw.replace(PAGER_PROMPT, b"")
        return msgs
    finally:
        logout(tn)


# --------------------------------------------------------------------------
# export / import
# --------------------------------------------------------------------------

def read_export(board):
    try:
        with open(board.export_file, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def export_now(board, expect=(), timeout=90, use_console=True):
    """Trigger forwarding to the file (console FW SVCOUT; otherwise the
    minute tick does it) and wait until every byte string in `expect`
    is in the export file.  Returns the whole export file."""
    expect = [e.encode() if isinstance(e, str) else e for e in expect]
    if use_console:
        console_commands(board, ["FW SVCOUT"])

    def ok():
        board.check_alive()
        data = read_export(board)
        if not all(e in data for e in expect):
            return None
        if data and not data.endswith(b"\r\n/EX\r\n"):
            return None                     # board still writing
        return data
    return wait_for(ok, timeout, "export of %r" % expect, 0.2)


def import_messages(board, text, expect=(), timeout=90):
    """Put `text` (str or bytes, already FBB import format) into mail.in:
    written aside, then renamed in.  Waits until the board has removed the
    file and, for each (to, subject) in expect, the message is listed on
    the console.  Returns the parsed console list."""
    if isinstance(text, str):
        text = text.encode("latin-1")
    # an earlier import still pending: wait for it first
    wait_for(lambda: not os.path.exists(board.import_file), timeout,
             "previous mail.in to be taken")
    tmp = "%s.%d.tmp" % (board.import_file, os.getpid())
    with open(tmp, "wb") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.rename(tmp, board.import_file)

    def gone():
        board.check_alive()
        return not os.path.exists(board.import_file)
    t0 = time.monotonic()
    wait_for(gone, timeout, "board to take mail.in", 0.1)
    board.last_import_wait = time.monotonic() - t0
    log("mail.in taken after %.2fs (board reads it at second 0 of each "
        "minute; clock now :%02d)" % (board.last_import_wait,
                                     time.localtime().tm_sec))
    if not expect:
        return []
    listing = []

    def listed():
        nonlocal listing
        out = console_commands(board, ["LL 100"])
        listing = parse_list(out)
        have = {(m["to"], m["subject"]) for m in listing}
        return all((to.upper(), subj) in have for to, subj in expect)
    wait_for(listed, 30, "imported messages %r to be listed" % (expect,), 1)
    return listing


def make_import(to, at, sender, title, body_lines):
    """One message in FBB import format, CR LF."""
    lines = ["SP %s@%s < %s" % (to, at, sender), title] + list(body_lines) \
        + ["/EX"]
    return "".join(l + "\r\n" for l in lines)


# --------------------------------------------------------------------------
# measurement of tricky end lines
# --------------------------------------------------------------------------

TRICKY = [
    ("indented lower-case /ex", b"  /ex"),
    ("/EXAMPLE", b"/EXAMPLE"),
    ("/ex later", b"/ex later"),
    ("NUL inside /EX", b"/E\x00X"),
    ("lone CR before /EX", b"abc\r/EX"),
]
VICTIM_LINE = b"SP ECHO < N0VICT"

# (name, line end, paced): paced = every line in its own TCP segment,
# 0.3 s apart; not paced = the whole body in one sendall().
MEASURE_MODES = [
    ("CR, one line per segment", b"\r", True),
    ("CR LF, one line per segment", b"\r\n", True),
    ("CR, whole body in one segment", b"\r", False),
]


def measure_end_lines(board, call="N0USR", password="secret1",
                      modes=MEASURE_MODES):
    """For each tricky line and each mode, send (over telnet, as `call`)
    a message to ECHO whose body is
        marker-..., <tricky line>, "SP ECHO < N0VICT", "after", "/EX"
    then export and record byte-exactly what the export file holds: the
    message itself and any further message(s) the session created (a body
    line taken as the end lets the rest run as BBS commands).
    Returns {"results": [...], "export_new": bytes}."""
    results = []
    before = read_export(board)
    for k, (mname, eol, paced) in enumerate(modes):
        for i, (name, line) in enumerate(TRICKY):
            title = "tricky %d %s" % (i, mname.split(",")[0].replace(" ", ""))
            marker = "marker-%d-m%d" % (i, k)
            body = [marker.encode(), line, VICTIM_LINE, b"after"]
            tn = login(board, call, password, eol)
            try:
                tn.cmd("SP ECHO", b"Enter the title")
                tn.expect(b"\r\n")
                tn.cmd(title, b"Enter the text")
                tn.expect(b"\r\n")
                if paced:
                    for l in body:
                        tn.send(l)
                        time.sleep(0.3)
                    tn.send(b"/EX")
                else:
                    tn.send_raw(b"".join(l + eol for l in body)
                                + b"/EX" + eol)
                transcript = tn.drain(quiet=1.5, timeout=8)
                # a stray end or injected command may have left the session
                # in title/text entry: finish it so the session ends clean
                for _ in range(3):
                    tail = bytes(tn.buf)[-300:]
                    if BBS_PROMPT.search(tail):
                        break
                    if tail.rstrip().endswith(b":") and b"title" in tail:
                        tn.send("stray title")
                    else:
                        tn.send("/EX")
                    transcript += tn.drain(1.0, 5)
            finally:
                logout(tn)
            nums = [int(n) for n in re.findall(rb"Message # (\d+) is sent",
                                               transcript)]
            results.append({"name": name, "mode": mname, "eol": eol,
                            "paced": paced, "sent": line, "title": title,
                            "numbers": nums, "session": transcript})
    want = ["$%d_%s" % (n, board.board_call)
            for r in results for n in r["numbers"]]
    data = export_now(board, want, timeout=90)
    new = data[len(before):] if data.startswith(before) else data
    by_num = {}
    for m in parse_export(new):
        mm = re.match(r"(\d+)_", m["mid"] or "")
        if mm:
            by_num[int(mm.group(1))] = m["raw"]
    for r in results:
        r["exported"] = [by_num.get(n) for n in r["numbers"]]
        own = r["exported"][0] if r["exported"] else None
        r["body"] = body_of(own) if own else None
        r["extra_senders"] = [
            re.match(rb"S[PBT] \S+ @ \S+ < (\S+)", e).group(1).decode()
            for e in r["exported"][1:] if e]
    return {"export_new": new, "results": results}


EXPORT_HEAD = re.compile(rb"^(S[PBT]) (\S+) @ (\S+) < (\S+) \$(\S+)$")


def parse_export(data):
    """Parse an export file sequentially.  A message is: header line
    'SP TO @ ROUTE < FROM $MID', title, the R: lines, a blank line,
    'From: ...', 'To  : ...', a blank line, the body, and a line that is
    exactly '/EX'.  Splitting on '/EX' lines (not on 'SP ...' lines) is
    what is safe: a body typed over telnet can contain a line that looks
    like a header ('SP ECHO @ SVCOUT < N0VICT $999_N0BBS' was exported
    verbatim), but it can never contain a line starting with '/EX' in any
    case, because the board ends the message there.  A trailing part
    without its '/EX' (file being written) is left out.
    Returns a list of dicts: kind, to, route, sender, mid, title,
    r_lines, body (bytes, CR LF, without the /EX line), raw."""
    out = []
    cur = []
    for line in data.split(b"\r\n")[:-1]:      # last piece: unfinished
        cur.append(line)
        if line == b"/EX":
            out.append(_export_msg(cur))
            cur = []
    return out


def _export_msg(lines):
    raw = b"".join(l + b"\r\n" for l in lines)
    m = EXPORT_HEAD.match(lines[0])
    msg = {"raw": raw, "kind": None, "to": None, "route": None,
           "sender": None, "mid": None,
           "title": lines[1] if len(lines) > 2 else b"",
           "r_lines": [],
           "body": body_of(raw)[:-len(b"/EX\r\n")]}
    i = 2
    while i < len(lines) and lines[i].startswith(b"R:"):
        msg["r_lines"].append(lines[i])
        i += 1
    if m:
        msg.update(kind=m.group(1).decode(), to=m.group(2).decode(),
                   route=m.group(3).decode(), sender=m.group(4).decode(),
                   mid=m.group(5).decode())
    return msg


def split_export(data):
    """Raw text of each complete message in an export file."""
    return [m["raw"] for m in parse_export(data)]


def body_of(msg):
    """Body of one exported message: the bytes after the header block
    (SP line, title, R: lines, blank, From:, To  :, blank)."""
    head = re.match(rb"[^\r\n]*\r\n[^\r\n]*\r\n(?:R:[^\r\n]*\r\n)*\r\n"
                    rb"(?:From: [^\r\n]*\r\n)?(?:To  : [^\r\n]*\r\n)?\r\n",
                    msg)
    return msg[head.end():] if head else msg


def format_measurement(m):
    out = []
    for r in m["results"]:
        out.append("[%s] %s: sent %r" % (r["mode"], r["name"], r["sent"]))
        out.append("    message(s) created: %r" % (r["numbers"],))
        out.append("    exported body     : %r" % (r["body"],))
        for e in r["exported"][1:]:
            out.append("    extra message     : %r" % (e,))
        out.append("    session           : %r" % (r["session"],))
    return "\n".join(out)
