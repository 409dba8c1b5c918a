// The line editor, as a table of keystroke scripts: each row gives the terminal, the
// field width and mode, the caller's buffer and wrapcarry before the call, the keys,
// and the bytes on the screen, the text, the result and wrapcarry after it.
// Expected screens are worked out by hand; an LF reaches the wire as CR LF.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bbs/calldata.h"
#include "fakeplatform.h"
#include "platform/keyboard.h"
#include "term/editline.h"

namespace {

// Keys and screen pieces, kept apart so that no \x escape swallows a following letter.
const std::string HOME = "\x02", END = "\x05", RIGHT = "\x06", LEFT = "\x1d", INS = "\x1f";
// DEL has two uses with ANSI: inside the text it removes the byte under the cursor, and at the end
// of the text the byte before it.
const std::string BS = "\b", DEL = "\x7f", ESC = "\x1b", CTRLA = "\x01", CTRLG = "\x07";
const std::string CTRLD = "\x04", CTRLI = "\x09", CTRLN = "\x0e", CTRLV = "\x16";
// Ctrl-backslash goes back a word, as Ctrl-N goes forward one and Ctrl-D deletes one. From the
// start of "ab cd ef", Ctrl-N goes to column 3, Ctrl-D leaves "ab ef" and Ctrl-backslash returns
// to column 0.
const std::string CTRLW = "\x17", CTRLX = "\x18", CTRLY = "\x19", CTRLBSL = "\x1c";

const std::string ENTER = "\r\r\n";                      // CR, then LF as CR LF
const std::string RUB = "\b \b";
// The cursor is saved and restored around the clearing, so the column counts of later moves still
// hold.
const std::string CLREOL = "\x1b[s\x1b[K\x1b[u";
// 0x1F is 7 with the bright bit 0x08 and blue background 0x10 added. The white of 7 is already on,
// so two codes are enough.
const std::string FIELDATTR = "\x1b[1m\x1b[44m";         // 7 to 0x1F
const std::string NORMAL = "\x1b[0m";                    // back to 7
// The insert indicator at the right margin, from attribute 7, cursor at pos.
std::string indicator(int pos) {
    // The cursor goes right by 80 - pos, 78 from column 2, and is put back after the mark is
    // drawn. The reset returns to attribute 7, so this helper fits rows without the coloured
    // field.
    return "\x1b[s\x1b[" + std::to_string(80 - pos) + "C\x1b[5m\x1b[1m\xb0\x1b[0m\x1b[u";
}
std::string times(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

struct EditCase {
    const char* name;
    uint8_t termflags;  // 3: ANSI colour, 0: no ANSI
    // Spaces the editor puts in count too. Ctrl-I after four spaces and "a" would go on to column
    // 8, but a maxlen of 6 leaves room for one space. Ctrl-V puts (10 - 4) / 2 = 3 spaces before
    // "abcd", which makes a length of 7.
    int16_t maxlen;
    // The bits combine: 0x0044 is 0x0040, the coloured field, with 0x0004, digits only; 0x00C0 is
    // 0x0040 with 0x0080, which starts from the caller's text. Without 0x0080 that text is not
    // shown.
    uint16_t mode;
    const char* text;   // the caller's buffer before the call
    // Goes before the starting text: "ab" and "cdefgh" are joined and cut at 5 to "abcde", and
    // wrapcarry is then empty.
    const char* carry;  // wrapcarry before the call
    // The last key must be the one that ends the line: Enter, Ctrl-V, a key past the end of a full
    // word-wrapped line, or the rubout of the only byte under 0x0100.
    std::string keys;
    // Compared byte for byte, so the form of a move matters: the Left key sends ESC [ D, while End
    // from one column away sends ESC [ 1 C.
    std::string screen;
    std::string result;  // the caller's buffer after the call
    // Not simply the size of result. Under 0x0100 it is 0 while the buffer keeps "keep", and in
    // message mode it is 6 for a line of six typed bytes that has five left once the invalid ^A is
    // dropped.
    int16_t length;
    // With the last space at index 15 of 20, five rubouts take " wxyz" off the screen and "wxyz"
    // is carried with the key Q. A space at index 9 is before the half, 10, so the word stays and
    // the key alone is carried.
    const char* carryafter;
};

// Insert mode, traced on "abcd" with the cursor at column 2: typing X first sends "ccd" and three
// steps back, which moves "cd" right, then X over the first c. The cursor is now at 3, so the
// second Insert sends three backspaces, the whole "abXcd", a clear to the end of the line that
// removes the indicator, and two steps left to column 3.
const std::vector<EditCase> cases = {
    {"digit field ignores letters and a digit past maxlen", 3, 7, 0x0044, "", "",
     "12a34567" "89" "\r",
     FIELDATTR + "       \x1b[7D" + "1234567" + NORMAL + ENTER, "1234567", 7, ""},
    {"default text in a field, rubbed out, gives an empty line", 3, 9, 0x00C0, "25", "",
     BS + BS + "\r",
     FIELDATTR + "         \x1b[9D" + "25" + RUB + RUB + NORMAL + ENTER, "", 0, ""},
    {"wrapcarry, then the default text, cut to maxlen", 3, 5, 0x0080, "cdefgh", "ab",
     "\r",
     "abcde" + CLREOL + ENTER, "abcde", 5, ""},
    {"cursor keys move, typing overwrites", 3, 10, 0, "", "",
     "abcd" + HOME + RIGHT + "X" + END + LEFT + "Y" + "\r",
     "abcd\x1b[4D\x1b[C" "X\x1b[2C\x1b[D" "Y" + ENTER, "aXcY", 4, ""},
    {"without ANSI cursor keys, Insert, Ctrl-Y, Esc and stray controls do nothing", 0, 10,
     0x0040, "", "",
     "ab" + HOME + END + LEFT + RIGHT + INS + CTRLY + CTRLN + CTRLBSL + CTRLA + CTRLG + "\x03" +
         ESC + "c" + "\r",
     "abc" + ENTER, "abc", 3, ""},
    {"without ANSI a remote key's sequence is read whole and dropped", 0, 10, 0, "", "",
     "12" + ESC + "[3~" + ESC + "[D" + ESC + "OC" + ESC + "[15~" + "3\r",
     "123" + ENTER, "123", 3, ""},
    {"insert mode shows its indicator, pushes the text right, Insert again redraws", 3, 10, 0,
     "", "",
     "abcd" + LEFT + LEFT + INS + "X" + INS + "\r",
     "abcd\x1b[D\x1b[D" + indicator(2) + "ccd\x1b[3D" "X" + "\b\b\b" "abXcd" + CLREOL +
         "\x1b[2D" + ENTER,
     "abXcd", 5, ""},
    {"insert only inside the text; a byte at maxlen-1 ends it", 3, 4, 0, "", "",
     "abc" + INS + LEFT + INS + "X" + "Y" + LEFT + "Z" + "\r",
     "abc\x1b[D" + indicator(2) + "cc\x1b[2DX" + "c\x1b[1D  \b\bY" + "\x1b[DZ" + ENTER,
     "abXZ", 4, ""},
    {"Enter in insert mode draws the line again, clearing the indicator", 3, 10, 0, "", "",
     "ab" + LEFT + INS + "\r",
     "ab\x1b[D" + indicator(1) + "\b" "ab" + CLREOL + "\x1b[1D" + ENTER, "ab", 2, ""},
    {"Backspace and Delete inside the line close the gap", 3, 10, 0, "", "",
     "abcd" + LEFT + LEFT + BS + DEL + "\r",
     "abcd\x1b[D\x1b[D\b" "cd \x1b[3D" "d \x1b[2D" + ENTER, "ad", 2, ""},
    {"Ctrl-W at the end rubs out the spaces and the word before them", 0, 20, 0, "", "",
     "ab cd  " + CTRLW + "\r",
     "ab cd  " + times(RUB, 4) + ENTER, "ab ", 3, ""},
    {"Ctrl-W inside the line pulls the rest left", 3, 20, 0, "", "",
     "ab cd ef" + LEFT + LEFT + CTRLW + "X" + "\r",
     "ab cd ef\x1b[D\x1b[D\b\b\b" "ef   \x1b[5DX" + ENTER, "ab Xf", 5, ""},
    {"Ctrl-N, Ctrl-D and Ctrl-backslash", 3, 20, 0, "", "",
     "ab cd ef" + HOME + CTRLN + CTRLD + CTRLBSL + "Z" + "\r",
     "ab cd ef\x1b[8D\x1b[3C   \x1b[3D" "ef   \x1b[5D\x1b[3DZ" + ENTER, "Zb ef", 5, ""},
    {"Ctrl-X from inside the line deletes it all", 3, 10, 0, "", "",
     "abcd" + LEFT + LEFT + CTRLX + "xy" + "\r",
     "abcd\x1b[D\x1b[D  " + times(RUB, 4) + "xy" + ENTER, "xy", 2, ""},
    {"Ctrl-Y cuts to the end; mode 0x0200 ends without CR or LF", 3, 10, 0x0200, "", "",
     "abcd" + LEFT + LEFT + CTRLY + "\r",
     "abcd\x1b[D\x1b[D" + CLREOL, "ab", 2, ""},
    {"Esc [ C and Esc [ D move the cursor", 3, 10, 0, "", "",
     "abc" + ESC + "[D" + ESC + "[D" + ESC + "[C" + "X" + "\r",
     "abc\x1b[D\x1b[D\x1b[CX" + ENTER, "abX", 3, ""},
    {"Esc O C and Esc O D move the cursor, Esc O A and Esc O B are dropped", 3, 10, 0, "", "",
     "abc" + ESC + "OD" + ESC + "OD" + ESC + "OC" + ESC + "OA" + ESC + "OB" + "X" + "\r",
     "abc\x1b[D\x1b[D\x1b[CX" + ENTER, "abX", 3, ""},
    {"Esc [ 1 ~, Esc [ H and Esc O H go home", 3, 10, 0, "", "",
     "abc" + ESC + "[1~" + "X" + END + ESC + "[H" + "Y" + END + ESC + "OH" + "Z" + "\r",
     "abc\x1b[3DX\x1b[2C\x1b[3DY\x1b[2C\x1b[3DZ" + ENTER, "Zbc", 3, ""},
    {"Esc [ 4 ~, Esc [ F and Esc O F go to the end", 3, 10, 0, "", "",
     "abc" + HOME + ESC + "[4~" + "X" + HOME + ESC + "[F" + "Y" + HOME + ESC + "OF" + "Z" + "\r",
     "abc\x1b[3D\x1b[3CX\x1b[4D\x1b[4CY\x1b[5D\x1b[5CZ" + ENTER, "abcXYZ", 6, ""},
    {"Esc [ 3 ~ deletes under the cursor, and at the end of the text does nothing", 3, 10, 0,
     "", "",
     "abcd" + LEFT + LEFT + ESC + "[3~" + END + ESC + "[3~" + "\r",
     "abcd\x1b[D\x1b[D" "d \x1b[2D" "\x1b[1C" + ENTER, "abd", 3, ""},
    {"Esc [ 2 ~ switches insert mode on and off", 3, 10, 0, "", "",
     "abcd" + LEFT + LEFT + ESC + "[2~" + "X" + ESC + "[2~" + "\r",
     "abcd\x1b[D\x1b[D" + indicator(2) + "ccd\x1b[3D" "X" + "\b\b\b" "abXcd" + CLREOL +
         "\x1b[2D" + ENTER,
     "abXcd", 5, ""},
    {"unknown Esc sequences are dropped whole and a key after Esc is handled", 3, 10, 0, "",
     "",
     "a" + ESC + "[A" + "b" + ESC + "[12;5~" + ESC + "[15~" + ESC + "[3;5~" + ESC + "[1;5C" +
         ESC + "[~" + ESC + "c" + "\r",
     "abc" + ENTER, "abc", 3, ""},
    {"0x7F at the end of the text rubs out the byte before it", 3, 10, 0, "", "",
     "abc" + DEL + DEL + "x" + "\r",
     "abc" + RUB + RUB + "x" + ENTER, "ax", 2, ""},
    {"0x7F without ANSI rubs out the last byte", 0, 10, 0, "", "",
     "ab" + DEL + "c" + "\r",
     "ab" + RUB + "c" + ENTER, "ac", 2, ""},
    {"0x7F in the ID field rubs out the last digit", 3, 7, 0x0044, "", "",
     "12" + DEL + "3" + "\r",
     FIELDATTR + "       \x1b[7D" + "12" + RUB + "3" + NORMAL + ENTER, "13", 2, ""},
    {"0x7F rubbing out the only byte in mode 0x0100 returns 0", 3, 10, 0x0100, "keep", "",
     "a" + DEL,
     "a" + RUB, "keep", 0, ""},
    {"digit field drops bytes from 0x80, typed or after Esc", 3, 7, 0x0044, "", "",
     "1\x80" "2\xff" "\xe9" + ESC + "\xb0" + ESC + "[\x80" + "3\r",
     FIELDATTR + "       \x1b[7D" + "123" + NORMAL + ENTER, "123", 3, ""},
    {"word wrap moves the last word and the key into wrapcarry", 3, 20, 0x0008, "", "",
     "abcdefghijklmno wxyz" "Q",
     "abcdefghijklmno wxyz" + times(RUB, 5) + "\r\n", "abcdefghijklmno", 15, "wxyzQ"},
    {"word wrap with the last space before half the line carries only the key", 3, 20,
     0x0008, "", "",
     "abcdefghi jklmnopqrs" "t",
     "abcdefghi jklmnopqrs\r\n", "abcdefghi jklmnopqrs", 20, "t"},
    {"word wrap: a space at the end of a full line just ends it", 3, 4, 0x0008, "", "",
     "ab c ",
     "ab c\r\n", "ab c", 4, ""},
    {"message mode: ^A codes take effect at the end, invalid ones are dropped, CR alone",
     3, 20, 0x0010, "", "",
     CTRLA + "rhi" + CTRLA + "z" + "\r",
     "\x01rhi\x01z" + times("\b", 6) + "\x1b[31mhiz " + CLREOL + "\r", "\x01rhiz", 6, ""},
    {"message mode without ANSI: the redraw blanks the columns the codes took", 0, 20,
     0x0010, "", "",
     CTRLA + "rhi" + "\r",
     "\x01rhi\b\b\b\bhi  \b\b\r", "\x01rhi", 4, ""},
    {"message mode: Ctrl-A needs room for its letter, Ctrl-G puts a bell", 3, 5, 0x0010, "",
     "",
     "abc" + CTRLA + CTRLG + "\r",
     "abc\x07\r", "abc\x07", 4, ""},
    {"message mode: Ctrl-G at maxlen-1 in insert mode ends insert mode", 3, 4, 0x0010, "",
     "",
     "abcd" + LEFT + INS + CTRLG + "\r",
     "abcd\x1b[D" + indicator(3) + "\x07\r", "abc\x07", 4, ""},
    {"Ctrl-I puts spaces to the next multiple of 4, never past maxlen", 0, 6, 0, "", "",
     CTRLI + "a" + CTRLI + "\r",
     "    a " + ENTER, "    a ", 6, ""},
    {"Ctrl-V centres the line in the field and ends it", 3, 10, 0x0040, "", "",
     "abcd" + CTRLV,
     FIELDATTR + "          \x1b[10D" + "abcd\b\b\b\b   abcd" + NORMAL + "\r\n", "   abcd", 7,
     ""},
    {"capitalised words: after space, -, . and _ but not after an apostrophe", 3, 30, 0x0002,
     "", "",
     "o'NEIL-smith x.y_z\r",
     "O'neil-Smith X.Y_Z" + ENTER, "O'neil-Smith X.Y_Z", 18, ""},
    {"mode 0x0100: rubbing out the last byte returns 0 and leaves the buffer", 3, 10, 0x0100,
     "keep", "",
     "a" + BS,
     "a" + RUB, "keep", 0, ""},
};

// There is no SetUp, because each row installs its own fake platform; TearDown removes the last
// one.
class EditLine : public ::testing::Test {
protected:
    void TearDown() override { fakeremove(); }
};

TEST_F(EditLine, KeystrokeScripts) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        // Comes before wrapcarry and the keys are set, since it starts the call data anew.
        freshcall(c.termflags);
        std::snprintf(cd.wrapcarry, sizeof cd.wrapcarry, "%s", c.carry);
        // editline is told maxlen but not the size of this buffer, so a row's maxlen must leave
        // room for the closing zero; the largest in the table is 30.
        char text[96];
        std::snprintf(text, sizeof text, "%s", c.text);
        keys(c.keys);

        // No row expects -1, so a call that never gives a length cannot pass for one that returned
        // 0.
        int16_t length = -1;
        EXPECT_EQ(runs([&] { length = editline(text, c.maxlen, c.mode); }), -1);
        EXPECT_EQ(takeout(), c.screen);
        EXPECT_EQ(std::string(text), c.result);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::string(cd.wrapcarry), c.carryafter);
        // The line ended on the script's last key, not before it.
        EXPECT_FALSE(kbhit());
        // Equal indexes mean the key ring is empty as well, so no byte of the script is left
        // waiting there.
        EXPECT_EQ(cd.keyring_in, cd.keyring_out);
    }
}

}  // namespace
