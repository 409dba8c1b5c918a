// add, htmlescape, pagetext, tiername, money: the page's shared pieces.
#include "check/htmltext.h"

#include <cmath>
#include <cstdarg>

#include "check/rulesmoney.h"
#include "check/texts.h"

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void add(std::string& out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    out += vfmtstring(format, ap);
    va_end(ap);
}

std::string htmlescape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string pagetext(const std::string& raw) { return htmlescape(shown(raw)); }

std::string tiername(const CheckReport& r, int tier) { return tiertext(r.log, r.bbs.altamount, tier); }

std::string money(double v) {
    long long cents = std::llround(v * 100.0);
    bool negative = cents < 0;
    if (negative) cents = -cents;
    std::string digits = fmtstring("%lld", cents / 100), whole;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) whole += ',';
        whole += digits[i];
    }
    return fmtstring("%s$%s.%02lld", negative ? "-" : "", whole.c_str(), cents % 100);
}

std::string moneycell(double v, long unpriced) {
    return money(v) + (unpriced > 0 ? "<a href=\"#alt-unknown\" class=\"star\">*</a>" : "");
}
