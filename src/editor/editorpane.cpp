/*
 * Wraps the hex editor in one widget, sized once from the united area of its grids and kept
 * beneath its siblings.
 */
#include "editor/editorpane.h"

#include "editor/editorgrids.h"
#include "editor/flexgrid.h"

namespace at28 {

EditorPane::EditorPane(QWidget* window) : QWidget(window), m_grids(new EditorGrids(this))
{
    setObjectName(QStringLiteral("editor"));
    QRect area;
    for (FlexGrid* grid : {m_grids->fgdir(), m_grids->fghex(), m_grids->fgascii()})
        area |= grid->geometry();
    setGeometry(QRect(QPoint(0, 0), area.bottomRight()));
    lower();
}

}  // namespace at28
