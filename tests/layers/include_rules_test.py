#!/usr/bin/env python3
"""The rule table of include_rules.py, on includes the tree holds and on ones that break it.

    include_rules_test.py SOURCE_DIR

The included files are real ones of the tree; the including files need not exist.
"""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_rules  # noqa: E402

ROOT = None

# {including file, include, None when it keeps the rules, else a part of the reason}.
CASES = [
    # Down the floors, and across to the protocol and the base library.
    ("src/text/channels.cc", "platform/files.h", None),
    ("src/text/channels.cc", "text/values.h", None),
    ("src/platform/socket_callbook.cc", "callbook_protocol/wire.h", None),
    ("src/platform/socket_callbook.h", "base/unique_fd.h", None),
    ("src/service/scanner.cc", "callbook/lookup.h", None),
    ("src/service/scanner.cc", "errors/error_handler.h", None),
    ("src/run/lifecycle.cc", "service/scanner.h", None),
    ("callbook_protocol/wire.cc", "base/unique_fd.h", None),
    # Back up the floors.
    ("src/platform/real_files.cc", "text/channels.h", "platform may not include text"),
    ("src/text/channels.h", "run/trackr.h", "text may not include run"),
    ("src/callbook/lookup.cc", "errors/error_handler.h", "callbook may not include errors"),
    ("src/errors/error_handler.cc", "service/scanner.h", "errors may not include service"),
    ("src/service/scanner.cc", "run/names.h", "service may not include run"),
    ("base/unique_fd.cc", "platform/files.h", "base may not include platform"),
    ("callbook_protocol/wire.cc", "platform/files.h", "callbook_protocol may not include platform"),
    # main.cc wires the platform into the run, nothing else.
    ("src/main.cc", "run/trackr.h", None),
    ("src/main.cc", "platform/real_files.h", None),
    ("src/main.cc", "service/scanner.h", "main may include only"),
    # The service shares only the protocol and the base library with the core.
    ("callbookd/store.cc", "base/ascii.h", None),
    ("callbookd/serve.cc", "callbook_protocol/wire.h", None),
    ("callbookd/store.cc", "platform/files.h", "callbookd may include only"),
    ("callbookd/serve.cc", "text/channels.h", "callbookd may include only"),
    ("src/platform/real_files.cc", "callbookd/store.h", "platform may include only"),
    # trackr-paths has floors of its own, on the base library alone.
    ("trackr-paths/store/store.cc", "trackr-paths/text/route_line.h", None),
    ("trackr-paths/report.cc", "trackr-paths/render/render.h", None),
    ("trackr-paths/text/route_line.h", "trackr-paths/analysis/model.h",
     "trackr-paths/text may not include trackr-paths/analysis, a floor above it"),
    ("trackr-paths/render/render_text.cc", "trackr-paths/commands.h",
     "trackr-paths/render may not include trackr-paths, a floor above it"),
    ("trackr-paths/store/store.cc", "text/channels.h", "trackr-paths/store may include only"),
    # Test code and the developers' programs sit above the product.
    ("bench/scan_bench.cc", "fakes/fake_files.h", None),
    ("bench/lookup_bench.cc", "callbookd_process.h", None),
    ("bench/floor.cc", "run/status_line.h", None),
    ("src/run/lifecycle.cc", "fakes/fake_files.h", "run may include only"),
    ("src/text/screen.cc", "bench/corpus.h", "text may include only"),
    # A file's own folder first, as the compiler looks.
    ("src/text/channels.cc", "channels.h", None),
    ("src/text/channels.cc", "lookup.h", "names no file"),
    ("src/text/channels.cc", "text/no_such_unit.h", "names no file"),
    ("src/run/program.cc", "run/names.cc", "includes a source file"),
]


class RuleTable(unittest.TestCase):
    def test_cases(self):
        for including, included, expected in CASES:
            with self.subTest(including=including, included=included):
                why = include_rules.Violation(ROOT, including, included)
                if expected is None:
                    self.assertIsNone(why)
                else:
                    self.assertIsNotNone(why)
                    self.assertIn(expected, why)

    def test_a_wrong_include_is_named_by_file_line_and_text(self):
        with tempfile.TemporaryDirectory() as tree:
            for path, text in {
                "src/text/screen.h": '#pragma once\n\n#include "platform/console.h"\n'
                                     '#include "run/trackr.h"\n',
                "src/platform/console.h": "#pragma once\n",
                "src/run/trackr.h": '#pragma once\n#include "text/screen.h"\n',
            }.items():
                os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
                    f.write(text)
            self.assertEqual(include_rules.Check(tree), (
                ['src/text/screen.h:4: #include "run/trackr.h": '
                 "text may not include run, a floor above it"], 3))

if __name__ == "__main__":
    ROOT = sys.argv.pop(1)
    unittest.main()
