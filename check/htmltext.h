// The pieces the page's parts share: appending formatted HTML, texts from the door's
// files made page text, the tiers' names and money as the page writes them.
#pragma once

#include <string>

#include "check/report.h"

extern const char* const kMonthNames[12];  // "Jan" to "Dec"

// Append a formatted piece of any length.
void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The text with & < > " ' replaced by their character references.
std::string htmlescape(const std::string& text);

// A text from a door file as page text: ^A codes dropped, control bytes spelt out, then
// escaped for HTML.
std::string pagetext(const std::string& raw);

// The tier's name as the door shows it: $10, $25, and the alternate tier's by its latest
// sale in the logs, or, while it has none, "$" with the alternate amount, or "the
// alternate amount" when that is not known either.
std::string tiername(const CheckReport& r, int tier);

// Dollars with cents and a comma every three digits: $1,234.50.
std::string money(double v);

// A money cell; an asterisk when the alternate tier's sales are left out of it.
std::string moneycell(double v, long unpriced);
