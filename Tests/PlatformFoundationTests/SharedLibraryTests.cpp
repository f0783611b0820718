#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Platform/Foundation/SharedLibrary.hpp"

using kivo::platform::foundation::SharedLibrary;
using kivo::platform::foundation::SharedLibraryError;

TEST(SharedLibrary, BindsFunctionsByNameAndSaysWhichLibraryOrFunctionIsMissing) {
  const SharedLibrary libc("libc.so.6");
  decltype(&std::strlen) length = nullptr;
  libc.bind(length, "strlen");
  EXPECT_EQ(length("kivo"), 4u);

  const struct {
    const char* library;
    const char* function;
    std::string message;
  } failures[] = {
      {"libkivo-absent.so.9", "anything", "libkivo-absent.so.9 could not be loaded: "},
      {"libc.so.6", "kivo_absent_function", "libc.so.6 has no function kivo_absent_function"},
  };
  for (const auto& failure : failures) {
    try {
      const SharedLibrary library(failure.library);
      decltype(&std::strlen) function = nullptr;
      library.bind(function, failure.function);
      ADD_FAILURE() << failure.function << " bound from " << failure.library;
    } catch (const SharedLibraryError& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, failure.message.size()), failure.message) << error.what();
    }
  }
}
