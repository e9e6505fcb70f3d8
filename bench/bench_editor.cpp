// Benchmarks of the editor's bulk paths on the real widgets (offscreen):
// laying out and filling the grids, "&Limpiar", showing a chip read, the
// display of a file of the chip's bytes, and painting a full screen of the
// three grids, at the top and at the end; each for the AT28C64B and for the
// 512 KB flash chip, whose 32,768 rows are eight times the AT28's.
// Run by hand (QT_QPA_PLATFORM=offscreen build/bin/bench_editor); not part of
// the test suite.

#include "editor/editorgrids.h"
#include "editor/flexgrid.h"
#include "editor/twips.h"

#include <QTest>

#include <memory>

using namespace at28;


class BenchEditor : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(twips(9045), twips(6225));
        m_editor = new EditorGrids(m_window.get());
        m_editor->dibujareditor();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void dibujareditor_data() { chips(); }
    void dibujareditor()
    {
        const int bytes = chosenChip();
        QBENCHMARK { m_editor->dibujareditor(); }
        QCOMPARE(m_editor->rows(), EditorGrids::rowsFor(bytes));
    }

    // Choosing the flash chip after an AT28 lays the grids out anew.
    void chooseTheChip_data() { chips(); }
    void chooseTheChip()
    {
        QFETCH(int, bytes);
        QBENCHMARK {
            m_editor->setChipBytes(bytes);
            m_editor->setChipBytes(bytes == 8192 ? 2048 : 8192);
        }
    }

    void opcionlimpiar_data() { chips(); }
    void opcionlimpiar()
    {
        chosenChip();
        QBENCHMARK { m_editor->opcionlimpiar(); }
    }

    void loadgrid_data() { chips(); }
    void loadgrid()
    {
        const int bytes = chosenChip();
        auto image = std::make_unique<ReadImage>();
        for (int a = 0; a < bytes; ++a)
            image->vectorleido[std::size_t(a)] = std::int16_t(a & 0xFF);
        QBENCHMARK { m_editor->loadgrid(*image); }
    }

    void mostrarvector_data() { chips(); }
    void mostrarvector()
    {
        const int bytes = chosenChip();
        QBENCHMARK {
            m_editor->beginBulk();
            for (int a = 0; a < bytes; ++a)
                m_editor->mostrarByte(a, std::uint8_t(a));
            m_editor->endBulk();
        }
    }

    void paintScreen_data() { chips(); }
    void paintScreen()
    {
        chosenChip();
        QBENCHMARK { m_window->grab(); }
    }

    void paintScreenAtTheEnd_data() { chips(); }
    void paintScreenAtTheEnd()
    {
        chosenChip();
        m_editor->fgascii()->setTopRow(m_editor->rows() - 1);
        QBENCHMARK { m_window->grab(); }
    }

    // A page down and its paint, from the top to the end of the grids.
    void scrollThrough_data() { chips(); }
    void scrollThrough()
    {
        chosenChip();
        FlexGrid* g = m_editor->fgascii();
        const int page = g->visibleRows();
        QBENCHMARK {
            g->setTopRow(0);
            for (int top = 0; top < m_editor->rows(); top += page * 64) {
                g->setTopRow(top);
                m_window->grab();
            }
        }
    }

private:
    static void chips()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("AT28C64B") << 8192;
        QTest::newRow("SST39SF040") << 524288;
    }
    int chosenChip()
    {
        QFETCH(int, bytes);
        m_editor->setChipBytes(bytes);
        return bytes;
    }

    std::unique_ptr<QWidget> m_window;
    EditorGrids* m_editor = nullptr;
};

QTEST_MAIN(BenchEditor)
#include "bench_editor.moc"
