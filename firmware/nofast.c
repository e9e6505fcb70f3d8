/* A board of another make: the classic protocol and nothing else. */

#include "fast.h"

/* Stubs for the fast extension's hooks: each returns a fixed or passed-through value and leaves
   the protocol's state alone, so none of the fast states is entered from here. */
uint8_t at28_fast_command(at28_protocol *p, uint8_t byte)
{
    (void)p;
    (void)byte;
    return AT28_UNKNOWN_REPLY;
}

uint8_t at28_fast_probe(at28_protocol *p, uint8_t byte, uint8_t chip_byte)
{
    (void)p;
    (void)byte;
    /* Even a finding-out block gets the chip's own bytes back. */
    return chip_byte;
}

uint8_t at28_fast_receive(at28_protocol *p, uint8_t byte)
{
    (void)p;
    (void)byte;
    return 0;
}

uint8_t at28_fast_gather(at28_protocol *p, const uint8_t *bytes, uint8_t n)
{
    (void)p;
    (void)bytes;
    (void)n;
    /* None taken, so the bytes stay in the caller's ring. */
    return 0;
}

uint8_t at28_fast_abandon(at28_protocol *p)
{
    (void)p;
    return 0;
}
