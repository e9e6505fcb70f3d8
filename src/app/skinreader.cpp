/*
 * Turns the text of a skin file into a SkinLook, or into nothing if a single line is wrong.
 * readSkinFile bounds the read and hands the bytes to readSkin, which passes each line to
 * parseLine and on to parseValue. The table in skinColourKeys ties each colour key to its SkinLook
 * member; it drives both the parsing and the final check for missing keys. The look is filled in
 * place as lines pass, so it is returned only once everything has been accepted.
 */
#include "app/skinreader.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace at28 {

namespace {

constexpr int kMaxRadius = 12;
constexpr int kMinFontPoints = 6;
constexpr int kMaxFontPoints = 16;
constexpr int kMaxNameLength = 64;
constexpr int kMaxGradientStops = 4;

// Values go into a style sheet, so only these exact shapes pass: nothing a
// file says can reach the sheet as free text.
const QRegularExpression kColorPattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
// One letter and up to 47 more characters, none of them a quote, semicolon or brace, so a family
// cannot end the quoted CSS string it is placed in.
const QRegularExpression kFontFamilyPattern(QStringLiteral("^[A-Za-z][A-Za-z0-9 -]{0,47}$"));

std::optional<QColor> parseColor(const QString& v)
{
    if (!kColorPattern.match(v).hasMatch())
        return std::nullopt;
    return QColor(v);
}

// "#rrggbb" or a vertical gradient "#top > #middle > #bottom".
std::optional<SkinFill> parseFill(const QString& v)
{
    // split returns at least one part, even for an empty value, and parseColor refuses an empty
    // part. An accepted fill therefore has 1 to 4 stops, which average() in the skin engine needs
    // because it divides by their number. "#ffffff > #c0c0c0" gives two.
    const QStringList parts = v.split(QLatin1Char('>'));
    if (parts.size() > kMaxGradientStops)
        return std::nullopt;
    SkinFill stops;
    for (const QString& p : parts) {
        const auto c = parseColor(p.trimmed());
        if (!c)
            return std::nullopt;
        stops.append(*c);
    }
    return stops;
}

bool validName(const QString& v)
{
    if (v.isEmpty() || v.size() > kMaxNameLength)
        return false;
    // Tabs inside a name count as control characters and are refused; those around it were already
    // trimmed by parseLine.
    for (const QChar c : v) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<int> parseInt(const QString& v, int low, int high)
{
    // toInt clears ok for empty text, non-numbers and overflow alike, so the range test, inclusive
    // at both ends, sees only real numbers.
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

// "Family" or "Family, points".
bool parseFont(const QString& v, SkinLook& look)
{
    // "Arial, 9" gives family Arial at 9 points; "Arial" alone leaves 0, for which the skin engine
    // writes no font-size. "Arial, 9, 2" has three parts and fails. The look is changed only after
    // both halves pass.
    const QStringList parts = v.split(QLatin1Char(','));
    const QString family = parts[0].trimmed();
    if (parts.size() > 2 || !kFontFamilyPattern.match(family).hasMatch())
        return false;
    int points = 0;
    if (parts.size() == 2) {
        const auto n = parseInt(parts[1].trimmed(), kMinFontPoints, kMaxFontPoints);
        if (!n)
            return false;
        points = *n;
    }
    look.fontFamily = family;
    look.fontPoints = points;
    return true;
}

const SkinColourKey* findColourKey(const QString& name)
{
    for (const SkinColourKey& k : skinColourKeys()) {
        if (name == QLatin1String(k.name))
            return &k;
    }
    return nullptr;
}

bool parseValue(const QString& key, const QString& value, SkinLook& look)
{
    // The name is stored before it is checked; that does no harm because a false result makes
    // readSkin drop the whole look.
    if (key == QLatin1String("name")) {
        look.name = value;
        return validName(value);
    }
    if (key == QLatin1String("radius")) {
        const auto r = parseInt(value, 0, kMaxRadius);
        look.radius = r.value_or(0);
        return r.has_value();
    }
    if (key == QLatin1String("font"))
        return parseFont(value, look);
    const SkinColourKey* k = findColourKey(key);
    if (!k)
        return false;
    // Each table row sets exactly one of its two member pointers, so a row without a fill has a
    // colour.
    if (k->fill) {
        const auto fill = parseFill(value);
        if (fill)
            look.*(k->fill) = *fill;
        return fill.has_value();
    }
    const auto colour = parseColor(value);
    if (colour)
        look.*(k->color) = *colour;
    return colour.has_value();
}

bool parseLine(const QString& raw, SkinLook& look, QSet<QString>& seen)
{
    // Trimming also removes the carriage return left by Windows line ends. A "#" marks a comment
    // only at the start of a line, so "color = #102030" keeps its value.
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
        return true;
    // Only the first "=" separates key from value: "name = A=B" gives the name "A=B".
    const int eq = int(line.indexOf(QLatin1Char('=')));
    if (eq < 0)
        return false;
    const QString key = line.left(eq).trimmed();
    // A repeated key rejects the file instead of letting the later value win. Keys are compared
    // with their case.
    if (seen.contains(key))
        return false;
    seen.insert(key);
    return parseValue(key, line.mid(eq + 1).trimmed(), look);
}

}  // namespace

// Built once and kept for the whole run, so the row pointers findColourKey returns stay valid. The
// skin engine also walks this table and uses each name as a ${name} token in its sheets, so a new
// name must keep to lower-case letters and dots. The last field says whether a file must give the
// key; without label.shadow the colour stays invalid and the About labels get no glow.
const std::vector<SkinColourKey>& skinColourKeys()
{
    static const std::vector<SkinColourKey> keys = {
        {"color", &SkinLook::color, nullptr, true},
        {"text", &SkinLook::text, nullptr, true},
        {"window", &SkinLook::window, nullptr, true},
        {"window.text", &SkinLook::windowText, nullptr, true},
        {"menu", nullptr, &SkinLook::menu, true},
        {"menu.text", &SkinLook::menuText, nullptr, true},
        {"menu.selected", nullptr, &SkinLook::menuSelected, true},
        {"menu.selected.text", &SkinLook::menuSelectedText, nullptr, true},
        {"popup", nullptr, &SkinLook::popup, true},
        {"popup.text", &SkinLook::popupText, nullptr, true},
        {"popup.border", &SkinLook::popupBorder, nullptr, true},
        {"button", nullptr, &SkinLook::button, true},
        {"button.text", &SkinLook::buttonText, nullptr, true},
        {"button.border", &SkinLook::buttonBorder, nullptr, true},
        {"button.hover", nullptr, &SkinLook::buttonHover, true},
        {"button.pressed", nullptr, &SkinLook::buttonPressed, true},
        {"selection", &SkinLook::selection, nullptr, true},
        {"selection.text", &SkinLook::selectionText, nullptr, true},
        {"status", nullptr, &SkinLook::status, true},
        {"status.text", &SkinLook::statusText, nullptr, true},
        {"status.border", &SkinLook::statusBorder, nullptr, true},
        {"progress", nullptr, &SkinLook::progress, true},
        {"progress.chunk", nullptr, &SkinLook::progressChunk, true},
        {"progress.border", &SkinLook::progressBorder, nullptr, true},
        {"label", &SkinLook::label, nullptr, true},
        {"label.shadow", &SkinLook::labelShadow, nullptr, false},
    };
    return keys;
}

std::optional<SkinLook> readSkin(const QByteArray& bytes)
{
    // Checked here as well as in readSkinFile, because a file of unknown size is caught only by
    // the bytes actually read.
    if (bytes.size() > kMaxSkinFileBytes)
        return std::nullopt;
    QString text = QString::fromUtf8(bytes);
    // Editors on some desktops start a UTF-8 file with a byte-order mark.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    SkinLook look;
    QSet<QString> seen;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!parseLine(line, look, seen))
            return std::nullopt;
    }
    // The name has no row in the colour table, so it needs its own test. radius and font may be
    // left out.
    if (!seen.contains(QStringLiteral("name")))
        return std::nullopt;
    for (const SkinColourKey& k : skinColourKeys()) {
        if (k.required && !seen.contains(QLatin1String(k.name)))
            return std::nullopt;
    }
    return look;
}

std::optional<SkinLook> readSkinFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSkinFileBytes)
        return std::nullopt;
    // A device or pipe has no size to go by: read one byte past the limit.
    const QByteArray bytes = file.read(kMaxSkinFileBytes + 1);
    // A failed read can return only the beginning of the file, and a text cut after its last
    // required key would still parse.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return readSkin(bytes);
}

}  // namespace at28
