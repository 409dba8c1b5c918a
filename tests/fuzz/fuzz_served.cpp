// libFuzzer target for served.txt's reader: any bytes, read whole and in two pieces split
// where the first byte says. Checked: both agree; IDs are 1 to 7 digits, once each, in the
// file's order (and in its bytes unless UTF-16); warnings kept in line order; IDs reread.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "redeem/servedfile.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_served: %s\n", what);
    std::abort();
}

bool same(const ServedList& a, const ServedList& b) {
    if (a.ids.size() != b.ids.size() || a.warnings.size() != b.warnings.size() || a.lines != b.lines ||
        a.warningsnotkept != b.warningsnotkept)
        return false;
    for (size_t i = 0; i < a.ids.size(); i++) {
        if (a.ids[i].id != b.ids[i].id || a.ids[i].line != b.ids[i].line) return false;
    }
    for (size_t i = 0; i < a.warnings.size(); i++) {
        if (a.warnings[i].line != b.warnings[i].line || a.warnings[i].text != b.warnings[i].text) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    ServedList whole = parseserved(file);

    size_t at = file.size() * data[0] / 255;
    ServedReader r;
    servedbytes(r, file.data(), at);
    servedbytes(r, file.data() + at, file.size() - at);
    servedend(r);
    check(same(r.list, whole), "two pieces read as the whole");

    bool utf16 = !whole.warnings.empty() && whole.warnings[0].line == 0;
    std::set<std::string> ids;
    long last = 0;
    for (const ServedId& s : whole.ids) {
        check(!s.id.empty() && s.id.size() <= 7, "an ID has 1 to 7 characters");
        for (char c : s.id) check(c >= '0' && c <= '9', "an ID is digits");
        check(ids.insert(s.id).second, "each ID once");
        check(s.line > last && s.line <= whole.lines, "on a line read, in the file's order");
        last = s.line;
        if (!utf16) check(file.find(s.id) != std::string_view::npos, "an ID is in the file's bytes");
    }
    check(whole.warnings.size() <= kServedWarningsKept, "warnings kept to the limit");
    check(whole.warningsnotkept == 0 || whole.warnings.size() == kServedWarningsKept, "counted only past the limit");
    long wline = 0;
    for (const ServedWarning& w : whole.warnings) {
        check(!w.text.empty(), "a warning says something");
        check(w.line >= wline && w.line <= whole.lines + 1, "warnings in line order, on lines read");
        wline = w.line;
    }

    std::string back;
    for (const ServedId& s : whole.ids) back += s.id + "\n";
    ServedList again = parseserved(back);
    check(again.warnings.empty() && again.ids.size() == whole.ids.size(), "the IDs written back read without a warning");
    for (size_t i = 0; i < again.ids.size(); i++) {
        check(again.ids[i].id == whole.ids[i].id && again.ids[i].line == static_cast<long>(i) + 1, "the same IDs");
    }
    return 0;
}
