// The template language case by case against Jinja2 configured as the hub library configures it:
// whitespace control, literals and operators, filters, tests, methods and statements, each over
// one shared context.

#include <gtest/gtest.h>

#include "KitLocalLMTemplateTests/TemplateOracle.hpp"

namespace kivo::kit_local_lm_template::test {
namespace {

nlohmann::ordered_json languageContext() {
  return nlohmann::ordered_json::parse(R"({
    "messages": [{"role": "system", "content": "Be brief."}, {"role": "user", "content": "Hi  there"},
                 {"role": "assistant", "content": "<think>\nhmm\n</think>\n\nHello!"}],
    "n": 3, "f": 2.5, "s": "  Hello, World  ", "u": "héllo wörld ✓ 😀", "items": [3, 1, 2],
    "names": ["b", "A", "c"], "d": {"b": 2, "a": 1}, "people": [{"name": "x", "age": 3}, {"name": "y", "age": 1}],
    "empty": [], "nothing": null, "flag": true, "big": 9007199254740993, "neg": -4
  })");
}

std::vector<TemplateCase> casesOf(std::vector<std::pair<std::string, std::string>> table, bool mustRender = true) {
  std::vector<TemplateCase> cases;
  auto context = languageContext();
  for (auto& [name, source] : table) cases.push_back({name, source, context, 1'700'000'000, mustRender});
  return cases;
}

TEST(TemplateLanguageOracle, WhitespaceControlMatchesTrimAndLstripBlocks) {
  expectSameAsOracle(Oracle::Jinja2,
                     casesOf({
                         {"block on its own line", "a\n  {% if true %}\n    x\n  {% endif %}\nb"},
                         {"minus strips both sides", "{%- if true -%}  x  {%- endif -%}  y"},
                         {"minus on output tags", "a  {{- s -}}  |\n  {{ n }}  \n"},
                         {"comments trim and strip", "a {# c #} b\n  {# line #}\nc{#- tight -#}   d"},
                         {"plus keeps indentation and newline", "  {%+ if true %}x{% endif +%}\nz"},
                         {"lstrip only at line start", "x {% if true %}y{% endif %}\n{% if true %}\n  z\n{% endif %}"},
                         {"one trailing newline dropped", "x\n\n"},
                         {"carriage returns read as newlines", "a\r\nb{% if true %}\r\nc{% endif %}\rd"},
                         {"braces inside output tags", "{{ '}}' }}{{ {'a': {'b': 1}} }}"},
                         {"loop body indentation", "{% for i in range(3) %}\n  {{ i }}\n{% endfor %}\nend"},
                         {"minus before a set on an indented line", "line1\n    {%- set x = 1 %}\n{{ x }}"},
                         {"tabs stripped before blocks", "\t\t{% if true %}t{% endif %}"},
                         {"unicode whitespace stripped by minus", "a\u3000 {{- 'b' -}}\u00a0 c"},
                     }));
}

TEST(TemplateLanguageOracle, LiteralsAndOperatorsFollowPython) {
  expectSameAsOracle(
      Oracle::Jinja2,
      casesOf({
          {"arithmetic",
           "{{ 1 + 2 * 3 }} {{ 7 // 2 }} {{ -7 // 2 }} {{ 7 % -3 }} {{ -7 % 3 }} {{ 2 ** 10 }} {{ 2 ** 3 ** 2 }} "
           "{{ 7 / 2 }} {{ 1 / 3 }} {{ 10 / 5 }} {{ 5.5 // 2 }} {{ -2 ** 2 }} {{ n - f }} {{ true + 1 }}"},
          {"floats print like Python",
           "{{ 1e3 }} {{ 1.0e-5 }} {{ 0.0001 }} {{ 1_000 }} {{ 0.1 + 0.2 }} {{ 1e16 }} {{ 1.5e16 }} "
           "{{ 123456789.123 }} {{ -0.0 }} {{ 2.5e-7 }} {{ 1e22 }} {{ big }} {{ 3.0 }}"},
          {"concatenation and repetition",
           "{{ 'a' ~ 1 ~ none ~ true ~ missing }} {{ 'ab' * 3 }} {{ [1] + [2] }} {{ 2 * [0] }}"},
          {"comparisons and membership",
           "{{ 1 < 2 < 3 }} {{ 3 > 2 > 2 }} {{ 'a' in 'cat' }} {{ 'x' not in d }} {{ 'a' in d }} {{ 2 in items }} "
           "{{ 1 == 1.0 }} {{ 'a' < 'b' }} {{ [1, 2] < [1, 3] }} {{ none == none }} {{ missing == none }} {{ 1 != 'a' "
           "}}"},
          {"conditional expressions",
           "{{ 'yes' if flag else 'no' }} [{{ 'x' if false }}] {{ 1 if 0 else 2 if 0 else 3 }}"},
          {"boolean operators return operands",
           "{{ not flag or n == 3 and f > 2 }} {{ 0 or 'b' }} {{ 'a' and 'c' }} {{ none or [] }}"},
          {"string escapes",
           R"({{ 'tab\there' }} {{ "q\"uote" }} {{ 'nl\\n' }} {{ '\x41\u00e9\U0001F600' }} {{ '\d\w' }} {{ 'é\é' }} {{ '\101' }} {{ 'a' "b" }})"},
          {"indexing and slicing",
           "{{ items[0] }} {{ items[-1] }} {{ items[5] is defined }} {{ items[::-1] }} {{ items[1:] }} {{ items[:-1] "
           "}} "
           "{{ s[2:7] }} {{ u[::-1] }} {{ u[1] }} {{ u[-1] }} {{ messages[1:][0].role }} {{ items[::2] }} {{ 'abc'[5:] "
           "}} "
           "{{ items.1 }}"},
          {"mappings",
           "{{ d.a }} {{ d['b'] }} {{ d.missing is defined }} {{ d.get('a') }} {{ d.get('z', 5) }} {{ d.get('z') }} "
           "{{ {1: 'one', 'b': 2}[1] }} {{ dict(a=1, b=2) }} {{ d['items'] is defined }}"},
          {"containers print as Python reprs",
           "{{ (1, 2) }} {{ (1,) }} {{ () }} {{ [1, 'a', none, true, 1.5, {'k': \"it's\"}] }} {{ d }} {{ people[0] }}"},
          {"undefined prints empty", "[{{ nope }}] [{{ d.nope }}] [{{ nothing }}] {{ nope is string }}"},
      }));
}

TEST(TemplateLanguageOracle, FiltersMatchJinja) {
  expectSameAsOracle(
      Oracle::Jinja2,
      casesOf({
          {"text filters",
           "{{ s|trim }}|{{ s|trim(' H') }}|{{ s|upper }}|{{ s|lower }}|{{ 'hello world-foo(bar'|title }}|"
           "{{ 'hELLO wOrld'|capitalize }}|{{ u|upper }}|{{ 'aXbX'|replace('X', '-') }}|{{ 'aaa'|replace('a', 'b', 2) "
           "}}|"
           "{{ 'a & <b> \"c\"'|e }}|{{ 'x'|safe }}|{{ 3|string ~ 'x' }}"},
          {"lengths",
           "{{ items|length }} {{ u|length }} {{ d|length }} {{ nope|length }} {{ items|count }} {{ ''|length }}"},
          {"sorting",
           "{{ items|sort }} {{ items|sort(reverse=true) }} {{ names|sort }} {{ names|sort(case_sensitive=true) }} "
           "{{ people|sort(attribute='age')|map(attribute='name')|join(',') }} {{ d|dictsort }} "
           "{{ d|dictsort(by='value', reverse=true) }}"},
          {"sequences",
           "{{ d|items|list }} {{ d|list }} {{ items|first }} {{ items|last }} {{ items|min }} {{ items|max }} "
           "{{ items|sum }} {{ people|sum(attribute='age') }} {{ names|join(', ') }} {{ items|join }} "
           "{{ items|reverse|list }} {{ 'abc'|reverse }} {{ [1, 2, 1, 3]|unique|list }} {{ ['a', 'A']|unique|list }} "
           "{{ 'ab'|list }} {{ empty|first is defined }} {{ names|max }}"},
          {"select and map",
           "{{ people|selectattr('age', 'gt', 2)|list }} {{ people|rejectattr('age', 'equalto', "
           "3)|map(attribute='name')|list }} "
           "{{ [0, 1, 2, none]|select|list }} {{ [1, 2, 3, 4]|reject('odd')|list }} {{ items|map('string')|join('-') "
           "}} "
           "{{ messages|selectattr('role', 'equalto', 'user')|list|length }} {{ people|map(attribute='zz', "
           "default='-')|list }} "
           "{{ people|selectattr('name')|list|length }}"},
          {"defaults",
           "{{ missing|default('dflt') }} {{ ''|default('e', true) }} {{ none|default('n') }} {{ missing|d('x') }} "
           "{{ 0|default(5, boolean=true) }}"},
          {"numbers",
           "{{ '42'|int }} {{ '4.7'|int }} {{ 'x'|int(7) }} {{ 3.9|int }} {{ '2.5'|float }} {{ 'z'|float }} {{ "
           "2.5|round }} "
           "{{ 3.5|round }} {{ 2.675|round(2) }} {{ 2.1|round(0, 'ceil') }} {{ 2.9|round(method='floor') }} {{ -3|abs "
           "}} "
           "{{ 3|float }} {{ 7|round }} {{ neg|abs }}"},
          {"indent",
           "{{ 'a\nb\n\nc'|indent }}|{{ 'a\nb'|indent(2, true) }}|{{ 'x\n\ny'|indent(2, blank=true) }}|{{ ''|indent "
           "}}"},
          {"tojson",
           "{{ d|tojson }} {{ people|tojson(indent=2) }} {{ u|tojson }} {{ u|tojson(ensure_ascii=true) }} "
           "{{ {'z': 1, 'a': [1, 2.5, none, true, '\"q\\\\ \n']}|tojson(sort_keys=true) }} "
           "{{ items|tojson(separators=(',', ':')) }} {{ names|tojson(indent='\t') }} {{ {'a': {'b': []}, 'c': "
           "{}}|tojson(indent=4) }} "
           "{{ '\x01\x7f\b'|tojson }} {{ 1e16|tojson }} {{ (1, 2)|tojson }} {{ {1: 2}|tojson }} {{ "
           "messages[0]|tojson(indent=0) }}"},
      }));
}

TEST(TemplateLanguageOracle, TestsAndMethodsMatchJinja) {
  expectSameAsOracle(
      Oracle::Jinja2,
      casesOf({
          {"tests",
           "{{ n is defined }} {{ zz is undefined }} {{ nothing is none }} {{ flag is boolean }} {{ n is integer }} "
           "{{ flag is integer }} {{ f is float }} {{ f is number }} {{ s is string }} {{ d is mapping }} {{ items is "
           "iterable }} "
           "{{ s is sequence }} {{ n is odd }} {{ n is even }} {{ 9 is divisibleby 3 }} {{ n is divisibleby(2) }} "
           "{{ n is eq 3 }} {{ n is ne 3 }} {{ n is gt 2 }} {{ n is lt(2) }} {{ 'ab' is lower }} {{ 'AB' is upper }} "
           "{{ flag is true }} {{ flag is false }} {{ range is callable }} {{ n is not none }} {{ 1 is in items }} "
           "{{ n is sameas 3 }} {{ nothing is sameas none }} {{ d is iterable }} {{ n is iterable }} {{ n is mapping "
           "}}"},
          {"string methods",
           "{{ s.strip() }}|{{ s.lstrip() }}|{{ s.rstrip() }}|{{ 'xxhixx'.strip('x') }}|{{ 'a,b,,c'.split(',') }}|"
           "{{ ' a  b '.split() }}|{{ 'a b c'.split(' ', 1) }}|{{ 'a b c'.rsplit(' ', 1) }}|{{ 'a  b'.rsplit(none, 1) "
           "}}|"
           "{{ 'abc'.startswith('ab') }}|{{ 'abc'.endswith(('x', 'c')) }}|{{ 'Hi'.upper() }}{{ 'Hi'.lower() }}|"
           "{{ 'hello wORLD'.title() }}|{{ 'ab'.replace('a', 'z') }}|{{ 'hello'.find('l') }}|{{ 'hello'.rfind('l') }}|"
           "{{ 'hello'.count('l') }}|{{ '-'.join(names) }}|{{ 'a\nb\r\nc'.splitlines() }}|{{ '123'.isdigit() }}|"
           "{{ u.split(' ') }}|{{ messages[2].content.split('</think>')[-1].lstrip('\n') }}"},
          {"mapping and list methods",
           "{{ d.items()|list }} {{ d.keys()|list }} {{ d.values()|list }} {{ items.index(2) }} {{ items.count(3) }}"},
      }));
}

TEST(TemplateLanguageOracle, StatementsScopeLikeJinja) {
  expectSameAsOracle(
      Oracle::Jinja2,
      casesOf({
          {"loop variables",
           "{% for x in names %}{{ loop.index }}{{ loop.index0 }}{{ loop.revindex }}{{ loop.revindex0 }}{{ loop.first "
           "}}"
           "{{ loop.last }}{{ loop.length }}{{ loop.previtem }}{{ loop.nextitem }}{{ loop.cycle('o', 'e') }};{% endfor "
           "%}"},
          {"loop else, filter and unpacking",
           "{% for x in empty %}x{% else %}none{% endfor %}|{% for x in items if x > 1 %}{{ x }}{{ loop.length }}{% "
           "endfor %}|"
           "{% for k, v in d.items() %}{{ k }}={{ v }};{% endfor %}|{% for k in d %}{{ k }}{% endfor %}|"
           "{% for c in 'héj' %}[{{ c }}]{% endfor %}|{% for (a, b) in [(1, 2)] %}{{ a + b }}{% endfor %}|"
           "{% for x in missing %}m{% else %}no{% endfor %}"},
          {"break and continue",
           "{% for i in range(10) %}{% if i == 2 %}{% continue %}{% endif %}{% if i > 4 %}{% break %}{% endif %}{{ i "
           "}}{% endfor %}"},
          {"nested loops",
           "{% for a in [1, 2] %}{% for b in [3, 4] %}{{ loop.index }}{% endfor %}{{ loop.index }}{% endfor %}"},
          {"set inside a loop stays in the loop",
           "{% set x = 1 %}{% for i in range(2) %}{% set x = x + 10 %}{{ x }};{% endfor %}{{ x }}|"
           "{% if true %}{% set y = 5 %}{% endif %}{{ y }}"},
          {"namespace carries values out of loops",
           "{% set ns = namespace(c=0, found=false) %}{% for m in messages %}{% set ns.c = ns.c + 1 %}"
           "{% if m.role == 'user' %}{% set ns.found = true %}{% endif %}{% endfor %}{{ ns.c }} {{ ns.found }} {{ "
           "ns.zz is defined }}"},
          {"block set and tuple set",
           "{% set greeting %}Hi {{ messages[1].content }}!{% endset %}[{{ greeting }}]{% set a, b = 1, 2 %}{{ a }}{{ "
           "b }}"
           "{% set t = 1, 2 %}{{ t }}"},
          {"macros with defaults and keywords",
           "{% macro tag(name, value='v', upper=false) %}<{{ name|upper if upper else name }}={{ value }}>{% endmacro "
           "%}"
           "{{ tag('a') }}{{ tag('b', 'x') }}{{ tag(name='c', upper=true) }}{{ tag }}"},
          {"recursive macro",
           "{% macro fact(k) %}{% if k <= 1 %}1{% else %}{{ k * fact(k - 1)|int }}{% endif %}{% endmacro %}{{ fact(5) "
           "}}"},
          {"call blocks",
           "{% macro wrap(cls) %}<div class={{ cls }}>{{ caller() }}</div>{% endmacro %}{% call wrap('x') %}inner {{ n "
           "}}{% endcall %}|"
           "{% macro each(xs) %}{% for x in xs %}{{ caller(x) }}{% endfor %}{% endmacro %}"
           "{% call(item) each(items) %}[{{ item }}]{% endcall %}"},
          {"macros see later top-level values",
           "{% macro show() %}{{ late }}{% endmacro %}{% set late = 'L' %}{{ show() }}"},
          {"filter block", "{% filter upper %}abc {{ n }}{% endfilter %}"},
          {"generation block keeps its own scope",
           "{% generation %}{% set g = 1 %}gen{% endgeneration %}{{ g is defined }}"},
          {"strftime_now", "{{ strftime_now('%d %b %Y') }} {{ strftime_now('%Y-%m-%d %H:%M:%S') }}"},
      }));
}

TEST(TemplateLanguageOracle, IdiomsOfOtherFamiliesTemplatesMatch) {
  // Constructs the catalogue's other families write their templates with (extra schema keys as
  // tags, content given as text parts, arguments as key/value tags, reasoning split out of the
  // content, a "tools" variable that may be missing).
  expectSameAsOracle(
      Oracle::Jinja2,
      casesOf({
          {"extra keys of a schema",
           "{% macro extra(obj, handled) %}{% if obj is mapping %}{% for k in obj if k not in handled %}"
           "{% if obj[k] is mapping or (obj[k] is sequence and obj[k] is not string) %}<{{ k }}>{{ obj[k] | tojson | "
           "safe }}"
           "</{{ k }}>{% else %}<{{ k }}>{{ obj[k] | string }}</{{ k }}>{% endif %}{% endfor %}{% endif %}{% endmacro "
           "%}"
           "{{ extra({'type': 'string', 'enum': ['a', 'b'], 'minimum': 1, 'nested': {'x': none}, 'name': 'p'}, "
           "['name', 'type']) }}"},
          {"content given as text parts",
           "{% macro visible(content) %}{% if content is string %}{{ content }}{% elif content is iterable and content "
           "is "
           "not mapping %}{% for part in content %}{% if part is mapping and part.type == 'text' %}{{ part.text }}{% "
           "elif "
           "part is string %}{{ part }}{% endif %}{% endfor %}{% else %}{{ content }}{% endif %}{% endmacro %}"
           "{{ visible([{'type': 'text', 'text': 'a'}, {'type': 'image'}, 'b']) }}|{{ visible('plain') }}|"
           "{{ visible(none) }}|{{ visible('x /off').endswith('/off') }}"},
          {"arguments as key and value tags",
           "{% for k, v in {'path': 'a.txt', 'lines': [1, 2], 'opts': {'deep': true}, 'n': 1.5}|items %}"
           "<key>{{ k }}</key><value>{{ v | tojson(ensure_ascii=False) if v is not string else v }}</value>{% endfor "
           "%}"},
          {"reasoning split out of the content",
           "{% set c = messages[2].content %}{% if '</think>' in c %}{% set r = c.split('</think>')[0].rstrip('\n')"
           ".split('<think>')[-1].lstrip('\n') %}{% set c = c.split('</think>')[-1].lstrip('\n') %}{% endif %}[{{ r }}]"
           "[{{ c }}]"},
          {"a tools variable that may be missing",
           "{% if not tools is defined %}{% set tools = [] %}{% endif %}{{ tools|length }}|"
           "{% for t in [{'function': {'name': 'f'}}, {'name': 'g'}] %}{% if t.function is defined %}{% set t = "
           "t.function %}"
           "{% endif %}{{ t.name }}{% endfor %}"},
          {"alternation checks and role filters",
           "{% set loop_messages = messages[1:] %}{% for m in loop_messages %}{% if (m.role == 'user') != "
           "(loop.index0 % 2 == 0) %}{{ raise_exception('roles must alternate') }}{% endif %}{{ m.role[0]|upper }}"
           "{% endfor %}|{{ messages|selectattr('role', 'equalto', 'user')|list|length }}|"
           "{{ messages|map(attribute='role')|join(',') }}|{{ (messages|last).content|length }}"},
          {"tools given as a signature listing",
           "{% for key, val in people[0].items() if key != 'age' %}{% if val is string %}\"{{ key }}\": \"{{ val }}"
           "\"{% else %}{{ key }}: {{ val|tojson }}{% endif %}{% if not loop.last %}, {% endif %}{% endfor %}"},
      }));
}

// Corners the differential run over the fuzz corpus found, each once a different render.
TEST(TemplateLanguageOracle, CornersMatchJinja) {
  expectSameAsOracle(Oracle::Jinja2,
                     casesOf({
                         {"undefined inside containers prints its name",
                          "{{ [missing, 1] }} {{ {'k': missing} }} {{ (missing,) }} [{{ missing }}]"},
                         {"an empty subscript is undefined",
                          "{{ items[] is defined }} {{ d[] is defined }} {{ s[] is defined }} [{{ items[] }}]"},
                         {"a comment opened at the end", "a\n  {#"},
                         {"a comment opened at the end with minus", "a  {#-"},
                         {"a comment opened at the end with plus", "a  {#+"},
                         {"a zero float remainder has the divisor's sign",
                          "{{ 7 % -1.0 }} {{ -7.5 % 2.5 }} {{ 7.5 % -2.5 }} {{ 0.0 % -3 }} {{ -6 % 3.0 }}"},
                         {"reverse given as an integer", "{{ items|sort(1) }} {{ d|dictsort(false, 'key', 1) }}"},
                         {"a namespace equals only itself",
                          "{% set a = namespace() %}{% set b = namespace() %}{{ a == b }} {{ a == a }} {{ a != b }} "
                          "{{ a in [b] }} {{ a in [a] }}"},
                         {"numbers with a NUL inside are not numbers", "{{ '7\\x00'|float }} {{ '7\\x00'|int }} {{ '7\\x008'|int }}"},
                         {"extra arguments of a macro that reads varargs and kwargs",
                          "{% macro m(a) %}{{ a }} {{ varargs }} {{ kwargs }}{% endmacro %}{{ m(1, 2, 3, k=4) }}|{{ m(1) }}"},
                         {"a negative number to a whole power", "{{ (-2) ** 3.0 }} {{ (-2.5) ** 2 }}"},
                     }));
}

TEST(TemplateLanguageOracle, WrongArgumentsAndKindsFail) {
  expectSameAsOracle(Oracle::Jinja2,
                     casesOf(
                         {
                             {"a test of the value alone given an argument", "{{ s is sequence 9 }}"},
                             {"true given an argument", "{{ flag is true 1 }}"},
                             {"defined given an argument", "{{ n is defined(1) }}"},
                             {"a comparison test without its argument", "{{ n is eq }}"},
                             {"divisibleby without its argument", "{{ n is divisibleby }}"},
                             {"first given a keyword", "{{ messages|first(attribute='role') }}"},
                             {"upper given an argument", "{{ s|upper(1) }}"},
                             {"length given an argument", "{{ items|length(2) }}"},
                             {"replace without its texts", "{{ s|replace }}"},
                             {"replace without its new text", "{{ s|replace('a') }}"},
                             {"trim of undefined characters", "{{ s|trim(missing) }}"},
                             {"trim of a number", "{{ s|trim(5) }}"},
                             {"strip of a number", "{{ s.strip(1) }}"},
                             {"split by a number", "{{ s.split(5) }}"},
                             {"a method of the value alone given an argument", "{{ s.lower('l') }}"},
                             {"title given two arguments", "{{ s.title('a', 'z') }}"},
                             {"keys given an argument", "{{ d.keys(1) }}"},
                             {"get without a key", "{{ d.get() }}"},
                             {"join without items", "{{ ','.join() }}"},
                             {"list index without a value", "{{ items.index() }}"},
                             {"indent of a number", "{{ 3|indent }}"},
                             {"indent of undefined", "{{ missing|indent }}"},
                             {"int of undefined", "{{ missing|int }}"},
                             {"float of undefined", "{{ missing|float }}"},
                             {"sort reversed by text", "{{ items|sort('yes') }}"},
                             {"sort reversed by undefined", "{{ items|sort(missing) }}"},
                             {"dictsort reversed by none", "{{ d|dictsort(false, 'key', none) }}"},
                             {"tojson of a namespace", "{% set ns = namespace(a=1) %}{{ ns|tojson }}"},
                             {"a filter block whose filter gives a number", "{% filter length %}abc{% endfilter %}"},
                             {"a filter block whose filter gives a list", "{% filter list %}abc{% endfilter %}"},
                             {"dict of undefined", "{{ dict(missing, b=2) }}"},
                             {"namespace of undefined", "{% set ns = namespace(missing) %}"},
                             {"a macro given more arguments than it names",
                              "{% macro m(a) %}{{ a }}{% endmacro %}{{ m(1, 2) }}"},
                             {"a macro without parameters given one", "{% macro m() %}x{% endmacro %}{{ m(0) }}"},
                             {"a macro given a keyword it does not name", "{% macro m(a) %}{{ a }}{% endmacro %}{{ m(1, b=2) }}"},
                             {"a complex power used as a number", "{{ (-1) ** 5.5 // 2 }}"},
                         },
                         false));
}

TEST(TemplateLanguageOracle, FailuresAreTemplateErrors) {
  expectSameAsOracle(Oracle::Jinja2,
                     casesOf(
                         {
                             {"raise_exception keeps its message",
                              "{% if n == 3 %}{{ raise_exception('bad role: ' ~ n) }}{% endif %}"},
                             {"raise_exception in a loop",
                              "{% for m in messages %}{% if m.role == 'assistant' %}{{ raise_exception('Only user and "
                              "system roles are supported!') }}{% endif %}{% endfor %}"},
                         },
                         false),
                     /*sameErrors=*/true);
  expectSameAsOracle(Oracle::Jinja2, casesOf(
                                         {
                                             {"attribute of undefined", "{{ missing.attr }}"},
                                             {"adding text to a number", "{{ 1 + 'a' }}"},
                                             {"iterating none", "{% for x in nothing %}{% endfor %}"},
                                             {"arithmetic on undefined", "{{ undefined_name + 1 }}"},
                                             {"empty if", "{% if %}x{% endif %}"},
                                             {"stray end tag", "{% endfor %}"},
                                             {"unclosed block", "{% if true %}x"},
                                             {"division by zero", "{{ 1 / 0 }}"},
                                             {"unknown filter", "{{ n|frobnicate }}"},
                                             {"unknown test", "{{ n is frobnicated }}"},
                                             {"calling a string", "{{ s() }}"},
                                             {"mutating methods are refused", "{{ items.append(4) }}"},
                                             {"tojson of undefined", "{{ missing|tojson }}"},
                                             {"assigning an attribute of a dict", "{% set d.x = 1 %}"},
                                             {"unterminated string", "{{ 'abc }}"},
                                             {"unterminated comment", "{# abc"},
                                         },
                                         false));
}

}  // namespace
}  // namespace kivo::kit_local_lm_template::test
