import tarvo_native


def test_import_has_docstring():
    assert tarvo_native.__doc__ == "The compiled module backing the `tarvo` package."
