// Local time from the zone files and POSIX zone strings against the C
// library's mktime and localtime_r under the same TZ, over every month of
// the years a DOS date can hold.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/host/host_local_time.h"

namespace {

// Checks conversions between local time and UTC, using the C library as the reference. Each zone
// is given to both sides, then local times are converted to UTC and a long run of UTC instants
// back to local time, and the results must be equal. Two further tests use fixed numbers instead:
// one for the hours a clock change skips or repeats, one for zone names that yield no data. Zones
// whose data is not installed are skipped.
bool HaveZone(const std::string& name) { return access(("/usr/share/zoneinfo/" + name).c_str(), R_OK) == 0; }

// Both sides must be switched together. localtime_r is not required to read TZ again by itself, so
// tzset is called here.
void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
    HostLoadLocalZone(tz);
}

time_t LibcLocalToUtc(int y, int mo, int d, int h, int mi, int s) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 leaves it to mktime to find out whether summer time applies.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

class ZoneAgainstLibc : public ::testing::TestWithParam<const char*> {};

// Noon and half past eleven at night: no zone changes its offset then.
TEST_P(ZoneAgainstLibc, LocalToUtcAndBackAgreeWithMktimeAndLocaltime) {
    const std::string tz = GetParam();
    const std::string file = tz[0] == ':' ? tz.substr(1) : tz;
    // A slash alone does not make a file name, since a rule such as M10.5.0/3 has one too; the
    // comma tells them apart. "UTC" and "EST5" have no slash and are not skipped.
    const bool zoneFile = tz.find('/') != std::string::npos && tz.find(',') == std::string::npos;
    if (zoneFile && access(file.c_str(), R_OK) != 0 && !HaveZone(file))
        GTEST_SKIP() << "no zone data for " << tz << " (tzdata is not installed)";
    UseZone(tz.c_str());
    for (int year = 1980; year <= 2107; ++year)
        for (int month = 1; month <= 12; ++month)
            for (int day : {1, 15, 28})
                for (auto [h, m] : {std::pair{12, 0}, std::pair{23, 30}}) {
                    const HostCivilTime local{year, month, day, h, m, 58};
                    ASSERT_EQ(HostLocalToUtc(local), LibcLocalToUtc(year, month, day, h, m, 58))
                        << tz << " " << year << "-" << month << "-" << day << " " << h << ":" << m;
                }
    // Runs from the start of 1980 to the start of 2108, UTC. The step of 22623 seconds does not
    // divide a day, so the time of day keeps shifting and instants near clock changes are reached
    // as well.
    for (time_t t = 315532800; t < 4354819200; t += 6 * 3600 + 17 * 60 + 3) {
        struct tm want;
        localtime_r(&t, &want);
        const HostCivilTime got = HostUtcToLocal(t);
        ASSERT_EQ((std::array{got.year, got.month, got.day, got.hour, got.minute, got.second}),
                  (std::array{want.tm_year + 1900, want.tm_mon + 1, want.tm_mday, want.tm_hour, want.tm_min,
                              want.tm_sec}))
            << tz << " at " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneAgainstLibc,
                         ::testing::Values("Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                                           "Asia/Kolkata", ":/usr/share/zoneinfo/America/Sao_Paulo", "UTC",
                                           "EST5", "<+0530>-5:30", "JST-9", "CET-1CEST,M3.5.0,M10.5.0/3",
                                           "AEST-10AEDT,M10.1.0,M4.1.0/3", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
                                           "ABC3DEF,J60,J300/1:30", "XYZ-2XDT-3,59/25,299/-1"));

// Both 2021 results are 01:30 UTC, which is 02:30 at +1. For the March date that instant reads
// 03:30 on a Berlin clock.
TEST(LocalTime, SkippedAndRepeatedHoursTakeTheDocumentedOffset) {
    if (!HaveZone("Europe/Berlin")) GTEST_SKIP() << "no zone data (tzdata is not installed)";
    HostLoadLocalZone("Europe/Berlin");
    // 2021-03-28 02:30 does not exist: read with CET (+1), the offset before.
    EXPECT_EQ(HostLocalToUtc({2021, 3, 28, 2, 30, 0}), 1616895000);
    // 2021-10-31 02:30 occurs twice: the later one, CET.
    EXPECT_EQ(HostLocalToUtc({2021, 10, 31, 2, 30, 0}), 1635643800);
    // Past the last listed transition (2037) the zone's rule goes on.
    EXPECT_EQ(HostLocalToUtc({2100, 7, 15, 12, 0, 0}) - HostLocalToUtc({2100, 1, 15, 12, 0, 0}),
              std::int64_t{181} * 86400 - 3600);
}

TEST(LocalTime, NoZoneDataOrAnEmptyTzIsUtc) {
    for (const char* tz : {"", ":", "/nonexistent/zone", "No/Such_Zone", ":/etc/hostname"}) {
        HostLoadLocalZone(tz);
        // Two seconds before 2000-03-01 in UTC, so the leap day of 2000 must be counted.
        EXPECT_EQ(HostLocalToUtc({2000, 2, 29, 23, 59, 58}), 951868798) << tz;
        const HostCivilTime c = HostUtcToLocal(4102444799);  // 2099-12-31 23:59:59
        EXPECT_EQ((std::array{c.year, c.month, c.day, c.hour, c.minute, c.second}),
                  (std::array{2099, 12, 31, 23, 59, 59}))
            << tz;
    }
}

}  // namespace
