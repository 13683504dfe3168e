"""The module object: its shape after import, the once-per-process rule,
subinterpreters, import as part of a package, and the InternalFailure
class."""

import ast
import importlib.machinery
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import types
import unittest

import support
import quobble

REINITIALISATION_REFUSAL = ("native modules built for CPython 3.8 or older may only be "
                            "initialized once per interpreter process")


class ModuleShapeTest(unittest.TestCase):

    def test_module_attributes(self):
        self.assertEqual(quobble.__name__, "quobble")
        self.assertEqual(quobble.__doc__, "A Python module implemented in native code.")
        self.assertIs(type(quobble.__all__), list)
        self.assertEqual(quobble.__all__, ["sum_as_string", "guess_the_number"])
        for name in quobble.__all__:
            self.assertTrue(callable(getattr(quobble, name)), name)

    def test_functions(self):
        cases = [
            ("sum_as_string", "(a, b)", "Formats the sum of two numbers as string."),
            ("guess_the_number", "()", None),
        ]
        for name, signature, doc in cases:
            with self.subTest(name=name):
                function = getattr(quobble, name)
                if support.PYPY:
                    # PyPy's functions written in C are of a type of their
                    # own and have no __self__.
                    self.assertEqual(type(function).__qualname__, "builtin_function_or_method")
                else:
                    self.assertIs(type(function), type(len))
                    self.assertIs(function.__self__, quobble)
                self.assertEqual(function.__name__, name)
                self.assertEqual(function.__qualname__, name)
                self.assertEqual(function.__module__, quobble.__name__)
                self.assertEqual(function.__text_signature__, signature)
                self.assertEqual(function.__doc__, doc)


class InitialisationTest(unittest.TestCase):

    def test_second_initialisation_is_refused(self):
        code = textwrap.dedent("""
            import os
            first = quobble
            for attempt in range(2):
                del sys.modules["quobble"]
                try:
                    import quobble
                except ImportError as e:
                    os.write(1, ("%s %r\\n" % (type(e).__name__, e.args)).encode())
                else:
                    os.write(1, b"imported again\\n")
                os.write(1, ("in sys.modules: %r\\n" % ("quobble" in sys.modules,)).encode())
                sys.modules["quobble"] = first
            os.write(1, ("first still works: %r %r\\n"
                         % (first.sum_as_string(2, 3), first.__all__)).encode())
        """)
        result = support.run_python(code)
        self.assertEqual(result.stderr, b"")
        refused = "ImportError %r\nin sys.modules: False\n" % ((REINITIALISATION_REFUSAL,),)
        self.assertEqual(
            result.stdout.decode(),
            refused * 2 + "first still works: '5' ['sum_as_string', 'guess_the_number']\n")

    @unittest.skipIf(support.PYPY, "PyPy has no free-threaded build")
    @unittest.skipIf(support.ABI3T, "the abi3t binary loads into free-threaded builds")
    @unittest.skipUnless(os.environ.get("QUOBBLE_FREE_THREADED_PRELOAD"),
                         "needs the test build's free_threaded_preload library")
    def test_free_threaded_interpreter_is_refused(self):
        # The preload makes the interpreter's Py_GetVersion() name a
        # free-threaded build; it takes effect where libpython is a shared
        # library of its own, not linked into the executable.
        code = textwrap.dedent("""
            import os, sys
            if "free-threading build" not in sys.version:
                sys.exit(77)
            sys.path.insert(0, sys.argv[1])
            try:
                import quobble
            except ImportError as e:
                outcome = [type(e).__name__, e.args, "quobble" in sys.modules]
            else:
                outcome = ["imported"]
            os.write(1, repr(outcome).encode())
        """)
        before_3_15 = ("quobble does not support free-threaded CPython before 3.15; use python3.15t or later, "
                       "or the standard build with the GIL (python3.13, not python3.13t)")
        abi3t_needed = ("this quobble binary is the abi3 one, which free-threaded CPython cannot load; "
                        "3.15t and later need the abi3t binary, quobble.abi3t.so (the cp315-abi3.abi3t wheel)")
        # (the version text the preload gives, or None for its own 3.13.0; the refusal)
        cases = [
            (None, before_3_15),
            ("3.14.0 free-threading build (main, Oct  7 2025, 10:00:00) [GCC 14.2.0]", before_3_15),
            ("3.15.0 free-threading build (main, Oct  1 2026, 10:00:00) [GCC 15.2.0]", abi3t_needed),
            ("3.16.0a1 free-threading build (main, May  6 2026, 10:00:00) [GCC 15.2.0]", abi3t_needed),
        ]
        for version, refusal in cases:
            with self.subTest(version=version):
                env = dict(os.environ, LD_PRELOAD=support.preloading(os.environ["QUOBBLE_FREE_THREADED_PRELOAD"]))
                env.pop("QUOBBLE_FAKE_PYTHON_VERSION", None)
                if version is not None:
                    env["QUOBBLE_FAKE_PYTHON_VERSION"] = version
                result = subprocess.run([sys.executable, "-c", code, support.MODULE_DIR], env=env, timeout=60,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if result.returncode == 77:
                    self.skipTest("this interpreter has libpython linked into its executable")
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout.decode(), repr(["ImportError", (refusal,), False]))

    @unittest.skipIf(support.PYPY, "PyPy's module counts every initialisation")
    @unittest.skipIf(support.ABI3T, "the abi3t binary has no PyInit_quobble")
    @unittest.skipUnless(os.environ.get("QUOBBLE_EMBEDDING_PROBE"), "needs the test build's embedding_probe module")
    def test_initialisation_from_c_after_the_import(self):
        # An embedding that calls PyInit_quobble itself, with no Python code
        # running, after the import. CPython 3.13 and later make such calls
        # themselves for subinterpreters and discard the module: it is made
        # and not counted. Before 3.13 every call counts.
        code = textwrap.dedent("""
            import ctypes, importlib.machinery, importlib.util
            loader = importlib.machinery.ExtensionFileLoader("embedding_probe", sys.argv[1])
            probe = importlib.util.module_from_spec(importlib.util.spec_from_loader("embedding_probe", loader))
            init = ctypes.cast(ctypes.CDLL(quobble.__file__).PyInit_quobble, ctypes.c_void_p).value
            first = quobble
            try:
                made = probe.initialise_on_native_thread(init)
            except ImportError as e:
                from_c = ["ImportError", str(e)]
            else:
                from_c = ["module", made is first, made.__name__, made.__all__, made.sum_as_string(2, 3)]
            del sys.modules["quobble"]
            try:
                import quobble
            except ImportError as e:
                again = ["ImportError", str(e)]
            else:
                again = ["imported again"]
            print(repr([from_c, again, first.sum_as_string(2, 3)]))
        """)
        result = subprocess.run(
            [sys.executable, "-c", support.PRELUDE + code, os.environ["QUOBBLE_EMBEDDING_PROBE"]],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
        refused = ["ImportError", REINITIALISATION_REFUSAL]
        if sys.version_info >= (3, 13):
            from_c = ["module", False, "quobble", ["sum_as_string", "guess_the_number"], "5"]
        else:
            from_c = refused
        self.assertEqual(ast.literal_eval(result.stdout.decode()), [from_c, refused, "5"])

    def test_import_as_package_submodule(self):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        package = os.path.join(root, "pkg")
        os.mkdir(package)
        open(os.path.join(package, "__init__.py"), "w").close()
        shutil.copy(support.module_file(), package)
        code = textwrap.dedent("""
            import json, sys
            import pkg.quobble as m
            del sys.modules["pkg.quobble"]
            try:
                import pkg.quobble
            except ImportError as e:
                again = [type(e).__name__, str(e)]
            else:
                again = ["imported again"]
            print(json.dumps([m.__name__, m.__all__, m.sum_as_string.__module__,
                              m.guess_the_number.__module__,
                              getattr(m.sum_as_string, "__self__", m) is m,  # none on PyPy
                              m.sum_as_string(2, 3), again]))
        """)
        env = dict(os.environ)
        env.pop("PYTHONPATH", None)
        result = subprocess.run([sys.executable, "-c", code], cwd=root, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=60)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(json.loads(result.stdout.decode()),
                         ["pkg.quobble", ["sum_as_string", "guess_the_number"],
                          "pkg.quobble", "pkg.quobble", True, "5", ["ImportError", REINITIALISATION_REFUSAL]])


def _preload_takes_effect(library, name):
    """Whether a library that LD_PRELOAD loads into a child of this
    interpreter would stand in for the interpreter's function `name`: not
    where the executable defines it itself (Debian's python3, whose
    libpython is linked into it)."""
    found = subprocess.run(
        [sys.executable, "-c", "import ctypes, sys\n"
         "address = lambda f: ctypes.cast(f, ctypes.c_void_p).value\n"
         "print(address(getattr(ctypes.CDLL(None), sys.argv[2])) == "
         "address(getattr(ctypes.CDLL(sys.argv[1]), sys.argv[2])))", library, name],
        env=dict(os.environ, LD_PRELOAD=support.preloading(library)),
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return found.stdout == b"True\n"


class FailedInitialisationTest(unittest.TestCase):
    """An initialisation that fails part-way claims nothing: the next import
    in the same process makes the whole module, and only the one after that
    is refused."""

    # Imports the module three times, with whatever argv[2] sets up first.
    CODE = textwrap.dedent("""
        import builtins, os, sys
        sys.path.insert(0, sys.argv[1])
        exec(sys.argv[2])
        outcomes = []
        for attempt in range(3):
            sys.modules.pop("quobble", None)
            try:
                import quobble
            except BaseException as e:
                outcomes.append([type(e).__name__, str(e)])
            else:
                outcomes.append(["imported", quobble.__all__, quobble.sum_as_string(2, 3),
                                 quobble.guess_the_number.__name__])
        os.write(1, repr(outcomes).encode())
    """)

    def imports_after(self, setup, env=None):
        result = subprocess.run([sys.executable, "-c", self.CODE, support.MODULE_DIR, setup],
                                env=dict(os.environ, **(env or {})), timeout=60,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
        return ast.literal_eval(result.stdout.decode())

    def expect_second_import_to_succeed(self, outcomes, first_error):
        self.assertEqual(outcomes, [
            first_error,
            ["imported", ["sum_as_string", "guess_the_number"], "5", "guess_the_number"],
            ["ImportError", REINITIALISATION_REFUSAL],
        ])

    @unittest.skipIf(support.ABI3T, "the abi3t binary's module is made by the interpreter, from slots")
    @unittest.skipUnless(os.environ.get("QUOBBLE_FAIL_FUNCTION_PRELOAD"),
                         "needs the test build's fail_function_preload library")
    def test_function_that_cannot_be_made(self):
        # The second function fails, after the first is on the module and
        # in its __all__.
        preload = os.environ["QUOBBLE_FAIL_FUNCTION_PRELOAD"]
        if not _preload_takes_effect(preload, "PyPyCMethod_New" if support.PYPY else "PyCFunction_NewEx"):
            self.skipTest("this interpreter has its C API linked into its executable")
        outcomes = self.imports_after("", env={"LD_PRELOAD": support.preloading(preload),
                                               "QUOBBLE_FAIL_FUNCTION": "guess_the_number"})
        self.expect_second_import_to_succeed(outcomes, ["MemoryError", ""])

    @unittest.skipUnless(support.PYPY, "only PyPy's module installs a guard against being made again")
    def test_guard_that_cannot_be_installed(self):
        # The guard is made by running its source with exec(), which fails
        # once.
        outcomes = self.imports_after(textwrap.dedent("""
            real_exec = builtins.exec
            def failing_exec(*arguments):
                builtins.exec = real_exec
                raise MemoryError("no memory for the guard")
            builtins.exec = failing_exec
        """))
        self.expect_second_import_to_succeed(outcomes, ["MemoryError", "no memory for the guard"])


class CreatingAgainTest(unittest.TestCase):
    """What the once-per-process rule covers: every way of creating the
    module again from the file it came from is refused, and nothing else
    is: not finding it, not reloading it, not a copy of it elsewhere, not
    other imports. Each case runs in a child of its own, as it changes the
    child's import state."""

    def run_child(self, code):
        result = support.run_python(textwrap.dedent(code))
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
        return ast.literal_eval(result.stdout.decode())

    def test_reload_returns_the_module(self):
        outcome = self.run_child("""
            import importlib
            reloaded = importlib.reload(quobble)
            print(repr([reloaded is quobble, sys.modules["quobble"] is quobble,
                        reloaded.sum_as_string(2, 3)]))
        """)
        self.assertEqual(outcome, [True, True, "5"])

    def test_finding_the_spec_is_not_creating(self):
        outcome = self.run_child("""
            import importlib.util
            first = sys.modules.pop("quobble")
            module_spec = importlib.util.find_spec("quobble")
            found = [module_spec.name, module_spec.origin == first.__file__,
                     type(module_spec.loader).__name__]
            try:
                import quobble
            except ImportError as e:
                again = [type(e).__name__, str(e)]
            else:
                again = ["imported again"]
            print(repr([found, again, "quobble" in sys.modules]))
        """)
        self.assertEqual(outcome, [["quobble", True, "ExtensionFileLoader"],
                                   ["ImportError", REINITIALISATION_REFUSAL], False])

    def test_every_way_of_creating_it_again_is_refused(self):
        cases = [
            # what comes before, the ModuleSpec of the second creation
            ("", 'importlib.util.spec_from_file_location("quobble", first.__file__)'),
            ('del sys.modules["quobble"]', 'importlib.util.spec_from_file_location("quobble", first.__file__)'),
            ("", 'importlib.util.spec_from_file_location("pkg.quobble", first.__file__)'),
            ('del sys.modules["quobble"]', 'importlib.util.find_spec("quobble")'),
            ("", 'importlib.util.spec_from_loader("quobble", importlib.machinery.ExtensionFileLoader('
                 '"quobble", first.__file__))'),
        ]
        for before, module_spec in cases:
            with self.subTest(before=before, module_spec=module_spec):
                outcome = self.run_child("""
                    import importlib.machinery, importlib.util
                    first = quobble
                    %s
                    module_spec = %s
                    try:
                        # A module of slots is made in two steps; the
                        # second adds the functions (and is a no-op for
                        # a module made by PyInit_quobble).
                        again = importlib.util.module_from_spec(module_spec)
                        module_spec.loader.exec_module(again)
                    except ImportError as e:
                        outcome = [type(e).__name__, str(e)]
                    else:
                        outcome = ["created", again is first]
                    print(repr([outcome, sys.modules.get("quobble") is first,
                                first.sum_as_string(2, 3)]))
                """ % (before, module_spec))
                self.assertEqual(outcome, [["ImportError", REINITIALISATION_REFUSAL], before == "", "5"])

    @unittest.skipUnless(support.PYPY, "only PyPy's module guards _imp.create_dynamic")
    def test_error_of_a_module_spec_is_passed_on(self):
        # Only an AttributeError means that the ModuleSpec cannot tell; any
        # other error is the caller's, the first one raised, and nothing is
        # read after it.
        for failing in ["name", "origin"]:
            with self.subTest(failing=failing):
                outcome = self.run_child("""
                    import _imp
                    class Raised(Exception):
                        pass
                    class ModuleLocation(object):
                        reads = []
                        def __getattribute__(self, attribute):
                            if attribute in ("name", "origin"):
                                ModuleLocation.reads.append(attribute)
                                if attribute == %r:
                                    raise Raised(len(ModuleLocation.reads))
                                return "quobble" if attribute == "name" else quobble.__file__
                            return object.__getattribute__(self, attribute)
                    try:
                        _imp.create_dynamic(ModuleLocation())
                    except Raised as e:
                        outcome = ["Raised", e.args[0]]
                    except BaseException as e:
                        outcome = [type(e).__name__, str(e)]
                    else:
                        outcome = ["created"]
                    print(repr([outcome, ModuleLocation.reads]))
                """ % failing)
                reads = ["name"] if failing == "name" else ["name", "origin"]
                self.assertEqual(outcome, [["Raised", len(reads)], reads])

    def test_extension_modules_of_the_standard_library_still_work(self):
        # Modules made from extension files of their own (cffi's, in PyPy),
        # which must come out of the import as any other does.
        cases = [
            ("pwd", "pwd.getpwuid(0).pw_uid", 0),
            ("resource", "resource.RLIMIT_NOFILE", 7),
            ("syslog", "syslog.LOG_ERR", 3),
        ]
        for name, expression, expected in cases:
            with self.subTest(name=name):
                outcome = self.run_child("""
                    loaded_before = %r in sys.modules
                    import %s
                    print(repr([loaded_before, %s]))
                """ % (name, name, expression))
                self.assertEqual(outcome, [False, expected])

    def test_other_imports_go_on_when_the_module_lost_its_name_or_file(self):
        # json is not imported yet; a copy of the module in another folder
        # is another library, and is made afresh.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        copy = shutil.copy(support.module_file(), folder)
        for lost in [None, "__name__", "__file__"]:
            with self.subTest(lost=lost):
                outcome = self.run_child("""
                    import importlib.util
                    lost = %r
                    if lost:
                        delattr(quobble, lost)
                    json_loaded_before = "json" in sys.modules
                    import json
                    module_spec = importlib.util.spec_from_file_location("quobble", %r)
                    other = importlib.util.module_from_spec(module_spec)
                    module_spec.loader.exec_module(other)
                    print(repr([json_loaded_before, json.__name__, other is quobble,
                                other.sum_as_string(2, 3), hasattr(quobble, lost or "__doc__")]))
                """ % (lost, copy))
                self.assertEqual(outcome, [False, "json", False, "5", lost is None])


def _subinterpreter_functions_missing():
    """Why the interpreter cannot tell the module which of its interpreters
    runs it, or None where it can."""
    if support.PYPY:
        return "PyPy has no subinterpreters"
    if not support.PYTHON_API:
        return "needs ctypes.pythonapi to look for the interpreter's functions"
    import ctypes
    missing = [name for name in ["PyInterpreterState_Get", "PyInterpreterState_GetID"]
               if not hasattr(ctypes.pythonapi, name)]
    if missing:
        return "this CPython lacks %s (3.9 and 3.7 added them)" % " and ".join(missing)
    return None


def _has_legacy_subinterpreters():
    try:
        import _testcapi
    except ImportError:
        return False
    return hasattr(_testcapi, "run_in_subinterp")


@unittest.skipIf(_subinterpreter_functions_missing(), _subinterpreter_functions_missing())
class SubinterpreterTest(unittest.TestCase):
    """A subinterpreter's import is refused before the init function makes
    or counts anything, so the main interpreter imports the module once,
    before or after it."""

    # Imports the module in the main interpreter ("main") and in a new
    # subinterpreter ("sub", made the way that argv[2] names) in the order
    # of the further arguments, and writes what each import gave.
    CODE = textwrap.dedent(r"""
        import os, sys
        module_dir, way, steps = sys.argv[1], sys.argv[2], sys.argv[3:]
        sys.path.insert(0, module_dir)
        IMPORT = '''if 1:
            import sys
            try:
                import quobble
            except ImportError as e:
                seen = [type(e).__name__, list(e.args)]
            else:
                seen = ["imported", quobble.sum_as_string(2, 3)]
        '''
        SUB = ("import os, sys\nsys.path.insert(0, %r)\n" % module_dir + IMPORT
               + "os.write(1, ('sub: %r\\n' % (seen,)).encode())\n")

        def in_subinterpreter():
            if way == "isolated":
                try:
                    import _interpreters as interpreters
                except ImportError:
                    import _xxsubinterpreters as interpreters
                interpreter = interpreters.create()
                interpreters.run_string(interpreter, SUB)
                interpreters.destroy(interpreter)
            else:
                import _testcapi
                _testcapi.run_in_subinterp(SUB)

        for step in steps:
            if step == "sub":
                in_subinterpreter()
            else:
                sys.modules.pop("quobble", None)
                exec(IMPORT)
                os.write(1, ("main: %r\n" % (seen,)).encode())
    """)

    def test_main_interpreter_imports_once_whatever_subinterpreters_did(self):
        refused = "sub: ['ImportError', ['module quobble does not support loading in subinterpreters']]\n"
        imported = "main: ['imported', '5']\n"
        main_refused = "main: ['ImportError', [%r]]\n" % REINITIALISATION_REFUSAL
        cases = [
            # how the subinterpreter is made, the imports in order, what they give
            ("isolated", ["sub", "main", "main"], refused + imported + main_refused),
            ("legacy", ["sub", "main", "main"], refused + imported + main_refused),
            ("legacy", ["sub", "sub", "main"], refused + refused + imported),
            ("isolated", ["main", "sub", "main"], imported + refused + main_refused),
            ("legacy", ["main", "sub", "main"], imported + refused + main_refused),
        ]
        for way, steps, expected in cases:
            with self.subTest(way=way, steps=steps):
                if way == "isolated" and sys.version_info < (3, 12):
                    self.skipTest("subinterpreters are isolated by default from CPython 3.12 on")
                if way == "legacy" and not _has_legacy_subinterpreters():
                    self.skipTest("needs _testcapi.run_in_subinterp")
                result = subprocess.run([sys.executable, "-c", self.CODE, support.MODULE_DIR, way] + steps,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout.decode(), expected)


class NamedStr(str):
    pass


@unittest.skipUnless(os.environ.get("QUOBBLE_FUNCTIONS_PROBE"),
                     "needs the test build's functions_probe module")
class ModuleNameTest(unittest.TestCase):
    """The functions' __module__, from PyModule_GetNameObject or, where the
    Windows module finds no such function in python3.dll, from the module's
    __name__ attribute. The probe runs the module's own code on a module
    object made here, one way or the other."""

    @classmethod
    def setUpClass(cls):
        path = os.environ["QUOBBLE_FUNCTIONS_PROBE"]
        loader = importlib.machinery.ExtensionFileLoader("functions_probe", path)
        cls.probe = importlib.util.module_from_spec(importlib.util.spec_from_loader("functions_probe", loader))
        cls.ways = [cls.probe.add_functions_with_lookup, cls.probe.add_functions_without_lookup]

    def test_functions_carry_the_module_name(self):
        for name in ["quobble", "pkg.quobble", NamedStr("pkg.quobble")]:
            for add_functions in self.ways:
                with self.subTest(name=name, way=add_functions.__name__):
                    module = types.ModuleType("placeholder")
                    module.__name__ = name
                    self.assertIsNone(add_functions(module))
                    self.assertEqual(module.__all__, ["sum_as_string", "guess_the_number"])
                    for function in [module.sum_as_string, module.guess_the_number]:
                        self.assertIs(function.__module__, name)
                        self.assertIs(function.__self__, module)
                    self.assertEqual(module.sum_as_string(2, 3), "5")

    def test_name_that_is_not_a_str(self):
        with_lookup, without_lookup = self.ways
        absent = object()
        cases = [
            # __name__, way, exception class, message (None: the interpreter's own)
            (42, with_lookup, SystemError, None),
            (42, without_lookup, TypeError, "'int' object cannot be converted to 'str'"),
            (b"pkg.quobble", without_lookup, TypeError, "'bytes' object cannot be converted to 'str'"),
            (absent, with_lookup, SystemError, None),
            (absent, without_lookup, AttributeError, None),
        ]
        for name, add_functions, error, message in cases:
            with self.subTest(name=name, way=add_functions.__name__):
                module = types.ModuleType("placeholder")
                if name is absent:
                    del module.__name__
                else:
                    module.__name__ = name
                with self.assertRaises(error) as raised:
                    add_functions(module)
                if message is not None:
                    self.assertEqual(raised.exception.args, (message,))
                self.assertEqual(sorted(set(vars(module)) & {"__all__", "sum_as_string"}), [])


class InternalFailureClassTest(unittest.TestCase):
    """The class is reached through the subclasses of BaseException before
    anything has failed, and through instances after two failed games."""

    CODE = textwrap.dedent("""
        import json, os
        found = [c for c in BaseException.__subclasses__()
                 if c.__module__ == "native_runtime"]
        outcomes = []
        for _ in range(2):
            try:
                quobble.guess_the_number()
            except Exception as e:
                outcomes.append(["caught as Exception", type(e).__name__])
            except BaseException as e:
                outcomes.append([type(e) is found[0], isinstance(e, Exception),
                                 list(e.args), type(e.args).__name__, str(e)])
        cls = found[0]
        try:
            import native_runtime
            importable = True
        except ImportError:
            importable = False
        facts = {
            "found": [[c.__module__, c.__name__, c.__qualname__] for c in found],
            "bases": [b.__name__ for b in cls.__bases__],
            "is_exception": issubclass(cls, Exception),
            "doc": cls.__doc__,
            "on_module": hasattr(quobble, "InternalFailure"),
            "importable": importable,
            "outcomes": outcomes,
        }
        os.write(1, ("\\n" + json.dumps(facts) + "\\n").encode())
    """)

    MESSAGE = ('Failed to read line: Error { kind: InvalidData, '
               'message: "stream did not contain valid UTF-8" }')

    def test_class_and_instances(self):
        result = support.run_python(self.CODE, stdin=b"\xff\n\xfe\n")
        facts = json.loads(result.stdout.decode().splitlines()[-1])
        self.assertEqual(facts["found"], [["native_runtime", "InternalFailure", "InternalFailure"]])
        self.assertEqual(facts["bases"], ["BaseException"])
        self.assertFalse(facts["is_exception"])
        self.assertFalse(facts["on_module"])
        self.assertFalse(facts["importable"])
        doc = facts["doc"]
        self.assertTrue(doc.startswith("\n") and doc.endswith("\n"), repr(doc))
        self.assertEqual(len(doc.strip("\n").split("\n\n")), 2, repr(doc))
        self.assertIn("BaseException", doc)
        one_failure = [True, False, [self.MESSAGE], "tuple", self.MESSAGE]
        self.assertEqual(facts["outcomes"], [one_failure, one_failure])


if __name__ == "__main__":
    unittest.main()
