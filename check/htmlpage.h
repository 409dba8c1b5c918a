// The web front end of kivado-check: a CheckReport and the last validation-log entries
// as one self-contained HTML page (inline CSS and SVG, no scripts, nothing fetched), and
// the writing of that page so that a web server only ever serves a whole one.
#pragma once

#include <string>
#include <vector>

#include "check/checkfiles.h"
#include "check/reconcile.h"

struct PageExtras {
    int year = 0;                  // the current year: a month entry of another year counts 0
    long low = 10;                 // the unused-ID count below which a tier is running out
    std::vector<LogEntry> log;     // the last validation-log entries, oldest first
    std::string generated;         // when the page was made, in words
};

// The page. Every text from the door's files is turned fit to print (shown) and
// HTML-escaped.
std::string htmlpage(const CheckReport& r, const PageExtras& x);

// The text with & < > " ' replaced by their character references.
std::string htmlescape(const std::string& text);

// Write the page to path whole: a temporary file beside it, flushed to disk, renamed
// over path. False on any failure, with why saying what failed; the temporary file is
// removed and the old page at path stays as it was.
bool writepage(const std::string& path, const std::string& page, std::string& why);
