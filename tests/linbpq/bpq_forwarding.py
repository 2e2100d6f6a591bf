#!/usr/bin/env python3
"""LinBPQ and FBB forwarding to each other over telnet on loopback, for the mixed network test.
Standard library only; the boards are linbpq_board's and fbb_board's.

    BbsPartner(call, port, login, password, routes=())
        a board LinBPQ forwards to over telnet (a linbpq_board partner): its connect script
        attaches the telnet port and connects to 127.0.0.1:port, logging in as login
    fbb_partner(bpq_board, login, password)       -> fbb_board.Partner for a LinBPQ board
    route_station(r_line)                         -> (family, station call, address)

What the two speak to each other is plain MBL forwarding (the send line, "OK", the title and the
text, ended by Ctrl-Z or /EX), both ways; the rest was tried on LinBPQ 6.0.25.23 and fbb 7.0.11
and fails:

- FBB compressed (B1): LinBPQ's telnet client sends the compressed block as it is, and fbb's
  telnet server reads a 0xFF byte in it as a telnet command; the transfer stalls half way. So
  LinBPQ offers no compression (AllowCompressed 0).
- FBB blocked, uncompressed: LinBPQ offers it ("F" in its SID) to a caller, then falls back to
  MBL with any board that is not BPQ, and answers fbb's proposals with MBL's prompt, where fbb
  stops with a protocol error. So LinBPQ offers no blocked forwarding (AllowBlocked 0): its SID
  then lacks "F" and fbb speaks MBL too.

fbb logs in on LinBPQ's FBBPORT (no telnet negotiation, lines ended by CR, words typed ahead
kept): its TCPPORT drops what a caller sends before the password prompt, and fbb sends its whole
login at once. On FBBPORT a password line with nothing after it but the LF of fbb's CR LF leaves
the password's first byte in front of the next line the BBS reads, which turns fbb's SID into an
unknown command; the node command BBS after the password is read clean, and enters the mailbox.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linbpq_board as bpq  # noqa: E402

fbb_board = bpq.fbb_board

# The one telnet port of linbpq_board's bpq32.cfg: PORT without PORTNUM is port 1.
TELNET_PORT_NUMBER = 1


class BbsPartner:
    """A neighbour board LinBPQ forwards to over telnet, in plain MBL.

    call      the neighbour's call sign (a BBS user of LinBPQ, its forwarding block)
    port      the neighbour's telnet port on 127.0.0.1
    login     the call LinBPQ logs in with there (its own, as a rule)
    password  the password the neighbour keeps for that login
    routes    further boards whose mail goes through this neighbour

    Mail queued for it goes at the board's interval (no connect while nothing is queued)."""

    def __init__(self, call, port, login, password, routes=()):
        self.name = call.upper()
        self.port = port
        self.login = login.upper()
        self.password = password
        self.routes = [r.upper() for r in routes]
        for word in (self.login, self.password):
            if re.search(r"[\s|\"]", word):
                raise bpq.BpqError("LinBPQ cannot send %r in a connect script" % word)

    @property
    def script(self):
        # The node attaches the telnet port; "C host port user password" then logs in there,
        # sending both at once, each ended by CR.
        return "ATTACH %d|C 127.0.0.1 %d %s %s" % (TELNET_PORT_NUMBER, self.port, self.login,
                                                   self.password)

    def forwarding(self, board):
        return [("TOCalls", ""), ("ConnectScript", self.script),
                ("ATCalls", "|".join([self.name] + self.routes)), ("HRoutes", ""),
                ("HRoutesP", ""), ("FWDTimes", ""), ("Enabled", 1), ("RequestReverse", 0),
                ("AllowBlocked", 0), ("AllowCompressed", 0), ("UseB1Protocol", 0),
                ("UseB2Protocol", 0), ("FWDPersonalsOnly", 0), ("FWDNewImmediately", 0),
                ("FwdInterval", board.interval), ("RevFWDInterval", 0), ("ConTimeout", 60)]


def fbb_partner(bpq_board, login, password):
    """The fbb partner block for a LinBPQ board that keeps `login` in its partner_logins."""
    return fbb_board.Partner(bpq_board.board_call, bpq_board.fbb_port, login, password,
                             commands=["BBS"])


FBB_ROUTE = re.compile(rb"R:\d{6}/\d{4}Z @:([A-Z0-9]+)\.(\S+) #:\d+ ")
BPQ_ROUTE = re.compile(rb"R:\d{6}/\d{4}Z \d+@([A-Z0-9]+)\.(\S+) LinBPQ\S*$")


def route_station(r_line):
    """Which board wrote a routing line, by its family: ("fbb", call, address) for
    "R:yymmdd/hhmmZ @:CALL.ADDRESS #:n ...", ("linbpq", call, address) for
    "R:yymmdd/hhmmZ n@CALL.ADDRESS LinBPQ...", None for any other."""
    for family, pattern in (("fbb", FBB_ROUTE), ("linbpq", BPQ_ROUTE)):
        m = pattern.match(r_line)
        if m:
            return family, m.group(1).decode(), m.group(2).decode()
    return None
