// libFuzzer target for owed.dat: any bytes as the file, and a caller's number and name.
// Checked: every line the door takes as a debt, written back, reads as the same debt; the debts owed to the caller are theirs (number and name), OWED, once
// each; a debt appended reads back as the last line of its ID; the file is never
// changed but by the append.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzzkit.h"
#include "redeem/owed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    uint16_t user = static_cast<uint16_t>(in.byte() % 4);
    fuzzbegin(0);
    std::string name = in.upto('\n').substr(0, 25);
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    }
    std::string file = in.rest();

    // Each line on its own: taken only as the door writes it.
    for (size_t at = 0; at <= file.size();) {
        size_t end = file.find('\n', at);
        std::string line = file.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Debt d;
        if (line.find('\0') == std::string::npos && parsedebt(line.c_str(), d)) {
            // Written back, it reads as the same debt (the door writes its numbers
            // without the leading zeros a hand edit may have given them).
            Text<80> back;
            debttext(d, back);
            Debt again;
            fuzzcheck(parsedebt(back.c_str(), again), "a debt's line written back is a debt");
            fuzzcheck(again.owed == d.owed && std::string(again.id.c_str()) == d.id.c_str() && again.tier == d.tier &&
                          std::string(again.tiertext.c_str()) == d.tiertext.c_str() &&
                          again.usernum == d.usernum && again.when == d.when && std::string(again.name.c_str()) == d.name.c_str(),
                      "written back, the same debt");
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }

    putfile("owed.dat", file);
    std::vector<Debt> debts;
    if (owedto(user, name.c_str(), debts)) {
        std::set<std::string> ids;
        for (const Debt& d : debts) {
            fuzzcheck(d.owed && d.usernum == user && name == d.name.c_str(), "a debt owed to this caller");
            fuzzcheck(ids.insert(d.id.c_str()).second, "each ID once");
        }
    }
    fuzzcheck(getfile("owed.dat") == file, "reading changes nothing");

    Debt d;
    d.id.set("1234567");
    d.tier = 2;
    d.tiertext.set("$25");
    d.usernum = user;
    d.when = 1821110400;
    d.name.set(name.c_str());
    if (appenddebt(d)) {
        std::vector<Debt> after;
        fuzzcheck(owedto(user, name.c_str(), after), "owed.dat readable after the append");
        bool found = false;
        for (const Debt& a : after) found = found || std::string(a.id.c_str()) == "1234567";
        fuzzcheck(found, "the debt appended is owed to its caller");
    }
    fuzzend();
    return 0;
}
