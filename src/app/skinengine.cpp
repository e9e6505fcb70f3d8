#include "app/skinengine.h"

#include "app/skinreader.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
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

namespace at28 {

// A skin ready to apply: every part already built, so applying cannot fail
// half-way.
struct PreparedSkin {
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

QColor average(const SkinFill& stops)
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

QString cssFill(const SkinFill& stops)
{
    if (stops.size() == 1)
        return stops[0].name();
    QString css = QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1");
    for (int i = 0; i < stops.size(); ++i)
        css += QStringLiteral(", stop:%1 %2").arg(double(i) / double(stops.size() - 1)).arg(stops[i].name());
    return css + QLatin1Char(')');
}

QString cssFont(const SkinLook& look)
{
    if (look.fontFamily.isEmpty())
        return {};
    QString css = QStringLiteral("font-family: \"%1\";").arg(look.fontFamily);
    if (look.fontPoints > 0)
        css += QStringLiteral(" font-size: %1pt;").arg(look.fontPoints);
    return css;
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// The palette carries the skin into everything the sheet leaves alone:
// scroll bars, item views, fields, the picture buttons' shaded borders.
QPalette buildPalette(const SkinLook& look)
{
    const QColor window = look.window;
    const QColor button = average(look.button);
    QPalette p(button, window);
    const QColor text = look.text;
    const QColor windowText = look.windowText;
    const QColor buttonText = look.buttonText;
    const QColor base = look.color;
    p.setColor(QPalette::WindowText, windowText);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, mix(base, text, 0.06));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, buttonText);
    p.setColor(QPalette::Highlight, look.selection);
    p.setColor(QPalette::HighlightedText, look.selectionText);
    p.setColor(QPalette::ToolTipBase, average(look.popup));
    p.setColor(QPalette::ToolTipText, look.popupText);
    p.setColor(QPalette::Link, look.selection);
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
QMenuBar::item:disabled { color: ${menu.text.disabled}; }
QMenu { background: ${popup}; color: ${popup.text}; border: 1px solid ${popup.border}; padding: 3px; ${font} }
QMenu::item { background: transparent; padding: 4px 24px 4px 18px; border-radius: ${radius.small}px; }
QMenu::item:selected { background: ${menu.selected}; color: ${menu.selected.text}; }
QMenu::item:disabled, QMenu::item:disabled:selected { background: transparent; color: ${popup.text.disabled}; }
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
QStatusBar QLabel { background: transparent; color: ${status.text}; border: 1px solid ${status.border}; border-radius: ${radius.small}px; padding: 0px 2px; }
)";

const char* const kProgressPart = R"(
QProgressBar { background: ${progress}; color: ${status.text}; border: 1px solid ${progress.border}; border-radius: ${radius.small}px; text-align: center; }
QProgressBar::chunk { background: ${progress.chunk}; border-radius: ${radius.small}px; }
)";

QHash<QString, QString> sheetValues(const SkinLook& look)
{
    QHash<QString, QString> v;
    for (const SkinColourKey& k : skinColourKeys()) {
        const QString key = QLatin1String(k.name);
        if (k.fill)
            v.insert(key, cssFill(look.*(k.fill)));
        else if ((look.*(k.color)).isValid())
            v.insert(key, (look.*(k.color)).name());
    }
    v.insert(QStringLiteral("radius"), QString::number(look.radius));
    v.insert(QStringLiteral("radius.small"), QString::number(qMin(look.radius, 3)));
    v.insert(QStringLiteral("font"), cssFont(look));
    // A sheet that gives an entry's colour gives it in every state, so a
    // disabled one would look as if it worked: it is greyed here as Qt greys it.
    v.insert(QStringLiteral("button.text.disabled"), mix(average(look.button), look.buttonText, 0.45).name());
    v.insert(QStringLiteral("menu.text.disabled"), mix(average(look.menu), look.menuText, 0.45).name());
    v.insert(QStringLiteral("popup.text.disabled"), mix(average(look.popup), look.popupText, 0.45).name());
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

std::shared_ptr<const PreparedSkin> prepare(const SkinLook& look)
{
    auto skin = std::make_shared<PreparedSkin>();
    skin->name = look.name;
    skin->color = look.color;
    skin->text = look.text;
    skin->palette = buildPalette(look);
    const auto values = sheetValues(look);
    const auto part = [&values](const char* pattern) { return expand(QString::fromLatin1(pattern), values).trimmed(); };
    skin->menuSheet = part(kMenuPart);
    skin->buttonSheet = part(kButtonPart);
    skin->statusSheet = part(kStatusPart);
    skin->progressSheet = part(kProgressPart);
    skin->sheet = QStringList{part(kDialogPart), skin->menuSheet, skin->buttonSheet, skin->statusSheet,
                              skin->progressSheet}
                      .join(QLatin1Char('\n'));
    skin->labelSheet = QStringLiteral("QLabel { color: %1; background: transparent; }").arg(look.label.name());
    skin->labelShadow = look.labelShadow;
    return skin;
}

// The start-up skin, built into the program so it looks finished without a
// skins folder; the same file the skin menu's "Media" reads.
const char* const kBuiltInSkin = ":/skins/Media.skn";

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
void styleMainWindow(QWidget* window, const PreparedSkin& look)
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

SkinEngine::SkinEngine()
{
    const auto look = readSkinFile(QLatin1String(kBuiltInSkin));
    if (!look)
        qFatal("the built-in skin %s is missing or malformed", kBuiltInSkin);
    m_look = prepare(*look);
}

SkinEngine::~SkinEngine() = default;

bool SkinEngine::loadSkin(const QString& path)
{
    const auto look = readSkinFile(path);
    if (!look)
        return false;
    m_look = prepare(*look);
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
