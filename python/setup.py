"""Builds the compiled core with the repository's CMake project (the library, and the
file-format library for load/save), so that `pip install ./python --no-build-isolation`
works offline with nothing but Debian's packages."""

import os
import pathlib
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        if not (ROOT / "CMakeLists.txt").exists():
            raise RuntimeError(f"the library's sources are not at {ROOT}: install from a "
                               "checkout of the repository (pip install ./python)")
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython3_EXECUTABLE={sys.executable}",
                        f"-DEFFECTS_PYTHON_BUILD_DIR={target.parent.parent}",
                        "-DEFFECTS_BUILD_TOOLS=OFF", "-DEFFECTS_BUILD_DEMO=OFF",
                        "-DEFFECTS_BUILD_BENCH=OFF", "-DEFFECTS_BUILD_TESTS=OFF"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_core", "-j",
                        os.environ.get("EFFECTS_JOBS", "8")], check=True)


setup(ext_modules=[CMakeExtension("effects._core")], cmdclass={"build_ext": CMakeBuild})
