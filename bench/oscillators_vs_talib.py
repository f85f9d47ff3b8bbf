"""The oscillator, trend and statistic lines through the public API,
df.exec(key), beside the TA-Lib function of the same line: the timing and
the table of exec_vs_talib.py over these lines.

    python bench/oscillators_vs_talib.py [--sizes 1000000,10000000] [--only rsi,sar] [--rounds N]
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import exec_vs_talib  # noqa: E402

# (name, our directive, TA-Lib function, its series, its keyword arguments)
LINES = [
    ("sar", "sar", "SAR", "hl", dict(acceleration=0.02, maximum=0.2)),
    ("willr", "willr:14", "WILLR", "hlc", dict(timeperiod=14)),
    ("linearreg", "linearreg:14", "LINEARREG", "c", dict(timeperiod=14)),
    ("stoch.k", "stoch.k", "STOCH", "hlc", {}),
    ("stoch.d", "stoch.d", "STOCH", "hlc", {}),
    ("stochrsi.k", "stochrsi.k", "STOCHRSI", "c", dict(timeperiod=14, fastk_period=5, fastd_period=3)),
    ("stochrsi.d", "stochrsi.d", "STOCHRSI", "c", dict(timeperiod=14, fastk_period=5, fastd_period=3)),
    ("rsi", "rsi:14", "RSI", "c", dict(timeperiod=14)),
]

if __name__ == "__main__":
    exec_vs_talib.LINES = LINES
    exec_vs_talib.main()
