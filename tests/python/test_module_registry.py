"""What each class may define: the methods, properties, class attributes and
protocol slots of its registration blocks. Classes gain members as their
subsystems land; nothing outside this table may appear, and once a class is
complete its count matches."""
import pytest

import tarvo_native as tn

SLOT_DUNDERS = {
    "tp_repr": ["__repr__"], "tp_str": ["__str__"], "tp_iter": ["__iter__"], "tp_hash": ["__hash__"],
    "tp_new": ["__new__"], "nb_invert": ["__invert__"], "nb_bool": ["__bool__"], "mp_length": ["__len__"],
    "sq_contains": ["__contains__"], "mp_subscript": ["__getitem__"],
    "mp_ass_subscript": ["__setitem__", "__delitem__"],
    # A class comparing without hashing gets __hash__ = None from the interpreter.
    "tp_richcompare": ["__lt__", "__le__", "__eq__", "__ne__", "__gt__", "__ge__", "__hash__"],
    **{f"nb_{n}": [f"__{d}__", f"__r{d}__"] for n, d in [
        ("add", "add"), ("subtract", "sub"), ("multiply", "mul"), ("and", "and"), ("or", "or"),
        ("xor", "xor"), ("true_divide", "truediv"), ("floor_divide", "floordiv")]},
}

# Per class: (names of methods, properties and class attributes, slots, entry total).
W = "count nunique sum mean median min max var std sem skew kurt quantile rank first last"
REGISTRY = {
    "DataFrame": (
        "to_string _repr_html_ append alias fulfill count sum prod mean var std median quantile min max nunique "
        "any all idxmax idxmin sem skew kurt describe corr cov head tail nlargest nsmallest drop_duplicates "
        "duplicated mode value_counts sort_index reset_index drop cumulate rename set_index astype tz_localize "
        "_set_index_tz tz_convert tz columns shape ready _physical_height index iloc loc iat at dtypes isin "
        "replace interpolate rolling expanding ewm dropna fillna ffill bfill round cumsum cummax cummin cumprod "
        "abs clip diff shift rank where mask isna notna exec get_column copy to_pandas to_csv __arrow_c_stream__ "
        "to_arrow to_numpy fill_into equals from_pandas from_arrow",
        "tp_repr tp_str mp_subscript mp_ass_subscript tp_new mp_length sq_contains tp_iter nb_bool tp_richcompare",
        101),
    "Series": (
        "to_string mean sum prod min max var std median sem skew kurt corr cov describe count nunique any all "
        "quantile idxmax idxmin unique sort_values head tail value_counts mode nlargest nsmallest drop_duplicates "
        "duplicated reset_index sort_index rename copy to_frame is_monotonic_increasing is_monotonic_decreasing "
        "is_unique tz_localize tz_convert name dtype index tz iloc loc shape iat at dt isin between replace "
        "interpolate rolling expanding ewm shift diff fillna ffill bfill isna notna dropna astype cumsum cummax "
        "cummin cumprod round rank abs clip where mask acos asin atan ceil cos cosh exp floor ln log10 sin sinh "
        "sqrt tan tanh to_numpy __array__ __arrow_c_schema__ __arrow_c_array__ to_arrow __dlpack__ "
        "__dlpack_device__ to_dict items to_list equals from_arrow __array_priority__",
        "nb_invert mp_subscript mp_ass_subscript nb_add nb_subtract nb_multiply nb_and nb_or nb_xor "
        "nb_true_divide nb_floor_divide tp_richcompare tp_repr tp_str mp_length nb_bool",
        122),
    "Row": ("to_numpy to_dict to_string name", "mp_subscript tp_repr tp_str", 7),
    "Timestamp": (
        "to_numpy weekday isoweekday isocalendar day_name month_name date time replace floor ceil round "
        "normalize tz_localize tz_convert astimezone utcoffset tzname dst timestamp to_datetime64 isoformat "
        "as_unit strftime to_pydatetime now today value tz year month day hour minute second microsecond "
        "nanosecond quarter dayofweek day_of_week dayofyear day_of_year week weekofyear days_in_month "
        "daysinmonth is_month_start is_month_end is_quarter_start is_quarter_end is_year_start is_year_end "
        "is_leap_year tzinfo unit",
        "tp_new tp_repr tp_str tp_richcompare tp_hash nb_add nb_subtract", 62),
    "DatetimeAccessor": (
        "day_name month_name strftime normalize floor ceil round isocalendar year month day hour minute second "
        "microsecond nanosecond dayofweek day_of_week weekday dayofyear day_of_year quarter days_in_month "
        "daysinmonth is_month_start is_month_end is_quarter_start is_quarter_end is_year_start is_year_end "
        "is_leap_year tz unit", "", 33),
    "DataFrameILoc": ("", "mp_subscript mp_ass_subscript", 2),
    "DataFrameLoc": ("", "mp_subscript mp_ass_subscript", 2),
    "DataFrameIat": ("", "mp_subscript mp_ass_subscript", 2),
    "DataFrameAt": ("", "mp_subscript mp_ass_subscript", 2),
    "SeriesILoc": ("", "mp_subscript", 1),
    "SeriesLoc": ("", "mp_subscript", 1),
    "Rolling": (W + " corr cov", "", 18),
    "Expanding": (W + " corr cov", "", 18),
    "Ewm": ("mean sum var std cov corr", "", 6),
    "RollingFrame": (W, "", 16),
    "ExpandingFrame": (W, "", 16),
    "EwmFrame": ("mean sum var std", "", 4),
    "TimeFrame": ("s1 m1 m3 m5 m15 m30 H1 H2 H4 H6 H8 H12 D1 D3 W1 M1 Y1", "tp_str tp_repr", 19),
    "NAType": ("", "tp_repr nb_bool", 2),
}
ALWAYS = {"__doc__", "__module__", "__new__"}


def test_table_totals_match_the_registration_blocks():
    for name, (names, slots, total) in REGISTRY.items():
        assert len(names.split()) + len(slots.split()) == total, name


@pytest.mark.parametrize("name", sorted(REGISTRY))
def test_classes_define_only_their_registered_members(name):
    names, slots, total = REGISTRY[name]
    allowed = set(names.split()) | ALWAYS
    for s in slots.split():
        allowed |= set(SLOT_DUNDERS[s])
    defined = set(vars(getattr(tn, name)))
    assert defined <= allowed, sorted(defined - allowed)
    # Once every plain member is there, the class is complete: every slot too.
    if names and set(names.split()) <= defined:
        for s in slots.split():
            assert SLOT_DUNDERS[s][0] in defined, (name, s)
