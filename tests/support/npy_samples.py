"""Test data shared by the Python-driven tests: arrays whose values spread
over a dtype's whole range, extremes included."""
import numpy as np


def sample(dtype, shape, seed=1):
    """Values spread over the dtype's range, extremes included."""
    rng = np.random.default_rng(seed)
    dtype = np.dtype(dtype)
    if dtype.names:
        out = np.zeros(shape, dtype)
        out["real"] = sample(dtype["real"], shape, seed + 1)
        out["imag"] = sample(dtype["imag"], shape, seed + 2)
        return out
    if dtype.kind == "b":
        return rng.integers(0, 2, shape).astype(bool)
    if dtype.kind in "iu":
        info = np.iinfo(dtype)
        flat = rng.integers(info.min, info.max, int(np.prod(shape)), dtype=dtype, endpoint=True)
        flat[0], flat[-1] = info.min, info.max
        return flat.reshape(shape)
    if dtype.kind == "f":
        return (rng.standard_normal(shape) * 1000).astype(dtype)
    if dtype.kind == "c":
        return (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)).astype(dtype)
    raise ValueError(dtype)
