// applyspecial: specials.cfg is a list of five-line records (month, day, extra days,
// level, extra credits), read with the option files' reading rules and tried in order;
// the first record whose day and month match today's date is applied.
#include "redeem/specials.h"

#include <cstdio>
#include <cstring>

#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "door/logs.h"
#include "redeem/moduser.h"
#include "redeem/options.h"
#include "term/output.h"

// Each cfgline call stands left of the ||, so it runs whatever the earlier lines gave; with any
// first, the || would skip the remaining reads and the next record would start in the wrong place.
// One line read is enough for true, so a record cut short by the end of the file still gets tried.
bool readoffer(TextFile& tf, SpecialOffer& s, LineWatch* watch) {
    bool any = cfgline(tf, s.month, 4, watch);
    any = cfgline(tf, s.day, 4, watch) || any;
    any = cfgline(tf, s.extradays, 4, watch) || any;
    any = cfgline(tf, s.level, 4, watch) || any;
    any = cfgline(tf, s.scredits, 10, watch) || any;
    return any;
}

bool offerday(const SpecialOffer& s, int today) {
    int16_t day = static_cast<int16_t>(cfgnumber(s.day.c_str()));
    return day == today || day == 0;
}

bool offermonth(const SpecialOffer& s, const char* thismonth) {
    // The comparison is case-sensitive, so the month is capitalised first, in a copy because the
    // record is const: "FEB" becomes "Feb".
    Text<4> month = s.month;
    capitalize(month.data());
    return std::strcmp(month.c_str(), thismonth) == 0 || std::strcmp(month.c_str(), "All") == 0;
}

bool offermatches(const SpecialOffer& s, int today, const char* thismonth) {
    return offerday(s, today) && offermonth(s, thismonth);
}

namespace {

// Whether the record runs today. The month is tested only on a matching day, and is
// rewritten as a capitalised word for the comparison, as the debug line then shows.
bool matches(SpecialOffer& s, int today, const char* thismonth) {
    // Parsed here for the debug line alone; the decision comes from offerday.
    int16_t day = static_cast<int16_t>(cfgnumber(s.day.c_str()));
    bool daymatch = offerday(s, today);
    bool match = false;
    if (daymatch) {
        // Changes the record itself, so that the debug line shows the capitalised month;
        // offermonth works on its own copy and does not depend on it.
        capitalize(s.month.data());
        match = offermonth(s, thismonth);
    }
    if (door.debug) {
        sendfmt("\nMonth = %s. Days = %d. Extra Days = %d. New Level = %d. Credits %ld.\n", s.month.c_str(), day,
                static_cast<int16_t>(cfgnumber(s.extradays.c_str())), static_cast<int16_t>(cfgnumber(s.level.c_str())),
                static_cast<long>(static_cast<int32_t>(cfgnumber(s.scredits.c_str()))));
        if (daymatch) sendstr("\nDays for this special match, but month might not");
    }
    return match;
}

void apply(const SpecialOffer& s) {
    if (door.debug) sendstr("\nThis special matches todays Month and date");
    int16_t level = static_cast<int16_t>(cfgnumber(s.level.c_str()));
    int16_t extradays = static_cast<int16_t>(cfgnumber(s.extradays.c_str()));
    int32_t scredits = static_cast<int32_t>(cfgnumber(s.scredits.c_str()));
    char text[16];
    // Level 0 means no change: newlevel keeps what the chosen option put there.
    if (level != 0) {
        std::snprintf(text, sizeof text, "%d", level);
        change.newlevel.set(text);
    }
    // Stored even when 0, so no earlier value survives; the expiration date itself is not moved
    // here.
    door.specialdays = extradays;
    if (extradays != 0) {
        sendfmt("\n\x01H\x01R\x01ISpecial:\x01N\x01H\x01M  Your subscription will be extended \x01H\x01Y%d\x01H\x01M extra "
                "days!\x01N\x01G",
                extradays);
    }
    char line[128];
    // Logged for 0 days too, so an offer of only a level or credits also leaves its mark.
    std::snprintf(line, sizeof line, "# Valid SSE.  Subscription extended by %d extra days\n", extradays);
    logactivity(line);
    if (scredits != 0) {
        if (door.debug) sendfmt("\nlcredits = %ld.", static_cast<long>(change.lcredits));
        // Added as unsigned because signed overflow is undefined: 2147483647 + 1 wraps to
        // -2147483648. A negative figure still subtracts: 500 and -200 give 300.
        change.lcredits = static_cast<int32_t>(static_cast<uint32_t>(change.lcredits) + static_cast<uint32_t>(scredits));
        // The total is kept both as a number and as text, and the two must change together.
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(change.lcredits));
        change.credits.set(text);
        if (door.debug) sendfmt("\nlcredits + scredits = %ld.", static_cast<long>(change.lcredits));
        sendfmt("\n\x01H\x01R\x01ISpecial:\x01N\x01H\x01M  You have received \x01H\x01Y%ld\x01H\x01M extra credits!\x01N\x01G",
                static_cast<long>(scredits));
        std::snprintf(line, sizeof line, "# Valid SSE.  %ld extra credits given to %s\n", static_cast<long>(scredits),
                      cd.callername.c_str());
        logactivity(line);
    }
    sendstr("\n");
}

}  // namespace

bool applyspecial() {
    const char* name = "specials.cfg";
    TextFile tf;
    int fd = ntopentext(name, NT_READ, tf);
    if (fd < 0) return false;
    int today = static_cast<int>(cfgnumber(datetext(3)));
    const char* thismonth = datetext(2);
    // Declared outside the loop because a cut-off record relies on the fields of the one before,
    // and because the matching record must outlive the loop for apply.
    SpecialOffer s;
    bool found = false;
    while (!found && readoffer(tf, s)) found = matches(s, today, thismonth);
    // Closed before apply, so the file is not held while messages go to the caller.
    fileclose(fd);
    if (!found) {
        door.specialdays = 0;
        return false;
    }
    apply(s);
    return true;
}
