#!/usr/bin/env python3
"""Kelvoran MT5 link: a MetaTrader 5 terminal served to Kelvoran over a local TCP link.

Runs where the terminal runs (Windows, or Windows Python under Wine), beside MetaQuotes' package
(``pip install MetaTrader5``), and serves the terminal's operations one for one as newline-delimited
JSON (see PROTOCOL.md beside this file):

    python kelvoran_mt5_link.py [--port 18812] [--token-file FILE] [--terminal PATH]

It listens on 127.0.0.1 only; to reach it from another machine, use an SSH tunnel. Every connection
must present the token first (compared in constant time). The token is random, printed once at
start, or kept in --token-file; it is never logged, and neither is any password nor any request.

Python 3 standard library only, plus MetaTrader5, which is imported when the link starts so that the
tests can hand it a stand-in module.
"""

import argparse
import hmac
import json
import logging
import math
import os
import secrets
import socket
import sys
import threading
import time

LINK_HOST = "127.0.0.1"
DEFAULT_PORT = 18812
PROTOCOL_VERSION = 1
MAX_REQUEST_BYTES = 1 << 20
MAX_NESTING_DEPTH = 32  # arrays and objects within one another; the protocol's own are 4 deep
MAX_ID_BYTES = 64
HELLO_TIMEOUT_SECONDS = 10.0  # from the connection to its hello, as a whole
REQUEST_LINE_TIMEOUT_SECONDS = 10.0  # from a request line's first byte to its end
IDLE_TIMEOUT_SECONDS = 3600.0  # a greeted client's silence between requests
MAX_CONNECTIONS = 8
LINK_NAME = "kelvoran-mt5-link"

# Link-level error codes; the terminal's own codes (last_error) are all above -32000.
BAD_JSON = -32700
BAD_REQUEST = -32600
UNKNOWN_OPERATION = -32601
BAD_ARGUMENTS = -32602
TERMINAL_FAILURE = -32603
TOKEN_REFUSED = -32001
HELLO_REQUIRED = -32002
TOO_LONG = -32003
UNSUPPORTED = -7  # RES_E_UNSUPPORTED

CONSTANT_NAMES = (
    "TIMEFRAME_M1", "TIMEFRAME_M5", "TIMEFRAME_M15", "TIMEFRAME_M30", "TIMEFRAME_H1", "TIMEFRAME_H4",
    "TIMEFRAME_D1", "TIMEFRAME_W1", "TIMEFRAME_MN1", "ORDER_TYPE_BUY", "ORDER_TYPE_SELL",
    "POSITION_TYPE_BUY", "POSITION_TYPE_SELL", "TRADE_ACTION_DEAL", "TRADE_ACTION_SLTP",
    "ORDER_TIME_GTC", "ORDER_FILLING_FOK", "ORDER_FILLING_IOC", "ORDER_FILLING_RETURN",
    "SYMBOL_FILLING_FOK", "SYMBOL_FILLING_IOC", "TRADE_RETCODE_PLACED", "TRADE_RETCODE_DONE",
    "TRADE_RETCODE_DONE_PARTIAL", "DEAL_ENTRY_IN", "DEAL_ENTRY_OUT", "DEAL_ENTRY_OUT_BY",
    "DEAL_REASON_CLIENT", "DEAL_REASON_MOBILE", "DEAL_REASON_WEB", "DEAL_REASON_EXPERT", "DEAL_REASON_SL",
    "DEAL_REASON_TP", "DEAL_REASON_SO",
    "ACCOUNT_TRADE_MODE_DEMO", "ACCOUNT_TRADE_MODE_CONTEST", "ACCOUNT_TRADE_MODE_REAL",
)

# The fields each record carries over the link: those Kelvoran reads, by the terminal's names.
RECORD_FIELDS = {
    "account": ("login", "server", "company", "currency", "name", "balance", "credit", "profit", "equity",
                "margin", "margin_free", "margin_level", "leverage", "trade_mode", "trade_allowed",
                "trade_expert"),
    "terminal": ("name", "company", "path", "connected", "trade_allowed", "tradeapi_disabled"),
    "symbol_entry": ("name", "visible"),
    "symbol": ("name", "description", "path", "currency_profit", "visible", "digits", "point", "bid", "ask",
               "spread", "trade_tick_size", "trade_tick_value", "trade_tick_value_profit",
               "trade_tick_value_loss", "trade_contract_size", "trade_stops_level", "trade_freeze_level",
               "volume_min", "volume_max", "volume_step", "filling_mode"),
    "tick": ("time", "time_msc", "bid", "ask", "last"),
    "rate": ("time", "open", "high", "low", "close", "tick_volume", "spread", "real_volume"),
    "position": ("ticket", "identifier", "symbol", "type", "magic", "volume", "price_open", "price_current",
                 "sl", "tp", "profit", "swap", "time", "time_msc", "time_update", "comment"),
    "deal": ("ticket", "order", "position_id", "symbol", "type", "entry", "magic", "volume", "price", "profit",
             "commission", "swap", "fee", "time", "time_msc", "comment", "reason"),
    "order": ("ticket", "position_id", "symbol", "type", "state", "magic", "volume_initial", "price_open", "sl",
              "tp", "time_setup", "time_setup_msc", "time_done_msc", "comment"),
    "check": ("retcode", "comment", "balance", "equity", "profit", "margin", "margin_free", "margin_level"),
    "send": ("retcode", "comment", "order", "deal", "volume", "price", "bid", "ask"),
}

# The keys of a trade request and their kinds, as the terminal's order_check and order_send want them.
REQUEST_FIELDS = {
    "action": int, "symbol": str, "volume": float, "type": int, "price": float, "sl": float, "tp": float,
    "deviation": int, "magic": int, "comment": str, "type_time": int, "type_filling": int, "position": int,
}

log = logging.getLogger("kelvoran_mt5_link")


class LinkError(Exception):
    """An error reply: [code, text]."""

    def __init__(self, code, text):
        super().__init__(text)
        self.code = code
        self.text = text


# ---- values and records ------------------------------------------------------------------------

def plain(value):
    """A JSON value for one field: numpy scalars unwrapped, a non-finite number absent (None)."""
    if hasattr(value, "item") and not isinstance(value, (str, bytes)):
        value = value.item()
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return value


def _fields_of(item):
    if hasattr(item, "_asdict"):
        return item._asdict()
    if isinstance(item, dict):
        return item
    names = getattr(getattr(item, "dtype", None), "names", None)
    if names:  # a row of a numpy structured array
        return {name: item[name] for name in names}
    return {name: getattr(item, name) for name in dir(item) if not name.startswith("_")}


def record(item, kind):
    """The record as a JSON object of its known fields; absent fields are left out."""
    fields = _fields_of(item)
    out = {}
    for name in RECORD_FIELDS[kind]:
        value = plain(fields.get(name))
        if value is not None:
            out[name] = value
    return out


def records(items, kind):
    """A list of records as one table: the field names once, then one row of values per record
    (None for an absent value)."""
    names = RECORD_FIELDS[kind]
    rows = []
    for item in items:
        fields = _fields_of(item)
        rows.append([plain(fields.get(name)) for name in names])
    return {"fields": list(names), "rows": rows}


# ---- arguments ---------------------------------------------------------------------------------

def _argument(args, key, kinds, label):
    value = args.get(key)
    if value is None or isinstance(value, bool) != (bool in kinds) or not isinstance(value, kinds):
        raise LinkError(BAD_ARGUMENTS, "arguments invalides: champ %s: %s attendu" % (key, label))
    return value


def text(args, key):
    return _argument(args, key, (str,), "texte")


def whole(args, key):
    return _argument(args, key, (int,), "nombre entier")


def number(args, key):
    return float(_argument(args, key, (int, float), "nombre"))


def boolean(args, key, default):
    return default if args.get(key) is None else _argument(args, key, (bool,), "booleen")


def refuse_unknown_keys(args, known):
    """A key nobody reads is refused, never ignored: "stop_loss" for "sl" would be an order without a
    stop. The key is not quoted: a request's content never reaches an error text."""
    if any(key not in known for key in args):
        raise LinkError(BAD_ARGUMENTS, "arguments invalides: champ inconnu")


def trade_request(args):
    request = args.get("request")
    if not isinstance(request, dict):
        raise LinkError(BAD_ARGUMENTS, "arguments invalides: champ request: objet attendu")
    refuse_unknown_keys(request, REQUEST_FIELDS)
    out = {}
    for key, value in request.items():
        kind = REQUEST_FIELDS[key]
        if value is None:
            continue
        accepted = (int, float) if kind is float else (kind,)
        out[key] = kind(_argument(request, key, accepted, "valeur de type %s" % kind.__name__))
    if "action" not in out:
        raise LinkError(BAD_ARGUMENTS, "arguments invalides: champ action: nombre entier attendu")
    return out


# The argument keys each operation reads; any other is refused.
OPERATION_KEYS = {
    "hello": ("token", "protocol"),
    "initialize": ("login", "password", "server", "timeout"),
    "shutdown": (), "last_error": (), "account_info": (), "terminal_info": (), "symbols_get": (),
    "symbol_select": ("symbol", "enable"),
    "symbol_info": ("symbol",),
    "symbol_info_tick": ("symbol",),
    "copy_rates_from_pos": ("symbol", "timeframe", "start", "count"),
    "positions_get": ("symbol", "ticket"),
    "history_deals_get": ("from", "to", "position"),
    "history_orders_get": ("position",),
    "order_calc_profit": ("action", "symbol", "volume", "price_open", "price_close"),
    "order_check": ("request",),
    "order_send": ("request",),
}


# ---- the terminal's operations -----------------------------------------------------------------

class Link:
    """The terminal's operations over one MetaTrader5 module; calls are serialised (the module is
    not thread-safe)."""

    def __init__(self, mt5, token, terminal_path=None):
        self.mt5 = mt5
        self._token = token
        self._terminal_path = terminal_path
        self._lock = threading.Lock()
        self.operations = {
            "initialize": self.initialize,
            "shutdown": self.shutdown,
            "last_error": lambda args: list(self.mt5.last_error()),
            "account_info": lambda args: self._one(self.mt5.account_info(), "account"),
            "terminal_info": lambda args: self._one(self.mt5.terminal_info(), "terminal"),
            "symbols_get": lambda args: self._many(self.mt5.symbols_get(), "symbol_entry"),
            "symbol_select": lambda args: self._done(
                self.mt5.symbol_select(text(args, "symbol"), boolean(args, "enable", True))),
            "symbol_info": lambda args: self._one(self.mt5.symbol_info(text(args, "symbol")), "symbol"),
            "symbol_info_tick": lambda args: self._one(self.mt5.symbol_info_tick(text(args, "symbol")), "tick"),
            "copy_rates_from_pos": lambda args: self._many(self.mt5.copy_rates_from_pos(
                text(args, "symbol"), whole(args, "timeframe"), whole(args, "start"), whole(args, "count")), "rate"),
            "positions_get": self.positions_get,
            "history_deals_get": self.history_deals_get,
            "history_orders_get": self.history_orders_get,
            "order_calc_profit": self.order_calc_profit,
            "order_check": lambda args: self._one(self.mt5.order_check(trade_request(args)), "check"),
            "order_send": lambda args: self._one(self.mt5.order_send(trade_request(args)), "send"),
        }

    def token_matches(self, given):
        return isinstance(given, str) and hmac.compare_digest(given.encode("utf-8", "surrogatepass"), self._token.encode("utf-8"))

    def hello_result(self):
        constants = {}
        for name in CONSTANT_NAMES:
            value = getattr(self.mt5, name, None)
            if isinstance(value, int) and not isinstance(value, bool):
                constants[name] = value
        return {
            "protocol": PROTOCOL_VERSION,
            "link": LINK_NAME,
            "constants": constants,
            "supports": {
                "history_orders": hasattr(self.mt5, "history_orders_get"),
                "order_calc_profit": hasattr(self.mt5, "order_calc_profit"),
            },
        }

    def call(self, name, args):
        operation = self.operations.get(name)
        if operation is None:
            shown = ": " + name if len(name) <= 64 else ""
            raise LinkError(UNKNOWN_OPERATION, "operation inconnue" + shown)
        refuse_unknown_keys(args, OPERATION_KEYS[name])
        with self._lock:
            try:
                return operation(args)
            except LinkError:
                raise
            except Exception as error:  # the terminal's library failed: this request only
                raise LinkError(TERMINAL_FAILURE, "erreur du terminal: %s" % type(error).__name__)

    # -- answers --

    def _absent(self):
        code, description = self.mt5.last_error()
        return LinkError(int(code), str(description))

    def _one(self, answer, kind):
        if answer is None:
            raise self._absent()
        return record(answer, kind)

    def _many(self, answer, kind):
        if answer is None:
            raise self._absent()
        return records(answer, kind)

    def _done(self, answer):
        if not answer:
            raise self._absent()
        return True

    # -- operations with several forms --

    def initialize(self, args):
        options = {}
        if args.get("login") is not None:
            options["login"] = whole(args, "login")
        if args.get("password") is not None:
            options["password"] = text(args, "password")
        if args.get("server") is not None:
            options["server"] = text(args, "server")
        if args.get("timeout") is not None:
            options["timeout"] = whole(args, "timeout")
        if self._terminal_path:
            return self._done(self.mt5.initialize(self._terminal_path, **options))
        return self._done(self.mt5.initialize(**options))

    def shutdown(self, args):
        self.mt5.shutdown()
        return None

    def positions_get(self, args):
        if args.get("ticket") is not None:
            return self._many(self.mt5.positions_get(ticket=whole(args, "ticket")), "position")
        if args.get("symbol") is not None:
            return self._many(self.mt5.positions_get(symbol=text(args, "symbol")), "position")
        return self._many(self.mt5.positions_get(), "position")

    def history_deals_get(self, args):
        if args.get("position") is not None:
            return self._many(self.mt5.history_deals_get(position=whole(args, "position")), "deal")
        # Whole seconds that hold the asked range.
        date_from = math.floor(number(args, "from"))
        date_to = math.ceil(number(args, "to"))
        return self._many(self.mt5.history_deals_get(date_from, date_to), "deal")

    def history_orders_get(self, args):
        if not hasattr(self.mt5, "history_orders_get"):
            raise LinkError(UNSUPPORTED, "history_orders_get absent")
        return self._many(self.mt5.history_orders_get(position=whole(args, "position")), "order")

    def order_calc_profit(self, args):
        if not hasattr(self.mt5, "order_calc_profit"):
            raise LinkError(UNSUPPORTED, "order_calc_profit absent")
        profit = self.mt5.order_calc_profit(whole(args, "action"), text(args, "symbol"), number(args, "volume"),
                                            number(args, "price_open"), number(args, "price_close"))
        if profit is None:
            raise self._absent()
        return plain(profit)


# ---- one connection ----------------------------------------------------------------------------

def reply_line(request_id, result=None, error=None):
    reply = {"id": request_id}
    if error is not None:
        reply["error"] = [error.code, error.text]
    else:
        reply["result"] = result
    try:
        text = json.dumps(reply, separators=(",", ":"), allow_nan=False)
    except (TypeError, ValueError):  # a result JSON cannot carry: still one reply, with the id
        text = json.dumps({"id": request_id, "error": [TERMINAL_FAILURE, "reponse du terminal illisible"]})
    return text.encode("ascii") + b"\n"


def _no_constant(name):
    raise ValueError(name)


def _nested_deeper_than(value, levels):
    """Whether arrays and objects lie more than `levels` deep (a bounded walk)."""
    if not isinstance(value, (dict, list)):
        return False
    if levels == 0:
        return True
    children = value.values() if isinstance(value, dict) else value
    return any(_nested_deeper_than(child, levels - 1) for child in children)


def _finite(value):
    """No number in the value is infinite (1e400 reads as infinity, which no reply can write)."""
    if isinstance(value, float):
        return math.isfinite(value)
    if isinstance(value, dict):
        return all(_finite(child) for child in value.values())
    if isinstance(value, list):
        return all(_finite(child) for child in value)
    return True


def _readable_id(request_id):
    """An id the reply carries back as it came: a whole number of 64 bits or a short text."""
    if isinstance(request_id, int) and not isinstance(request_id, bool):
        return -(1 << 63) <= request_id < (1 << 64)
    return isinstance(request_id, str) and len(request_id.encode("utf-8", "surrogatepass")) <= MAX_ID_BYTES


BAD_REQUEST_TEXT = 'requete invalide: objet {"id", "op", "args"} attendu, id entier ou texte court'


class Session:
    """The conversation of one connection: hello with the token first, then the operations. A
    request's content is never logged or echoed: it may hold a password or the token. The id and
    the arguments are checked before anything runs, so that every request gets its reply."""

    def __init__(self, link):
        self.link = link
        self.greeted = False

    def answer(self, line):
        """The reply line to one request line, and whether the connection must close after it."""
        try:
            request = json.loads(line, parse_constant=_no_constant)
        except (ValueError, RecursionError):
            return reply_line(None, error=LinkError(BAD_JSON, "JSON invalide")), False
        if _nested_deeper_than(request, MAX_NESTING_DEPTH):
            error = LinkError(BAD_JSON, "JSON invalide: plus de %d niveaux d'imbrication" % MAX_NESTING_DEPTH)
            return reply_line(None, error=error), False
        if not isinstance(request, dict) or not _readable_id(request.get("id")):
            return reply_line(None, error=LinkError(BAD_REQUEST, BAD_REQUEST_TEXT)), False
        request_id = request["id"]
        args = request.get("args")
        if (not isinstance(request.get("op"), str) or not isinstance(args, (dict, type(None)))
                or not _finite({key: value for key, value in request.items() if key != "args"})):
            return reply_line(request_id, error=LinkError(BAD_REQUEST, BAD_REQUEST_TEXT)), False
        if not _finite(args):
            error = LinkError(BAD_ARGUMENTS, "arguments invalides: nombre non fini")
            return reply_line(request_id, error=error), False
        args = args or {}
        name = request["op"]
        try:
            if name == "hello":
                return self._hello(request_id, args)
            if not self.greeted:
                raise LinkError(HELLO_REQUIRED, "authentification requise: hello avec le jeton d'abord")
            return reply_line(request_id, self.link.call(name, args)), False
        except LinkError as error:
            return reply_line(request_id, error=error), False

    def _hello(self, request_id, args):
        refuse_unknown_keys(args, OPERATION_KEYS["hello"])
        if not self.link.token_matches(args.get("token")):
            log.warning("connexion refusee: jeton refuse")
            return reply_line(request_id, error=LinkError(TOKEN_REFUSED, "jeton refuse")), True
        self.greeted = True
        return reply_line(request_id, self.link.hello_result()), False


class LineReader:
    """Lines from a socket, each at most `limit` bytes. A longer one is reported once, as
    TOO_LONG_LINE, and skipped up to its end. A line must end by the caller's deadline and within
    REQUEST_LINE_TIMEOUT_SECONDS of its first byte: a socket time-out applies to each recv, so a
    peer sending a byte at a time would otherwise never be cut off."""

    TOO_LONG_LINE = object()

    def __init__(self, sock, limit, clock=time.monotonic):
        self.sock = sock
        self.limit = limit
        self.clock = clock
        self.buffer = b""
        self.skipping = False
        self.line_started = None  # when the first byte of the pending line came

    def read_line(self, deadline):
        """The next line (bytes, without its end), TOO_LONG_LINE, or None once the peer closed or a
        deadline passed."""
        while True:
            end = self.buffer.find(b"\n")
            if end >= 0:
                line, self.buffer = self.buffer[:end], self.buffer[end + 1:]
                self.line_started = self.clock() if self.buffer else None
                was_skipping, self.skipping = self.skipping, False
                if was_skipping:
                    continue
                if end > self.limit:
                    return self.TOO_LONG_LINE
                return line.rstrip(b"\r")
            if self.skipping:
                self.buffer = b""
            elif len(self.buffer) > self.limit:
                self.buffer, self.skipping = b"", True
                return self.TOO_LONG_LINE
            chunk = self._receive(deadline)
            if not chunk:
                return None
            if self.line_started is None:
                self.line_started = self.clock()
            self.buffer += chunk

    def _receive(self, deadline):
        if self.line_started is not None:
            deadline = min(deadline, self.line_started + REQUEST_LINE_TIMEOUT_SECONDS)
        left = deadline - self.clock()
        if left <= 0:
            return b""
        self.sock.settimeout(left)
        return self.sock.recv(65536)


def serve_connection(sock, link, clock=time.monotonic, on_greeted=lambda: None):
    """Serves one connection until it closes, breaks or misses a deadline; `on_greeted` is called
    once its hello is accepted."""
    session = Session(link)
    reader = LineReader(sock, MAX_REQUEST_BYTES, clock)
    deadline = clock() + HELLO_TIMEOUT_SECONDS
    try:
        while True:
            line = reader.read_line(deadline)
            if line is None:
                return
            if line is LineReader.TOO_LONG_LINE:
                error = LinkError(TOO_LONG, "requete trop longue (plus de %d octets)" % MAX_REQUEST_BYTES)
                sock.sendall(reply_line(None, error=error))
                continue
            was_greeted = session.greeted
            reply, close = session.answer(line)
            sock.sendall(reply)
            if close:
                return
            if session.greeted and not was_greeted:
                on_greeted()
            if session.greeted:
                deadline = clock() + IDLE_TIMEOUT_SECONDS
    except OSError:  # time-out, reset: this connection only
        return
    except Exception as error:  # never the request's content: it may hold a secret
        log.error("connexion fermee sur une erreur interne: %s", type(error).__name__)
    finally:
        sock.close()


# ---- the listener ------------------------------------------------------------------------------

class Slot:
    """One open connection, as the listener counts it."""

    def __init__(self, sock):
        self.sock = sock
        self.greeted = False

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)  # ends the recv its thread waits in
        except OSError:
            pass


class LinkServer:
    """Listens on 127.0.0.1 only and serves each connection on its own thread, at most
    MAX_CONNECTIONS at once. When all are taken, a new connection closes the oldest one that has
    not said hello yet, so connections without the token cannot keep an honest client out; when
    every one has said hello, the new one is refused."""

    def __init__(self, link, port=DEFAULT_PORT, bind=LINK_HOST):
        if bind != LINK_HOST:
            raise ValueError("le lien n'ecoute que sur 127.0.0.1; pour un acces distant, utilisez un tunnel SSH")
        self.link = link
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind((LINK_HOST, port))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.slots = []  # open connections, oldest first
        self.slots_lock = threading.Lock()
        self.stopped = threading.Event()

    def serve_forever(self):
        while not self.stopped.is_set():
            try:
                sock, _ = self.listener.accept()
            except OSError:
                if self.stopped.is_set():
                    return
                continue
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            slot = self._take_slot(sock)
            if slot is None:
                sock.sendall(reply_line(None, error=LinkError(BAD_REQUEST, "trop de connexions au lien")))
                sock.close()
                continue
            threading.Thread(target=self._serve, args=(slot,), daemon=True).start()

    def _take_slot(self, sock):
        with self.slots_lock:
            if len(self.slots) >= MAX_CONNECTIONS:
                waiting = next((slot for slot in self.slots if not slot.greeted), None)
                if waiting is None:
                    return None
                self.slots.remove(waiting)
                waiting.close()
                log.info("connexion sans hello fermee pour une nouvelle")
            slot = Slot(sock)
            self.slots.append(slot)
            return slot

    def _serve(self, slot):
        def greeted():
            slot.greeted = True

        try:
            log.info("connexion ouverte")
            serve_connection(slot.sock, self.link, on_greeted=greeted)
            log.info("connexion fermee")
        finally:
            with self.slots_lock:
                if slot in self.slots:
                    self.slots.remove(slot)

    def stop(self):
        self.stopped.set()
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()


# ---- the token ---------------------------------------------------------------------------------

def load_token(token_file):
    """(token, how the start line names it). A token file that exists is read; one that does not
    is created with a new token, readable by its owner only."""
    if not token_file:
        token = secrets.token_urlsafe(32)
        return token, "jeton: " + token
    if os.path.exists(token_file):
        if os.name == "posix" and os.stat(token_file).st_mode & 0o077:
            raise ValueError("jeton lisible par d'autres utilisateurs (chmod 600 %s)" % token_file)
        with open(token_file, encoding="utf-8") as handle:
            token = handle.read().strip()
        if not token:
            raise ValueError("jeton vide: %s" % token_file)
        return token, "jeton lu dans " + token_file
    token = secrets.token_urlsafe(32)
    descriptor = os.open(token_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, "w", encoding="utf-8") as handle:
        handle.write(token + "\n")
    return token, "jeton ecrit dans " + token_file


# ---- start -------------------------------------------------------------------------------------

def load_mt5():
    import MetaTrader5  # noqa: the terminal's package, present only where the terminal runs
    return MetaTrader5


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Lien entre Kelvoran et un terminal MetaTrader 5")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT, help="port local (defaut 18812)")
    parser.add_argument("--bind", default=LINK_HOST, help="adresse d'ecoute: 127.0.0.1 seulement")
    parser.add_argument("--token-file", help="fichier du jeton (lu s'il existe, sinon cree en mode 0600)")
    parser.add_argument("--terminal", help="chemin de terminal64.exe (defaut: le terminal installe)")
    return parser.parse_args(argv)


def main(argv=None, mt5=None, ready=None):
    """Runs the link until interrupted. `mt5` and `ready` (called with the server once it listens)
    serve the tests."""
    arguments = parse_arguments(argv)
    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
    if arguments.bind != LINK_HOST:
        print("Lien MT5 impossible: le lien n'ecoute que sur 127.0.0.1; pour un acces distant, "
              "utilisez un tunnel SSH", file=sys.stderr)
        return 2
    try:
        token, shown = load_token(arguments.token_file)
        module = mt5 if mt5 is not None else load_mt5()
        server = LinkServer(Link(module, token, arguments.terminal), arguments.port)
    except (OSError, ValueError, ImportError) as error:
        print("Lien MT5 impossible: %s" % error, file=sys.stderr)
        return 1
    print("Lien MT5 pret sur mt5-link://%s:%d - %s" % (LINK_HOST, server.port, shown), flush=True)
    if ready is not None:
        ready(server)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
