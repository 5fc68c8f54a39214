"""ctypes declarations of libresizedim_c and the loading of it and the module."""
import ctypes
import os
import threading

INTERFACE_VERSION = 3

RD_OK = 0
RD_REFUSED = 1
RD_BAD_ARGUMENT = 2


class RdArray(ctypes.Structure):
    _fields_ = [
        ("class_id", ctypes.c_int32),
        ("ndims", ctypes.c_uint64),
        ("dims", ctypes.POINTER(ctypes.c_uint64)),
        ("real", ctypes.c_void_p),
        ("imag", ctypes.c_void_p),
    ]


_lock = threading.Lock()
_loaded = None


def _locations():
    """Paths of the C library and the module: the environment first, then the
    locations recorded when the package was built or installed."""
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        from . import _locations as recorded
    except ImportError:
        recorded = None

    def resolve(variable, attribute):
        value = os.environ.get(variable)
        if value:
            return value
        value = getattr(recorded, attribute, None) if recorded else None
        if not value:
            return None
        return value if os.path.isabs(value) else os.path.normpath(os.path.join(here, value))

    return resolve("RESIZEDIM_C_LIBRARY", "C_LIBRARY"), resolve("RESIZEDIM_MODULE", "MODULE")


def _declare(lib):
    p_array = ctypes.POINTER(RdArray)
    lib.rd_interface_version.restype = ctypes.c_int
    lib.rd_interface_version.argtypes = []
    lib.rd_module_open.restype = ctypes.c_void_p
    lib.rd_module_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
    lib.rd_call.restype = ctypes.c_void_p
    lib.rd_call.argtypes = [ctypes.c_void_p, p_array, p_array, p_array, p_array]
    lib.rd_call_c_order.restype = ctypes.c_void_p
    lib.rd_call_c_order.argtypes = lib.rd_call.argtypes
    lib.rd_resize.restype = ctypes.c_void_p
    lib.rd_resize.argtypes = [ctypes.c_void_p, p_array, ctypes.c_uint64, ctypes.c_uint64,
                              ctypes.c_char_p, ctypes.c_int]
    lib.rd_resize_c_order.restype = ctypes.c_void_p
    lib.rd_resize_c_order.argtypes = lib.rd_resize.argtypes
    lib.rd_plan.restype = ctypes.c_void_p
    lib.rd_plan.argtypes = [ctypes.c_uint64, ctypes.c_uint64, ctypes.c_char_p, ctypes.c_int,
                            ctypes.c_double]
    lib.rd_output_length.restype = ctypes.c_uint64
    lib.rd_output_length.argtypes = [ctypes.c_uint64, ctypes.c_double]
    lib.rd_outcome_status.restype = ctypes.c_int
    lib.rd_outcome_status.argtypes = [ctypes.c_void_p]
    lib.rd_outcome_identifier.restype = ctypes.c_char_p
    lib.rd_outcome_identifier.argtypes = [ctypes.c_void_p]
    lib.rd_outcome_message.restype = ctypes.c_char_p
    lib.rd_outcome_message.argtypes = [ctypes.c_void_p]
    lib.rd_outcome_count.restype = ctypes.c_size_t
    lib.rd_outcome_count.argtypes = [ctypes.c_void_p]
    lib.rd_outcome_result.restype = ctypes.c_int
    lib.rd_outcome_result.argtypes = [ctypes.c_void_p, ctypes.c_size_t, p_array]
    lib.rd_outcome_free.restype = None
    lib.rd_outcome_free.argtypes = [ctypes.c_void_p]


def load():
    """(library, module handle), loaded on first use. Raises OSError naming the
    paths when either cannot be loaded."""
    global _loaded
    with _lock:
        if _loaded is None:
            library_path, module_path = _locations()
            if not library_path or not module_path:
                raise OSError("resizedim: the locations of libresizedim_c and resizeDim.so are not "
                              "known; set RESIZEDIM_C_LIBRARY and RESIZEDIM_MODULE")
            try:
                lib = ctypes.CDLL(library_path)
            except OSError as error:
                raise OSError(f"resizedim: cannot load {library_path}: {error}") from None
            _declare(lib)
            version = lib.rd_interface_version()
            if version != INTERFACE_VERSION:
                raise OSError(f"resizedim: {library_path} has interface version {version}, "
                              f"this package needs {INTERFACE_VERSION}")
            error = ctypes.create_string_buffer(1024)
            handle = lib.rd_module_open(os.fsencode(module_path), error, len(error))
            if not handle:
                raise OSError(f"resizedim: {error.value.decode(errors='replace')}")
            _loaded = (lib, handle)
        return _loaded
