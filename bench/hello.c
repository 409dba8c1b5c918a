/* hello: the reference for the door's start-up, its idle wait and its key echo.
 * On its terminal it sets the modes the door sets (raw input, no output processing),
 * clears the screen and shows "[Hit a key] ", waits for a key in one blocking read(),
 * erases the prompt and shows "Enter your choice : ", waits for a key the same way,
 * echoes it and exits. It reads no drop file, no configuration and no display file,
 * touches no node record or log, and never wakes while it waits.
 */
#include <string.h>
#include <termios.h>
#include <unistd.h>

static void say(const char *s) {
    size_t n = strlen(s), done = 0;
    while (done < n) {
        ssize_t w = write(1, s + done, n - done);
        if (w <= 0) _exit(1);
        done += (size_t)w;
    }
}

static int key(void) {
    unsigned char c;
    return read(0, &c, 1) == 1 ? c : -1;
}

int main(void) {
    struct termios saved, t;
    int tty = tcgetattr(0, &saved) == 0;
    if (tty) {
        t = saved;
        cfmakeraw(&t);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &t);
    }
    say("\x1b[2J\x1b[H\r\n\x1b[0;1;31m[Hit a key] ");
    if (key() < 0) return 1;
    say("\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\x1b[0m"
        "\r\n\r\n\x1b[32mWed Dec 23, 2026 Enter your choice : ");
    int c = key();
    if (c < 0) return 1;
    char e[2] = {(char)c, 0};
    say(e);
    say("\r\n");
    if (tty) tcsetattr(0, TCSANOW, &saved);
    return 0;
}
