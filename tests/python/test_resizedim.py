#!/usr/bin/python3
"""The resizedim Python package: resize_dim against resizedim-run on the same
.npy inputs (bit for bit, refusals included), no copy of Fortran-ordered
input, resize at identity, and resize against Pillow's antialiased cubic.

usage: test_resizedim.py --runner PATH [unittest options]
(the package must be importable: PYTHONPATH=<build>/python)
"""
import argparse
import gc
import os
import shutil
import subprocess
import sys
import tempfile
import tracemalloc
import unittest
import weakref

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from npy_samples import sample  # noqa: E402
from PIL import Image

import resizedim

RUNNER = None

COMPLEX_INT = {t: np.dtype([("real", t), ("imag", t)]) for t in ("i1", "<u2", "<i4")}

# Every dtype the package maps to a host class. Those the module refuses are
# in the table too: the refusal must be the runner's.
DTYPES = ([np.bool_, np.float64, np.float32, np.int8, np.uint8, np.int16, np.uint16,
           np.int32, np.uint32, np.int64, np.uint64, np.complex128, np.complex64]
          + list(COMPLEX_INT.values()))
ACCEPTED = [d for d in DTYPES if np.dtype(d) not in (np.dtype(np.int64), np.dtype(np.uint64))]



def random_plan(taps, out_length, length, seed=2):
    """Weights that overshoot (integer results saturate) and fractional
    1-based indices in range."""
    rng = np.random.default_rng(seed)
    weights = rng.uniform(-0.6, 1.4, (taps, out_length))
    indices = rng.uniform(1.0, length + 0.999, (taps, out_length))
    return np.asfortranarray(weights), np.asfortranarray(indices)


def same_bits(a, b):
    return (a.dtype == b.dtype and a.shape == b.shape
            and np.asfortranarray(a).tobytes(order="A") == np.asfortranarray(b).tobytes(order="A"))


class WithTempDir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="resizedim_python_test.")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_runner(self, *arrays):
        """The runner's output array, or (identifier, message) of its refusal."""
        paths = []
        for i, a in enumerate(arrays):
            paths.append(os.path.join(self.dir, f"in{i}.npy"))
            np.save(paths[-1], a)
        out = os.path.join(self.dir, "out.npy")
        if os.path.exists(out):
            os.remove(out)
        run = subprocess.run([RUNNER, *paths, out], capture_output=True, text=True)
        if run.returncode == 1:
            identifier, _, message = run.stderr.strip().partition(": ")
            return identifier, message
        self.assertEqual(run.returncode, 0, run.stderr)
        return np.load(out)


class ResizeDimMatchesRunner(WithTempDir):
    def check(self, image, weights, indices, dim):
        expected = self.run_runner(image, weights, indices, np.float64(dim))
        if isinstance(expected, tuple):
            with self.assertRaises(resizedim.ResizeError) as caught:
                resizedim.resize_dim(image, weights, indices, dim)
            self.assertEqual((caught.exception.identifier, caught.exception.message), expected)
            return expected[0]
        got = resizedim.resize_dim(image, weights, indices, dim)
        # A 2-D or 3-D image keeps its order; any other array gives Fortran order.
        in_c_order = np.ndim(image) in (2, 3) and not image.flags.f_contiguous
        self.assertTrue(got.flags.c_contiguous if in_c_order else got.flags.f_contiguous)
        self.assertTrue(same_bits(got, expected),
                        f"{image.dtype} {image.shape}: {got.dtype} {got.shape} vs "
                        f"{expected.dtype} {expected.shape}")
        return None

    def test_every_dtype_order_and_dimension(self):
        refused = {}
        for dtype in DTYPES:
            for shape in ((7, 5), (6, 9, 3)):
                for dim in (1, 2):
                    weights, indices = random_plan(3, 4, shape[dim - 1])
                    image = sample(dtype, shape)
                    with self.subTest(dtype=np.dtype(dtype), shape=shape, dim=dim):
                        for ordered in (np.ascontiguousarray(image), np.asfortranarray(image)):
                            refused[np.dtype(dtype)] = self.check(ordered, weights, indices, dim)
        # The table holds both kinds: what the module takes and what it refuses.
        self.assertEqual({d for d, r in refused.items() if r},
                         {np.dtype(np.int64), np.dtype(np.uint64)})
        self.assertEqual(refused[np.dtype(np.int64)], "Zarest:resizeDim:invalidInputClass")

    def test_c_ordered_images_take_dim_values_and_lengths_as_the_runner(self):
        # The dimension is the value truncated toward zero (1 for axis 0,
        # any other for axis 1; an empty dim reads as 0), and results of one
        # row or column keep the runner's shape.
        for shape in ((7, 5), (6, 9, 3), (6, 9, 1), (1, 9, 2)):
            for dim in (1.0, 1.9, 0.0, -1.0, 3.0, float("nan"), np.zeros((0, 1))):
                axis = 0 if np.ndim(dim) == 0 and 1 <= dim < 2 else 1
                for out in (1, 4):
                    weights, indices = random_plan(2, out, shape[axis])
                    with self.subTest(shape=shape, dim=dim, out=out):
                        self.assertIsNone(self.check(sample(np.uint16, shape), weights, indices, dim))

    def test_refusals_carry_the_module_identifier_and_message(self):
        image = sample(np.float64, (6, 5))
        w, i = random_plan(2, 3, 6)
        cases = [
            # (what, image, weights, indices, dim, identifier)
            ("int64 image", image.astype(np.int64), w, i, 1, "invalidInputClass"),
            ("char image", np.array([["a", "b"], ["c", "d"]]), w[:, :1], np.ones((2, 1)), 1,
             "invalidImage"),
            ("4-D image", np.ones((2, 2, 2, 2)), w, i, 1, "tooManyDims"),
            ("int32 weights", image, w.astype(np.int32), i, 1, "badWeights"),
            ("3-D weights", image, w.reshape(2, 3, 1, order="F").repeat(2, 2), i, 1, "badWeights"),
            ("single indices", image, w, i.astype(np.float32), 1, "badIndices"),
            ("size mismatch", image, w, i[:, :2], 1, "sizeMismatch"),
            ("index 0", image, w, np.where(np.arange(6).reshape(2, 3) == 4, 0.0, i), 1,
             "indexOutOfRange"),
            ("index past the end", image, w, np.full((2, 3), 7.0), 1, "indexOutOfRange"),
            ("NaN index", image, w, np.full((2, 3), np.nan), 1, "indexOutOfRange"),
            ("single dim", image, w, i, np.float32(1), "invalidDim"),
        ]
        for what, image_, weights, indices, dim, identifier in cases:
            with self.subTest(what):
                # A Python number is a double, as resize_dim takes it.
                dim_array = np.float64(dim) if isinstance(dim, int) else np.asarray(dim)
                expected = self.run_runner(image_, weights, indices, dim_array)
                self.assertIsInstance(expected, tuple, "the runner accepted it")
                self.assertEqual(expected[0], "Zarest:resizeDim:" + identifier)
                with self.assertRaises(resizedim.ResizeError) as caught:
                    resizedim.resize_dim(image_, weights, indices, dim)
                self.assertEqual(caught.exception.identifier, expected[0])
                self.assertEqual(caught.exception.message, expected[1])

    def test_vectors_and_lists_take_the_runners_shapes(self):
        # A vector is a 1 x n row; lists and Python numbers become doubles.
        vector = sample(np.float32, (8,))
        weights, indices = random_plan(2, 3, 8)
        expected = self.run_runner(vector, weights, indices, np.float64(2))
        got = resizedim.resize_dim(vector, weights.tolist(), indices.tolist(), 2)
        self.assertTrue(same_bits(got, expected))
        self.assertEqual(got.shape, (1, 3))


class NoCopy(unittest.TestCase):
    def test_fortran_and_c_ordered_input_is_passed_without_a_copy(self):
        # numpy reports its buffers to tracemalloc: a copy of a 32 MB image
        # would show in the peak. An image contiguous in neither order must
        # be copied, which shows that the measurement can see one.
        image = np.asfortranarray(np.ones((2048, 2048), np.float64))
        weights, indices = np.ones((1, 1)), np.ones((1, 1))

        def peak(array):
            tracemalloc.start()
            out = resizedim.resize_dim(array, weights, indices, 2)
            _, top = tracemalloc.get_traced_memory()
            tracemalloc.stop()
            self.assertEqual(out.shape, (array.shape[0], 1))
            return top

        self.assertLess(peak(image), image.nbytes // 4)
        self.assertLess(peak(np.ascontiguousarray(image)), image.nbytes // 4)
        self.assertGreater(peak(image[:-1]), image.nbytes // 2)

    def test_c_ordered_image_is_resized_without_a_copy(self):
        image = np.ones((2048, 2048), np.float64)
        tracemalloc.start()
        out = resizedim.resize(image, shape=(64, 64))
        _, top = tracemalloc.get_traced_memory()
        tracemalloc.stop()
        self.assertTrue(same_bits(out, np.ones((64, 64))))
        self.assertLess(top, image.nbytes // 4)


class Results(unittest.TestCase):
    """Real results are the host's arrays handed over without a copy: each
    holds its call's outcome, which goes with the last array viewing it."""

    @staticmethod
    def outcome_of(array):
        base = array
        while isinstance(base, np.ndarray):
            base = base.base
        return base.owner

    def test_results_outlive_later_calls_and_free_their_outcome_last(self):
        rng = np.random.default_rng(7)
        images = [rng.integers(0, 256, (300, 200, 3), dtype=np.uint8) for _ in range(3)]
        first = resizedim.resize(images[0], shape=(150, 100))
        kept = first.copy()
        weights, indices = resizedim.plan(200, 100)
        # Later calls of the same sizes take blocks the host has freed: none
        # may be the first result's.
        for image in images[1:] * 5:
            resizedim.resize(image, shape=(150, 100))
            resizedim.resize_dim(np.asfortranarray(image), weights, indices, 2)
        self.assertTrue(same_bits(first, kept))
        first[0, 0, 0] ^= 1  # a result is the caller's to write
        self.assertEqual(first[0, 0, 0], kept[0, 0, 0] ^ 1)

        # The weights and indices of one plan share an outcome.
        self.assertIs(self.outcome_of(weights), self.outcome_of(indices))
        arrays = [weights, indices]
        del weights, indices
        self.expect_outcome_to_go_with_the_last(arrays)
        arrays = [first, first[10:20, ::2, 1]]  # a view of a result keeps it too
        del first
        self.expect_outcome_to_go_with_the_last(arrays)

    def expect_outcome_to_go_with_the_last(self, arrays):
        """Drops the only references to arrays viewing one outcome in turn."""
        outcome = weakref.ref(self.outcome_of(arrays[0]))
        while arrays:
            del arrays[0]
            gc.collect()
            self.assertEqual(outcome() is None, not arrays)


class Resize(unittest.TestCase):
    def test_identity_reproduces_every_accepted_dtype(self):
        for dtype in ACCEPTED:
            for shape in ((9, 14), (9, 14, 3), (5, 4, 1)):
                for kernel in resizedim.KERNELS:
                    with self.subTest(dtype=np.dtype(dtype), shape=shape, kernel=kernel):
                        image = sample(dtype, shape)
                        out = resizedim.resize(image, shape=shape[:2], kernel=kernel)
                        expected = image.astype(np.uint8) if image.dtype == bool else image
                        self.assertEqual(out.shape, shape)
                        self.assertTrue(same_bits(out, expected))
        with self.assertRaises(resizedim.ResizeError) as caught:
            resizedim.resize(sample(np.int64, (4, 4)), scale=0.5)
        self.assertEqual(caught.exception.identifier, "Zarest:resizeDim:invalidInputClass")

    def test_planes_are_resized_alike_along_axes_0_and_1(self):
        image = sample(np.float64, (31, 20, 3))  # C-ordered (H, W, C)
        out = resizedim.resize(image, shape=(12, 45), kernel="lanczos3")
        self.assertEqual(out.shape, (12, 45, 3))
        for c in range(3):
            self.assertTrue(same_bits(out[:, :, c], resizedim.resize(image[:, :, c], shape=(12, 45),
                                                                     kernel="lanczos3")))
        # A scale is applied to both axes; a pair to each.
        self.assertEqual(resizedim.resize(image, scale=0.5).shape, (16, 10, 3))
        self.assertEqual(resizedim.resize(image, scale=(2, 0.25)).shape, (62, 5, 3))

    def test_c_and_fortran_ordered_images_give_the_same_samples(self):
        # C-ordered images are resized as they lie, in the passes' order of
        # the image itself (the square one is a tie, which runs rows first).
        cases = (((30, 30, 3), (17, 17)), ((40, 90), (13, 70)), ((90, 40, 5), (70, 13)),
                 ((33, 21, 2), (64, 8)))
        for dtype in (np.uint8, np.uint16, np.float32, np.complex64, np.bool_):
            for shape, out_shape in cases:
                with self.subTest(dtype=np.dtype(dtype), shape=shape):
                    image = sample(dtype, shape)
                    for view in (image, image[::2, 1::3]):  # also an array contiguous in neither order
                        by_c = resizedim.resize(view, shape=out_shape, kernel="lanczos3")
                        by_f = resizedim.resize(np.asfortranarray(view), shape=out_shape, kernel="lanczos3")
                        self.assertEqual(by_c.shape, out_shape + view.shape[2:])
                        self.assertTrue(by_c.flags.c_contiguous)
                        self.assertTrue(by_f.flags.f_contiguous)
                        self.assertTrue(same_bits(by_c, by_f))

    def test_bad_arguments_are_value_errors(self):
        image = np.zeros((4, 4))
        for kwargs in ({}, {"shape": (2, 2), "scale": 0.5}, {"shape": (0, 2)}, {"scale": -1},
                       {"scale": float("nan")}, {"shape": (2, 2, 5)}, {"shape": (2, 2), "kernel": "gauss"}):
            with self.subTest(**{k: str(v) for k, v in kwargs.items()}):
                with self.assertRaises(ValueError):
                    resizedim.resize(image, **kwargs)
        with self.assertRaises(ValueError):
            resizedim.resize(np.zeros(4), shape=(2,))


def border(in_length, out_length):
    """Output samples near an edge, where Pillow's clipped window and our
    mirrored one differ: those whose cubic window reaches past the edge."""
    scale = out_length / in_length
    support = 2.0 * max(1.0, 1.0 / scale)   # in input samples
    return int(np.ceil(support * scale)) + 1


def rows_last(in_shape, out_shape):
    """Whether our resize runs the columns (axis 1) first, as Pillow always
    does, or changes one axis only: by the cost model, output samples times
    taps of each pass."""
    (in_r, in_c), (out_r, out_c) = in_shape, out_shape
    if in_r == out_r or in_c == out_c:
        return True
    taps_r = resizedim.plan(in_r, out_r)[0].shape[0]
    taps_c = resizedim.plan(in_c, out_c)[0].shape[0]
    rows_first = out_r * in_c * taps_r + out_r * out_c * taps_c
    cols_first = in_r * out_c * taps_c + out_r * out_c * taps_r
    return cols_first < rows_first


# Interior differences from Pillow's antialiased cubic, as measured on these
# images (uniform noise in 60..195, so that no pass saturates):
# - float32: at most 6e-8 (half a unit in the last place of the values):
#   the same weights, summed in another order; tolerance 2.5e-7.
# - uint8, passes in Pillow's order (columns first) or one axis only: none
#   in gray, 1 in 0.01% of the RGB samples; tolerance 1, since Pillow rounds
#   its weights to 22-bit fixed point and a sum within 1e-4 of .5 may round
#   the other way.
# - uint8, passes in the other order: at most 2 (in a fifth to a quarter of
#   the samples), both libraries rounding to integers between the passes but
#   after different ones; tolerance 2.
# Near the borders the edge rules differ (mirrored here, a clipped window
# there) by up to 0.05 (float) and 12 (uint8), so the borders are excluded.
FLOAT_TOLERANCE = 2.5e-7
UINT8_TOLERANCE_SAME_ORDER = 1
UINT8_TOLERANCE_OTHER_ORDER = 2


class AgainstPillow(unittest.TestCase):
    SIZES = [((320, 240), (131, 97)), ((240, 320), (97, 131)), ((240, 320), (410, 555)),
             ((101, 77), (33, 190)), ((200, 300), (100, 300)), ((64, 64), (300, 300))]

    @staticmethod
    def image(shape, channels=None, seed=5):
        rng = np.random.default_rng(seed)
        return rng.uniform(60, 195, shape + ((channels,) if channels else ()))

    @staticmethod
    def interior(array, in_shape, out_shape):
        by, bx = border(in_shape[0], out_shape[0]), border(in_shape[1], out_shape[1])
        return array[by:out_shape[0] - by, bx:out_shape[1] - bx].astype(np.float64)

    def test_uint8_gray_and_rgb(self):
        orders = set()
        for in_shape, out_shape in self.SIZES:
            same = rows_last(in_shape, out_shape)
            orders.add(same)
            for channels in (None, 3):
                with self.subTest(in_shape=in_shape, out_shape=out_shape, channels=channels):
                    image = self.image(in_shape, channels).round().astype(np.uint8)
                    theirs = np.asarray(Image.fromarray(image).resize(
                        (out_shape[1], out_shape[0]), Image.BICUBIC))
                    ours = resizedim.resize(image, shape=out_shape)
                    self.assertEqual(ours.shape, theirs.shape)
                    difference = np.abs(self.interior(ours, in_shape, out_shape)
                                        - self.interior(theirs, in_shape, out_shape))
                    self.assertLessEqual(difference.max(), UINT8_TOLERANCE_SAME_ORDER if same
                                         else UINT8_TOLERANCE_OTHER_ORDER)
        self.assertEqual(orders, {True, False}, "the sizes must cover both pass orders")

    def test_float32(self):
        for in_shape, out_shape in self.SIZES:
            with self.subTest(in_shape=in_shape, out_shape=out_shape):
                image = (self.image(in_shape) / 255).astype(np.float32)
                theirs = np.asarray(Image.fromarray(image, mode="F").resize(
                    (out_shape[1], out_shape[0]), Image.BICUBIC))
                ours = resizedim.resize(image, shape=out_shape)
                self.assertEqual(ours.dtype, np.float32)
                difference = np.abs(self.interior(ours, in_shape, out_shape)
                                    - self.interior(theirs, in_shape, out_shape))
                self.assertLessEqual(difference.max(), FLOAT_TOLERANCE)


def main():
    global RUNNER
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    args, rest = parser.parse_known_args()
    RUNNER = args.runner
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
