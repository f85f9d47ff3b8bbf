import pytest

import tarvo_native as tn

NA = tn.NA


def test_repr_and_str():
    assert repr(NA) == "<NA>"
    assert str(NA) == "<NA>"
    assert f"{NA}" == "<NA>"


@pytest.mark.parametrize("use", [bool, lambda x: 1 if x else 0, lambda x: not x, lambda x: x and 1, lambda x: x or 1])
def test_truth_value_is_ambiguous(use):
    with pytest.raises(TypeError) as e:
        use(NA)
    assert str(e.value) == "boolean value of tarvo.NA is ambiguous"


def test_identity_equality_and_hash():
    assert NA is tn.NA
    assert NA == NA
    assert not (NA != NA)
    assert NA != 1 and NA != None and NA != float("nan")  # noqa: E711
    assert {NA: 1}[NA] == 1
    assert hash(NA) == hash(tn.NA)
    with pytest.raises(TypeError):
        NA < 1  # noqa: B015


def test_no_arithmetic():
    with pytest.raises(TypeError):
        NA + 1  # noqa: B018


def test_no_second_instance():
    for call in (tn.NAType, type(NA)):
        with pytest.raises(TypeError, match="^No constructor defined for NAType$"):
            call()


def test_singleton_is_shared_with_the_binding_layer(hostext):
    # Each extension has its own singleton; within one, every path gives the same object.
    assert hostext.na() is hostext.na()
    assert repr(hostext.na()) == "<NA>"
