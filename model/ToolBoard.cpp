#include "ToolBoard.h"

#include <QFileInfo>
#include <QString>

bool ToolBoard::on()
{
    // Tested exactly once, also when two threads make the first call.
    static const bool m_on = QFileInfo::exists(QStringLiteral("./toolboard"));
    return m_on;
}
