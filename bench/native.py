"""The bench's own C++ floor, typed_floor.cpp, built as a module of its own (typed_floor).

It is compiled once per run, with the fast_float headers that the package's configure finds
(asked of its own lookup, scripts/fast-float-probe through scripts/lib.sh), into a temporary
folder; the folder is left in the environment (FOLDER_VARIABLE) so that the run's children,
the counting ones under callgrind among them, import the same build instead of compiling again.
"""

import atexit
import functools
import importlib
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FOLDER_VARIABLE = 'QUENFOLD_BENCH_FLOOR'
# The `kind` argument of the floor's entries, per column form, and what to_list makes of a text.
KIND = {'transmute_double_each': 0, 'transmute_int_each': 1, 'is_num_each': 2}
LIST_FLOOR_TEXT = {0: 'fast_float into new floats', 1: 'std::from_chars into new ints',
                   2: "fast_float's verdict into new bools"}


def fast_float_folder():
    """The folder holding fast_float/ that the build takes; exits when the build takes none."""
    done = subprocess.run(
        ['bash', '-c', 'QUENFOLD_SCRIPT=bench; source "$1/scripts/lib.sh"; fast_float_probe',
         'probe', ROOT], capture_output=True, text=True)
    lines = done.stdout.splitlines() + ['', '']
    folder, verdict = lines[0], lines[1]
    if done.returncode or verdict != 'usable':
        sys.exit(f'the bench\'s floor needs the fast_float headers the build takes: '
                 f'{verdict or done.stderr.strip()}')
    return folder


def build():
    """Compiles typed_floor into a new temporary folder; returns the folder."""
    folder = tempfile.mkdtemp(prefix='quenfold-typed-floor-')
    target = os.path.join(folder, 'typed_floor' + sysconfig.get_config_var('EXT_SUFFIX'))
    compiler = os.environ.get('CXX', 'g++')
    subprocess.run([compiler, '-std=c++20', '-O2', '-shared', '-fPIC', '-Wall', '-Wextra',
                    '-Werror', '-I' + sysconfig.get_paths()['include'],
                    '-I' + fast_float_folder(), os.path.join(HERE, 'typed_floor.cpp'),
                    '-o', target], check=True)
    return folder


@functools.cache
def floor():
    """The typed_floor module: the run's build (built on first use in a run)."""
    folder = os.environ.get(FOLDER_VARIABLE)
    if not folder or not os.path.isdir(folder):
        folder = build()
        os.environ[FOLDER_VARIABLE] = folder
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
    sys.path.insert(0, folder)
    try:
        return importlib.import_module('typed_floor')
    finally:
        sys.path.remove(folder)
