// How the project holds references, said by the type:
//
//   Owned<T>  one owned reference, released when the handle goes (move-only);
//             Ref is Owned<PyObject>, and every Owned<T> becomes a Ref by a move.
//   Kept<T>   a reference the library keeps until its runtime ends (the state's
//             objects); the holder never releases it by going out of scope.
//   T*        a borrowed pointer, valid for the call that received it, as in the C API.
//
// T is PyObject or an object struct that starts with the object header
// (PyTypeObject, PyCodeObject, PyFrameObject, ...).
#pragma once

#include <Python.h>

#include <concepts>
#include <utility>

namespace quenfold {

template <typename T>
class Owned;

using Ref = Owned<PyObject>;

template <typename T>
class Owned {
  public:
    Owned() = default;
    // Takes over a new reference (may be null, e.g. a failed API call).
    static Owned steal(T* o) { return Owned(o); }
    // Takes a new reference to a borrowed object.
    static Owned borrow(T* o) {
        Py_XINCREF(o);
        return Owned(o);
    }

    // A new reference to True or False.
    static Owned truth(bool value)
        requires std::same_as<T, PyObject>
    {
        return borrow(value ? Py_True : Py_False);
    }

    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) : obj_(other.release()) {}
    Owned& operator=(Owned&& other) {
        if (this != &other) {
            T* old = std::exchange(obj_, other.release());
            Py_XDECREF(old);
        }
        return *this;
    }
    // An owned object of a specific form is owned as a PyObject too.
    template <typename U>
        requires(std::same_as<T, PyObject> && !std::same_as<U, PyObject>)
    Owned(Owned<U>&& other) : obj_(reinterpret_cast<PyObject*>(other.release())) {}
    ~Owned() { Py_XDECREF(obj_); }

    T* get() const { return obj_; }
    PyObject* object() const { return reinterpret_cast<PyObject*>(obj_); }
    explicit operator bool() const { return obj_ != nullptr; }
    // Hands the reference to the caller (e.g. as a C API return value).
    [[nodiscard]] T* release() { return std::exchange(obj_, nullptr); }
    void reset() { Py_CLEAR(obj_); }

  private:
    explicit Owned(T* o) : obj_(o) {}
    T* obj_ = nullptr;
};

// The owned reference to `object` as a T, which the caller has checked it is
// (PyType_Check for a PyTypeObject, and so on).
template <typename T>
Owned<T> owned_as(Ref object) {
    return Owned<T>::steal(reinterpret_cast<T*>(object.release()));
}

// A reference kept until the runtime that made it ends.  Reading it gives a
// borrowed pointer.  Nothing releases it when the holder goes: the objects die
// with their runtime, and a holder that outlived them (the state, after
// Py_FinalizeEx) must then forget them (forget()).  A holder is neither copied
// nor assigned: keep() replaces what it holds, forget() drops it.
template <typename T = PyObject>
class Kept {
  public:
    constexpr Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    T* get() const { return obj_; }
    operator T*() const { return obj_; }
    // A new reference to the kept object.
    Owned<T> new_ref() const { return Owned<T>::borrow(obj_); }
    // Keeps `fresh` (null included) and releases what was kept before, as an
    // initialisation run again after a failure replaces what the first run made.
    void keep(Owned<T> fresh) {
        T* old = std::exchange(obj_, fresh.release());
        Py_XDECREF(old);
    }
    void reset() { keep(Owned<T>()); }
    // Drops what was kept WITHOUT releasing it: for an object that died with
    // its runtime, which releasing would touch in freed memory.
    void forget() { obj_ = nullptr; }

  private:
    T* obj_ = nullptr;
};

}  // namespace quenfold
