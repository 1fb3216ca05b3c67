"""A structure fuzz of the column forms' Arrow input: arrays and streams of Arrow string,
large_string and string_view made by hand (arrow_structs), whose buffers are as large as
the structure says (every offset's bytes, every view's buffer and its stated size, the
validity bits of offset + length values) but whose values lie: offsets that fall or are
negative, views outside their buffers or of a negative size, missing buffers, null counts
that disagree with the bitmap, bytes beyond a view's size, text that is not UTF-8, offsets
and lengths too large to address.  Each case is compared with a model written from the
interface's rules and the single functions: the values, or the error (type, message,
note), and each struct taken released exactly once.  With --numpy, numpy arrays of
fixed-width texts (strided or not) of random code units, those beyond U+10FFFF and NULs
among them, against the same model's reading of them.

The suite runs a fixed number of cases (test_arrow_fuzz.py); a longer run by hand:

    .venv/bin/python tests/arrow_fuzz.py --cases 200000 [--seed N] [--numpy]

(without -P: the folder of this file is put on the path, never the checkout's root)
"""

import argparse
import random
import struct
import sys

from arrow_structs import ArrayExporter, Made, StreamExporter
from quenfold import Glyphwork, Transmute

FORMS = [(Transmute.transmute_double_each, Transmute.transmute_double),
         (Transmute.transmute_int_each, Transmute.transmute_int),
         (Glyphwork.is_num_each, Glyphwork.is_num)]
INT64_MAX = 2**63 - 1
INLINE = 12  # the longest value a string view holds in itself

# Pieces of texts: numbers of each form, spaces, signs, words, non-ASCII UTF-8 (spaces and
# digits that float() and int() take among them), and bytes that are no UTF-8.
PIECES = [b"0", b"1", b"7", b"42", b"2147483647", b"2147483648", b"-", b"+", b".", b"e",
          b"E-5", b"_", b" ", b"\t", b"\n", b"inf", b"nan", b"0x1", b"1" * 19, b"9" * 40,
          b"1.2345678901234567", "\u0661".encode(), "\u00a0".encode(), "\u3000".encode(),
          "\u00e9".encode(), b"\x00"]
NOT_UTF8 = [b"\xff", b"\xc3", b"\xe2\x82", b"\xed\xa0\x80"]


class Malformed(Exception):
    """What the model predicts the call refuses at opening, before any value."""


def text_bytes(rng):
    pieces = [rng.choice(PIECES) for _ in range(rng.choice([0, 1, 1, 2, 3, 5]))]
    if rng.random() < 0.01:
        pieces.insert(rng.randrange(len(pieces) + 1), rng.choice(NOT_UTF8))
    return b"".join(pieces)


def lie(rng, honest, *lies, often=0.05):
    """Mostly the honest value, sometimes (`often`) one of the lies."""
    return rng.choice(lies) if lies and rng.random() < often else honest


class Chunk:
    """One array: its fields, its buffers (as arrow_structs takes them), and the model's
    reading of it."""

    def __init__(self, rng, layout):
        self.layout = layout
        self.length = lie(rng, rng.choice([0, 1, 2, 3, 5, 8, 13, 40]), -1, 2**61, 2**62)
        self.offset = lie(rng, rng.choice([0, 0, 1, 3, 9]), -2, 2**61, 2**62, INT64_MAX)
        self.entry = 16 if layout == "vu" else 8 if layout == "U" else 4
        self.texts = []
        self.buffers = []
        self.null_count = 0
        if self.length < 0 or self.offset < 0 or self.length > 64 or self.offset > 64:
            # Not read past the checks on opening: buffers of no meaning.
            self.buffers = [None, b"\0" * 16, b"", *([("q", [0])] if layout == "vu" else [])]
            self.null_count = lie(rng, 0, -5)
            return
        values = self.offset + self.length
        bits = [rng.random() < 0.8 for _ in range(values)]
        validity = bytes(sum(b << k for k, b in enumerate(bits[i:i + 8]))
                         for i in range(0, values, 8)) or b"\0"
        actual_nulls = bits[self.offset:].count(False)
        self.null_count = lie(rng, rng.choice([-1, 0, actual_nulls, actual_nulls]),
                              1 + rng.randrange(4), -2)
        use_validity = rng.random() < 0.7
        self.validity_bits = bits if use_validity else None
        self.texts = [text_bytes(rng) for _ in range(values)]
        if layout == "vu":
            self._views(rng, values)
        else:
            self._offsets(rng, values)
        self.buffers.insert(0, validity if use_validity else None)

    def _offsets(self, rng, values):
        ends, at = [0], 0
        for text in self.texts:
            at += len(text)
            ends.append(at)
        first = rng.choice([0, 0, 0, 2])
        offsets = [first + e for e in ends]
        # Lies: an offset that falls back (and rises again), a negative one.
        if values and rng.random() < 0.1:
            k = rng.randrange(len(offsets))
            offsets[k] = lie(rng, max(0, offsets[k] - rng.randrange(1, 6)), -1)
        self.offsets = offsets
        data = b"".join([b"#" * first, *self.texts])
        # As large as the largest offset says (an honest size), of the texts' bytes.
        size = max(0, max(offsets))
        data = (data + b"@" * size)[:size]
        self.data = data
        null_data = rng.random() < (0.5 if size == 0 else 0.05)
        code = "q" if self.layout == "U" else "i"
        self.buffers = [lie(rng, (code, offsets), None), None if null_data else data]

    def _views(self, rng, values):
        count = rng.choice([0, 1, 1, 2, 3])
        data_buffers = [bytes(rng.choice(b"0123456789.-e ") for _ in range(rng.choice([0, 14, 30,
                                                                                        64])))
                        for _ in range(count)]
        views = []
        self.view_fields = []
        for text in self.texts:
            size = len(text)
            if size <= INLINE and rng.random() < 0.9:
                # Bytes past the value's size are the producer's: digits, which a reader
                # that looked past the size would take for part of it.
                padding = bytes(rng.choice(b"0123456789") for _ in range(INLINE - size))
                views.append(struct.pack("<i", size) + text + padding)
                self.view_fields.append((size, None, None))
                continue
            if size <= INLINE:
                text = text + b"0" * (INLINE + 1 - size)
                size = len(text)
            buffer = lie(rng, rng.randrange(count), count, -1, often=0.01) if count else 0
            if 0 <= buffer < count:
                place = rng.randrange(0, min(8, len(data_buffers[buffer])) + 1)
                data_buffers[buffer] = data_buffers[buffer][:place] + text + \
                    data_buffers[buffer][place + size:]
            else:
                place = 0
            size = lie(rng, size, -size, size + 40, often=0.01)
            place = lie(rng, place, -1, 2**31 - 1, often=0.01)
            views.append(struct.pack("<i4sii", size, text[:4], buffer, place))
            self.view_fields.append((size, buffer, place))
        self.data_buffers = data_buffers
        sizes = [len(b) for b in data_buffers]
        if sizes and rng.random() < 0.03:
            sizes[rng.randrange(len(sizes))] = -1
        missing = [rng.random() < 0.03 for _ in data_buffers]
        self.missing_buffers = missing
        self.sizes = sizes
        self.buffers = [b"".join(views) or None,
                        *[None if m else b for m, b in zip(missing, data_buffers)],
                        lie(rng, ("q", sizes) if sizes else None, None)]

    def present(self, i):
        return self.validity_bits is None or self.validity_bits[self.offset + i]

    def open_problem(self, total):
        """The message of the check on opening that refuses this chunk, or None."""
        if self.length < 0 or self.offset < 0 or self.null_count < -1:
            return "a negative length, offset or null count"
        if self.offset > INT64_MAX // self.entry - 1 - self.length or \
                self.length > INT64_MAX - total:
            return "an offset or length beyond what can be addressed"
        validity = self.buffers[0]
        if validity is None and self.null_count > 0:
            return "nulls without a validity buffer"
        if self.null_count == 0:
            self.validity_bits = None
        if self.length == 0:
            return None
        if self.buffers[1] is None:
            return "no views buffer" if self.layout == "vu" else "no offsets buffer"
        if self.layout == "vu":
            if self.data_buffers and self.buffers[-1] is None:
                return "no buffer of the data buffers' sizes"
            for size, missing in zip(self.sizes, self.missing_buffers):
                if size < 0 or (missing and size > 0):
                    return "a data buffer of a negative size, or missing"
            return None
        offsets = self.offsets[self.offset:self.offset + self.length + 1]
        if offsets[0] < 0:
            return "a negative offset"
        if self.buffers[2] is None and any(o != 0 for o in offsets):
            return "no data buffer"
        return None

    def value_bytes(self, i):
        """Value i's bytes, or the message that refuses it as malformed; None when missing."""
        if self.layout == "vu":
            if not self.present(i):
                return None
            size, buffer, place = self.view_fields[self.offset + i]
            if buffer is None:
                return self.texts[self.offset + i]
            if size < 0:
                raise Malformed("a view of a negative length")
            if not 0 <= buffer < len(self.data_buffers) or place < 0 or \
                    place + size > self.sizes[buffer]:
                raise Malformed("a view outside its data buffers")
            return self.data_buffers[buffer][place:place + size]
        start, end = self.offsets[self.offset + i], self.offsets[self.offset + i + 1]
        if end < start:
            raise Malformed("its offsets decrease")
        if not self.present(i):
            return None
        return self.data[start:end] if self.buffers[2] is not None else b""

    def make(self, made, label):
        fields = {}
        if self.layout == "vu":
            fields["n_buffers"] = len(self.buffers)
        return made.array(self.length, self.buffers, label=label, null_count=self.null_count,
                          offset=self.offset, **fields)


def model(chunks, single, strict):
    """("values", [...]) or ("raised", type, message, notes), and the labels of the chunks
    the call takes (those up to the first refused on opening)."""
    total = 0
    for k, c in enumerate(chunks):
        problem = c.open_problem(total)
        if problem:
            return ("raised", ValueError, f"a malformed Arrow array: {problem}", []), k + 1
        total += c.length
    out, index = [], 0
    for c in chunks:
        for i in range(c.length):
            note = [f"at index {index} of the column (texts)"]
            try:
                raw = c.value_bytes(i)
            except Malformed as exc:
                return ("raised", ValueError, f"a malformed Arrow array: {exc}", note), len(chunks)
            if raw is None:
                out.append(None)
            else:
                try:
                    text = raw.decode()
                except UnicodeDecodeError as exc:
                    return ("raised", UnicodeDecodeError, str(exc), note), len(chunks)
                try:
                    out.append(single(text))
                except (ValueError, TypeError, OverflowError) as exc:
                    if strict:
                        return ("raised", type(exc), str(exc), note), len(chunks)
                    out.append(None)
            index += 1
    return ("values", out), len(chunks)


def same(got, want):
    if isinstance(got, float) and isinstance(want, float):
        return struct.pack("<d", got) == struct.pack("<d", want)
    return type(got) is type(want) and got == want


def run_case(rng):
    """One case: a random column through each form, strict both ways.  Returns a list of
    the disagreements found (empty when the call agrees with the model every time)."""
    layout = rng.choice(["u", "U", "vu"])
    stream = rng.random() < 0.3
    chunks = [Chunk(rng, layout) for _ in range(rng.choice([1, 2, 3]) if stream else 1)]
    problems = []
    for each, single in FORMS:
        for strict in (True, False):
            made = Made()
            arrays = [c.make(made, f"chunk{k}") for k, c in enumerate(chunks)]
            schema = made.schema(layout)
            column = StreamExporter(made, made.stream(schema, arrays)) if stream else \
                ArrayExporter(made, schema, arrays[0])
            want, taken = model(chunks, single, strict)
            try:
                result = each(column, strict=strict)
                got = ("values", result.tolist())
            except Exception as exc:  # noqa: BLE001 - every outcome is compared
                got = ("raised", type(exc), str(exc), getattr(exc, "__notes__", []))
            agree = got[0] == want[0] and (
                got[1:] == want[1:] if got[0] == "raised" else
                len(got[1]) == len(want[1]) and all(map(same, got[1], want[1])))
            released = {f"chunk{k}": int(k < taken) for k in range(len(chunks))}
            released["schema"] = 1
            if stream:
                released["stream"] = 1
            if not agree or made.released != released:
                problems.append({"form": each.__name__, "strict": strict, "layout": layout,
                                 "got": got, "want": want, "released": made.released,
                                 "released_want": released})
    return problems


# --- numpy arrays of fixed-width texts ---------------------------------------------------

# Code units of a numpy <U array, which np.frombuffer takes unchecked: ASCII digits and
# signs, spaces, non-ASCII digits, surrogates, NUL (trailing NULs are no part of a value),
# the last code point and units beyond it.
UNITS = [*b"0123456789", *b"+-.e_ ", 0x661, 0xA0, 0x3000, 0xE9, 0xD800, 0, 0x10FFFF,
         0x110000, 0xFFFFFFFF]


def numpy_model(units, single, strict):
    """The column of numpy values `units` (one list of code units per value) as the model
    reads it."""
    out = []
    for index, value in enumerate(units):
        while value and value[-1] == 0:
            value = value[:-1]
        note = [f"at index {index} of the column (texts)"]
        if any(u > 0x10FFFF for u in value):
            if strict:
                return ("raised", ValueError, f"a numpy text holds the code unit "
                        f"0x{max(value):X}, which is no character (above U+10FFFF)", note)
            out.append(None)
            continue
        try:
            out.append(single("".join(map(chr, value))))
        except (ValueError, TypeError, OverflowError) as exc:
            if strict:
                return ("raised", type(exc), str(exc), note)
            out.append(None)
    return ("values", out)


def run_numpy_case(rng):
    import numpy as np

    width = rng.choice([1, 2, 3, 8, 20, 64, 70])
    count = rng.choice([0, 1, 3, 10])
    step = rng.choice([1, 1, 2])
    rows = [[rng.choice(UNITS) if rng.random() < 0.3 else rng.choice(b"0123456789")
             for _ in range(rng.randrange(width + 1))] for _ in range(count * step)]
    padded = [r + [0] * (width - len(r)) for r in rows]
    raw = np.array(padded, dtype="<u4").reshape(-1, width).tobytes()
    column = np.frombuffer(raw, dtype=f"<U{width}")[::step]
    units = padded[::step]
    problems = []
    for each, single in FORMS:
        for strict in (True, False):
            want = numpy_model(units, single, strict)
            try:
                got = ("values", each(column, strict=strict).tolist())
            except Exception as exc:  # noqa: BLE001 - every outcome is compared
                got = ("raised", type(exc), str(exc), getattr(exc, "__notes__", []))
            agree = got[0] == want[0] and (
                got[1:] == want[1:] if got[0] == "raised" else
                len(got[1]) == len(want[1]) and all(map(same, got[1], want[1])))
            if not agree:
                problems.append({"form": each.__name__, "strict": strict, "width": width,
                                 "step": step, "got": got, "want": want})
    return problems


def run(cases, seed, numpy=False):
    rng = random.Random(seed)
    for case in range(cases):
        problems = run_numpy_case(rng) if numpy else run_case(rng)
        if problems:
            return case, problems
    return cases, []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cases", type=int, default=10_000)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--numpy", action="store_true",
                        help="numpy arrays of fixed-width texts instead of Arrow arrays")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(2**32)
    ran, problems = run(args.cases, seed, args.numpy)
    if problems:
        print(f"seed {seed}: case {ran} disagrees with the model:")
        for p in problems:
            print(" ", p)
        return 1
    print(f"seed {seed}: {ran} cases, {ran * 6} calls, all as the model says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
