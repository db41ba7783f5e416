#include "engines/htmlparser/date_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

using nsEmlComponents::DateData;

namespace {

DateData parsed(const std::string& text, bool expectValid = true) {
  std::string copy = text;  // parse splits its text in place
  DateData d;
  EXPECT_EQ(d.parse(copy.data()), expectValid) << text;
  return d;
}

TEST(DateData, FullDate) {
  DateData d = parsed("Mon, 2 Jan 2006 15:04:05 -0700");
  EXPECT_EQ(d.m_day, 2);
  EXPECT_EQ(d.m_month, 0);
  EXPECT_EQ(d.m_year, 106);
  EXPECT_EQ(d.m_hour, 15);
  EXPECT_EQ(d.m_minute, 4);
  EXPECT_EQ(d.m_second, 5);
  EXPECT_EQ(d.m_zoneOffset, -420);
  EXPECT_EQ(d.m_dayOfWeek, 1);
  EXPECT_STREQ(d.m_dayName, "Mon");
  EXPECT_STREQ(d.m_monthName, "Jan");
  EXPECT_EQ(d.m_obsolete, 0);
  EXPECT_EQ(d.m_valid, 1);
  EXPECT_EQ(d.m_noError, 1);
}

TEST(DateData, FormsAndFailures) {
  struct Case {
    const char* text;
    bool valid;
    int year;
    int zone;
    int obsolete;
  } cases[] = {
      {"2 Jan 2006 15:04:05 +0100", true, 106, 60, 0},
      {"Mon 2 Jan 2006 15:04 GMT", true, 106, 0, 1},        // no comma after the day name
      {"Thu, 1 Jan 49 00:00:00 +0000", true, 149, 0, 1},    // two-digit years
      {"Thu, 1 Jan 50 00:00:00 +0000", true, 50, 0, 1},
      {"1 jan 1900 00:00", true, 0, 0, 0},
      {"1 Jan 1899 00:00", false, 0, 0, 0},
      {"1 Jan 2020 10:00 EST", true, 120, -300, 1},
      {"1 Jan 2020 10:00 XYZ", true, 120, 0, 0},
      {"1 Jan 2020 10:00 +0200(CEST)", true, 120, 120, 0},
      {"32 Jan 2020", false, 0, 0, 0},
      {"Mon 2 Foo 2020", false, 0, 0, 0},
      {"Mon 2 @an 2020", false, 0, 0, 0},
      {"mON,\t2\rjAN\n2020 10:00", true, 120, 0, 0},  // any case, any blank or break between tokens
      {"Xyz, 2 Jan 2020", false, 0, 0, 0},
      {"2 Jan 2020 24:00", false, 0, 0, 0},
      {"2 Jan 2020 10:60", false, 0, 0, 0},
      {"2 Jan 2020 10", false, 0, 0, 0},
      {"2 Jan 2020 23:59:60", true, 120, 0, 0},
      {"2 Jan 2020 23:59:61", false, 0, 0, 0},
      {"2 Jan 20201", false, 0, 0, 0},
      {"2 Jan", true, 0, 0, 0},
      {"", true, 0, 0, 0},
      {"  \t\r\n ", true, 0, 0, 0},
      {"Tue, 3 Feb 2009 04:05:06 -0000 extra tokens ignored", true, 109, 0, 0},
  };
  for (const Case& c : cases) {
    DateData d = parsed(c.text, c.valid);
    EXPECT_EQ(d.m_valid, c.valid ? 1 : 0) << c.text;
    EXPECT_EQ(d.m_noError, c.valid ? 1 : 0) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(d.m_year, c.year) << c.text;
    EXPECT_EQ(d.m_zoneOffset, c.zone) << c.text;
    EXPECT_EQ(d.m_obsolete, c.obsolete) << c.text;
  }
  DateData d;
  EXPECT_FALSE(d.parse(nullptr));
  DateData noName = parsed("2 Jan 2006 15:04:05 -0700");
  EXPECT_EQ(noName.m_dayOfWeek, 0);
  EXPECT_STREQ(noName.m_dayName, "");
}

std::string rfc2822(time_t t, int zoneMinutes) {
  time_t shifted = t + zoneMinutes * 60;
  struct tm tm;
  gmtime_r(&shifted, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%d %b %Y %H:%M:%S", &tm);
  char zone[16];
  int a = zoneMinutes < 0 ? -zoneMinutes : zoneMinutes;
  std::snprintf(zone, sizeof zone, " %c%02d%02d", zoneMinutes < 0 ? '-' : '+', a / 60, a % 60);
  return std::string(buf) + zone;
}

TEST(DateData, AgeCountsTheZone) {
  time_t now = std::time(nullptr);
  int32_t age = 0;
  // One hour ago, written in UTC and in a zone seven hours behind: the same age.
  for (int zone : {0, -420, 330}) {
    DateData d = parsed(rfc2822(now - 3600, zone));
    ASSERT_EQ(d.getAgeMinutes(&age), 0);
    EXPECT_GE(age, 59) << zone;
    EXPECT_LE(age, 60) << zone;
  }
  DateData future = parsed(rfc2822(now + 7200, 0));
  ASSERT_EQ(future.getAgeMinutes(&age), 0);
  EXPECT_LT(age, -118);

  DateData invalid = parsed("32 Jan 2020", false);
  EXPECT_EQ(invalid.getAgeMinutes(&age), -12);
}

TEST(DateData, CompareAndMinutesBetween) {
  DateData a = parsed("2 Jan 2006 15:04:05 -0700");
  DateData b = parsed("2 Jan 2006 22:04:05 +0000");  // the same instant
  DateData c = parsed("2 Jan 2006 23:04:05 +0000");
  EXPECT_EQ(a.compare(b), 0);
  EXPECT_EQ(a.compare(c), -1);
  EXPECT_EQ(c.compare(a), 1);
  int32_t minutes = 0;
  EXPECT_EQ(c.minutesBetween(a, &minutes), 0);
  EXPECT_EQ(minutes, 60);
  DateData invalid = parsed("32 Jan 2020", false);
  EXPECT_EQ(a.compare(invalid), -2);
  EXPECT_EQ(a.minutesBetween(invalid, &minutes), -12);

  DateData copy;
  EXPECT_EQ(copy.copyFrom(a), 1);
  EXPECT_EQ(copy.m_zoneOffset, -420);
  struct tm t;
  a.toTm(&t);
  EXPECT_EQ(t.tm_hour, 15);
  EXPECT_EQ(t.tm_yday, 0);
  EXPECT_EQ(t.tm_isdst, 0);
  EXPECT_EQ(copy.reset(), 0);
  EXPECT_EQ(copy.m_valid, 0);
}

}  // namespace
