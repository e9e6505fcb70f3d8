#pragma once
// What the skin reader's and the skin engine's tests share: a probe skin and
// the files that must be taken and those that must be refused.

#include <QByteArray>
#include <QList>
#include <QTest>

namespace at28test {

// Replaces the one line that starts with `key =`.
inline QByteArray withLine(QByteArray text, const QByteArray& key, const QByteArray& line)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& l : lines) {
        if (l.startsWith(key + " =") || l.startsWith(key + "="))
            l = line;
    }
    return lines.join('\n');
}

inline QByteArray withoutLine(const QByteArray& text, const QByteArray& key)
{
    return withLine(text, key, QByteArray());
}

// A skin of flat colours, each one distinct, so a pixel tells which key painted it.
inline const QByteArray kProbeSkin = R"(name = Probe
color = #204080
text = #F0F0F0
window = #103050
window.text = #F0F0F0
menu = #602010
menu.text = #FFFFFF
menu.selected = #A04020
menu.selected.text = #FFFFFF
popup = #302010
popup.text = #FFFFFF
popup.border = #807060
button = #108040
button.text = #FFFFFF
button.border = #20C060
button.hover = #109050
button.pressed = #107030
selection = #C02080
selection.text = #FFFFFF
status = #501060
status.text = #FFFFFF
status.border = #9040A0
progress = #406010
progress.chunk = #80C020
progress.border = #A0E040
label = #E0E080
radius = 0
)";

// Rows of (text, name, bgr): files that differ from the probe skin only in
// ways the format allows.
inline void addAcceptedSkinRows()
{
    const QByteArray probe = kProbeSkin;
    const quint32 probeColour = 0x00804020;
    QTest::newRow("CR LF line ends") << QByteArray(probe).replace("\n", "\r\n") << "Probe" << probeColour;
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF# skin\n" + probe << "Probe" << probeColour;
    QTest::newRow("no optional keys") << withoutLine(probe, "radius") << "Probe" << probeColour;
    QTest::newRow("every optional key")
        << probe + "label.shadow = #000000\nfont = Liberation Sans, 10\n" << "Probe" << probeColour;
    QTest::newRow("font without size") << probe + "font = DejaVu Serif\n" << "Probe" << probeColour;
    QTest::newRow("lower-case hex") << withLine(probe, "color", "color = #a0b0c0") << "Probe" << quint32(0x00C0B0A0);
    QTest::newRow("blanks around =") << withLine(probe, "color", "   color=   #204080   ") << "Probe" << probeColour;
    QTest::newRow("semicolon comments") << "; first\n" + probe + "; last\n" << "Probe" << probeColour;
    QTest::newRow("four-stop gradient")
        << withLine(probe, "menu", "menu = #000000 > #111111 > #222222 > #333333") << "Probe" << probeColour;
    QTest::newRow("accented name") << withLine(probe, "name", "name = Papel a\xC3\xB1" "ejo") << "Papel añejo"
                                   << probeColour;
    QTest::newRow("no line end at the end") << probe.trimmed() << "Probe" << probeColour;
}

// Rows of (kind, text): kind "file" is a file holding text; "missing",
// "directory" and "dangling" are no file at all. Each text is a good skin
// (`paper`) with one defect, so that a half-read file would show.
inline void addMalformedSkinRows(const QByteArray& paper)
{
    QTest::newRow("missing file") << "missing" << QByteArray();
    QTest::newRow("a folder by that name") << "directory" << QByteArray();
    QTest::newRow("dangling link") << "dangling" << QByteArray();
    QTest::newRow("empty file") << "file" << QByteArray();
    QTest::newRow("only comments") << "file" << QByteArray("# nothing here\n; nor here\n");
    QTest::newRow("required key missing") << "file" << withoutLine(paper, "label");
    QTest::newRow("unknown key") << "file" << paper + "buton.text = #000000\n";
    QTest::newRow("repeated key") << "file" << paper + "color = #000000\n";
    QTest::newRow("line without =") << "file" << paper + "radius 4\n";
    QTest::newRow("colour by name") << "file" << withLine(paper, "color", "color = red");
    QTest::newRow("short colour") << "file" << withLine(paper, "color", "color = #FBF5E");
    QTest::newRow("colour with alpha") << "file" << withLine(paper, "color", "color = #FBF5E6FF");
    QTest::newRow("not hexadecimal") << "file" << withLine(paper, "color", "color = #GGGGGG");
    QTest::newRow("inline comment") << "file" << withLine(paper, "color", "color = #FBF5E6 # cream");
    QTest::newRow("sheet injection")
        << "file" << withLine(paper, "menu", "menu = #EFE3C2; } QWidget { background: #FF0000");
    QTest::newRow("five gradient stops")
        << "file" << withLine(paper, "menu", "menu = #000000 > #111111 > #222222 > #333333 > #444444");
    QTest::newRow("empty gradient stop") << "file" << withLine(paper, "menu", "menu = #EFE3C2 >");
    QTest::newRow("radius too large") << "file" << withLine(paper, "radius", "radius = 13");
    QTest::newRow("negative radius") << "file" << withLine(paper, "radius", "radius = -1");
    QTest::newRow("radius with unit") << "file" << withLine(paper, "radius", "radius = 4px");
    QTest::newRow("font with a quote") << "file" << withLine(paper, "font", "font = DejaVu\" Serif, 9");
    QTest::newRow("font size too large") << "file" << withLine(paper, "font", "font = DejaVu Serif, 40");
    QTest::newRow("three font parts") << "file" << withLine(paper, "font", "font = DejaVu Serif, 9, bold");
    QTest::newRow("empty name") << "file" << withLine(paper, "name", "name =");
    QTest::newRow("name too long") << "file" << withLine(paper, "name", "name = " + QByteArray(65, 'x'));
    QTest::newRow("control code in name") << "file" << withLine(paper, "name", "name = Pa\x07per");
    QByteArray garbage;
    for (int b = 0; b < 256; ++b)
        garbage.append(char(b));
    QTest::newRow("binary garbage") << "file" << garbage;
    QTest::newRow("larger than a skin") << "file" << paper + "#" + QByteArray(70 * 1024, 'x') + "\n";
}

}  // namespace at28test
