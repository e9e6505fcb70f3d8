#ifndef AT28_FIRMWARE_RING_H
#define AT28_FIRMWARE_RING_H
/*
 * Bytes from the UART's receive interrupt to the main loop. One writer (the
 * interrupt) and one reader (the loop), 8-bit indices: each side reads the
 * other's index in one load, so no lock is needed on the AVR.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { AT28_RING_SIZE = 256 }; /* a power of two; holds AT28_RING_SIZE - 1 bytes: the pages in flight */

typedef struct at28_ring {
    volatile uint8_t head; /* next slot the writer fills */
    volatile uint8_t tail; /* next slot the reader takes */
    uint8_t data[AT28_RING_SIZE];
} at28_ring;

/* Returns 0 when the ring is full and the byte is dropped. */
static inline uint8_t at28_ring_put(at28_ring *r, uint8_t byte)
{
    const uint8_t head = r->head;
    const uint8_t next = (uint8_t)((head + 1) & (AT28_RING_SIZE - 1));
    if (next == r->tail)
        return 0;
    r->data[head] = byte;
    r->head = next;
    return 1;
}

/* Returns 0 when the ring is empty. */
static inline uint8_t at28_ring_get(at28_ring *r, uint8_t *byte)
{
    const uint8_t tail = r->tail;
    if (tail == r->head)
        return 0;
    *byte = r->data[tail];
    r->tail = (uint8_t)((tail + 1) & (AT28_RING_SIZE - 1));
    return 1;
}

/* The bytes waiting that lie one after the other in `data`, from the next
 * one on: their count (0 when the ring is empty), *first the next one. */
static inline uint8_t at28_ring_run(const at28_ring *r, const uint8_t **first)
{
    const uint8_t tail = r->tail;
    const uint8_t head = r->head;
    *first = r->data + tail;
    if (head >= tail)
        return (uint8_t)(head - tail);
    return (uint8_t)(AT28_RING_SIZE - tail);
}

/* Takes n bytes of a run at once. */
static inline void at28_ring_drop(at28_ring *r, uint8_t n)
{
    r->tail = (uint8_t)((r->tail + n) & (AT28_RING_SIZE - 1));
}

#ifdef __cplusplus
}
#endif

#endif
