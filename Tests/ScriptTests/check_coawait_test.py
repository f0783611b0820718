"""Cases for scripts/check-coawait: what GCC 12 miscompiles is flagged, what it compiles right is not."""

import importlib.machinery
import sys
import unittest

checker = importlib.machinery.SourceFileLoader("check_coawait", sys.argv.pop(1)).load_module()

# (name, code, lines flagged): each code is the body of one coroutine.
CASES = [
    ("copying lambda", "co_await run([name] { return name.size(); });", [1]),
    ("init-capture", "co_await run([text = std::move(text)] { use(text); });", [1]),
    ("copy by default", "co_return co_await run([=](Store& s) { return s.read(id); });", [1]),
    ("lambda on a later line of the statement",
     "auto value =\n    co_await store->perform(\n        [id](Store& s) { return s.read(id); });", [3]),
    ("lambda in another operand of the statement", "int r = plain([t] { return t; }) + co_await one();", [1]),
    ("braced aggregate", "co_await emit(Chunk{.content = std::move(text)});", [1]),
    ("braced list for a parameter", "co_await hooks->runTurnStarted({id, turn, std::nullopt});", [1]),
    ("empty braces", "co_await commit(std::move(content), {}, id);", [1]),
    ("braces in a condition", "if (co_await f(Key{name})) {\n  g();\n}", [1]),
    ("conditional expression", "auto answer = co_await send(std::move(request), body ? std::move(*body) : std::string());",
     [1]),
    ("reference and this captures", "co_await run([this, &rows, &] { return take(rows); });", []),
    ("captureless lambda", "co_await store->perform([](Store& s) { s.cleanup(); });", []),
    ("named first", "auto job = [name] { return name.size(); };\nco_await run(std::move(job));", []),
    ("braces and copies inside a lambda body are its own statements",
     "co_await run([&] {\n  Key key{name};\n  auto f = [name] { return name; };\n  return f();\n});", []),
    ("a coroutine lambda's awaits are checked in its body",
     "spawn([name]() -> Task<void> {\n  co_await send(Message{name});\n});", [2]),
    ("structured binding", "auto [store, pending] = co_await run([this] { return pair(); });", []),
    ("block after a condition", "if (co_await ready()) {\n  Key key{name};\n}", []),
    ("parenthesised value", "co_return co_await query(std::int64_t(0), std::move(job));", []),
    ("braces in a statement without co_await", "co_return Result{name, [name] { return name; }};", []),
    ("comments and strings",
     "// co_await run([name] {});\nco_await send(\"{[x]}\", R\"({[y]})\", '{');", []),
    ("subscript and attribute", "[[maybe_unused]] auto v = co_await read(items[index]);", []),
]


class CheckCoawaitCases(unittest.TestCase):
    def test_cases(self):
        for name, body, flagged in CASES:
            with self.subTest(name):
                code = "#include <x>\nTask<void> f() {\n" + body + "\n}\n"
                found = sorted({finding["line"] - 2 for finding in checker.check("case.cpp", code)})
                self.assertEqual(found, flagged)

    def test_declarations_open_blocks(self):
        code = """namespace a {
struct S : Base<int> {
  int x{0};
  Task<int> g() const {
    co_return co_await h();
  }
};
auto k(int v) -> Task<int> {
  co_await h();
  co_return v;
}
}  // namespace a
"""
        self.assertEqual(checker.check("case.cpp", code), [])


if __name__ == "__main__":
    unittest.main()
