#include "code_point_table.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "code_units.hpp"

namespace quenfold::glyphwork {

namespace {

using Word = uint64_t;
constexpr Py_UCS4 kWordBits = 64;
// Bit tables up to U+FFFF (8 KiB) live on the stack, larger ones on the heap.
constexpr size_t kStackWords = 0x10000 / kWordBits;

// A mark for each code point from 0 to `limit`; code points above it are never marked.  Up to
// U+00FF a mark is a byte, so that marking is a plain store; beyond, a bit, so that the table
// for U+FFFF (8 KiB) fits on the stack and the one for all of Unicode (136 KiB) is small.
class Table {
  public:
    explicit Table(Py_UCS4 limit)
        : limit_(limit),
          words_(limit / kWordBits + 1),
          bits_(limit <= 0xff || words_ <= kStackWords
                    ? stack_
                    : static_cast<Word*>(PyMem_Calloc(words_, sizeof(Word)))) {
        if (limit_ <= 0xff) {
            std::memset(bytes_, 0, sizeof bytes_);
        } else if (bits_ == stack_) {
            std::memset(stack_, 0, words_ * sizeof(Word));
        }
    }
    ~Table() {
        if (bits_ != stack_) PyMem_Free(bits_);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    bool ready() const { return bits_ != nullptr; }

    template <typename Unit>
    void add(const Unit* units, Py_ssize_t length) {
        if (limit_ <= 0xff) {
            for (Py_ssize_t i = 0; i < length; ++i) {
                if (units[i] <= limit_) bytes_[units[i]] = 1;
            }
            return;
        }
        for (Py_ssize_t i = 0; i < length; ++i) {
            const Py_UCS4 c = units[i];
            if (c <= limit_) bits_[c / kWordBits] |= Word{1} << (c % kWordBits);
        }
    }

    template <typename Unit>
    bool holds_any(const Unit* units, Py_ssize_t length) const {
        if (limit_ <= 0xff) {
            for (Py_ssize_t i = 0; i < length; ++i) {
                if (units[i] <= limit_ && bytes_[units[i]]) return true;
            }
            return false;
        }
        for (Py_ssize_t i = 0; i < length; ++i) {
            const Py_UCS4 c = units[i];
            if (c <= limit_ && (bits_[c / kWordBits] >> (c % kWordBits) & 1)) return true;
        }
        return false;
    }

  private:
    const Py_UCS4 limit_;
    const size_t words_;
    Word* const bits_;
    union {
        Word stack_[kStackWords];
        uint8_t bytes_[0x100];
    };
};

}  // namespace

Shared shares_code_point(PyObject* s1, PyObject* s2) {
    // A code point above the largest that s1's storage can hold, or above the largest in s2, is
    // in neither text.  Finding s2's largest keeps the table small for wide storage, whose
    // texts rarely use the whole range.
    Py_UCS4 limit = std::min(PyUnicode_MAX_CHAR_VALUE(s1), PyUnicode_MAX_CHAR_VALUE(s2));
    if (limit > 0xff) {
        limit =
            std::min(limit, frame::with_code_units(s2, [](const auto* units, Py_ssize_t length) {
                         Py_UCS4 largest = 0;
                         for (Py_ssize_t i = 0; i < length; ++i) {
                             largest = std::max<Py_UCS4>(largest, units[i]);
                         }
                         return largest;
                     }));
    }
    Table table(limit);
    if (!table.ready()) return Shared::no_memory;
    frame::with_code_units(s2,
                           [&](const auto* units, Py_ssize_t length) { table.add(units, length); });
    const bool hit = frame::with_code_units(
        s1, [&](const auto* units, Py_ssize_t length) { return table.holds_any(units, length); });
    return hit ? Shared::yes : Shared::no;
}

}  // namespace quenfold::glyphwork
