/* at28client: the least a host can do to read the whole AT28C64B through the
 * programmer board: the same 10,753 exchanges as the program's full read, each
 * sent as soon as the previous reply is in. The read benchmark's baseline.
 *
 *   at28client --device PATH
 *
 * Prints the elapsed seconds, the exchanges made and a checksum of the 8192
 * bytes read (their sum modulo 2^32); exits 1 when the board does not answer.
 */
#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum {
    kBlocks = 512,
    kBlockSize = 16,
    kReplyTimeoutMs = 1000, /* far beyond any board's answer: a lost reply */
};

static int openDevice(const char* path) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios t;
    if (fd < 0)
        return -1;
    if (tcgetattr(fd, &t) != 0) {
        close(fd);
        return -1;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(tcflag_t)(CSTOPB | PARENB | CRTSCTS);
    t.c_iflag &= ~(tcflag_t)(IXON | IXOFF);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        close(fd);
        return -1;
    }
    /* Like the program, start with nothing stale waiting. */
    tcflush(fd, TCIOFLUSH);
    return fd;
}

static long g_exchanges = 0;

/* One exchange: the byte out, then the first byte of whatever comes back. */
static int exchange(int fd, uint8_t out, uint8_t* reply) {
    uint8_t buffer[64];
    struct pollfd p = {fd, POLLIN, 0};
    ssize_t n;
    ++g_exchanges;
    if (write(fd, &out, 1) != 1)
        return -1;
    for (;;) {
        int ready = poll(&p, 1, kReplyTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            *reply = buffer[0];
            return 0;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        if (n == 0 && (p.revents & POLLHUP))
            return -1;
    }
}

static double seconds(const struct timespec* a, const struct timespec* b) {
    return (double)(b->tv_sec - a->tv_sec) + (double)(b->tv_nsec - a->tv_nsec) / 1e9;
}

static int readChip(int fd, uint32_t* checksum) {
    uint8_t reply;
    int block, k;
    if (exchange(fd, 'c', &reply) != 0)
        return -1;
    for (block = 0; block < kBlocks; ++block) {
        const int address = block * kBlockSize;
        const uint8_t header[5] = {'r', kBlockSize, (uint8_t)(address >> 8), (uint8_t)(address & 0xFF), 0};
        for (k = 0; k < 5; ++k)
            if (exchange(fd, header[k], &reply) != 0)
                return -1;
        for (k = 0; k < kBlockSize; ++k) {
            if (exchange(fd, (uint8_t)k, &reply) != 0)
                return -1;
            *checksum += reply;
        }
    }
    return 0;
}

static int usage(FILE* to, int code) {
    fputs("Usage: at28client --device PATH\n"
          "Reads the whole chip through the board with the fewest possible means\n"
          "and prints: seconds=S exchanges=N checksum=X\n",
          to);
    return code;
}

int main(int argc, char** argv) {
    const char* device = NULL;
    struct timespec start, end;
    uint32_t checksum = 0;
    int fd, i, failed;
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0)
            return usage(stdout, 0);
        if (strcmp(argv[i], "--device") == 0 && i + 1 < argc)
            device = argv[++i];
        else
            return usage(stderr, 2);
    }
    if (!device)
        return usage(stderr, 2);
    fd = openDevice(device);
    if (fd < 0) {
        fprintf(stderr, "at28client: cannot open %s: %s\n", device, strerror(errno));
        return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    failed = readChip(fd, &checksum);
    clock_gettime(CLOCK_MONOTONIC, &end);
    close(fd);
    if (failed) {
        fprintf(stderr, "at28client: no reply at exchange %ld\n", g_exchanges);
        return 1;
    }
    printf("seconds=%.6f exchanges=%ld checksum=%u\n", seconds(&start, &end), g_exchanges, (unsigned)checksum);
    return 0;
}
