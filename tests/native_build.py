"""What the tests that build C++ programs share: the environment a compiler runs in, and
the flags and compiler of a program that embeds this interpreter."""

import os
import shutil
import sysconfig

import pytest


def tool_env():
    """The environment for a compiler, cmake, binutils or a program that links its own
    runtime: without the sanitizers' runtimes that the sanitizer run preloads into the
    interpreter."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def gxx(what):
    """g++, or the test skipped with the reason: no g++ to build `what`."""
    compiler = shutil.which("g++")
    if compiler is None:
        pytest.skip(f"no g++ to build {what}")
    return compiler


def embedding_flags():
    """The flags that compile against this interpreter's headers and link its shared
    library (found again at run time through the rpath); the test skipped where it has
    none."""
    if not sysconfig.get_config_var("Py_ENABLE_SHARED"):
        pytest.skip("this interpreter has no shared library to embed")
    libdir = sysconfig.get_config_var("LIBDIR")
    return [f"-I{sysconfig.get_paths()['include']}", f"-L{libdir}", f"-Wl,-rpath,{libdir}",
            f"-lpython{sysconfig.get_config_var('LDVERSION')}"]
