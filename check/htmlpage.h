// The web front end of kivado-check: a CheckReport and its figures as one self-contained
// HTML page (inline CSS and SVG, no scripts, nothing fetched).
#pragma once

#include <string>

#include "check/figures.h"
#include "check/report.h"
#include "platform/clock.h"

struct PageExtras {
    LocalTime now = {};            // when the page is made: this month, this year
    long low = -1;                 // the unused-ID count below which a tier is running out; -1: none given
    std::string dir;               // the door directory, absolute
    std::string generated;         // when the page was made, in words
};

// The page. Every text from the door's files is turned fit to print (shown) and
// HTML-escaped.
std::string htmlpage(const CheckReport& r, const Figures& f, const PageExtras& x);
