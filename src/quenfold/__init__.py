"""quenfold: text operations (quenfold.Glyphwork) and conversions (quenfold.Transmute)."""

# The extension modules load on first access, so `import quenfold` costs
# neither library nor its initialisation until a program uses one.
_SUBMODULES = ("Glyphwork", "Transmute")


def __getattr__(name):
    if name in _SUBMODULES:
        from importlib import import_module

        # The import binds the submodule in this namespace, so this runs once.
        return import_module(f"{__name__}.{name}")
    if name == "TypedColumn":
        # One type for both modules: where a pickle of a typed column finds it.
        from importlib import import_module

        globals()["TypedColumn"] = found = import_module(f"{__name__}.Transmute").TypedColumn
        return found
    if name == "__version__":
        # importlib.metadata is slow to import; read the version on demand, once.
        from importlib.metadata import version

        globals()["__version__"] = found = version(__name__)
        return found
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    return sorted({*globals(), *_SUBMODULES, "TypedColumn", "__version__"})
