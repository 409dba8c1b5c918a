// readlinedatings and readentrytimes: second reads of the used lists and the logs, only
// when a door is running and IDs lack their entries, each without a hold.
#include "check/readwrites.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>

#include "check/checkread.h"
#include "check/readlog.h"
#include "platform/clock.h"
#include "platform/fileinfo.h"

int64_t ctimesecs(const std::string& text) {
    char day[4], month[4];
    int mday, hour, minute, second, year;
    if (std::sscanf(text.c_str(), "%3s %3s %d %d:%d:%d %d", day, month, &mday, &hour, &minute, &second, &year) != 7)
        return -1;
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int m = -1;
    for (int i = 0; i < 12; i++) m = std::string(month) == months[i] ? i : m;
    if (m < 0) return -1;
    int64_t best = -1;
    for (int dst : {0, 1}) {
        std::tm tm = {};
        tm.tm_year = year - 1900;
        tm.tm_mon = m;
        tm.tm_mday = mday;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = dst;
        std::time_t t = std::mktime(&tm);
        if (t == static_cast<std::time_t>(-1) || t < 0 || t > UINT32_MAX) continue;
        LocalTime back = localtimeof(static_cast<uint32_t>(t));
        if (back.year == year && back.month == m + 1 && back.day == mday && back.hour == hour &&
            back.minute == minute && back.second == second)
            best = std::max<int64_t>(best, t);
    }
    return best;
}

std::vector<LineDating> readlinedatings(const std::vector<UsedLine>& lines,
                                        const std::function<bool(const std::string& id)>& twice) {
    std::vector<LineDating> out(lines.size());
    std::map<std::string, std::set<long>> byfile;
    for (const UsedLine& u : lines) byfile[u.file].insert(u.line);
    Warnings scratch;  // the files were read once already, and warned of then
    for (auto& [file, these] : byfile) {
        int64_t mtime;
        bool known = filemodified(file.c_str(), &mtime);
        // This file's lines in order; the list is streamed, and those whose line is
        // passed wait (pending) for the next line that tells.
        std::vector<size_t> here;
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i].file != file) continue;
            out[i].known = known;
            out[i].mtime = known ? mtime : 0;
            here.push_back(i);
        }
        std::stable_sort(here.begin(), here.end(), [&](size_t a, size_t b) { return lines[a].line < lines[b].line; });
        size_t passed = 0;
        std::vector<size_t> pending;
        FileReading f;
        if (!openreading(f, file.c_str(), scratch, nullptr)) continue;
        letgo(f);
        char buf[256];
        long line = 1;
        int n;
        while ((f.readlimit < 0 || texttell(f.tf) < f.readlimit) && (n = textgets(f.tf, buf, sizeof buf)) > 0) {
            while (passed < here.size() && lines[here[passed]].line < line) pending.push_back(here[passed++]);
            std::string id(buf);
            if (size_t lf = id.find('\n'); lf != std::string::npos) id.resize(lf);
            if (!id.empty() && !pending.empty() && these.count(line) == 0 && !twice(id)) {
                for (size_t i : pending) out[i].next = id;
                pending.clear();
            }
            if (buf[n - 1] == '\n') line++;
        }
        closereading(f);
    }
    return out;
}

std::map<std::string, int64_t> readentrytimes(const std::vector<FileState>& logs, const std::map<std::string, int>& wanted) {
    std::map<std::string, int64_t> logged;
    if (wanted.empty()) return logged;
    Warnings scratch;
    for (const FileState& s : logs) {  // the logs the check read, not a new look
        FileReading f;
        if (!openreading(f, s.name.c_str(), scratch, nullptr)) continue;
        letgo(f);  // doors only append to it: read without a hold
        eachlogentry(f, [&](const LogEntry& e, long) {
            auto it = wanted.find(e.id);
            if (e.kind == "[NOT VALID]" || it == wanted.end() || !entryfits(e.tiertext, it->second)) return;
            int64_t t = ctimesecs(e.when);
            if (t >= 0) logged[e.id] = std::max(logged.count(e.id) ? logged[e.id] : 0, t);
        });
        closereading(f);
    }
    return logged;
}
