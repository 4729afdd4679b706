// Local time without a C library, for the DOS dates that the stub stamps on
// files and reads back: a civil date and time in the local zone to seconds
// since 1970 (UTC) and back.
//
// The zone comes from TZ as the C library reads it: ":PATH" or an absolute
// path names a zone file, another word a zone under /usr/share/zoneinfo
// (TZ=Europe/Berlin); a word that names no zone file is read as a POSIX
// zone string (UTC0, EST5, CET-1CEST,M3.5.0,M10.5.0/3; summer time without
// rules follows today's US rules, where the C library may take older ones
// from its posixrules file). With TZ unset the
// zone is /etc/localtime; with TZ empty, or no zone data at all (an empty
// root), local time is UTC. Past the last transition that a zone file lists
// the POSIX string at its end holds (a version-1 file keeps its last
// offset).
//
// Not covered: leap seconds ("right/" zones); the TZDIR variable.
// A local time that a change of offset skips (the hour that summer time
// jumps over) is read with the offset in force before the change, one that
// occurs twice as the later of the two.
#ifndef SFX_PLATFORM_HOST_HOST_LOCAL_TIME_H
#define SFX_PLATFORM_HOST_HOST_LOCAL_TIME_H

#include <stdint.h>

struct HostCivilTime {
    int32_t year;   // e.g. 2020
    int32_t month;  // 1 to 12
    int32_t day;    // 1 to 31
    int32_t hour, minute, second;
};

// Loads the zone that tz (TZ's value, or nullptr when TZ is unset) names.
void HostLoadLocalZone(const char* tz);
// True once HostLoadLocalZone ran.
bool HostLocalZoneLoaded();

int64_t HostLocalToUtc(const HostCivilTime& local);
HostCivilTime HostUtcToLocal(int64_t utc);

#endif
