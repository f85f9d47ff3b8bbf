import importlib
import inspect
import subprocess
import sys

import pytest

import tarvo_native as tn

# The public names in the order the module adds them; names whose subsystem
# has not landed yet are simply absent, but never out of order.
ALL_NAMES = [
    "DataFrame", "Series", "Row", "Timestamp", "DatetimeAccessor", "DataFrameILoc", "DataFrameLoc",
    "DataFrameIat", "DataFrameAt", "SeriesILoc", "SeriesLoc", "Rolling", "Expanding", "Ewm", "RollingFrame",
    "ExpandingFrame", "EwmFrame", "TimeFrame", "DirectiveError", "DirectiveSyntaxError", "DirectiveValueError",
    "read_csv", "to_datetime", "directive_stringify", "directive_lookback", "NAType", "_dtypes",
    "_directive_commands", "NA",
]
ALWAYS = [n for n in ALL_NAMES if n not in {"read_csv", "to_datetime", "directive_stringify",
                                            "directive_lookback", "_directive_commands"}]
CLASSES = ALL_NAMES[:18]


def test_import_has_docstring():
    assert tn.__doc__ == "The compiled module backing the `tarvo` package."


def test_reimport_returns_the_same_module():
    first = importlib.import_module("tarvo_native")
    del sys.modules["tarvo_native"]
    try:
        again = importlib.import_module("tarvo_native")
    finally:
        sys.modules["tarvo_native"] = first
    assert again is first


def test_all_follows_the_fixed_order():
    assert tn.__all__ == [n for n in ALL_NAMES if hasattr(tn, n)]
    assert set(ALWAYS) <= set(tn.__all__)
    for name in tn.__all__:
        assert hasattr(tn, name)


def test_module_gains_nothing_beyond_all():
    public = {n for n in vars(tn) if not n.startswith("__")}
    assert public == set(tn.__all__)


@pytest.mark.parametrize("name", CLASSES)
def test_main_classes_live_in_builtins(name):
    cls = getattr(tn, name)
    assert cls.__module__ == "builtins"
    assert cls.__name__ == cls.__qualname__ == name


def test_natype_and_exceptions_carry_the_module_name():
    assert type(tn.NA) is tn.NAType
    for cls in (tn.NAType, tn.DirectiveError, tn.DirectiveSyntaxError, tn.DirectiveValueError):
        assert cls.__module__ == "tarvo_native"


@pytest.mark.parametrize("name", [n for n in CLASSES if n not in ("DataFrame", "Timestamp")] + ["NAType"])
def test_classes_without_constructor_refuse_calls(name):
    cls = getattr(tn, name)
    for call in (lambda: cls(), lambda: cls(1, x=2)):
        with pytest.raises(TypeError) as e:
            call()
        assert str(e.value) == f"No constructor defined for {name}"


@pytest.mark.parametrize("name", CLASSES + ["NAType"])
def test_no_class_can_be_subclassed(name):
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (getattr(tn, name),), {})


@pytest.mark.parametrize("name", CLASSES + ["NAType"])
def test_classes_are_immutable(name):
    # A replaced __new__ would hand out instances whose native state was never built.
    cls = getattr(tn, name)
    for attr, value in (("__new__", object.__new__), ("__new__", staticmethod(lambda c: None)), ("extra", 1)):
        with pytest.raises(TypeError, match="immutable type"):
            setattr(cls, attr, value)
    with pytest.raises(TypeError):
        object.__new__(cls)


@pytest.mark.parametrize("name", CLASSES + ["NAType"])
def test_instances_have_no_dict_no_weakrefs_and_no_gc(name):
    cls = getattr(tn, name)
    assert cls.__dictoffset__ == 0
    assert cls.__weakrefoffset__ == 0
    assert not cls.__flags__ & (1 << 14)  # Py_TPFLAGS_HAVE_GC


def test_class_docstrings():
    assert tn.DataFrame.__doc__ == ""
    assert tn.DataFrame.__text_signature__ == (
        "(data, columns=None, index=None, time_frame=None, cumulators=None, dtype=None, window=None, "
        "max_lookback=None, indicators=None)")
    assert list(inspect.signature(tn.DataFrame).parameters)[:3] == ["data", "columns", "index"]
    assert tn.Timestamp.__text_signature__ == "(value, tz=None)"
    assert tn.Timestamp.__doc__.startswith(
        "``tarvo.Timestamp(value, tz=None)`` — a typed datetime label carrying its own timezone, resolving to "
        "an absolute **UTC** instant.\n\nUse it for precise")
    assert tn.DataFrameILoc.__doc__ is None
    assert tn.RollingFrame.__doc__ is None
    first_lines = {
        "Series": "``tarvo.Series`` — a single named, indexed column (usually obtained from",
        "Row": "A single DataFrame row (the result of `df.iloc[i]` / `df.loc[label]`): a",
        "DatetimeAccessor": "The object returned by ``Series.dt``; the getter guarantees the column is",
        "DataFrameLoc": "`df.loc[...]` label indexer.",
        "DataFrameIat": "`df.iat[i, j]` scalar access by position.",
        "DataFrameAt": "`df.at[label, col]` scalar access by label + column name.",
        "SeriesILoc": "`series.iloc[...]` positional indexer.",
        "SeriesLoc": "`series.loc[...]` label indexer.",
        "Rolling": "`s.rolling(window)` — fixed-window aggregation, pandas semantics (NaN",
        "Expanding": "`s.expanding()` — the cumulative (all-history) window aggregator.",
        "Ewm": "`s.ewm(...)` — the exponentially-weighted aggregator (pandas `ewm`):",
        "ExpandingFrame": "`df.expanding()` — per-numeric-column expanding aggregation -> DataFrame.",
        "EwmFrame": "`df.ewm(...)` — per-numeric-column EW aggregation -> DataFrame.",
        "TimeFrame": "``tarvo.TimeFrame`` — an OHLCV sampling period.",
        "NAType": "`tarvo.NA` — the singleton missing-value marker shown to users and returned by element access "
                  "on a missing int/bool cell. A pure symbol: physical storage stays dtype-optimal (a float keeps "
                  "`NaN`, an int/bool a validity bit).",
    }
    for name, line in first_lines.items():
        assert getattr(tn, name).__doc__.split("\n")[0] == line, name


def test_dtypes():
    assert tn._dtypes == ["float64", "float32", "bool", "int64", "int32", "datetime64[ns]", "str"]


def test_exception_classes():
    assert issubclass(tn.DirectiveError, ValueError)
    assert tn.DirectiveError.__bases__ == (ValueError,)
    assert tn.DirectiveSyntaxError.__bases__ == (tn.DirectiveError,)
    assert tn.DirectiveValueError.__bases__ == (tn.DirectiveError,)
    assert tn.DirectiveError.__doc__ == "Base class for tarvo directive errors."
    assert tn.DirectiveSyntaxError.__doc__ == "A directive string could not be parsed (with line / column)."
    assert tn.DirectiveValueError.__doc__ == (
        "A directive has an unknown command / sub-command or an invalid argument.")
    assert not issubclass(tn.DirectiveValueError, KeyError)


def run_python(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env={**__import__("os").environ, "PYTHONPATH": ":".join(sys.path)})


def test_import_does_not_import_numpy():
    r = run_python("import sys, tarvo_native; print('numpy' in sys.modules)")
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "False"


def test_second_interpreter_is_refused():
    r = run_python(
        "import _xxsubinterpreters as si, tarvo_native\n"
        "i = si.create()\n"
        "try:\n"
        "    si.run_string(i, 'import tarvo_native')\n"
        "except Exception as e:\n"
        "    print(e)\n"
        "print(tarvo_native.NA)\n")
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert "ImportError" in lines[0] and lines[0].endswith(": tarvo_native does not support sub-interpreters")
    assert lines[1] == "<NA>"
