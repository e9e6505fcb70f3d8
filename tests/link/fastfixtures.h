#pragma once
// Fixtures of the fast link's tests, on either simulated board: a line that
// keeps every byte the host wrote and every rate it set, a reader of that
// record by the classic grammar, and chip contents that show a misplaced
// block.

#include "link/line.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// Passes everything to the real line and keeps what the host wrote.
class RecordingLine : public at28::Line {
public:
    explicit RecordingLine(at28::Line& inner) : m_inner(inner) {}
    bool open(QString* reason) override { return m_inner.open(reason); }
    void close() override { m_inner.close(); }
    bool isOpen() const override { return m_inner.isOpen(); }
    void write(const QByteArray& bytes) override
    {
        sent += bytes;
        m_inner.write(bytes);
    }
    QByteArray poll(int ms) override { return m_inner.poll(ms); }
    bool broken() const override { return m_inner.broken(); }
    QString deviceName() const override { return m_inner.deviceName(); }
    bool setRate(int baud) override
    {
        rates << baud;
        return m_inner.setRate(baud);
    }

    QByteArray sent;
    QList<int> rates;

private:
    at28::Line& m_inner;
};

// Empty when `bytes` are nothing but whole classic exchanges: probes, and
// read and write blocks of their header's count; else what broke the rule.
inline QString classicViolation(const QByteArray& bytes)
{
    constexpr int kHeader = 4;
    int i = 0;
    while (i < bytes.size()) {
        const char command = bytes.at(i);
        if (command == 'c') {
            ++i;
            continue;
        }
        if (command != 'r' && command != 'w')
            return QStringLiteral("byte %1 (%2) is no classic command").arg(i).arg(int(std::uint8_t(command)), 2, 16);
        if (i + kHeader >= bytes.size())
            return QStringLiteral("block at byte %1 ends inside its header").arg(i);
        const int count = std::uint8_t(bytes.at(i + 1));
        i += 1 + kHeader + count;
        if (i > bytes.size())
            return QStringLiteral("block ends before its %1 bytes").arg(count);
    }
    return {};
}

// Bytes that differ from block to block and from page to page, so a block
// read or a page written at the wrong place shows.
inline QByteArray chipPattern(int seed)
{
    QByteArray chip(8192, '\0');
    for (int a = 0; a < chip.size(); ++a)
        chip[a] = char((a * 167 + (a >> 8) * 31 + seed) & 0xFF);
    return chip;
}
