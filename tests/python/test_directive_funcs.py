"""directive_stringify, directive_lookback and _directive_commands."""
import inspect

import pytest
from hypothesis import given, settings, strategies as st

import tarvo_native as tn
from tarvo_native import DirectiveSyntaxError, DirectiveValueError

LOOKBACK_DOC = (
    "Get the lookback period of a `directive` \u2014 the minimum number of prior rows it needs\n"
    "before it can emit a (non-NaN) value.\n"
    "\n"
    "Usage::\n"
    "\n"
    "    tarvo.directive_lookback('boll:20')   # -> 19"
)
STRINGIFY_DOC = (
    "Get the canonical full name of a `directive` \u2014 the actual column name tarvo caches it\n"
    "under. The command name is lowercased and default arguments / series are dropped.\n"
    "\n"
    "Usage::\n"
    "\n"
    "    tarvo.directive_stringify('MACD:12,26')   # -> \"macd\""
)


def test_registration():
    names = tn.__all__
    pos = names.index("directive_stringify")
    assert names[pos + 1] == "directive_lookback"
    assert names.index("DirectiveValueError") < pos < names.index("NAType")
    for earlier in ("read_csv", "to_datetime"):
        if earlier in names:
            assert names.index(earlier) < pos
    assert names.index("_dtypes") + 1 == names.index("_directive_commands")
    assert tn.directive_lookback.__doc__ == LOOKBACK_DOC
    assert tn.directive_stringify.__doc__ == STRINGIFY_DOC
    assert tn.directive_lookback.__text_signature__ == "(directive)"
    assert str(inspect.signature(tn.directive_stringify)) == "(directive)"


def test_command_list():
    cmds = tn._directive_commands
    assert isinstance(cmds, list) and len(cmds) == 140 and len(set(cmds)) == 140
    assert cmds[:5] == ["ma", "ema", "smma", "apo", "ppo"]
    assert cmds[63] == "style" and cmds[-1] == "mama"
    assert all(c == c.lower() for c in cmds)


@pytest.mark.parametrize(
    "text, want",
    [("boll:20", 19), ("ma:5", 4), ("close", 0), ("tr", 1), ("rsi", 0), ("ma", 0), ("kst", 44),
     ("cdl.doji", 10), ("ma:5@(ema:10)", 13), ("correl:20@(ma:5),(ma:30)", 48), ("2", 0),
     ("rsi:18446744073709551615@(rsi:14)", 2**64 - 1)],
)
def test_lookback(text, want):
    got = tn.directive_lookback(text)
    assert type(got) is int and got == want


@pytest.mark.parametrize(
    "text, want",
    [("MACD:12,26", "macd"), ("Close", "Close"), ("ma:", "ma"), ("stddev:20,1.0", "stddev:20,1.0"),
     ("stddev:20,1", "stddev:20"), ("ma:+5", "ma:+5"), ("CDL.doji", "style.doji"), ("ma:5 - 3", "(ma:5)-3"),
     ("vwma:5@close,vol", "vwma:5@,vol"), ("(close > open) & (high > low)", "close>open&high>low"),
     ("a - (b + c)", "a-(b+c)"), ("ma:5@(macd:12,26)", "ma:5@macd")],
)
def test_stringify(text, want):
    assert tn.directive_stringify(text) == want


@pytest.mark.parametrize(
    "func, text, exc, msg",
    [
        (tn.directive_lookback, "stoch", DirectiveValueError, 'command "stoch" requires a sub-command'),
        (tn.directive_lookback, "ma:", DirectiveValueError, "ma: argument #0 is required"),
        (tn.directive_lookback, "foo:1", DirectiveValueError, 'unknown command "foo"'),
        (tn.directive_stringify, "kdj", DirectiveValueError, 'command "kdj" requires a sub-command'),
        (tn.directive_stringify, "ma:0", DirectiveValueError, "ma: argument #0 must be an integer >= 1, got '0'"),
        (tn.directive_stringify, "macd.Signal", DirectiveValueError, 'command "macd" has no sub-command "Signal"'),
        (tn.directive_stringify, "ma:5 +", DirectiveSyntaxError, "unexpected end of directive (line 1, column 7)"),
        (tn.directive_lookback, "ma:5 +", DirectiveSyntaxError, "unexpected end of directive (line 1, column 7)"),
        (tn.directive_lookback, "", DirectiveSyntaxError, "empty directive (line 1, column 1)"),
        (tn.directive_stringify, "close\n+ #", DirectiveSyntaxError, "unexpected token '#' (line 2, column 3)"),
        (tn.directive_stringify, "a + \u00e9", DirectiveSyntaxError, "unexpected token '\u00c3' (line 1, column 5)"),
        (tn.directive_lookback, "caf\u00e9", DirectiveSyntaxError, "expected end of directive (line 1, column 4)"),
        (tn.directive_stringify, "(" * 1001 + "a" + ")" * 1001, DirectiveSyntaxError,
         "directive nested too deeply (line 1, column 1001)"),
    ],
)
def test_errors(func, text, exc, msg):
    with pytest.raises(exc) as info:
        func(text)
    assert str(info.value) == msg
    assert isinstance(info.value, ValueError) and isinstance(info.value, tn.DirectiveError)


@pytest.mark.parametrize("func", [tn.directive_lookback, tn.directive_stringify])
def test_arguments(func):
    assert func(directive="ma:5") in (4, "ma:5")
    for bad in [(5,), (), ("ma:5", "x"), (b"ma:5",)]:
        with pytest.raises(TypeError):
            func(*bad)
    with pytest.raises(TypeError):
        func(text="ma:5")
    # A str that has no UTF-8 form is refused by argument conversion.
    with pytest.raises(TypeError, match="directive"):
        func("ma:\ud800")


def test_failures_are_not_cached():
    for _ in range(2):
        with pytest.raises(DirectiveValueError):
            tn.directive_lookback("ma:0")
    assert tn.directive_lookback("ma:5,3") == 8
    assert tn.directive_lookback("ma:5,3") == 8


# Directives drawn from the grammar: the canonical text is stable and has
# the lookback of the directive it came from.
NAMES = st.sampled_from(["close", "open", "Close", "vol", "x_1", "tr", "kst", "OBV"])
NUMBERS = st.one_of(
    st.integers(min_value=-10**6, max_value=10**6).map(str),
    st.floats(min_value=-1e6, max_value=1e6, allow_nan=False, allow_infinity=False).map(
        lambda f: repr(abs(f)) if "e" not in repr(f) else "1"),
    st.sampled_from(["007", ".5", "5.", "0.1", "9" * 400]),
)
COMMANDS = st.sampled_from([
    "ma:{p}", "ma:{p},{t}", "MA:{p}", "ema:{p}", "macd", "macd:{p},{q}", "macd.signal:{p},{q},{r}", "macd.h",
    "boll.upper:{p},2.0", "boll.l:{p},{f}", "stddev:{p2},1.0", "kdj.k:{p},{r}", "rsi:{p}", "cdl.doji",
    "CDL.morningstar:{f}", "cdl.3blackcrows", "increase:1,-1", "hv:{p2},1d,{q}", "t3:{p},0.{r}", "sar:0.02,{f}",
    "stoch.d:{p},{q},{t},{r},{t}", "mama:0.5,0.0{r}", "vwma:{p}@,vol", "ma:{p}@close", "ichimoku.span_a:9,{q}",
])


def command_text(draw):
    tmpl = draw(COMMANDS)
    p = draw(st.integers(1, 60))
    return tmpl.format(p=p, p2=p + 1, q=draw(st.integers(1, 60)), r=draw(st.integers(1, 9)),
                       t=draw(st.integers(0, 8)), f=draw(st.sampled_from(["0", "0.5", "1.25", "3"])))


@st.composite
def directives(draw, depth=3):
    kind = draw(st.integers(0, 6 if depth > 0 else 2))
    if kind == 0:
        return draw(NAMES)
    if kind == 1:
        return draw(NUMBERS)
    if kind == 2:
        text = command_text(draw)
        if depth > 0 and "@" not in text and draw(st.booleans()):
            text += "@(" + draw(directives(depth - 1)) + ")"
        return text + " "
    if kind == 3:
        return draw(st.sampled_from(["-", "~"])) + draw(directives(depth - 1))
    if kind == 4:
        return "(" + draw(directives(depth - 1)) + ")"
    op = draw(st.sampled_from(["<", "<=", "==", "!=", ">=", ">", "//", "\\", "\\\\", "><",
                               "+", "-", "*", "/", "&", "|", "^"]))
    ws = draw(st.sampled_from([" ", " ", "\t", "\n "]))
    return draw(directives(depth - 1)) + ws + op + ws + draw(directives(depth - 1))


@settings(max_examples=400, deadline=None)
@given(directives())
def test_canonical_text_round_trips(text):
    canonical = tn.directive_stringify(text)
    assert tn.directive_stringify(canonical) == canonical
    assert tn.directive_lookback(canonical) == tn.directive_lookback(text)


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=st.sampled_from(list("ma:5,@()+-*/<>=!~&|^\\ \n.cdlkj0e\u00e9")) , max_size=30))
def test_any_text_parses_or_raises_directive_errors(text):
    for func in (tn.directive_stringify, tn.directive_lookback):
        try:
            func(text)
        except tn.DirectiveError:
            pass


# Depth: the limit of 1000 bounds the tree that is built, every pass runs in
# constant stack, and the canonical text of whatever is accepted parses back.
def run_on_small_stack(fn):
    """Runs fn() on a thread with a 512 KiB stack; returns its result or raises its error."""
    import threading

    out = {}

    def body():
        try:
            out["value"] = fn()
        except BaseException as exc:  # handed to the calling thread
            out["error"] = exc

    old = threading.stack_size(512 * 1024)
    try:
        t = threading.Thread(target=body)
        t.start()
        t.join()
    finally:
        threading.stack_size(old)
    if "error" in out:
        raise out["error"]
    return out["value"]


DEEPEST = [
    "-" * 1000 + "close",
    "~" * 999 + "close > 0",
    "close" + "+close" * 1000,
    "(" * 1000 + "close" + ")" * 1000,
    "ema:2@(" * 1000 + "close" + ")" * 1000,
    "close-(" * 499 + "close-close" + ")" * 499,
    "(close" + "+close" * 998 + ")*2",
    "~" * 998 + "ma:5 + 1",
    "ma:2@(" * 999 + "close-open" + ")" * 999,
]


@pytest.mark.parametrize("text", DEEPEST, ids=range(len(DEEPEST)))
def test_deepest_directives_on_a_small_stack(text):
    def passes():
        canonical = tn.directive_stringify(text)
        assert tn.directive_stringify(canonical) == canonical
        return tn.directive_lookback(text), tn.directive_lookback(canonical)

    first, again = run_on_small_stack(passes)
    assert first == again


@pytest.mark.parametrize(
    "text",
    [
        "-" * 1001 + "close",
        "(" * 1001 + "close" + ")" * 1001,
        "ema:2@(" * 1001 + "close" + ")" * 1001,
        # A parenthesised chain as the left operand of another: its depth adds up.
        "(a" + "+a" * 999 + ")+a+a",
        # Under an operator, a prefix run over an argument is written "(~...ma:5)+1".
        "~" * 1000 + "ma:5 + 1",
    ],
    ids=range(5),
)
def test_one_level_more_is_refused(text):
    for func in (tn.directive_stringify, tn.directive_lookback):
        with pytest.raises(DirectiveSyntaxError, match="directive nested too deeply"):
            run_on_small_stack(lambda: func(text))


def test_nested_chains_do_not_crash():
    s = "a"
    for _ in range(17):
        s = "(" + s + "+a" * 900 + ")"
    for func in (tn.directive_stringify, tn.directive_lookback):
        with pytest.raises(DirectiveSyntaxError, match=r"directive nested too deeply \(line 1, column \d+\)"):
            func(s)


def test_a_megabyte_directive():
    # A balanced tree of 2**16 long names: about 1 MB of text, shallow.
    leaf = "x" * 12
    s = leaf
    for i in range(16):
        s = f"({s}){'+*-/'[i % 4]}({s})"
    assert len(s) > 1_000_000
    canonical = tn.directive_stringify(s)
    assert tn.directive_stringify(canonical) == canonical
    assert tn.directive_lookback(s) == 0
    # Long and deep at once: 1 MB of names down 900 levels.
    deep = "".join(f"{'y' * 1100}-(" for _ in range(450)) + "z-z" + ")" * 450
    assert len(deep) > 490_000
    canonical = tn.directive_stringify(deep)
    assert canonical == deep
    assert run_on_small_stack(lambda: tn.directive_stringify(deep + ">1")) == deep + ">1"


WRAPS = st.sampled_from([
    lambda s, n: "(" * n + s + ")" * n,
    lambda s, n: "-" * n + s,
    lambda s, n: "~" * n + "(" + s + ")",
    lambda s, n: "(" + s + " + a" * n + ")",
    lambda s, n: "a - (" * n + s + ")" * n,
    lambda s, n: "ema:2@(" * n + s + ")" * n,
    lambda s, n: "(" + s + ") * ma:5 - ma:3 ",
    lambda s, n: "-" * n + "ma:5@(" + s + ") + 1",
    lambda s, n: "(" + s + ")" + " / 2 >< b" * n,
])


@st.composite
def deep_directives(draw):
    s = draw(st.sampled_from(["close", "ma:5", "macd.signal:5,9", "-1.5", "cdl.doji"]))
    for _ in range(draw(st.integers(1, 5))):
        wrap = draw(WRAPS)
        s = wrap(s, draw(st.one_of(st.integers(1, 20), st.integers(100, 600))))
    return s


@settings(max_examples=150, deadline=None)
@given(deep_directives())
def test_deep_directives_round_trip(text):
    try:
        canonical = tn.directive_stringify(text)
    except DirectiveSyntaxError as exc:
        assert "directive nested too deeply" in str(exc)
        return
    assert tn.directive_stringify(canonical) == canonical
    assert tn.directive_lookback(canonical) == tn.directive_lookback(text)
