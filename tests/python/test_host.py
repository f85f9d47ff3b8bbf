"""The binding layer, through the test-only extension `_tarvo_hosttest`."""
import gc
import inspect
import sys
import tracemalloc

import pytest


@pytest.fixture
def W(hostext):
    return hostext.Worked


def test_signatures_render_from_parameter_tables(W):
    w = W()
    assert str(inspect.signature(w.describe)) == "(a, b=2.0, c=None, d='x', flag=False, n=None)"
    assert str(inspect.signature(W.describe)) == "(self, /, a, b=2.0, c=None, d='x', flag=False, n=None)"
    assert str(inspect.signature(w.total)) == "()"
    assert str(inspect.signature(W.make)) == "(values=None)"
    assert str(inspect.signature(W)) == "(values=None)"
    assert W.describe.__doc__ == "Return the converted arguments as a tuple."
    assert W.describe.__text_signature__ == "($self, a, b=2.0, c=None, d=\"x\", flag=False, n=None)"
    assert W.size.__doc__ == "Number of values."
    assert W.options.__text_signature__ == "($self, x, /, y=1, *, k, z=False, na_rep=...)"
    assert str(inspect.signature(w.options)) == "(x, /, y=1, *, k, z=False, na_rep=Ellipsis)"
    assert W.__doc__ == "A worked example of a class built from blocks."


def test_positional_only_and_keyword_only_parameters(W):
    w = W()
    assert w.options(1, k=3) == (1, 1, 3, False, "<NA>")
    assert w.options(1, 2, z=True, k=0, na_rep="-") == (1, 2, 0, True, "-")
    for call, message in [
        (lambda: w.options(x=1, k=1), "options() got an unexpected keyword argument 'x'"),
        (lambda: w.options(1, 2, 3), "options() takes at most 2 positional arguments (3 given)"),
        (lambda: w.options(1), "options() missing required argument 'k' (pos 3)"),
        (lambda: w.options(1, k="a"), "argument 'k': expected int, got str"),
    ]:
        with pytest.raises(TypeError) as e:
            call()
        assert str(e.value) == message


def test_arguments_by_position_keyword_and_default(W):
    w = W()
    assert w.describe(5) == (5, 2.0, "x", None, False, None)
    assert w.describe(1, 3, "c", "dd", True, 4) == (1, 3.0, "dd", "c", True, 4.0)
    assert w.describe(n=0.5, a=-7, flag=False, c=None) == (-7, 2.0, "x", None, False, 0.5)
    assert w.describe(True, b=True) == (1, 1.0, "x", None, False, None)  # bool is an int


class FloatLike:
    def __float__(self):
        return 2.5


class IndexLike:
    def __index__(self):
        return 9


def test_converters_accept_python_protocols(W):
    np = pytest.importorskip("numpy")
    w = W()
    assert w.describe(IndexLike(), FloatLike()) == (9, 2.5, "x", None, False, None)
    assert w.describe(np.int64(3), np.float32(0.5), flag=np.bool_(True)) == (3, 0.5, "x", None, True, None)


@pytest.mark.parametrize("call, message", [
    (lambda w: w.describe(), "describe() missing required argument 'a' (pos 1)"),
    (lambda w: w.describe(b=1.0), "describe() missing required argument 'a' (pos 1)"),
    (lambda w: w.describe(1, 2, 3, 4, 5, 6, 7), "describe() takes at most 6 arguments (7 given)"),
    (lambda w: w.describe(1, zz=1), "describe() got an unexpected keyword argument 'zz'"),
    (lambda w: w.describe(1, a=2), "describe() got multiple values for argument 'a'"),
    (lambda w: w.describe("1"), "argument 'a': expected int, got str"),
    (lambda w: w.describe(1.0), "argument 'a': expected int, got float"),
    (lambda w: w.describe(None), "argument 'a': expected int, got NoneType"),
    (lambda w: w.describe(1, "2"), "argument 'b': expected float, got str"),
    (lambda w: w.describe(1, None), "argument 'b': expected float, got NoneType"),
    (lambda w: w.describe(1, c=3), "argument 'c': expected str, got int"),
    (lambda w: w.describe(1, d=None), "argument 'd': expected str, got NoneType"),
    (lambda w: w.describe(1, flag=1), "argument 'flag': expected bool, got int"),
    (lambda w: w.describe(1, flag="yes"), "argument 'flag': expected bool, got str"),
    (lambda w: w.describe(1, n=[]), "argument 'n': expected float, got list"),
    (lambda w: w.describe(b="x", a="y"), "argument 'a': expected int, got str"),  # first in signature order
    (lambda w: w.echo(), "echo() missing required argument 'x' (pos 1)"),
    (lambda w: w.pair(1, 2, 3), "pair() takes at most 2 arguments (3 given)"),
    (lambda w: w.total(1), "Worked.total() takes no arguments (1 given)"),
    (lambda w: type(w).make(values=[1, "a"]), "argument 'values': expected float, got str"),
    (lambda w: type(w)(1, 2), "Worked() takes at most 1 arguments (2 given)"),
    (lambda w: type(w)(other=1), "Worked() got an unexpected keyword argument 'other'"),
    (lambda w: type(w)(values=1), "argument 'values': expected a sequence of float, got int"),
])
def test_argument_errors_name_the_parameter(W, call, message):
    with pytest.raises(TypeError) as e:
        call(W([1.0]))
    assert str(e.value) == message


def test_unencodable_text_and_huge_ints(W):
    w = W()
    with pytest.raises(TypeError, match="^argument 'c': expected str that encodes to UTF-8"):
        w.describe(1, c="\ud800")
    with pytest.raises(OverflowError, match="^argument 'a': "):
        w.describe(2**64)


def test_errors_raised_by_protocol_methods_pass_through(W):
    class Bad:
        def __float__(self):
            raise ZeroDivisionError("boom")

    with pytest.raises(ZeroDivisionError, match="boom"):
        W().describe(1, Bad())


def test_methods_from_two_blocks_slots_getters_and_class_attributes(W):
    w = W([1.0, 2.0])
    w.push(4)
    assert (len(w), w.size, w.total(), repr(w)) == (3, 3, 7.0, "Worked(3 values)")
    assert (w + W([1.0])).total() == 8.0
    assert W.make([0.5]).total() == 0.5
    assert type(W.EMPTY) is W and len(W.EMPTY) == 0
    with pytest.raises(TypeError):
        w + 1  # noqa: B018
    with pytest.raises(AttributeError):
        w.size = 3
    with pytest.raises(AttributeError):
        w.anything = 3
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (W,), {})


def test_reentrant_mutation_raises_the_borrow_error(W):
    w = W([1.0, 2.0])

    class Sneaky:
        def __float__(self):
            w.push(1.0)  # the outer push holds the exclusive borrow
            return 0.0

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        w.push(Sneaky())
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        w.each(lambda v: w.push(v))

    class Reader:
        def __float__(self):
            return w.total()  # any read while exclusively held

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        w.push(Reader())
    # Shared borrows nest, and every guard is released afterwards.
    seen = []
    w.each(lambda v: seen.append(w.total()))
    assert seen == [3.0, 3.0]
    w.push(5.0)
    assert w.total() == 8.0


def test_exclusive_method_refuses_a_reentrant_callback(W):
    w = W([1.0, 2.0])
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        w.update(lambda v: w.total())
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        w.update(lambda v: w.update(float))
    assert w.total() == 3.0  # the first callback failed: nothing was replaced
    w.update(lambda v: v * 10)
    assert w.total() == 30.0


@pytest.mark.parametrize("kind, exc, message", [
    ("bad_alloc", MemoryError, ""),
    ("length_error", RuntimeError, "internal error: vector::reserve"),
    ("int", RuntimeError, "internal error: unknown C++ exception"),
])
def test_cpp_exceptions_become_python_errors(hostext, W, kind, exc, message):
    w = W([1.0])
    for call in (lambda: w.fail(kind), lambda: hostext.fail(kind)):
        with pytest.raises(exc) as e:
            call()
        assert type(e.value) is exc and str(e.value) == message
    # The interpreter lives on, and the exclusive borrow was released.
    w.push(2.0)
    assert w.total() == 3.0


def test_a_method_written_for_another_state_is_refused(hostext):
    with pytest.raises(RuntimeError, match="^internal error: entered unreachable code: Mismatched.total is written "
                                           "for another state$"):
        hostext.mismatched_type()


def test_borrowed_operand_is_not_implemented(W):
    w = W([1.0])

    class Adder:
        def __float__(self):
            return (w + W([1.0])).total()  # w is exclusively held: its slot declines

    with pytest.raises(TypeError, match="unsupported operand"):
        w.push(Adder())
    assert w.total() == 1.0


@pytest.mark.parametrize("kind, text, path, exc, message", [
    (0, "close", "pyerr", KeyError, 'column "close" not found'),
    (1, "int64 column cannot hold 'a'", "pyerr", TypeError, "int64 column cannot hold 'a'"),
    (2, "length mismatch", "pyerr", ValueError, "length mismatch"),
    (3, "other", "pyerr", ValueError, "other"),
    (4, "bad value", "pyerr", ValueError, "bad value"),
    (5, "oops (line 1, column 2)", "pyerr", ValueError, "oops (line 1, column 2)"),
    (0, "close", "core", KeyError, 'column "close" not found'),
    (1, "t", "core", TypeError, "t"),
    (4, "v", "core", ValueError, "v"),
    (6, "internal error: entered unreachable code: x", "core", RuntimeError,
     "internal error: entered unreachable code: x"),
    (0, "close", "value_err", "DirectiveValueError", 'column "close" not found'),
    (1, "t", "value_err", TypeError, "t"),
    (2, "s", "value_err", ValueError, "s"),
    (3, "o", "value_err", ValueError, "o"),
    (4, "ma: argument #0 is required", "value_err", "DirectiveValueError", "ma: argument #0 is required"),
    (5, "x", "value_err", ValueError, "x"),
    (5, "unexpected end (line 1, column 4)", "directive", "DirectiveSyntaxError",
     "unexpected end (line 1, column 4)"),
    (0, "c", "directive", "DirectiveValueError", 'column "c" not found'),
    (1, "t", "directive", TypeError, "t"),
])
def test_error_mapping(hostext, kind, text, path, exc, message):
    base, syntax, value = hostext.exception_classes()
    exc = {"DirectiveValueError": value, "DirectiveSyntaxError": syntax}.get(exc, exc)
    with pytest.raises(Exception) as e:
        hostext.raise_error(kind, text, path)
    assert type(e.value) is exc
    assert e.value.args == (message,)
    if exc in (value, syntax):
        assert isinstance(e.value, base) and isinstance(e.value, ValueError)
        assert not isinstance(e.value, KeyError)
    if exc is KeyError:
        assert str(e.value) == repr(message)


def test_directive_error_creates_classes_on_first_use(hostext):
    import subprocess
    code = ("import _tarvo_hosttest as h\n"
            "try:\n    h.raise_error(5, 'bad (line 1, column 1)', 'directive')\n"
            "except ValueError as e:\n    print(type(e).__qualname__, type(e).__mro__[1].__name__)\n")
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                       env={**__import__("os").environ, "PYTHONPATH": ":".join(sys.path)})
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "DirectiveSyntaxError DirectiveError"


def test_internal_error_chains_the_python_error(hostext):
    with pytest.raises(RuntimeError) as e:
        hostext.internal_after(lambda: int("x"))
    assert str(e.value) == ("internal error: entered unreachable code: callback failed: ValueError: "
                            "invalid literal for int() with base 10: 'x'")
    assert type(e.value.__cause__) is ValueError
    with pytest.raises(RuntimeError) as e:
        hostext.internal_after(lambda: None)
    assert str(e.value) == "internal error: entered unreachable code: nothing pending"
    assert e.value.__cause__ is None


def test_no_reference_leaks(hostext):
    W = hostext.Worked
    w = W([1.0, 2.0])
    text = "".join(["ab", "c"])  # not interned: its count shows leaks

    def run(n):
        for _ in range(n):
            w.describe(3, 1.5, text, d=text, flag=True, n=2)
            w.noop()
            w.echo(text)
            w.pair(1, y=2)
            w.options(1, k=2, na_rep=text)
            w.total()
            w.size  # noqa: B018
            len(w)
            W.make([1.0])
            (w + w).total()
            try:
                w.describe("bad")
            except TypeError:
                pass
            try:
                hostext.raise_error(0, "c")
            except KeyError:
                pass
            try:
                w.fail("length_error")
            except RuntimeError:
                pass

    run(1000)  # warm caches
    gc.collect()
    tracemalloc.start()
    before_blocks = sys.getallocatedblocks()
    snap1 = tracemalloc.take_snapshot()
    run(300_000 if not sys.flags.dev_mode else 30_000)
    gc.collect()
    snap2 = tracemalloc.take_snapshot()
    after_blocks = sys.getallocatedblocks()
    tracemalloc.stop()
    grown = sum(s.size_diff for s in snap2.compare_to(snap1, "filename"))
    assert after_blocks - before_blocks < 200
    assert grown < 64 * 1024
    assert sys.getrefcount(text) < 10


def test_numpy_c_api_is_set_up_on_first_use(hostext):
    import subprocess
    code = ("import sys\nsys.path.insert(0, {!r})\nimport _tarvo_hosttest as h\n"
            "print('numpy' in sys.modules)\na = h.arange(4)\nprint(type(a).__name__, a.dtype, a.tolist())\n"
            ).format(hostext.__file__.rsplit("/", 1)[0])
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["False", "ndarray float64 [0.0, 1.0, 2.0, 3.0]"]


def test_window_options_parse_once_at_the_call(hostext):
    f = hostext.window_options
    assert f.__text_signature__ == '(interpolation="linear", method="average")'
    assert f() == ("linear", "average")
    for name in ("linear", "lower", "higher", "nearest", "midpoint"):
        assert f(name) == (name, "average")
    for name in ("average", "min", "max"):
        assert f(method=name) == ("linear", name)


@pytest.mark.parametrize("kwargs, exc, message", [
    ({"interpolation": "Linear"}, ValueError,
     'interpolation must be one of linear/lower/higher/nearest/midpoint, got "Linear"'),
    ({"interpolation": 'a"b\\\n\x1b'}, ValueError,
     'interpolation must be one of linear/lower/higher/nearest/midpoint, got "a\\"b\\\\\\n\\u{1b}"'),
    ({"interpolation": ""}, ValueError, 'interpolation must be one of linear/lower/higher/nearest/midpoint, got ""'),
    ({"method": "first"}, ValueError, "rank method must be 'average', 'min' or 'max', got \"first\""),
    ({"method": "dense "}, ValueError, "rank method must be 'average', 'min' or 'max', got \"dense \""),
    ({"interpolation": None}, TypeError, "argument 'interpolation': expected str, got NoneType"),
    ({"method": 1}, TypeError, "argument 'method': expected str, got int"),
    # Parameters convert in order: the first bad one is reported.
    ({"method": "x", "interpolation": "y"}, ValueError,
     'interpolation must be one of linear/lower/higher/nearest/midpoint, got "y"'),
])
def test_window_option_errors(hostext, kwargs, exc, message):
    with pytest.raises(exc) as e:
        hostext.window_options(**kwargs)
    assert type(e.value) is exc and str(e.value) == message
