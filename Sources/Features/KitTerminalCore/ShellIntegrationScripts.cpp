// The integration files the shells read. They are written without a final line break.
#include "KitTerminalCore/ShellIntegration.hpp"

namespace kivo::kit_terminal_core {

namespace {

std::string chainedZshFile(const std::string& name) {
  return "#!/bin/zsh\n"
         "# Kivo terminal integration: runs the user's own " + name + ".\n"
         "if [[ -e \"$USER_ZDOTDIR/" + name + "\" ]]; then\n"
         "  source \"$USER_ZDOTDIR/" + name + "\"\n"
         "fi";
}

const char* const zshrc =
    "#!/bin/zsh\n"
    "# Kivo terminal integration: runs the user's .zshrc, then reports the command that runs, or\n"
    "# the shell's name at the prompt, as the terminal title.\n"
    "if [[ -n \"$KIVO_SHELL_INTEGRATION\" ]]; then\n"
    "  ZDOTDIR=\"$USER_ZDOTDIR\"\n"
    "  return\n"
    "fi\n"
    "KIVO_SHELL_INTEGRATION=1\n"
    "if [[ \"$KIVO_INJECTION\" == \"1\" ]]; then\n"
    "  HISTFILE=\"$USER_ZDOTDIR/.zsh_history\"\n"
    "fi\n"
    "if [[ \"$KIVO_INJECTION\" == \"1\" && -e \"$USER_ZDOTDIR/.zshrc\" ]]; then\n"
    "  KIVO_ZDOTDIR=\"$ZDOTDIR\"\n"
    "  ZDOTDIR=\"$USER_ZDOTDIR\"\n"
    "  source \"$USER_ZDOTDIR/.zshrc\"\n"
    "fi\n"
    "builtin autoload -Uz add-zsh-hook\n"
    "__kivo_preexec() { builtin printf '\\033]0;%s\\007' \"$1\"; }\n"
    "__kivo_precmd() { builtin printf '\\033]0;zsh\\007'; }\n"
    "add-zsh-hook preexec __kivo_preexec\n"
    "add-zsh-hook precmd __kivo_precmd\n"
    "if [[ \"$USER_ZDOTDIR\" != \"$KIVO_ZDOTDIR\" ]]; then\n"
    "  ZDOTDIR=\"$USER_ZDOTDIR\"\n"
    "fi";

const char* const bashInit =
    "#!/bin/bash\n"
    "# Kivo terminal integration: loads the user's startup files, then reports the command that\n"
    "# runs, or the shell's name at the prompt, as the terminal title.\n"
    "if [ -n \"$KIVO_SHELL_INTEGRATION\" ]; then\n"
    "  return\n"
    "fi\n"
    "KIVO_SHELL_INTEGRATION=1\n"
    "if [ \"$KIVO_INJECTION\" = \"1\" ]; then\n"
    "  if [ -z \"$KIVO_SHELL_LOGIN\" ]; then\n"
    "    if [ -r ~/.bashrc ]; then . ~/.bashrc; fi\n"
    "  else\n"
    "    if [ -r /etc/profile ]; then . /etc/profile; fi\n"
    "    if [ -r ~/.bash_profile ]; then . ~/.bash_profile\n"
    "    elif [ -r ~/.bash_login ]; then . ~/.bash_login\n"
    "    elif [ -r ~/.profile ]; then . ~/.profile\n"
    "    fi\n"
    "    unset KIVO_SHELL_LOGIN\n"
    "  fi\n"
    "  unset KIVO_INJECTION\n"
    "fi\n"
    "__kivo_preexec() { builtin printf '\\033]0;%s\\007' \"$BASH_COMMAND\"; }\n"
    "__kivo_precmd() { builtin printf '\\033]0;bash\\007'; }\n"
    "if [ -z \"$PROMPT_COMMAND\" ]; then\n"
    "  PROMPT_COMMAND=\"__kivo_precmd\"\n"
    "else\n"
    "  PROMPT_COMMAND=\"__kivo_precmd;$PROMPT_COMMAND\"\n"
    "fi\n"
    "trap '__kivo_preexec' DEBUG";

}  // namespace

const std::vector<std::pair<std::string, std::string>>& ShellIntegration::artifactFiles(Shell shell) {
  static const std::vector<std::pair<std::string, std::string>> zsh{{".zshrc", zshrc},
                                                                    {".zprofile", chainedZshFile(".zprofile")},
                                                                    {".zlogin", chainedZshFile(".zlogin")},
                                                                    {".zshenv", chainedZshFile(".zshenv")}};
  static const std::vector<std::pair<std::string, std::string>> bash{{"kivo_bash_integration.sh", bashInit}};
  return shell == Shell::zsh ? zsh : bash;
}

}  // namespace kivo::kit_terminal_core
