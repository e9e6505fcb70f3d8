#pragma once
// frmAbout, the About window: three skin labels, "Aceptar" and "Ir a Web".
// Modeless and without an owner; the main window keeps at most one open.

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace at28 {

class SkinEngine;

class FrmAbout : public QDialog {
    Q_OBJECT
public:
    // `aplicarskin` is the main window's procedure of that name: it skins this
    // window (and turns editing off in the main window). Form_Load runs it once,
    // from the constructor; the labels then take the skin's label style.
    FrmAbout(const SkinEngine& skin, std::function<void(QWidget*)> aplicarskin);

    QLabel* SkinLabel1 = nullptr;
    QLabel* SkinLabel2 = nullptr;
    QLabel* SkinLabel3 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* iraweb = nullptr;

public slots:
    // Escape, like Enter and the close box, comes down to "Aceptar".
    void reject() override;

private:
    void build();
    void Form_Load();
    void cmdOK_Click();
    void centreOnScreen();

    const SkinEngine& m_skin;
    std::function<void(QWidget*)> m_aplicarskin;
};

}  // namespace at28
