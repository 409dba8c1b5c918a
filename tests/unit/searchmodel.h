// The code list's reading rules as a plain model over a file's bytes, for the tests
// and the fuzz target that hold the fast search against it.
#pragma once

#include <string>
#include <vector>

namespace searchmodel {

using Offsets = std::vector<long>;

// The reading rules, straight over the file's bytes: lines of at most max-1 bytes (a
// longer line comes in pieces), a CR dropped before an LF, a Ctrl-Z or the end of the
// file ending the stream, and a line taken when it ends in an LF or fills max-1 bytes
// without running into that end. Its text, up to the first NUL, must be the ID. Gives
// where each taken line starts, as a search started again after each match finds them.
inline Offsets model(const std::string& f, const std::string& id, int max) {
    Offsets found;
    const size_t room = static_cast<size_t>(max - 1);
    size_t pos = 0;
    bool ended = false;
    while (!ended) {
        const size_t start = pos;
        std::string line;
        while (line.size() < room) {
            if (pos == f.size() || f[pos] == '\x1A') {
                ended = true;
                break;
            }
            char c = f[pos++];
            if (c == '\r' && pos == f.size()) ended = true;  // looked past it for an LF
            if (c == '\r' && pos < f.size() && f[pos] == '\n') continue;
            line += c;
            if (c == '\n' || ended) break;
        }
        if (line.empty()) break;
        bool lineend = line.back() == '\n';
        if (!lineend && ended) break;
        std::string text = line.substr(0, line.size() - (lineend ? 1 : 0));
        text = text.substr(0, text.find('\0'));
        if (text == id) found.push_back(static_cast<long>(start));
    }
    return found;
}

}  // namespace searchmodel
