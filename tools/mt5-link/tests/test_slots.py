"""The link's connection slots under a patient attacker: the hello and each request line have a
deadline as a whole (driven here by a hand-moved clock, so no test waits), and connections that
never said hello cannot keep an honest client out."""
import json
import socket

import pytest

import kelvoran_mt5_link as link_module
from conftest import TOKEN, Client

HELLO = json.dumps({"id": 1, "op": "hello", "args": {"token": TOKEN}}).encode() + b"\n"


class HandMovedClock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


class PacedPeer:
    """A socket whose peer sends `chunks` one per `recv`, `pause` seconds apart on the clock; a recv
    that would wait past the socket's time-out moves the clock to it and times out."""

    def __init__(self, clock, chunks, pause):
        self.clock = clock
        self.chunks = list(chunks)
        self.pause = pause
        self.timeout = None
        self.sent = b""
        self.closed = False

    def settimeout(self, seconds):
        self.timeout = seconds

    def recv(self, size):
        if not self.chunks:
            self.clock.now += self.timeout
            raise socket.timeout("silent peer")
        if self.pause > self.timeout:
            self.clock.now += self.timeout
            raise socket.timeout("slow peer")
        self.clock.now += self.pause
        return self.chunks.pop(0)

    def sendall(self, data):
        self.sent += data

    def close(self):
        self.closed = True


def serve(peer, clock, mt5):
    start = clock.now
    link_module.serve_connection(peer, link_module.Link(mt5, TOKEN), clock=clock)
    assert peer.closed
    return clock.now - start, [json.loads(line) for line in peer.sent.splitlines()]


TRICKLES = [
    # what the peer sends, one byte every 2 s: it is cut off at the deadline of the line as a whole
    ("a hello that never ends", b'{"id":1,"op":"hello"' * 50, b"", link_module.HELLO_TIMEOUT_SECONDS),
    ("a request after the hello", b'{"id":2,"op":"account_info"' * 50, HELLO,
     link_module.REQUEST_LINE_TIMEOUT_SECONDS),
]


@pytest.mark.parametrize("trickle, before, deadline", [case[1:] for case in TRICKLES],
                         ids=[case[0] for case in TRICKLES])
def test_a_line_sent_a_byte_at_a_time_is_cut_off_at_its_deadline(mt5, trickle, before, deadline):
    clock = HandMovedClock()
    chunks = ([before] if before else []) + [bytes([byte]) for byte in trickle]
    peer = PacedPeer(clock, chunks, pause=2.0)
    held, replies = serve(peer, clock, mt5)
    # The deadline, give or take the bytes before the line began (before, a time-out per byte let
    # such a peer hold its slot for as long as it had bytes to send).
    assert held <= deadline + 2 * peer.pause
    assert len(peer.chunks) > 0  # it never got to send the whole line
    assert replies == ([{"id": 1, "result": link_module.Link(mt5, TOKEN).hello_result()}] if before else [])
    assert mt5.calls == []


def test_an_honest_client_in_pieces_within_the_deadlines_is_served(mt5):
    clock = HandMovedClock()
    mt5.answers["account_info"] = {"login": 7}
    request = json.dumps({"id": 2, "op": "account_info"}).encode() + b"\n"
    peer = PacedPeer(clock, [HELLO[:10], HELLO[10:], request[:5], request[5:]], pause=3.0)
    _, replies = serve(peer, clock, mt5)
    assert replies[1] == {"id": 2, "result": {"login": 7}}
    # then it stays connected, quiet, until the idle limit
    assert clock.now >= 1000.0 + 12.0 + link_module.IDLE_TIMEOUT_SECONDS


def test_waiting_connections_cannot_keep_an_honest_client_out(server, connect):
    waiting = [Client(server.port) for _ in range(link_module.MAX_CONNECTIONS)]
    honest = connect()  # its hello is answered: the oldest connection without one made way
    assert waiting[0].reader.readline() == b""
    assert honest.call("shutdown") == {"id": 2, "result": None}
    for client in waiting:
        client.close()


def test_when_every_slot_is_greeted_a_new_connection_is_refused(server, connect):
    greeted = [connect() for _ in range(link_module.MAX_CONNECTIONS)]
    extra = Client(server.port)
    assert extra.reader.readline() == b'{"id":null,"error":[-32600,"trop de connexions au lien"]}\n'
    assert extra.reader.readline() == b""
    extra.close()
    assert greeted[0].call("shutdown") == {"id": 2, "result": None}
