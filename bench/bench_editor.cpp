// Benchmarks of the editor's bulk paths on the real widgets (offscreen):
// laying out and filling the grids, "&Limpiar", showing a chip read, the
// display of an 8 KB file, and painting a full screen of the three grids.
// Run by hand (QT_QPA_PLATFORM=offscreen build/bin/bench_editor); not part of
// the test suite.

#include "editor/editorgrids.h"
#include "editor/flexgrid.h"
#include "editor/twips.h"

#include <QTest>

#include <memory>

using namespace at28;

constexpr int kChipSize = 8192;  // the AT28C64B, the board model's chip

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

    void dibujareditor()
    {
        QBENCHMARK { m_editor->dibujareditor(); }
    }

    void opcionlimpiar()
    {
        QBENCHMARK { m_editor->opcionlimpiar(); }
    }

    void loadgrid()
    {
        auto image = std::make_unique<ReadImage>();
        for (int a = 0; a < kChipSize; ++a)
            image->vectorleido[std::size_t(a)] = std::int16_t(a & 0xFF);
        QBENCHMARK { m_editor->loadgrid(*image); }
    }

    void mostrarvector8K()
    {
        QBENCHMARK {
            m_editor->beginBulk();
            for (int a = 0; a < kChipSize; ++a)
                m_editor->mostrarByte(a, std::uint8_t(a));
            m_editor->endBulk();
        }
    }

    void paintScreen()
    {
        QBENCHMARK { m_window->grab(); }
    }

private:
    std::unique_ptr<QWidget> m_window;
    EditorGrids* m_editor = nullptr;
};

QTEST_MAIN(BenchEditor)
#include "bench_editor.moc"
