/*
 * Builds the fixed-size About window in code, then has it skinned. The constructor runs build()
 * before Form_Load(), because the callback and the label styling need the finished widgets.
 * Aceptar, Escape and the close box all end in accept(), after which Qt deletes the window, so a
 * plain pointer kept to it is no longer valid.
 */
#include "app/frmabout.h"

#include "app/skinengine.h"
#include "editor/twips.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace at28 {

namespace {

// Three sentences in one text; the runs of blanks push each onto its own line.
const QString kTutorial = QStringLiteral("Consulte en ayuda... le mostrara un tutorial grafico muy ameno")
                          + QString(27, QLatin1Char(' '))
                          + QStringLiteral("Consulte Ver... elija Circuito o programa le mostrara el circuito a armar")
                          + QString(16, QLatin1Char(' '))
                          + QStringLiteral("Consulte mi pagina Web para cualquier duda o mandame un correo electronico");

// Comic Sans MS and Courier New are not on a Linux desktop; these stand for them.
const QString kComic = QStringLiteral("Comic Neue");
const QString kCourier = QStringLiteral("Liberation Mono");

QFont labelFont(const QString& family, qreal points, bool bold)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& place, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    // Plain text keeps Qt from reading a caption as markup.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(place);
    l->setFont(font);
    return l;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QRect& place)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(place);
    return b;
}

}  // namespace

// Create it with new: it deletes itself on closing. `skin` is held by reference and must outlive
// the window.
FrmAbout::FrmAbout(const SkinEngine& skin, std::function<void(QWidget*)> aplicarskin)
    : QDialog(nullptr), m_skin(skin), m_aplicarskin(std::move(aplicarskin))
{
    build();
    Form_Load();
}

void FrmAbout::build()
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("Acerca del Programador de Tobrenik"));
    // A tool window stays out of the taskbar; it still keeps the program alive
    // when the main window is closed by its close box.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Set after setWindowFlags(), since Qt clears this attribute for a parentless tool window.
    setAttribute(Qt::WA_QuitOnClose, true);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setModal(false);
    setFixedSize(twipRect(0, 0, 6780, 3255).size());

    SkinLabel1 = makeLabel(this, "SkinLabel1", QStringLiteral("Programador de Memorias EEPROM AT28C64B"),
                           twipRect(120, 120, 6495, 375), labelFont(kComic, 14.25, true));
    SkinLabel2 = makeLabel(this, "SkinLabel2", QStringLiteral("Vercion 2.0"), twipRect(5400, 600, 1215, 375),
                           labelFont(kComic, 9.75, true));
    SkinLabel3 = makeLabel(this, "SkinLabel3", kTutorial, twipRect(240, 960, 4815, 1335),
                           labelFont(kCourier, 8.25, false));
    // The blank runs in kTutorial break the lines only with wrapping on. They depend on this
    // label's width and its fixed-pitch font, so changing either moves the sentences.
    SkinLabel3->setWordWrap(true);

    cmdOK = makeButton(this, "cmdOK", QStringLiteral("Aceptar"), twipRect(5160, 1080, 1500, 345));
    cmdOK->setDefault(true);
    // "Ir a Web" has no handler: pressing it does nothing.
    iraweb = makeButton(this, "iraweb", QStringLiteral("Ir a Web"), twipRect(5160, 1560, 1485, 345));
    connect(cmdOK, &QPushButton::clicked, this, &FrmAbout::cmdOK_Click);

    centreOnScreen();
    cmdOK->setFocus();
}

void FrmAbout::Form_Load()
{
    // The callback may be empty. It runs before the loop so that the label style is applied last.
    if (m_aplicarskin)
        m_aplicarskin(this);
    for (QLabel* l : {SkinLabel1, SkinLabel2, SkinLabel3})
        m_skin.styleLabel(l);
}

void FrmAbout::cmdOK_Click()
{
    accept();
}

// QDialog sends both Escape and the close box here, so the dialog's result is Accepted in those
// cases too.
void FrmAbout::reject()
{
    cmdOK_Click();
}

void FrmAbout::centreOnScreen()
{
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        // Relies on the fixed size set in build(). The available area leaves out desktop panels;
        // without a screen the window is not moved.
        QRect r(QPoint(), size());
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

}  // namespace at28
