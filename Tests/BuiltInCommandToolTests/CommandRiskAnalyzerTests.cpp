#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuiltInCommandTool/CommandRiskAnalyzer.hpp"

namespace kivo::built_in_command_tool {
namespace {

using kit_agent_tool::CommandRiskLevel;
constexpr auto low = CommandRiskLevel::low;
constexpr auto high = CommandRiskLevel::high;

struct RiskCase {
  std::string command;
  CommandRiskLevel expected;
};

std::string nestedSubstitutions(int levels) {
  std::string command = "ls";
  for (int i = 0; i < levels; ++i) command = "echo $(" + command + ")";
  return command;
}

TEST(CommandRiskAnalyzerTest, ClassifiesCommandLines) {
  const std::vector<RiskCase> cases{
      // Plain read-only work.
      {"", low},
      {" \n\t ", low},
      {"ls -la | grep foo; wc -l notes.txt", low},
      {"ls > /dev/null 2>&1", low},
      {"ls 2>/dev/null", low},
      {"/usr/bin/LS", low},
      {"FOO=1 ls", low},
      {"FOO=1", low},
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
      {std::string(100001, 'a'), high},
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
  };
  for (const RiskCase& item : cases) {
    EXPECT_EQ(toString(CommandRiskAnalyzer::analyze(item.command)), toString(item.expected)) << item.command;
  }
}

TEST(CommandRiskAnalyzerTest, SplitsOneLevelIntoSegmentsAndNestedCommands) {
  const CommandSplit split = CommandRiskAnalyzer::split("echo $(ls) | grep x && rm -f y 2>/dev/null");
  EXPECT_EQ(split.segments, (std::vector<std::string>{"echo", "grep x &", "rm -f y 2>/dev/null"}));
  EXPECT_EQ(split.nestedCommands, (std::vector<std::string>{"ls"}));
  EXPECT_FALSE(split.isMalformed);

  const CommandSplit quoted = CommandRiskAnalyzer::split("printf '%s|%s' \"$(date)\" ${x} `id` # c; d\nwc");
  EXPECT_EQ(quoted.segments, (std::vector<std::string>{"printf '%s|%s' \" \" ${x}", "wc"}));
  EXPECT_EQ(quoted.nestedCommands, (std::vector<std::string>{"date", "id"}));
}

}  // namespace
}  // namespace kivo::built_in_command_tool
