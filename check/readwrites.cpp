// readlinedatings and readentrytimes: second reads of the used lists and the logs, only
// when a door is running and IDs lack their entries, each without a hold.
#include "check/readwrites.h"

#include <algorithm>

#include "check/checkread.h"
#include "check/readlog.h"
#include "platform/fileinfo.h"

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

std::map<std::string, int64_t> readentrytimes(const std::vector<FileState>& logs,
                                              const std::map<std::string, int>& wanted, const DoorZone& zone) {
    std::map<std::string, int64_t> logged;
    if (wanted.empty()) return logged;
    Warnings scratch;
    for (const FileState& read : logs) {  // the logs the check read, not a new look
        if (!read.readable) continue;
        FileState s = read;
        OpenLog o;
        if (!openlog(o, s, scratch)) continue;
        eachlogentry(o.f, [&](const LogEntry& e, long) {
            auto it = wanted.find(e.id);
            if (e.kind == "[NOT VALID]" || it == wanted.end() || !entryfits(e.tiertext, it->second)) return;
            // The door's local time: the checker's own zone may be another.
            int64_t t;
            if (logsecs(zone, e.when, t)) logged[e.id] = std::max(logged.count(e.id) ? logged[e.id] : 0, t);
        });
        closereading(o.f);
    }
    return logged;
}
