// Texts of kivado-check: formatting of any length, and a text from a door file made fit
// to print (its ^A codes dropped, control and high bytes escaped).
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// A formatted text of any length.
std::string fmtstring(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vfmtstring(const char* format, va_list ap) __attribute__((format(printf, 1, 0)));

// A text from a file fit to print: ^A codes dropped, control and high bytes escaped.
std::string shown(const std::string& text);

// The items joined with sep between them.
std::string joined(const std::vector<std::string>& items, const char* sep);

// The text in lower case (ASCII), as names are compared without regard to case.
std::string lower(std::string s);

// The text without the blanks, tabs and line ends around it.
std::string trimmed(const std::string& s);
