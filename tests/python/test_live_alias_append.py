"""Appended rows that name a column through one of the target's aliases land
in that column (a frame, a Row or a dict bar), never as missing padding."""
import math

import pytest

import tarvo_native as tn

D = tn.DataFrame
NAN = math.nan


def target():
    f = D({"close": [1.0, 3.0], "open": [2.0, 4.0]})
    f.alias("px", "close")
    return f


def same(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert (math.isnan(g) and math.isnan(w)) or g == w, (got, want)


@pytest.mark.parametrize("what, bar, close, open_", [
    ("frame through the alias", lambda: D({"px": [5.0], "open": [6.0]}), 5.0, 6.0),
    ("frame, alias last", lambda: D({"open": [6.0], "px": [5.0]}), 5.0, 6.0),
    ("frame of the alias alone", lambda: D({"px": [5.0]}), 5.0, NAN),
    ("frame of two rows", lambda: D({"px": [5.0, 8.0], "open": [6.0, 9.0]}), [5.0, 8.0], [6.0, 9.0]),
    ("row through the alias", lambda: D({"px": [5.0], "open": [6.0]}).iloc[0], 5.0, 6.0),
    ("dict through the alias", lambda: {"px": 5.0, "open": 6.0}, 5.0, 6.0),
])
def test_appended_rows_named_by_an_alias_land_in_their_column(what, bar, close, open_):
    f = target()
    f.append(bar())
    close = close if isinstance(close, list) else [close]
    open_ = open_ if isinstance(open_, list) else [open_]
    same(f["close"].to_list(), [1.0, 3.0] + close)
    same(f["px"].to_list(), [1.0, 3.0] + close)
    same(f["open"].to_list(), [2.0, 4.0] + open_)
    assert list(f.columns) == ["close", "open"]


def test_a_cached_column_refreshes_over_rows_appended_through_an_alias():
    f = target()
    f["ma:2"]
    f.append(D({"px": [5.0], "open": [6.0]}))
    f.append(D({"px": [9.0], "open": [6.0]}).iloc[0])
    same(f["ma:2"].to_list(), [NAN, 2.0, 4.0, 7.0])


def test_a_name_unknown_to_the_target_is_still_refused():
    f = target()
    with pytest.raises(ValueError, match='column "pz" is not in the target frame'):
        f.append(D({"pz": [5.0]}))
    same(f["close"].to_list(), [1.0, 3.0])
