#!/usr/bin/env python3
"""The builds of qyt-tester with the platform's SDK, tried against a stand-in
of the SDK (stand-in/, laid out as the SDK is under $PSPDEV): the Makefile
from an empty folder, the sources with the SDK's declarations, HOME's quit
in the program linked on this machine with stand-ins of the SDK's libraries
(stand-in-libraries.cpp), and CMake with the SDK's toolchain file. Each
catches what would stop the SDK's users before anything is compiled; the
real SDK builds are tried by scripts/steps/test-sdk.sh
where the SDK is installed.

    sdk_test.py CXX CMAKE [unittest arguments]

CXX is the host's C++ compiler, CMAKE the cmake to configure with.
"""

import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECKOUT = HERE.parents[1]
STAND_IN = HERE / "stand-in"
SDK_LIBRARIES = ["-lpspdebug", "-lpspdisplay", "-lpspge", "-lpspctrl", "-lpsppower"]
ICON = CHECKOUT / "qyt-tester" / "ICON0.PNG"
# The flags that shape the code: both routes must give the same.
SHAPING_FLAGS = re.compile(r"^-(O.*|G.*|f.*)$")
# The link's wraps: main's controller read goes through the one that runs the
# exit callback.
WRAP_FLAG = re.compile(r"^-Wl,--wrap=")

host_cxx = "c++"
cmake = "cmake"


def shaping_flags(command_line):
    """As a set: the SDK's build.mak gives a C++ compile the C flags twice."""
    return sorted({flag for flag in command_line.split() if SHAPING_FLAGS.match(flag)})


def make(folder, *arguments):
    """What make -n does with the project's Makefile, from `folder`."""
    return run(["make", "-n", "-f", str(CHECKOUT / "qyt-tester" / "Makefile"), *arguments], folder)


def make_compile_flags(folder):
    """The shaping flags of the Makefile's compile of main.cpp."""
    return shaping_flags(next((line for line in make(folder).stdout.splitlines() if " -c " in line), ""))


def make_link_wraps(folder):
    """The wrap options of the Makefile's link, in order."""
    link = next((line for line in make(folder).stdout.splitlines() if line.endswith("-o qyt-tester.elf")), "")
    return [flag for flag in link.split() if WRAP_FLAG.match(flag)]


def compile_with_the_sdk_headers(source, folder):
    """Compiles a source of the checkout against the stand-in SDK's headers,
    as the SDK's compiler would see it, with the project's warnings as
    errors, into FOLDER/<name>.o."""
    return run([host_cxx, "-std=c++17", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                "-D__PSP__", "-DPSP", "-D_PSP_FW_VERSION=600", f"-I{STAND_IN / 'psp/sdk/include'}",
                "-c", str(source), "-o", f"{pathlib.Path(source).stem}.o"], folder)


def run(command, folder):
    """Runs a command in `folder` with the stand-in SDK installed: its tools on
    the PATH and PSPDEV naming it."""
    env = dict(os.environ, PSPDEV=str(STAND_IN), PATH=f"{STAND_IN / 'bin'}{os.pathsep}{os.environ['PATH']}",
               QYT_HOST_CXX=host_cxx)
    return subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True)


class SdkBuilds(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.build = pathlib.Path(self.folder.name)

    def succeeds(self, result):
        self.assertEqual(result.returncode, 0, f"{' '.join(result.args)} failed:\n{result.stdout}{result.stderr}")
        return result.stdout

    def test_make_from_an_empty_folder_makes_the_eboot_of_the_prx(self):
        commands = self.succeeds(make(self.build))
        main, module = (re.escape(str(CHECKOUT / "qyt-tester" / name)) for name in ("main.cpp", "module.cpp"))
        for what, pattern in [
            ("main.cpp compiled from the checkout with the SDK's compiler",
             rf"^psp-g\+\+ .*-c -o main\.o {main}$"),
            ("module.cpp compiled from the checkout with the SDK's compiler",
             rf"^psp-g\+\+ .*-c -o module\.o {module}$"),
            ("HOME's quit compiled from the checkout",
             rf"^psp-g\+\+ .*-c -o exit_callback\.o {re.escape(str(HERE / 'exit_callback.cpp'))}$"),
            ("linked with the C driver, the export object and the power library",
             r"^psp-gcc .* main\.o module\.o exit_callback\.o \S*/lib/prxexports\.o .*-lpsppower .*-o qyt-tester\.elf$"),
            ("the controller read wrapped at the link",
             r"^psp-gcc .* -Wl,--wrap=sceCtrlReadBufferPositive .*-o qyt-tester\.elf$"),
            ("the PRX made", r"^psp-prxgen qyt-tester\.elf qyt-tester\.prx$"),
            ("PARAM.SFO titled QYT Tester", r"^mksfoex -d MEMSIZE=1 'QYT Tester' PARAM\.SFO$"),
            ("the PRX packed into EBOOT.PBP with the project's icon",
             rf"^pack-pbp EBOOT\.PBP PARAM\.SFO {re.escape(str(ICON))} NULL NULL NULL NULL qyt-tester\.prx NULL$"),
        ]:
            with self.subTest(what):
                self.assertRegex(commands, re.compile(pattern, re.MULTILINE))

    def test_memsize_as_large_memory_and_the_system_version_ask(self):
        # One row per setting: the MEMSIZE PARAM.SFO gets. System software up
        # to 3.90 expands no memory unless it is asked to.
        for settings, memsize in [
            ([], 1),
            (["PSP_LARGE_MEMORY=0"], 0),
            (["PSP_LARGE_MEMORY=2"], 2),
            (["PSP_FW_VERSION=500"], 1),
            (["PSP_FW_VERSION=390"], 0),
            (["PSP_FW_VERSION=371"], 0),
            (["PSP_FW_VERSION=390", "PSP_LARGE_MEMORY=1"], 1),
            (["PSP_FW_VERSION=390", "PSP_LARGE_MEMORY=2"], 2),
        ]:
            with self.subTest(settings=settings):
                commands = self.succeeds(make(self.build, *settings))
                self.assertRegex(commands, re.compile(rf"^mksfoex -d MEMSIZE={memsize} 'QYT Tester' PARAM\.SFO$",
                                                      re.MULTILINE))

    def test_make_follows_the_sdks_rules(self):
        # One row per rule of the SDK's build.mak that a program's Makefile
        # meets: the make arguments, what the commands must hold, and what
        # they must not.
        (self.build / "exports.o").touch()
        sdk = r"\S*/psp/sdk"
        for description, arguments, present, absent in [
            ("the include folders first, then the C flags, again in front of the C++ flags",
             [], [rf"^psp-g\+\+ -I\. -I\S*/psp/include -I{sdk}/include -O2 -G0 .*-D_PSP_FW_VERSION=600 -I\. .*"
                  rf"-O2 -G0 .*-D_PSP_FW_VERSION=600 -std=c\+\+17 -fno-exceptions -fno-rtti .*-c -o main\.o "], []),
            ("the link with the C flags and the SDK's page size",
             [], [r"^psp-gcc -I\. .*-O2 -G0 .*-Wl,-zmax-page-size=128 .*-o qyt-tester\.elf$"], []),
            ("the PRX made without EXTRA_TARGETS", ["EXTRA_TARGETS="],
             [r"^psp-prxgen qyt-tester\.elf qyt-tester\.prx$"], [r"pack-pbp"]),
            ("the imports left alone with NO_FIXUP_IMPORTS", ["NO_FIXUP_IMPORTS=1"],
             [r"^psp-prxgen "], [r"psp-fixup-imports"]),
            ("a program's own export object in place of the SDK's", ["PRX_EXPORTS=exports.exp"],
             [r"^psp-gcc .* main\.o module\.o exit_callback\.o exports\.o -lpsppower .*-o qyt-tester\.elf$"], [r"prxexports\.o"]),
            ("without BUILD_PRX, the stripped ELF in the EBOOT", ["BUILD_PRX="],
             [r"^psp-strip qyt-tester\.elf -o qyt-tester_strip\.elf$",
              r"^pack-pbp EBOOT\.PBP PARAM\.SFO \S+ NULL NULL NULL NULL qyt-tester_strip\.elf NULL$"],
             [r"prxexports\.o", r"psp-prxgen", r"-specs="]),
            ("rebuild cleans before it builds", ["rebuild"],
             [r"^rm -f .*\n(.*\n)*psp-g\+\+ .*\n(.*\n)*pack-pbp "], []),
        ]:
            with self.subTest(description):
                commands = self.succeeds(make(self.build, *arguments))
                for pattern in present:
                    self.assertRegex(commands, re.compile(pattern, re.MULTILINE))
                for pattern in absent:
                    self.assertNotRegex(commands, pattern)

    def test_clean_removes_what_the_build_makes(self):
        # And no more: the sources and the icon are the checkout's.
        commands = self.succeeds(make(self.build, "clean")).splitlines()
        self.assertEqual(len(commands), 1, commands)
        self.assertEqual(commands[0].split()[:2], ["rm", "-f"])
        self.assertEqual(set(commands[0].split()[2:]),
                         {"qyt-tester.prx", "main.o", "module.o", "exit_callback.o", "PARAM.SFO", "EBOOT.PBP"})

    def test_title_defaults_to_the_target(self):
        # A Makefile that names no title, as the SDK's build.mak takes it.
        commands = self.succeeds(run(["make", "-n", "-f", str(STAND_IN / "psp/sdk/lib/build.mak"), "TARGET=sample",
                                      "EXTRA_TARGETS=EBOOT.PBP", "BUILD_PRX=1", f"PSPSDK={STAND_IN / 'psp/sdk'}"],
                                     self.build))
        self.assertRegex(commands, re.compile(r"^mksfoex -d MEMSIZE=1 'sample' PARAM\.SFO$", re.MULTILINE))

    def test_sources_compile_with_the_sdk_headers(self):
        # The names, unmangled, that the link, the loader, the SDK's start-up
        # code and its C library look for: defined globally, and _gp left to
        # the link. Without the heap's size the C library's first malloc
        # would take all the memory the memory check measures.
        for source, defined, undefined in [
            ("main.cpp", ["main"], []),
            ("module.cpp", ["module_info", "sce_newlib_attribute", "sce_newlib_stack_kb_size",
                            "sce_newlib_heap_kb_size"], ["_gp"]),
        ]:
            with self.subTest(source):
                self.succeeds(compile_with_the_sdk_headers(CHECKOUT / "qyt-tester" / source, self.build))
                symbols = self.succeeds(run(["nm", "-P", pathlib.Path(source).stem + ".o"], self.build))
                kinds = dict(line.split()[:2] for line in symbols.splitlines())
                for name in defined:
                    self.assertRegex(kinds.get(name, "missing"), r"^[A-TV-Z]$", f"{name} is not defined globally")
                for name in undefined:
                    self.assertEqual(kinds.get(name, "missing"), "U", f"{name} is not left to the link")

    def test_home_quit_ends_the_wait_for_cross_on_the_one_thread(self):
        # The SDK routes' program linked on this machine as the Makefile links
        # it, with stand-ins of the SDK's libraries that log each call and
        # choose HOME's quit during the first controller read: the exit
        # callback is made and registered before main starts, and the next
        # pass of the wait runs it, before it reads the controller again.
        # Without the wrap, the wait reads on, and the stand-in gives up.
        wraps = make_link_wraps(self.build)
        self.assertEqual(wraps, ["-Wl,--wrap=sceCtrlReadBufferPositive"])
        sources = [CHECKOUT / "qyt-tester" / "main.cpp", HERE / "exit_callback.cpp", HERE / "stand-in-libraries.cpp"]
        for source in sources:
            self.succeeds(compile_with_the_sdk_headers(source, self.build))
        self.succeeds(run([host_cxx, *wraps, *(f"{source.stem}.o" for source in sources), "-o", "qyt-tester"],
                          self.build))
        self.assertEqual(self.succeeds(run([str(self.build / "qyt-tester")], self.build)).splitlines(), [
            "sceKernelCreateCallback qyt-tester exit",
            "sceKernelRegisterExitCallback 7",
            "pspDebugScreenInit",
            "sceKernelCheckCallback",
            "sceCtrlReadBufferPositive",
            "sceKernelCheckCallback",
            "the exit callback runs",
            "sceKernelExitGame",
        ])

    def test_cmake_with_the_toolchain_file_builds_the_tester_alone_the_sdks_way(self):
        query = self.build / ".cmake/api/v1/query"
        query.mkdir(parents=True)
        (query / "codemodel-v2").touch()
        self.succeeds(run([cmake, "--preset", "psp-sdk", "-S", str(CHECKOUT), "-B", str(self.build)], self.build))

        reply = self.build / ".cmake/api/v1/reply"
        index = json.loads(next(reply.glob("index-*.json")).read_text())
        codemodel = json.loads((reply / index["reply"]["codemodel-v2"]["jsonFile"]).read_text())
        targets = {t["name"]: json.loads((reply / t["jsonFile"]).read_text())
                   for t in codemodel["configurations"][0]["targets"]}
        with self.subTest("qyt-tester is the only target"):
            self.assertEqual(list(targets), ["qyt-tester"])
        tester = targets.get("qyt-tester", {})
        with self.subTest("built from main.cpp, module.cpp and HOME's quit, without the project's device layer"):
            self.assertEqual([s["path"] for s in tester.get("sources", [])],
                             ["qyt-tester/main.cpp", "qyt-tester/module.cpp", "qyt-tester/sdk/exit_callback.cpp"])
        fragments = tester.get("link", {}).get("commandFragments", [])
        with self.subTest("the controller read wrapped as the Makefile wraps it"):
            link_flags = [flag for f in fragments if f["role"] == "flags" for flag in f["fragment"].split()]
            self.assertEqual([flag for flag in link_flags if WRAP_FLAG.match(flag)], make_link_wraps(self.build))
        with self.subTest("linked with the SDK's user libraries, not pspkernel"):
            self.assertEqual([f["fragment"] for f in fragments if f["role"] == "libraries"], SDK_LIBRARIES)
        with self.subTest("linked with the compiler's start-up code, under the SDK's link script"):
            flags = " ".join(f["fragment"] for f in fragments if f["role"] == "flags")
            self.assertNotRegex(flags, r"-nostdlib|-nostartfiles|(^|\s)-T|-Wl,-T")
        with self.subTest("compiled with the Makefile's -O, -G and -f flags"):
            fragments = [f["fragment"] for group in tester.get("compileGroups", [])
                         for f in group.get("compileCommandFragments", [])]
            self.assertEqual(shaping_flags(" ".join(fragments)), make_compile_flags(self.build))
            self.assertEqual(make_compile_flags(self.build), ["-G0", "-O2", "-fno-exceptions", "-fno-rtti"])
        with self.subTest("packed by create_pbp_file, as a PRX titled QYT Tester with the project's icon"):
            calls = self.build / "create_pbp_file.txt"
            self.assertEqual(calls.read_text() if calls.exists() else "no call",
                             f"TARGET=qyt-tester TITLE=QYT Tester ICON_PATH={ICON} BUILD_PRX=TRUE\n")
        with self.subTest("the checks of the module declaration find module.cpp's object, then the program"):
            files = (self.build / "qyt-tester/module-files.txt").read_text().splitlines()
            self.assertEqual(len(files), 2, files)
            self.assertRegex(files[0], r"/module\.cpp\.obj?$")
            self.assertEqual(files[1:], [str(self.build / "qyt-tester/qyt-tester")])
        with self.subTest("GoogleTest not looked up"):
            self.assertNotIn("GTest_DIR", (self.build / "CMakeCache.txt").read_text())


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip())
    host_cxx, cmake = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
