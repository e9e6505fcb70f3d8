#include <QtTest>
class TestLinkPty : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestLinkPty)
#include "tst_linkpty.moc"
