// libFuzzer target for the line editor: any key stream, in each mode the door asks
// for a line in (and any mode at all), on each kind of terminal. The text lives in a
// buffer of exactly maxlen + 1 bytes, so a write past it is caught. Checked: the line
// fits its field; the result is its length (counted before bad ^A bytes are dropped);
// a digits field holds only digits and the blanks Tab puts; an upper-case field has no
// small letter; the wrap carry fits its 80 characters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzzkit.h"
#include "term/editline.h"

namespace {

struct Field {
    int16_t maxlen;
    uint16_t mode;
    const char* preset;  // default text (EL_EDIT)
};

// The door's own calls: ID entry, the option number, a node message, the test-drive
// code, the import path, and the profit editor's number, amount and name fields.
const Field kFields[] = {
    {7, 0x44, ""},  {2, 0x44, ""}, {70, 0x40, ""}, {9, 0xC0, ""},
    {78, 0x41, ""}, {4, 0xC4, "1995"}, {9, 0xC4, "4294967295"}, {10, 0xC0, ""},
    {26, 0xC0, "Jane Sysop"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    static const uint8_t kinds[3] = {3, 1, 0};
    uint8_t which = in.byte();
    uint8_t term = kinds[in.byte() % 3];
    uint8_t rows = in.byte() % 30;
    Field f;
    std::string preset;
    if (which < 2 * std::size(kFields)) {
        f = kFields[which % std::size(kFields)];
        preset = f.preset;
    } else {
        // Any mode and field: the default text from the input, kept to the field and,
        // for a digits field, to digits.
        f.maxlen = static_cast<int16_t>(1 + in.byte() % 80);
        f.mode = static_cast<uint16_t>(in.byte() | in.byte() << 8);
        f.mode &= ~uint16_t{EL_EMPTYQUIT};
        preset = in.upto('\0').substr(0, static_cast<size_t>(f.maxlen));
    }
    // The word a wrapped line carries over is typed in the same mode, like the preset:
    // only the door's message field may have one.
    std::string carry = which < 2 * std::size(kFields) && f.mode != 0x40 ? "" : in.upto('\0').substr(0, 80);
    for (std::string* t : {&preset, &carry}) {
        for (char& c : *t) {
            if (f.mode & EL_DIGITS) c = static_cast<char>('0' + static_cast<uint8_t>(c) % 10);
            if ((f.mode & EL_UPPER) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
    }
    fuzzbegin(term, rows);
    std::strcpy(cd.wrapcarry, carry.c_str());
    keys(in.rest() + "\r");
    auto text = std::make_unique<char[]>(static_cast<size_t>(f.maxlen) + 1);
    std::memset(text.get(), 0, static_cast<size_t>(f.maxlen) + 1);
    if (f.mode & EL_EDIT) std::memcpy(text.get(), preset.data(), std::min(preset.size(), size_t(f.maxlen)));
    int16_t n = -1;
    int code = runs([&] { n = editline(text.get(), f.maxlen, f.mode); });
    if (code == -1) {
        size_t len = std::strlen(text.get());
        fuzzcheck(n >= 0 && n <= f.maxlen, "the result fits the field");
        fuzzcheck(len <= static_cast<size_t>(f.maxlen), "the line fits the field");
        // The result counts the line before the bad ^A bytes are dropped from it.
        bool codes = (f.mode & EL_MESSAGE) || preset.find('\x01') != std::string::npos ||
                     carry.find('\x01') != std::string::npos;
        fuzzcheck(static_cast<size_t>(n) >= len, "the result is at least the line's length");
        if (!codes) fuzzcheck(static_cast<size_t>(n) == len, "the result is the line's length");
        for (size_t i = 0; i < len; i++) {
            char c = text[i];
            // (EL_MESSAGE, which no caller joins to EL_DIGITS, puts ^A and ^G bytes itself.)
            if ((f.mode & EL_DIGITS) && !(f.mode & EL_MESSAGE))
                fuzzcheck((c >= '0' && c <= '9') || c == ' ', "a digits field holds digits (and the blanks of Tab)");
            // (EL_CAPWORDS, which no caller joins to EL_UPPER, makes small letters itself.)
            if ((f.mode & EL_UPPER) && !(f.mode & EL_CAPWORDS))
                fuzzcheck(!(c >= 'a' && c <= 'z'), "an upper-case field has no small letter");
        }
        fuzzcheck(std::strlen(cd.wrapcarry) <= 80, "the wrap carry fits");
    }
    fuzzend();
    return 0;
}
