/* The fast extension of our own boards: the finding-out block, the rate
 * change and the frames of fast mode (protocol.h tells them). */

#include "fast.h"

enum { NOT_A_PROBE = 0xFF, PROBE_ANSWER_AT = AT28_MARKER_SIZE };

/* --- finding out ------------------------------------------------------------ */

/* At any address of the form xxx0: the host sends it inside the chip it
 * means, which the board does not know yet (protocol.h). */
static uint8_t is_probe_block(const at28_protocol *p)
{
    return p->command == 'r' && p->header[AT28_HEADER_COUNT_AT] == AT28_PROBE_COUNT &&
           (p->header[AT28_HEADER_LOW_AT] & (AT28_PROBE_ALIGN - 1)) == 0 &&
           p->header[AT28_HEADER_TYPE_AT] == AT28_PROBE_TYPE;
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
uint8_t at28_fast_probe(at28_protocol *p, uint8_t byte, uint8_t chip_byte)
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

/* --- the rate change --------------------------------------------------------- */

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

uint8_t at28_fast_command(at28_protocol *p, uint8_t byte)
{
    if (byte != AT28_SWITCH)
        return AT28_UNKNOWN_REPLY;
    p->header_index = 0;
    p->state = AT28_SWITCHING;
    return byte;
}

/* "F", the code, its complement: the rate changes only on a complement
 * that matches and a line that can change it. */
static void switching(at28_protocol *p, uint8_t byte)
{
    if (p->header_index == 0) {
        p->command = byte;
        p->header_index = 1;
        at28_put(p, byte);
        return;
    }
    if ((uint8_t)(byte ^ p->command) != 0xFF || p->command == AT28_RATE_CLASSIC || p->command >= AT28_RATE_CODES ||
        !p->link || !p->link->set_rate) {
        p->state = AT28_IDLE;
        at28_put(p, AT28_REFUSE);
        return;
    }
    at28_put(p, AT28_ACCEPT);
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
        at28_put(p, AT28_SYNCED);
        at28_put(p, p->rate);
        p->state = AT28_FAST;
        p->frame_length = 0;
        return;
    }
    back_to_classic(p);
}

/* --- the frames -------------------------------------------------------------- */

static uint8_t frame_size(uint8_t letter)
{
    switch (letter) {
    case AT28_READ:
        return AT28_FRAME_READ;
    case AT28_PROGRAM:
        return AT28_FRAME_PAGE;
    case AT28_CHOOSE:
        return AT28_FRAME_CHOOSE;
    case AT28_ERASE_SECTOR:
        return AT28_FRAME_SECTOR;
    case AT28_ERASE:
    case AT28_BLANK:
    case AT28_READ_ID:
    case AT28_LOCK:
    case AT28_UNLOCK:
    case AT28_LEAVE:
        return AT28_FRAME_BARE;
    default:
        return 0;
    }
}

static void put_status(at28_protocol *p, uint8_t status, uint8_t argument)
{
    at28_put(p, status);
    at28_put(p, argument);
}

static void put_number(at28_protocol *p, uint16_t number)
{
    at28_put(p, (uint8_t)(number >> 8));
    at28_put(p, (uint8_t)number);
}

static void put_page_status(at28_protocol *p, uint8_t status, uint16_t page)
{
    at28_put(p, status);
    put_number(p, page);
}

static void put_crc(at28_protocol *p, uint16_t crc)
{
    put_number(p, crc);
}

/* The chip's count of fast blocks: its pages for the chips that have them. */
static uint16_t blocks(const at28_protocol *p)
{
    return (uint16_t)(p->part->bytes / AT28_PAGE_SIZE);
}

/* A block number at the chip's count of them, by a mask: every chip's
 * count is a power of two (the host's tests check the table), a division
 * takes some 200 cycles, as long as a flash byte's whole program, between
 * two pages, and the mask also clears a page frame's AT28_PAGE_ERASED. */
static uint16_t wrap_block(const at28_protocol *p, uint16_t number)
{
    return (uint16_t)(number & (blocks(p) - 1));
}

/* The line keeps the pace at 1 Mbaud only if a byte costs the board less
 * than its ten microseconds on the wire: the chip's and the line's
 * operations are taken once, not for every byte (fast mode has a line), and
 * the blocks wrap without a division. */
static void read_blocks(at28_protocol *p, uint16_t block, uint8_t count)
{
    uint8_t (*const read)(void *, uint32_t) = p->chip->read;
    void *const chip = p->chip->context;
    void (*const put)(void *, uint8_t) = p->link->put;
    void *const line = p->link->context;
    const uint16_t last = (uint16_t)(blocks(p) - 1);
    for (; count > 0; --count, block = block == last ? 0 : (uint16_t)(block + 1)) {
        const uint32_t base = (uint32_t)block * AT28_PAGE_SIZE;
        uint16_t crc = at28_crc16_update(at28_crc16_update(0xFFFF, (uint8_t)(block >> 8)), (uint8_t)block);
        uint8_t i;
        put(line, AT28_DATA);
        for (i = 0; i < AT28_PAGE_SIZE; ++i) {
            const uint8_t value = read(chip, base + i);
            crc = at28_crc16_step(crc, value);
            put(line, value);
        }
        put_crc(p, crc);
    }
}

/* A page's status waits until the next page's write cycle has begun: the
 * host's next frame, sent once it has the status, then comes in while the
 * board only waits, not while it loads a page and reads one back. */
static void put_deferred(at28_protocol *p)
{
    if (p->deferred) {
        put_page_status(p, p->deferred, p->deferred_page);
        p->deferred = 0;
    }
}

static uint8_t write_page(at28_protocol *p, uint16_t page, const uint8_t *data, uint8_t erased)
{
    const uint32_t address = (uint32_t)page * AT28_PAGE_SIZE;
    if (erased && p->chip->write_erased && at28_part_is_flash(p->part))
        return p->chip->write_erased(p->chip->context, address, data, AT28_PAGE_SIZE);
    return at28_write_block(p, address, data, AT28_PAGE_SIZE);
}

static void program_page(at28_protocol *p, uint16_t number, const uint8_t *data)
{
    const uint16_t page = wrap_block(p, number);
    const uint8_t ok = write_page(p, page, data, (number & AT28_PAGE_ERASED) != 0);
    put_deferred(p);
    p->deferred = ok ? AT28_OK : AT28_FAILED;
    p->deferred_page = page;
}

/* The flash operations a flash chip needs; a board built without them
 * answers its frames "F" letter. */
static uint8_t flash_ready(const at28_protocol *p)
{
    return at28_part_is_flash(p->part) && p->chip->read_id && p->chip->erase_sector && p->chip->erase_chip;
}

static void erase_eeprom(at28_protocol *p)
{
    uint16_t page;
    uint8_t i;
    for (i = 0; i < AT28_PAGE_SIZE; ++i)
        p->page[i] = 0xFF;
    for (page = 0; page < blocks(p); ++page) {
        if (!at28_write_block(p, (uint32_t)page * AT28_PAGE_SIZE, p->page, AT28_PAGE_SIZE)) {
            put_page_status(p, AT28_FAILED, page);
            return;
        }
        put_page_status(p, AT28_ERASED, page);
    }
    put_status(p, AT28_OK, 0);
}

static void erase_chip(at28_protocol *p)
{
    if (!at28_part_is_flash(p->part))
        erase_eeprom(p);
    else if (!flash_ready(p))
        put_status(p, AT28_FAILED, AT28_ERASE);
    else if (p->chip->erase_chip(p->chip->context))
        put_status(p, AT28_OK, 0);
    else
        put_page_status(p, AT28_FAILED, 0);
}

static void erase_sector(at28_protocol *p, uint16_t sector)
{
    const uint16_t sectors = flash_ready(p) ? (uint16_t)(p->part->bytes / p->part->sector) : 0;
    if (sectors == 0)
        put_status(p, AT28_FAILED, AT28_ERASE_SECTOR);
    else if (p->chip->erase_sector(p->chip->context, (uint32_t)(sector % sectors) * p->part->sector))
        put_status(p, AT28_OK, 0);
    else
        put_status(p, AT28_FAILED, 0);
}

static void read_id(at28_protocol *p)
{
    uint8_t answer[AT28_FIELD_LETTER + AT28_FIELD_ID];
    uint16_t id;
    if (!flash_ready(p)) {
        put_status(p, AT28_FAILED, AT28_READ_ID);
        return;
    }
    id = p->chip->read_id(p->chip->context);
    answer[0] = AT28_ID;
    answer[1] = (uint8_t)(id >> 8);
    answer[2] = (uint8_t)id;
    put_status(p, answer[0], answer[1]);
    at28_put(p, answer[2]);
    put_crc(p, at28_crc16(answer, sizeof answer));
}

static void put_three(uint8_t *at, uint32_t value)
{
    at[0] = (uint8_t)(value >> 16);
    at[1] = (uint8_t)(value >> 8);
    at[2] = (uint8_t)value;
}

static void blank_check(at28_protocol *p)
{
    const uint32_t last = at28_part_mask(p->part);
    uint32_t count = 0;
    uint32_t first = 0xFFFFFF;
    uint8_t value = 0xFF;
    uint32_t address = 0;
    uint8_t answer[AT28_REPLY_BLANK_FIELDS];
    uint8_t i;
    if (p->chip->count_not_blank)
        count = p->chip->count_not_blank(p->chip->context, last, &first, &value);
    else
        do {
            const uint8_t byte = p->chip->read(p->chip->context, address);
            if (byte != 0xFF && count++ == 0) {
                first = address;
                value = byte;
            }
        } while (address++ != last);
    answer[0] = AT28_BLANK;
    put_three(answer + AT28_FIELD_LETTER, count);
    put_three(answer + AT28_FIELD_LETTER + AT28_FIELD_BLANK_COUNT, first);
    answer[AT28_REPLY_BLANK_FIELDS - 1] = value;
    for (i = 0; i < sizeof answer; ++i)
        at28_put(p, answer[i]);
    put_crc(p, at28_crc16(answer, sizeof answer));
}

/* From the next byte on, the chip of that code; a page half gathered for
 * the last one is not its to write. */
static void choose(at28_protocol *p, uint8_t code)
{
    const at28_part *part = at28_part_find(code);
    if (!part) {
        put_status(p, AT28_FAILED, code);
        return;
    }
    p->part = part;
    p->page_length = 0;
    put_status(p, AT28_OK, code);
}

static void protect(at28_protocol *p, uint8_t letter)
{
    if (!p->chip->protect || !at28_part_protects(p->part)) {
        put_status(p, AT28_FAILED, letter);
        return;
    }
    p->chip->protect(p->chip->context, letter == AT28_LOCK);
    put_status(p, AT28_OK, 0);
}

/* The fields after the letter: a number of two bytes (a block, page or
 * sector; a chip's code in its first byte) and a read's count. */
static void run_checked(at28_protocol *p, uint8_t letter, uint16_t number, uint8_t count, const uint8_t *data)
{
    switch (letter) {
    case AT28_READ:
        if (count == 0 || count > AT28_READ_BLOCKS_MAX)
            put_status(p, AT28_FAILED, (uint8_t)number);
        else
            read_blocks(p, wrap_block(p, number), count);
        break;
    case AT28_PROGRAM:
        program_page(p, number, data);
        break;
    case AT28_ERASE:
        erase_chip(p);
        break;
    case AT28_ERASE_SECTOR:
        erase_sector(p, number);
        break;
    case AT28_BLANK:
        blank_check(p);
        break;
    case AT28_READ_ID:
        read_id(p);
        break;
    case AT28_LOCK:
    case AT28_UNLOCK:
        protect(p, letter);
        break;
    case AT28_CHOOSE:
        choose(p, (uint8_t)(number >> 8));
        break;
    case AT28_LEAVE:
        put_status(p, AT28_OK, 0);
        back_to_classic(p);
        break;
    default:
        break;
    }
}

/* Takes what it needs of the frame first and gives the next frame the other
 * buffer, so it can come in while this one runs (a page being written from
 * this one's). */
static void run_frame(at28_protocol *p)
{
    enum { NUMBER_AT = AT28_FIELD_LETTER, COUNT_AT = NUMBER_AT + AT28_FIELD_BLOCK };
    const uint8_t *const frame = at28_frame(p);
    const uint8_t letter = frame[0];
    const uint16_t number = (uint16_t)(frame[NUMBER_AT] << 8 | frame[NUMBER_AT + 1]);
    const uint8_t count = frame[COUNT_AT];
    const uint8_t n = p->frame_length;
    const uint16_t crc = (uint16_t)(frame[n - 2] << 8 | frame[n - 1]);
    const uint8_t crc_ok = p->frame_crc == crc;
    const uint8_t *const data = frame + COUNT_AT;
    p->frame_in ^= 1;
    p->frame_length = 0;
    if (!crc_ok || letter != AT28_PROGRAM)
        put_deferred(p);
    if (!crc_ok && letter == AT28_PROGRAM)
        put_page_status(p, AT28_BAD_CRC, number);
    else if (!crc_ok)
        put_status(p, AT28_BAD_CRC, letter);
    else
        run_checked(p, letter, number, count, data);
}

/* Up to n bytes of the frame under way, its CRC made as they come (mostly
 * while a page is written, so the frame runs as soon as its last byte is
 * in); it stops at the frame's end. The frame's size is looked up once, at
 * its letter, and the run keeps the frame's state in registers: a flash
 * byte's program leaves the board some 150 cycles for the host's bytes, a
 * page bringing 69 of them for its 64 programs, and a call here would cost
 * as much as the couple of bytes it takes: it is inlined into both callers.
 * Returns how many it took: none when the first is no frame's letter. */
static inline __attribute__((always_inline)) uint8_t take_frame_bytes(at28_protocol *p, const uint8_t *bytes, uint8_t n)
{
    uint8_t *const frame = at28_frame(p);
    uint8_t length = p->frame_length;
    uint8_t size;
    uint8_t crc_end;
    uint8_t taken;
    uint16_t crc;
    if (length == 0) {
        size = frame_size(bytes[0]);
        if (size == 0)
            return 0;
        p->frame_bytes = size;
        crc = 0xFFFF;
    } else {
        size = p->frame_bytes;
        crc = p->frame_crc;
    }
    crc_end = (uint8_t)(size - AT28_FIELD_CRC);
    for (taken = 0; taken < n;) {
        const uint8_t byte = bytes[taken++];
        if (length < crc_end)
            crc = at28_crc16_step(crc, byte);
        frame[length++] = byte;
        if (length == size)
            break;
    }
    p->frame_length = length;
    p->frame_crc = crc;
    return taken;
}

static uint8_t frame_whole(const at28_protocol *p)
{
    return p->frame_length == p->frame_bytes;
}

/* The frames that came in while one ran wait their turn here. */
static void run_frames(at28_protocol *p)
{
    p->busy = 1;
    do {
        p->pending = 0;
        run_frame(p);
    } while (p->pending && p->state == AT28_FAST);
    put_deferred(p);
    p->busy = 0;
    p->pending = 0;
}

static void fast_byte(at28_protocol *p, uint8_t byte)
{
    if (!take_frame_bytes(p, &byte, 1))
        at28_put(p, AT28_UNKNOWN_REPLY);
    else if (frame_whole(p))
        run_frames(p);
}

uint8_t at28_fast_receive(at28_protocol *p, uint8_t byte)
{
    switch (p->state) {
    case AT28_SWITCHING:
        switching(p, byte);
        return 1;
    case AT28_SYNCING:
        syncing(p, byte);
        return 1;
    case AT28_FAST:
        fast_byte(p, byte);
        return 1;
    default:
        return 0;
    }
}

uint8_t at28_fast_gather(at28_protocol *p, const uint8_t *bytes, uint8_t n)
{
    uint8_t taken;
    if (p->deferred)
        put_deferred(p);
    if (n == 0 || !p->busy || p->pending || p->state != AT28_FAST)
        return 0;
    /* A byte that is no frame's letter is answered in its turn, after the
     * frame under way. */
    taken = take_frame_bytes(p, bytes, n);
    if (taken && frame_whole(p))
        p->pending = 1;
    return taken;
}

uint8_t at28_fast_abandon(at28_protocol *p)
{
    if (p->state == AT28_FAST && p->frame_length > 0)
        p->frame_length = 0;
    else
        back_to_classic(p);
    return 1;
}
