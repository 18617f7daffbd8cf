"""The link under hostile or careless use: a wrong token, malformed and oversized requests, a failing
library, a bind address other than loopback; and secrets kept out of every log and of the output."""
import io
import json
import logging
import os
import stat
import threading

import pytest

import kelvoran_mt5_link as link_module
from conftest import TOKEN, Client

MAX = link_module.MAX_REQUEST_BYTES


def test_a_wrong_token_closes_that_connection_and_the_link_keeps_serving(server, connect):
    for wrong in ["", TOKEN[:-1], TOKEN + "x", 42, None, "\ud800"]:
        client = Client(server.port)
        assert client.call("hello", {"token": wrong}) == {"id": 1, "error": [-32001, "jeton refuse"]}
        assert client.reader.readline() == b""  # closed by the link
        client.close()
    assert connect().call("shutdown") == {"id": 2, "result": None}


def test_tokens_are_compared_in_constant_time(monkeypatch):
    compared = []
    real = link_module.hmac.compare_digest
    monkeypatch.setattr(link_module.hmac, "compare_digest", lambda a, b: compared.append((a, b)) or real(a, b))
    link = link_module.Link(object(), TOKEN)
    assert link.token_matches(TOKEN) and not link.token_matches("autre")
    assert len(compared) == 2


HOSTILE = [
    # what is sent, the expected error code
    (b"{pas du json\n", -32700),
    (b"NaN\n", -32700),
    (b"\xff\xfe\n", -32700),
    (b"[" * 100000 + b"\n", -32700),
    (b"\n", -32700),
    (b'["hello"]\n', -32600),
    (b'{"id": 1}\n', -32600),
    (b'{"id": [1], "op": "account_info"}\n', -32600),
    (b'{"id": 1, "op": "account_info", "args": [1]}\n', -32600),
    (b'{"id": 1, "op": "format_disk"}\n', -32601),
    (b'{"id": 1, "op": "symbol_info", "args": {"symbol": 5}}\n', -32602),
    (b'{"id": 1, "op": "copy_rates_from_pos", "args": {"symbol": "X", "timeframe": 1.5, "start": 0, "count": 1}}\n',
     -32602),
    (b'{"id": 1, "op": "order_send", "args": {"request": {"action": 1, "volume": true}}}\n', -32602),
    (b'{"id": 1, "op": "order_send", "args": {"request": {"action": 1, "expiration": 5}}}\n', -32602),
    (b'{"id": 1, "op": "order_send", "args": {"request": {"symbol": "X"}}}\n', -32602),
    (b'{"id": 1, "op": "order_send", "args": {}}\n', -32602),
    # nesting beyond the bound, wherever it lies: refused before anything reads it
    (b'{"id": 1, "op": "hello", "args": ' + b"[" * 150000 + b"]" * 150000 + b"}\n", -32700),
    (b'{"id": ' + b"[" * 150000 + b"]" * 150000 + b', "op": "hello"}\n', -32700),
    (b'{"id": 1, "op": "symbol_info", "args": {"symbol": ' + b"[" * 31 + b"]" * 31 + b"}}\n", -32700),
    # a key nobody reads is refused, never ignored
    (b'{"id": 1, "op": "order_send", "args": {"request": {"action": 1, "symbol": "X", "volume": 0.1, '
     b'"type": 0, "stop_loss": 1.0}}}\n', -32602),
    (b'{"id": 1, "op": "order_send", "args": {"request": {"action": 1}, "dry_run": true}}\n', -32602),
    (b'{"id": 1, "op": "symbol_info", "args": {"symbol": "X", "digits": 2}}\n', -32602),
    (b'{"id": 1, "op": "positions_get", "args": {"tiket": 1}}\n', -32602),
    (b'{"id": 1, "op": "initialize", "args": {"path": "C:/mt5/terminal64.exe"}}\n', -32602),
    (b'{"id": 1, "op": "hello", "args": {"token": "x", "user": "y"}}\n', -32602),
    (b"x" * (MAX + 1) + b"\n", -32003),
    (b'{"id": 1, "op": "' + b"a" * MAX + b'"}\n', -32003),
]


@pytest.mark.parametrize("sent, code", HOSTILE, ids=[str(index) for index in range(len(HOSTILE))])
def test_hostile_input_gets_a_clear_error_and_the_connection_goes_on(mt5, connect, sent, code):
    client = connect()
    reply = client.send_raw(sent)
    assert reply["error"][0] == code
    assert isinstance(reply["error"][1], str) and reply["error"][1]
    mt5.answers["account_info"] = {"login": 7}
    assert client.call("account_info") == {"id": 2, "result": {"login": 7}}
    assert mt5.calls == [("account_info", (), {})]  # nothing hostile reached the library


UNWRITABLE = [
    # what is sent (an order that must never run), the expected error code and reply id
    (b'{"id": 1e400, "op": "order_send", "args": {"request": {"action": 1, "symbol": "X"}}}\n', -32600, None),
    (b'{"id": -1e400, "op": "order_send", "args": {"request": {"action": 1, "symbol": "X"}}}\n', -32600, None),
    (b'{"id": 1.5, "op": "order_send", "args": {"request": {"action": 1, "symbol": "X"}}}\n', -32600, None),
    (b'{"id": true, "op": "order_send", "args": {"request": {"action": 1, "symbol": "X"}}}\n', -32600, None),
    (b'{"id": 18446744073709551616, "op": "order_send", "args": {"request": {"action": 1}}}\n', -32600, None),
    (b'{"id": "' + b"i" * 65 + b'", "op": "order_send", "args": {"request": {"action": 1}}}\n', -32600, None),
    (b'{"op": "order_send", "args": {"request": {"action": 1, "symbol": "X"}}}\n', -32600, None),
    (b'{"id": 1, "op": "order_send", "args": {"request": {"action": 1, "symbol": "X", "volume": 1e400}}}\n',
     -32602, 1),
    (b'{"id": 1, "op": "order_send", "more": -1e400, "args": {"request": {"action": 1}}}\n', -32600, 1),
]


@pytest.mark.parametrize("sent, code, reply_id", UNWRITABLE, ids=[str(index) for index in range(len(UNWRITABLE))])
def test_a_request_whose_reply_could_not_be_written_is_refused_before_it_runs(mt5, connect, sent, code, reply_id):
    client = connect()
    reply = client.send_raw(sent)
    assert reply["id"] == reply_id and reply["error"][0] == code
    mt5.answers["account_info"] = {"login": 7}  # the refusal was written: the connection goes on
    assert client.call("account_info")["result"] == {"login": 7}
    assert mt5.calls == [("account_info", (), {})]  # the order never reached the library


def test_an_oversized_line_in_pieces_is_skipped_to_its_end(mt5, connect):
    client = connect()
    client.sock.sendall(b"y" * (MAX // 2))
    client.sock.sendall(b"y" * (MAX // 2 + 10))
    assert json.loads(client.reader.readline())["error"][0] == -32003
    client.sock.sendall(b"y" * 1000 + b"\n")  # the rest of the same line: no second reply
    mt5.answers["terminal_info"] = {"trade_allowed": True}
    assert client.call("terminal_info") == {"id": 2, "result": {"trade_allowed": True}}


def test_operations_before_the_hello_are_refused(mt5, connect):
    client = connect(greet=False)
    assert client.call("account_info")["error"][0] == -32002
    assert client.hello()["result"]["protocol"] == 1
    mt5.answers["account_info"] = {"login": 1}
    assert client.call("account_info") == {"id": 3, "result": {"login": 1}}


def test_a_failing_library_fails_that_request_only(mt5, connect):
    def explode(*args, **kwargs):
        raise RuntimeError("IPC perdu avec le mot de passe secret")

    mt5.answers["symbols_get"] = explode
    client = connect()
    reply = client.call("symbols_get")
    assert reply == {"id": 2, "error": [-32603, "erreur du terminal: RuntimeError"]}
    mt5.answers["symbols_get"] = ()
    assert client.call("symbols_get") == {"id": 3, "result": {"fields": ["name", "visible"], "rows": []}}


def test_only_loopback_may_be_bound(capsys):
    with pytest.raises(ValueError):
        link_module.LinkServer(link_module.Link(object(), TOKEN), port=0, bind="0.0.0.0")
    assert link_module.main(["--bind", "0.0.0.0", "--port", "0"], mt5=object()) == 2
    assert "127.0.0.1" in capsys.readouterr().err


def run_main(arguments, mt5, during):
    """Runs main() on a free port, calls `during(server)`, then stops it; returns the output."""
    output = io.StringIO()

    def ready(server):
        threading.Thread(target=lambda: (during(server), server.stop()), daemon=True).start()

    from contextlib import redirect_stdout
    with redirect_stdout(output):
        assert link_module.main(["--port", "0"] + arguments, mt5=mt5, ready=ready) == 0
    return output.getvalue()


def test_secrets_stay_out_of_the_logs_and_the_token_is_printed_once(mt5, caplog):
    caplog.set_level(logging.DEBUG)
    mt5.answers["initialize"] = True
    seen = {}

    def during(server):
        token = server.link._token
        seen["token"] = token
        wrong = Client(server.port)
        wrong.call("hello", {"token": "faux-jeton-tres-secret"})
        wrong.close()
        client = Client(server.port)
        client.hello(token)
        client.call("initialize", {"login": 5, "password": "mot-de-passe-du-compte", "server": "S"})
        client.send_raw(b'{"id": 9, "op": "initialize", "args": {"password": "autre-mot-de-passe"\n')
        client.close()

    output = run_main([], mt5, during)
    assert output.count(seen["token"]) == 1
    assert output.startswith("Lien MT5 pret sur mt5-link://127.0.0.1:")
    for secret in [seen["token"], "faux-jeton-tres-secret", "mot-de-passe-du-compte", "autre-mot-de-passe"]:
        assert secret not in caplog.text
    assert "jeton refuse" in caplog.text


def test_the_token_file_is_made_private_read_back_and_refused_when_open(mt5, tmp_path, capsys):
    token_file = str(tmp_path / "mt5-link.token")
    first = run_main(["--token-file", token_file], mt5, lambda server: None)
    assert stat.S_IMODE(os.stat(token_file).st_mode) == 0o600
    token = open(token_file).read().strip()
    assert len(token) >= 40 and token not in first and "jeton ecrit dans" in first

    def hello_with_file_token(server):
        client = Client(server.port)
        assert client.hello(token)["result"]["protocol"] == 1
        client.close()

    assert "jeton lu dans" in run_main(["--token-file", token_file], mt5, hello_with_file_token)
    os.chmod(token_file, 0o644)
    assert link_module.main(["--port", "0", "--token-file", token_file], mt5=mt5) == 1
    assert "chmod 600" in capsys.readouterr().err
