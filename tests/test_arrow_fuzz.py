"""The structure fuzz of the Arrow input (arrow_fuzz.py), for a fixed number of cases of a
fixed seed each: arrays and streams whose buffers are as large as they say but whose
values lie, and numpy arrays of fixed-width texts of any code units, each through every
column form with strict both ways, against the model."""

import pytest

import arrow_fuzz

CASES = 3000


@pytest.mark.parametrize("seed", range(4))
def test_arrow_input_agrees_with_the_model(seed):
    ran, problems = arrow_fuzz.run(CASES, seed)
    assert problems == [], f"case {ran} of seed {seed}"


@pytest.mark.parametrize("seed", range(2))
def test_numpy_input_agrees_with_the_model(seed):
    ran, problems = arrow_fuzz.run(CASES, seed, numpy=True)
    assert problems == [], f"case {ran} of seed {seed}"
