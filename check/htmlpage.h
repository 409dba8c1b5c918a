// The web front end of kivado-check: a CheckReport and the validation log as one
// self-contained HTML page (inline CSS and SVG, no scripts, nothing fetched), and the
// writing of that page so that a web server only ever serves a whole one.
#pragma once

#include <string>
#include <vector>

#include "check/checkfiles.h"
#include "check/reconcile.h"
#include "platform/clock.h"

struct PageExtras {
    LocalTime now = {};            // when the page is made: this month, this year, the last 30 days
    long low = -1;                 // the unused-ID count below which a tier is running out; -1: none given
    std::vector<LogEntry> log;     // the last validation-log entries, oldest first
    long sold30[3] = {0, 0, 0};    // [VALIDATED] entries per tier in the last 30 days (soldlately)
    std::string dir;               // the door directory, absolute
    std::string generated;         // when the page was made, in words
};

// The page. Every text from the door's files is turned fit to print (shown) and
// HTML-escaped.
std::string htmlpage(const CheckReport& r, const PageExtras& x);

// Count the [VALIDATED] entries of each tier dated today or in the 29 days before now
// (the entries' ctime texts read as calendar days). A tier is told by the entry's
// amount text: "$10", "$25", anything else the alternate amount.
void soldlately(const std::vector<LogEntry>& entries, const LocalTime& now, long sold[3]);

// The text with & < > " ' replaced by their character references.
std::string htmlescape(const std::string& text);

// Write the page to path whole: a temporary file beside it, flushed to disk, renamed
// over path. False on any failure, with why saying what failed; the temporary file is
// removed and the old page at path stays as it was.
bool writepage(const std::string& path, const std::string& page, std::string& why);

// The page's file for what --html names: a path that ends in "/" or names a directory
// gets kivado.html in that directory; any other path is the page's file itself.
std::string pagefile(const std::string& given);

// The folder of the page at path kept off the public web. A folder that exists is used as
// it is. One that does not is made (never its parents): mode 0700, with a webctrl.ini
// that lets only a sysop in (security level 90) and keeps the password out of plain
// HTTP (Digest login). It is made aside and renamed into place with that file in it, so
// the web server never sees it without its restriction. False, with why saying what
// failed, when the folder cannot be made; nothing is left behind then.
bool pagefolder(const std::string& path, std::string& why);
