// The button pictures and the icon, as Qt's own SVG renderer (the one the
// program uses) sees them.

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTest>

namespace {

QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << msg;
}

QString artPath(const QString& file)
{
    return QStringLiteral(AT28_ART_DIR "/") + file;
}

QImage render(QSvgRenderer& r, int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    r.render(&p, QRectF(0, 0, size, size));
    return img;
}

double coverage(const QImage& img)
{
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x)
            opaque += qAlpha(img.pixel(x, y)) > 128;
    }
    return double(opaque) / (img.width() * img.height());
}

}  // namespace

class TestArt : public QObject {
    Q_OBJECT

private slots:
    void buttonPictures_data();
    void buttonPictures();
    void windowIcon();
};

void TestArt::buttonPictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("word");
    QTest::newRow("abrir") << "abrir.svg" << "ABRIR";
    QTest::newRow("guardar") << "guardar.svg" << "GUARDAR";
    QTest::newRow("leer") << "leer.svg" << "LEER";
    QTest::newRow("borrar") << "borrar.svg" << "BORRAR";
    QTest::newRow("grabar") << "grabar.svg" << "GRABAR";
    QTest::newRow("verificar") << "verificar.svg" << "VERIFICA";
    QTest::newRow("edit") << "edit.svg" << "EDITAR";
    QTest::newRow("editado") << "editado.svg" << "EDITADO";
}

void TestArt::buttonPictures()
{
    QFETCH(QString, file);
    QFETCH(QString, word);
    QFile f(artPath(file));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
    const QByteArray svg = f.readAll();
    // Self-contained: the picture travels as a resource, links would dangle.
    QVERIFY(!QRegularExpression(QStringLiteral("href=\"(?!#)")).match(QString::fromUtf8(svg)).hasMatch());
    QVERIFY2(svg.contains(">" + word.toUtf8() + "</text>"), qPrintable(word));

    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    QSvgRenderer renderer(svg);
    const QImage img = render(renderer, 48);
    qInstallMessageHandler(previous);
    QVERIFY(renderer.isValid());
    // Anything Qt's renderer skips would be missing from the button.
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 48, 48));
    // The picture sits on the button's skin colour: a transparent background,
    // with enough drawn on it to read as a picture.
    QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
    QVERIFY(coverage(img) > 0.2);
}

void TestArt::windowIcon()
{
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    QSvgRenderer renderer(artPath(QStringLiteral("at28prog.svg")));
    const QImage big = render(renderer, 256);
    const QImage small = render(renderer, 32);
    qInstallMessageHandler(previous);
    QVERIFY(renderer.isValid());
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    QCOMPARE(renderer.viewBoxF().width(), renderer.viewBoxF().height());
    // A black package in the middle, gold pins on its sides.
    const QColor body = big.pixelColor(128, 128);
    QVERIFY2(body.value() < 80, qPrintable(body.name()));
    const QColor pin = big.pixelColor(36, 41);
    QVERIFY2(pin.hsvHue() >= 35 && pin.hsvHue() <= 55 && pin.hsvSaturation() > 100 && pin.value() > 150,
             qPrintable(pin.name()));
    QVERIFY(coverage(small) > 0.3);
}

QTEST_MAIN(TestArt)
#include "tst_art.moc"
