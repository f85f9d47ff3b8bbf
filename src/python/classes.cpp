/*
 * Defines the registry objects behind the Python classes of the extension, each from a name, the
 * module part of its qualified name and a docstring. Methods are not listed here: blocks in other
 * source files attach them to these objects, which is why the objects are not const. Each
 * definition pairs with an extern declaration in the header, so a new class needs both.
 */
#include "python/classes.hpp"

// constinit: the registries must exist before any block's constructor runs at
// load time, whatever the order of the translation units.
namespace tarvo::python::cls {

// The text signature comes from the constructor's parameter table.
constinit host::Class DataFrame("DataFrame", "builtins", "");

// The docstrings are built from adjacent literals that the compiler joins, so a line break appears
// only where \n is written.
constinit host::Class Series("Series", "builtins",
                             "``tarvo.Series`` — a single named, indexed column (usually obtained from\n"
                             "``df[name]``); missing cells read back as ``tarvo.NA`` (``NaN`` for floats).");

constinit host::Class Row("Row", "builtins",
                          "A single DataFrame row (the result of `df.iloc[i]` / `df.loc[label]`): a\n"
                          "one-row frame that carries its index label as ``name``.");

// Pieces without \n run on into the next one, so their trailing space must stay or two words
// merge. In the usage example, 09:30 in New York in January is 14:30 UTC, and that instant is what
// a lookup compares.
constinit host::Class Timestamp(
    "Timestamp", "builtins",
    "``tarvo.Timestamp(value, tz=None)`` — a typed datetime label carrying its own timezone, resolving to an "
    "absolute **UTC** instant.\n"
    "\n"
    "Use it for precise / cross-tz ``.loc`` / ``.loc[a:b]`` / ``.at`` lookups: a Timestamp built in one zone matches "
    "the right row of a frame displayed in another, because both compare on the UTC axis. (A bare string label is "
    "instead interpreted in the index's own tz.)\n"
    "\n"
    "Args:\n"
    "    value (str | int): a datetime string (e.g. ``'2021-01-04 09:30'``) or epoch nanoseconds. A naive string is "
    "interpreted in ``tz``.\n"
    "    tz (str, optional): the zone the value is given in, e.g. ``'America/New_York'`` or ``'+08:00'`` (default "
    "UTC).\n"
    "\n"
    "Usage::\n"
    "    ts = tarvo.Timestamp('2021-01-04 09:30', tz='America/New_York')\n"
    "    df.at[ts, 'close']    # matches the right row across timezones");

// Methods attached here may rely on the column type only because the getter checks it; another way
// of creating this object would need the same check.
constinit host::Class DatetimeAccessor("DatetimeAccessor", "builtins",
                                       "The object returned by ``Series.dt``; the getter guarantees the column is\n"
                                       "``datetime64[ns]``.");

// Each indexer is a registry of its own, so a method added to a frame indexer does not appear on
// the series indexer of the same kind.
constinit host::Class DataFrameILoc("DataFrameILoc", "builtins", "");
constinit host::Class DataFrameLoc("DataFrameLoc", "builtins", "`df.loc[...]` label indexer.");
constinit host::Class DataFrameIat("DataFrameIat", "builtins", "`df.iat[i, j]` scalar access by position.");
constinit host::Class DataFrameAt("DataFrameAt", "builtins", "`df.at[label, col]` scalar access by label + column name.");
constinit host::Class SeriesILoc("SeriesILoc", "builtins", "`series.iloc[...]` positional indexer.");
constinit host::Class SeriesLoc("SeriesLoc", "builtins", "`series.loc[...]` label indexer.");

constinit host::Class Rolling("Rolling", "builtins",
                              "`s.rolling(window)` — fixed-window aggregation, pandas semantics (NaN\n"
                              "skipped, `min_periods` gates each cell, `center=True` labels the window at\n"
                              "its center). Compatibility surface — prefer directives in live systems.");
constinit host::Class Expanding("Expanding", "builtins",
                                "`s.expanding()` — the cumulative (all-history) window aggregator.");
constinit host::Class Ewm("Ewm", "builtins",
                          "`s.ewm(...)` — the exponentially-weighted aggregator (pandas `ewm`):\n"
                          "exactly one of `com` / `span` / `halflife` / `alpha`, both `adjust` modes,\n"
                          "both `ignore_na` modes.");
// The frame variants are separate from Rolling, Expanding and Ewm, so an aggregation added to one
// of those must also be added here to be offered on frames.
constinit host::Class RollingFrame("RollingFrame", "builtins", "");
constinit host::Class ExpandingFrame("ExpandingFrame", "builtins",
                                     "`df.expanding()` — per-numeric-column expanding aggregation -> DataFrame.");
constinit host::Class EwmFrame("EwmFrame", "builtins",
                               "`df.ewm(...)` — per-numeric-column EW aggregation -> DataFrame.");

// The constants are listed by hand and must be kept in step with those really attached. Case
// matters: `m1` and `M1` are different entries.
constinit host::Class TimeFrame("TimeFrame", "builtins",
                                "``tarvo.TimeFrame`` — an OHLCV sampling period.\n"
                                "\n"
                                "Constants: ``TimeFrame.s1``, ``m1``, ``m3``, ``m5``, ``m15``, ``m30``, ``H1``, "
                                "``H2``, ``H4``, ``H6``, ``H8``, ``H12``, ``D1``, ``D3``, ``W1``, ``M1``, ``Y1``.\n"
                                "Label strings such as ``'5m'`` and ``'1d'`` also work wherever a time frame is "
                                "accepted.");

// The only class here whose module part is tarvo_native, the name given to the module registry
// below; the other classes use builtins.
constinit host::Class NAType("NAType", "tarvo_native",
                             "`tarvo.NA` — the singleton missing-value marker shown to users and returned by element "
                             "access on a missing int/bool cell. A pure symbol: physical storage stays dtype-optimal "
                             "(a float keeps `NaN`, an int/bool a validity bit).");

// Stands for the module itself, so functions attached to it become module functions and not
// methods.
constinit host::Class Module("tarvo_native", "", "");

}  // namespace tarvo::python::cls
