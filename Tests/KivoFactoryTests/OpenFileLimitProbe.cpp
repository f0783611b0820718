// open-file-limit-probe <soft> <hard|keep>: starts with those RLIMIT_NOFILE limits, raises the
// limit to 10240 as the host's boot does, and prints the soft limit then in effect.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KivoFactory/BootstrapEnvironment.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  rlimit limits{};
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return 3;
  limits.rlim_cur = std::strtoull(argv[1], nullptr, 10);
  if (std::strcmp(argv[2], "keep") != 0) limits.rlim_max = std::strtoull(argv[2], nullptr, 10);
  if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) return 4;

  kivo::kivo_factory::BootstrapEnvironment::raiseOpenFileLimit(10240);

  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return 5;
  std::printf("%llu\n", static_cast<unsigned long long>(limits.rlim_cur));
  return 0;
}
