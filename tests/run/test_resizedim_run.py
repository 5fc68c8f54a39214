#!/usr/bin/python3
"""Drives resizedim-run on .npy files written with numpy and checks outputs,
exit statuses, stderr lines and that nothing is written when a run fails.

usage: test_resizedim_run.py --runner PATH --module PATH [unittest options]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from npy_samples import sample  # noqa: E402

RUNNER = None
MODULE = None

CLASS_REFUSED = ("Zarest:resizeDim:invalidInputClass: "
                 "Input image must be numeric or logical.\n")
IMAGE_REFUSED = ("Zarest:resizeDim:invalidImage: "
                 "First input must be a full numeric or logical array.\n")

COMPLEX_INT = {t: np.dtype([("real", t), ("imag", t)])
               for t in ("i1", "u1", "<i2", "<u2", "<i4", "<u4", "<i8", "<u8")}



class RunnerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="resizedim_run_test.")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def save(self, name, array):
        p = self.path(name)
        np.save(p, array)
        return p

    def run_tool(self, *args, runner=None, module=True):
        env = dict(os.environ)
        env.pop("RESIZEDIM_MODULE", None)
        if module is True:
            env["RESIZEDIM_MODULE"] = MODULE
        elif module:
            env["RESIZEDIM_MODULE"] = module
        proc = subprocess.run([runner or RUNNER, *args], env=env, capture_output=True,
                              text=True, timeout=120)
        return proc.returncode, proc.stdout, proc.stderr

    def inputs(self, image, weights, indices, dim):
        return [self.save("image.npy", image), self.save("weights.npy", weights),
                self.save("indices.npy", indices), self.save("dim.npy", np.array(float(dim)))]

    def identity_inputs(self, image, dim):
        n = image.shape[dim - 1]
        return self.inputs(image, np.ones((1, n)), np.arange(1, n + 1, dtype=float).reshape(1, n), dim)

    def expect_success(self, args, out):
        rc, stdout, stderr = self.run_tool(*args, out)
        self.assertEqual((rc, stdout, stderr), (0, "", ""))
        return np.load(out)

    def expect_nothing_written(self, out):
        self.assertFalse(os.path.exists(out))
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted(n for n in os.listdir(self.dir) if not n.startswith(".")))

    # -- results -----------------------------------------------------------

    def test_worked_example(self):
        image = np.array([[1, 4], [2, 5], [3, 6]])
        weights = np.array([[.5, .25], [.5, .75]])
        indices = np.array([[1, 2], [2, 3]], dtype=float)
        for dtype, expected in ((np.float64, [[1.5, 4.5], [2.75, 5.75]]),
                                (np.uint8, [[2, 5], [3, 6]])):
            with self.subTest(dtype=dtype.__name__):
                out = self.path("out.npy")
                result = self.expect_success(self.inputs(image.astype(dtype), weights, indices, 1), out)
                self.assertEqual(result.dtype, np.dtype(dtype))
                self.assertTrue(result.flags.f_contiguous)
                np.testing.assert_array_equal(result, np.array(expected, dtype=dtype))

    def test_identity_round_trips_every_accepted_dtype(self):
        dtypes = ["<f8", "<f4", "i1", "u1", "<i2", "<u2", "<i4", "<u4", "<c16", "<c8", "?"]
        dtypes += [COMPLEX_INT[t] for t in ("i1", "u1", "<i2", "<u2", "<i4", "<u4")]
        for dtype in dtypes:
            dtype = np.dtype(dtype)
            for shape, dim, fortran in (((4, 3), 1, False), ((4, 3), 2, True), ((4, 3, 2), 2, False),
                                        ((5, 1, 2), 1, True)):
                with self.subTest(dtype=str(dtype), shape=shape, dim=dim, fortran=fortran):
                    image = sample(dtype, shape)
                    if fortran:
                        image = np.asfortranarray(image)
                    out = self.path("out.npy")
                    result = self.expect_success(self.identity_inputs(image, dim), out)
                    expected_dtype = np.dtype("u1") if dtype == np.dtype("?") else dtype
                    self.assertEqual(result.dtype, expected_dtype)
                    self.assertEqual(result.shape, image.shape)
                    np.testing.assert_array_equal(result, image.astype(expected_dtype))

    def test_one_dimensional_weights_and_indices_are_one_row(self):
        image = sample("<f8", (3, 4))
        out = self.path("out.npy")
        # taps 1, outLength 2: picks columns 4 and 1.
        result = self.expect_success(self.inputs(image, np.ones(2), np.array([4.0, 1.0]), 2), out)
        np.testing.assert_array_equal(result, image[:, [3, 0]])

    def test_verbose_prints_one_line(self):
        args = self.identity_inputs(sample("<i2", (4, 3)), 1)
        out = self.path("out.npy")
        for flag in ("-v", "--verbose"):
            with self.subTest(flag=flag):
                rc, stdout, stderr = self.run_tool(flag, *args, out)
                self.assertEqual((rc, stderr), (0, ""))
                self.assertEqual(stdout.count("\n"), 1, stdout)
                for text in ("image.npy int16 4x3", "weights.npy double 1x4", "dim.npy double 1x1",
                             "-> " + out + " int16 4x3"):
                    self.assertIn(text, stdout)

    # -- refusals by the module ---------------------------------------------

    def test_module_refusal_writes_nothing(self):
        image = np.arange(6).reshape(3, 2)
        cases = [(image.astype("<i8"), CLASS_REFUSED), (image.astype("<u8"), CLASS_REFUSED),
                 (np.array([["a", "b"], ["c", "d"], ["e", "f"]], dtype="<U1"), IMAGE_REFUSED)]
        for image, line in cases:
            with self.subTest(dtype=str(image.dtype)):
                out = self.path("out.npy")
                rc, stdout, stderr = self.run_tool(*self.identity_inputs(image, 1), out)
                self.assertEqual((rc, stdout, stderr), (1, "", line))
                self.expect_nothing_written(out)

    def test_failed_run_keeps_an_existing_output(self):
        out = self.path("out.npy")
        with open(out, "wb") as f:
            f.write(b"previous")
        rc, _, stderr = self.run_tool(*self.identity_inputs(np.zeros((2, 2), "<i8"), 1), out)
        self.assertEqual((rc, stderr), (1, CLASS_REFUSED))
        rc, _, _ = self.run_tool(self.path("missing.npy"), out)
        self.assertEqual(rc, 2)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"previous")

    # -- bad files and usage ------------------------------------------------

    def test_bad_files_exit_2_naming_the_file(self):
        good = self.identity_inputs(np.zeros((2, 2)), 1)
        truncated = self.save("truncated.npy", np.zeros((4, 4)))
        with open(truncated, "r+b") as f:
            f.truncate(os.path.getsize(truncated) - 8)
        text = self.path("text.npy")
        with open(text, "w") as f:
            f.write("not an array\n")
        cases = {
            "missing": (self.path("missing.npy"), "No such file"),
            "truncated": (truncated, "truncated data"),
            "not npy": (text, "not a .npy file"),
            "float16": (self.save("half.npy", np.zeros((2, 2), "<f2")), "unsupported dtype"),
            "big-endian": (self.save("big.npy", np.zeros((2, 2), ">f8")), "big-endian"),
            "float fields": (self.save("ffields.npy", np.zeros(2, [("real", "<f4"), ("imag", "<f4")])),
                             "structured"),
            "wide code point": (self.save("emoji.npy", np.array(["\U0001F600"])), "U+1F600"),
        }
        for name, (bad, message) in cases.items():
            with self.subTest(case=name):
                out = self.path("out.npy")
                rc, stdout, stderr = self.run_tool(bad, *good[1:], out)
                self.assertEqual((rc, stdout), (2, ""))
                self.assertEqual(stderr.count("\n"), 1, stderr)
                self.assertIn(bad, stderr)
                self.assertIn(message, stderr)
                self.expect_nothing_written(out)

    def test_unwritable_output_exits_2(self):
        out = self.path("no_such_dir/out.npy")
        rc, _, stderr = self.run_tool(*self.identity_inputs(np.zeros((2, 2)), 1), out)
        self.assertEqual(rc, 2)
        self.assertIn(out, stderr)

    def test_usage(self):
        rc, stdout, stderr = self.run_tool("--help")
        self.assertEqual((rc, stderr), (0, ""))
        self.assertIn("usage: resizedim-run", stdout)
        for args in ([], [self.save("a.npy", np.zeros(2))], ["-v", self.path("a.npy")],
                     ["--bogus", self.path("a.npy"), self.path("b.npy")]):
            with self.subTest(args=args):
                rc, stdout, stderr = self.run_tool(*args)
                self.assertEqual((rc, stdout), (2, ""))
                self.assertIn("usage: resizedim-run", stderr)
                self.assertFalse(os.path.exists(self.path("b.npy")))

    # -- finding the module -------------------------------------------------

    def test_module_is_found_next_to_the_program_or_in_lib(self):
        args = self.identity_inputs(sample("<f8", (3, 2)), 1)
        for layout in ("same", "lib"):
            with self.subTest(layout=layout):
                root = self.path("install_" + layout)
                os.makedirs(os.path.join(root, "bin"))
                os.makedirs(os.path.join(root, "lib"))
                runner = os.path.join(root, "bin", "resizedim-run")
                shutil.copy2(RUNNER, runner)
                os.symlink(MODULE, os.path.join(root, "bin" if layout == "same" else "lib",
                                                "resizeDim.so"))
                out = self.path("out_%s.npy" % layout)
                rc, stdout, stderr = self.run_tool(*args, out, runner=runner, module=None)
                self.assertEqual((rc, stdout, stderr), (0, "", ""))
                np.testing.assert_array_equal(np.load(out), np.load(args[0]))

        root = self.path("empty/bin")
        os.makedirs(root)
        runner = os.path.join(root, "resizedim-run")
        shutil.copy2(RUNNER, runner)
        out = self.path("out.npy")
        rc, _, stderr = self.run_tool(*args, out, runner=runner, module=None)
        self.assertEqual(rc, 2)
        self.assertIn("module not found", stderr)
        missing = self.path("nowhere/resizeDim.so")
        rc, _, stderr = self.run_tool(*args, out, module=missing)
        self.assertEqual(rc, 2)
        self.assertIn(missing, stderr)
        self.expect_nothing_written(out)


def main():
    global RUNNER, MODULE
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--module", required=True)
    args, rest = parser.parse_known_args()
    RUNNER = os.path.abspath(args.runner)
    MODULE = os.path.abspath(args.module)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
