#include "platform/host/host_local_time.h"

#include "platform/host/host_syscalls.h"
#include "platform/host/host_text.h"

namespace {

// A zone file: its transitions, the type that holds from each, and the
// types' offsets, kept in the file's own big-endian form inside ZoneData.
// Debian's largest zone files are about 4 KB.
uint8_t ZoneData[32768];
const uint8_t* Transitions;  // count entries of width bytes
const uint8_t* TransitionTypes;
const uint8_t* Types;        // 6 bytes each: offset (4), isdst, name index
uint32_t TransitionCount;
uint32_t TypeCount;
uint32_t TransitionWidth;
bool Loaded;

// A POSIX zone string: the standard offset, and the summer time with the
// rules of its start and end (TZ=CET-1CEST,M3.5.0,M10.5.0/3, or the string
// at the end of a zone file, which holds past its last transition).
struct Rule {
    char kind;  // 'J' (day 1 to 365, never Feb 29), 'D' (day 0 to 365), 'M'
    int32_t month, week, day;
    int32_t time;  // seconds past local midnight
};
struct PosixZone {
    int32_t standard;  // offsets east of UTC
    int32_t summer;
    bool hasSummer;
    Rule start, end;
};
PosixZone Posix;
bool ReadPosixZone(const char* s, PosixZone& z);
bool HavePosix;  // Posix applies past the last transition (or alone)
char Footer[128];

uint32_t Big32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

int64_t TransitionAt(uint32_t i) {
    const uint8_t* p = Transitions + i * TransitionWidth;
    if (TransitionWidth == 4) return static_cast<int32_t>(Big32(p));
    return static_cast<int64_t>(static_cast<uint64_t>(Big32(p)) << 32 | Big32(p + 4));
}

int32_t TypeOffset(uint32_t type) {
    if (type >= TypeCount) return 0;
    return static_cast<int32_t>(Big32(Types + type * 6));
}

// The file's header counts; false when p does not start a zone header that
// fits into the size bytes left.
struct Counts {
    uint32_t isUt, isStd, leap, time, type, chars;
    size_t DataSize(uint32_t timeWidth) const {
        return size_t{time} * timeWidth + time + size_t{type} * 6 + chars + size_t{leap} * (timeWidth + 4) + isStd +
               isUt;
    }
};

bool ReadHeader(const uint8_t* p, size_t size, Counts& c) {
    if (size < 44 || !text::StartsWith(reinterpret_cast<const char*>(p), "TZif", 4)) return false;
    c = Counts{Big32(p + 20), Big32(p + 24), Big32(p + 28), Big32(p + 32), Big32(p + 36), Big32(p + 40)};
    return c.time < 100000 && c.type < 256 && c.type > 0 && c.chars < 100000 && c.leap < 100000 &&
           c.isStd < 256 && c.isUt < 256;
}

bool UseZoneFile(size_t size) {
    Counts c;
    if (!ReadHeader(ZoneData, size, c)) return false;
    const uint8_t* data = ZoneData + 44;
    uint32_t width = 4;
    if (ZoneData[4] >= '2') {
        // The 64-bit block follows the 32-bit one; it alone covers all dates.
        const size_t skip = 44 + c.DataSize(4);
        if (skip > size || !ReadHeader(ZoneData + skip, size - skip, c)) return false;
        data = ZoneData + skip + 44;
        width = 8;
    }
    if (static_cast<size_t>(data - ZoneData) + c.DataSize(width) > size) return false;
    Transitions = data;
    TransitionWidth = width;
    TransitionCount = c.time;
    TransitionTypes = data + size_t{c.time} * width;
    Types = TransitionTypes + c.time;
    TypeCount = c.type;
    for (uint32_t i = 0; i < c.time; ++i)
        if (TransitionTypes[i] >= c.type) return false;
    // Version 2 and later end with "\n" POSIX-STRING "\n".
    const uint8_t* footer = data + c.DataSize(width);
    const uint8_t* end = ZoneData + size;
    if (width == 8 && footer < end && *footer == '\n') {
        size_t n = 0;
        for (++footer; footer < end && *footer != '\n' && n + 1 < sizeof Footer; ++footer) Footer[n++] = static_cast<char>(*footer);
        Footer[n] = 0;
        HavePosix = n > 0 && ReadPosixZone(Footer, Posix);
    }
    return true;
}

bool LoadZoneFile(const char* path) {
    const long fd = sys::OpenAt(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t size = 0;
    for (;;) {
        const long r = sys::Read(static_cast<int>(fd), ZoneData + size, sizeof ZoneData - size);
        if (r == -sys::EINTR) continue;
        if (r <= 0) break;
        size += static_cast<size_t>(r);
        if (size == sizeof ZoneData) break;
    }
    sys::Close(static_cast<int>(fd));
    return size < sizeof ZoneData && UseZoneFile(size);
}

// [+-]hh[:mm[:ss]] into seconds; hours up to 167 (rule times may be
// negative or past 24 hours). False when there is no number.
bool ReadClock(const char*& s, int32_t& seconds) {
    int sign = 1;
    if (*s == '+' || *s == '-') sign = *s++ == '-' ? -1 : 1;
    int32_t parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && *s != ':') break;
        if (i > 0) ++s;
        if (*s < '0' || *s > '9') return false;
        while (*s >= '0' && *s <= '9') parts[i] = parts[i] * 10 + (*s++ - '0');
        if (parts[i] > 167) return false;
    }
    seconds = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return true;
}

bool ReadName(const char*& s) {
    if (*s == '<') {
        while (*s && *s != '>') ++s;
        if (*s != '>') return false;
        ++s;
        return true;
    }
    const char* start = s;
    while ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z')) ++s;
    return s - start >= 3;
}

bool ReadNumber(const char*& s, int32_t& n) {
    if (*s < '0' || *s > '9') return false;
    n = 0;
    while (*s >= '0' && *s <= '9' && n < 1000) n = n * 10 + (*s++ - '0');
    return true;
}

bool ReadRule(const char*& s, Rule& r) {
    r = Rule{'D', 0, 0, 0, 2 * 3600};
    if (*s == 'J') {
        ++s;
        r.kind = 'J';
        if (!ReadNumber(s, r.day) || r.day < 1 || r.day > 365) return false;
    } else if (*s == 'M') {
        ++s;
        r.kind = 'M';
        if (!ReadNumber(s, r.month) || *s++ != '.' || !ReadNumber(s, r.week) || *s++ != '.' ||
            !ReadNumber(s, r.day) || r.month < 1 || r.month > 12 || r.week < 1 || r.week > 5 || r.day > 6)
            return false;
    } else if (!ReadNumber(s, r.day) || r.day > 365) {
        return false;
    }
    if (*s == '/') return ReadClock(++s, r.time);
    return true;
}

// std offset [dst [offset] [,start[/time],end[/time]]]; the offsets count
// west of Greenwich. Without rules, summer time follows the US rules.
bool ReadPosixZone(const char* s, PosixZone& z) {
    int32_t west;
    if (!ReadName(s) || !ReadClock(s, west)) return false;
    z = PosixZone{-west, -west, false, {'M', 3, 2, 0, 7200}, {'M', 11, 1, 0, 7200}};
    if (*s == 0) return true;
    if (!ReadName(s)) return false;
    z.hasSummer = true;
    z.summer = z.standard + 3600;
    if (*s != ',' && *s != 0) {
        if (!ReadClock(s, west)) return false;
        z.summer = -west;
    }
    if (*s == 0) return true;
    return *s == ',' && ReadRule(++s, z.start) && *s == ',' && ReadRule(++s, z.end) && *s == 0;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

HostCivilTime CivilFromSeconds(int64_t t) {
    int64_t days = t / 86400;
    int64_t rest = t % 86400;
    if (rest < 0) rest += 86400, --days;
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    HostCivilTime c;
    c.year = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
    c.month = static_cast<int32_t>(m);
    c.day = static_cast<int32_t>(d);
    c.hour = static_cast<int32_t>(rest / 3600);
    c.minute = static_cast<int32_t>(rest / 60 % 60);
    c.second = static_cast<int32_t>(rest % 60);
    return c;
}

bool Leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Seconds from 1970 to the local moment that rule names in year.
int64_t RuleMoment(const Rule& r, int64_t year) {
    int64_t days;
    if (r.kind == 'J') {
        days = DaysFromCivil(year, 1, 1) + r.day - 1 + (Leap(year) && r.day >= 60);
    } else if (r.kind == 'D') {
        days = DaysFromCivil(year, 1, 1) + r.day;
    } else {
        static const uint8_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int64_t first = DaysFromCivil(year, r.month, 1);
        const int64_t weekday = ((first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
        int64_t day = (r.day - weekday + 7) % 7 + 7 * (r.week - 1);
        const int64_t length = lengths[r.month - 1] + (r.month == 2 && Leap(year));
        while (day >= length) day -= 7;
        days = first + day;
    }
    return days * 86400 + r.time;
}

int32_t PosixOffsetAt(int64_t utc) {
    const PosixZone& z = Posix;
    if (!z.hasSummer) return z.standard;
    const int64_t year = CivilFromSeconds(utc + z.standard).year;
    const int64_t start = RuleMoment(z.start, year) - z.standard;  // as standard time says it
    const int64_t end = RuleMoment(z.end, year) - z.summer;        // as summer time says it
    const bool summer = start < end ? utc >= start && utc < end : !(utc >= end && utc < start);
    return summer ? z.summer : z.standard;
}

// The offset east of UTC in force at utc.
int32_t OffsetAt(int64_t utc) {
    if (TypeCount == 0) return HavePosix ? PosixOffsetAt(utc) : 0;
    if (HavePosix && TransitionCount > 0 && utc >= TransitionAt(TransitionCount - 1)) return PosixOffsetAt(utc);
    if (TransitionCount == 0 || utc < TransitionAt(0)) return TypeOffset(0);
    uint32_t low = 0, high = TransitionCount;  // TransitionAt(low) <= utc
    while (high - low > 1) {
        const uint32_t mid = low + (high - low) / 2;
        if (TransitionAt(mid) <= utc) low = mid;
        else high = mid;
    }
    return TypeOffset(TransitionTypes[low]);
}

}  // namespace

void HostLoadLocalZone(const char* tz) {
    Loaded = true;
    TypeCount = 0;
    TransitionCount = 0;
    HavePosix = false;
    if (!tz) {
        LoadZoneFile("/etc/localtime");
        return;
    }
    if (*tz == ':') ++tz;
    if (*tz == 0) return;
    if (*tz == '/') {
        LoadZoneFile(tz);
        return;
    }
    char path[512];
    text::Builder(path, sizeof path).Put("/usr/share/zoneinfo/").Put(tz);
    if (text::Length(tz) < 400 && LoadZoneFile(path)) return;
    HavePosix = ReadPosixZone(tz, Posix);
}

bool HostLocalZoneLoaded() { return Loaded; }

int64_t HostLocalToUtc(const HostCivilTime& local) {
    const int64_t asUtc = DaysFromCivil(local.year, local.month, local.day) * 86400 + local.hour * 3600 +
                          local.minute * 60 + local.second;
    // Two steps find the instant whose offset maps it to the local time;
    // where none does (a skipped hour) the second step takes the offset in
    // force before the change.
    int64_t t = asUtc - OffsetAt(asUtc);
    t = asUtc - OffsetAt(t);
    return t;
}

HostCivilTime HostUtcToLocal(int64_t utc) { return CivilFromSeconds(utc + OffsetAt(utc)); }
