#pragma once
// The main window's hex editor as one widget: the three grids, the two edit
// boxes and lblcelda are its children and go with it.

#include <QWidget>

namespace at28 {

class EditorGrids;

class EditorPane : public QWidget {
    Q_OBJECT
public:
    // Lies at the corner of `window` (the main window's central widget), so
    // its children keep the window's coordinates, and under its siblings, so
    // that its empty part takes no click from the buttons and the log.
    explicit EditorPane(QWidget* window);

    EditorGrids& grids() const { return *m_grids; }

private:
    EditorGrids* m_grids;
};

}  // namespace at28
