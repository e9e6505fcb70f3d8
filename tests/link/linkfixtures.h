#pragma once
// Small fixtures of the link tests: a host that records what a command shows,
// memory images laid out as the file readers lay them out, and editor rows.

#include "link/commandhost.h"
#include "image/memoryimage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <vector>

inline const QString kTime = QStringLiteral("10:20:30");

class RecordingHost : public at28::CommandHost {
public:
    QStringList statuses;
    QStringList log;
    int progressMaximum = -1;
    int progressValue = -1;
    int progressSteps = 0;
    int highestProgress = INT_MIN;
    int avisos = 0;
    long keepAlives = 0;
    QStringList boxes;      // title, then text, of each aviso and pregunta
    QList<bool> answers;    // next answers to pregunta; none left: no

    QString status() const { return statuses.isEmpty() ? QString() : statuses.last(); }

    void setStatus(const QString& text) override { statuses << text; }
    void setProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void setProgressValue(int value) override
    {
        progressValue = value;
        ++progressSteps;
        highestProgress = std::max(highestProgress, value);
    }
    void appendLog(const QString& line) override { log << line; }
    QString timeOfDay() const override { return kTime; }
    void avisoerror() override { ++avisos; }
    void keepAlive() override { ++keepAlives; }
    void aviso(const QString& title, const QString& text) override { boxes << title << text; }
    bool pregunta(const QString& title, const QString& text) override
    {
        boxes << title << text;
        return !answers.isEmpty() && answers.takeFirst();
    }
};

// One record of a program file; count defaults to the data's length.
struct FileRecord {
    int address = 0;
    int type = 0;
    QByteArray data;
    int count = INT_MIN;
};

// Writes the records from cell 0 as the Intel HEX reader does (checksum cell,
// separator 0 for a CR LF) and the end cell; cells after it keep what was there.
inline void putRecords(at28::MemoryImage& image, const std::vector<FileRecord>& records)
{
    int p = 0;
    for (const FileRecord& r : records) {
        const int count = r.count == INT_MIN ? int(r.data.size()) : r.count;
        int sum = count + (r.address >> 8) + (r.address & 0xFF) + r.type;
        image.vector[p++] = std::int16_t(count);
        image.vector[p++] = std::int16_t(r.address >> 8);
        image.vector[p++] = std::int16_t(r.address & 0xFF);
        image.vector[p++] = std::int16_t(r.type);
        for (const char c : r.data) {
            image.vector[p++] = std::uint8_t(c);
            sum += std::uint8_t(c);
        }
        image.vector[p++] = std::int16_t((0x100 - (sum & 0xFF)) & 0xFF);
        image.vector[p++] = 0;
    }
    image.vector[p] = 0;
    image.largovector = p;
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

// What a write or read block of a record puts on the line.
inline QByteArray block(char command, const FileRecord& r)
{
    return command + bytes({int(r.data.size()), r.address >> 8, r.address & 0xFF, r.type}) + r.data;
}

// The editor's grids as programming from the editor reads them.
class FakeRows : public at28::EditorRows {
public:
    QByteArray cells = QByteArray(at28::kImageCells, char(0xFF));
    int lastRow = 0;

    int filamaxima() const override { return lastRow; }
    QByteArray addressCell(int row) const override
    {
        return QByteArray::fromStdString(at28::hexPadded(row * 16, 4));
    }
    QByteArray charCell(int row, int col) const override { return cells.mid(row * 16 + col, 1); }
};

// The line's bytes with every read block's data bytes as 00: those are
// fillers the board does not look at, chosen afresh by every command.
inline QByteArray maskFillers(QByteArray bytes)
{
    constexpr int kHeader = 4;
    int i = 0;
    while (i < bytes.size()) {
        const char command = bytes.at(i);
        if (command != 'r' && command != 'w') {
            ++i;
            continue;
        }
        if (i + kHeader >= bytes.size())
            break;
        const int count = std::uint8_t(bytes.at(i + 1));
        const int data = i + 1 + kHeader;
        if (command == 'r')
            for (int k = data; k < std::min<int>(data + count, int(bytes.size())); ++k)
                bytes[k] = '\0';
        i = data + count;
    }
    return bytes;
}
