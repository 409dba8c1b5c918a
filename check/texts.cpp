// fmtstring, shown and the small text helpers the checker's readers, rules and front
// ends share.
#include "check/texts.h"

#include <cctype>
#include <cstdio>

std::string vfmtstring(const char* format, va_list ap) {
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

std::string fmtstring(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vfmtstring(format, ap);
    va_end(ap);
    return text;
}

std::string shown(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x01) {  // an attribute code and its letter
            i++;
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            out += fmtstring("\\x%02X", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& items, const char* sep) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : sep) + i;
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    size_t from = s.find_first_not_of(" \t\r\n");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(" \t\r\n") - from + 1);
}
