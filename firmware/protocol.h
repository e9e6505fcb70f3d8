#ifndef AT28_FIRMWARE_PROTOCOL_H
#define AT28_FIRMWARE_PROTOCOL_H
/*
 * The board's side of the serial protocol. Plain C with no hardware in it, so
 * the same state machine runs on the ATmega328P, in the board model and in
 * the host's unit tests.
 *
 * CLASSIC (9600 8N1, what any board of this kind speaks): every byte from the
 * host gets exactly one reply byte.
 *
 *   "c"                       -> "c"
 *   "r" n ah al type x1..xn   -> "r", the header echoed, then the chip's bytes
 *                                at the address, address + 1, ... (the xi are
 *                                not looked at)
 *   "w" n ah al type d1..dn   -> "w", the header echoed, then each di echoed
 *   anything else             -> "?"
 *
 * A write block is gathered one 64-byte page at a time and written when its
 * page or the block ends (as a page write, or a byte write for each byte on
 * a chip without pages), before the byte that ended it is echoed: that echo
 * then confirms the page. When the chip did not take the page, the byte
 * comes back complemented, so the host sees a wrong echo. Addresses wrap at
 * the chip's size.
 *
 * Nothing is written to the chip unless the host asks for it. A page the chip
 * refuses is tried once more after the protection disable sequence (when the
 * chip operations offer one and the chip has the sequence), so a chip that
 * arrives locked is written all the same and stays unlocked, as it would
 * after any other programmer.
 *
 * THE FAST EXTENSION (fast.c; a board built with nofast.c in its place lacks
 * it). A host speaks it only after the board has shown, in a classic
 * exchange, that it is one of ours; a classic board never sees a byte outside
 * the classic set.
 *
 * 1. Finding out. A classic read block of 16 with record type A5, whose
 *    data bytes are the marker "AT28FAST", then two bytes of the host's own
 *    choosing (a nonce), then six zeros:
 *        "r" 10 1F F0 A5  'A' 'T' '2' '8' 'F' 'A' 'S' 'T'  N1 N2  0 0 0 0 0 0
 *    The host sends it at 1FF0 for a chip of 8 KB or more, else at the
 *    chip's top 16 bytes (07F0 for the AT28C16): a board of another make
 *    only ever hears a block inside the chip it serves. Ours takes it at any
 *    address of the form xxx0: the board cannot know the chip before the
 *    host has named it, and the marker, the record type and the nonce's
 *    CRC already tell the block from any other. A classic board echoes the
 *    header and answers the 16 bytes with the chip's there: harmless, a
 *    read never writes. Ours answers the first eight the same way and the
 *    last eight with
 *        'a' '2' '8'  version-major version-minor capabilities  crc-hi crc-lo
 *    where the CRC covers the marker, the nonce and the six bytes before it,
 *    so no chip contents can pass for the answer (the nonce changes).
 *    Capabilities: bit n set when rate code n+1 is offered; AT28_CAN_PROTECT.
 *    Version 2 is the layout below. Version 1, an older firmware of ours,
 *    numbered blocks and pages in one byte, erase progress in seven bits and
 *    the blank check in two-byte fields (AT28_V1_ names): 8 KB at most; it
 *    took the finding-out block at 1FF0 alone.
 *
 * 2. Changing the rate, still classic, one byte out and one in:
 *        "F" -> "F",  code -> code,  ~code -> "K" (accepted) or "N" (refused)
 *    Rate codes: 1 = 250000, 2 = 500000, 3 = 1000000 (exact at 16 MHz).
 *    After "K" has left the line the board changes its rate and listens:
 *    the host, once it has that "K", drains its output, changes its own rate,
 *    waits AT28_SETTLE_MS (the board may still be finishing the stop bit
 *    when the host hears it) and sends 55 5A; the board answers A5 code and
 *    is in fast mode. Anything else, or nothing within AT28_SYNC_TICKS, and
 *    the board is back at 9600, classic; a host without the answer goes back
 *    to 9600 and waits out the board's quiet second before it says anything.
 *
 * 3. Fast mode. Frames from the host: a command letter, its fields, and a
 *    CRC-16 (high byte first) over letter and fields. Replies are named below;
 *    a status is two bytes, a letter and an argument, but for a page's (the
 *    letter and the page's two bytes). Numbers of two or three bytes go high
 *    byte first; the layout reaches 19 address bits (512 KB: 8192 blocks of
 *    64). A frame whose CRC does not match gets "C" letter (a page: "C"
 *    page-hi page-lo, as they came) and does nothing; an unknown letter gets
 *    "?" and the next byte starts a frame again.
 *        "R" block-hi block-lo count crc
 *                    read count (1..128) blocks of 64 from block: for each,
 *                    "D", its 64 bytes and a CRC over the block number's two
 *                    bytes and the 64 bytes; another count gets "F" block-lo
 *        "P" page-hi page-lo d1..d64 crc
 *                    program page, written when the whole frame is in, read
 *                    back: "K" page-hi page-lo, or "F" page-hi page-lo when
 *                    the chip did not take it (on a flash chip only the
 *                    bytes that are not FF are programmed, and a byte can
 *                    only lose bits). page-hi's top bit (AT28_PAGE_ERASED)
 *                    says the host knows the page's bytes erased, FF: a
 *                    flash chip's program then leaves out the look before
 *                    each byte (FF bytes are still looked at); a board that
 *                    ignores the bit programs the page as ever. The status
 *                    names the page without it. While a page is written the next frame
 *                    is taken in, and the ones after it wait in the board's
 *                    receive ring: up to AT28_PAGES_IN_FLIGHT pages may be on
 *                    their way unanswered. A page's status goes out once the
 *                    next page's write cycle has begun (or before any other
 *                    reply, or when no frame waits): in order, always.
 *        "E" crc     an EEPROM: every page to FF (pages already FF are left
 *                    alone), "e" page-hi page-lo as each page is done, then
 *                    "K" 0, or "F" page-hi page-lo and no more. A flash
 *                    chip: the chip erase, no progress, then "K" 0, or
 *                    "F" 0 0 when it did not end in time. A page's high
 *                    byte is below 20, so "F" 'E' (a board without the
 *                    flash operations) is told from both.
 *        "B" crc     blank check: "B", the count of bytes that are not FF
 *                    (3 bytes), the first such address (3 bytes, FFFFFF when
 *                    none) and its value, and a CRC over all that from "B" on
 *        "I" crc     a flash chip's software ID: "I" maker device and a CRC
 *                    over those three bytes
 *        "X" sector-hi sector-lo crc
 *                    a flash chip's erase sector (the chip's sector size,
 *                    4 KB on the SST39SF; the number wraps at the chip's
 *                    count of them) to FF: "K" 0, or "F" 0 when the erase
 *                    did not end in time
 *        "L" crc / "U" crc       the chip's protection enable / disable
 *                                sequence, then its write cycle: "K" 0 ("F"
 *                                letter on a board without the sequences)
 *        "Q" crc                 "K" 0, then back to 9600 and classic; the
 *                                host waits AT28_SETTLE_MS before it speaks
 *        "S" code crc            the chip in the socket from now on (a code
 *                                of firmware/chips.h): "K" code, or "F" code
 *                                for a code the board does not know. Until
 *                                the first, the chip is the AT28C64B; the
 *                                choice holds until the board is reset.
 *                                Addresses then wrap at the chip's size,
 *                                blocks and pages at its count of 64-byte
 *                                blocks; erase and blank check cover it.
 *                                A chip without the protection sequences
 *                                gets "F" letter for "L" and "U".
 *                                A board without the frame answers "?"
 *                                to each of its four bytes: no code of
 *                                firmware/chips.h has a CRC byte that is
 *                                a frame's letter.
 *    "I" and "X" on an EEPROM, and "I", "X" and "E" naming a flash chip on
 *    a board without the flash operations, get "F" letter.
 *    A frame left unfinished for AT28_FRAME_TICKS is dropped.
 *
 * 4. Quiet. After AT28_QUIET_TICKS without a byte from the host the board
 *    drops an unfinished classic block, and leaves fast mode for 9600 and
 *    classic, so a host that went away never strands it.
 *
 * CRC-16: polynomial 1021 reflected (8408), initial FFFF, no final xor
 * ("123456789" gives 6F91).
 */

#include "chips.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* The default chip's; a chip frame names another. */
    AT28_CHIP_SIZE = AT28_DEFAULT_BYTES,
    /* A classic block is written in units of this, and a fast frame's
     * block is this long: the family's page. */
    AT28_PAGE_SIZE = AT28_DEFAULT_PAGE,
    AT28_PAGES = AT28_CHIP_SIZE / AT28_PAGE_SIZE,
    AT28_HEADER_SIZE = 4,
    AT28_UNKNOWN_REPLY = '?',
    AT28_TYPE_DATA = 0
};

/* The bare fields of the fast frames and their replies, in bytes. */
enum {
    AT28_FIELD_LETTER = 1,
    AT28_FIELD_BLOCK = 2,       /* a block, page or sector number */
    AT28_FIELD_COUNT = 1,       /* blocks of a read */
    AT28_FIELD_CODE = 1,        /* a chip's code */
    AT28_FIELD_CRC = 2,
    AT28_FIELD_ARGUMENT = 1,    /* of a status */
    AT28_FIELD_PROGRESS = 1 + 2, /* "e" page-hi page-lo */
    AT28_FIELD_BLANK_COUNT = 3,
    AT28_FIELD_ADDRESS = 3,
    AT28_FIELD_VALUE = 1,
    AT28_FIELD_ID = 2,

    AT28_FRAME_READ = AT28_FIELD_LETTER + AT28_FIELD_BLOCK + AT28_FIELD_COUNT + AT28_FIELD_CRC,
    AT28_FRAME_PAGE = AT28_FIELD_LETTER + AT28_FIELD_BLOCK + AT28_DEFAULT_PAGE + AT28_FIELD_CRC,
    AT28_FRAME_CHOOSE = AT28_FIELD_LETTER + AT28_FIELD_CODE + AT28_FIELD_CRC,
    AT28_FRAME_SECTOR = AT28_FIELD_LETTER + AT28_FIELD_BLOCK + AT28_FIELD_CRC,
    AT28_FRAME_BARE = AT28_FIELD_LETTER + AT28_FIELD_CRC, /* E, B, I, L, U, Q */
    AT28_FRAME_MAX = AT28_FRAME_PAGE,

    AT28_REPLY_STATUS = AT28_FIELD_LETTER + AT28_FIELD_ARGUMENT,
    AT28_REPLY_PAGE_STATUS = AT28_FIELD_LETTER + AT28_FIELD_BLOCK,
    AT28_REPLY_BLOCK = AT28_FIELD_LETTER + AT28_DEFAULT_PAGE + AT28_FIELD_CRC,
    AT28_REPLY_BLANK_FIELDS = AT28_FIELD_LETTER + AT28_FIELD_BLANK_COUNT + AT28_FIELD_ADDRESS + AT28_FIELD_VALUE,
    AT28_REPLY_BLANK = AT28_REPLY_BLANK_FIELDS + AT28_FIELD_CRC,
    AT28_REPLY_ID = AT28_FIELD_LETTER + AT28_FIELD_ID + AT28_FIELD_CRC
};

/* Version 1's layout, for a host that meets an older board of ours: one-byte
 * numbers, the progress byte AT28_V1_ERASED_PAGE + page (seven bits), the
 * blank count and first address (FFFF when none) in two bytes. */
enum {
    AT28_V1_VERSION_MAJOR = 1,
    AT28_V1_FIELD_BLOCK = 1,
    AT28_V1_FIELD_BLANK = 2,
    AT28_V1_ERASED_PAGE = 0x80,
    AT28_V1_FRAME_READ = AT28_FIELD_LETTER + AT28_V1_FIELD_BLOCK + AT28_FIELD_COUNT + AT28_FIELD_CRC,
    AT28_V1_FRAME_PAGE = AT28_FIELD_LETTER + AT28_V1_FIELD_BLOCK + AT28_DEFAULT_PAGE + AT28_FIELD_CRC,
    AT28_V1_REPLY_BLANK = AT28_FIELD_LETTER + 2 * AT28_V1_FIELD_BLANK + AT28_FIELD_VALUE + AT28_FIELD_CRC,
    AT28_V1_MOST_BYTES = 0x80 * AT28_DEFAULT_PAGE
};

/* The fast extension's constants, shared with the host. */
enum {
    /* Where the host sends the finding-out block, for a chip of this size
     * or more; a smaller chip gets it at its top 16 bytes. */
    AT28_PROBE_ADDRESS = 0x1FF0,
    AT28_PROBE_ALIGN = 16,
    AT28_PROBE_TYPE = 0xA5,
    AT28_PROBE_COUNT = 16,
    AT28_MARKER_SIZE = 8,
    AT28_NONCE_SIZE = 2,
    AT28_VERSION_MAJOR = 2,
    AT28_ADDRESS_LINES = 19, /* the most the frames reach */
    AT28_VERSION_MINOR = 0,
    AT28_CAN_PROTECT = 0x80,

    AT28_RATE_CLASSIC = 0, /* 9600 */
    AT28_RATE_250K = 1,
    AT28_RATE_500K = 2,
    AT28_RATE_1M = 3,
    AT28_RATE_CODES = 4,

    AT28_SWITCH = 'F',
    AT28_ACCEPT = 'K',
    AT28_REFUSE = 'N',
    AT28_SYNC1 = 0x55,
    AT28_SYNC2 = 0x5A,
    AT28_SYNCED = 0xA5,
    AT28_SETTLE_MS = 2,

    AT28_READ = 'R',
    AT28_PROGRAM = 'P',
    AT28_ERASE = 'E',
    AT28_BLANK = 'B',
    AT28_LOCK = 'L',
    AT28_UNLOCK = 'U',
    AT28_LEAVE = 'Q',
    AT28_CHOOSE = 'S',
    AT28_DATA = 'D',
    AT28_OK = 'K',
    AT28_FAILED = 'F',
    AT28_BAD_CRC = 'C',
    AT28_ERASED = 'e', /* a page's erase progress */
    AT28_READ_ID = 'I',
    AT28_ERASE_SECTOR = 'X',
    AT28_ID = 'I',

    AT28_READ_BLOCKS_MAX = AT28_PAGES,
    AT28_PAGE_ERASED = 0x8000, /* in a page frame's number */
    AT28_PAGES_IN_FLIGHT = 3,

    /* Board timing, in ticks of 10 ms of host quiet. */
    AT28_TICK_MS = 10,
    AT28_QUIET_TICKS = 100,
    AT28_SYNC_TICKS = 10,
    AT28_FRAME_TICKS = 5
};

extern const uint8_t at28_marker[AT28_MARKER_SIZE]; /* "AT28FAST" */

/* What the protocol needs of the chip. The board gives the bus driver; the
 * host's tests give a fake chip. */
typedef struct at28_chip_ops {
    void *context;
    uint8_t (*read)(void *context, uint32_t address);
    /* Writes n (1..64) bytes at address..address + n - 1, all inside one
     * page (on a flash chip: programs each byte, which can only clear
     * bits). Returns nonzero when the chip holds every byte afterwards. */
    uint8_t (*write_page)(void *context, uint32_t address, const uint8_t *data, uint8_t n);
    /* The protection sequence, on (lock) or off (unlock), and its write
     * cycle. May be null: a refused page is then not tried again, and the
     * fast extension offers neither lock nor unlock. */
    void (*protect)(void *context, uint8_t on);
    /* Flash chips only; null where there are none (a board model of the
     * EEPROMs alone). The software ID, maker << 8 | device; */
    uint16_t (*read_id)(void *context);
    /* the erase sector holding address, or the whole chip, each to FF and
     * ended by DATA polling: nonzero when it ended in time. */
    uint8_t (*erase_sector)(void *context, uint32_t address);
    uint8_t (*erase_chip)(void *context);
    /* The bytes from 0 to last that are not FF: their count, and the first
     * one's address and value (left as they are when there is none). May
     * be null: the fast blank check then reads the chip byte by byte. */
    uint32_t (*count_not_blank)(void *context, uint32_t last, uint32_t *first, uint8_t *value);
    /* write_page onto bytes the host knows erased (a flash chip's page
     * frame with AT28_PAGE_ERASED): it may leave out what only matters on
     * bytes that are not. May be null: write_page then. */
    uint8_t (*write_erased)(void *context, uint32_t address, const uint8_t *data, uint8_t n);
} at28_chip_ops;

/* What the fast extension needs of the line. May be null for a classic-only
 * user, who takes each reply from at28_protocol_feed. */
typedef struct at28_link_ops {
    void *context;
    /* One byte to the host, after every byte put before it. */
    void (*put)(void *context, uint8_t byte);
    /* Changes the board's rate (an AT28_RATE_ code) once every byte put so
     * far has left the line. */
    void (*set_rate)(void *context, uint8_t code);
} at28_link_ops;

typedef enum at28_state {
    AT28_IDLE,
    AT28_HEADER,
    AT28_READING,
    AT28_WRITING,
    AT28_SWITCHING, /* after "F": the code, then its complement */
    AT28_SYNCING,   /* at the new rate, waiting for 55 5A */
    AT28_FAST       /* fast mode: frames */
} at28_state;

typedef struct at28_protocol {
    const at28_chip_ops *chip;
    const at28_link_ops *link;
    at28_state state;
    uint8_t command;
    uint8_t header[AT28_HEADER_SIZE];
    uint8_t header_index;
    uint8_t remaining;     /* data bytes still to come in this block */
    uint32_t address;      /* chip address of the next data byte */
    uint32_t page_start;   /* chip address of page[0] */
    uint8_t page_length;   /* bytes gathered for the current page */
    uint8_t page[AT28_PAGE_SIZE];
    uint8_t reply;         /* the last byte put */
    uint8_t rate;          /* the AT28_RATE_ code the board runs at */
    uint8_t probe_index;   /* data bytes of a finding-out block so far */
    uint8_t probe[AT28_MARKER_SIZE + AT28_NONCE_SIZE + 6];
    uint8_t frame_length;  /* bytes of the fast frame under way */
    uint8_t frame_bytes;   /* and its size, from its letter */
    /* The fast frame under way is frames[frame_in] (at28_frame): the other
     * holds the page being written from it, so neither is copied. An index,
     * not a pointer, so the state may be copied. */
    uint8_t frames[2][AT28_FRAME_MAX];
    uint8_t frame_in;
    uint16_t frame_crc;    /* of the frame's bytes so far, its CRC left out */
    uint8_t busy;          /* a fast frame runs */
    uint8_t pending;       /* and the next one is in, waiting */
    uint8_t deferred;      /* a page's status letter not yet put, or 0 */
    uint16_t deferred_page;
    const at28_part *part; /* the chip in the socket */
} at28_protocol;

void at28_protocol_init(at28_protocol *p, const at28_chip_ops *chip);

/* The fast frame under way, its frame_length bytes so far. */
static inline uint8_t *at28_frame(at28_protocol *p)
{
    return p->frames[p->frame_in];
}
static inline const uint8_t *at28_frame_seen(const at28_protocol *p)
{
    return p->frames[p->frame_in];
}
/* Where the replies of the fast extension go (and every reply besides). */
void at28_protocol_set_link(at28_protocol *p, const at28_link_ops *link);

/* One byte from the host. Its replies go to the link, if any. */
void at28_protocol_receive(at28_protocol *p, uint8_t byte);
/* One classic byte from the host; returns its reply. */
uint8_t at28_protocol_feed(at28_protocol *p, uint8_t byte);

/* While a fast frame runs (a page's write cycle), the board may hand over
 * the bytes of the next one as they come, n (0..255) at a time in order;
 * it runs when the one under way has ended. A page's status held back
 * goes out first (n may be 0 for that alone). Returns how many of them it
 * took: none when it can take nothing now (not in fast mode, no frame
 * running, the next frame whole already, or no frame's first byte), and
 * it stops at the end of the next frame. What it did not take waits for
 * at28_protocol_receive. */
uint8_t at28_protocol_gather(at28_protocol *p, const uint8_t *bytes, uint8_t n);
/* Whether at28_protocol_gather has anything to do now (a byte to take, or
 * a status held back to put out first), without its cost: a flash byte's
 * program asks once for each byte. */
static inline uint8_t at28_protocol_gathers(const at28_protocol *p)
{
    return p->busy && (p->deferred || !p->pending);
}

/* How many ticks of host quiet the board waits, in its present state, before
 * it calls at28_protocol_abandon; 0 when it waits for ever (between classic
 * commands). */
uint8_t at28_protocol_quiet_limit(const at28_protocol *p);

/* Forgets a block whose bytes stopped coming (its host went away, and the
 * next one will start with a probe): the bytes of an unfinished page are
 * not written, and the next byte is taken as a command again. An unfinished
 * fast frame is dropped; fast mode, quiet, goes back to 9600 and classic. */
void at28_protocol_abandon(at28_protocol *p);

/* The CRC of the fast extension, one byte at a time from 0xFFFF. */
uint16_t at28_crc16_update(uint16_t crc, uint8_t byte);
/* The same, inline where a block's bytes go out: the byte-wise form of the
 * reflected CCITT polynomial, no table, a few shifts. On the board it is
 * avr-libc's own sequence of the same steps, some 17 cycles where the
 * compiler's takes half again as many: a fast read and a flash page spend
 * it on every byte. */
#ifdef __AVR__
#include <util/crc16.h>
#endif
static inline uint16_t at28_crc16_step(uint16_t crc, uint8_t byte)
{
#ifdef __AVR__
    return _crc_ccitt_update(crc, byte);
#else
    byte ^= (uint8_t)(crc & 0xFF);
    byte ^= (uint8_t)(byte << 4);
    return (uint16_t)((((uint16_t)byte << 8) | (crc >> 8)) ^ (uint8_t)(byte >> 4) ^ ((uint16_t)byte << 3));
#endif
}
uint16_t at28_crc16(const uint8_t *data, uint16_t n);

#ifdef __cplusplus
}
#endif

#endif
