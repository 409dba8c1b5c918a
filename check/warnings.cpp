// warn, warnkind and the joining of the lists that the readers and rules give.
#include "check/warnings.h"

namespace {

CheckCapped& kindof(Warnings& w, const std::string& kind) {
    for (CheckCapped& k : w.capped) {
        if (k.kind == kind) return k;
    }
    w.capped.push_back(CheckCapped{kind, 0});
    return w.capped.back();
}

}  // namespace

void warn(Warnings& w, const std::string& file, int line, const std::string& text) {
    w.kept.push_back(CheckWarning{file, line, text, ""});
}

void warnkind(Warnings& w, const std::string& kind, const std::string& file, int line, const std::string& text) {
    CheckCapped& c = kindof(w, kind);
    if (++c.total <= kKeptOfAKind) {
        w.kept.push_back(CheckWarning{file, line, text, kind});
    } else {
        w.notkept++;
    }
}

void countmore(Warnings& w, const std::string& kind, long n) {
    if (n <= 0) return;
    kindof(w, kind).total += n;
    w.notkept += n;
}

void append(Warnings& to, const Warnings& from) {
    to.kept.insert(to.kept.end(), from.kept.begin(), from.kept.end());
    for (const CheckCapped& c : from.capped) kindof(to, c.kind).total += c.total;
    to.notkept += from.notkept;
}

long warningtotal(const Warnings& w) { return static_cast<long>(w.kept.size()) + w.notkept; }
