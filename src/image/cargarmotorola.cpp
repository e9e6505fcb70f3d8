#include "image/cellscanner.h"

namespace at28 {

namespace {

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Walks the text in pairs like the Intel HEX reader, but a line break (CR LF,
// a lone LF or a lone CR) is always one separator cell and no pair spans it,
// so every line starts a record whatever the length of the line before it.
class SRecordScanner {
public:
    SRecordScanner(const std::string& text, const MemoryImage& image)
        : m_text(text), m_span(image.span), m_cells(image)
    {
    }

    ReadOutcome run(MemoryImage& image);

private:
    enum class Step { Go, End, Refuse, Above };

    Step step();
    Step dataRecord(int addressBytes);
    bool storeUpperAddress(long upper);
    std::string_view pairHere() const;
    long takePair();
    void skipLineBreak();
    void skipLine();
    bool atEnd() const { return m_pos >= m_text.size(); }

    const std::string& m_text;
    std::size_t m_pos = 0;
    int m_span;
    long m_upper = 0;  // the address bits above the low 16 of the records stored
    detail::CellScratch m_cells;
};

ReadOutcome SRecordScanner::run(MemoryImage& image)
{
    Step s = Step::Go;
    while (!atEnd() && s == Step::Go)
        s = step();
    if (s == Step::Above)
        return ReadOutcome::AboveFFFF;
    if (s == Step::Refuse || !m_cells.close())
        return ReadOutcome::TooLarge;
    // A line that is no record can leave cells that read as a type 04
    // record; past 64 KB its base would count.
    if (m_span > kImageCells && detail::basePastSpan(m_cells, m_span))
        return ReadOutcome::AboveFFFF;
    m_cells.commit(image);
    return ReadOutcome::Loaded;
}

SRecordScanner::Step SRecordScanner::step()
{
    if (isLineBreak(m_text[m_pos])) {
        skipLineBreak();
        return m_cells.store(0) ? Step::Go : Step::Refuse;
    }
    const std::string_view pair = pairHere();
    if (pair.size() == 2 && pair[0] == 'S') {
        switch (pair[1]) {
        case '1': case '2': case '3':
            m_pos += 2;
            return dataRecord(pair[1] - '0' + 1);
        case '7': case '8': case '9':
            return Step::End;
        case '0': case '5': case '6':
            skipLine();  // header and record counts hold no data
            return Step::Go;
        default:
            break;
        }
    }
    return m_cells.store(takePair()) ? Step::Go : Step::Refuse;
}

// The byte count covers the address, the data and the checksum; the image
// record keeps the low 16 address bits. An AT28 chip's image has no others,
// so any higher bit refuses the file; a larger one takes them as Intel HEX
// does, from a type 04 record in front whenever they change.
SRecordScanner::Step SRecordScanner::dataRecord(int addressBytes)
{
    const long count = takePair() - addressBytes - 1;
    long upper = 0;
    for (int b = 2; b < addressBytes; ++b)
        upper = upper * 256 + takePair();
    const long high = takePair();
    const long low = takePair();
    if (upper != 0 && (m_span <= kImageCells || upper * kSegmentBytes >= m_span))
        return Step::Above;
    if (upper != m_upper && !storeUpperAddress(upper))
        return Step::Refuse;
    const bool stored = m_cells.store(count) && m_cells.store(high)
        && m_cells.store(low) && m_cells.store(0);
    return stored ? Step::Go : Step::Refuse;
}

// A whole type 04 record, checksum and separator, as cargarhex stores one.
bool SRecordScanner::storeUpperAddress(long upper)
{
    m_upper = upper;
    const long uh = (upper >> 8) & 0xFF;
    const long ul = upper & 0xFF;
    const long sum = 2 + ImageRecord::kLinearAddressType + uh + ul;
    return m_cells.store(2) && m_cells.store(0) && m_cells.store(0)
        && m_cells.store(ImageRecord::kLinearAddressType) && m_cells.store(uh) && m_cells.store(ul)
        && m_cells.store((0x100 - (sum & 0xFF)) & 0xFF) && m_cells.store(0);
}

std::string_view SRecordScanner::pairHere() const
{
    if (atEnd() || isLineBreak(m_text[m_pos]))
        return {};
    const std::size_t next = m_pos + 1;
    const bool two = next < m_text.size() && !isLineBreak(m_text[next]);
    return std::string_view(m_text).substr(m_pos, two ? 2 : 1);
}

long SRecordScanner::takePair()
{
    const std::string_view pair = pairHere();
    m_pos += pair.size();
    return hexValue(pair);
}

void SRecordScanner::skipLineBreak()
{
    const bool crlf = m_text[m_pos] == '\r' && m_pos + 1 < m_text.size()
        && m_text[m_pos + 1] == '\n';
    m_pos += crlf ? 2 : 1;
}

void SRecordScanner::skipLine()
{
    while (!atEnd() && !isLineBreak(m_text[m_pos]))
        ++m_pos;
    if (!atEnd())
        skipLineBreak();
}

}  // namespace

ReadOutcome cargarmotorola(MemoryImage& image)
{
    if (image.textoarchivo.size() > kMaxFileBytes)
        return ReadOutcome::TooLarge;
    return SRecordScanner(image.textoarchivo, image).run(image);
}

}  // namespace at28
