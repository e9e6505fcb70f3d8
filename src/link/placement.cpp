/*
 * Works out which chip cell each data byte of a file falls on, and turns the result into log
 * lines, refusals and questions in Spanish. place() only computes and talks to nobody; its
 * Placement then feeds refuseClash, agreeToWrap and landsText. The results read in opposite
 * senses: true from a refuse function means stop, true from an agree function means go on.
 * agreeToSmaller and refuseRowsOutside need no Placement, as they judge a repeat size and the
 * editor's rows.
 */
#include "link/placement.h"

#include "link/classicops.h"
#include "link/commandframe.h"

#include <vector>

namespace at28::commands {
namespace {

QString rangeText(int first, int last)
{
    return hex4(first) + QStringLiteral(" a ") + hex4(last);
}

QString chipTop(const chip::Chip& chip)
{
    // The top is the size less one: 8192 bytes give 1FFF.
    return hex4(int(chip.bytes) - 1);
}

// "La memoria AT28C64B solo tiene las direcciones 0000 a 1FFF."
QString chipRange(const chip::Chip& chip)
{
    return QStringLiteral("La memoria ") + chipName(chip)
        + QStringLiteral(" solo tiene las direcciones 0000 a ") + chipTop(chip) + QLatin1Char('.');
}

}  // namespace

// Walks the records in file order, so "earlier" and "later" in a clash mean order in the file, not
// order of address. The result keeps a pointer to `chip`, which must outlive it.
Placement place(const MemoryImage& image, const chip::Chip& chip)
{
    Placement p;
    p.chip = &chip;
    std::vector<int> taken(chip.bytes, -1);  // the file address holding each cell
    walkRecords(image, image.largovector, [&](const ImageRecord& r) {
        if (!sendable(image, r))
            return false;  // the walk stops there too, and says so
        if (!r.isData())
            return true;
        for (int k = 0; k < r.count; ++k) {
            // A record that runs past the end of the address space continues at address 0.
            const int address = (r.address + k) % kAddressSpace;
            const int cell = chipAddress(chip, address);
            if (address != cell) {
                // `outside` is still false at the first such byte, so the ranges start from that
                // byte; set any sooner, it would leave both minimums stuck at their default 0. The
                // ranges are only extremes, and may span addresses the file does not hold.
                p.outsideFirst = p.outside ? std::min(p.outsideFirst, address) : address;
                p.outsideLast = p.outside ? std::max(p.outsideLast, address) : address;
                p.cellFirst = p.outside ? std::min(p.cellFirst, cell) : cell;
                p.cellLast = p.outside ? std::max(p.cellLast, cell) : cell;
                p.outside = true;
            }
            // Only the first clash is kept. On a chip whose top is 1FFF, a byte at 0000 and then
            // one at 2000 share cell 0000, giving clashEarlier 0000 and clashLater 2000.
            if (taken[cell] >= 0 && !p.clash) {
                p.clash = true;
                p.clashEarlier = taken[cell];
                p.clashLater = address;
            }
            taken[cell] = address;
        }
        return true;
    });
    return p;
}

// A file whose data, taken at the chip's addresses, would overwrite itself
// can be neither programmed nor verified.
bool refuseClash(CommandHost& host, const Placement& p)
{
    // With nothing above the top, each address is its own cell, so a clash only means that the
    // file gives one address twice; that is not refused here.
    if (!p.outside || !p.clash)
        return false;
    const int cell = chipAddress(*p.chip, p.clashLater);
    logTimed(host, QStringLiteral("... Archivo Rechazado!!! Las direcciones ") + hex4(p.clashEarlier)
                       + QStringLiteral(" y ") + hex4(p.clashLater) + QStringLiteral(" caen en la misma celda ")
                       + hex4(cell));
    host.aviso(QStringLiteral("Datos fuera de la memoria"),
               chipRange(*p.chip) + QStringLiteral("\r\nEn este archivo las direcciones ") + hex4(p.clashEarlier)
                   + QStringLiteral(" y ") + hex4(p.clashLater) + QStringLiteral(" caen en la misma celda ")
                   + hex4(cell) + QStringLiteral(", asi que no se puede grabar ni verificar."));
    return true;
}

// `verb` must bring its own spaces on both sides, since the ranges are joined straight to it.
QString landsText(const Placement& p, const char* verb)
{
    return QStringLiteral("... Los datos de ") + rangeText(p.outsideFirst, p.outsideLast)
        + QString::fromLatin1(verb) + rangeText(p.cellFirst, p.cellLast);
}

bool agreeToWrap(CommandHost& host, const Placement& p)
{
    // Data that fits needs no question and leaves no log line.
    if (!p.outside)
        return true;
    const bool yes = host.pregunta(
        QStringLiteral("Datos fuera de la memoria"),
        QStringLiteral("El archivo tiene datos en las direcciones ") + rangeText(p.outsideFirst, p.outsideLast)
            + QStringLiteral(", fuera de la memoria (0000 a ") + chipTop(*p.chip)
            + QStringLiteral(").\r\nLa memoria solo ve los ") + QString::number(p.chip->addressLines)
            + QStringLiteral(" bits bajos de la direccion: esos datos quedarian en ")
            + rangeText(p.cellFirst, p.cellLast) + QStringLiteral(".\r\n\u00BFGrabarlos en esas direcciones?"));
    logTimed(host, yes ? landsText(p, " se graban en ")
                       : QStringLiteral("... Grabacion Cancelada!!! Los datos fuera de la memoria no se grabaron"));
    return yes;
}

bool agreeToSmaller(CommandHost& host, int slice)
{
    // `slice` is in bytes, and the division drops any part of a KB: 8192 shows as 8 KB.
    const QString kb = QString::number(slice / 1024) + QStringLiteral(" KB");
    const QString seems = QStringLiteral("La memoria parece de ") + kb + QStringLiteral(": cada ") + kb
                          + QStringLiteral(" leidos repiten los primeros.");
    const bool yes = host.pregunta(kSmallerChipTitle, seems + QStringLiteral(" \u00BFGrabar de todos modos?"));
    logTimed(host, yes ? QStringLiteral("... ") + seems + QStringLiteral(" Se graba de todos modos")
                       : QStringLiteral("... Grabacion Cancelada!!! ") + seems + QStringLiteral(" No se ha grabado nada"));
    return yes;
}

bool refuseRowsOutside(CommandHost& host, const EditorRows& rows, const chip::Chip& chip)
{
    const int lastRow = rows.filamaxima();
    // Rows count from 0, so a last row equal to the number of blocks is already one too many.
    if (lastRow < chipBlocks(chip))
        return false;
    const QString first = QString::fromLatin1(rows.addressCell(chipBlocks(chip)));
    // The last byte of the last row, wrapped to stay within the address space.
    const QString last = hex4((lastRow * kBlockSize + kBlockSize - 1) % kAddressSpace);
    logTimed(host, QStringLiteral("... Grabacion del Editor Cancelada!!! Filas fuera de la memoria desde la direccion ")
                       + first + QStringLiteral(" hasta la ") + last);
    host.aviso(QStringLiteral("Edicion fuera de la memoria"),
               chipRange(chip) + QStringLiteral("\r\nLas filas editadas llegan hasta la direccion ") + last
                   + QStringLiteral(": desde la direccion ") + first
                   + QStringLiteral(" no caben en la memoria, y no se envia nada."));
    return true;
}

}  // namespace at28::commands
