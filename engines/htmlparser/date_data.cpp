#include "engines/htmlparser/date_data.h"

#include <cstring>
#include <strings.h>

namespace nsEmlComponents {

namespace {

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
struct Zone {
  const char* name;
  int32_t hours;
};
const Zone kZones[] = {{"UT", 0},   {"GMT", 0},  {"EST", -5}, {"EDT", -4}, {"CST", -6},
                       {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};

// Index of a three-letter name in a table, compared without ASCII case; -1.
// The names start with a letter: the first bytes, compared first, rule out
// most names cheaply.
template <size_t N>
int findName(const char* const (&table)[N], const char* token, size_t length) {
  if (length != 3) return -1;
  for (size_t i = 0; i < N; ++i)
    if ((table[i][0] | 0x20) == (token[0] | 0x20) && strncasecmp(table[i], token, 3) == 0) return static_cast<int>(i);
  return -1;
}

// The leading decimal digits of a token (none: 0), saturating.
uint32_t decimalPrefix(const char* token) {
  uint64_t value = 0;
  for (; *token >= '0' && *token <= '9'; ++token) {
    value = value * 10 + static_cast<uint32_t>(*token - '0');
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}

// Next token of text split on " \t\n\r", terminated in place; null at the end.
char* nextToken(char*& cursor) {
  cursor += std::strspn(cursor, " \t\n\r");
  if (!*cursor) return nullptr;
  char* start = cursor;
  cursor += std::strcspn(cursor, " \t\n\r");
  if (*cursor) *cursor++ = '\0';
  return start;
}

}  // namespace

int32_t DateData::reset() {
  m_second = m_minute = m_hour = m_day = m_dayOfWeek = m_month = m_year = m_zoneOffset = 0;
  std::memset(m_monthName, 0, sizeof m_monthName);
  std::memset(m_dayName, 0, sizeof m_dayName);
  m_noError = 1;
  m_obsolete = 0;
  m_valid = 0;
  return 0;
}

uint8_t DateData::copyFrom(const DateData& other) {
  *this = other;
  return m_valid;
}

bool DateData::parse(char* text) {
  if (!text) return false;
  reset();
  auto fail = [this] {
    m_noError = 0;
    m_valid = 0;
    return false;
  };
  char* cursor = text;
  int position = 0;
  for (char* token = nextToken(cursor); token && position <= 5; token = nextToken(cursor), ++position) {
    size_t length = std::strlen(token);
    switch (position) {
      case 0: {
        if ((length == 4 && token[3] == ',') || length == 3) {
          int day = findName(kDays, token, 3);
          if (day < 0) return fail();
          m_dayOfWeek = day;
          std::memcpy(m_dayName, kDays[day], 4);
          if (length == 3) m_obsolete = 1;
          break;
        }
        uint32_t day = decimalPrefix(token);
        if (day < 1 || day > 31) return fail();
        m_day = static_cast<int32_t>(day);
        ++position;  // the day number is taken: go on with the month
        break;
      }
      case 1: {
        uint32_t day = decimalPrefix(token);
        if (day < 1 || day > 31) return fail();
        m_day = static_cast<int32_t>(day);
        break;
      }
      case 2: {
        int month = findName(kMonths, token, length);
        if (month < 0) return fail();
        m_month = month;
        std::memcpy(m_monthName, kMonths[month], 4);
        break;
      }
      case 3: {
        uint32_t year = decimalPrefix(token);
        if (length == 4) {
          if (year < 1900) return fail();
        } else if (length == 2) {
          m_obsolete = 1;
          year += year < 50 ? 2000 : 1900;
        } else {
          return fail();
        }
        m_year = static_cast<int32_t>(year - 1900);
        break;
      }
      case 4: {
        char* minute = std::strchr(token, ':');
        if (!minute) return fail();
        *minute++ = '\0';
        char* second = std::strchr(minute, ':');
        if (second) *second++ = '\0';
        uint32_t h = decimalPrefix(token), m = decimalPrefix(minute), s = second ? decimalPrefix(second) : 0;
        if (h > 23 || m > 59 || s > 60) return fail();
        m_hour = static_cast<int32_t>(h);
        m_minute = static_cast<int32_t>(m);
        m_second = static_cast<int32_t>(s);
        break;
      }
      case 5: {
        if (char* comment = std::strchr(token, '(')) *comment = '\0';
        length = std::strlen(token);
        if (length == 5 && (token[0] == '+' || token[0] == '-')) {
          char hours[3] = {token[1], token[2], 0}, minutes[3] = {token[3], token[4], 0};
          uint32_t hh = decimalPrefix(hours), mm = decimalPrefix(minutes);
          if (hh <= 99 && mm < 60) {
            int32_t offset = static_cast<int32_t>(60 * hh + mm);
            m_zoneOffset = token[0] == '-' ? -offset : offset;
          }
          break;
        }
        for (const Zone& z : kZones)
          if (strcasecmp(z.name, token) == 0) {
            m_zoneOffset = 60 * z.hours;
            m_obsolete = 1;
            break;
          }
        break;
      }
    }
  }
  m_noError = 1;
  m_valid = 1;
  return true;
}

void DateData::toTm(struct tm* out) const {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->tm_sec = m_second;
  out->tm_min = m_minute;
  out->tm_hour = m_hour;
  out->tm_mday = m_day;
  out->tm_mon = m_month;
  out->tm_year = m_year;
  out->tm_wday = m_dayOfWeek;
}

// The date is read in its own zone: the same message has the same age on
// every server, whatever the server's local time zone.
bool DateData::toEpoch(int64_t* seconds) const {
  if (!m_valid) return false;
  struct tm t;
  toTm(&t);
  time_t utc = timegm(&t);
  if (utc == static_cast<time_t>(-1)) return false;
  *seconds = static_cast<int64_t>(utc) - static_cast<int64_t>(m_zoneOffset) * 60;
  return true;
}

int32_t DateData::getAgeMinutes(int32_t* minutes) const {
  int64_t date;
  time_t now = std::time(nullptr);
  if (!minutes || now == static_cast<time_t>(-1) || !toEpoch(&date)) return -12;
  *minutes = static_cast<int32_t>((static_cast<int64_t>(now) - date) / 60);
  return 0;
}

int32_t DateData::compare(const DateData& other) const {
  int64_t a, b;
  if (!toEpoch(&a) || !other.toEpoch(&b)) return -2;
  return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t DateData::minutesBetween(const DateData& other, int32_t* minutes) const {
  int64_t a, b;
  if (!minutes || !toEpoch(&a) || !other.toEpoch(&b)) return -12;
  *minutes = static_cast<int32_t>((a - b) / 60);
  return 0;
}

}  // namespace nsEmlComponents
