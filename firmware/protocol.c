#include "protocol.h"

enum { HEADER_COUNT, HEADER_HIGH, HEADER_LOW, HEADER_TYPE };

const uint8_t at28_marker[AT28_MARKER_SIZE] = {'A', 'T', '2', '8', 'F', 'A', 'S', 'T'};

static uint16_t chip_address(uint16_t address)
{
    return address & (AT28_CHIP_SIZE - 1);
}

uint16_t at28_crc16_update(uint16_t crc, uint8_t byte)
{
    /* The byte-wise form of the reflected CCITT polynomial: no table, a few
     * shifts, cheap enough to keep pace with the line at 1 Mbaud. */
    byte ^= (uint8_t)(crc & 0xFF);
    byte ^= (uint8_t)(byte << 4);
    return (uint16_t)((((uint16_t)byte << 8) | (crc >> 8)) ^ (uint8_t)(byte >> 4) ^ ((uint16_t)byte << 3));
}

uint16_t at28_crc16(const uint8_t *data, uint16_t n)
{
    uint16_t crc = 0xFFFF;
    while (n--)
        crc = at28_crc16_update(crc, *data++);
    return crc;
}

void at28_protocol_init(at28_protocol *p, const at28_chip_ops *chip)
{
    static const at28_protocol fresh;
    *p = fresh;
    p->chip = chip;
    p->state = AT28_IDLE;
    p->rate = AT28_RATE_CLASSIC;
}

void at28_protocol_set_link(at28_protocol *p, const at28_link_ops *link)
{
    p->link = link;
}

static void put(at28_protocol *p, uint8_t byte)
{
    p->reply = byte;
    if (p->link && p->link->put)
        p->link->put(p->link->context, byte);
}

/* A refused page is tried once more with the protection off: a chip that
 * arrives locked is written without anything reaching it at power-up. */
static uint8_t write_page(at28_protocol *p, uint16_t address, const uint8_t *data, uint8_t n)
{
    const at28_chip_ops *chip = p->chip;
    if (chip->write_page(chip->context, address, data, n))
        return 1;
    if (!chip->protect)
        return 0;
    chip->protect(chip->context, 0);
    return chip->write_page(chip->context, address, data, n);
}

/* --- classic ------------------------------------------------------------- */

static uint8_t start_command(at28_protocol *p, uint8_t byte)
{
    switch (byte) {
    case 'c':
        return 'c';
    case 'r':
    case 'w':
        p->command = byte;
        p->header_index = 0;
        p->state = AT28_HEADER;
        return byte;
#ifndef AT28_CLASSIC_ONLY
    case AT28_SWITCH:
        p->header_index = 0;
        p->state = AT28_SWITCHING;
        return byte;
#endif
    default:
        return AT28_UNKNOWN_REPLY;
    }
}

static void start_data(at28_protocol *p)
{
    p->remaining = p->header[HEADER_COUNT];
    p->address = chip_address((uint16_t)(p->header[HEADER_HIGH] << 8 | p->header[HEADER_LOW]));
    p->page_length = 0;
    p->probe_index = 0;
    if (p->remaining == 0)
        p->state = AT28_IDLE;
    else
        p->state = p->command == 'r' ? AT28_READING : AT28_WRITING;
}

static uint8_t take_header(at28_protocol *p, uint8_t byte)
{
    p->header[p->header_index++] = byte;
    if (p->header_index == AT28_HEADER_SIZE)
        start_data(p);
    return byte;
}

/* Moves past one data byte; the block ends with its last one. */
static void advance(at28_protocol *p)
{
    p->address = chip_address(p->address + 1);
    if (--p->remaining == 0)
        p->state = AT28_IDLE;
}

#ifndef AT28_CLASSIC_ONLY
enum { NOT_A_PROBE = 0xFF, PROBE_ANSWER_AT = AT28_MARKER_SIZE };

static uint8_t is_probe_block(const at28_protocol *p)
{
    return p->command == 'r' && p->header[HEADER_COUNT] == AT28_PROBE_COUNT &&
           p->header[HEADER_HIGH] == (AT28_PROBE_ADDRESS >> 8) &&
           p->header[HEADER_LOW] == (AT28_PROBE_ADDRESS & 0xFF) && p->header[HEADER_TYPE] == AT28_PROBE_TYPE;
}


static uint8_t capabilities(const at28_protocol *p)
{
    uint8_t caps = (1 << (AT28_RATE_250K - 1)) | (1 << (AT28_RATE_500K - 1)) | (1 << (AT28_RATE_1M - 1));
    if (p->chip->protect)
        caps |= AT28_CAN_PROTECT;
    return caps;
}

/* The answer to the finding-out block's later bytes: signature, version,
 * capabilities and the CRC over everything from the marker on. */
static uint8_t probe_answer(at28_protocol *p, uint8_t index)
{
    enum { INFO_AT = AT28_MARKER_SIZE + AT28_NONCE_SIZE, CRC_AT = INFO_AT + 6 };
    if (index == PROBE_ANSWER_AT) {
        uint8_t *info = p->probe + INFO_AT;
        info[0] = 'a';
        info[1] = '2';
        info[2] = '8';
        info[3] = AT28_VERSION_MAJOR;
        info[4] = AT28_VERSION_MINOR;
        info[5] = capabilities(p);
    }
    if (index < CRC_AT - AT28_NONCE_SIZE)
        return p->probe[index + AT28_NONCE_SIZE];
    {
        const uint16_t crc = at28_crc16(p->probe, CRC_AT);
        return index == CRC_AT - AT28_NONCE_SIZE ? (uint8_t)(crc >> 8) : (uint8_t)crc;
    }
}

/* Follows the marker through a read block; the chip's byte is the answer
 * until the whole marker has come. */
static uint8_t probe_next(at28_protocol *p, uint8_t byte, uint8_t chip_byte)
{
    const uint8_t index = p->probe_index;
    if (index == NOT_A_PROBE || !is_probe_block(p))
        return chip_byte;
    if (index < AT28_MARKER_SIZE) {
        p->probe[index] = byte;
        p->probe_index = byte == at28_marker[index] ? index + 1 : NOT_A_PROBE;
        return chip_byte;
    }
    if (index < AT28_MARKER_SIZE + AT28_NONCE_SIZE)
        p->probe[index] = byte;
    p->probe_index = index + 1;
    return probe_answer(p, index);
}
#endif

static uint8_t read_next(at28_protocol *p, uint8_t byte)
{
    uint8_t value = p->chip->read(p->chip->context, p->address);
#ifndef AT28_CLASSIC_ONLY
    value = probe_next(p, byte, value);
#else
    (void)byte;
#endif
    advance(p);
    return value;
}

static uint8_t commit_page(at28_protocol *p)
{
    const uint8_t ok = write_page(p, p->page_start, p->page, p->page_length);
    p->page_length = 0;
    return ok;
}

/* Only data records reach the chip: an address record (Intel HEX types 02 to
 * 05) sent as a block would otherwise land its two bytes at its own address. */
static uint8_t write_next(at28_protocol *p, uint8_t byte)
{
    const uint8_t last_of_page = (p->address & (AT28_PAGE_SIZE - 1)) == AT28_PAGE_SIZE - 1;
    uint8_t ok = 1;
    if (p->header[HEADER_TYPE] == AT28_TYPE_DATA) {
        if (p->page_length == 0)
            p->page_start = p->address;
        p->page[p->page_length++] = byte;
    }
    advance(p);
    if (p->page_length > 0 && (last_of_page || p->state == AT28_IDLE))
        ok = commit_page(p);
    return ok ? byte : (uint8_t)~byte;
}

/* --- the fast extension ----------------------------------------------------- */

#ifndef AT28_CLASSIC_ONLY

static void set_rate(at28_protocol *p, uint8_t code)
{
    p->rate = code;
    if (p->link && p->link->set_rate)
        p->link->set_rate(p->link->context, code);
}

static void back_to_classic(at28_protocol *p)
{
    p->state = AT28_IDLE;
    p->frame_length = 0;
    p->page_length = 0;
    if (p->rate != AT28_RATE_CLASSIC)
        set_rate(p, AT28_RATE_CLASSIC);
}

/* "F", the code, its complement: the rate changes only on a complement
 * that matches and a line that can change it. */
static void switching(at28_protocol *p, uint8_t byte)
{
    if (p->header_index == 0) {
        p->command = byte;
        p->header_index = 1;
        put(p, byte);
        return;
    }
    if ((uint8_t)(byte ^ p->command) != 0xFF || p->command == AT28_RATE_CLASSIC || p->command >= AT28_RATE_CODES ||
        !p->link || !p->link->set_rate) {
        p->state = AT28_IDLE;
        put(p, AT28_REFUSE);
        return;
    }
    put(p, AT28_ACCEPT);
    set_rate(p, p->command);
    p->header_index = 0;
    p->state = AT28_SYNCING;
}

/* Nothing is answered until both bytes came right: any answer before that
 * would go out at a rate the host may not be listening at. */
static void syncing(at28_protocol *p, uint8_t byte)
{
    if (p->header_index == 0 && byte == AT28_SYNC1) {
        p->header_index = 1;
        return;
    }
    if (p->header_index == 1 && byte == AT28_SYNC2) {
        put(p, AT28_SYNCED);
        put(p, p->rate);
        p->state = AT28_FAST;
        p->frame_length = 0;
        return;
    }
    back_to_classic(p);
}

static uint8_t frame_size(uint8_t letter)
{
    switch (letter) {
    case AT28_READ:
        return 5;
    case AT28_PROGRAM:
        return AT28_FRAME_MAX;
    case AT28_ERASE:
    case AT28_BLANK:
    case AT28_LOCK:
    case AT28_UNLOCK:
    case AT28_LEAVE:
        return 3;
    default:
        return 0;
    }
}

static void put_status(at28_protocol *p, uint8_t status, uint8_t argument)
{
    put(p, status);
    put(p, argument);
}

static void put_crc(at28_protocol *p, uint16_t crc)
{
    put(p, (uint8_t)(crc >> 8));
    put(p, (uint8_t)crc);
}

static void read_blocks(at28_protocol *p, uint8_t first, uint8_t count)
{
    uint8_t block;
    for (block = first; count > 0; --count, block = (uint8_t)((block + 1) % AT28_PAGES)) {
        const uint16_t base = (uint16_t)block * AT28_PAGE_SIZE;
        uint16_t crc = at28_crc16_update(0xFFFF, block);
        uint8_t i;
        put(p, AT28_DATA);
        for (i = 0; i < AT28_PAGE_SIZE; ++i) {
            const uint8_t value = p->chip->read(p->chip->context, (uint16_t)(base + i));
            crc = at28_crc16_update(crc, value);
            put(p, value);
        }
        put_crc(p, crc);
    }
}

static void program_page(at28_protocol *p, uint8_t page)
{
    const uint8_t ok = write_page(p, (uint16_t)page * AT28_PAGE_SIZE, p->page, AT28_PAGE_SIZE);
    put_status(p, ok ? AT28_OK : AT28_FAILED, page);
}

static void erase_chip(at28_protocol *p)
{
    uint8_t page;
    uint8_t i;
    for (i = 0; i < AT28_PAGE_SIZE; ++i)
        p->page[i] = 0xFF;
    for (page = 0; page < AT28_PAGES; ++page) {
        if (!write_page(p, (uint16_t)page * AT28_PAGE_SIZE, p->page, AT28_PAGE_SIZE)) {
            put_status(p, AT28_FAILED, page);
            return;
        }
        put(p, (uint8_t)(AT28_ERASED_PAGE | page));
    }
    put_status(p, AT28_OK, 0);
}

static void blank_check(at28_protocol *p)
{
    uint16_t count = 0;
    uint16_t first = 0xFFFF;
    uint8_t value = 0xFF;
    uint16_t address;
    uint8_t answer[6];
    uint8_t i;
    for (address = 0; address < AT28_CHIP_SIZE; ++address) {
        const uint8_t byte = p->chip->read(p->chip->context, address);
        if (byte == 0xFF)
            continue;
        if (count++ == 0) {
            first = address;
            value = byte;
        }
    }
    answer[0] = AT28_BLANK;
    answer[1] = (uint8_t)(count >> 8);
    answer[2] = (uint8_t)count;
    answer[3] = (uint8_t)(first >> 8);
    answer[4] = (uint8_t)first;
    answer[5] = value;
    for (i = 0; i < sizeof answer; ++i)
        put(p, answer[i]);
    put_crc(p, at28_crc16(answer, sizeof answer));
}

/* Takes what it needs of the frame first and frees the buffer, so the next
 * frame can come in while this one runs (a page being written). */
static void run_frame(at28_protocol *p)
{
    const uint8_t letter = p->frame[0];
    const uint8_t first = p->frame[1];
    const uint8_t count = p->frame[2];
    const uint8_t n = p->frame_length;
    const uint16_t crc = (uint16_t)(p->frame[n - 2] << 8 | p->frame[n - 1]);
    const uint8_t crc_ok = at28_crc16(p->frame, (uint16_t)(n - 2)) == crc;
    if (crc_ok && letter == AT28_PROGRAM) {
        uint8_t i;
        for (i = 0; i < AT28_PAGE_SIZE; ++i)
            p->page[i] = p->frame[2 + i];
    }
    p->frame_length = 0;
    if (!crc_ok) {
        put_status(p, AT28_BAD_CRC, letter == AT28_PROGRAM ? first : letter);
        return;
    }
    switch (letter) {
    case AT28_READ:
        if (count == 0 || count > AT28_READ_BLOCKS_MAX)
            put_status(p, AT28_FAILED, first);
        else
            read_blocks(p, (uint8_t)(first % AT28_PAGES), count);
        break;
    case AT28_PROGRAM:
        program_page(p, (uint8_t)(first % AT28_PAGES));
        break;
    case AT28_ERASE:
        erase_chip(p);
        break;
    case AT28_BLANK:
        blank_check(p);
        break;
    case AT28_LOCK:
    case AT28_UNLOCK:
        if (!p->chip->protect) {
            put_status(p, AT28_FAILED, letter);
            break;
        }
        p->chip->protect(p->chip->context, letter == AT28_LOCK);
        put_status(p, AT28_OK, 0);
        break;
    case AT28_LEAVE:
        put_status(p, AT28_OK, 0);
        back_to_classic(p);
        break;
    default:
        break;
    }
}

/* Returns 1 when the byte completed its frame. */
static uint8_t take_frame_byte(at28_protocol *p, uint8_t byte)
{
    p->frame[p->frame_length++] = byte;
    return p->frame_length == frame_size(p->frame[0]);
}

/* The frames that came in while one ran wait their turn here. */
static void run_frames(at28_protocol *p)
{
    p->busy = 1;
    do {
        p->pending = 0;
        run_frame(p);
    } while (p->pending && p->state == AT28_FAST);
    p->busy = 0;
    p->pending = 0;
}

static void fast_byte(at28_protocol *p, uint8_t byte)
{
    if (p->frame_length == 0 && frame_size(byte) == 0) {
        put(p, AT28_UNKNOWN_REPLY);
        return;
    }
    if (take_frame_byte(p, byte))
        run_frames(p);
}

#endif

void at28_protocol_receive(at28_protocol *p, uint8_t byte)
{
    switch (p->state) {
    case AT28_HEADER:
        put(p, take_header(p, byte));
        break;
    case AT28_READING:
        put(p, read_next(p, byte));
        break;
    case AT28_WRITING:
        put(p, write_next(p, byte));
        break;
#ifndef AT28_CLASSIC_ONLY
    case AT28_SWITCHING:
        switching(p, byte);
        break;
    case AT28_SYNCING:
        syncing(p, byte);
        break;
    case AT28_FAST:
        fast_byte(p, byte);
        break;
#endif
    case AT28_IDLE:
    default:
        put(p, start_command(p, byte));
        break;
    }
}

uint8_t at28_protocol_feed(at28_protocol *p, uint8_t byte)
{
    at28_protocol_receive(p, byte);
    return p->reply;
}

uint8_t at28_protocol_gather(at28_protocol *p, uint8_t byte)
{
#ifndef AT28_CLASSIC_ONLY
    if (p->state != AT28_FAST || !p->busy || p->pending)
        return 0;
    if (p->frame_length == 0 && frame_size(byte) == 0)
        return 0; /* answered in its turn, after the frame under way */
    if (take_frame_byte(p, byte))
        p->pending = 1;
    return 1;
#else
    (void)p;
    (void)byte;
    return 0;
#endif
}

uint8_t at28_protocol_quiet_limit(const at28_protocol *p)
{
    switch (p->state) {
    case AT28_IDLE:
        return 0;
    case AT28_SYNCING:
        return AT28_SYNC_TICKS;
    case AT28_FAST:
        return p->frame_length ? AT28_FRAME_TICKS : AT28_QUIET_TICKS;
    default:
        return AT28_QUIET_TICKS;
    }
}

void at28_protocol_abandon(at28_protocol *p)
{
#ifndef AT28_CLASSIC_ONLY
    if (p->state == AT28_FAST && p->frame_length > 0) {
        p->frame_length = 0;
        return;
    }
    back_to_classic(p);
#else
    p->page_length = 0;
    p->state = AT28_IDLE;
#endif
}
