// Owning reference to a PyObject: the one way the project holds references.
#pragma once

#include <Python.h>

#include <utility>

namespace quenfold {

class Ref {
  public:
    Ref() noexcept = default;
    // Takes over a new reference (may be null, e.g. a failed API call).
    static Ref steal(PyObject* o) noexcept { return Ref(o); }
    // Takes a new reference to a borrowed object.
    static Ref borrow(PyObject* o) noexcept {
        Py_XINCREF(o);
        return Ref(o);
    }

    // A new reference to True or False.
    static Ref truth(bool value) noexcept { return borrow(value ? Py_True : Py_False); }

    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            PyObject* old = obj_;
            obj_ = other.obj_;
            other.obj_ = nullptr;
            Py_XDECREF(old);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(obj_); }

    PyObject* get() const noexcept { return obj_; }
    explicit operator bool() const noexcept { return obj_ != nullptr; }
    // Hands the reference to the caller (e.g. as a C API return value).
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(obj_, nullptr); }
    void reset() noexcept { Py_CLEAR(obj_); }

  private:
    explicit Ref(PyObject* o) noexcept : obj_(o) {}
    PyObject* obj_ = nullptr;
};

}  // namespace quenfold
