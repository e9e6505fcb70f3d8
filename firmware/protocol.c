#include "protocol.h"

#include "fast.h"

enum {
    HEADER_COUNT = AT28_HEADER_COUNT_AT,
    HEADER_HIGH = AT28_HEADER_HIGH_AT,
    HEADER_LOW = AT28_HEADER_LOW_AT,
    HEADER_TYPE = AT28_HEADER_TYPE_AT
};

const uint8_t at28_marker[AT28_MARKER_SIZE] = {'A', 'T', '2', '8', 'F', 'A', 'S', 'T'};

uint32_t at28_chip_address(const at28_protocol *p, uint32_t address)
{
    return address & at28_part_mask(p->part);
}

uint16_t at28_crc16_update(uint16_t crc, uint8_t byte)
{
    return at28_crc16_step(crc, byte);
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
    p->part = at28_part_default();
}

void at28_protocol_set_link(at28_protocol *p, const at28_link_ops *link)
{
    p->link = link;
}

void at28_put(at28_protocol *p, uint8_t byte)
{
    p->reply = byte;
    if (p->link && p->link->put)
        p->link->put(p->link->context, byte);
}

/* A refused write is tried once more with the protection off: a chip that
 * arrives locked is written without anything reaching it at power-up. A
 * chip without the sequence is never sent it: to it those are data. */
uint8_t at28_write_block(at28_protocol *p, uint32_t address, const uint8_t *data, uint8_t n)
{
    const at28_chip_ops *chip = p->chip;
    if (chip->write_page(chip->context, address, data, n))
        return 1;
    if (!chip->protect || !at28_part_protects(p->part))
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
    default:
        return at28_fast_command(p, byte);
    }
}

static void start_data(at28_protocol *p)
{
    p->remaining = p->header[HEADER_COUNT];
    p->address = at28_chip_address(p, (uint32_t)p->header[HEADER_HIGH] << 8 | p->header[HEADER_LOW]);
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
    p->address = at28_chip_address(p, p->address + 1);
    if (--p->remaining == 0)
        p->state = AT28_IDLE;
}

static uint8_t read_next(at28_protocol *p, uint8_t byte)
{
    const uint8_t value = at28_fast_probe(p, byte, p->chip->read(p->chip->context, p->address));
    advance(p);
    return value;
}

static uint8_t commit_page(at28_protocol *p)
{
    const uint8_t ok = at28_write_block(p, p->page_start, p->page, p->page_length);
    p->page_length = 0;
    return ok;
}

/* Only data records reach the chip: an address record (Intel HEX types 02 to
 * 05) sent as a block would otherwise land its two bytes at its own address.
 * The bytes go to the chip in blocks of AT28_PAGE_SIZE, a page of the chips
 * that write pages; the others write them a byte at a time. */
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

void at28_protocol_receive(at28_protocol *p, uint8_t byte)
{
    switch (p->state) {
    case AT28_HEADER:
        at28_put(p, take_header(p, byte));
        break;
    case AT28_READING:
        at28_put(p, read_next(p, byte));
        break;
    case AT28_WRITING:
        at28_put(p, write_next(p, byte));
        break;
    case AT28_IDLE:
        at28_put(p, start_command(p, byte));
        break;
    default:
        if (!at28_fast_receive(p, byte))
            at28_put(p, start_command(p, byte));
        break;
    }
}

uint8_t at28_protocol_feed(at28_protocol *p, uint8_t byte)
{
    at28_protocol_receive(p, byte);
    return p->reply;
}

uint8_t at28_protocol_gather(at28_protocol *p, const uint8_t *bytes, uint8_t n)
{
    return at28_fast_gather(p, bytes, n);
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
    if (at28_fast_abandon(p))
        return;
    p->page_length = 0;
    p->state = AT28_IDLE;
}
