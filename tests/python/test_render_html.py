"""DataFrame._repr_html_: the document to the character, user text escaped,
and a table that an HTML parser reads back cell for cell."""
from html.parser import HTMLParser

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NAN = float("nan")

PREAMBLE = (
    "<div>\n"
    "<style scoped>\n"
    "    .dataframe tbody tr th:only-of-type {\n"
    "        vertical-align: middle;\n"
    "    }\n"
    "\n"
    "    .dataframe tbody tr th {\n"
    "        vertical-align: top;\n"
    "    }\n"
    "\n"
    "    .dataframe thead th {\n"
    "        text-align: right;\n"
    "    }\n"
    "</style>\n"
    '<table border="1" class="dataframe">\n'
    "  <thead>\n"
    '    <tr style="text-align: right;">\n'
    "      <th></th>\n"
)


def body_row(label, *cells):
    return ("    <tr>\n      <th>" + label + "</th>\n" + "".join(f"      <td>{c}</td>\n" for c in cells)
            + "    </tr>\n")


def test_preamble_length():
    assert len(PREAMBLE) == 334


def test_small_frame_to_the_character():
    html = D({"a": [1.0, 2.5, NAN], "b": [1, -2, 3]})._repr_html_()
    assert html == (PREAMBLE + "      <th>a</th>\n      <th>b</th>\n    </tr>\n  </thead>\n  <tbody>\n"
                    + body_row("0", "1.0", "1") + body_row("1", "2.5", "-2") + body_row("2", "&lt;NA&gt;", "3")
                    + "  </tbody>\n</table>\n</div>")


def test_empty_frames():
    tail = "    </tr>\n  </thead>\n  <tbody>\n  </tbody>\n</table>\n</div>"
    assert D({})._repr_html_() == PREAMBLE + tail
    assert D({"a": [], "b": []})._repr_html_() == PREAMBLE + "      <th>a</th>\n      <th>b</th>\n" + tail


def test_named_index_row(hostext):
    for name, shown in (("d", "d"), ("", ""), ('<"i">', "&lt;&quot;i&quot;&gt;")):
        df = hostext.frame_class()({"a": [1.0], "b": [2]})
        hostext.name_index(df, name)
        assert df._repr_html_() == (
            PREAMBLE + "      <th>a</th>\n      <th>b</th>\n    </tr>\n"
            + f"    <tr>\n      <th>{shown}</th>\n      <th></th>\n      <th></th>\n    </tr>\n"
            + "  </thead>\n  <tbody>\n" + body_row("0", "1.0", "2") + "  </tbody>\n</table>\n</div>")


def test_truncated_frame_footer():
    html = D({"x": np.arange(61.0), "y": np.arange(61)})._repr_html_()
    assert body_row("...", "...", "...") in html
    assert html.endswith("  </tbody>\n</table>\n<p>61 rows \u00d7 2 columns</p>\n</div>")
    assert "<p>" not in D({"x": np.arange(60.0)})._repr_html_()


PANDAS_FRAMES = {
    "floats and ints": {"a": [1.0, 2.5, 3.0], "b": [1, -2, 3]},
    "61 rows": {"x": np.arange(61.0), "y": np.arange(61) * 1000},
    "60 rows": {"x": np.arange(60.0)},
    "text with markup": {"<b>": ["a<b", "x & y", "   padded", "日本語"]},
    "bools and negatives": {"b": [True, False], "f": [-1.5, 2.0]},
    "midnights": {"t": np.array(["2024-03-01", "2024-03-02"], dtype="datetime64[ns]")},
}


@pytest.mark.parametrize("data", PANDAS_FRAMES.values(), ids=PANDAS_FRAMES.keys())
def test_matches_pandas(data):
    assert D(data)._repr_html_() == pd.DataFrame(data)._repr_html_()


def test_str_index_labels_and_quotes_are_escaped():
    # pandas leaves quotes as they are
    html = D({"q": ['say "hi"', "it's"]}, index=["<i>", "a&b"])._repr_html_()
    assert body_row("&lt;i&gt;", "say &quot;hi&quot;") in html
    assert body_row("a&amp;b", "it&#x27;s") in html


def test_existing_entities_are_escaped_again():
    assert body_row("0", "&amp;lt;") in D({"s": ["&lt;"]})._repr_html_()


# ---- read back by an HTML parser ---------------------------------------------------

class TableReader(HTMLParser):
    """Rows of the table as lists of (tag, text), by section; every tag seen."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.sections = {"thead": [], "tbody": []}
        self.section = None
        self.cell = None
        self.tags = []
        self.paragraphs = []
        self.in_p = False

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag in self.sections:
            self.section = tag
        elif tag == "tr":
            self.sections[self.section].append([])
        elif tag in ("th", "td"):
            self.cell = [tag, ""]
        elif tag == "p":
            self.in_p = True
            self.paragraphs.append("")

    def handle_endtag(self, tag):
        if tag in ("th", "td"):
            self.sections[self.section][-1].append(tuple(self.cell))
            self.cell = None
        elif tag == "p":
            self.in_p = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[1] += data
        elif self.in_p:
            self.paragraphs[-1] += data


def read(html):
    reader = TableReader()
    reader.feed(html)
    reader.close()
    return reader


HOSTILE = ["</td><td>x", "<script>alert(1)</script>", "a & b", '"q"', "'", "<!-- c -->", "&lt;", "]]>",
           "   spaced", "\u00a0\u3000wide space", "   ", "", "x\ny", "<NA>"]


def test_hostile_text_reads_back_cell_for_cell():
    names = ["<th>", "plain", "</table>"]
    data = {names[0]: HOSTILE, names[1]: np.arange(len(HOSTILE)) - 3.5, names[2]: [None] + HOSTILE[1:]}
    labels = [f"<{i}>&" for i in range(len(HOSTILE))]
    reader = read(D(data, index=labels)._repr_html_())
    assert set(reader.tags) == {"div", "style", "table", "thead", "tbody", "tr", "th", "td"}
    head = reader.sections["thead"]
    assert head == [[("th", "")] + [("th", n) for n in names]]
    body = reader.sections["tbody"]
    assert len(body) == len(HOSTILE)
    for i, row in enumerate(body):
        text = HOSTILE[i].lstrip()  # leading white space, the sign space included, is dropped
        number = f"{i - 3.5:.1f}"
        third = "<NA>" if i == 0 else text
        assert row == [("th", labels[i]), ("td", text), ("td", number), ("td", third)]


def test_truncated_table_shape():
    df = D({"a": np.arange(100.0), "b": [f"<{i}>" for i in range(100)]})
    reader = read(df._repr_html_())
    body = reader.sections["tbody"]
    assert [row[0][1] for row in body] == ["0", "1", "2", "3", "4", "...", "95", "96", "97", "98", "99"]
    assert body[5] == [("th", "..."), ("td", "..."), ("td", "...")]
    assert body[6] == [("th", "95"), ("td", "95.0"), ("td", "<95>")]
    assert reader.paragraphs == ["100 rows \u00d7 2 columns"]


def test_datetime_cells_and_zoned_labels():
    df = D({"t": np.array(["2024-03-01", "2024-03-01T12:00:00.5"], dtype="datetime64[ns]")},
           index=np.array(["2024-03-01T09:00", "2024-03-02T09:00"], dtype="datetime64[ns]")).tz_localize("UTC")
    body = read(df.tz_convert("Asia/Tokyo")._repr_html_()).sections["tbody"]
    assert body == [[("th", "2024-03-01 18:00:00"), ("td", "2024-03-01 00:00:00")],
                    [("th", "2024-03-02 18:00:00"), ("td", "2024-03-01 12:00:00.500")]]


def test_windowed_frame_shows_its_visible_rows():
    df = D({"x": np.arange(100.0)}, window=70, max_lookback=5)
    reader = read(df._repr_html_())
    body = reader.sections["tbody"]
    assert [row[0][1] for row in body] == ["30", "31", "32", "33", "34", "...", "95", "96", "97", "98", "99"]
    assert reader.paragraphs == ["70 rows \u00d7 1 columns"]
    small = D({"x": [1.23456, 2.0, 3.0]}, window=2, max_lookback=1)
    assert read(small._repr_html_()).sections["tbody"] == [[("th", "1"), ("td", "2.0")], [("th", "2"), ("td", "3.0")]]
