#ifndef AT28_FIRMWARE_FAST_H
#define AT28_FIRMWARE_FAST_H
/*
 * Between the classic protocol (protocol.c) and the fast extension (fast.c,
 * or nofast.c for a board that speaks nothing but the classic protocol).
 * Not for the protocol's users: protocol.h is theirs.
 */

#include "protocol.h"

/* Where each field of a classic block's header is. */
enum { AT28_HEADER_COUNT_AT, AT28_HEADER_HIGH_AT, AT28_HEADER_LOW_AT, AT28_HEADER_TYPE_AT };

/* From protocol.c, for both. */
void at28_put(at28_protocol *p, uint8_t byte);
/* Writes n bytes inside one block of AT28_PAGE_SIZE; a refused write is
 * tried once more with the chip's protection off. */
uint8_t at28_write_block(at28_protocol *p, uint32_t address, const uint8_t *data, uint8_t n);
uint32_t at28_chip_address(const at28_protocol *p, uint32_t address);

/* The reply to a classic command byte the classic set does not know:
 * the fast extension's rate change starts here. */
uint8_t at28_fast_command(at28_protocol *p, uint8_t byte);
/* A data byte of a classic read block: the chip's byte, or the finding-out
 * answer in its place. Called before the block moves on. */
uint8_t at28_fast_probe(at28_protocol *p, uint8_t byte, uint8_t chip_byte);
/* A byte in one of the fast extension's states; 0 when the state is not
 * one of them. */
uint8_t at28_fast_receive(at28_protocol *p, uint8_t byte);
uint8_t at28_fast_gather(at28_protocol *p, const uint8_t *bytes, uint8_t n);
/* The host went quiet: 0 when the state is not the fast extension's. */
uint8_t at28_fast_abandon(at28_protocol *p);

#endif
