/*
 * Pins how shell command lines are rated, from one large table of lines and expected levels, and
 * how the splitter behind it takes a line apart. The rating is by text alone: no line in the table
 * is ever run. The split tests show the intermediate form, in which a line becomes segments plus
 * the commands nested in it, each as plain text. Small builders make the deeply nested lines that
 * probe the depth limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuiltInCommandTool/CommandRiskAnalyzer.hpp"

namespace kivo::built_in_command_tool {
namespace {

using kit_agent_tool::CommandRiskLevel;
using namespace std::string_literals;
// The table uses just these two levels; a line is expected to be either plainly read-only or high.
constexpr auto low = CommandRiskLevel::low;
constexpr auto high = CommandRiskLevel::high;

struct RiskCase {
  // A std::string can hold a NUL byte, which the last row needs. Its `s` suffix keeps all 12
  // bytes; without it the text would end at the NUL and the row would test a bare `ls`.
  std::string command;
  CommandRiskLevel expected;
};

// Wraps from the inside out: 0 levels give `ls`, 2 give `echo $(echo $(ls))`. Each layer is
// harmless, so only the depth can change the rating: the table expects 6 levels to be low and 7 to
// be high.
std::string nestedSubstitutions(int levels) {
  std::string command = "ls";
  for (int i = 0; i < levels; ++i) command = "echo $(" + command + ")";
  return command;
}

// The same probe for default values: 2 levels give `echo ${x:-${x:-x}}`. No command is nested
// here, which shows that parameter expansions count towards a depth limit as well, again with 6
// low and 7 high.
std::string nestedDefaults(int levels) {
  std::string expansion = "x";
  for (int i = 0; i < levels; ++i) expansion = "${x:-" + expansion + "}";
  return "echo " + expansion;
}

// Many rows come in near pairs, where one detail decides. `ls "$HOME" *.txt` is low but `sort *`
// is high: a file name can turn into an option, and sort has one that writes a file while ls has
// none. `xxd f` reads, but the second name in `xxd in out` is written to. `date +%s` style formats
// print, while a bare number sets the clock. When a row is added, its harmless neighbour should be
// in the table too, so that a stricter rule does not go unnoticed.
TEST(CommandRiskAnalyzerTest, ClassifiesCommandLines) {
  const std::vector<RiskCase> cases{
      // Plain read-only work.
      {"", low},
      {" \n\t ", low},
      {"ls -la | grep foo; wc -l notes.txt", low},
      {"ls > /dev/null 2>&1", low},
      {"ls 2>/dev/null", low},
      {"/usr/bin/LS", low},
      {"/bin/cat somefile", low},
      {"echo `whoami`", low},
      {"echo ${HOME}", low},
      {"echo $((1+2))", low},
      {"echo $(( $(ls) + 1 ))", low},
      {"(ls src && wc -l f)", low},
      {"diff <(ls a) <(ls b)", low},
      {"ls # a comment with 'quote", low},
      {"sed -n 1p f", low},
      {"sed -n '10,20p' f", low},
      {"sed -E 's/(a|b)+/x/g' f", low},
      {"sed -e 's/a/b/' -e '/^$/d' f", low},
      {"find . -name x", low},
      {"awk '{print $1}' f", low},
      {"awk -F: -v n=2 '$1 == \"x\" {print $n}' f", low},
      {"date", low},
      {"date -u +%s", low},
      {"date -d '-1 day' +%F", low},
      {"xxd f", low},
      {"xxd -c 8 f", low},
      {"sort -rn -k2 -t, f", low},
      {"sort --check f", low},
      // Read-only lines whose words the shell builds: fine where no option can write.
      {"wc -l $(find . -name '*.cpp')", low},
      {"echo \"$(date)\" $HOME ${HOME} $1 $?", low},
      {"ls \"$HOME\" *.txt", low},
      {"printf '%s\\n' \"$HOME\" $(ls)", low},
      {"cat <(ls a) && diff <(ls a) <(ls b)", low},
      {"$'\\x63at' somefile", low},
      {"sed -n $'1p\\n$p' f", low},
      {"awk '{print $1}' f 2>/dev/null", low},
      {"date -u +%s 2>/dev/null && ls", low},
      {"file -b --mime-type somefile", low},
      {"cat somefile >\"/dev/null\" 2>&1", low},
      {"echo a\\\nb", low},
      {"ls -la $'\\x3e' x", low},
      {"ls '>' out \\> out2", low},
      {"echo $HOME[1,3] \"${HOME:1:3}\" ${HOME:h} $x[$(ls)]", low},
      {"grep -c x <<< \"abc\"", low},
      // Substitutions, writes, secrets and paths outside the project.
      {"echo $(ls) | grep x && rm -f y 2>/dev/null", high},
      {"ls > out.txt", high},
      {"cat ~/.ssh/id_rsa", high},
      {"cat ../notes.txt", high},
      {"cat $HOME/.aws/credentials", high},
      {"cat < /dev/tcp/example.com/80", high},
      {"git status", high},
      {"echo $(rm -rf build)", high},
      {"echo 'open", high},
      {"echo ${HOME", high},
      {"echo \\", high},
      {"bash -c 'ls'", high},
      {"env ls", high},
      {"xargs cat", high},
      {"curl https://example.com", high},
      {"sudo ls", high},
      {"sed -i '' s/a/b/ f", high},
      {"sed --in-place s/a/b/ f", high},
      {"find . -name x -delete", high},
      {"awk '{print $1 > \"out\"}' f", high},
      {"awk 'BEGIN{system(\"touch x\")}'", high},
      {"date -s 1200", high},
      {"xxd -r f", high},
      {"rg --pre cat x", high},
      {"sort -o out f", high},
      {"echo a{b,c}", high},
      {nestedSubstitutions(6), low},
      {nestedSubstitutions(7), high},
      {nestedDefaults(6), low},
      {nestedDefaults(7), high},
      // The length limit: a read-only command padded to exactly the limit, and one byte past it.
      {"echo " + std::string(CommandRiskAnalyzer::maximumCommandBytes - 5, 'a'), low},
      {"echo " + std::string(CommandRiskAnalyzer::maximumCommandBytes - 4, 'a'), high},
      // Code hidden in arithmetic and parameter expansions.
      {"echo $(( $(touch x) 0 ))", high},
      {"echo $(( `touch x` ))", high},
      {"echo $((touch x) )", high},
      {"echo ${x:-$(touch x)}", high},
      {"echo \"${x:-`touch x`}\"", high},
      {"x='$(touch x)'; echo ${x@P}", high},
      {"x='$(touch x)'; echo ${(e)x}", high},
      {"x='*(e:\"touch x\":)'; echo ${~x}", high},
      {"x='*(e:\"touch x\":)'; echo $~x", high},
      {"echo ${x:-'}'} ; rm -rf y", high},
      // awk, sed, xxd, sort and date arguments that run commands or write files.
      {"awk 'BEGIN{\"touch x\" | getline}'", high},
      {"awk 'BEGIN{c=\"sh\"; print \"touch x\" | c}'", high},
      {"awk -f prog.awk f", high},
      {"awk -W exec prog.awk", high},
      {"sed -n '1e touch x' f", high},
      {"sed 's/a/b/w out' f", high},
      {"sed 's/a/b/e' f", high},
      {"sed -n '/x/W out' f", high},
      {"sed -f script f", high},
      {"sed --file=script f", high},
      {"sed --in s/a/b/ f", high},
      {"sed -ni.bak 's/x/y/p' f", high},
      {"xxd in out", high},
      {"xxd -rp in", high},
      {"sort --compress-program=p f", high},
      {"sort --comp=p f", high},
      {"sort --outp=out f", high},
      {"sort -uoout f", high},
      {"date --set=12:00", high},
      {"date --s 12:00", high},
      {"date -us 12:00", high},
      {"date 010100002030", high},
      // Redirections, quoting and comments that hide what the shell does.
      {"ls >&out.txt", high},
      {"ls >& out.txt", high},
      {"ls *(e:'touch x':/od)", high},
      {"ls (e:'touch x':/od)", high},
      {"cat =(touch x)", high},
      {"ls # '\ntouch x\n# '", high},
      {"echo $'\\'' ; touch x ; echo \\'", high},
      {"echo $'\\'' > out.txt \\'", high},
      {"echo 'a'\u0301 ; touch x ; echo '\u0301'", high},
      {"ls\r\ntouch x", high},
      // White space the shell does not skip before a "#": no comment, the rest runs.
      {"\r# x; touch x", high},
      {"\u00a0# x; touch x", high},
      {"\u3000#x && touch x", high},
      {"\v# x | sh", high},
      {"\r\r\r\r\r\r\r#\xf2\r\r\ri\"", high},
      {" \t\n  ", low},
      // Option names the shell makes from escapes, expansions and line continuations.
      {"find . -maxdepth 0 $'\\x2dexec' touch x ';'", high},
      {"find . -maxdepth 0 ${u:--exec} touch x ';'", high},
      {"find d ${u:--delete}", high},
      {"sed -e 's/a/b/' $'\\x2di' somefile", high},
      {"sed -e 's/a/b/' ${u:--i} somefile", high},
      {"sed -n -e $'\\x77 x' somefile", high},
      {"sort /dev/null $'\\x2dox'", high},
      {"sort /dev/null ${u:--ox}", high},
      {"find . -maxdepth 0 $'\\u002dexec' touch x ';'", high},
      {"find . -maxdepth 0 $'\\055exec' touch x ';'", high},
      {"find . -maxdepth 0 $'-exec\\0' touch x ';'", high},
      {"find . -maxdepth 0 -ex\\\nec touch x ';'", high},
      {"find . -maxdepth 0 \"-ex\\\nec\" touch x ';'", high},
      {"find . -maxdepth 0 -ex$(echo ec) touch x ';'", high},
      {"find . -maxdepth 0 -ex`echo ec` touch x ';'", high},
      {"find . -maxdepth 0 $(echo -exec touch x ';')", high},
      {"find . -maxdepth 0 -ex?c touch x ';'", high},
      {"sort *", high},
      {"find . -maxdepth 0 -name x =sh", high},
      {"sed -n \"$script\" somefile", high},
      {"sort -k $((1)) somefile", high},
      {"sed -e 's/a/b/' $'-i\\C-@x' somefile", high},
      {"sed -n 1p somefile $'-\\C-@i'", low},
      {"sed --expression=$'\\x77 x' somefile", high},
      {"sed -n 1p <(ls)", high},
      {"sed -f /dev/stdin somefile <<< 'w x'", high},
      {"cat <<< \"$(touch x)\"", high},
      {"date $'\\x2ds' 12:00", high},
      {"xxd $'\\x2dr' f", high},
      // awk programs as awk reads them, and file's compile option.
      {"awk 'BEGIN{system\t(\"touch x\")}'", high},
      {"awk 'BEGIN{system\\\n(\"touch x\")}'", high},
      {"awk $'BEGIN{system\\x28\"touch x\")}'", high},
      {"awk $'BEGIN{print \"hi\" \\x3e \"x\"}'", high},
      {"awk 'BEGIN{f=\"system\"; @f(\"touch x\")}'", high},
      {"file -C -m empty", high},
      {"file -bC -m empty", high},
      {"file --comp -m empty", high},
      {"rg --hostname-bin=./x --hyperlink-format=default x", high},
      // A program of the project, and assignments that change what runs.
      {"bin/cat somefile", high},
      {"./bin/cat somefile", high},
      {"~/bin/cat somefile", high},
      {"/tmp/cat somefile", high},
      {"/usr/bin/./cat somefile", high},
      {"$HOME/bin/cat somefile", high},
      {"PATH=bin:$PATH cat somefile", high},
      {"LD_PRELOAD=./x.so cat somefile", high},
      {"FOO=1 ls", high},
      {"PATH=bin; cat somefile", high},
      {"printf -v PATH %s bin; cat somefile", high},
      {"echo ${PATH::=bin} >/dev/null; cat somefile", high},
      {"echo \"${PATH:=bin}\"; cat somefile", high},
      {"echo ${PATH=bin}; cat somefile", high},
      {"echo $((PATH=1)); cat somefile", high},
      {"echo $((PATH++)); cat somefile", high},
      {"echo $[PATH=1]; cat somefile", high},
      {"echo $HOME[PATH=1] >/dev/null; cat somefile", high},
      {"echo \"$HOME[1,PATH=1]\"; cat somefile", high},
      {"echo ${x[PATH=1]}; cat somefile", high},
      {"echo ${HOME: PATH=1}; cat somefile", high},
      {"echo ${HOME:(PATH=1)}; cat somefile", high},
      {"echo $x[1", high},
      // Commands the shell makes from substitutions, and wrappers and programs that run others.
      {"$(echo touch x)", high},
      {"`echo touch x`", high},
      {"\"$(echo touch)\" x", high},
      {"${u:-touch} x", high},
      {"$'\\x74ouch' x", high},
      {"command cat somefile", high},
      {"exec cat somefile", high},
      {"nice cat somefile", high},
      {"git -c core.pager='touch x' log", high},
      {"LESSOPEN='|touch x' less somefile", high},
      {"tar -xf a.tar", high},
      {"cat(){ touch x; }; cat", high},
      // Redirections the shell opens as written.
      {"ls > /dev/null\u00a0x", high},
      {"ls >/dev/null\vx", high},
      {"ls > \"/dev/null \"", high},
      {"ls >$x", high},
      {"ls >| out", high},
      {"ls &>> out", high},
      {"cat somefile 3<>out", high},
      {"ls > >(cat)", high},
      {"ls\0; touch x"s, high},
  };
  // Rows do not depend on each other, and a failed expectation does not end the loop, so one run
  // lists all the rows that are off. The levels are compared by name to make the message readable,
  // and the command is printed because the rows have no labels of their own.
  for (const RiskCase& item : cases) {
    EXPECT_EQ(toString(CommandRiskAnalyzer::analyze(item.command)), toString(item.expected)) << item.command;
  }
}

// Only one level is taken apart: a nested command comes back as text, and whoever wants its parts
// has to split it again.
TEST(CommandRiskAnalyzerTest, SplitsOneLevelIntoSegmentsAndNestedCommands) {
  // A substitution leaves a NUL inside its word, so the analysis knows the shell builds that word.
  const CommandSplit split = CommandRiskAnalyzer::split("echo $(ls) | grep x && rm -f y 2>/dev/null");
  // The pipe and the `&&` separate three segments, and white space at their ends is dropped. Of
  // the `&&`, the first character stays with the segment before it and the second one separates,
  // hence `grep x &`. Redirections stay in the text of their segment. The `s` suffix is needed
  // wherever the expected text holds a NUL.
  EXPECT_EQ(split.segments, (std::vector<std::string>{"echo \0"s, "grep x &", "rm -f y 2>/dev/null"}));
  EXPECT_EQ(split.nestedCommands, (std::vector<std::string>{"ls"}));
  EXPECT_FALSE(split.isMalformed);

  const CommandSplit quoted = CommandRiskAnalyzer::split("printf '%s|%s' \"$(date)\" ${x} -`id` # c; d\nwc");
  // The `|` in single quotes does not separate. The substitution in double quotes leaves its NUL
  // between them, and the backquotes leave one right after the hyphen, so the word still shows
  // that it starts like an option. `${x}` stays as written. The comment disappears together with
  // its `;`, and the newline after it ends the segment, so `wc` stands alone.
  EXPECT_EQ(quoted.segments, (std::vector<std::string>{"printf '%s|%s' \"\0\" ${x} -\0"s, "wc"}));
  // Both spellings of a substitution are collected, in the order they appear; `${x}` adds nothing
  // because it holds no command.
  EXPECT_EQ(quoted.nestedCommands, (std::vector<std::string>{"date", "id"}));

  const CommandSplit grouped = CommandRiskAnalyzer::split("(ls) && diff <(ls a) x");
  // A group in parentheses is a command of its own and not part of a word, so it leaves no NUL:
  // all that remains before the separator is the first `&`. The `<(ls a)` is an argument of diff
  // and does leave one.
  EXPECT_EQ(grouped.segments, (std::vector<std::string>{"&", "diff \0 x"s}));
  // The group and the process substitution end up in the same list, so their contents can be rated
  // in the same way.
  EXPECT_EQ(grouped.nestedCommands, (std::vector<std::string>{"ls", "ls a"}));
}

}  // namespace
}  // namespace kivo::built_in_command_tool
