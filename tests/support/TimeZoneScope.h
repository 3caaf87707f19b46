// A time zone for the life of a scope, so that a test's local times do not depend on the
// machine's own zone; the zone the process had comes back at the end.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class TimeZoneScope {
public:
    // zone: a TZ text ("KST-3", "CET-1CEST,M3.5.0,M10.5.0/3").
    explicit TimeZoneScope(const char* zone) {
        const char* before = std::getenv("TZ");
        hadZone_ = before != nullptr;
        savedZone_ = before ? before : "";
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZoneScope() {
        if (hadZone_)
            setenv("TZ", savedZone_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    std::string savedZone_;
    bool hadZone_ = false;
};
