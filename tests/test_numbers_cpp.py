"""numbers/ tested as plain C++, without the frame or a module: the programs of tests/cpp/,
which embed this interpreter and compare every entry of numbers/read.hpp and numbers/text.hpp
with its float() and int() of the same bytes (tests/cpp/compare_readings.hpp).

numbers_test reads a table of texts, sweeps of bytes and generated reprs, midpoints and ints;
numbers_fuzz, clang's libFuzzer target, the bytes that libFuzzer makes, for a fixed number of
runs from a fixed seed.  Both are CMake targets of the project (QUENFOLD_CPP_TESTS=ON), built
here with what the run's own build was configured with: the folder QUENFOLD_BUILD_FOLDER names
(scripts/test.sh names each run's) gives the compiler, its flags, the sanitizers, the reader of
long decimals and of long mantissas; without it, the defaults of a plain configure.  The fuzz
target is built by clang++ (QUENFOLD_CLANG, else clang++) with its own standard library, as
Debian's libFuzzer is built against libstdc++, and the rest of the run's configuration.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

import pytest

from native_build import tool_env

ROOT = pathlib.Path(__file__).resolve().parent.parent
CPP = ROOT / "tests" / "cpp"

# The fuzz target's fixed share of the test command: about 15 s on one core.
FUZZ_RUNS = 1_000_000
FUZZ_MAX_LEN = 1024
# Seeds of each form the readers tell apart, which libFuzzer then changes.
FUZZ_SEEDS = ["12.5", "-7", "1e5", " 3 ", "1_000.5", "inf", "-nan", "2147483647", "-2147483648",
              "0.30000000000000004", "1.7976931348623157e+308", "4.9406564584124654e-324",
              "12345678901234567890", "1234567.890123456789", "9007199254740993",
              "\u00a05\u3000", "\u0661\u0662", "0." + "1" * 800, "1" * 70]


def run_cache():
    """The CMake cache of the build that the run's package came from, or {} without one."""
    folder = os.environ.get("QUENFOLD_BUILD_FOLDER")
    if not folder:
        return {}
    cache = pathlib.Path(folder) / "CMakeCache.txt"
    assert cache.is_file(), f"QUENFOLD_BUILD_FOLDER={folder} holds no CMakeCache.txt"
    entries = {}
    for line in cache.read_text().splitlines():
        match = re.match(r"([A-Za-z_0-9]+):[A-Z]+=(.*)$", line)
        if match:
            entries[match[1]] = match[2]
    return entries


def cmake_command(cache):
    cmake = cache.get("CMAKE_COMMAND") or shutil.which("cmake")
    if cmake is None:
        pytest.skip("no cmake on PATH to build the C++ tests of numbers/")
    return cmake


def configuration(cache, fuzz):
    """The -D options that build the tests as the run's package was built."""
    options = {"QUENFOLD_CPP_TESTS": "ON", "QUENFOLD_WERROR": "ON",
               "Python_EXECUTABLE": sys.executable,
               "CMAKE_BUILD_TYPE": cache.get("CMAKE_BUILD_TYPE") or "Release",
               # The reader that the run's configure chose, so that the same one is built.
               "QUENFOLD_FLOAT_PARSER": cache.get("QUENFOLD_FLOAT_PARSER_CHOSEN", "auto"),
               "QUENFOLD_VECTOR_WORDS": cache.get("QUENFOLD_VECTOR_WORDS", "ON")}
    for name in ("CMAKE_PREFIX_PATH",):
        if cache.get(name):
            options[name] = cache[name]
    if fuzz:
        # libFuzzer brings AddressSanitizer and UBSan itself.
        options["CMAKE_CXX_COMPILER"] = os.environ.get("QUENFOLD_CLANG", "clang++")
    else:
        options["QUENFOLD_SANITIZE"] = cache.get("QUENFOLD_SANITIZE", "OFF")
        for name in ("CMAKE_CXX_COMPILER", "CMAKE_CXX_FLAGS", "CMAKE_EXE_LINKER_FLAGS"):
            if cache.get(name):
                options[name] = cache[name]
    return [f"-D{name}={value}" for name, value in options.items()]


def build(target, folder, fuzz=False):
    """Configures the project in `folder` for the C++ tests and builds `target`; returns the
    program and configure's cache."""
    if not sysconfig.get_config_var("Py_ENABLE_SHARED"):
        pytest.skip("this interpreter has no shared library to embed")
    cache = run_cache()
    cmake = cmake_command(cache)
    configure = [cmake, "-S", str(ROOT), "-B", str(folder), *configuration(cache, fuzz)]
    done = subprocess.run(configure, capture_output=True, text=True, env=tool_env())
    assert done.returncode == 0, f"{' '.join(configure)}\n{done.stdout}\n{done.stderr}"
    configured = {}
    for line in (folder / "CMakeCache.txt").read_text().splitlines():
        match = re.match(r"([A-Za-z_0-9]+):[A-Z]+=(.*)$", line)
        if match:
            configured[match[1]] = match[2]
    if fuzz and configured.get("QUENFOLD_HAVE_LIBFUZZER") not in ("1", "ON", "TRUE"):
        pytest.skip(f"{configured.get('CMAKE_CXX_COMPILER')} cannot link -fsanitize=fuzzer: "
                    "clang's libFuzzer is missing (Debian: apt-get install clang libclang-rt-dev)")
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    made = subprocess.run([cmake, "--build", str(folder), "--target", target, "-j", jobs],
                          capture_output=True, text=True, env=tool_env())
    assert made.returncode == 0, f"building {target}:\n{made.stdout[-6000:]}\n{made.stderr[-6000:]}"
    return folder / target, configured


def program_env():
    # Py_Initialize leaks by design; the programs report every other fault and stop at it.
    return dict(tool_env(), ASAN_OPTIONS="detect_leaks=0",
                UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")


def describe(configured, fuzz=False):
    sanitizers = "libFuzzer, ASan and UBSan" if fuzz else (
        "ASan and UBSan" if configured.get("QUENFOLD_SANITIZE") == "ON" else "no sanitizers")
    flags = configured.get("CMAKE_CXX_FLAGS", "").strip()
    return (f"{configured.get('CMAKE_CXX_COMPILER')}{' ' + flags if flags else ''}, "
            f"{configured.get('CMAKE_BUILD_TYPE')}, {sanitizers}, long decimals read by "
            f"{configured.get('QUENFOLD_FLOAT_PARSER_CHOSEN')}, "
            f"vector words {configured.get('QUENFOLD_VECTOR_WORDS')}")


def test_numbers_read_as_float_and_int_do(tmp_path):
    program, configured = build("numbers_test", tmp_path / "build")
    done = subprocess.run([str(program)], capture_output=True, text=True, env=program_env(),
                          timeout=600)
    report = f"{describe(configured)}\n{done.stdout[-8000:]}\n{done.stderr[-8000:]}"
    assert done.returncode == 0, report
    counts = re.search(r"numbers_test: (\d+) texts, (\d+) readings compared .*, 0 failed",
                       done.stdout)
    assert counts and int(counts[1]) > 0, report
    print(counts[0], f"({describe(configured)})")


def test_fuzzed_bytes_read_as_float_and_int_do(tmp_path):
    program, configured = build("numbers_fuzz", tmp_path / "build", fuzz=True)
    corpus = tmp_path / "corpus"
    corpus.mkdir()
    for i, seed in enumerate(FUZZ_SEEDS):
        (corpus / f"seed-{i}").write_bytes(seed.encode())
    # libFuzzer's RSS limit reads the peak RSS, which Linux carries over an exec from the
    # process that started it (a pytest worker that held GiBs for a bigmem test): it is off,
    # and a single allocation past 2 GiB is what stops a run instead.
    command = [str(program), f"-runs={FUZZ_RUNS}", "-seed=1", f"-max_len={FUZZ_MAX_LEN}",
               "-rss_limit_mb=0", "-malloc_limit_mb=2048",
               f"-dict={CPP / 'numbers_fuzz.dict'}", f"-artifact_prefix={tmp_path}/",
               "-print_final_stats=1", str(corpus)]
    done = subprocess.run(command, capture_output=True, text=True, env=program_env(),
                          timeout=600)
    report = f"{describe(configured, fuzz=True)}\n{' '.join(command)}\n{done.stderr[-8000:]}"
    assert done.returncode == 0, report
    # libFuzzer's own count of the inputs it ran.
    runs = re.search(r"stat::number_of_executed_units: (\d+)", done.stderr)
    assert runs and int(runs[1]) >= FUZZ_RUNS, report
    print(f"numbers_fuzz: {runs[1]} inputs compared with float() and int() "
          f"({describe(configured, fuzz=True)})")
