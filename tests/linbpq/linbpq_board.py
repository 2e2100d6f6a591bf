#!/usr/bin/env python3
"""A private, headless LinBPQ node with its mail BBS (built from the upstream source tarball) for
the tests beside a real LinBPQ board, with the steps a telnet user and the sysop take on it.
Standard library only; the generic pieces (own_network, wait_for, Telnet, free_port, log) are
fbb_board's.

    source_tarball(explicit=None)             -> path of linbpq-*.tar.gz, or None
        explicit, else $TRACKR_LINBPQ_SOURCE, else <repo>/../shared/boards/linbpq-*.tar.gz
    missing_packages()                        -> [Debian package] the build needs and lacks
    build(tarball, cache_dir)                 -> path of the linbpq binary
        built once into cache_dir/<tarball name>-<digest>/ and reused by later calls
    skip_reason(tarball, cache_dir=None)      -> why the LinBPQ tests cannot run here, or None
    own_network()                             (fbb_board's: the test again in a namespace)
    Partner(name, export_file, import_file)   a batch forwarding partner: its connect script
        says "IMPORT <import> DELETE|FILE <export>"; .forwarding(board), its linmail.cfg block
    start_board(binary, root, board_call="N0BPQ", hroute="#LAB.GBR.EURO", sysop=(call, pw),
                users={call: pw}, partners=[Partner], interval=4,
                new_immediately=True, partner_logins={login: pw}, fbb_port=None) -> Board
        Board: .telnet_port, .http_port, .fbb_port, .root, .mail_dir, .log_file, .sysop_call,
               .alive(), .check_alive(), .stop(), .message_files(), .bbs_log()
    login(board, call, password)              -> Telnet at the BBS prompt (fbb_board.Telnet)
    command(tn, line, expect=None)            -> what the BBS answered, up to its prompt
    logout(tn)
    send_message(board, call, password, to, title, body_lines)        -> (number, BID)
    list_messages(board, call, password, listing="LM")               -> [dict]
    read_messages(board, call, password, numbers=None, listing="LM") -> [dict with "text"]
    read_export(path), parse_export(data)     -> bytes, [dict] (as fbb_board.parse_export)

Every board started is stopped at exit, whatever happens; one whose test is killed outright
dies with it (dies_with_test(), for any process a test starts). Run as a program it builds LinBPQ
(`linbpq_board.py build --build-dir DIR [--bpq-source TARBALL]`): status 0 when the binary is
there, 77 (the tests skip) when the source or a build package is missing, saying which;
`check` with the same options only says whether it could.
"""

import argparse
import ctypes
import glob
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fbb"))
import fbb_board  # noqa: E402
from fbb_board import free_port, log, own_network, wait_for  # noqa: E402,F401

SKIP = 77
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
SOURCE_ENV = "TRACKR_LINBPQ_SOURCE"
DEFAULT_SOURCE = os.path.join(REPO, "..", "shared", "boards", "linbpq-*.tar.gz")

# What the makefile's default target needs, each known by a file it installs.
BUILD_PACKAGES = [
    ("gcc", "gcc"), ("make", "make"),
    ("libpaho-mqtt-dev", "/usr/include/MQTTAsync.h"),
    ("libjansson-dev", "/usr/include/jansson.h"),
    ("libminiupnpc-dev", "/usr/include/miniupnpc/miniupnpc.h"),
    ("zlib1g-dev", "/usr/include/zlib.h"),
    ("libconfig-dev", "/usr/include/libconfig.h"),
    ("libpcap-dev", "/usr/include/pcap.h"),
]

# What LinBPQ 6.0.25 says on telnet and in the BBS.
TELNET_USER = b"user:"
TELNET_PASSWORD = b"password:"
NODE_WELCOME = re.compile(rb"Connected to \S+ Telnet Server")
MSG_SENT = re.compile(rb"Message: (\d+) Bid:\s+(\S+) Size: (\d+)")
# "3      31-Dec P    30 ECHO          N0USR  a title" (with "@VIA" after TO when routed)
LIST_LINE = re.compile(rb"^(\d+)\s+(\d\d-\w{3}) (\w)(\w)\s+(\d+) (\S+?)\s*(?:@(\S+))?\s+"
                       rb"(\S+) +(.*?)\r?$", re.M)

# Stopped with the fbb boards when the test ends without stopping them.
_LIVE_BOARDS = fbb_board._LIVE_BOARDS


class BpqError(fbb_board.FbbError):
    pass


# --------------------------------------------------------------------------
# the build
# --------------------------------------------------------------------------

def _cloned_from():
    """The directory of the repository this checkout was cloned from, when that is a local
    one: a fresh clone (a CI run's) finds the source beside its origin, as the origin does."""
    try:
        url = subprocess.run(["git", "-C", REPO, "remote", "get-url", "origin"],
                             capture_output=True, text=True, timeout=10).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return None
    if url.startswith("file://"):
        url = url[len("file://"):]
    return url if url.startswith("/") and os.path.isdir(url) else None


def source_tarball(explicit=None):
    """The LinBPQ source tarball: the one named (there or not), else $TRACKR_LINBPQ_SOURCE,
    else the newest of <repo>/../shared/boards/linbpq-*.tar.gz, else the same beside the
    local repository this one was cloned from; None where none is named and none is there."""
    named = explicit or os.environ.get(SOURCE_ENV)
    if named:
        return os.path.abspath(named)
    found = sorted(glob.glob(DEFAULT_SOURCE))
    origin = _cloned_from()
    if not found and origin:
        found = sorted(glob.glob(os.path.join(origin, "..", "shared", "boards",
                                              "linbpq-*.tar.gz")))
    return os.path.abspath(found[-1]) if found else None


def missing_packages():
    missing = []
    for package, check in BUILD_PACKAGES:
        there = os.path.exists(check) if check.startswith("/") else shutil.which(check)
        if not there:
            missing.append(package)
    return missing


def _digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()[:16]


def _cached_dir(tarball, cache_dir):
    name = os.path.basename(tarball)
    for ext in (".tar.gz", ".tgz"):
        if name.endswith(ext):
            name = name[:-len(ext)]
    return os.path.join(os.path.abspath(cache_dir), "%s-%s" % (name, _digest(tarball)))


def built_binary(tarball, cache_dir):
    """The binary an earlier build left for this tarball, or None."""
    binary = os.path.join(_cached_dir(tarball, cache_dir), "linbpq")
    return binary if os.access(binary, os.X_OK) else None


def skip_reason(tarball, cache_dir=None):
    """Why LinBPQ cannot be had here (no source, a build package missing), or None. Where the
    tarball's binary is built already, no build package is needed."""
    if tarball is None:
        return ("no LinBPQ source: none named by --bpq-source or $%s, none at %s"
                % (SOURCE_ENV, os.path.normpath(DEFAULT_SOURCE)))
    if not os.path.isfile(tarball):
        return "no LinBPQ source at %s" % tarball
    if cache_dir and built_binary(tarball, cache_dir):
        return None
    missing = missing_packages()
    if missing:
        return ("LinBPQ's build needs packages that are not installed (sudo apt-get install %s)"
                % " ".join(missing))
    return None


def build(tarball, cache_dir, jobs=None):
    """Builds linbpq from the tarball once: unpacked and made in a scratch directory beside the
    cache's entry, then renamed into place, so a build cut short is never taken for one."""
    have = built_binary(tarball, cache_dir)
    if have:
        log("LinBPQ already built: %s" % have)
        return have
    target = _cached_dir(tarball, cache_dir)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    scratch = tempfile.mkdtemp(prefix=".build-", dir=os.path.dirname(target))
    t0 = time.monotonic()
    try:
        with tarfile.open(tarball) as tar:
            tops = {m.name.split("/")[0] for m in tar.getmembers()}
            if len(tops) != 1:
                raise BpqError("%s holds %d top directories, not one" % (tarball, len(tops)))
            for m in tar.getmembers():
                if m.name.startswith("/") or ".." in m.name.split("/") or not (
                        m.isfile() or m.isdir()):
                    raise BpqError("%s holds %r, not a plain file or directory inside it"
                                   % (tarball, m.name))
            tar.extractall(scratch)
        tree = os.path.join(scratch, tops.pop())
        jobs = jobs or min(6, os.cpu_count() or 1)
        with open(os.path.join(scratch, "make.log"), "wb") as out:
            # The default target only: its flags (-DLINBPQ) are set for it alone. Its last step,
            # "sudo setcap ...", fails where there is no sudo, after the binary is made: the
            # binary is what tells.
            made = subprocess.run(["make", "-C", tree, "-j%d" % jobs], stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.STDOUT)
        binary = os.path.join(tree, "linbpq")
        if not os.access(binary, os.X_OK):
            with open(os.path.join(scratch, "make.log"), "rb") as f:
                tail = f.read()[-3000:].decode("latin-1")
            raise BpqError("make made no linbpq (status %d):\n%s" % (made.returncode, tail))
        shutil.move(os.path.join(scratch, "make.log"), os.path.join(tree, "make.log"))
        try:
            os.rename(tree, target)
        except OSError:
            if not built_binary(tarball, cache_dir):    # not another build's, just made
                raise
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    log("LinBPQ built in %.1f s: %s" % (time.monotonic() - t0, os.path.join(target, "linbpq")))
    return os.path.join(target, "linbpq")


# --------------------------------------------------------------------------
# the board
# --------------------------------------------------------------------------

class Partner:
    """A forwarding partner that is a pair of files: mail for `name` (its TOCalls) is written to
    export_file by the connect script's FILE, and import_file is imported (then deleted) by its
    IMPORT, which runs first: FILE ends the script."""

    def __init__(self, name, export_file, import_file):
        self.name = name.upper()
        self.export_file = export_file
        self.import_file = import_file
        for path in (export_file, import_file):
            # The script's words are split at blanks (and FILE's at commas too).
            if re.search(r"[\s,|\"]", path):
                raise BpqError("LinBPQ cannot name %r in a connect script" % path)

    @property
    def script(self):
        return "IMPORT %s DELETE|FILE %s" % (self.import_file, self.export_file)

    def forwarding(self, board):
        """The partner's block of BBSForwarding in linmail.cfg, as (name, value) pairs."""
        return [("TOCalls", self.name), ("ConnectScript", self.script), ("ATCalls", ""),
                ("HRoutes", ""), ("HRoutesP", ""), ("FWDTimes", ""), ("Enabled", 1),
                ("RequestReverse", 1), ("FWDPersonalsOnly", 0),
                ("FWDNewImmediately", int(board.new_immediately)),
                ("FwdInterval", board.interval), ("RevFWDInterval", board.interval)]


class Board:
    def __init__(self, **kw):
        self.__dict__.update(kw)
        self.proc = None
        self._log_thread = None

    @property
    def mail_dir(self):
        return os.path.join(self.root, "Mail")

    @property
    def log_file(self):
        return os.path.join(self.root, "linbpq.out")

    def message_files(self):
        """{number: bytes} of the message store: one plain file a message, Mail/m_NNNNNN.mes."""
        found = {}
        for name in glob.glob(os.path.join(self.mail_dir, "m_*.mes")):
            m = re.search(r"m_(\d+)\.mes$", name)
            try:
                with open(name, "rb") as f:
                    found[int(m.group(1))] = f.read()
            except OSError:
                pass
        return found

    def bbs_log(self):
        """Today's BBS log (logs/log_yymmdd_BBS.txt): what the BBS did, the scripts' runs too."""
        text = b""
        for name in sorted(glob.glob(os.path.join(self.root, "logs", "log_*_BBS.txt"))):
            with open(name, "rb") as f:
                text += f.read()
        return text

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def check_alive(self):
        if not self.alive():
            raise BpqError("linbpq is not running (exit code %r); see %s"
                           % (self.proc.returncode if self.proc else None, self.log_file))

    def stop(self, timeout=20):
        """SIGTERM (it closes its links for about five seconds, then saves its state and ends),
        SIGKILL when it is still there after `timeout`."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                log("linbpq ignored SIGTERM, sending SIGKILL")
                self.proc.kill()
                self.proc.wait(5)
        if self.proc is not None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)    # anything it started
            except (ProcessLookupError, PermissionError):
                pass
        if self._log_thread is not None:
            self._log_thread.join(5)
        if self in _LIVE_BOARDS:
            _LIVE_BOARDS.remove(self)


def dies_with_test():
    """For Popen's preexec_fn: the child is killed when the test's process ends, even by
    SIGKILL (a time-out), which no handler of the test's sees (Linux's PR_SET_PDEATHSIG)."""
    try:
        ctypes.CDLL(None).prctl(1, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


def _on_signal(signum, _frame):
    # ctest's time-out sends SIGTERM: stop the boards on the way out.
    _stop_all()
    sys.exit(128 + signum)


# LinBPQ resolves its map servers' names in a loop that sleeps only once both resolve: where
# there is no name service (a network namespace of loopback alone) it spins a core. Addresses
# resolve without one.
def _bpq32_cfg(b):
    users = "".join(" USER=%s,%s,%s,,%s\n" % (call.lower(), pw, call, "SYSOP" if sysop else "")
                    for call, pw, sysop in b.logins)
    # A neighbour board logs in with its call as it writes it, on the port without telnet's
    # negotiation (FBBPORT), whose login takes lines ended by CR.
    users += "".join(" USER=%s,%s,%s,,\n" % (login, pw, login)
                     for login, pw in b.partner_logins.items())
    fbb_port = " FBBPORT=%d\n" % b.fbb_port if b.fbb_port else ""
    return """\
; generated by linbpq_board.py
SIMPLE
NODECALL={call}
NODEALIAS=BPQ
LOCATOR=NONE
NODEMAPSERVER=127.0.0.1
CHATMAPSERVER=127.0.0.1
BBS=1
PORT
 ID=Telnet
 DRIVER=TELNET
 CONFIG
 TCPPORT={telnet}
{fbb_port} HTTPPORT={http}
 MAXSESSIONS=10
{users}ENDPORT
APPLICATION 1,BBS,,{call}-1,BPQBBS,200
""".format(call=b.board_call, telnet=b.telnet_port, http=b.http_port, users=users,
           fbb_port=fbb_port)


def _user_line(name, flags, password=""):
    # Name^Address^HomeBBS^QRA^pass^ZIP^CMSPass^lastmsg^flags^PageLen^BBSNumber^RMSSSIDBits^
    # WebSeqNo^TimeLastConnected^stats^stats: a BBS number of 0 is given one at start.
    stats = "," * 25
    return "^".join([name, "", "", "", password, "", "", "0", str(flags), "0", "0", "0", "0",
                     "0", stats, stats])


F_SYSOP, F_BBS, F_SYSOP_IN_LM = 0x08, 0x10, 0x8000


def _cfg_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def _linmail_cfg(b):
    users = {b.board_call: _user_line("", F_BBS)}
    users[b.sysop_call] = _user_line("Sysop", F_SYSOP | F_SYSOP_IN_LM)
    for call in b.users:
        users[call] = _user_line(call.capitalize(), 0)
    for p in b.partners:
        users[p.name] = _user_line(p.name, F_BBS)
    # libconfig names may not begin with a digit: LinBPQ writes "*" before such calls.
    user_lines = "".join("  %s%s = %s;\n" % ("*" if c[0].isdigit() else "", c, _cfg_string(v))
                         for c, v in users.items())
    partner_blocks = "".join("  %s%s :\n  {\n%s  };\n" % (
        "*" if p.name[0].isdigit() else "", p.name,
        "".join("    %s = %s;\n" % (key, _cfg_string(value) if isinstance(value, str) else value)
                for key, value in p.forwarding(b)))
        for p in b.partners)
    return """\
main :
{{
  Streams = 10;
  BBSApplNum = 1;
  BBSName = {call};
  SYSOPCall = {sysop};
  H-Route = {hroute};
  DontHoldNewUsers = 1;
  SendBBStoSYSOPCall = 0;
  Log_BBS = 1;
  Log_TCP = 1;
  Version = "6,0,25,23";
  Prompt = "de {bare}>\\r\\n";
  NewUserPrompt = "de {bare}>\\r\\n";
  ExpertPrompt = "de {bare}>\\r\\n";
  MaxTXSize = 99999;
  MaxRXSize = 99999;
  WarnNoRoute = 1;
  Localtime = 0;
}};
BBSForwarding :
{{
{partners}}};
Housekeeping :
{{
  MaxMsgno = 60000;
  BidLifetime = 60;
  MaxAge = 30;
  LogLifetime = 7;
  MaintInterval = 24;
}};
BBSUsers :
{{
{users}}};
""".format(call=_cfg_string(b.board_call), sysop=_cfg_string(b.sysop_call),
           hroute=_cfg_string(b.hroute), bare=b.board_call, partners=partner_blocks,
           users=user_lines)


def start_board(binary, root, board_call="N0BPQ", hroute="#LAB.GBR.EURO",
                sysop=("N0SYS", "sysop-pw"), users=None, partners=(), interval=4,
                new_immediately=True, telnet_port=None, http_port=None, start_timeout=30,
                log_cap=4 * 1024 * 1024, partner_logins=None, fbb_port=None):
    """Writes bpq32.cfg and linmail.cfg into root (made, or empty) and starts `linbpq mail`
    there, headless. users: {call: telnet password}; sysop: the BBS sysop (flags sysop and
    sysop's mail in LM, the board's SYSOPCall); partners: batch forwarding partners, their
    scripts run every `interval` seconds (rounded up to LinBPQ's 2 s tick; RequestReverse
    makes them run with nothing queued, so the import is taken). new_immediately
    (FWDNewImmediately) does not forward a new message at once: it sets the partner's timer
    to fire 2 to 31 s later, at random, however short the interval. partner_logins:
    {login: password} of neighbour boards that log in to forward, on fbb_port (a free one
    unless given). Returns the Board once its mail BBS has started."""
    root = os.path.abspath(root)
    if os.path.exists(root) and os.listdir(root):
        raise BpqError("board directory %r exists and is not empty" % root)
    os.makedirs(root, exist_ok=True)
    users = {c.upper(): pw for c, pw in (users or {}).items()}
    sysop_call, sysop_pw = sysop[0].upper(), sysop[1]
    b = Board(binary=binary, root=root, board_call=board_call.upper(), hroute=hroute,
              sysop_call=sysop_call, sysop_password=sysop_pw, users=users,
              passwords=dict(users, **{sysop_call: sysop_pw}),
              logins=[(sysop_call, sysop_pw, True)] + [(c, pw, False) for c, pw in users.items()],
              partners=list(partners), interval=interval, new_immediately=new_immediately,
              telnet_port=telnet_port or free_port(), http_port=http_port or free_port(),
              partner_logins=dict(partner_logins or {}))
    b.fbb_port = fbb_port or (free_port() if b.partner_logins else None)
    ports = [b.telnet_port, b.http_port] + ([b.fbb_port] if b.fbb_port else [])
    if len(set(ports)) != len(ports):
        raise BpqError("the board's ports collide: %s" % ports)
    busy = fbb_board.listening_ports() & set(ports)
    if busy:
        raise BpqError("ports already in use: %s" % sorted(busy))
    with open(os.path.join(root, "bpq32.cfg"), "w") as f:
        f.write(_bpq32_cfg(b))
    with open(os.path.join(root, "linmail.cfg"), "w") as f:
        f.write(_linmail_cfg(b))
    for p in b.partners:
        for path in (p.export_file, p.import_file) if isinstance(p, Partner) else ():
            if not os.path.isdir(os.path.dirname(path)):
                raise BpqError("no directory for %s" % path)

    t0 = time.monotonic()
    for signum in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(signum) in (signal.SIG_DFL, None):
            signal.signal(signum, _on_signal)
    b.proc = subprocess.Popen([binary, "mail"], cwd=root, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              start_new_session=True, preexec_fn=dies_with_test)
    _LIVE_BOARDS.append(b)

    def drain():
        # Its screen output ("Closing... n" and the like) is kept, up to a cap.
        written = 0
        with open(b.log_file, "wb") as lf:
            while True:
                chunk = b.proc.stdout.read1(65536)
                if not chunk:
                    break
                if written < log_cap:
                    lf.write(chunk[:log_cap - written])
                    lf.flush()
                written += len(chunk)
    b._log_thread = threading.Thread(target=drain, daemon=True)
    b._log_thread.start()
    try:
        def up():
            b.check_alive()
            return b.telnet_port in fbb_board.listening_ports()
        wait_for(up, start_timeout, "linbpq to listen on telnet port %d" % b.telnet_port)
        wait_for(lambda: b"Mail Started" in _read(b.log_file), start_timeout,
                 "linbpq's mail BBS to start")
    except Exception:
        b.stop()
        raise
    b.start_seconds = time.monotonic() - t0
    return b


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def read_export(path):
    return _read(path)


# --------------------------------------------------------------------------
# telnet and the BBS
# --------------------------------------------------------------------------

def _prompt(board):
    return re.compile(rb"de %s>\r\n" % re.escape(board.board_call.encode()))


def login(board, call, password):
    """Logs a telnet user in and enters the BBS; returns the session at the BBS prompt."""
    tn = fbb_board.Telnet(board, eol=b"\r\n")     # a CR alone takes the next byte with it
    try:
        tn.expect(TELNET_USER, 15, pager=False)
        tn.send(call.lower())
        tn.expect(TELNET_PASSWORD, 15, pager=False)
        tn.send(password)
        out = tn.expect(re.compile(NODE_WELCOME.pattern + rb"|[Ii]nvalid|[Ff]ail"), 15,
                        pager=False)
        if not NODE_WELCOME.search(out):
            raise BpqError("telnet login %s failed: %r" % (call, out[-300:]))
        tn.send("BBS")
        tn.expect(_prompt(board), 15, pager=False)
        tn.prompt = _prompt(board)
        return tn
    except Exception:
        tn.close()
        raise


def logout(tn):
    """Leaves the BBS; the node keeps the telnet session ("Telnet Session kept"), so the test
    closes it once the BBS has let go of the user."""
    try:
        tn.send("B")
        tn.expect(b"Disconnected from Node", 10, pager=False)
    except fbb_board.FbbError:
        pass
    finally:
        tn.close()


def command(tn, line, expect=None, timeout=15):
    """Sends a line of a session at the BBS prompt; returns what came up to `expect` (the
    prompt by default)."""
    tn.send(line)
    return tn.expect(expect or tn.prompt, timeout, pager=False)


def send_message(board, call, password, to, title, body_lines):
    """Logs in and sends one message (SP TO); returns (number, BID)."""
    tn = login(board, call, password)
    try:
        command(tn, "SP %s" % to, b"Enter Title (only):")
        command(tn, title, b"(end with /ex or ctrl/z)")
        for line in body_lines:
            tn.send(line)
        out = command(tn, "/EX", tn.prompt, 20)
        m = MSG_SENT.search(out)
        if not m:
            raise BpqError("send_message: no confirmation: %r" % out[-300:])
        return int(m.group(1)), m.group(2).decode()
    finally:
        logout(tn)


def parse_list(text):
    """A BBS list (L, LM) as dicts: number, date, type, status, size, to, via, from, title."""
    return [{"number": int(m.group(1)), "date": m.group(2).decode(),
             "type": m.group(3).decode(), "status": m.group(4).decode(),
             "size": int(m.group(5)), "to": m.group(6).decode(),
             "via": (m.group(7) or b"").decode(), "from": m.group(8).decode(),
             "title": m.group(9).decode("latin-1")}
            for m in LIST_LINE.finditer(text)]


def list_messages(board, call, password, listing="LM"):
    tn = login(board, call, password)
    try:
        return parse_list(command(tn, listing, None, 20))
    finally:
        logout(tn)


def read_messages(board, call, password, numbers=None, listing="LM"):
    """Lists (`listing`) and reads (R n) the messages listed, or those of `numbers`. Each dict
    gains "text": what the board showed, from its "From:" header to its "[End of Message ...]"
    line."""
    tn = login(board, call, password)
    try:
        listed = parse_list(command(tn, listing, None, 20))
        wanted = [m for m in listed if numbers is None or m["number"] in numbers]
        for m in wanted:
            out = command(tn, "R %d" % m["number"],
                       re.compile(rb"\[End of Message #%d from [^\]\r\n]*\]\r\n"
                                  % m["number"]), 20)
            start = out.find(b"From: ")
            m["text"] = out[start:] if start >= 0 else out
            tn.expect(tn.prompt, 10, pager=False)
        return wanted
    finally:
        logout(tn)


# --------------------------------------------------------------------------
# the export
# --------------------------------------------------------------------------

EXPORT_HEAD = re.compile(rb"^(S[PBT]) (\S+)(?: @ (\S+))? < (\S+) \$(\S+)$")


def parse_export(data):
    """The complete messages of an export file, each ended by a line "/EX": a send line
    "SP TO [@ VIA] < FROM $BID", the title, the routing lines, the body. A last part without
    its end line (being written) is left out. Dicts: kind, to, via, sender, bid, title,
    r_lines, raw."""
    out, cur = [], []
    for line in data.split(b"\r\n")[:-1]:
        cur.append(line)
        if line == b"/EX":
            raw = b"".join(l + b"\r\n" for l in cur)
            m = EXPORT_HEAD.match(cur[0])
            r_lines = []
            for l in cur[2:]:
                if not l.startswith(b"R:"):
                    break
                r_lines.append(l)
            out.append({"raw": raw, "title": cur[1] if len(cur) > 2 else b"",
                        "r_lines": r_lines,
                        "kind": m and m.group(1).decode(), "to": m and m.group(2).decode(),
                        "via": m and (m.group(3) or b"").decode(),
                        "sender": m and m.group(4).decode(), "bid": m and m.group(5).decode()})
            cur = []
    return out


def whole(data):
    """Whether an export holds at least one message and ends with a whole one."""
    return data.endswith(b"\r\n/EX\r\n")


def main():
    parser = argparse.ArgumentParser(description="Build LinBPQ for the tests (build), or say "
                                     "why it cannot be built here (check).")
    parser.add_argument("command", choices=["build", "check"])
    parser.add_argument("--build-dir", required=True, help="the cache the build goes into")
    parser.add_argument("--bpq-source", help="LinBPQ's source tarball (default: $%s, else %s)"
                        % (SOURCE_ENV, DEFAULT_SOURCE))
    args = parser.parse_args()
    tarball = source_tarball(args.bpq_source)
    reason = skip_reason(tarball, args.build_dir)
    if reason:
        print("skipped: %s" % reason)
        return SKIP
    if args.command == "check":
        return 0
    try:
        print(build(tarball, args.build_dir))
    except (BpqError, OSError, tarfile.TarError) as error:
        print("LinBPQ build failed: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
