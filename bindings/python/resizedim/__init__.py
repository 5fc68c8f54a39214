"""Resize NumPy arrays with the resizeDim module, off the host.

    resize(image, shape=None, scale=None, kernel="cubic", antialias=True)
        resizes the first two axes of a 2-D or 3-D array (rows, columns and,
        for 3-D, planes such as colour channels: image[y, x, c]);
    resize_dim(image, weights, indices, dim)
        is the module's own call: one dimension, weights and 1-based indices
        of your own (plan() computes them);
    plan(in_length, out_length, kernel="cubic", antialias=True)
        gives the weights and indices the planner computes.

Axis mapping: numpy axis 0 is the module's first dimension (dim=1), axis 1 its
second (dim=2) and axis 2 its planes. Both calls keep a 2-D or 3-D image's
order (Fortran or C); resize_dim gives other arrays Fortran-ordered results.
"""
import ctypes

import numpy as np

from . import _native

__all__ = ["ResizeError", "resize", "resize_dim", "plan", "KERNELS"]
__version__ = "0.1.0"

KERNELS = ("box", "triangle", "cubic", "lanczos2", "lanczos3")


class ResizeError(Exception):
    """A call the module (or the host under it) refused. `identifier` and
    `message` are the module's own."""

    def __init__(self, identifier, message):
        super().__init__(identifier, message)
        self.identifier = identifier
        self.message = message

    def __str__(self):
        return f"{self.identifier}: {self.message}"


# Host class ids and the numpy element type of each.
_LOGICAL, _CHAR, _DOUBLE, _SINGLE = 3, 4, 6, 7
_CLASS_OF_DTYPE = {
    np.dtype(np.bool_): _LOGICAL,
    np.dtype(np.float64): _DOUBLE,
    np.dtype(np.float32): _SINGLE,
    np.dtype(np.int8): 8, np.dtype(np.uint8): 9,
    np.dtype(np.int16): 10, np.dtype(np.uint16): 11,
    np.dtype(np.int32): 12, np.dtype(np.uint32): 13,
    np.dtype(np.int64): 14, np.dtype(np.uint64): 15,
}
_DTYPE_OF_CLASS = {c: d for d, c in _CLASS_OF_DTYPE.items()}
_DTYPE_OF_CLASS[_CHAR] = np.dtype(np.uint16)
_COMPLEX_PARTS = {np.dtype(np.complex128): np.dtype(np.float64),
                  np.dtype(np.complex64): np.dtype(np.float32)}
_COMPLEX_OF_PART = {p: c for c, p in _COMPLEX_PARTS.items()}


def _complex_integer_part(dtype):
    """The part type of a [('real', T), ('imag', T)] integer dtype, else None."""
    if dtype.names != ("real", "imag"):
        return None
    part = dtype.fields["real"][0]
    if part != dtype.fields["imag"][0] or part.kind not in "iu":
        return None
    return part.newbyteorder("=")


class _HostArray:
    """A numpy array as the C interface describes it. Keeps the buffers alive;
    a native, aligned real array contiguous in `order` ("F", or "C" for
    rd_resize_c_order and rd_call_c_order) is passed as it is."""

    def __init__(self, array, name, order="F"):
        self.order = order
        array = np.asarray(array)
        # Host lengths: a scalar is 1x1 and a vector a row.
        shape = array.shape if array.ndim >= 2 else (1,) * (2 - array.ndim) + array.shape
        dtype = array.dtype
        native = dtype.newbyteorder("=") if dtype.names is None else dtype
        integer_part = _complex_integer_part(dtype)
        if native in _COMPLEX_PARTS:
            part, real, imag = _COMPLEX_PARTS[native], array.real, array.imag
        elif integer_part is not None:
            part, real, imag = integer_part, array["real"], array["imag"]
        elif dtype.kind == "U" and dtype.itemsize == 4:
            codes = array.astype("=U1", copy=False).view(np.uint32)
            if codes.size and codes.max() > 0xFFFF:
                raise ValueError(f"{name}: characters above U+FFFF have no host class")
            part, real, imag = np.dtype(np.uint16), codes.astype(np.uint16), None
        elif native in _CLASS_OF_DTYPE:
            part, real, imag = native, array, None
        else:
            raise TypeError(f"{name}: arrays of dtype {dtype} have no host class")
        self.class_id = _CHAR if dtype.kind == "U" else _CLASS_OF_DTYPE[part]
        self.real = self._buffer(real, part, shape)
        self.imag = None if imag is None else self._buffer(imag, part, shape)
        self.dims = (ctypes.c_uint64 * len(shape))(*shape)
        self.struct = _native.RdArray(
            self.class_id, len(shape), self.dims, self.real.ctypes.data,
            None if self.imag is None else self.imag.ctypes.data)

    def _buffer(self, part_array, dtype, shape):
        part_array = np.require(part_array, dtype=dtype, requirements=[self.order + "_CONTIGUOUS", "ALIGNED"])
        return part_array.reshape(shape, order=self.order)


class _Outcome:
    """Owns an outcome of the C interface while arrays view its results, and
    frees it with the last of them."""

    def __init__(self, lib, outcome):
        self.lib, self.outcome = lib, outcome

    def __del__(self):
        self.lib.rd_outcome_free(self.outcome)


def _result_array(lib, owner, index):
    """Result `index` of an outcome as a Fortran-ordered array: a real result
    is handed over as it lies, a complex one copied into numpy's complex or
    structured dtype."""
    desc = _native.RdArray()
    if not lib.rd_outcome_result(owner.outcome, index, ctypes.byref(desc)):
        raise RuntimeError("resizedim: the C interface returned no result")
    shape = tuple(desc.dims[d] for d in range(desc.ndims))
    part = _DTYPE_OF_CLASS[desc.class_id]
    count = int(np.prod(shape, dtype=np.uint64))

    def view(address):
        if count == 0:
            return np.empty(shape, part, order="F")
        buffer = (ctypes.c_char * (count * part.itemsize)).from_address(address)
        buffer.owner = owner  # the array's base keeps the outcome alive
        return np.frombuffer(buffer, dtype=part).reshape(shape, order="F")

    if not desc.imag:
        return view(desc.real)
    if part in _COMPLEX_OF_PART:
        out = np.empty(shape, _COMPLEX_OF_PART[part], order="F")
        out.real, out.imag = view(desc.real), view(desc.imag)
    else:
        out = np.empty(shape, np.dtype([("real", part), ("imag", part)]), order="F")
        out["real"], out["imag"] = view(desc.real), view(desc.imag)
    return out


def _finish(lib, outcome):
    """Results of an outcome as arrays; raises on a refusal. The outcome is
    freed at once on a refusal, else with the last array viewing it."""
    if not outcome:
        raise MemoryError("resizedim: out of memory")
    status = lib.rd_outcome_status(outcome)
    if status != _native.RD_OK:
        try:
            identifier = lib.rd_outcome_identifier(outcome).decode(errors="replace")
            message = lib.rd_outcome_message(outcome).decode(errors="replace")
        finally:
            lib.rd_outcome_free(outcome)
        if status == _native.RD_BAD_ARGUMENT:
            raise ValueError(message)
        raise ResizeError(identifier, message)
    owner = _Outcome(lib, outcome)
    return [_result_array(lib, owner, i) for i in range(lib.rd_outcome_count(outcome))]


def _as_input(value, name):
    """Numpy arrays and scalars pass as they are; lists and Python numbers
    become doubles, the class the module takes for weights, indices and dim."""
    if isinstance(value, (np.ndarray, np.generic)):
        return value
    return np.asarray(value, dtype=np.float64)


def resize_dim(image, weights, indices, dim):
    """The module's call: resizes `image` along dimension `dim` (1: axis 0,
    2: axis 1) with a taps x out_length matrix of weights and one of 1-based
    input indices (output sample j is the sum over k of
    weights[k, j] * image[indices[k, j] - 1] along that axis).

    Element types follow the host's classes: bool, float64, float32, int8 ..
    uint64, complex128 and complex64, [('real', T), ('imag', T)] integers, and
    '<U1' characters; the module itself refuses some of them. A bool image
    gives uint8. Numpy arrays and scalars pass with their own dtype (a
    Fortran-contiguous array, or a C-ordered real 2-D or 3-D one, without a
    copy); lists and Python numbers become float64. Returns an array whose
    shape is the output's host lengths (at least two; trailing lengths of 1
    beyond the second dropped): C-ordered for a 2-D or 3-D image that is not
    Fortran-contiguous, else Fortran-ordered; the samples are the same either
    way. Raises ResizeError with the module's identifier and message when it
    refuses.
    """
    lib, module = _native.load()
    image = _as_input(image, "image")
    # Turning a C-ordered image into Fortran order (numpy's transposing copy,
    # on one thread) took 20 ms of a 3840 x 2160 x 3 uint8 call whose resize
    # takes 1 to 2 ms: the C interface resizes such images as they lie.
    order = "C" if image.ndim in (2, 3) and not image.flags.f_contiguous else "F"
    inputs = [_HostArray(image, "image", order)] + [
        _HostArray(_as_input(v, n), n) for v, n in ((weights, "weights"), (indices, "indices"), (dim, "dim"))]
    call = lib.rd_call if order == "F" else lib.rd_call_c_order
    outcome = call(module, *(ctypes.byref(a.struct) for a in inputs))
    result = _finish(lib, outcome)[0]
    if order == "F":
        return result
    # The result's data in C order, its lengths read column-major: reversed,
    # they are the host lengths, but for the rows' 1 that the host dropped
    # from the end of a result of several planes.
    result = result.T
    if len(inputs[0].dims) == 3 and inputs[0].dims[2] > 1 and result.ndim == 2:
        result = result.reshape((1,) + result.shape)
    return result


def _check_kernel(kernel):
    if kernel not in KERNELS:
        raise ValueError(f"unknown kernel {kernel!r} (expected one of {', '.join(KERNELS)})")
    return kernel.encode()


def plan(in_length, out_length, kernel="cubic", antialias=True, scale=0.0):
    """Weights and 1-based indices (two taps x out_length float64 arrays) that
    resample in_length samples to out_length with the kernel; `scale` 0 takes
    the ratio of the lengths. Use with resize_dim."""
    lib, _ = _native.load()
    if in_length <= 0 or out_length <= 0:
        raise ValueError("lengths must be positive")
    outcome = lib.rd_plan(int(in_length), int(out_length), _check_kernel(kernel),
                          1 if antialias else 0, float(scale))
    weights, indices = _finish(lib, outcome)
    return weights, indices


def _output_shape(lib, image, shape, scale):
    if (shape is None) == (scale is None):
        raise ValueError("give exactly one of shape and scale")
    rows, cols = image.shape[:2]
    if shape is not None:
        shape = tuple(int(n) for n in shape)
        if len(shape) not in (2, image.ndim) or (len(shape) == 3 and shape[2] != image.shape[2]):
            raise ValueError(f"shape {shape} must be (rows, cols) or keep the planes of "
                             f"{image.shape}")
        out = shape[:2]
    else:
        scales = tuple(scale) if np.ndim(scale) == 1 else (scale, scale)
        if len(scales) != 2:
            raise ValueError("scale must be a number or a (rows, cols) pair")
        out = tuple(lib.rd_output_length(n, float(s)) if n > 0 else 0
                    for n, s in zip((rows, cols), scales))
        if 0 in out:
            raise ValueError(f"scale {scale} cannot be applied to shape {image.shape}")
    if min(out) <= 0:
        raise ValueError(f"output lengths must be positive, not {out}")
    return out


def resize(image, shape=None, scale=None, kernel="cubic", antialias=True):
    """Resizes axes 0 and 1 of a 2-D or 3-D array (axis 2 holds planes, each
    resized alike) with the planner's weights and two module calls.

    shape: (rows, cols), or the full output shape; scale: a factor for both
    axes or a (rows, cols) pair, the output lengths being round(n * scale).
    Each axis is planned from its own lengths. kernel: box, triangle, cubic
    (Keys, a = -0.5), lanczos2 or lanczos3; antialias widens the kernel when
    shrinking. Element types as resize_dim (bool gives uint8; the module
    refuses int64 and uint64). Planes are independent: premultiply colour by
    alpha yourself if the array holds an alpha plane. Returns an array of the
    same number of dimensions, Fortran-ordered for a Fortran-contiguous image
    and C-ordered for any other; the samples are the same either way.
    """
    lib, module = _native.load()
    image = np.asarray(image)
    if image.ndim not in (2, 3):
        raise ValueError(f"resize takes 2-D and 3-D arrays, not {image.ndim}-D")
    out_rows, out_cols = _output_shape(lib, image, shape, scale)
    out_shape = (out_rows, out_cols) + image.shape[2:]
    # numpy's arrays are mostly C-ordered, and turning one into Fortran order
    # (a transposing copy, on one thread) took twelve times as long as the
    # resize: the C interface resizes them as they lie.
    order = "F" if image.flags.f_contiguous else "C"
    host = _HostArray(image, "image", order)
    call = lib.rd_resize if order == "F" else lib.rd_resize_c_order
    outcome = call(module, ctypes.byref(host.struct), out_rows, out_cols, _check_kernel(kernel),
                   1 if antialias else 0)
    result = _finish(lib, outcome)[0]
    if order == "C":
        return result.T.reshape(out_shape)
    return result.reshape(out_shape, order="F")
