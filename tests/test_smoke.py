from quenfold import Glyphwork


def test_to_upper():
    assert Glyphwork.to_upper("abc") == "ABC"
