#include "protocol.h"

enum { HEADER_COUNT, HEADER_HIGH, HEADER_LOW, HEADER_TYPE };

static uint16_t chip_address(uint16_t address)
{
    return address & (AT28_CHIP_SIZE - 1);
}

void at28_protocol_init(at28_protocol *p, const at28_chip_ops *chip)
{
    static const at28_protocol fresh;
    *p = fresh;
    p->chip = chip;
    p->state = AT28_IDLE;
}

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
        return AT28_UNKNOWN_REPLY;
    }
}

static void start_data(at28_protocol *p)
{
    p->remaining = p->header[HEADER_COUNT];
    p->address = chip_address((uint16_t)(p->header[HEADER_HIGH] << 8 | p->header[HEADER_LOW]));
    p->page_length = 0;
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

static uint8_t read_next(at28_protocol *p)
{
    const uint8_t value = p->chip->read(p->chip->context, p->address);
    advance(p);
    return value;
}

static uint8_t commit_page(at28_protocol *p)
{
    const uint8_t ok = p->chip->write_page(p->chip->context, p->page_start, p->page, p->page_length);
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

uint8_t at28_protocol_feed(at28_protocol *p, uint8_t byte)
{
    switch (p->state) {
    case AT28_HEADER:
        return take_header(p, byte);
    case AT28_READING:
        return read_next(p);
    case AT28_WRITING:
        return write_next(p, byte);
    case AT28_IDLE:
    default:
        return start_command(p, byte);
    }
}

void at28_protocol_abandon(at28_protocol *p)
{
    p->page_length = 0;
    p->state = AT28_IDLE;
}
