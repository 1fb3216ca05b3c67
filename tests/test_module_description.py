"""The table generator refuses a module description it cannot express, with a
message that names the fault, and writes the same header for the same input."""

import os
import subprocess
import sys

import pytest

from frame_support import DESCRIPTIONS

GENERATOR = DESCRIPTIONS.parent / "tools" / "gen_module_table.py"

pytestmark = pytest.mark.skipif(not GENERATOR.exists(), reason="no table generator here")

ROW = """
module = "Probe"

[[function]]
name = "probe"
params = {params}
definition = {definition}
statements = {statements}
{extra}
"""


def run_generator(description, header, env=None):
    return subprocess.run([sys.executable, str(GENERATOR), str(description), str(header)],
                          capture_output=True, text=True, timeout=60, env=env)


def generate(tmp_path, **fields):
    """Runs the generator on a one-function description with `fields` changed."""
    values = {"params": '["string"]', "definition": "4", "statements": "[{fail = 5}]",
              "extra": ""}
    values.update(fields)
    description = tmp_path / "Probe.toml"
    description.write_text(ROW.format(**values), encoding="utf-8")
    header = tmp_path / "module_table.hpp"
    return run_generator(description, header), header


def test_a_plain_row_is_accepted(tmp_path):
    done, header = generate(tmp_path)
    assert done.returncode == 0, done.stderr
    assert "struct probe" in header.read_text(encoding="utf-8")


@pytest.mark.parametrize("fields, message", [
    ({"statements": "[5, 8]"}, "line 8: an entry must lie 0 to 2 lines after the one before it"),
    ({"statements": "[3]"}, "line 3: an entry must lie 0 to 2 lines after the one before it"),
    ({"statements": "[]"}, "probe: a function needs at least one statement line"),
    ({"statements": "[{a = 5}, {a = 6}]"}, "probe: 'a' cannot name a line"),
    ({"statements": "[{definition = 5}]"}, "probe: 'definition' cannot name a line"),
    ({"statements": "[{new = 5}]"}, "probe: 'new' cannot name a line"),
    ({"statements": '[{"a-b" = 5}]'}, "probe: 'a-b' cannot name a line"),
    ({"statements": "[{a = 5, b = 6}]"}, "probe: a named statement is {name = line}"),
    ({"statements": '["5"]'}, "probe: '5' is not a line number"),
    ({"definition": "70000", "statements": "[70001]"}, "probe: 70000 is not a line number"),
    ({"params": '["' + "p" * 256 + '"]'}, "every string must be shorter than 256 bytes"),
    ({"extra": "columns = [[4, 128]]"}, "line 5: columns must lie from 0 to 127"),
    ({"extra": "columns = [[4, 20], [4, 20]]"}, "probe: one column pair per statement line"),
])
def test_refused_descriptions_say_why(tmp_path, fields, message):
    done, header = generate(tmp_path, **fields)
    assert done.returncode != 0
    assert message in done.stderr
    assert not header.exists()


@pytest.mark.parametrize("description", ["glyphwork/Glyphwork.toml", "transmute/Transmute.toml"])
def test_the_header_depends_on_the_description_only(tmp_path, description):
    outputs = []
    for seed in ("0", "1", "random"):
        header = tmp_path / f"{seed}.hpp"
        done = run_generator(DESCRIPTIONS / description, header,
                             env={**os.environ, "PYTHONHASHSEED": seed})
        assert done.returncode == 0, done.stderr
        outputs.append(header.read_bytes())
    assert outputs[0] == outputs[1] == outputs[2]
