/* replay: writes back the bytes the door wrote on one paged run, with the same pauses.
 *   replay CAPTURE OFFSETS
 * CAPTURE holds the door's output from its start to its menu prompt; OFFSETS holds one
 * output offset a line, the places where the door waited for a key. The terminal gets
 * the door's modes (raw input, no output processing); each stretch between two pauses
 * goes out in one write() (repeated only when the pty takes less), then one blocking
 * read() takes the key. After the last stretch, one more key ends it. It parses no ^A
 * code, counts no line and decides nothing: every byte and every pause is known.
 */
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

static void out(const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(1, p, n);
        if (w <= 0) _exit(1);
        p += w;
        n -= (size_t)w;
    }
}

static int key(void) {
    unsigned char c;
    return read(0, &c, 1) == 1;
}

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 2;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *data = malloc((size_t)size + 1);
    if (!data || fread(data, 1, (size_t)size, f) != (size_t)size) return 2;
    fclose(f);
    FILE *o = fopen(argv[2], "r");
    if (!o) return 2;
    size_t cap = 1024, n = 0;
    unsigned long long *at = malloc(cap * sizeof *at), v;
    while (fscanf(o, "%llu", &v) == 1) {
        if (n == cap) at = realloc(at, (cap *= 2) * sizeof *at);
        at[n++] = v;
    }
    fclose(o);

    struct termios saved, t;
    int tty = tcgetattr(0, &saved) == 0;
    if (tty) {
        t = saved;
        cfmakeraw(&t);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &t);
    }
    size_t from = 0;
    for (size_t i = 0; i < n; i++) {
        out(data + from, (size_t)at[i] - from);
        from = (size_t)at[i];
        if (!key()) return 1;
    }
    out(data + from, (size_t)size - from);
    key();
    if (tty) tcsetattr(0, TCSANOW, &saved);
    return 0;
}
