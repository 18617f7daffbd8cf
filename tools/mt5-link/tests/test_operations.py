"""Every operation of the link: the arguments the terminal's library receives and the reply the
link sends back, records reduced to their known fields, absent answers as [code, text] errors."""
import collections
import math

import pytest

Account = collections.namedtuple("Account", "login server balance equity trade_mode leverage currency margin_so_call")
Terminal = collections.namedtuple("Terminal", "trade_allowed tradeapi_disabled build")
SymbolInfo = collections.namedtuple("SymbolInfo", "name visible digits point volume_min filling_mode bank")
Tick = collections.namedtuple("Tick", "time time_msc bid ask last flags")
Position = collections.namedtuple("Position", "ticket identifier symbol type magic volume price_open sl tp comment")
Deal = collections.namedtuple("Deal", "ticket order position_id entry magic profit commission swap fee time reason")
Order = collections.namedtuple("Order", "ticket position_id sl time_setup_msc")
SendResult = collections.namedtuple("SendResult", "retcode comment order deal volume price request")
CheckResult = collections.namedtuple("CheckResult", "retcode comment margin_free request")


class Scalar:
    """A numpy scalar: the value comes out through item()."""

    def __init__(self, value):
        self.value = value

    def item(self):
        return self.value


class RateRows(list):
    """The shape of a numpy structured array: rows indexed by field name, with dtype.names."""

    class dtype:
        names = ("time", "open", "high", "low", "close", "tick_volume", "spread", "real_volume")


class RateRow(dict):
    dtype = RateRows.dtype


def rate(time, price):
    return RateRow(time=Scalar(time), open=Scalar(price), high=Scalar(price + 1), low=Scalar(price - 1),
                   close=Scalar(price), tick_volume=Scalar(12), spread=Scalar(3), real_volume=Scalar(0))


def table(kind, *rows):
    """The table the link sends for a list: every known field, None where a record has none."""
    import kelvoran_mt5_link as link_module
    names = list(link_module.RECORD_FIELDS[kind])
    return {"fields": names, "rows": [[row.get(name) for name in names] for row in rows]}


DEAL = Deal(7, 8, 5, 1, 750025, -12.5, -0.7, 0.0, -0.1, 1700000000, 4)  # reason 4: its stop loss
POSITION = Position(5, 5, "EURUSD", 0, 750024, 0.1, 1.1, 1.09, 0.0, "kelvoran")

CASES = [
    # op, args, library answer, expected library call (name, args, kwargs), expected result
    ("initialize", {"login": 42, "password": "pw", "server": "Demo", "timeout": 15000}, True,
     ("initialize", (), {"login": 42, "password": "pw", "server": "Demo", "timeout": 15000}), True),
    ("initialize", {"timeout": 8000}, True, ("initialize", (), {"timeout": 8000}), True),
    ("account_info", None, Account(42, "Demo", 10000.0, 10010.5, 0, 500, "USD", 50.0),
     ("account_info", (), {}),
     {"login": 42, "server": "Demo", "balance": 10000.0, "equity": 10010.5, "trade_mode": 0, "leverage": 500,
      "currency": "USD"}),
    ("terminal_info", None, Terminal(True, False, 4000), ("terminal_info", (), {}),
     {"trade_allowed": True, "tradeapi_disabled": False}),
    ("symbols_get", None, (SymbolInfo("EURUSD", True, 5, 1e-5, 0.01, 2, "x"),), ("symbols_get", (), {}),
     table("symbol_entry", {"name": "EURUSD", "visible": True})),
    ("symbol_select", {"symbol": "EURUSD", "enable": False}, True, ("symbol_select", ("EURUSD", False), {}), True),
    ("symbol_select", {"symbol": "EURUSD"}, True, ("symbol_select", ("EURUSD", True), {}), True),
    ("symbol_info", {"symbol": "EURUSD"}, SymbolInfo("EURUSD", True, 5, 1e-5, 0.01, 2, "x"),
     ("symbol_info", ("EURUSD",), {}),
     {"name": "EURUSD", "visible": True, "digits": 5, "point": 1e-5, "volume_min": 0.01, "filling_mode": 2}),
    ("symbol_info_tick", {"symbol": "EURUSD"}, Tick(1700000000, 1700000000123, 1.1, 1.1002, math.nan, 6),
     ("symbol_info_tick", ("EURUSD",), {}),
     {"time": 1700000000, "time_msc": 1700000000123, "bid": 1.1, "ask": 1.1002}),
    ("copy_rates_from_pos", {"symbol": "EURUSD", "timeframe": 1, "start": 1, "count": 2},
     RateRows([rate(60, 100.0), rate(120, 101.0)]), ("copy_rates_from_pos", ("EURUSD", 1, 1, 2), {}),
     {"fields": ["time", "open", "high", "low", "close", "tick_volume", "spread", "real_volume"],
      "rows": [[60, 100.0, 101.0, 99.0, 100.0, 12, 3, 0], [120, 101.0, 102.0, 100.0, 101.0, 12, 3, 0]]}),
    ("positions_get", None, (POSITION,), ("positions_get", (), {}),
     table("position", {"ticket": 5, "identifier": 5, "symbol": "EURUSD", "type": 0, "magic": 750024,
                        "volume": 0.1, "price_open": 1.1, "sl": 1.09, "tp": 0.0, "comment": "kelvoran"})),
    ("positions_get", {"symbol": "EURUSD"}, (), ("positions_get", (), {"symbol": "EURUSD"}), table("position")),
    ("positions_get", {"ticket": 5}, (), ("positions_get", (), {"ticket": 5}), table("position")),
    ("history_deals_get", {"from": 1699990000.25, "to": 1700000000.5}, (DEAL,),
     ("history_deals_get", (1699990000, 1700000001), {}),
     table("deal", {"ticket": 7, "order": 8, "position_id": 5, "entry": 1, "magic": 750025, "profit": -12.5,
                    "commission": -0.7, "swap": 0.0, "fee": -0.1, "time": 1700000000, "reason": 4})),
    ("history_deals_get", {"position": 5}, (), ("history_deals_get", (), {"position": 5}), table("deal")),
    ("history_orders_get", {"position": 5}, (Order(8, 5, 1.09, 1700000000123),),
     ("history_orders_get", (), {"position": 5}),
     table("order", {"ticket": 8, "position_id": 5, "sl": 1.09, "time_setup_msc": 1700000000123})),
    ("order_calc_profit", {"action": 0, "symbol": "EURUSD", "volume": 1, "price_open": 1.1, "price_close": 1.2},
     1000.0, ("order_calc_profit", (0, "EURUSD", 1.0, 1.1, 1.2), {}), 1000.0),
    ("order_check", {"request": {"action": 1, "symbol": "EURUSD", "volume": 1, "type": 0, "price": 1.1,
                                 "sl": 1.09, "magic": 750024, "comment": "c", "type_filling": 2}},
     CheckResult(0, "Done", 9000.0, {}),
     ("order_check", ({"action": 1, "symbol": "EURUSD", "volume": 1.0, "type": 0, "price": 1.1, "sl": 1.09,
                       "magic": 750024, "comment": "c", "type_filling": 2},), {}),
     {"retcode": 0, "comment": "Done", "margin_free": 9000.0}),
    ("order_send", {"request": {"action": 6, "symbol": "EURUSD", "sl": 1.095, "tp": 0.0, "position": 5,
                                "deviation": None}},
     SendResult(10009, "Request executed", 0, 0, 0.0, 0.0, {}),
     ("order_send", ({"action": 6, "symbol": "EURUSD", "sl": 1.095, "tp": 0.0, "position": 5},), {}),
     {"retcode": 10009, "comment": "Request executed", "order": 0, "deal": 0, "volume": 0.0, "price": 0.0}),
    ("shutdown", None, None, ("shutdown", (), {}), None),
]


@pytest.mark.parametrize("op, args, answer, expected_call, expected_result", CASES,
                         ids=[case[0] for case in CASES])
def test_each_operation_reaches_the_library_and_answers_its_record(
        mt5, connect, op, args, answer, expected_call, expected_result):
    mt5.answers[op] = answer
    reply = connect().call(op, args)
    assert reply == {"id": 2, "result": expected_result}
    assert mt5.calls == [expected_call]
    call_args = mt5.calls[0][1]
    if op in ("order_check", "order_send"):
        assert all(isinstance(call_args[0][key], float) for key in ("volume", "price", "sl", "tp")
                   if key in call_args[0])


def test_the_terminal_path_given_at_start_goes_to_initialize(mt5):
    import kelvoran_mt5_link as link_module
    link = link_module.Link(mt5, "t", terminal_path="C:\\MT5\\terminal64.exe")
    mt5.answers["initialize"] = True
    assert link.call("initialize", {"login": 1}) is True
    assert mt5.calls == [("initialize", ("C:\\MT5\\terminal64.exe",), {"login": 1})]


@pytest.mark.parametrize("op, args", [
    ("account_info", None),
    ("symbols_get", None),
    ("positions_get", {"symbol": "EURUSD"}),
    ("order_send", {"request": {"action": 1, "symbol": "EURUSD", "volume": 0.1}}),
    ("initialize", {"login": 1, "password": "x", "server": "s"}),
    ("symbol_select", {"symbol": "NOPE"}),
    ("order_calc_profit", {"action": 0, "symbol": "EURUSD", "volume": 1.0, "price_open": 1, "price_close": 2}),
])
def test_an_absent_answer_is_the_terminals_last_error(mt5, connect, op, args):
    mt5.error = (-6, "Authorization failed")
    reply = connect().call(op, args)
    assert reply == {"id": 2, "error": [-6, "Authorization failed"]}


def test_the_hello_carries_the_constants_and_the_optional_operations(mt5, connect):
    client = connect(greet=False)
    result = client.hello()["result"]
    assert result["protocol"] == 1
    assert result["constants"] == {"TIMEFRAME_M1": 1, "TIMEFRAME_H1": 16385, "ORDER_TYPE_BUY": 0,
                                   "TRADE_RETCODE_DONE": 10009, "DEAL_ENTRY_OUT": 1}
    assert result["supports"] == {"history_orders": True, "order_calc_profit": True}


def test_a_library_without_the_optional_operations_says_so():
    class OlderMT5:
        TIMEFRAME_M1 = 1

        def last_error(self):
            return (1, "Success")

    import kelvoran_mt5_link as link_module
    link = link_module.Link(OlderMT5(), "t")
    assert link.hello_result()["supports"] == {"history_orders": False, "order_calc_profit": False}
    with pytest.raises(link_module.LinkError) as refused:
        link.call("history_orders_get", {"position": 1})
    assert refused.value.code == -7
