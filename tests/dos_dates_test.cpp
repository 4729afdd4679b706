// Packed DOS dates: which fields name a moment (the calendar's leap years,
// the century rule among them), and the host services' stamps, which hold
// no year before 1980, as the search record carries them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "format/dos_date.h"
#include "platform/dos_services.h"
#include "platform/host/host_dos_dates.h"
#include "platform/host/host_local_time.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint16_t PackDate(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr uint16_t PackTime(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

TEST(DosDates, OnlyMomentsOfTheCalendarAreValid) {
    struct Case {
        uint16_t date, time;
        bool valid;
        const char* what;
    };
    const Case cases[] = {
        {PackDate(1980, 1, 1), PackTime(0, 0, 0), true, "the first moment DOS holds"},
        {PackDate(2107, 12, 31), PackTime(23, 59, 58), true, "the last"},
        {PackDate(2000, 2, 29), 0, true, "29 February 2000 (divisible by 400)"},
        {PackDate(2100, 2, 29), 0, false, "29 February 2100 (a century, not divisible by 400)"},
        {PackDate(2100, 2, 28), 0, true, "28 February 2100"},
        {PackDate(2104, 2, 29), 0, true, "29 February 2104"},
        {PackDate(1981, 2, 29), 0, false, "29 February of a common year"},
        {PackDate(1990, 2, 30), 0, false, "30 February"},
        {PackDate(1990, 4, 31), 0, false, "31 April"},
        {PackDate(1990, 0, 1), 0, false, "month 0"},
        {PackDate(1990, 13, 1), 0, false, "month 13"},
        {PackDate(1990, 1, 0), 0, false, "day 0"},
        {PackDate(1990, 1, 1), PackTime(24, 0, 0), false, "hour 24"},
        {PackDate(1990, 1, 1), PackTime(23, 60, 0), false, "minute 60"},
        {PackDate(1990, 1, 1), static_cast<uint16_t>(PackTime(23, 59, 0) | 30), false, "second 60"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DosDateTimeIsValid(UnpackDosDateTime(c.date, c.time)), c.valid) << c.what;
}

// The time in the low half, the date in the high half.
constexpr uint32_t Stamp(uint16_t date, uint16_t time) { return uint32_t{date} << 16 | time; }

TEST(DosDates, HostStampsBefore1980KeepMonthAndDayIn1980) {
    struct Case {
        HostCivilTime civil;
        uint32_t stamp;
    };
    const Case cases[] = {
        {{1980, 1, 1, 0, 0, 0}, Stamp(PackDate(1980, 1, 1), 0)},
        {{2107, 12, 31, 23, 59, 59}, Stamp(PackDate(2107, 12, 31), PackTime(23, 59, 58))},
        {{1979, 12, 31, 23, 59, 58}, Stamp(PackDate(1980, 12, 31), PackTime(23, 59, 58))},
        {{1970, 1, 1, 0, 0, 0}, Stamp(PackDate(1980, 1, 1), 0)},
        {{1901, 6, 15, 12, 34, 56}, Stamp(PackDate(1980, 6, 15), PackTime(12, 34, 56))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostCivilToDos(c.civil), c.stamp) << c.civil.year << "-" << c.civil.month << "-" << c.civil.day;
}

uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// The search record the find-first service leaves: attribute, the file's
// time stamp (a file from before 1980 in 1980), size and name.
TEST(DosDates, TheSearchRecordHoldsTheFilesStampSizeAndName) {
    HostLoadLocalZone("UTC0");
    sfxtest::TempFolder folder("sfx-dates");
    struct Case {
        const char* name;
        int64_t modified;  // seconds since 1970, UTC
        mode_t mode;
        uint32_t stamp;
        uint8_t attribute;
    };
    const Case cases[] = {
        {"NEW.TXT", 1700000000, 0644, Stamp(PackDate(2023, 11, 14), PackTime(22, 13, 20)), DosAttributeArchive},
        {"OLD.TXT", 171894896, 0444, Stamp(PackDate(1980, 6, 13), PackTime(12, 34, 56)), DosAttributeReadOnly},
    };
    uint32_t size = 1234;
    for (const auto& c : cases) {
        const auto path = folder / c.name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        const timespec times[2] = {{0, UTIME_OMIT}, {c.modified, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);

        uint8_t record[DosSearchRecordSize + 8];
        std::fill(std::begin(record), std::end(record), 0xCC);
        void* saved = DosGetTransferAddress();
        DosSetTransferAddress(record);
        const DosResult r = DosFindFirst(path.c_str(), DosAttributeReadOnly | DosAttributeHidden | DosAttributeSystem);
        DosSetTransferAddress(saved);
        ASSERT_FALSE(r.carry) << c.name;
        EXPECT_EQ(record[DosFoundAttribute], c.attribute) << c.name;
        EXPECT_EQ(Get32(record + DosFoundTime), c.stamp) << c.name;
        EXPECT_EQ(Get32(record + DosFoundSize), size) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + DosFoundName)), c.name);
        EXPECT_EQ(record[DosSearchRecordSize], 0xCC) << c.name << ": written beyond the record";
        size += 1000;
    }
}

}  // namespace
