"""A stand-in for MetaQuotes' MetaTrader5 package, and a link serving it on a free loopback port."""
import collections
import json
import os
import socket
import sys
import threading

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import kelvoran_mt5_link as link_module  # noqa: E402

TOKEN = "jeton-de-test-0123456789"


class StandInMT5:
    """Records every call; answers what the test put in `answers` (a callable is called with the
    arguments). A missing answer is None, the library's absent answer."""

    TIMEFRAME_M1 = 1
    TIMEFRAME_H1 = 16385
    ORDER_TYPE_BUY = 0
    TRADE_RETCODE_DONE = 10009
    DEAL_ENTRY_OUT = 1

    def __init__(self):
        self.calls = []
        self.answers = {}
        self.error = (-2, "Invalid params")

    def _answer(self, name, *args, **kwargs):
        self.calls.append((name, args, kwargs))
        answer = self.answers.get(name)
        return answer(*args, **kwargs) if callable(answer) else answer

    def last_error(self):
        return self.error

    def __getattr__(self, name):
        if name.startswith("_") or name.isupper():
            raise AttributeError(name)
        return lambda *args, **kwargs: self._answer(name, *args, **kwargs)


class Client:
    """One connection to the link, one JSON line each way."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.reader = self.sock.makefile("rb")
        self.next_id = 0

    def send_raw(self, data):
        self.sock.sendall(data)
        line = self.reader.readline()
        return json.loads(line) if line else None

    def call(self, op, args=None):
        self.next_id += 1
        request = {"id": self.next_id, "op": op}
        if args is not None:
            request["args"] = args
        return self.send_raw(json.dumps(request).encode() + b"\n")

    def hello(self, token=TOKEN):
        return self.call("hello", {"token": token, "protocol": 1})

    def close(self):
        self.reader.close()
        self.sock.close()


@pytest.fixture
def mt5():
    return StandInMT5()


@pytest.fixture
def server(mt5):
    served = link_module.LinkServer(link_module.Link(mt5, TOKEN), port=0)
    thread = threading.Thread(target=served.serve_forever, daemon=True)
    thread.start()
    yield served
    served.stop()
    thread.join(5)


@pytest.fixture
def connect(server):
    clients = []

    def open_client(greet=True):
        client = Client(server.port)
        clients.append(client)
        if greet:
            assert "result" in client.hello()
        return client

    yield open_client
    for client in clients:
        client.close()
