// The writing of kivado-check's page so that a web server only ever serves a whole one:
// written aside and renamed over the old page, in a folder kept off the public web.
#pragma once

#include <string>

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
