"""Shows what the module offers so far, on the bar file beside this script."""
import csv
import pathlib

import tarvo_native

bars = pathlib.Path(__file__).with_name("bars.csv")
with bars.open() as f:
    rows = list(csv.DictReader(f))
print(tarvo_native.__doc__)
print(f"{len(rows)} five-minute bars in {bars.name}, {rows[0]['time']} .. {rows[-1]['time']}")
print("the Python classes are being built; see README for what exists")
