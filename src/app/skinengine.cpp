#include "app/skinengine.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStringList>
#include <QToolTip>
#include <QVariant>
#include <QWidget>
#include <optional>

namespace at28 {

// A skin ready to apply: every part already built, so applying cannot fail
// half-way.
struct SkinLook {
    QString name;
    QColor color;
    QColor text;
    QPalette palette;
    QString sheet;  // the whole skin, for dialogs and other windows
    QString menuSheet;
    QString buttonSheet;
    QString statusSheet;
    QString progressSheet;
    QString labelSheet;
    QColor labelShadow;  // invalid: no glow behind the About labels
};

namespace {

// A skin file is short; anything much larger is not one.
constexpr qint64 kMaxSkinFileBytes = 64 * 1024;
constexpr int kMaxRadius = 12;
constexpr int kMinFontPoints = 6;
constexpr int kMaxFontPoints = 16;
constexpr int kMaxNameLength = 64;
constexpr int kMaxGradientStops = 4;

enum class Kind { Name, Color, Fill, Radius, Font };

struct Key {
    const char* name;
    Kind kind;
    bool required;
};

// Every key a skin file may hold; README.md in the skins folder explains each.
const Key kKeys[] = {
    {"name", Kind::Name, true},
    {"color", Kind::Color, true},
    {"text", Kind::Color, true},
    {"window", Kind::Color, true},
    {"window.text", Kind::Color, true},
    {"menu", Kind::Fill, true},
    {"menu.text", Kind::Color, true},
    {"menu.selected", Kind::Fill, true},
    {"menu.selected.text", Kind::Color, true},
    {"popup", Kind::Fill, true},
    {"popup.text", Kind::Color, true},
    {"popup.border", Kind::Color, true},
    {"button", Kind::Fill, true},
    {"button.text", Kind::Color, true},
    {"button.border", Kind::Color, true},
    {"button.hover", Kind::Fill, true},
    {"button.pressed", Kind::Fill, true},
    {"selection", Kind::Color, true},
    {"selection.text", Kind::Color, true},
    {"status", Kind::Fill, true},
    {"status.text", Kind::Color, true},
    {"status.border", Kind::Color, true},
    {"progress", Kind::Fill, true},
    {"progress.chunk", Kind::Fill, true},
    {"progress.border", Kind::Color, true},
    {"label", Kind::Color, true},
    {"label.shadow", Kind::Color, false},
    {"radius", Kind::Radius, false},
    {"font", Kind::Font, false},
};

const Key* findKey(const QString& name)
{
    for (const Key& k : kKeys) {
        if (name == QLatin1String(k.name))
            return &k;
    }
    return nullptr;
}

// Values go into a style sheet, so only these exact shapes pass: nothing a
// file says can reach the sheet as free text.
const QRegularExpression kColorPattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
const QRegularExpression kFontFamilyPattern(QStringLiteral("^[A-Za-z][A-Za-z0-9 -]{0,47}$"));

std::optional<QColor> parseColor(const QString& v)
{
    if (!kColorPattern.match(v).hasMatch())
        return std::nullopt;
    return QColor(v);
}

// "#rrggbb" or a vertical gradient "#top > #middle > #bottom".
std::optional<QList<QColor>> parseFill(const QString& v)
{
    const QStringList parts = v.split(QLatin1Char('>'));
    if (parts.size() > kMaxGradientStops)
        return std::nullopt;
    QList<QColor> stops;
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
    for (const QChar c : v) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<int> parseInt(const QString& v, int low, int high)
{
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

// "Family" or "Family, points".
bool validFont(const QString& v)
{
    const QStringList parts = v.split(QLatin1Char(','));
    if (parts.size() > 2 || !kFontFamilyPattern.match(parts[0].trimmed()).hasMatch())
        return false;
    return parts.size() == 1 || parseInt(parts[1].trimmed(), kMinFontPoints, kMaxFontPoints).has_value();
}

bool validValue(Kind kind, const QString& v)
{
    switch (kind) {
    case Kind::Name: return validName(v);
    case Kind::Color: return parseColor(v).has_value();
    case Kind::Fill: return parseFill(v).has_value();
    case Kind::Radius: return parseInt(v, 0, kMaxRadius).has_value();
    case Kind::Font: return validFont(v);
    }
    return false;
}

using Fields = QHash<QString, QString>;

bool parseLine(const QString& raw, Fields& fields)
{
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
        return true;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    const Key* k = findKey(key);
    if (!k || fields.contains(key) || !validValue(k->kind, value))
        return false;
    fields.insert(key, value);
    return true;
}

std::optional<Fields> parseSkinText(const QString& text)
{
    Fields fields;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!parseLine(line, fields))
            return std::nullopt;
    }
    for (const Key& k : kKeys) {
        if (k.required && !fields.contains(QLatin1String(k.name)))
            return std::nullopt;
    }
    return fields;
}

QColor average(const QList<QColor>& stops)
{
    int r = 0, g = 0, b = 0;
    for (const QColor& c : stops) {
        r += c.red();
        g += c.green();
        b += c.blue();
    }
    const int n = int(stops.size());
    return QColor(r / n, g / n, b / n);
}

QString cssFill(const QList<QColor>& stops)
{
    if (stops.size() == 1)
        return stops[0].name();
    QString css = QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1");
    for (int i = 0; i < stops.size(); ++i)
        css += QStringLiteral(", stop:%1 %2").arg(double(i) / double(stops.size() - 1)).arg(stops[i].name());
    return css + QLatin1Char(')');
}

QString cssFont(const QString& value)
{
    if (value.isEmpty())
        return {};
    const QStringList parts = value.split(QLatin1Char(','));
    QString css = QStringLiteral("font-family: \"%1\";").arg(parts[0].trimmed());
    if (parts.size() == 2)
        css += QStringLiteral(" font-size: %1pt;").arg(parts[1].trimmed());
    return css;
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

QColor colorOf(const Fields& f, const char* key)
{
    return QColor(f.value(QLatin1String(key)));
}

QColor fillColor(const Fields& f, const char* key)
{
    return average(*parseFill(f.value(QLatin1String(key))));
}

// The palette carries the skin into everything the sheet leaves alone:
// scroll bars, item views, fields, the picture buttons' shaded borders.
QPalette buildPalette(const Fields& f)
{
    const QColor window = colorOf(f, "window");
    const QColor button = fillColor(f, "button");
    QPalette p(button, window);
    const QColor text = colorOf(f, "text");
    const QColor windowText = colorOf(f, "window.text");
    const QColor buttonText = colorOf(f, "button.text");
    const QColor base = colorOf(f, "color");
    p.setColor(QPalette::WindowText, windowText);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, mix(base, text, 0.06));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, buttonText);
    p.setColor(QPalette::Highlight, colorOf(f, "selection"));
    p.setColor(QPalette::HighlightedText, colorOf(f, "selection.text"));
    p.setColor(QPalette::ToolTipBase, fillColor(f, "popup"));
    p.setColor(QPalette::ToolTipText, colorOf(f, "popup.text"));
    p.setColor(QPalette::Link, colorOf(f, "selection"));
    p.setColor(QPalette::PlaceholderText, mix(base, text, 0.5));
    p.setColor(QPalette::Disabled, QPalette::WindowText, mix(window, windowText, 0.45));
    p.setColor(QPalette::Disabled, QPalette::Text, mix(base, text, 0.45));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, mix(button, buttonText, 0.45));
    return p;
}

// ${key} stands for the key's value as CSS; ${radius.small} and ${font} are
// derived from the optional keys. A main window gets each part on the widgets
// it is for; a dialog, having nothing of its own to protect, gets them all.
const char* const kDialogPart = R"(
QDialog { background-color: ${window}; color: ${window.text}; }
QDialog QLabel { color: ${window.text}; background: transparent; }
QToolTip { background: ${popup}; color: ${popup.text}; border: 1px solid ${popup.border}; padding: 2px; ${font} }
)";

const char* const kMenuPart = R"(
QMenuBar { background: ${menu}; color: ${menu.text}; border-bottom: 1px solid ${popup.border}; ${font} }
QMenuBar::item { background: transparent; color: ${menu.text}; padding: 3px 5px; border-radius: ${radius.small}px; }
QMenuBar::item:selected, QMenuBar::item:pressed { background: ${menu.selected}; color: ${menu.selected.text}; }
QMenu { background: ${popup}; color: ${popup.text}; border: 1px solid ${popup.border}; padding: 3px; ${font} }
QMenu::item { background: transparent; padding: 4px 24px 4px 18px; border-radius: ${radius.small}px; }
QMenu::item:selected { background: ${menu.selected}; color: ${menu.selected.text}; }
QMenu::separator { height: 1px; background: ${popup.border}; margin: 4px 6px; }
)";

const char* const kButtonPart = R"(
QPushButton { background: ${button}; color: ${button.text}; border: 1px solid ${button.border}; border-radius: ${radius}px; padding: 3px 10px; ${font} }
QPushButton:hover { background: ${button.hover}; }
QPushButton:pressed, QPushButton:checked { background: ${button.pressed}; }
QPushButton:default { border-color: ${selection}; }
QPushButton:disabled { color: ${button.text.disabled}; }
)";

const char* const kStatusPart = R"(
QStatusBar { background: ${status}; color: ${status.text}; border-top: 1px solid ${status.border}; }
QStatusBar::item { border: none; }
QStatusBar QLabel { background: transparent; color: ${status.text}; border: 1px solid ${status.border}; border-radius: ${radius.small}px; padding: 0px 3px; }
)";

const char* const kProgressPart = R"(
QProgressBar { background: ${progress}; color: ${status.text}; border: 1px solid ${progress.border}; border-radius: ${radius.small}px; text-align: center; }
QProgressBar::chunk { background: ${progress.chunk}; border-radius: ${radius.small}px; }
)";

QHash<QString, QString> sheetValues(const Fields& f)
{
    QHash<QString, QString> v;
    for (const Key& k : kKeys) {
        const QString key = QLatin1String(k.name);
        if (k.kind == Kind::Fill)
            v.insert(key, cssFill(*parseFill(f.value(key))));
        else if (k.kind == Kind::Color && f.contains(key))
            v.insert(key, QColor(f.value(key)).name());
    }
    const int radius = f.contains(QStringLiteral("radius")) ? f.value(QStringLiteral("radius")).toInt() : 3;
    v.insert(QStringLiteral("radius"), QString::number(radius));
    v.insert(QStringLiteral("radius.small"), QString::number(qMin(radius, 3)));
    v.insert(QStringLiteral("font"), cssFont(f.value(QStringLiteral("font"))));
    v.insert(QStringLiteral("button.text.disabled"),
             mix(fillColor(f, "button"), colorOf(f, "button.text"), 0.45).name());
    return v;
}

QString expand(const QString& pattern, const QHash<QString, QString>& values)
{
    static const QRegularExpression token(QStringLiteral("\\$\\{([a-z.]+)\\}"));
    QString out;
    qsizetype last = 0;
    for (auto it = token.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += pattern.mid(last, m.capturedStart() - last);
        out += values.value(m.captured(1));
        last = m.capturedEnd();
    }
    return out + pattern.mid(last);
}

std::shared_ptr<const SkinLook> buildLook(const Fields& f)
{
    auto look = std::make_shared<SkinLook>();
    look->name = f.value(QStringLiteral("name"));
    look->color = colorOf(f, "color");
    look->text = colorOf(f, "text");
    look->palette = buildPalette(f);
    const auto values = sheetValues(f);
    const auto part = [&values](const char* pattern) { return expand(QString::fromLatin1(pattern), values).trimmed(); };
    look->menuSheet = part(kMenuPart);
    look->buttonSheet = part(kButtonPart);
    look->statusSheet = part(kStatusPart);
    look->progressSheet = part(kProgressPart);
    look->sheet = QStringList{part(kDialogPart), look->menuSheet, look->buttonSheet, look->statusSheet,
                              look->progressSheet}
                      .join(QLatin1Char('\n'));
    look->labelSheet =
        QStringLiteral("QLabel { color: %1; background: transparent; }").arg(colorOf(f, "label").name());
    if (f.contains(QStringLiteral("label.shadow")))
        look->labelShadow = colorOf(f, "label.shadow");
    return look;
}

std::shared_ptr<const SkinLook> lookFromText(const QString& text)
{
    const auto fields = parseSkinText(text);
    return fields ? buildLook(*fields) : nullptr;
}

// The start-up skin, kept with the program; skins/Media.skn holds the same.
const char* const kMediaSkin = R"(# Media skin: a media player at night, navy panels and a blue glow.
name = Media skin
color = #D6E6F8
text = #0A1A30
window = #16203A
window.text = #D6E6F7
menu = #22304A > #141C2C
menu.text = #D6E6F7
menu.selected = #2470D6 > #17509F
menu.selected.text = #FFFFFF
popup = #18233A
popup.text = #D6E6F7
popup.border = #2F4A73
button = #2C3D5C > #1A263C
button.text = #E4F0FF
button.border = #3C5E93
button.hover = #36507A > #213252
button.pressed = #142036 > #22334F
selection = #2470D6
selection.text = #FFFFFF
status = #17233A > #0C1220
status.text = #9FC8F0
status.border = #2A3F62
progress = #0A111E
progress.chunk = #5CB8FF > #2F8DFF > #1560C0
progress.border = #2F4A73
label = #7CC4FF
label.shadow = #2F8DFF
radius = 4
font = DejaVu Sans, 9
)";


// Properties a skinned main window carries, so the dialogs it opens later take
// the same skin as the window itself.
const char* const kSheetProperty = "at28SkinSheet";
const char* const kPaletteProperty = "at28SkinPalette";

// Gives a dialog, as it is shown, the skin of the main window it belongs to,
// as the skin component did for every window of the program: message boxes
// and file dialogs included.
class DialogSkinner : public QObject {
    Q_OBJECT
public:
    DialogSkinner() { setObjectName(QStringLiteral("at28DialogSkinner")); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow())
                skin(dialog);
        }
        return false;
    }

private:
    static void skin(QDialog* dialog)
    {
        for (QWidget* p = dialog->parentWidget(); p; p = p->parentWidget()) {
            const QVariant sheet = p->property(kSheetProperty);
            if (!sheet.isValid())
                continue;
            if (dialog->styleSheet() != sheet.toString()) {
                dialog->setPalette(p->property(kPaletteProperty).value<QPalette>());
                dialog->setStyleSheet(sheet.toString());
            }
            return;
        }
    }
};

void installDialogSkinner()
{
    if (!qApp || qApp->findChild<QObject*>(QStringLiteral("at28DialogSkinner"), Qt::FindDirectChildrenOnly))
        return;
    auto* skinner = new DialogSkinner;
    skinner->setParent(qApp);
    qApp->installEventFilter(skinner);
}

// The widgets of this window, not of a dialog it owns; menus are windows of
// their own and all belong to it.
template <typename W>
void styleOwn(QWidget* window, const QString& sheet)
{
    for (W* w : window->findChildren<W*>()) {
        if (w->window() == window || qobject_cast<QMenu*>(w))
            w->setStyleSheet(sheet);
    }
}

// A style sheet on a widget reaches everything under it, and Qt then stops
// the widgets under it from inheriting the palette and pins a scroll area's
// palette onto its viewport, so the colours actualizar gives the report log
// and the grids would not show. A main window therefore carries no sheet of
// its own: its content takes the palette, and each piece of chrome its part.
void styleMainWindow(QWidget* window, const SkinLook& look)
{
    styleOwn<QMenuBar>(window, look.menuSheet);
    styleOwn<QMenu>(window, look.menuSheet);
    styleOwn<QStatusBar>(window, look.statusSheet);
    styleOwn<QProgressBar>(window, look.progressSheet);
    styleOwn<QPushButton>(window, look.buttonSheet);
    window->setProperty(kSheetProperty, look.sheet);
    window->setProperty(kPaletteProperty, QVariant::fromValue(look.palette));
    installDialogSkinner();
}

}  // namespace

QString skinFilePath(const QString& programFolder, int index)
{
    if (index < 0 || index >= kSkinCount)
        return {};
    return programFolder + QStringLiteral("/skins/") + QLatin1String(kSkinMenu[size_t(index)].fileName);
}

QColor colorFromSkin(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

quint32 skinFromColor(const QColor& color)
{
    return quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16);
}

SkinEngine::SkinEngine() : m_look(lookFromText(QString::fromLatin1(kMediaSkin))) {}

SkinEngine::~SkinEngine() = default;

bool SkinEngine::loadSkin(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSkinFileBytes)
        return false;
    const QByteArray bytes = file.read(kMaxSkinFileBytes + 1);
    if (bytes.size() > kMaxSkinFileBytes)
        return false;
    QString text = QString::fromUtf8(bytes);
    // Editors on some desktops start a UTF-8 file with a byte-order mark.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    auto look = lookFromText(text);
    if (!look)
        return false;
    m_look = std::move(look);
    return true;
}

void SkinEngine::applyTo(QWidget* window) const
{
    if (!window)
        return;
    window->setPalette(m_look->palette);
    QToolTip::setPalette(m_look->palette);
    if (qobject_cast<QMainWindow*>(window))
        styleMainWindow(window, *m_look);
    else
        window->setStyleSheet(m_look->sheet);
}

void SkinEngine::styleLabel(QLabel* label) const
{
    if (!label)
        return;
    label->setStyleSheet(m_look->labelSheet);
    if (!m_look->labelShadow.isValid()) {
        label->setGraphicsEffect(nullptr);
        return;
    }
    auto* glow = new QGraphicsDropShadowEffect(label);
    glow->setColor(m_look->labelShadow);
    glow->setOffset(0, 0);
    glow->setBlurRadius(6);
    label->setGraphicsEffect(glow);
}

quint32 SkinEngine::skinColor() const
{
    return skinFromColor(m_look->color);
}

QColor SkinEngine::textColor() const
{
    return m_look->text;
}

QString SkinEngine::skinName() const
{
    return m_look->name;
}

QString SkinEngine::styleSheet() const
{
    return m_look->sheet;
}

QString SkinEngine::labelStyleSheet() const
{
    return m_look->labelSheet;
}

}  // namespace at28

#include "skinengine.moc"
