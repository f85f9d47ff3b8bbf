"""What the module offers so far, shown on the bar file beside this script.

Frames and indicator columns are not reachable from Python yet; the
directive language already is: every column key a frame will accept is
parsed, bound, named and measured here.
"""
import csv
import pathlib

import tarvo_native as tn

bars = pathlib.Path(__file__).with_name("bars.csv")
with bars.open() as f:
    rows = list(csv.DictReader(f))
print(tn.__doc__)
print(f"{len(rows)} five-minute bars in {bars.name}, {rows[0]['time']} .. {rows[-1]['time']}")
print(f"{len(tn._directive_commands)} directive commands, dtypes {tn._dtypes}")

print(f"\n{'directive':<28}{'column name':<24}{'lookback':>8}  usable bars")
for text in ["MA:5", "ema:20", "MACD:12,26", "macd.signal:12,26,9", "rsi:14 > 70",
             "boll.upper:20,2", "(high + low) / 2", "ma:5@volume", "cdl.engulfing"]:
    name = tn.directive_stringify(text)
    lookback = tn.directive_lookback(text)
    print(f"{text:<28}{name:<24}{lookback:>8}  {max(len(rows) - lookback, 0)}")

for bad in ["ma:5 +", "nosuch:3", "ma:0"]:
    try:
        tn.directive_lookback(bad)
    except tn.DirectiveError as e:
        print(f"{bad!r}: {type(e).__name__}: {e}")

print(f"\nmissing value marker: {tn.NA!r}")
