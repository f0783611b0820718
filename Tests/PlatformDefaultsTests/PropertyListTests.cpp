/*
 * Checks property lists from several sides: values go through the binary writer and back through
 * the parser, hand-made XML and binary documents go to the parser alone, and text that is not
 * valid goes to the writer alone. The last test takes the same round trip through a file. Results
 * are compared as whole DefaultsValue objects. A refusal shows as PropertyListError, except that a
 * file which does not exist gives a filesystem_error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PlatformDefaultsTests/DefaultsValuePrinter.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::platform::defaults {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// Builds a UTC time point by adding the parts to midnight of the day, so nothing depends on the
// machine's time zone.
DefaultsDate utc(int year, unsigned month, unsigned day, hours h = hours(0), minutes m = minutes(0),
                 seconds s = seconds(0), microseconds us = microseconds(0)) {
  return sys_days(std::chrono::year(year) / month / day) + h + m + s + us;
}

// Lets tests write bytes as plain numbers; the cast keeps the low eight bits of each.
DefaultsData bytes(std::initializer_list<unsigned> values) {
  DefaultsData data;
  for (unsigned value : values) data.push_back(static_cast<std::byte>(value));
  return data;
}

TEST(PropertyList, EveryKindOfValueSurvivesTheBinaryFormat) {
  const DefaultsValue values[] = {
      true,
      false,
      0,
      1,
      -1,
      255,
      256,
      65536,
      std::int64_t{1} << 32,
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
      0.0,
      -2.5,
      0.1,
      1e300,
      "",
      "plain",
      "h\xc3\xa9llo \xf0\x9f\x98\x80 \xe4\xb8\xad",  // beyond ASCII and beyond the 16-bit range
      std::string(1000, 'x'),
      DefaultsData{},
      bytes({0, 1, 0xff, 0}),
      utc(2001, 1, 1),  // the format's reference date
      utc(1970, 1, 1),
      utc(2000, 12, 31, hours(23), minutes(59), seconds(59), microseconds(500000)),  // within a second before it
      utc(1969, 7, 20, hours(20), minutes(17), seconds(40), microseconds(123457)),
      utc(2024, 2, 29, hours(12), minutes(0), seconds(0), microseconds(1)),
      utc(2150, 6, 1, hours(8), minutes(30), seconds(15), microseconds(999999)),  // beyond 32-bit seconds
      DefaultsArray{},
      DefaultsArray{1, "two", DefaultsArray{3.5, DefaultsDictionary{{"four", false}}}},
      DefaultsDictionary{},
      DefaultsDictionary{{"plugin.a", true}, {"cl\xc3\xa9", DefaultsDictionary{{"n", -7}}}, {"", "empty key"}},
  };
  // Each value is tried as the top object and then twice inside an array in a dictionary, so
  // references between objects and a repeated value are covered as well.
  for (const auto& value : values) {
    SCOPED_TRACE(::testing::PrintToString(value));
    EXPECT_EQ(parsePropertyList(serializeBinaryPropertyList(value)), value);
    const DefaultsValue wrapped = DefaultsDictionary{{"key", DefaultsArray{value, value}}};
    EXPECT_EQ(parsePropertyList(serializeBinaryPropertyList(wrapped)), wrapped);
  }
}

TEST(PropertyList, DatesKeepMicrosecondsAndDropFinerParts) {
  // 123456789 ns is 123456 us and 789 ns; the 789 ns are cut off, not rounded up to 123457 us.
  const DefaultsDate date = utc(2023, 5, 6) + nanoseconds(123456789);
  EXPECT_EQ(parsePropertyList(serializeBinaryPropertyList(date)),
            DefaultsValue(utc(2023, 5, 6) + microseconds(123456)));
}

TEST(PropertyList, ReadsTheXmlFormat) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>flag</key><true/>
	<key>off</key><false/>
	<key>count</key><integer>-42</integer>
	<key>ratio</key><real>0.25</real>
	<key>name</key><string>caf&#233; &amp; co</string>
	<key>blob</key><data>AAH/</data>
	<key>when</key><date>2020-01-02T03:04:05Z</date>
	<key>list</key><array><integer>1</integer><string>b</string></array>
	<key>nested</key><dict><key>inner</key><false/></dict>
</dict>
</plist>
)";
  // The character reference 233 is U+00E9, two bytes in UTF-8, and the date's Z makes it UTC.
  const DefaultsValue expected = DefaultsDictionary{
      {"flag", true},
      {"off", false},
      {"count", -42},
      {"ratio", 0.25},
      {"name", "caf\xc3\xa9 & co"},
      {"blob", bytes({0, 1, 0xff})},
      {"when", utc(2020, 1, 2, hours(3), minutes(4), seconds(5))},
      {"list", DefaultsArray{1, "b"}},
      {"nested", DefaultsDictionary{{"inner", false}}},
  };
  EXPECT_EQ(parsePropertyList(xml), expected);
}

TEST(PropertyList, RefusesDocumentsItCannotRepresent) {
  const std::string valid = serializeBinaryPropertyList(DefaultsDictionary{{"a", true}, {"b", "text"}});
  // A binary list ends with a 32-byte trailer, so cutting ten bytes damages the part the reader
  // needs to find anything. The large integer is 2^64 - 5, whose bits read as a signed 64-bit
  // number would be -5.
  const std::string documents[] = {
      "",
      "not a property list",
      valid.substr(0, valid.size() - 10),
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><true/>",
      // an unsigned integer beyond the signed 64-bit range must not come back negative
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><integer>18446744073709551611</integer></plist>",
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document);
    EXPECT_THROW(parsePropertyList(document), PropertyListError);
  }
}

// libplist ends the process on a dictionary key holding a NUL, which a binary document's UTF-16
// string can carry: such a document is refused instead, at the top and nested, while a UTF-16 key
// without a NUL and a NUL in a UTF-16 value are read.
TEST(PropertyList, RefusesABinaryDictionaryKeyHoldingANUL) {
  // The s suffix is needed on these literals: as plain C strings they would end at their first
  // NUL.
  const std::string trailer = "\0\0\0\0\0\0\x01\x01"s;
  // Builds the middle of the trailer: the number of objects as an eight-byte big-endian integer,
  // then eight zero bytes that name object 0 as the top one. The eight bytes appended after it
  // give the start of the offset table. In topKey that is 0x11: 8 header bytes and 9 bytes of
  // objects come first. Adding or removing a byte in an object means adjusting the offsets behind
  // it and this position.
  const auto count = [](char objects) { return "\0\0\0\0\0\0\0"s + objects + std::string(8, '\0'); };
  // {"é\0": true} and {"ok": {"é\0x": [1]}}, as a binary writer lays them out.
  const std::string topKey = "bplist00\xd1\x01\x02\x62\x00\xe9\x00\x00\x09\x08\x0b\x10"s + trailer + count('\x03') +
                             "\0\0\0\0\0\0\0\x11"s;
  const std::string nestedKey =
      "bplist00\xd1\x01\x02Rok\xd1\x03\x04\x63\x00\xe9\x00\x00\x00x\xa1\x05\x10\x01\x08\x0b\x0e\x11\x18\x1a"s +
      trailer + count('\x06') + "\0\0\0\0\0\0\0\x1c"s;
  EXPECT_THROW(parsePropertyList(topKey), PropertyListError);
  EXPECT_THROW(parsePropertyList(nestedKey), PropertyListError);

  // The same layouts with the NUL turned into "!": read as they stand.
  std::string topKeyWithout = topKey;
  // Index 15 is the low byte of the key's second UTF-16 unit: 8 header bytes, 3 for the
  // dictionary, 1 string marker, 2 for the first unit and the high byte of the second come before
  // it.
  topKeyWithout[15] = '!';
  EXPECT_EQ(parsePropertyList(topKeyWithout), (DefaultsDictionary{{"\xc3\xa9!", true}}));
  // {"b": "é\0"}: a value may hold the NUL.
  const std::string valueWithNUL =
      "bplist00\xd1\x01\x02\x51\x62\x62\x00\xe9\x00\x00\x08\x0b\x0d"s + trailer + count('\x03') +
      "\0\0\0\0\0\0\0\x12"s;
  EXPECT_EQ(parsePropertyList(valueWithNUL), (DefaultsDictionary{{"b", "\xc3\xa9\0"s}}));
}

TEST(PropertyList, RefusesTextThatWouldBeWrittenWrong) {
  // The faults sit in plain strings, in a dictionary key and in an array item, so the check has to
  // reach every level and keys as well as values. The string with the NUL needs its suffix to keep
  // what follows the NUL.
  const DefaultsValue values[] = {
      "bad \xff byte",
      "nul\0inside"s,
      "\xed\xa0\x80",  // an encoded surrogate
      "\xc0\xaf",      // an overlong form
      "cut \xe4\xb8",  // a truncated sequence
      DefaultsDictionary{{"bad key \xfe", true}},
      DefaultsArray{"fine", "bad \x80"},
  };
  for (const auto& value : values) {
    SCOPED_TRACE(::testing::PrintToString(value));
    EXPECT_THROW(serializeBinaryPropertyList(value), PropertyListError);
  }
}

TEST(PropertyListFile, WritesABinaryFileAtomicallyAndReadsItBack) {
  auto directory = kivo::test::makeTempDirectory("plist-file");
  const auto file = directory / "plugin-enabled-overrides.plist";
  const DefaultsValue overrides =
      DefaultsDictionary{{"com.vorlane.kivo.plugin.a", true}, {"com.vorlane.kivo.plugin.b", false}};

  writePropertyListFile(file, overrides);

  // The first eight bytes show that the binary format was chosen, since the reader would accept
  // XML too.
  EXPECT_EQ(paths::readFile(file).substr(0, 8), "bplist00");
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // The mask drops the file type bits and keeps the permission bits, so the file must be readable
  // and writable by its owner and by nobody else.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(readPropertyListFile(file), overrides);

  // The value is refused before the existing file is replaced, so a caller that catches the error
  // still has the previous contents on disk.
  EXPECT_THROW(writePropertyListFile(file, "bad \xff"), PropertyListError);
  EXPECT_EQ(readPropertyListFile(file), overrides);  // untouched by the failed write
  // The two kinds of failure stay apart: a missing file is a filesystem_error, while a file that
  // exists but does not parse is a PropertyListError.
  EXPECT_THROW(readPropertyListFile(directory / "missing.plist"), std::filesystem::filesystem_error);
  paths::writeFileAtomically(file, "garbage");
  EXPECT_THROW(readPropertyListFile(file), PropertyListError);
}

}  // namespace
}  // namespace kivo::platform::defaults
