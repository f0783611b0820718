"""Cases for scripts/check-layers: an include that runs up a layer is reported, one down or across is not."""

import importlib.machinery
import os
import sys
import tempfile
import unittest

checker = importlib.machinery.SourceFileLoader("check_layers", sys.argv.pop(1)).load_module()

# (name, files of the tree: path -> text, problems reported: (path, what the message names))
CASES = [
    ("down and across", {
        "Sources/UI/ViewKit/View.hpp": '#include "Platform/Json/Value.hpp"\n#include "LowKit/Low.hpp"\n',
        "Sources/UI/Other/Other.cpp": '#include "ViewKit/View.hpp"\n#include <vector>\n',
        "Sources/Kits/LowKit/Low.hpp": "",
        "Tools/Preview/main.cpp": '#include "ViewKit/View.hpp"\n',
    }, []),
    ("a kit including a view module", {
        "Sources/Kits/LowKit/Low.cpp": '#include "LowKit/Low.hpp"\n  #  include "ViewKit/View.hpp"\n',
        "Sources/UI/ViewKit/View.hpp": "",
    }, [("Sources/Kits/LowKit/Low.cpp:2", "Kits includes ViewKit of UI")]),
    ("a module including a tool", {
        "Sources/Hosts/app/main.cpp": '#include "Preview/Preview.hpp"\n',
        "Tools/Preview/Preview.hpp": "",
    }, [("Sources/Hosts/app/main.cpp:1", "Hosts includes Preview of Tools")]),
    ("the view library's own groups", {
        "Sources/UI/KivoUI/Foundation/Theme.hpp": '#include "KivoUI/Glass/Glow.hpp"\n',
        "Sources/UI/KivoUI/Glass/Glow.hpp": '#include "KivoUI/Foundation/Theme.hpp"\n#include "KivoUI/Controls/B.hpp"\n',
        "Sources/UI/KivoUI/Controls/B.hpp": "",
    }, [("Sources/UI/KivoUI/Foundation/Theme.hpp:1", "KivoUI/Foundation includes KivoUI/Glass")]),
    ("a folder that is no group, a module name twice", {
        "Sources/Loose/a.cpp": "",
        "Sources/Kits/Twice/a.hpp": "",
        "Sources/Features/Twice/a.hpp": "",
    }, [("Sources/Loose", "no group"), ("Features/Twice", "another group")]),
]


class CheckLayersCases(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, "Sources", "Platform", "Json"))
                for path, text in files.items():
                    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as file:
                        file.write(text)
                ranks, problems = checker.modules(root)
                problems += list(checker.violations(root, ranks))
                self.assertEqual(len(problems), len(expected), problems)
                for (where, what), problem in zip(expected, problems):
                    self.assertIn(where, problem)
                    self.assertIn(what, problem)


if __name__ == "__main__":
    unittest.main()
